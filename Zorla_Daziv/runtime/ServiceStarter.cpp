#include "runtime/ServiceStarter.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "platform/UniqueFd.h"
#include "runtime/GroupEnd.h"
#include "runtime/PortKiller.h"
#include "runtime/ServiceLaunch.h"
#include "l10n/TextLookup.h"

#include <QTimer>

#include <csignal>

ServiceStarter::ServiceStarter(const PortScannerService *scanner, const PortKiller *killer,
                               const ProcessTimings &timings, ServiceFiles files,
                               std::shared_ptr<ServiceLedger> ledger, QObject *owner, QObject *parent)
    : QObject(parent), m_scanner(scanner), m_killer(killer), m_timings(timings), m_files(std::move(files)),
      m_ledger(std::move(ledger)), m_owner(owner)
{
}

QString ServiceStarter::failedToStartDescription(int terminationStatus)
{
    return localized(QStringLiteral("processError.failedToStart"), {QVariant::fromValue<qint64>(terminationStatus)});
}

QString ServiceStarter::failedToStartDescription(const ProcessEnd &end)
{
    if (end.kind != ProcessEnd::Kind::signalled)
        return failedToStartDescription(end.number);
    return localized(QStringLiteral("processError.failedToStartSignalled"),
                     {QVariant::fromValue<qint64>(end.number), ProcessEnd::signalName(end.number)});
}

QString ServiceStarter::reportedSentence(const QString &reported)
{
    return localized(QStringLiteral("processError.reported"), {reported});
}

void ServiceStarter::start(const ServiceConfig &config, ProcessOutput::Reader reader, ServiceOperation *operation,
                           Done done)
{
    // What a stop still ends would run on beside a second copy: the start
    // waits for it, and one that outlived its stop refuses it.
    afterStopsOf(operation, [this, config, reader, operation, done](std::optional<qint32> outlived) {
        if (outlived) {
            const QString refused =
                localized(QStringLiteral("processError.earlierStillRunning"), {QVariant::fromValue<qint64>(*outlived)});
            return done({std::nullopt, refused, refused, true});
        }
        freeAndLaunch(config, reader, operation, done);
    });
}

void ServiceStarter::afterStopsOf(ServiceOperation *operation, std::function<void(std::optional<qint32>)> then)
{
    const QUuid serviceId = operation->serviceId();
    m_ledger->afterFollowedStops(serviceId, operation, [this, serviceId, operation, then] {
        const QPointer<HeldProcess> earlier = m_ledger->outlivedStop(serviceId);
        if (!earlier)
            return then(std::nullopt);
        // Looked at again before the start is refused: one whose end came
        // meanwhile is judged ended, and the next one (if any) looked at.
        GroupEnd::lookAgain(earlier.data(), operation, [this, operation, then](const QList<qint32> &live) {
            if (!live.isEmpty())
                return QTimer::singleShot(0, operation, [then, pid = live.first()] { then(pid); });
            afterStopsOf(operation, then);
        });
    });
}

void ServiceStarter::freeAndLaunch(const ServiceConfig &config, const ProcessOutput::Reader &reader,
                                   ServiceOperation *operation, const Done &done)
{
    const QUuid id = config.id;
    // The port is freed below, which ends a process still held for it.
    if (const QPointer<HeldProcess> earlier = m_ledger->heldProcess(id))
        earlier->markEndAsked();
    const auto freed = [this, config, reader, operation, done] {
        QTimer::singleShot(m_timings.preLaunchMs, operation, [this, config, reader, operation, done] {
            launchInTurn(operation, [this, config, reader, operation, done] { launch(config, reader, operation, done); });
        });
    };
    m_killer->killPort(config.port, operation, freed, m_ledger->spares(id));
}

void ServiceStarter::launch(const ServiceConfig &config, const ProcessOutput::Reader &reader,
                            ServiceOperation *operation, const Done &done)
{
    const QUuid id = config.id;
    // A process still held for the service would run on unseen next to the
    // new one.
    if (const QPointer<HeldProcess> earlier = m_ledger->takeProcess(id); earlier && earlier->isRunning()) {
        earlier->markEndAsked();
        if (!earlier->signalGroup(SIGTERM))
            earlier->signalProcess(SIGTERM);
        Diagnostics::log(u"ServiceStarter", QStringLiteral("start(%1): the earlier process %2 still ran; sent it SIGTERM")
                                                .arg(config.name)
                                                .arg(earlier->pid()));
    }
    m_launchUnderWay = true;
    m_ledger->launchBegan(id);
    // What it starts lands here whatever is asked meanwhile: it is held for
    // the ask that comes next.
    ServiceLaunch::launch(config, m_files, reader, m_owner,
                        [this, config, operation = QPointer<ServiceOperation>(operation),
                         done](HeldProcess *process, const QString &error) {
                            landed(config, process, error, operation, done);
                        });
}

