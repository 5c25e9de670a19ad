#include "runtime/ServiceStopper.h"

#include "platform/Background.h"
#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "runtime/GroupEnd.h"
#include "runtime/HeldProcess.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/ServiceMark.h"

#include <QTimer>

#include <csignal>
#include <memory>

namespace {

void logStop(const ServiceConfig &config, const QString &message)
{
    Diagnostics::log(u"ProcessService", QStringLiteral("stop(%1): %2").arg(config.name, message));
}

// The object goes once nothing more can come from it.
ChildProcess *newChild(QObject *parent)
{
    auto *child = new ChildProcess(parent);
    QObject::connect(child, &ChildProcess::ended, child, &QObject::deleteLater);
    return child;
}

} // namespace

ServiceStopper::ServiceStopper(const PortScannerService *scanner, const PortKiller *killer,
                               const ProcessTimings &timings, std::shared_ptr<ServiceLedger> ledger, QObject *parent)
    : QObject(parent), m_scanner(scanner), m_killer(killer), m_timings(timings), m_ledger(std::move(ledger))
{
}

void ServiceStopper::killNow(HeldProcess *process)
{
    // Its record goes first: the program may be gone before the end is
    // told, and a later run must not take that end for one it did not see.
    process->markEndAsked();
    process->forgetRecord();
    process->signalOwnGroup(SIGKILL);
}

bool ServiceStopper::killLiveProcess(const QUuid &serviceId)
{
    const QList<QPointer<HeldProcess>> live = m_ledger->liveProcesses(serviceId);
    for (const QPointer<HeldProcess> &process : live)
        killNow(process);
    return !live.isEmpty();
}

void ServiceStopper::finishStopsUnderWay()
{
    for (const auto &[serviceId, process] : m_ledger->stoppedAlive()) {
        killNow(process);
        Diagnostics::log(u"ProcessService", QStringLiteral("stop(%1): the program is ending; sent SIGKILL to "
                                                           "process group %2 before its grace ended")
                                                .arg(serviceId.toString(QUuid::WithoutBraces))
                                                .arg(process->pid()));
    }
}

void ServiceStopper::stop(const ServiceConfig &config, std::optional<qint32> pid, ServiceOperation *operation,
                          Done done)
{
    QElapsedTimer asked;
    asked.start();
    const QPointer<ServiceOperation> asker(operation);
    // What the launch under way starts is this stop's to end: it goes on
    // once the launch has landed.
    if (m_ledger->afterLaunch(config.id, operation->step(std::function<void()>([this, config, pid, asker, done, asked] {
            stopHeld(config, pid, asker, done, asked);
        }))))
        return;
    stopHeld(config, pid, asker, std::move(done), asked);
}

void ServiceStopper::endWhatIsLeft(const ServiceConfig &config)
{
    const QPointer<HeldProcess> held = m_ledger->heldProcess(config.id);
    if (!held || held->isRunning() || !held->mayHaveLiveGroup() || held->isGroupFollowed())
        return;
    QElapsedTimer asked;
    asked.start();
    awaitEnd(config, askProcessEnd(config, std::nullopt), asked, [](const QList<qint32> &) {});
}

void ServiceStopper::stopHeld(const ServiceConfig &config, std::optional<qint32> pid,
                              const QPointer<ServiceOperation> &operation, Done done, const QElapsedTimer &asked)
{
    const QPointer<HeldProcess> held = askProcessEnd(config, pid);
    const std::optional<quint64> since = m_ledger->takeUnjudgedStart(config.id);
    const auto rest = [this, config, done, operation, held, asked](const QList<ProcessInfo::GroupMember> &left) {
        runStopCommand(config, [this, config, done, operation, held, asked, left] {
            QTimer::singleShot(m_timings.portCheckDelayMs, this, [this, config, done, operation, held, asked, left] {
                // Not stopped while what it held still runs: a slow end is
                // waited for, one that ignores SIGTERM is killed.
                awaitEnd(
                    config, held, asked,
                    [this, config, done, operation, left](const QList<qint32> &survivors) {
                        Result result{survivors, {}};
                        for (const ProcessInfo::GroupMember &process : left)
                            result.alsoEnded.append(process.pid);
                        freePortIfTaken(config, operation, [done, result] { done(result); });
                    },
                    left);
            });
        });
    };
    // Stopped before its start was judged: what that start began outside
    // its group (a server it handed its work to) is ended with the group.
    if (since)
        return endWhatTheStartLeft(config, *since, held ? std::optional<qint32>(held->pid()) : std::nullopt, rest);
    rest({});
}

