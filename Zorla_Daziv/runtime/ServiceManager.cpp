#include "runtime/ServiceManager.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "platform/ProcessCpuUsage.h"
#include "platform/ProcessInfo.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/FixCommand.h"
#include "runtime/FixRunner.h"
#include "runtime/PortScannerService.h"
#include "runtime/ProcessService.h"
#include "runtime/RestartOperation.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceFix.h"
#include "runtime/ServiceLog.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceOutputStore.h"
#include "runtime/ServiceTakeUp.h"
#include "state/DazivState.h"
#include "l10n/TextLookup.h"

#include <QPointer>

namespace {

// The start is a restart's: its outcome is counted by the restart policy.
bool isRestart(ServiceOperation *start)
{
    return qobject_cast<const RestartOperation *>(start->ask()) != nullptr;
}

// The wall clock and /proc sampling unless the caller brings its own.
ServiceManager::Parts withDefaults(ServiceManager::Parts parts)
{
    if (!parts.now)
        parts.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!parts.cpuUsage)
        parts.cpuUsage = [](qint32 pid) { return ProcessCpuUsage::sample(pid); };
    return parts;
}

} // namespace

ServiceManager::ServiceManager(const Parts &parts, QObject *parent) : ServiceManager(parts, Timings(), parent) {}

ServiceManager::ServiceManager(const Parts &parts, const Timings &timings, QObject *parent)
    : QObject(parent), m_parts(withDefaults(parts)), m_timings(timings), m_restarts(m_parts.now),
      m_ledger(m_parts.processes ? m_parts.processes->ledger() : std::make_shared<ServiceLedger>()),
      m_failures(m_parts.state, m_parts.now, m_ledger),
      m_diagnosis(new ServiceDiagnosis(m_parts.state, m_parts.cpuUsage, m_parts.now, timings.diagnosis, this)),
      m_output(new ServiceOutputStore(
          m_parts.state, m_parts.now,
          [this](const QString &line, const QUuid &id) { autoDiagnoseFromLog(line, id); }, this)),
      m_takeUp(m_parts.processes ? new ServiceTakeUp(m_parts.state, m_parts.processes, m_output, m_parts.now, this)
                                 : nullptr)
{
    if (m_takeUp)
        connect(m_takeUp, &ServiceTakeUp::readBack, this,
                [this](const QUuid &id) { m_failures.retellEndOnceReadBack(id); });
    connect(m_diagnosis, &ServiceDiagnosis::diagnosed, this, &ServiceManager::notifyDiagnosis);
    if (m_parts.processes) {
        connect(m_parts.processes, &ProcessService::endedUnasked, this, &ServiceManager::endedUnasked);
        connect(m_parts.processes, &ProcessService::recordNotWritten, this, &ServiceManager::tellRecordNotWritten);
        connect(m_parts.processes, &ProcessService::liveProcessesChanged, this, &ServiceManager::noteLiveProcesses);
        // Whatever moved the run state, the store says whether processes of
        // the service run on beside it.
        connect(&m_parts.state->runs(), &ServiceRuns::serviceChanged, this, &ServiceManager::noteLiveProcesses);
    }
    m_ledger->setServiceLookup([runs = QPointer<ServiceRuns>(&m_parts.state->runs())](const QUuid &id) {
        return runs && runs->find(id);
    });
    connect(&m_parts.state->runs(), &ServiceRuns::serviceRemoved, this, &ServiceManager::stopRemoved);
}

void ServiceManager::log(const QUuid &serviceId, LogLevel level, const QString &message)
{
    ServiceLog::append(&m_parts.state->logs(), serviceId, level, message, m_parts.now());
}

void ServiceManager::asked(const QUuid &id, bool stop)
{
    if (!m_parts.state->runs().find(id))
        return;
    m_ledger->asked(id, stop);
    // How the last fix ended is news until the service is asked again.
    m_parts.state->runs().setFixOutcome(id, std::nullopt);
}

bool ServiceManager::restartUnderWay(const QUuid &id) const
{
    return qobject_cast<const RestartOperation *>(m_ledger->current(id)) != nullptr;
}

