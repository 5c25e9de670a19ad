#include "runtime/ServiceStopper.h"

#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "runtime/GroupEnd.h"
#include "runtime/HeldProcess.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"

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

void ServiceStopper::stop(const ServiceConfig &config, std::optional<qint32> pid, Done done)
{
    const quint64 operation = m_ledger->nextOperation(config.id, ServiceLedger::Side::carried);
    QElapsedTimer asked;
    asked.start();
    // What the launch under way starts is this stop's to end: it goes on
    // once the launch has landed.
    if (ServiceLedger::Entry &entry = m_ledger->entry(config.id); entry.launching) {
        entry.afterLaunch.push_back([this, config, pid, done, operation, asked] {
            stopHeld(config, pid, done, operation, asked);
        });
        return;
    }
    stopHeld(config, pid, std::move(done), operation, asked);
}

void ServiceStopper::stopHeld(const ServiceConfig &config, std::optional<qint32> pid, Done done, quint64 operation,
                              const QElapsedTimer &asked)
{
    const QPointer<HeldProcess> held = signalRegistered(config, pid);
    runStopCommand(config, [this, config, done, operation, held, asked] {
        QTimer::singleShot(m_timings.portCheckDelayMs, this, [this, config, done, operation, held, asked] {
            // Not stopped while what it held still runs: a slow end is waited
            // for, one that ignores SIGTERM is killed.
            awaitEnd(config, held, asked, [this, config, done, operation](const QList<qint32> &survivors) {
                const Result result{survivors};
                // A start that came meanwhile owns the port now.
                if (!m_ledger->isCurrent(config.id, ServiceLedger::Side::carried, operation)) {
                    logStop(config, QStringLiteral("a later start or stop took over; leaving the port alone"));
                    return done(result);
                }
                freePortIfTaken(config.port, config.id, [done, result] { done(result); });
            });
        });
    });
}

void ServiceStopper::awaitEnd(const ServiceConfig &config, const QPointer<HeldProcess> &held,
                              const QElapsedTimer &asked, std::function<void(const QList<qint32> &)> next)
{
    if (!held)
        return awaitEarlierStops(config.id, std::move(next));
    const qint32 leader = held->pid();
    const int graceSeconds = m_timings.killGraceMs / 1000;
    GroupEnd::follow(
        held, asked, {m_timings.killGraceMs, m_timings.killSettleMs, m_timings.endPollMs}, this,
        [config, leader, graceSeconds] {
            logStop(config, QStringLiteral("process group %1 still running %2 s after SIGTERM; sent SIGKILL")
                                .arg(leader)
                                .arg(graceSeconds));
        },
        [config, next](const QList<qint32> &survivors) {
            if (!survivors.isEmpty()) {
                QStringList pids;
                for (qint32 pid : survivors)
                    pids.append(QString::number(pid));
                logStop(config, QStringLiteral("still running after SIGKILL: %1").arg(pids.join(u' ')));
            }
            next(survivors);
        });
}

void ServiceStopper::awaitEarlierStops(const QUuid &serviceId, std::function<void(const QList<qint32> &)> next)
{
    const ServiceLedger::Entry *entry = m_ledger->find(serviceId);
    QList<QPointer<HeldProcess>> followed = entry ? entry->stopped : QList<QPointer<HeldProcess>>();
    followed.removeIf([](const QPointer<HeldProcess> &p) { return !p || !p->isGroupFollowed(); });
    m_ledger->afterFollowedStops(serviceId, this, [followed, next] {
        // What outlived those stops is this one's answer too: theirs are
        // overtaken by it.
        QList<qint32> survivors;
        for (const QPointer<HeldProcess> &earlier : followed)
            if (earlier && earlier->mayHaveLiveGroup())
                survivors.append(earlier->pid());
        next(survivors);
    });
}

QPointer<HeldProcess> ServiceStopper::signalRegistered(const ServiceConfig &config, std::optional<qint32> pid)
{
    bool registered = false;
    const QPointer<HeldProcess> child = m_ledger->takeForStop(config.id, &registered);
    const bool running = child && child->isRunning();
    if (child)
        child->markEndAsked();
    // Taken up from a run that was ending its group when it ended: its
    // members had their SIGTERM then, and are followed from here.
    if (child && !running && child->mayHaveLiveGroup()) {
        child->groupEndAsked();
        logStop(config,
                QStringLiteral("its leader %1 has ended; following what is left of its group").arg(child->pid()));
        return child;
    }
    if (!running) {
        logStop(config, registered ? QStringLiteral("stored process is no longer running; skipping signal")
                                   : QStringLiteral("no stored Process reference; skipping direct signal"));
        return {};
    }
    child->groupEndAsked();
    // Only the pid of the shell we started and still hold may be signalled:
    // any other may have been recycled for an unrelated process.
    if (pid && child->pid() != *pid) {
        child->signalProcess(SIGTERM);
        logStop(config, QStringLiteral("pid %1 does NOT match stored Process.processIdentifier %2 — refusing to send "
                                       "signal to potentially-recycled PID")
                            .arg(*pid)
                            .arg(child->pid()));
        return child;
    }
    // The group first, while its leader is sure to live (a process taken up
    // from a former run cannot be kept unreaped here): a leader that ends at
    // once at its own SIGTERM would leave its group's number uncertain, and
    // the rest of the group only the SIGKILL after the grace. The group it
    // was started in, never one it has moved into since (that one may be
    // another service's); the leader gets its SIGTERM directly when it has
    // left that group.
    const bool groupSignalled = child->signalGroup(SIGTERM);
    if (!groupSignalled || ProcessInfo::processGroup(child->pid()) != child->pid())
        child->signalProcess(SIGTERM);
    if (groupSignalled)
        logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(child->pid()));
    else if (pid)
        logStop(config, QStringLiteral("sent SIGTERM to PID %1").arg(*pid));
    return child;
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

void ServiceStopper::freePortIfTaken(qint64 port, const QUuid &serviceId, std::function<void()> done)
{
    m_scanner->pidListening(port, this, [this, port, serviceId, done](std::optional<qint32> listener) {
        if (!listener)
            return done();
        m_killer->killPort(port, this, done, m_ledger->spares(serviceId, true));
    });
}