void ServiceStopper::awaitEnd(const ServiceConfig &config, const QPointer<HeldProcess> &held,
                              const QElapsedTimer &asked, std::function<void(const QList<qint32> &)> next,
                              const QList<ProcessInfo::GroupMember> &also)
{
    if (!held) {
        // Nothing held to follow: what the start left has the grace alone.
        if (!also.isEmpty())
            QTimer::singleShot(m_timings.killGraceMs, this, [this, also] {
                runInBackground<bool>(
                    this,
                    [also] {
                        for (const ProcessInfo::GroupMember &process : also)
                            ProcessInfo::signalProcessStartedAt(process.pid, process.startedAt, SIGKILL);
                        return true;
                    },
                    [](bool) {});
            });
        return awaitEarlierStops(config.id, std::move(next));
    }
    const qint32 leader = held->pid();
    const int graceSeconds = m_timings.killGraceMs / 1000;
    GroupEnd::follow(
        QPointer<GroupLeader>(held.data()), asked, GroupEnd::Timings::of(m_timings), this,
        [config, leader, graceSeconds] {
            logStop(config, QStringLiteral("process group %1 still running %2 s after SIGTERM; sent SIGKILL")
                                .arg(leader)
                                .arg(graceSeconds));
        },
        [config, next](const QList<qint32> &survivors) {
            if (!survivors.isEmpty())
                logStop(config, QStringLiteral("still running after SIGKILL: %1").arg(ProcessInfo::listed(survivors)));
            next(survivors);
        },
        also);
}

void ServiceStopper::awaitEarlierStops(const QUuid &serviceId, std::function<void(const QList<qint32> &)> next)
{
    m_ledger->afterFollowedStops(serviceId, this,
                                 [this, serviceId, next] { lookAgainAtOutlived(serviceId, {}, {}, next); });
}

void ServiceStopper::lookAgainAtOutlived(const QUuid &serviceId, QList<QPointer<HeldProcess>> looked,
                                         const QList<qint32> &survivors,
                                         std::function<void(const QList<qint32> &)> next)
{
    // What outlived earlier stops is this one's answer too while it still
    // runs; one whose end came meanwhile is judged ended by the look.
    QPointer<HeldProcess> earlier;
    for (const QPointer<HeldProcess> &process : m_ledger->liveProcesses(serviceId))
        if (process != m_ledger->heldProcess(serviceId) && !looked.contains(process) && !process->isGroupFollowed())
            earlier = process;
    if (!earlier)
        return next(survivors);
    looked.append(earlier);
    GroupEnd::lookAgain(earlier.data(), this, [this, serviceId, looked, survivors, next](const QList<qint32> &live) {
        lookAgainAtOutlived(serviceId, looked, survivors + live, next);
    });
}

QPointer<HeldProcess> ServiceStopper::askProcessEnd(const ServiceConfig &config, std::optional<qint32> pid)
{
    bool hadProcess = false;
    const QPointer<HeldProcess> process = m_ledger->takeForStop(config.id, &hadProcess);
    if (process)
        process->markEndAsked();
    if (!process || !process->isRunning())
        return followWhatIsLeft(config, process, hadProcess);
    process->groupEndAsked();
    sendTerm(config, process, pid);
    return process;
}

QPointer<HeldProcess> ServiceStopper::followWhatIsLeft(const ServiceConfig &config,
                                                       const QPointer<HeldProcess> &process, bool hadProcess)
{
    // Taken up from a run that was ending its group when it ended: its
    // members had their SIGTERM then, and are followed from here.
    if (process && process->mayHaveLiveGroup()) {
        process->groupEndAsked();
        logStop(config,
                QStringLiteral("its leader %1 has ended; following what is left of its group").arg(process->pid()));
        // Its leader ended unasked and is kept unreaped: the group's number
        // is still the service's, and what is left of it has its SIGTERM now.
        if (process->ownsGroupNumber() && process->signalGroup(SIGTERM))
            logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(process->pid()));
        return process;
    }
    logStop(config, hadProcess ? QStringLiteral("stored process is no longer running; skipping signal")
                               : QStringLiteral("no stored Process reference; skipping direct signal"));
    return {};
}

