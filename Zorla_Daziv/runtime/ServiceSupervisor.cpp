#include "runtime/ServiceSupervisor.h"

#include "platform/Background.h"
#include "platform/Diagnostics.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/ProcessService.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceManager.h"
#include "runtime/ServiceMark.h"
#include "state/DazivState.h"

#include <QPointer>
#include <QTimer>

namespace {

// What a look at many ports found on this one.
std::optional<PortScannerService::Listener> listenerOn(const QHash<qint64, PortScannerService::Listener> &listeners,
                                                      qint64 port)
{
    const auto it = listeners.constFind(port);
    return it == listeners.cend() ? std::nullopt : std::optional<PortScannerService::Listener>(*it);
}

} // namespace

ServiceSupervisor::ServiceSupervisor(const Parts &parts, QObject *parent) : QObject(parent), m_parts(parts)
{
    // Services added in one turn of the loop (an import, a list assigned)
    // share one look.
    connect(&m_parts.state->runs(), &ServiceRuns::rowsChanged, this, [this] {
        if (!m_followingNewServices || std::exchange(m_newServicesLookDue, true))
            return;
        QTimer::singleShot(0, this, [this] {
            m_newServicesLookDue = false;
            lookAtNewServices();
        });
    });
}

void ServiceSupervisor::lookAtNewServices()
{
    QList<Probed> pending;
    QList<qint64> ports;
    for (const ServiceStatus &s : m_parts.state->runs().services())
        if (s.config.type != ServiceType::remote && isUnclaimed(s.config.id)) {
            pending.append({s.config.id, s.config.port, s.runState});
            ports.append(s.config.port);
        }
    // A start or stop meanwhile has said what it is (reconcileRunState).
    lookAtPorts(pending, ports, {});
}

void ServiceSupervisor::detectAlreadyRunningServices(std::function<void()> done)
{
    m_followingNewServices = true;
    // The ids first: taking one up changes the store.
    QList<Probed> ids;
    for (const ServiceStatus &service : m_parts.state->runs().services())
        if (service.config.type != ServiceType::remote)
            ids.append({service.config.id, service.config.port, service.runState});
    // Those a believed record names are the services' at once, before
    // anything (a Stop, a delete) can be asked of them.
    QList<Probed> local;
    for (const Probed &service : std::as_const(ids))
        if (!m_parts.manager || !m_parts.manager->takeUpRunningService(service.id, std::nullopt))
            local.append(service);
    // A process that carries a service's mark is that service's when it
    // holds something of it (its port, its recorded group): one look
    // through all processes for every service.
    QHash<QUuid, quint16> servicePorts;
    for (const Probed &service : std::as_const(local))
        if (service.port > 0 && service.port <= 65535)
            servicePorts.insert(service.id, quint16(service.port));
    runInBackground<QHash<QUuid, QList<ServiceMark::Marked>>>(
        this, [servicePorts] { return ServiceMark::processes(servicePorts); },
        [this, local, done](const QHash<QUuid, QList<ServiceMark::Marked>> &marked) {
            QList<Probed> pending;
            QList<qint64> ports;
            for (const Probed &service : std::as_const(local)) {
                // Being started or stopped, or it was meanwhile (or deleted):
                // that says what it is.
                const ServiceStatus *now = m_parts.state->runs().find(service.id);
                if (!now || now->runState != service.noted || now->runState == ServiceRunState::starting
                    || now->runState == ServiceRunState::stopping)
                    continue;
                if (m_parts.manager && m_parts.manager->takeUpRunningService(service.id, marked.value(service.id)))
                    continue;
                pending.append(service);
                ports.append(service.port);
            }
            lookAtPorts(pending, ports, done);
        });
}