void ServiceManager::notifyDiagnosis(const QUuid &serviceId, const QString &summary)
{
    // A problem found while the service runs is news as a crash is.
    const ServiceStatus *status = m_parts.state->runs().find(serviceId);
    if (status && isRunningOrStarting(status->runState) && status->config.notificationsEnabled
        && m_parts.notifications)
        m_parts.notifications->notifyDiagnosis(status->config.name, summary);
}

void ServiceManager::noteLiveProcesses(const QUuid &serviceId)
{
    const ServiceStatus *status = m_parts.state->runs().find(serviceId);
    if (!status)
        return;
    const bool live = m_parts.processes->hasLiveProcess(serviceId);
    const bool running = isRunningOrStarting(status->runState);
    // A stop failed, or a start was refused, only for what outlived a stop:
    // once that has ended, the service is stopped (its log still tells it).
    const std::optional<DiagnosticResult> diagnosis = m_parts.state->runs().diagnosis(serviceId);
    if (!live && status->runState == ServiceRunState::error && diagnosis
        && (diagnosis->event == DiagnosticEvent::stopFailed || m_failures.whileOutlivedRuns(serviceId, *diagnosis))) {
        m_parts.state->runs().removeDiagnosis(serviceId);
        m_parts.state->runs().setRunState(serviceId, ServiceRunState::stopped);
    }
    m_parts.state->runs().setProcessesRun(serviceId, !running && live);
}

void ServiceManager::tellRecordNotWritten(const QUuid &serviceId, HeldProcess::RecordFile file, const QString &reason)
{
    if (!m_parts.state->runs().find(serviceId))
        return;
    log(serviceId, LogLevel::warn,
        localized(file == HeldProcess::RecordFile::process ? QStringLiteral("serviceManager.processNotRecorded")
                                                           : QStringLiteral("serviceManager.stopNotRecorded"),
                  {reason}));
}

void ServiceManager::startService(const QUuid &id)
{
    const ServiceStatus *status = m_parts.state->runs().find(id);
    // A Start of a running one asks nothing.
    if (status && isRunningOrStarting(status->runState))
        return;
    asked(id, false);
    // Carried out once the fix under way is done.
    if (auto *fix = qobject_cast<ServiceFix *>(m_ledger->current(id)))
        return fix->askStart();
    carryOutStart(id, nullptr);
}

void ServiceManager::carryOutStart(const QUuid &id, RestartOperation *restart)
{
    const std::optional<ServiceConfig> config = m_parts.state->config().services().find(id);
    if (!config) {
        // A restart whose service was deleted meanwhile ends here.
        m_ledger->end(id);
        m_ledger->forgetIfGone(id);
        return;
    }
    const std::optional<ServiceStatus> status = m_parts.state->runs().serviceStatus(id);
    const ServiceRunState current = status ? status->runState : ServiceRunState::unknown;
    // Carried out once the stop under way has stopped it; a restart under
    // way starts it itself.
    if (current == ServiceRunState::stopping && !restart) {
        if (auto *stop = qobject_cast<StopOperation *>(m_ledger->current(id)))
            stop->setThen([this, id](bool stopped) {
                if (stopped)
                    carryOutStart(id, nullptr);
            });
        return;
    }
    const bool accepted = current == ServiceRunState::stopped || current == ServiceRunState::error
        || (current == ServiceRunState::unknown && (restart || !restartUnderWay(id)));
    if (!accepted) {
        if (restart)
            m_ledger->finish(restart);
        return;
    }
    m_parts.state->runs().setRunState(id, ServiceRunState::starting);
    // Why the last start failed is not this start's: forgotten once the
    // start is under way, so that what is shown meanwhile is of the new one.
    m_parts.state->runs().removeDiagnosis(id);
    m_ledger->runBegan(id, m_parts.state->logs().lastLogSequence());
    // A step of the restart, or an ask that ends the one before it.
    ServiceOperation *operation = restart ? m_ledger->beginStep(restart) : m_ledger->begin(id);
    if (config->type == ServiceType::remote) {
        m_parts.ssh->start(*config, operation->step(std::function<void(const SSHService::StartResult &)>(
                                        [this, config, operation](const SSHService::StartResult &result) {
                                            const bool restart = isRestart(operation);
                                            m_ledger->finish(operation->ask());
                                            // Its texts are sentences already, one
                                            // of ssh's words framed.
                                            if (result.error)
                                                failed(*config, result.error->description(),
                                                       result.error->description(), restart);
                                            else
                                                succeeded(*config, result.pid, restart);
                                        })));
        return;
    }
    launchLocal(*config, operation);
}

