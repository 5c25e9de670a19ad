#include "runtime/FormerRun.h"

#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "platform/UniqueFd.h"
#include "runtime/HeldProcess.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/ServiceRecord.h"

#include <algorithm>
#include <memory>

namespace {

// Whether the stop mark is that of a stop of `leader`'s group asked in this
// boot, since the leader began: one written for another leader, before the
// machine started again, or before this leader began (for an earlier
// process that had its number), says nothing of it. A mark with the leader
// alone (written where the clock or the boot could not be read) is believed
// only of a leader seen to live, which is of this boot; `asked` requires
// when the stop asked.
enum class Ask { needed, notNeeded };
bool marksStopOf(const std::optional<ServiceRecord::StopMark> &mark, const ServiceRecord::Process &leader, Ask asked)
{
    if (!mark || mark->leader != leader.pid)
        return false;
    if (!mark->askedAt)
        return asked == Ask::notNeeded;
    return mark->boot == ProcessInfo::bootId() && *mark->askedAt >= leader.startTime;
}

// What a take-up found in the record and among the processes that carry
// the service's mark.
struct Found {
    std::unique_ptr<ProcessWatch> watch; // the process to follow
    ServiceRecord::Process process; // it, else the process the record names
    std::optional<ServiceRecord::Process> recorded; // what the record names
    bool fromRecord = false;
    bool recordedEnded = false; // the record names a process that has ended
    std::optional<quint64> groupAskedAt; // that leader's group is still a stop's
    bool stopAsked = false; // a stop of what it found was under way
};

// A process the record names is the service's while it carries the mark;
// else, once the marked processes are known, one of them that holds
// something of the service: its port, or a place in the recorded group. A
// marked process that holds nothing of it (a helper its start command left
// behind) is not the service.
Found find(const ServiceRecord &record, const QUuid &serviceId,
           const std::optional<QList<ServiceMark::Marked>> &marked)
{
    Found found;
    const std::optional<ServiceRecord::Process> recorded = record.process();
    const std::optional<ServiceRecord::StopMark> mark = record.stopMark();
    found.recorded = recorded;
    if (recorded) {
        found.watch.reset(ProcessWatch::open(recorded->pid, recorded->startTime));
        found.recordedEnded = !found.watch;
        found.process = *recorded;
        // Read once the watch holds it, so it is that process's mark; one of
        // the id alone (builds before the home was marked) counts only
        // because the record names it.
        if (found.watch && ServiceMark::of(recorded->pid, ServiceMark::Former::believed) == serviceId) {
            found.fromRecord = true;
            found.stopAsked = marksStopOf(mark, *recorded, Ask::notNeeded);
            return found;
        }
        found.watch.reset();
        // The leader of a group a stop was ending has ended since: the
        // members it had asked to end may still run (and carry the mark),
        // so they are kept for that stop rather than taken up.
        if (found.recordedEnded && marksStopOf(mark, *recorded, Ask::needed)) {
            found.groupAskedAt = mark->askedAt;
            found.stopAsked = true;
            return found;
        }
    }
    for (const ServiceMark::Marked &candidate : marked.value_or(QList<ServiceMark::Marked>())) {
        if (!candidate.listensOnPort && !(recorded && candidate.group == recorded->pid))
            continue;
        found.watch.reset(ProcessWatch::open(candidate.pid, candidate.startedAt));
        // The look read another process if its number was given again
        // since: the mark is read once more while the watch holds it.
        if (found.watch && ServiceMark::of(candidate.pid) != serviceId)
            found.watch.reset();
        if (!found.watch)
            continue;
        found.process = {candidate.pid, candidate.startedAt};
        found.stopAsked = marksStopOf(mark, found.process, Ask::notNeeded);
        break;
    }
    return found;
}

// The record's folder. A process may hold the service's port though the
// folder has gone (the state folder was cleared, or the run that started it
// had another one): it is made again for the record and the output then.
std::optional<ServiceRecord> openRecord(const ServiceFiles &files, const QUuid &serviceId,
                                        const std::optional<QList<ServiceMark::Marked>> &marked)
{
    QString error;
    UniqueFd folder = files.openFolder(&error);
    const QList<ServiceMark::Marked> candidates = marked.value_or(QList<ServiceMark::Marked>());
    if (folder.get() < 0
        && std::any_of(candidates.cbegin(), candidates.cend(), [](const auto &c) { return c.listensOnPort; }))
        folder = files.makeFolder(&error);
    if (folder.get() < 0)
        return std::nullopt;
    return ServiceRecord(std::move(folder), serviceId);
}

} // namespace

namespace FormerRun {

HeldProcess *takeUp(const ServiceConfig &config, const ServiceFiles &files, ProcessOutput::Reader reader,
                    QObject *parent, const std::optional<QList<ServiceMark::Marked>> &marked,
                    std::optional<qint32> *ended, bool *stopAsked, Shown *shown)
{
    std::optional<ServiceRecord> record = openRecord(files, config.id, marked);
    if (!record)
        return nullptr;
    Found found = find(*record, config.id, marked);
    if (!found.watch && !found.groupAskedAt && !marked)
        return nullptr;
    if (stopAsked)
        *stopAsked = found.stopAsked;
    // Read before the record names what was found instead.
    if (shown && found.watch && found.recorded) {
        shown->partOnly = found.process != *found.recorded;
        const std::optional<ShownRun> asShown = record->shown();
        if (asShown && asShown->pid == found.recorded->pid && asShown->startTime == found.recorded->startTime)
            shown->asShown = asShown;
    }
    if (!found.watch && !found.groupAskedAt) {
        if (found.recordedEnded && ended && !record->hasStopMark())
            *ended = found.process.pid;
        // Stale, not a record, or naming a process that is not the
        // service's; a file of another user's is left as it is.
        record->removeProcess();
        record->removeStopMark();
        record->removeShown();
        return nullptr;
    }
    // A later run finds it by its record, whatever ends this one.
    QString recordFailure;
    if (found.watch && !found.fromRecord)
        recordFailure = record->writeProcess(found.process);
    // A mark of another stop than one of what was found (another leader's,
    // another boot's) would stop it at the next launch.
    if (!found.stopAsked)
        record->removeStopMark();
    QString error;
    const QString output = ServiceFiles::outputName(config.id);
    OutputFileFollower *follower = ServiceFiles::makeOutputFile(record->folder(), output, &error)
                                       ? OutputFileFollower::open(record->folder(), output)
                                       : nullptr;
    if (!follower)
        return nullptr;
    return HeldProcess::takenUp(config, std::move(*record), follower, std::move(reader), found.process,
                                found.watch.release(), found.groupAskedAt, recordFailure, parent);
}

ProcessWatch *fixCommand(const ServiceRecord &record, const QUuid &serviceId, ServiceRecord::Process *recorded)
{
    const std::optional<ServiceRecord::Process> found = record.fixCommand();
    if (!found)
        return nullptr;
    std::unique_ptr<ProcessWatch> watch(ProcessWatch::open(found->pid, found->startTime));
    // Read once the watch holds it, so it is that process's mark.
    if (!watch || ServiceMark::of(found->pid) != serviceId) {
        record.removeFixCommandOf(*found);
        return nullptr;
    }
    *recorded = *found;
    return watch.release();
}

} // namespace FormerRun
