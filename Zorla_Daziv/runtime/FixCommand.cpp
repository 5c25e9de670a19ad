/*
 * Runs a fix's command as the leader of its own process group, or takes over one a former run
 * left, and ends that group when asked. start spawns the shell gated, writes its pid and start
 * time to the service's record, opens the gate and adopts it into a ChildProcess kept unreaped;
 * takeUp wraps a ProcessWatch from FormerRun instead. end() sends SIGTERM and hands the group to
 * GroupEnd::follow, which later calls groupJudged. letGo removes the record entry and releases the
 * child; the object deletes itself after its shell ends unasked or after the judgement.
 */
#include "runtime/FixCommand.h"

#include "platform/Diagnostics.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "runtime/FormerRun.h"
#include "runtime/ProcessGroup.h"
#include "runtime/ServiceMark.h"

#include <QElapsedTimer>
#include <QPointer>

#include <csignal>

FixCommand::FixCommand(const QUuid &serviceId, const GroupEnd::Timings &timings, std::optional<ServiceRecord> record,
                       QObject *parent)
    : GroupLeader(parent), m_serviceId(serviceId), m_timings(timings), m_record(std::move(record))
{
}

FixCommand *FixCommand::start(ChildProcess::Options options, const QUuid &serviceId, const GroupEnd::Timings &timings,
                              std::optional<ServiceRecord> record, QObject *parent, QString *error)
{
    // reapLater keeps the ended shell unreaped until release(), so its pid, and the group number
    // with it, cannot be reused meanwhile.
    options.reapLater = true;
    // It runs only once its record is in place, as a service's shell does.
    options.gated = true;
    options.environment += ServiceMark::environment(serviceId);
    ChildProcess::Spawned spawned = ChildProcess::spawn(options);
    // error is written without a check, so callers must pass a valid pointer.
    if (spawned.pid() <= 0) {
        *error = spawned.errorString();
        return nullptr;
    }
    auto *command = new FixCommand(serviceId, timings, std::move(record), parent);
    command->m_recorded.pid = spawned.pid();
    if (command->m_record) {
        // Without a start time nothing is written to the record, but the command still runs.
        const std::optional<quint64> began = ProcessInfo::startTime(spawned.pid());
        const QString failure = began ? command->m_record->writeFixCommand({spawned.pid(), *began})
                                      : QStringLiteral("its start time cannot be read");
        if (began)
            command->m_recorded.startTime = *began;
        // Recorded or not, it was asked to run.
        if (!failure.isEmpty())
            Diagnostics::log(u"FixRunner", QStringLiteral("fix command %1 not recorded: %2").arg(spawned.pid()).arg(failure));
    }
    // The gate opens only after the record is written or has failed, so the command runs nothing a
    // later run could not look for.
    spawned.openGate();
    command->m_child = new ChildProcess(command);
    // On a failed adopt, letGo removes the record entry just written before the object is deleted.
    if (!command->m_child->adopt(std::move(spawned))) {
        *error = command->m_child->errorString();
        command->letGo();
        delete command;
        return nullptr;
    }
    connect(command->m_child, &ChildProcess::finished, command, [command](int status) {
        // Ended by itself: nothing of it is followed, so it goes. One asked
        // to end goes once its group has been judged.
        if (!command->m_followed) {
            // A command being ended is left alone here: groupJudged lets it go and deletes it once
            // GroupEnd is done.
            command->letGo();
            command->deleteLater();
        }
        // deleteLater defers deletion, so the object still exists for the receivers of this
        // signal.
        Q_EMIT command->finished(command->m_child->endedBySignal() ? ProcessEnd::signalled(status)
                                                                   : ProcessEnd::exited(status));
    });
    return command;
}

FixCommand *FixCommand::takeUp(ServiceRecord record, const QUuid &serviceId, const GroupEnd::Timings &timings,
                               QObject *parent)
{
    ServiceRecord::Process recorded;
    ProcessWatch *watch = FormerRun::fixCommand(record, serviceId, &recorded);
    if (!watch)
        return nullptr;
    auto *command = new FixCommand(serviceId, timings, std::move(record), parent);
    command->m_recorded = recorded;
    command->m_watch = watch;
    watch->setParent(command);
    Diagnostics::log(u"FixRunner",
                     QStringLiteral("fix command %1 of a former run still runs; ending it").arg(recorded.pid));
    return command;
}

bool FixCommand::isRunning() const
{
    return m_child ? m_child->isRunning() : m_watch && m_watch->isRunning();
}

bool FixCommand::ownsGroupNumber() const
{
    return m_child ? m_child->ownsPid() : m_watch && m_watch->isRunning();
}

std::optional<quint64> FixCommand::groupAskedAt() const
{
    // Only a taken-up command reports when it was asked to end; one started here keeps its number
    // through the unreaped shell.
    return m_child ? std::nullopt : m_askedAt;
}

void FixCommand::signalOwnGroup(int signalNumber)
{
    if (m_child) {
        m_child->signalGroup(signalNumber);
        return;
    }
    if (m_watch && m_watch->isRunning()) {
        m_watch->signalGroup(signalNumber);
        return;
    }
    // A number no longer held may lead a stranger's group by now.
    if (m_askedAt)
        ProcessGroup::signalMarkedMembers(m_recorded.pid, m_serviceId, signalNumber);
}

void FixCommand::end()
{
    // A second call, or one after the shell ended, does nothing.
    if (m_followed || !isRunning())
        return;
    // The timer starts before SIGTERM, so the grace GroupEnd measures counts from the ask.
    QElapsedTimer asked;
    asked.start();
    m_followed = true;
    m_askedAt = ProcessInfo::ticksNow();
    signalOwnGroup(SIGTERM);
    const qint32 group = m_recorded.pid;
    GroupEnd::follow(
        QPointer<GroupLeader>(this), asked, m_timings, this,
        [group] {
            Diagnostics::log(u"FixRunner",
                             QStringLiteral("fix command's process group %1 still ran after SIGTERM; sent SIGKILL").arg(group));
        },
        [group](const QList<qint32> &survivors) {
            if (survivors.isEmpty())
                return;
            Diagnostics::log(u"FixRunner", QStringLiteral("fix command's process group %1: still running after "
                                                          "SIGKILL: %2")
                                               .arg(group)
                                               .arg(ProcessInfo::listed(survivors)));
        });
}

void FixCommand::groupJudged(bool)
{
    // What outlived SIGKILL is told in the program's log; the number goes
    // back to the system either way.
    m_followed = false;
    letGo();
    Q_EMIT groupSettled();
    deleteLater();
}

void FixCommand::letGo()
{
    // The entry is removed only when it was written with a start time.
    if (m_record && m_recorded.startTime)
        m_record->removeFixCommandOf(m_recorded);
    m_record.reset();
    if (m_child)
        m_child->release();
}