void ServiceManager::launchLocal(const ServiceConfig &config, ServiceOperation *operation)
{
    const auto launch = [this, config, operation] {
        m_parts.processes->start(
            config, operation, m_output->linesHandler(config.id),
            [this, config, operation](const ProcessService::StartResult &result) {
                const bool restart = isRestart(operation);
                m_ledger->finish(operation->ask());
                if (result.pid)
                    succeeded(config, result.pid, restart);
                else
                    failed(config, result.error, result.sentence, restart, result.refusedForOutlived);
            },
            m_output->dropHandler(config.id));
    };
    if (!m_parts.scanner)
        return launch();
    m_parts.scanner->listeners(config.port, operation, [this, config, operation, launch](const QList<qint32> &pids) {
        if (pids.isEmpty())
            return launch();
        using Found = QList<PortScannerService::Listener>;
        runInBackground<Found>(
            operation,
            [pids] {
                Found found;
                for (qint32 pid : pids)
                    found.append(PortScannerService::Listener::of(pid, true));
                return found;
            },
            [this, config, operation, launch](const Found &found) {
                using Kind = ServiceLedger::Whose::Kind;
                Found foreign;
                for (const PortScannerService::Listener &listener : found) {
                    if (ProcessInfo::isOwnProcess(listener.pid))
                        continue;
                    const ServiceLedger::Whose owner = whose(config.id, listener);
                    // Neither is ever ended to free the port, whoever runs
                    // the program.
                    if (owner.kind == Kind::anotherService || owner.kind == Kind::anotherUser) {
                        m_ledger->finish(operation->ask());
                        return refuseStart(config, listener);
                    }
                    // The service's own earlier process is no stranger: the
                    // start ends it without naming it, as it is what a start
                    // replaces.
                    if (owner.kind != Kind::service)
                        foreign.append(listener);
                }
                // Told before the start ends them, in the service's own log.
                for (const PortScannerService::Listener &listener : std::as_const(foreign))
                    if (!listener.command.isEmpty())
                        log(config.id, LogLevel::warn,
                            localized(QStringLiteral("serviceManager.startEndsPortHolder"),
                                      {listener.command, QVariant::fromValue<qint64>(listener.pid),
                                       QVariant::fromValue<qint64>(config.port)}));
                launch();
            });
    });
}

void ServiceManager::refuseStart(const ServiceConfig &config, const PortScannerService::Listener &listener)
{
    const QUuid id = config.id;
    const PortHolder holder = portHolder(listener, id);
    m_parts.state->runs().setRunState(id, ServiceRunState::stopped);
    m_parts.state->runs().setPortHolder(id, holder);
    const QVariant port = QVariant::fromValue<qint64>(config.port);
    log(id, LogLevel::warn,
        holder.anotherUser ? localized(QStringLiteral("service.portHeldByAnotherUser"),
                                       {port, listener.command, QVariant::fromValue<qint64>(listener.pid)})
                           : localized(QStringLiteral("service.portUsedByService"), {port, holder.serviceName}));
}

ServiceLedger::Whose ServiceManager::whose(const QUuid &serviceId, const PortScannerService::Listener &listener) const
{
    // The local services started here that run, with the pid they are shown
    // with: a start command may have handed its work on to it.
    QList<ServiceLedger::Shown> shown;
    for (const ServiceStatus &s : m_parts.state->runs().services())
        if (s.config.type != ServiceType::remote && s.spawnedByUs && s.runState == ServiceRunState::running && s.pid)
            shown.append({s.config.id, *s.pid});
    return m_ledger->whose(serviceId, listener, shown);
}

void ServiceManager::tellFoundRunning(const QUuid &serviceId, qint32 pid)
{
    const ServiceStatus *status = m_parts.state->runs().find(serviceId);
    if (!status)
        return;
    Diagnostics::log(u"ServiceManager", QStringLiteral("%1 found running (PID %2 on port %3) without a start asked of it")
                                            .arg(status->config.name)
                                            .arg(pid)
                                            .arg(status->config.port));
    log(serviceId, LogLevel::info, localized(QStringLiteral("notification.serviceStartedBody"), {status->config.name}));
}