void ServiceStopper::sendTerm(const ServiceConfig &config, HeldProcess *process, std::optional<qint32> pid)
{
    // Only the pid of the shell we started and still hold may be signalled:
    // any other may have been recycled for an unrelated process.
    if (pid && process->pid() != *pid) {
        process->signalProcess(SIGTERM);
        logStop(config, QStringLiteral("pid %1 does NOT match stored Process.processIdentifier %2 — refusing to send "
                                       "signal to potentially-recycled PID")
                            .arg(*pid)
                            .arg(process->pid()));
        return;
    }
    // The group first, while its leader is sure to live (a process taken up
    // from a former run cannot be kept unreaped here): a leader that ends at
    // once at its own SIGTERM would leave its group's number uncertain, and
    // the rest of the group only the SIGKILL after the grace. The group it
    // was started in, never one it has moved into since (that one may be
    // another service's); the leader gets its SIGTERM directly when it has
    // left that group.
    const bool groupSignalled = process->signalGroup(SIGTERM);
    if (!groupSignalled || ProcessInfo::processGroup(process->pid()) != process->pid())
        process->signalProcess(SIGTERM);
    if (groupSignalled)
        logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(process->pid()));
    else if (pid)
        logStop(config, QStringLiteral("sent SIGTERM to PID %1").arg(*pid));
}

void ServiceStopper::endWhatTheStartLeft(const ServiceConfig &config, quint64 since, std::optional<qint32> group,
                                         std::function<void(const QList<ProcessInfo::GroupMember> &)> next)
{
    const QUuid id = config.id;
    // Not what a later start of the service runs by the time the look is
    // made: only what began before this stop was asked.
    const quint64 until = ProcessInfo::ticksNow().value_or(0);
    using Members = QList<ProcessInfo::GroupMember>;
    runInBackground<Members>(
        this,
        [id, since, until, group] {
            // What this run started is among its family, below what started
            // since the start (nothing older is read, what the program
            // launched before it included); only where the program cannot
            // adopt orphans are all processes looked through.
            std::optional<QList<ProcessFamily::Member>> family =
                ProcessFamily::adoptsOrphans() ? ProcessFamily::ofThisProgram(since) : std::nullopt;
            // Whose environment is read for the mark: not the group's, nor
            // what began after the ask.
            if (family)
                family->removeIf([group, until](const ProcessFamily::Member &member) {
                    return member.group == group || member.startedAt > until;
                });
            const QList<ServiceMark::Marked> marked =
                family ? ServiceMark::amongFamily(*family, id) : ServiceMark::processes().value(id);
            Members signalled;
            for (const ServiceMark::Marked &process : marked)
                // The group had its SIGTERM already: each process gets one.
                if (process.group != group && process.startedAt >= since && process.startedAt <= until
                    && ProcessInfo::signalProcessStartedAt(process.pid, process.startedAt, SIGTERM)
                        == ProcessInfo::SignalOutcome::sent)
                    signalled.append({process.pid, process.startedAt});
            return signalled;
        },
        [config, next = std::move(next)](const Members &signalled) {
            if (!signalled.isEmpty()) {
                QStringList pids;
                for (const ProcessInfo::GroupMember &process : signalled)
                    pids.append(QString::number(process.pid));
                logStop(config, QStringLiteral("sent SIGTERM to what its start left outside its group: %1")
                                    .arg(pids.join(u' ')));
            }
            next(signalled);
        });
}

void ServiceStopper::runStopCommand(const ServiceConfig &config, std::function<void()> next)
{
    if (!config.stopCommand || config.stopCommand->isEmpty())
        return next();
    ChildProcess *child = newChild(this);
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(*config.stopCommand, true);
    options.workingDirectory = HomePath::expand(config.workingDirectory);
    options.output = ChildProcess::Output::inherit;
    if (!child->start(options)) {
        delete child;
        return next(); // a stop command that cannot run is passed over
    }
    // One of the two goes on; the other finds the flag set.
    auto once = std::make_shared<std::function<void()>>(std::move(next));
    auto *limit = new QTimer(child);
    limit->setSingleShot(true);
    const int seconds = m_timings.stopCommandLimitMs / 1000;
    connect(limit, &QTimer::timeout, this, [config, child, once, seconds] {
        child->signalGroup(SIGKILL);
        logStop(config, QStringLiteral("stop command still running after %1 s; killed its process group").arg(seconds));
        if (auto go = std::exchange(*once, nullptr))
            go();
    });
    connect(child, &ChildProcess::finished, this, [limit, once] {
        limit->stop();
        if (auto go = std::exchange(*once, nullptr))
            go();
    });
    limit->start(m_timings.stopCommandLimitMs);
}

void ServiceStopper::freePortIfTaken(const ServiceConfig &config, const QPointer<ServiceOperation> &operation,
                                     std::function<void()> done)
{
    // A newer ask owns the port now.
    const auto tookOver = [config, done] {
        logStop(config, QStringLiteral("a later start or stop took over; leaving the port alone"));
        done();
    };
    if (!operation)
        return tookOver();
    m_scanner->pidListening(config.port, this, [this, config, operation, done, tookOver](std::optional<qint32> listener) {
        if (!listener)
            return done();
        if (!operation)
            return tookOver();
        m_killer->killPort(config.port, this, done, m_ledger->spares(config.id));
    });
}
