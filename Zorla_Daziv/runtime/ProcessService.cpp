#include "runtime/ProcessService.h"

#include "platform/Background.h"
#include "platform/ChildProcess.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"
#include "platform/HomePath.h"
#include "platform/InstallLayout.h"
#include "platform/LoginShell.h"
#include "runtime/GroupEnd.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "l10n/TextLookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <memory>

namespace {

void logStop(const ServiceConfig &config, const QString &message)
{
    Diagnostics::log(u"ProcessService", QStringLiteral("stop(%1): %2").arg(config.name, message));
}

QList<AutoResponse> enabledResponses(const ServiceConfig &config)
{
    QList<AutoResponse> enabled;
    for (const AutoResponse &response : config.autoResponses.value_or(QList<AutoResponse>()))
        if (response.enabled)
            enabled.append(response);
    return enabled;
}

// The object goes once nothing more can come from it.
ChildProcess *newChild(QObject *parent)
{
    auto *child = new ChildProcess(parent);
    QObject::connect(child, &ChildProcess::ended, child, &QObject::deleteLater);
    return child;
}

constexpr auto carried = ServiceLedger::Side::carried;

constexpr char keeperName[] = "zorla-varuv-output";

QString keeperProgram()
{
    // Beside the program in a build folder; in an installed copy, among the
    // helper programs (libexec), which are not on the user's PATH.
    const QString folder = QCoreApplication::applicationDirPath();
    const QString beside = folder + QLatin1Char('/') + QLatin1String(keeperName);
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString installed = InstallLayout::outputKeeper(folder);
    if (QFileInfo(installed).isExecutable())
        return installed;
#ifdef ZORLA_OUTPUT_KEEPER_BUILD_PATH
    return QStringLiteral(ZORLA_OUTPUT_KEEPER_BUILD_PATH);
#else
    return beside;
#endif
}

} // namespace

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, QObject *parent)
    : ProcessService(scanner, killer, Timings(), parent)
{
}

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                               QObject *parent)
    : ProcessService(scanner, killer, timings, standardFiles(), parent)
{
}

ProcessService::ProcessService(const PortScannerService *scanner, const PortKiller *killer, Timings timings,
                               Files files, QObject *parent)
    : QObject(parent), m_scanner(scanner), m_killer(killer), m_timings(timings), m_files(std::move(files))
{
}

ProcessService::~ProcessService()
{
    // Their readers go to deleteLater() before the capture thread ends.
    qDeleteAll(findChildren<HeldProcess *>(Qt::FindDirectChildrenOnly));
}

ProcessService::Files ProcessService::standardFiles()
{
    Files files;
    const QString state = ConfigPaths::stateDirectory();
    files.folder = state.isEmpty() ? QString() : state + QStringLiteral("/services");
    files.keeper = keeperProgram();
    return files;
}

QString ProcessService::failedToStartDescription(int terminationStatus)
{
    return localized(QStringLiteral("processError.failedToStart"), {QVariant::fromValue<qint64>(terminationStatus)});
}

void ProcessService::start(const ServiceConfig &config, LinesHandler onLines, std::function<void(const StartResult &)> done,
                           DropHandler onDropped)
{
    const quint64 operation = m_ledger->nextOperation(config.id, carried);
    const QUuid id = config.id;
    // What a stop still ends would run on beside a second copy: the start
    // waits for it, and one that outlived its stop refuses it.
    afterStopsOf(id, [this, config, onLines, onDropped, done, operation, id](std::optional<qint32> outlived) {
        if (!m_ledger->isCurrent(id, carried, operation))
            return done({std::nullopt, {}, true});
        if (outlived)
            return done({std::nullopt, localized(QStringLiteral("processError.earlierStillRunning"),
                                                 {QVariant::fromValue<qint64>(*outlived)})});
        freeAndLaunch(config, onLines, onDropped, done, operation);
    });
}