void ServiceSupervisor::lookAtPorts(const QList<Probed> &pending, const QList<qint64> &ports, std::function<void()> done)
{
    if (pending.isEmpty()) {
        if (done)
            done();
        return;
    }
    // One look at what listens for every service, not a lookup per service:
    // with many services those took minutes of a core at launch.
    m_parts.scanner->firstListeners(ports, this, [this, pending, done](const QHash<qint64, PortScannerService::Listener> &listeners) {
        for (const Probed &service : pending)
            reconcileRunState(service.id, listenerOn(listeners, service.port), service.noted);
        if (done)
            done();
    });
}

bool ServiceSupervisor::isUnclaimed(const QUuid &serviceId) const
{
    // Still as loaded: neither the user, a check nor a start has said otherwise.
    const ServiceStatus *current = m_parts.state->runs().find(serviceId);
    return current && current->runState == ServiceRunState::unknown
        && !(m_parts.processes && m_parts.processes->hasLiveProcess(serviceId));
}

void ServiceSupervisor::refreshLocalServiceStates(std::function<void()> done)
{
    QList<Probed> pending;
    QList<qint64> ports;
    for (const ServiceStatus &s : m_parts.state->runs().services())
        if (s.config.type != ServiceType::remote && s.runState != ServiceRunState::starting
            && s.runState != ServiceRunState::stopping) {
            pending.append({s.config.id, s.config.port, s.runState});
            ports.append(s.config.port);
        }
    // One look at what listens for every service of the pass.
    lookAtPorts(pending, ports, done);
}

void ServiceSupervisor::reconcileRunState(const QUuid &serviceId, std::optional<PortScannerService::Listener> listener,
                                          ServiceRunState noted)
{
    DazivState *state = m_parts.state;
    if (m_parts.processes && m_parts.processes->hasLiveProcess(serviceId))
        return;
    // What happened while the port was looked at (a failure told with its
    // diagnosis, a start, a stop) is newer than the look.
    const ServiceStatus *current = state->runs().find(serviceId);
    if (!current || current->runState != noted)
        return;
    using Kind = ServiceLedger::Whose::Kind;
    const Kind owner = listener && m_parts.manager ? m_parts.manager->whose(serviceId, *listener).kind
                       : listener && listener->anotherUser ? Kind::anotherUser
                                                           : Kind::stranger;
    // The service's own process (it carries its mark): the service runs
    // with it, whatever was told of the service before.
    if (listener && owner == Kind::service) {
        if (noted != ServiceRunState::running || current->pid != listener->pid)
            state->runs().setRunState(serviceId, ServiceRunState::running, listener->pid);
        state->runs().markSpawnedByUs(serviceId);
        tellIfUnasked(serviceId, noted, listener->pid);
        return;
    }
    // A failed start or a crash keeps its error and diagnosis until the user
    // acts on it (start, retry, fix or dismiss), whatever listens on its port
    // meanwhile; with the banner gone the port decides again.
    const bool diagnosed = noted == ServiceRunState::error && state->runs().diagnosis(serviceId).has_value();
    if (diagnosed) {
        // What a Retry would meet on the port, shown before it.
        state->runs().setPortHolder(serviceId, listener && m_parts.manager
                                                   ? std::optional<PortHolder>(m_parts.manager->portHolder(*listener, serviceId))
                                                   : std::nullopt);
        return;
    }
    if (!listener) {
        if (noted == ServiceRunState::running || noted == ServiceRunState::error)
            state->runs().setRunState(serviceId, ServiceRunState::stopped);
        else if (noted == ServiceRunState::unknown && isUnclaimed(serviceId))
            state->runs().setRunState(serviceId, ServiceRunState::stopped);
        state->runs().setPortHolder(serviceId, std::nullopt);
        return;
    }
    if (stoppedByOtherService(serviceId, *listener, owner))
        return;
    if (noted == ServiceRunState::running && current->pid == listener->pid)
        return;
    state->runs().setRunState(serviceId, ServiceRunState::running, listener->pid);
    tellIfUnasked(serviceId, noted, listener->pid);
}