void ServiceManager::tellAlsoEnded(const QUuid &serviceId, const QList<qint32> &pids)
{
    if (pids.isEmpty())
        return;
    log(serviceId, LogLevel::info,
        localized(QStringLiteral("serviceManager.stopEndedWhatTheStartLeft"),
                  {ProcessInfo::listed(pids, QLatin1StringView(", "))}));
}

PortHolder ServiceManager::portHolder(const PortScannerService::Listener &listener, const QUuid &serviceId) const
{
    const ServiceLedger::Whose owner = whose(serviceId, listener);
    PortHolder holder{listener.pid, std::nullopt, {}, owner.kind == ServiceLedger::Whose::Kind::anotherUser};
    if (owner.kind == ServiceLedger::Whose::Kind::anotherService)
        holder.service = owner.service;
    if (holder.service)
        if (const ServiceStatus *other = m_parts.state->runs().find(*holder.service))
            holder.serviceName = other->config.name;
    return holder;
}

void ServiceManager::stopRemoved(const ServiceStatus &last)
{
    const QUuid id = last.config.id;
    const ServiceConfig &config = last.config;
    // A start under way launches nothing more.
    m_ledger->end(id);
    if (config.type == ServiceType::remote) {
        m_ledger->forgetIfGone(id);
        if (!last.spawnedByUs || !isRunningOrStarting(last.runState) || !m_parts.ssh)
            return;
        Diagnostics::log(u"ServiceManager", QStringLiteral("deleted service %1 was running; stopping it").arg(config.name));
        m_parts.ssh->stop(config, [](const std::optional<SSHError> &) {});
        return;
    }
    if (!m_parts.processes
        || (last.runState != ServiceRunState::starting && !m_parts.processes->hasLiveProcess(id)))
        return m_ledger->forgetIfGone(id);
    Diagnostics::log(u"ServiceManager", QStringLiteral("deleted service %1 was running; stopping it").arg(config.name));
    // Its entry goes once the stop has ended what it had.
    QPointer<ServiceManager> self(this);
    ServiceOperation *operation = m_ledger->begin<StopOperation>(id);
    m_parts.processes->stop(config, last.pid, operation, [self, name = config.name, id, operation = QPointer<ServiceOperation>(operation)](const ProcessService::StopResult &result) {
        if (!result.survivors.isEmpty())
            Diagnostics::log(u"ServiceManager", QStringLiteral("deleted service %1: PID %2 outlived SIGKILL")
                                                    .arg(name)
                                                    .arg(result.survivors.first()));
        if (!self)
            return;
        self->m_ledger->finish(operation);
        self->m_ledger->forgetIfGone(id);
    });
}

bool ServiceManager::takeUpRunningService(const QUuid &id, const std::optional<QList<ServiceMark::Marked>> &marked)
{
    const std::optional<ServiceConfig> config = m_parts.state->config().services().find(id);
    if (!config || config->type == ServiceType::remote)
        return false;
    // The command of a fix the former run left running ended with that
    // run's ask: it is ended, and a start waits for it. Looked for once, at
    // the first look of the launch.
    if (!marked && m_parts.fixes)
        if (FixCommand *command = m_parts.fixes->endFormer(id))
            m_ledger->addFixCommand(id, command);
    const std::optional<ProcessService::TakeUpResult> takenUp = m_takeUp->takeUp(*config, marked);
    if (!takenUp)
        return false;
    if (takenUp->endedPid) {
        // The user kept it running at the last quit; nobody saw it end.
        // The title says all the summary does: nothing is shown under it.
        m_failures.record(id, {.event = DiagnosticEvent::endedWhileClosed,
                           .summary = localized(QStringLiteral("diagnosticHeuristic.endedWhileClosed.summary")),
                           .detail = QString(),
                           .suggestedFix = localized(QStringLiteral("diagnosticHeuristic.processEnded.suggestedFix"))});
        Q_EMIT processExited(id, ProcessEnd().exitCode());
        return true;
    }
    // The run before was stopping it when it was ended itself: the stop the
    // user asked for is finished here, whatever of its group is left (its
    // leader may have ended since).
    if (takenUp->stopAsked) {
        stopService(id);
        return true;
    }
    return takenUp->pid.has_value();
}