void ServiceStarter::landed(const ServiceConfig &config, HeldProcess *process, const QString &error,
                            const QPointer<ServiceOperation> &operation, const Done &done)
{
    const QUuid id = config.id;
    m_launchUnderWay = false;
    const std::vector<std::function<void()>> stops = m_ledger->launchLanded(id, process);
    // The next launch once this one is in place.
    launchNextLater();
    if (process)
        watch(config, process);
    // The start is judged only while it is still the service's ask; a stop
    // that came meanwhile has the last word.
    // Why it never ran is the system's (a folder, a file, a program that
    // could not be run), in its words.
    if (operation && !process)
        done({std::nullopt, error, reportedSentence(error)});
    else if (operation)
        judgeStart(config, process, operation, done);
    // Stops that came while it was being started find it now, as if it had
    // been started at once.
    for (const std::function<void()> &stop : stops)
        stop();
}

void ServiceStarter::judgeStart(const ServiceConfig &config, HeldProcess *process, ServiceOperation *operation,
                                const Done &done)
{
    const QUuid id = config.id;
    const qint32 pid = process->pid();
    RunJudgement::judgeStart(
        process, judgementParts(id, config.port, process), judgementTimings(), operation,
        [this, config, id, name = config.name, pid, done](const RunJudgement::Verdict &verdict) {
            m_ledger->startJudged(id);
            // Handed over: the service is what its shell left listening.
            // One outside the shell's group is followed in its place; one in
            // it stays the group's, which the ended shell keeps.
            if (verdict.up && verdict.ended && verdict.listener) {
                if (verdict.listener->group != pid)
                    followServer(config, *verdict.listener);
                return done({verdict.listener->pid, {}, {}});
            }
            if (verdict.up)
                return done({pid, {}, {}});
            if (verdict.listener)
                Diagnostics::log(u"ServiceStarter", QStringLiteral("start(%1): PID %2 listens on the port, but the start "
                                                                   "did not leave it; not taken for the service")
                                                        .arg(name)
                                                        .arg(verdict.listener->pid));
            const QString ended = failedToStartDescription(verdict.end);
            done({std::nullopt, ended, ended});
        });
}

void ServiceStarter::followServer(const ServiceConfig &config, const PortScannerService::Listener &server)
{
    // Followed already: the start's judgement and its shell's end both find it.
    if (const QPointer<HeldProcess> held = m_ledger->heldProcess(config.id);
        held && held->pid() == server.pid && held->startedAt() == server.startedAt)
        return;
    // Opened by its start time: a number given again since is not it.
    ProcessWatch *serverWatch = server.startedAt ? ProcessWatch::open(server.pid, server.startedAt) : nullptr;
    QString error = QStringLiteral("it has ended");
    UniqueFd folder = serverWatch ? m_files.openFolder(&error) : UniqueFd();
    if (folder.get() < 0) {
        delete serverWatch;
        Diagnostics::log(u"ServiceStarter", QStringLiteral("start(%1): PID %2 that its start handed over to could not "
                                                           "be followed: %3")
                                                .arg(config.name)
                                                .arg(server.pid)
                                                .arg(error));
        return;
    }
    HeldProcess *process = HeldProcess::handedOver(config, ServiceRecord(std::move(folder), config.id),
                                                   {server.pid, *server.startedAt}, serverWatch, m_owner);
    m_ledger->handedOver(config.id, process);
    watch(config, process);
    Diagnostics::log(u"ServiceStarter", QStringLiteral("start(%1): its start handed over to PID %2; following it as "
                                                       "the service")
                                            .arg(config.name)
                                            .arg(server.pid));
}

RunJudgement::Parts ServiceStarter::judgementParts(const QUuid &serviceId, qint64 port, HeldProcess *process) const
{
    const QPointer<HeldProcess> held(process);
    const qint32 pid = process->pid();
    const std::optional<quint64> startedAt = process->startedAt();
    return {m_scanner, port,
            [this, serviceId, held, pid, startedAt](const PortScannerService::Listener &listener, bool cleanExit) {
                return isLeftBy(serviceId, held, pid, startedAt, cleanExit, listener);
            }};
}

RunJudgement::Timings ServiceStarter::judgementTimings() const
{
    return {m_timings.settleMs, m_timings.upWithoutListenerMs, m_timings.handOverMs, m_timings.endOutputWaitMs,
            m_timings.lookPollMs};
}

void ServiceStarter::launchInTurn(ServiceOperation *operation, std::function<void()> due)
{
    m_launches.emplace_back(operation, std::move(due));
    if (m_launches.size() == 1)
        QTimer::singleShot(0, this, &ServiceStarter::launchNext);
}

void ServiceStarter::launchNextLater()
{
    if (!m_launches.empty())
        QTimer::singleShot(0, this, &ServiceStarter::launchNext);
}