void ServiceSupervisor::tellIfUnasked(const QUuid &serviceId, ServiceRunState noted, qint32 pid)
{
    // A stopped or failed service the user did not start runs now: said
    // where the change shows, not left to be found on the card.
    if ((noted == ServiceRunState::stopped || noted == ServiceRunState::error) && m_parts.manager)
        m_parts.manager->tellFoundRunning(serviceId, pid);
}

bool ServiceSupervisor::stoppedByOtherService(const QUuid &serviceId, const PortScannerService::Listener &listener,
                                              ServiceLedger::Whose::Kind owner)
{
    using Kind = ServiceLedger::Whose::Kind;
    if (owner != Kind::anotherService && owner != Kind::anotherUser)
        return false;
    // Another service's process, or another user's, is not this one
    // running: it reads stopped, and says why.
    m_parts.state->runs().setRunState(serviceId, ServiceRunState::stopped);
    m_parts.state->runs().setPortHolder(serviceId, m_parts.manager ? m_parts.manager->portHolder(listener, serviceId)
                                                                   : PortHolder{listener.pid, std::nullopt, {}, listener.anotherUser});
    return true;
}

bool ServiceSupervisor::isActive(const ServiceStatus &service) const
{
    // As the header counts it, with the starting ones.
    return isRunningOrStarting(service.runState) || service.processesRun;
}

void ServiceSupervisor::stopAllServices()
{
    const QList<ServiceStatus> services = m_parts.state->runs().services();
    // A stopping one too, and one with a fix under way: what waits is
    // called off. The others are asked to stay stopped.
    for (const ServiceStatus &s : services)
        if (m_parts.state->runs().serviceStatus(s.config.id))
            stopOrKeepStopped(s);
}

void ServiceSupervisor::startAllStopped()
{
    const QList<ServiceStatus> services = m_parts.state->runs().services();
    // A stopping one starts once it has stopped; one part of which still
    // runs counts as running.
    for (const ServiceStatus &s : services)
        if (!isRunningOrStarting(s.runState) && !s.partRunning())
            m_parts.manager->startService(s.config.id);
}

void ServiceSupervisor::restartAllRunning()
{
    const QList<ServiceStatus> services = m_parts.state->runs().services();
    for (const ServiceStatus &s : services)
        if (isRunningOrStarting(s.runState) || s.partRunning())
            m_parts.manager->restartService(s.config.id);
}

void ServiceSupervisor::stopAllServicesAndWait(const QList<QUuid> &serviceIds,
                                               std::function<void(const QStringList &)> done)
{
    QList<ServiceStatus> local;
    QList<ServiceConfig> remote;
    for (const ServiceStatus &s : m_parts.state->runs().services()) {
        if (!serviceIds.contains(s.config.id))
            continue;
        if (s.config.type == ServiceType::remote)
            remote.append(s.config);
        else
            local.append(s);
    }
    // Both halves answer once; the sweep is done when both have.
    struct Sweep {
        int open = 2;
        QStringList notStopped;
        std::function<void(const QStringList &)> done;
    };
    auto sweep = std::make_shared<Sweep>();
    sweep->done = std::move(done);
    const auto halfDone = [sweep] {
        if (--sweep->open == 0)
            sweep->done(sweep->notStopped);
    };
    stopRemoteTogether(remote, [sweep, halfDone](const QStringList &notStopped) {
        sweep->notStopped = notStopped;
        halfDone();
    });
    sweepNext(local, halfDone);
}