void ServiceManager::succeeded(const ServiceConfig &config, std::optional<qint32> pid, bool restart)
{
    m_parts.state->runs().setRunState(config.id, ServiceRunState::running, pid);
    m_parts.state->runs().markSpawnedByUs(config.id);
    if (config.notificationsEnabled && m_parts.notifications)
        m_parts.notifications->notifyServiceStarted(config.name);
    if (restart)
        m_restarts.recordOutcome(config.id, true);
}

void ServiceManager::failed(const ServiceConfig &config, const QString &description, const QString &why,
                            bool restart, bool refusedForOutlived)
{
    const QUuid id = config.id;
    // Under a title that says the start failed, only why.
    m_failures.record(id, {.event = DiagnosticEvent::startFailed,
                       .summary = localized(QStringLiteral("diagnosticHeuristic.startFailed.summary"), {description}),
                       .detail = why,
                       .suggestedFix = localized(QStringLiteral("diagnosticHeuristic.startFailed.suggestedFix")),
                       .whileOutlivedRuns = refusedForOutlived});
    if (config.notificationsEnabled && m_parts.notifications)
        m_parts.notifications->notifyServiceCrashed(config.name);
    if (restart) {
        if (const std::optional<QString> backoff = m_restarts.recordOutcome(id, false))
            log(id, LogLevel::error, *backoff);
    }
}

void ServiceManager::endedUnasked(const QUuid &id, qint32 pid, const ProcessEnd &end,
                                  const std::optional<PortScannerService::Listener> &listener, bool listenerLeft)
{
    // Only the process the service is shown running with: a start not yet
    // judged, a stop under way or a later process decide for themselves.
    const ServiceStatus *status = m_parts.state->runs().find(id);
    if (!status || status->runState != ServiceRunState::running || status->pid != pid)
        return;
    const std::optional<PortHolder> holder =
        listener && listener->pid != pid ? std::optional<PortHolder>(portHolder(*listener, id)) : std::nullopt;
    // A start command that handed the work on (a daemon, a container) and
    // ended cleanly: the listener it left is the service now, unless it is
    // another service's process. One that just came to the port is not.
    if (listenerLeft && holder && !holder->service) {
        m_parts.state->runs().setRunState(id, ServiceRunState::running, listener->pid);
        return;
    }
    // Named: in the merged log and the timeline it stands among other
    // services' lines. On its own card, under a title that says it ended,
    // only how.
    m_failures.record(id, {.event = DiagnosticEvent::endedUnexpectedly,
                       .summary = localized(QStringLiteral("diagnosticHeuristic.processEnded.serviceSummary"),
                                            {status->config.name, end.description()}),
                       .detail = end.sentence(),
                       .suggestedFix = localized(QStringLiteral("diagnosticHeuristic.processEnded.suggestedFix"))});
    // What a Start would meet on the port, shown before it.
    m_parts.state->runs().setPortHolder(id, holder);
    Q_EMIT processExited(id, end.exitCode());
}

void ServiceManager::stopService(const QUuid &id)
{
    // The last ask wins: a restart's start or a fix waiting for a stop is
    // called off too.
    asked(id, true);
    askStop(id);
}

void ServiceManager::noteStopAsked(const QUuid &id)
{
    asked(id, true);
}

bool ServiceManager::isAsked(const QUuid &id) const
{
    return m_ledger->current(id) != nullptr;
}

ServiceLedger::Asks ServiceManager::asks(const QUuid &id) const
{
    return m_ledger->asks(id);
}

bool ServiceManager::restartUnlessAskedSince(const QUuid &id, quint64 count)
{
    if (m_ledger->asks(id).count != count)
        return false;
    restartService(id);
    return true;
}

bool ServiceManager::stopUnlessAskedSince(const QUuid &id, quint64 count)
{
    if (m_ledger->asks(id).count != count)
        return false;
    stopService(id);
    return true;
}