void ProcessService::afterStopsOf(const QUuid &serviceId, std::function<void(std::optional<qint32>)> then)
{
    const ServiceLedger::Entry *entry = m_ledger->find(serviceId);
    const QList<QPointer<HeldProcess>> stopped = entry ? entry->stopped : QList<QPointer<HeldProcess>>();
    for (const QPointer<HeldProcess> &earlier : stopped)
        if (earlier && earlier->isGroupFollowed()) {
            // Looked at again once this stop has judged its group.
            connect(earlier, &HeldProcess::groupSettled, this,
                    [this, serviceId, then] { afterStopsOf(serviceId, then); },
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            return;
        }
    for (const QPointer<HeldProcess> &earlier : stopped)
        if (earlier && earlier->mayHaveLiveGroup())
            return QTimer::singleShot(0, this, [then, pid = earlier->pid()] { then(pid); });
    then(std::nullopt);
}

void ProcessService::freeAndLaunch(const ServiceConfig &config, const LinesHandler &onLines,
                                   const DropHandler &onDropped, const StartDone &done, quint64 operation)
{
    const QUuid id = config.id;
    // The port is freed below, which ends a process still held for it.
    if (const QPointer<HeldProcess> earlier = m_ledger->entry(id).held)
        earlier->markEndAsked();
    freePort(config.port, id, [this, config, onLines, onDropped, done, operation, id] {
        if (!m_ledger->isCurrent(id, carried, operation))
            return done({std::nullopt, {}, true});
        QTimer::singleShot(m_timings.preLaunchMs, this, [this, config, onLines, onDropped, done, operation] {
            launchInTurn([this, config, onLines, onDropped, done, operation] {
                launch(config, onLines, onDropped, done, operation);
            });
        });
    });
}

void ProcessService::launch(const ServiceConfig &config, const LinesHandler &onLines, const DropHandler &onDropped,
                            const StartDone &done, quint64 operation)
{
    const QUuid id = config.id;
    if (!m_ledger->isCurrent(id, carried, operation)) {
        launchNextLater();
        return done({std::nullopt, {}, true});
    }
    // A process still held for the service would run on unseen next to the
    // new one.
    if (const QPointer<HeldProcess> earlier = m_ledger->takeHeld(id); earlier && earlier->isRunning()) {
        earlier->markEndAsked();
        if (!earlier->signalGroup(SIGTERM))
            earlier->signalProcess(SIGTERM);
        Diagnostics::log(u"ProcessService", QStringLiteral("start(%1): the earlier process %2 still ran; sent it SIGTERM")
                                                .arg(config.name)
                                                .arg(earlier->pid()));
    }
    m_launchUnderWay = true;
    m_ledger->entry(id).launching = true;
    HeldProcess::launch(config, m_files, reader(config, onLines, onDropped), this,
                        [this, config, done, operation](HeldProcess *process, const QString &error) {
                            landed(config, process, error, done, operation);
                        });
}

void ProcessService::landed(const ServiceConfig &config, HeldProcess *process, const QString &error,
                            const StartDone &done, quint64 operation)
{
    const QUuid id = config.id;
    m_launchUnderWay = false;
    ServiceLedger::Entry &entry = m_ledger->entry(id);
    entry.launching = false;
    const std::vector<std::function<void()>> stops = std::exchange(entry.afterLaunch, {});
    // The next launch once this one is in place.
    launchNextLater();
    if (!process) {
        // A stop that came meanwhile has the last word, as it has before a launch.
        done(m_ledger->isCurrent(id, carried, operation) ? StartResult{std::nullopt, error} : StartResult{std::nullopt, {}, true});
        for (const std::function<void()> &stop : stops)
            stop();
        return;
    }
    m_ledger->setHeld(id, process);
    watchEnd(id, process);
    judgeStart(config, process, done, operation);
    // Stops that came while it was being started find it now, as if it had
    // been started at once.
    for (const std::function<void()> &stop : stops)
        stop();
}

void ProcessService::judgeStart(const ServiceConfig &config, HeldProcess *process, const StartDone &done,
                                quint64 operation)
{
    const QUuid id = config.id;
    const qint32 pid = process->pid();
    RunJudgement::judgeStart(
        process, judgementParts(id, config.port, process, [this, id, operation] { return m_ledger->isCurrent(id, carried, operation); }),
        judgementTimings(), this, [name = config.name, pid, done](const RunJudgement::Verdict &verdict) {
            if (verdict.overtaken)
                return done({std::nullopt, {}, true}); // the stop has signalled it
            // Handed over: the service is what its shell left listening.
            if (verdict.up)
                return done({verdict.ended ? verdict.listener->pid : pid, {}});
            if (verdict.listener)
                Diagnostics::log(u"ProcessService", QStringLiteral("start(%1): PID %2 listens on the port, but the start "
                                                                   "did not leave it; not taken for the service")
                                                        .arg(name)
                                                        .arg(verdict.listener->pid));
            done({std::nullopt, failedToStartDescription(verdict.end.number)});
        });
}

RunJudgement::Parts ProcessService::judgementParts(const QUuid &serviceId, qint64 port, HeldProcess *process,
                                                   std::function<bool()> isCurrent) const
{
    const QPointer<HeldProcess> held(process);
    const qint32 pid = process->pid();
    const std::optional<quint64> startedAt = process->startedAt();
    return {m_scanner, port,
            [this, serviceId, held, pid, startedAt](const PortScannerService::Listener &listener, bool cleanExit) {
                return isLeftBy(serviceId, held, pid, startedAt, cleanExit, listener);
            },
            std::move(isCurrent)};
}

RunJudgement::Timings ProcessService::judgementTimings() const
{
    return {m_timings.settleMs, m_timings.upWithoutListenerMs, m_timings.handOverMs, m_timings.endOutputWaitMs,
            m_timings.lookPollMs};
}

void ProcessService::launchInTurn(std::function<void()> due)
{
    m_launches.push_back(std::move(due));
    if (m_launches.size() == 1)
        QTimer::singleShot(0, this, &ProcessService::launchNext);
}

void ProcessService::launchNextLater()
{
    if (!m_launches.empty())
        QTimer::singleShot(0, this, &ProcessService::launchNext);
}

void ProcessService::launchNext()
{
    if (m_launches.empty())
        return;
    if (m_launchUnderWay)
        return; // the next one follows when it has landed
    const std::function<void()> due = std::move(m_launches.front());
    m_launches.pop_front();
    // The next one a turn after this one has landed (or was called off):
    // whoever waits on the loop meanwhile (the API, the window) waits for
    // one launch at most, not for all of them.
    due();
}

ProcessService::Whose ProcessService::whose(const QUuid &serviceId, const PortScannerService::Listener &listener) const
{
    return m_ledger->whose(serviceId, listener);
}

bool ProcessService::isLeftBy(const QUuid &serviceId, const QPointer<HeldProcess> &process, qint32 processId,
                              std::optional<quint64> processStartedAt, bool cleanExit,
                              const PortScannerService::Listener &listener) const
{
    const Whose owner = whose(serviceId, listener);
    if (owner.kind != Whose::Kind::stranger)
        return owner.kind == Whose::Kind::service;
    if (process && process->ownsGroupNumber() && listener.group == processId)
        return true;
    return cleanExit && processStartedAt && listener.startedAt && *listener.startedAt >= *processStartedAt;
}

HeldProcess::Reader ProcessService::reader(const ServiceConfig &config, LinesHandler onLines,
                                              DropHandler onDropped)
{
    return {std::move(onLines), std::move(onDropped), enabledResponses(config), m_timings.promptPauseMs,
            m_timings.dropReportMs, m_pace, m_capture.thread()};
}

ProcessService::TakeUpResult ProcessService::takeUp(const ServiceConfig &config, LinesHandler onLines,
                                                    DropHandler onDropped, bool holdOutput,
                                                    const std::optional<QList<ServiceMark::Marked>> &marked)
{
    if (hasLiveProcess(config.id))
        return {livePid(config.id), std::nullopt, false, std::nullopt};
    std::optional<qint32> ended;
    bool stopAsked = false;
    HeldProcess *process = HeldProcess::takeUp(
        config, m_files, reader(config, std::move(onLines), std::move(onDropped)), this, marked, &ended, &stopAsked);
    if (!process)
        return {std::nullopt, ended, stopAsked, std::nullopt};
    if (holdOutput)
        process->holdOutput();
    m_ledger->setHeld(config.id, process);
    // What is left of a group whose stop the former run could not finish
    // waits for the stop that finishes it.
    if (!process->isRunning())
        return {std::nullopt, std::nullopt, stopAsked, process->outputStart()};
    Diagnostics::log(u"ProcessService", QStringLiteral("takeUp(%1): PID %2 carries the service's mark; following it")
                                            .arg(config.name)
                                            .arg(process->pid()));
    watchEnd(config.id, process);
    return {process->pid(), std::nullopt, stopAsked, process->outputStart()};
}

void ProcessService::releaseOutput(const QUuid &serviceId)
{
    if (const ServiceLedger::Entry *entry = m_ledger->find(serviceId); entry && entry->held)
        entry->held->releaseOutput();
}

void ProcessService::watchEnd(const QUuid &serviceId, HeldProcess *process)
{
    connect(process, &HeldProcess::finished, this, [this, serviceId, process] {
        const ServiceLedger::Entry *entry = m_ledger->find(serviceId);
        if (process->isEndAsked() || !entry || entry->held != process)
            return;
        const qint32 pid = process->pid();
        // Told once its last lines are stored (or the wait for them ends),
        // with what listens on its port by then.
        RunJudgement::judgeEnd(process, process->end(), judgementParts(serviceId, process->port(), process, {}),
                               judgementTimings(), this, [this, serviceId, pid](const RunJudgement::Verdict &verdict) {
                                   Q_EMIT endedUnasked(serviceId, pid, verdict.end, verdict.listener,
                                                       verdict.listenerIsTheService);
                               });
    });
}

void ProcessService::expectEndsOnPort(qint64 port)
{
    for (const QPointer<HeldProcess> &process : m_ledger->held())
        if (process->port() == port)
            process->markEndAsked();
}

bool ProcessService::hasLiveProcess(const QUuid &serviceId) const
{
    return !m_ledger->liveProcesses(serviceId).isEmpty();
}

std::optional<qint32> ProcessService::livePid(const QUuid &serviceId) const
{
    const ServiceLedger::Entry *entry = m_ledger->find(serviceId);
    const QPointer<HeldProcess> process = entry ? entry->held : nullptr;
    if (!process || !process->isRunning())
        return std::nullopt;
    return process->pid();
}

void ProcessService::killNow(HeldProcess *process)
{
    // Its record goes first: the program may be gone before the end is
    // told, and a later run must not take that end for one it did not see.
    process->markEndAsked();
    process->forgetRecord();
    process->signalOwnGroup(SIGKILL);
}

bool ProcessService::killLiveProcess(const QUuid &serviceId)
{
    const QList<QPointer<HeldProcess>> live = m_ledger->liveProcesses(serviceId);
    for (const QPointer<HeldProcess> &process : live)
        killNow(process);
    return !live.isEmpty();
}

void ProcessService::finishStopsUnderWay()
{
    for (const auto &[serviceId, process] : m_ledger->stoppedAlive()) {
        killNow(process);
        Diagnostics::log(u"ProcessService", QStringLiteral("stop(%1): the program is ending; sent SIGKILL to "
                                                           "process group %2 before its grace ended")
                                                .arg(serviceId.toString(QUuid::WithoutBraces))
                                                .arg(process->pid()));
    }
}

void ProcessService::stop(const ServiceConfig &config, std::optional<qint32> pid,
                          std::function<void(const StopResult &)> done)
{
    const quint64 operation = m_ledger->nextOperation(config.id, carried);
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

void ProcessService::stopHeld(const ServiceConfig &config, std::optional<qint32> pid,
                              std::function<void(const StopResult &)> done, quint64 operation,
                              const QElapsedTimer &asked)
{
    const QPointer<HeldProcess> held = signalRegistered(config, pid);
    runStopCommand(config, [this, config, done, operation, held, asked] {
        QTimer::singleShot(m_timings.portCheckDelayMs, this, [this, config, done, operation, held, asked] {
            // Not stopped while what it held still runs: a slow end is waited
            // for, one that ignores SIGTERM is killed.
            awaitEnd(config, held, asked, [this, config, done, operation](const QList<qint32> &survivors) {
                const StopResult result{survivors};
                // A start that came meanwhile owns the port now.
                if (!m_ledger->isCurrent(config.id, carried, operation)) {
                    logStop(config, QStringLiteral("a later start or stop took over; leaving the port alone"));
                    return done(result);
                }
                freePortIfHeld(config.port, config.id, [done, result] { done(result); });
            });
        });
    });
}

void ProcessService::awaitEnd(const ServiceConfig &config, const QPointer<HeldProcess> &held,
                              const QElapsedTimer &asked, std::function<void(const QList<qint32> &)> next)
{
    if (!held)
        return next({});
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

QPointer<HeldProcess> ProcessService::signalRegistered(const ServiceConfig &config, std::optional<qint32> pid)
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
    if (running)
        child->signalProcess(SIGTERM);
    else if (registered)
        logStop(config, QStringLiteral("stored process is no longer running; skipping signal"));
    else
        logStop(config, QStringLiteral("no stored Process reference; skipping direct signal"));

    if (!running)
        return {};
    child->groupEndAsked();
    // A stop before the start was judged: the group of the shell we hold
    // is ours for certain.
    if (!pid) {
        if (child->signalGroup(SIGTERM))
            logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(child->pid()));
        return child;
    }
    // Only the pid of the shell we started and still hold may be signalled:
    // any other may have been recycled for an unrelated process.
    if (child->pid() != *pid) {
        logStop(config, QStringLiteral("pid %1 does NOT match stored Process.processIdentifier %2 — refusing to send "
                                       "signal to potentially-recycled PID")
                            .arg(*pid)
                            .arg(child->pid()));
        return child;
    }
    // The group it was started in, never one it has moved into since:
    // that one may be another service's.
    if (child->signalGroup(SIGTERM)) {
        logStop(config, QStringLiteral("sent SIGTERM to process group %1").arg(*pid));
        return child;
    }
    logStop(config, QStringLiteral("sent SIGTERM to PID %1").arg(*pid));
    return child;
}

void ProcessService::runStopCommand(const ServiceConfig &config, std::function<void()> next)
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

void ProcessService::freePort(qint64 port, const QUuid &serviceId, std::function<void()> done, bool sparingOtherUsers)
{
    m_killer->killPort(port, this, std::move(done),
                       [this, serviceId, sparingOtherUsers](const PortScannerService::Listener &listener) {
                           const Whose::Kind kind = whose(serviceId, listener).kind;
                           return kind == Whose::Kind::anotherService
                               || (sparingOtherUsers && kind == Whose::Kind::anotherUser);
                       });
}

void ProcessService::freePortIfHeld(qint64 port, const QUuid &serviceId, std::function<void()> done)
{
    m_scanner->pidListening(port, this, [this, port, serviceId, done](std::optional<qint32> listener) {
        if (!listener)
            return done();
        freePort(port, serviceId, done, true);
    });
}