void ServiceSupervisor::stopRemoteTogether(const QList<ServiceConfig> &remote,
                                           std::function<void(const QStringList &)> done)
{
    if (remote.isEmpty())
        return QTimer::singleShot(0, this, [done] { done({}); });
    // The services whose stop has not answered yet, and those that failed.
    struct Stops {
        QList<QUuid> pending;
        QList<QUuid> failed;
        bool answered = false;
    };
    auto stops = std::make_shared<Stops>();
    const auto finish = [stops, remote, done] {
        if (std::exchange(stops->answered, true))
            return;
        QStringList notStopped;
        for (const ServiceConfig &config : remote)
            if (stops->pending.contains(config.id) || stops->failed.contains(config.id))
                notStopped.append(config.name);
        done(notStopped);
    };
    auto *limit = new QTimer(this);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [finish, limit] {
        Diagnostics::log(u"Quit", QStringLiteral("remote stops still unanswered after %1 ms; giving up on them")
                                      .arg(limit->interval()));
        finish();
        limit->deleteLater();
    });
    QPointer<QTimer> guard(limit);
    for (const ServiceConfig &config : remote) {
        stops->pending.append(config.id);
        Diagnostics::log(u"Quit", QStringLiteral("force-stop remote %1").arg(config.name));
        m_parts.ssh->stop(config, [stops, finish, guard, config](const std::optional<SSHError> &error) {
            if (stops->answered)
                return;
            stops->pending.removeOne(config.id);
            if (error)
                stops->failed.append(config.id);
            if (!stops->pending.isEmpty())
                return;
            if (guard)
                guard->deleteLater();
            finish();
        });
    }
    limit->start(m_parts.quitRemoteLimitMs);
}

void ServiceSupervisor::sweepNext(QList<ServiceStatus> pending, std::function<void()> done)
{
    if (pending.isEmpty()) {
        QTimer::singleShot(0, this, done);
        return;
    }
    const ServiceStatus service = pending.takeFirst();
    const ServiceConfig &config = service.config;
    QPointer<ServiceSupervisor> self(this);
    const auto next = [self, pending, done] {
        if (self)
            self->sweepNext(pending, done);
    };
    if (m_parts.processes && m_parts.processes->killLiveProcess(config.id))
        Diagnostics::log(u"Quit", QStringLiteral("force-stop local %1: its process still ran; killed its process group").arg(config.name));
    m_parts.scanner->pidListening(config.port, this, [self, config, next](std::optional<qint32> pid) {
        if (!pid) {
            Diagnostics::log(u"Quit", QStringLiteral("force-stop local %1 on :%2 already free").arg(config.name).arg(config.port));
            next();
            return;
        }
        Diagnostics::log(u"Quit", QStringLiteral("force-stop local %1 on :%2 via PortKiller").arg(config.name).arg(config.port));
        self->m_parts.killer->killPort(config.port, self, next);
    });
}

void ServiceSupervisor::applyProfile(const QUuid &profileId)
{
    DazivState *state = m_parts.state;
    const QList<EnvironmentProfile> &profiles = state->config().profiles().all();
    const auto found = std::find_if(profiles.cbegin(), profiles.cend(),
                                    [&profileId](const EnvironmentProfile &p) { return p.id == profileId; });
    if (found == profiles.cend())
        return;
    const QList<QUuid> members = found->serviceIds;
    state->config().setActiveProfileId(profileId);
    // The profile chosen ends up running: a member still stopping (from the
    // profile before) starts once it has stopped, and one outside it whose
    // start waited for its stop stays stopped.
    const auto stopping = [](ServiceRunState state) { return state == ServiceRunState::stopping; };
    for (const QUuid &id : members) {
        const std::optional<ServiceStatus> status = state->runs().serviceStatus(id);
        if (status && (isStoppedOrError(status->runState) || stopping(status->runState)))
            m_parts.manager->startService(id);
    }
    const QList<ServiceStatus> services = state->runs().services();
    for (const ServiceStatus &s : services)
        if (!members.contains(s.config.id) && state->runs().serviceStatus(s.config.id))
            stopOrKeepStopped(s);
}

void ServiceSupervisor::stopOrKeepStopped(const ServiceStatus &service)
{
    const QUuid &id = service.config.id;
    if (isActive(service) || service.runState == ServiceRunState::stopping || m_parts.manager->isAsked(id))
        m_parts.manager->stopService(id);
    else
        m_parts.manager->noteStopAsked(id);
}