StopOperation *ServiceManager::askStop(const QUuid &id)
{
    const std::optional<ServiceStatus> status = m_parts.state->runs().serviceStatus(id);
    if (!status)
        return nullptr;
    // Of a service already stopping: the stop under way goes on, and what
    // waited for it is called off (a restart or a fix, as a whole).
    ServiceOperation *underWay = m_ledger->current(id);
    if (StopOperation *stop = underWay ? underWay->stopUnderWay() : nullptr;
        stop && status->runState == ServiceRunState::stopping) {
        stop->callOff();
        if (stop != underWay)
            m_ledger->narrow(underWay, stop);
        return stop;
    }
    m_parts.state->runs().setRunState(id, ServiceRunState::stopping);
    StopOperation *operation = m_ledger->begin<StopOperation>(id);
    if (status->config.type == ServiceType::remote) {
        m_parts.ssh->stop(status->config, operation->step(std::function<void(const std::optional<SSHError> &)>(
                                              [this, operation](const std::optional<SSHError> &error) {
                                                  const QUuid id = operation->serviceId();
                                                  const StopOperation::Then then = operation->takeThen();
                                                  m_ledger->finish(operation);
                                                  m_parts.state->runs().setRunState(id, ServiceRunState::stopped);
                                                  if (error)
                                                      log(id, LogLevel::warn,
                                                          localized(QStringLiteral("serviceManager.stopReportedFailure"),
                                                                    {error->description()}));
                                                  if (then)
                                                      then(true);
                                              })));
        return operation;
    }
    m_parts.processes->stop(
        status->config, status->pid, operation,
        operation->step(std::function<void(const ProcessService::StopResult &)>(
            [this, operation](const ProcessService::StopResult &result) {
                const QUuid id = operation->serviceId();
                const StopOperation::Then then = operation->takeThen();
                m_ledger->finish(operation);
                tellAlsoEnded(id, result.alsoEnded);
                const bool stopped = result.survivors.isEmpty();
                if (stopped) {
                    m_parts.state->runs().setRunState(id, ServiceRunState::stopped);
                } else {
                    // Neither SIGTERM nor SIGKILL ended it: not stopped, and
                    // not started again beside it.
                    m_failures.record(id, {.event = DiagnosticEvent::stopFailed,
                                       .summary = localized(QStringLiteral("diagnosticHeuristic.stopFailed.summary"),
                                                            {QVariant::fromValue<qint64>(result.survivors.first())}),
                                       .suggestedFix = localized(QStringLiteral("diagnosticHeuristic.stopFailed.suggestedFix"))});
                }
                if (then)
                    then(stopped);
            })));
    return operation;
}

void ServiceManager::restartService(const QUuid &id)
{
    if (const std::optional<QString> reason = m_restarts.blockReason(id, restartUnderWay(id))) {
        log(id, LogLevel::warn, localized(QStringLiteral("serviceManager.restartSkipped"), {*reason}));
        return;
    }
    m_restarts.begin(id);
    asked(id, false);
    // Its stop (the one under way, or a new one) has this long to end the
    // service; then the service counts as stopped and starts, the starter
    // still waiting for what the stop ends. Without a service to stop, the
    // wait alone (its start then finds nothing to start, and ends the
    // restart).
    const auto startDue = [this](RestartOperation *restart, bool ranOut) {
        const QUuid id = restart->serviceId();
        if (ranOut) {
            m_parts.state->runs().setRunState(id, ServiceRunState::stopped);
            log(id, LogLevel::warn, localized(QStringLiteral("serviceManager.stopTimedOut")));
        }
        carryOutStart(id, restart);
    };
    m_ledger->begin<RestartOperation>(id, askStop(id), m_timings.pollMs * m_timings.restartStopPolls, startDue);
}

void ServiceManager::autoDiagnoseFromLog(const QString &line, const QUuid &serviceId)
{
    m_diagnosis->fromLogLine(line, serviceId);
}

void ServiceManager::autoDiagnose(const QUuid &serviceId, qint32 pid)
{
    m_diagnosis->checkHung(serviceId, pid);
}