void ServiceStarter::launchNext()
{
    if (m_launchUnderWay)
        return; // the next one follows when it has landed
    // Those a newer ask ended are passed over.
    while (!m_launches.empty() && !m_launches.front().first)
        m_launches.pop_front();
    if (m_launches.empty())
        return;
    const std::function<void()> due = std::move(m_launches.front().second);
    m_launches.pop_front();
    // The next one a turn after this one has landed (or was called off):
    // whoever waits on the loop meanwhile (the API, the window) waits for
    // one launch at most, not for all of them.
    due();
}

bool ServiceStarter::isLeftBy(const QUuid &serviceId, const QPointer<HeldProcess> &process, qint32 processId,
                              std::optional<quint64> processStartedAt, bool cleanExit,
                              const PortScannerService::Listener &listener) const
{
    using Kind = ServiceLedger::Whose::Kind;
    const Kind owner = m_ledger->whose(serviceId, listener).kind;
    if (owner != Kind::stranger)
        return owner == Kind::service;
    if (process && process->ownsGroupNumber() && listener.group == processId)
        return true;
    return cleanExit && processStartedAt && listener.startedAt && *listener.startedAt >= *processStartedAt;
}

void ServiceStarter::keepWhatIsLeft(HeldProcess *process, int pollMs)
{
    if (!process->ownsGroupNumber())
        return;
    // A member of its group that runs on (a server its package runner
    // started, a script's background job) is still the service's: the
    // ended leader stays unreaped, so a stop or start ends what is left.
    process->keepGroup();
    lookAtWhatIsLeft(process, {}, pollMs);
}

void ServiceStarter::lookAtWhatIsLeft(const QPointer<HeldProcess> &process,
                                      const QList<ProcessInfo::GroupMember> &seen, int pollMs)
{
    using Members = QList<ProcessInfo::GroupMember>;
    const qint32 group = process->pid();
    runInBackground<Members>(
        process,
        [group, seen] {
            // Its group is among the program's family: nothing else is read.
            if (const std::optional<QList<ProcessFamily::Member>> family = ProcessFamily::groupMembers(group)) {
                Members members;
                for (const ProcessFamily::Member &member : *family)
                    members.append({member.pid, member.startedAt});
                return members;
            }
            // Else the members seen are read alone, and all processes are
            // walked once they have gone.
            const Members still = ProcessInfo::stillInGroup(group, seen);
            return still.isEmpty() ? ProcessInfo::groupMembers(group) : still;
        },
        [process, pollMs](const Members &members) {
            // A stop or start follows it now, or has judged it.
            if (process->isGroupFollowed() || !process->mayHaveLiveGroup())
                return;
            if (members.isEmpty())
                return process->groupJudged(true);
            QTimer::singleShot(pollMs, process.data(), [process, members, pollMs] {
                lookAtWhatIsLeft(process, members, pollMs);
            });
        });
}

void ServiceStarter::watch(const ServiceConfig &config, HeldProcess *process)
{
    const QUuid serviceId = config.id;
    connect(process, &HeldProcess::recordNotWritten, this,
            [this, serviceId](HeldProcess::RecordFile file, const QString &reason) {
                Q_EMIT recordNotWritten(serviceId, file, reason);
            });
    // Told from the event loop: the ledger has its new place by then.
    const auto changed = [this, serviceId] { Q_EMIT liveProcessesChanged(serviceId); };
    connect(process, &HeldProcess::finished, this, changed, Qt::QueuedConnection);
    connect(process, &GroupLeader::groupSettled, this, changed, Qt::QueuedConnection);
    connect(process, &QObject::destroyed, this, [this, serviceId] { Q_EMIT liveProcessesChanged(serviceId); },
            Qt::QueuedConnection);
    connect(process, &HeldProcess::finished, this, [this, config, serviceId, process] {
        if (process->isEndAsked() || m_ledger->heldProcess(serviceId) != process)
            return;
        const qint32 pid = process->pid();
        keepWhatIsLeft(process, m_timings.leftPollMs);
        // Told once its last lines are stored (or the wait for them ends),
        // with what listens on its port by then.
        RunJudgement::judgeEnd(
            process, process->end(), judgementParts(serviceId, process->port(), process), judgementTimings(), this,
            [this, config, pid, ended = QPointer<HeldProcess>(process)](const RunJudgement::Verdict &verdict) {
                // A shell that handed its work on once it was up: what it left
                // is the service, while nothing was asked of it meanwhile.
                if (verdict.listenerIsTheService && verdict.listener && verdict.listener->group != pid && ended
                    && m_ledger->heldProcess(config.id) == ended)
                    followServer(config, *verdict.listener);
                Q_EMIT endedUnasked(config.id, pid, verdict.end, verdict.listener, verdict.listenerIsTheService);
            });
    });
}
