#include "runtime/HeldProcess.h"

#include "platform/ChildProcess.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "runtime/KeeperEnd.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

// A stop mark: the group's leader, when the end was asked (the kernel's
// clock of start times) and in which boot, so a later run knows which of
// the group's members the stop was asking to end.
ServiceRecord::StopMark stopMarkOf(qint32 leader, std::optional<quint64> askedAt)
{
    ServiceRecord::StopMark mark{leader, std::nullopt, {}};
    const std::optional<QByteArray> boot = ProcessInfo::bootId();
    if (askedAt && boot) {
        mark.askedAt = askedAt;
        mark.boot = *boot;
    }
    return mark;
}

} // namespace

HeldProcess::HeldProcess(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                         ProcessOutput::Reader reader, bool answers, QObject *parent)
    : GroupLeader(parent), m_record(std::move(record)), m_serviceId(config.id), m_port(config.port)
{
    if (!follower)
        return;
    m_output = new ProcessOutput(follower, std::move(reader), answers,
                                 [this](const QByteArray &bytes) {
                                     if (m_child)
                                         m_child->write(bytes);
                                 },
                                 this);
    connect(m_output, &ProcessOutput::read, this, &HeldProcess::endIfDone);
}

HeldProcess *HeldProcess::started(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                                  ProcessOutput::Reader reader, ChildProcess *child, ChildProcess *keeper,
                                  std::optional<quint64> startedAt, const QString &recordFailure, QObject *parent)
{
    auto *process = new HeldProcess(config, std::move(record), follower, std::move(reader), true, parent);
    process->m_child = child;
    process->m_pid = child->pid();
    process->m_startedAt = startedAt;
    child->setParent(process);
    keeper->setParent(process);
    connect(child, &ChildProcess::finished, process, [process, child](int status) {
        process->m_status = status;
        process->m_end = child->endedBySignal() ? ProcessEnd::signalled(status) : ProcessEnd::exited(status);
        process->processEnded();
    });
    connect(keeper, &ChildProcess::ended, process->m_output, &ProcessOutput::drain);
    if (!recordFailure.isEmpty())
        process->tellRecordFailure(RecordFile::process, recordFailure);
    return process;
}

HeldProcess *HeldProcess::handedOver(const ServiceConfig &config, ServiceRecord record,
                                     const ServiceRecord::Process &server, ProcessWatch *watch, QObject *parent)
{
    auto *process = new HeldProcess(config, std::move(record), nullptr, {}, false, parent);
    process->m_pid = server.pid;
    process->m_startedAt = server.startTime;
    process->m_watch = watch;
    watch->setParent(process);
    // A later run takes it up by its record, as the service.
    if (const QString failure = process->m_record.writeProcess(server); !failure.isEmpty())
        process->tellRecordFailure(RecordFile::process, failure);
    connect(watch, &ProcessWatch::finished, process, &HeldProcess::processEnded);
    return process;
}

HeldProcess *HeldProcess::takenUp(const ServiceConfig &config, ServiceRecord record, OutputFileFollower *follower,
                                  ProcessOutput::Reader reader, const ServiceRecord::Process &found,
                                  ProcessWatch *watch, std::optional<quint64> groupAskedAt,
                                  const QString &recordFailure, QObject *parent)
{
    // Its input is not ours: no responses.
    reader.responses.clear();
    const int keeperEndWaitMs = reader.keeperEndWaitMs;
    auto *process = new HeldProcess(config, std::move(record), follower, std::move(reader), false, parent);
    process->m_pid = found.pid;
    process->m_startedAt = found.startTime;
    if (!watch) {
        process->m_processEnded = true;
        process->m_group.leftByStop(groupAskedAt);
        process->m_output->drain();
        return process;
    }
    if (!recordFailure.isEmpty())
        process->tellRecordFailure(RecordFile::process, recordFailure);
    process->m_watch = watch;
    watch->setParent(process);
    // What it wrote last may still wait in the pipe for its keeper, which
    // the former run started: its file is read to the end once that has
    // ended too. What else still writes to the file then is no longer
    // followed.
    auto *keeperEnd = new KeeperEnd(KeeperEnd::outputPipeOf(found.pid, found.startTime),
                                    std::chrono::milliseconds(keeperEndWaitMs), process);
    connect(keeperEnd, &KeeperEnd::ended, process->m_output, &ProcessOutput::drain);
    connect(watch, &ProcessWatch::finished, process, [process, keeperEnd] {
        QPointer<HeldProcess> self(process);
        process->processEnded();
        if (self)
            keeperEnd->await();
    });
    return process;
}

bool HeldProcess::isRunning() const
{
    return m_child ? m_child->isRunning() : m_watch && m_watch->isRunning();
}

bool HeldProcess::signalProcess(int signalNumber)
{
    return m_child ? m_child->signalProcess(signalNumber) : m_watch && m_watch->signalProcess(signalNumber);
}

bool HeldProcess::signalGroup(int signalNumber)
{
    return m_child ? m_child->signalGroup(signalNumber) : m_watch && m_watch->signalGroup(signalNumber);
}

bool HeldProcess::ownsGroupNumber() const
{
    return m_child ? m_child->ownsPid() : m_watch && m_watch->isRunning();
}

void HeldProcess::groupEndAsked()
{
    m_group.endAsked();
    if (!m_processEnded)
        if (const QString failure = m_record.writeStopMark(stopMarkOf(m_pid, m_group.askedAt())); !failure.isEmpty())
            tellRecordFailure(RecordFile::stopMark, failure);
}

void HeldProcess::tellRecordFailure(RecordFile file, const QString &reason)
{
    // From the event loop: whoever follows the process by then hears it,
    // also of the record written before the object was made.
    QTimer::singleShot(0, this, [this, file, reason] { Q_EMIT recordNotWritten(file, reason); });
}

void HeldProcess::groupJudged(bool ended)
{
    m_group.judged(ended);
    if (ended) {
        // Only now has the stop nothing left to finish.
        if (m_processEnded)
            forgetRecord();
        if (m_child)
            m_child->release();
    }
    QPointer<HeldProcess> self(this);
    Q_EMIT groupSettled();
    if (self && ended)
        endIfDone();
}

void HeldProcess::signalOwnGroup(int signalNumber)
{
    if (ownsGroupNumber()) {
        signalGroup(signalNumber);
        // It may have left the group it was made leader of.
        signalProcess(signalNumber);
        return;
    }
    if (m_group.askedAt())
        ProcessGroup::signalMarkedMembers(m_pid, m_serviceId, signalNumber);
}

void HeldProcess::forgetRecord()
{
    // The files are named after the service, not the run: a later start
    // may have written its own under those names while this process was
    // ending, and that one must stay for the next launch to take it up.
    if (m_startedAt)
        m_record.removeProcessOf({m_pid, *m_startedAt});
    m_record.removeStopMarkOf(m_pid, m_group.askedAt());
}

void HeldProcess::processEnded()
{
    m_processEnded = true;
    // Whoever follows its end may keep its group (keepGroup) first.
    QPointer<HeldProcess> self(this);
    Q_EMIT finished();
    if (!self)
        return;
    // While a stop follows its group, or its group is kept after an end
    // nobody asked for, what is left of it is still the service's: the
    // record stays, so a later run finds it too (groupJudged).
    if (!m_group.lives())
        forgetRecord();
    endIfDone();
}

void HeldProcess::endIfDone()
{
    if (m_processEnded && (!m_output || m_output->isRead()) && !m_group.lives())
        deleteLater();
}