void ServiceManager::applyFix(const QString &command, const ServiceConfig &config)
{
    const QUuid id = config.id;
    const std::optional<ServiceStatus> status = m_parts.state->runs().serviceStatus(id);
    ServiceOperation *underWay = m_ledger->current(id);
    // One fix at a time: asked again while one is under way, nothing more.
    if (!status || !m_parts.fixes || qobject_cast<ServiceFix *>(underWay))
        return;
    asked(id, false);
    log(id, LogLevel::info, localized(QStringLiteral("serviceManager.applyingFix"), {command}));
    // It starts again after the fix when it ran, or was to run once the
    // stop under way had ended (a start waiting for it, a restart's).
    const auto *stopUnderWay = qobject_cast<const StopOperation *>(underWay);
    const bool startWaited =
        (stopUnderWay && stopUnderWay->hasThen()) || qobject_cast<const RestartOperation *>(underWay);
    const bool mayRun = isRunningOrStarting(status->runState) || status->runState == ServiceRunState::stopping
        || (m_parts.processes && m_parts.processes->hasLiveProcess(id));
    StopOperation *stop = nullptr;
    if (mayRun) {
        // Under way from here, the stop it asks included: told with the stop.
        m_parts.state->runs().setFixUnderWay(id, true, ServiceFix::name(command));
        stop = askStop(id);
    }
    auto *fix = m_ledger->begin<ServiceFix>(id, command, isRunningOrStarting(status->runState) || startWaited, stop);
    // Run as asked, or with the service as it is once a stop has ended it.
    connect(fix, &ServiceFix::commandDue, this,
            [this, fix, given = mayRun ? std::nullopt : std::optional<ServiceConfig>(config)] {
                runFixCommand(fix, given);
            });
    connect(fix, &ServiceFix::ended, this,
            [this, fix, id](const ServiceFix::Result &result) { fixEnded(fix, id, result); });
    fix->start();
}

void ServiceManager::runFixCommand(ServiceFix *fix, std::optional<ServiceConfig> config)
{
    const QUuid id = fix->serviceId();
    if (!config)
        config = m_parts.state->config().services().find(id);
    if (!config)
        return fix->notRun();
    m_parts.state->runs().setFixUnderWay(id, true, ServiceFix::name(fix->command()));
    // The port is freed as a start frees it: never of another service's
    // process, nor of another user's.
    // A start waits for its command once the fix has been ended.
    if (FixCommand *command = m_parts.fixes->run(
            fix->command(), *config, m_diagnosis->hungProcess(id), m_ledger->spares(id), fix,
            [fix](const FixRunner::Outcome &outcome) { fix->commandRan(outcome); }))
        m_ledger->addFixCommand(id, command);
}

void ServiceManager::fixEnded(ServiceFix *fix, const QUuid &id, const ServiceFix::Result &result)
{
    // Ended by a later ask, a Stop or the service's deletion: told in its
    // log (the fix itself is going).
    if (result.end == ServiceFix::End::calledOff) {
        m_parts.state->runs().setFixUnderWay(id, false);
        if (m_parts.state->runs().find(id))
            log(id, LogLevel::info, localized(QStringLiteral("serviceManager.fixCalledOff")));
        return;
    }
    m_ledger->finish(fix);
    // Not run: the stop left some of the service running, and has said so.
    if (result.end == ServiceFix::End::notRun)
        return m_parts.state->runs().setFixUnderWay(id, false);
    const FixRunner::Outcome &outcome = result.outcome;
    if (outcome.ok)
        m_parts.state->runs().removeDiagnosis(id);
    if (outcome.ok)
        log(id, LogLevel::info, localized(QStringLiteral("serviceManager.fixApplied")));
    else
        log(id, LogLevel::error, localized(QStringLiteral("serviceManager.fixFailed")));
    // Shown on the card with the fix's end, why it failed included, in the
    // same turn, so that it is told once where the focus is.
    m_parts.state->runs().setFixOutcome(
        id, outcome.ok ? localized(QStringLiteral("serviceManager.fixApplied")) : outcome.failure);
    m_parts.state->runs().setFixUnderWay(id, false);
    if (result.again)
        log(id, LogLevel::info, localized(QStringLiteral("serviceManager.restartingAfterFix")));
    if (result.again || result.startAsked)
        carryOutStart(id, nullptr);
}
