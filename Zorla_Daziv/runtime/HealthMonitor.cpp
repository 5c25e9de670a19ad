#include "runtime/HealthMonitor.h"

#include "network/NetworkHelpers.h"
#include "runtime/HealthCheckService.h"
#include "state/ServiceRuns.h"

#include <QPointer>
#include <QTimer>

namespace {

// The fields a monitoring is made from: its address, interval, and what the
// result handling reads of the service.
bool sameHealthSettings(const ServiceConfig &a, const ServiceConfig &b)
{
    return a.healthCheckEnabled == b.healthCheckEnabled && a.healthCheckURL == b.healthCheckURL && a.url == b.url
        && a.healthCheckInterval == b.healthCheckInterval && a.type == b.type && a.port == b.port;
}

// A local service in error has no process: a check would only describe
// whatever else answers at its address. A remote one is known by its checks
// alone, so they go on.
bool failedLocal(ServiceRunState state, const ServiceConfig &config)
{
    return state == ServiceRunState::error && config.type != ServiceType::remote;
}

bool resultCounts(ServiceRunState state, const ServiceConfig &config)
{
    return state == ServiceRunState::running || state == ServiceRunState::unknown
        || (state == ServiceRunState::error && config.type == ServiceType::remote);
}

bool paused(const ServiceStatus &service)
{
    return service.runState == ServiceRunState::stopped || failedLocal(service.runState, service.config);
}

// The service runs another process than the one last seen: one that
// (re)started, or another pid. A service found running at launch (unknown
// before) keeps what its first checks found.
bool runsAnotherProcess(const ServiceStatus &now, ServiceRunState seenState, std::optional<qint32> seenPid)
{
    if (now.runState != ServiceRunState::running)
        return false;
    if (seenState != ServiceRunState::running)
        return seenState != ServiceRunState::unknown;
    return seenPid && now.pid && *seenPid != *now.pid;
}

} // namespace

HealthMonitor::HealthMonitor(ServiceRuns *runs, HealthCheckService *checks, PrimaryAddress primaryAddress,
                             QObject *parent)
    : QObject(parent),
      m_runs(runs),
      m_checks(checks),
      m_primaryAddress(primaryAddress ? std::move(primaryAddress) : PrimaryAddress(&NetworkHelpers::primaryIPv4Address))
{
    m_clock.start();
    connect(m_runs, &ServiceRuns::serviceChanged, this, [this](const QUuid &id) {
        if (!m_started)
            return;
        if (const ServiceStatus *service = m_runs->find(id))
            followService(*service);
        else if (m_monitored.contains(id))
            forget(id);
    });
    connect(m_runs, &ServiceRuns::rowsChanged, this, [this] {
        if (m_started)
            followServices();
    });
}

HealthMonitor::~HealthMonitor() = default;

void HealthMonitor::start()
{
    m_started = true;
    for (const ServiceStatus &service : m_runs->services()) {
        if (!service.config.healthCheckEnabled)
            continue;
        if (paused(service))
            m_checks->setPaused(service.id(), true);
        monitor(service);
    }
}

void HealthMonitor::stop()
{
    m_started = false;
    m_checks->stopAll();
    m_monitored.clear();
}

void HealthMonitor::monitor(const ServiceStatus &service, bool newProcess)
{
    const quint64 generation = m_nextGeneration++;
    Monitored monitored{service, generation, service.runState, service.pid};
    if (newProcess) {
        monitored.graceUntilMs =
            m_clock.elapsed() + HealthCheckService::effectiveInterval(service.config.healthCheckInterval).count();
        monitored.nextEarlyCheck = firstEarlyCheck;
    }
    m_monitored.insert(service.id(), monitored);
    m_checks->startMonitoring(service.id(), probedAddress(service.config), service.config.healthCheckInterval,
                              completion(service, generation));
}

QString HealthMonitor::probedAddress(const ServiceConfig &config)
{
    return config.healthCheckURL.value_or(config.url);
}

HealthCheckService::Completion HealthMonitor::completion(const ServiceStatus &launchCopy, quint64 generation)
{
    QPointer<HealthMonitor> self(this);
    return [self, launchCopy, generation](bool ok, qint64 latencyMs) {
        // Handled on a later turn of the loop, never inside the caller.
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, launchCopy, generation, ok, latencyMs] {
                    self->handleResult(ok, latencyMs, launchCopy, generation);
                },
                Qt::QueuedConnection);
    };
}

bool HealthMonitor::withinGrace(const QUuid &id, bool ok)
{
    const auto it = m_monitored.find(id);
    if (it == m_monitored.end() || it->graceUntilMs < 0)
        return false;
    if (ok || m_clock.elapsed() >= it->graceUntilMs) {
        it->graceUntilMs = -1;
        return false;
    }
    // Checked again soon, unless the regular check comes first.
    const std::chrono::milliseconds delay = it->nextEarlyCheck;
    it->nextEarlyCheck *= 2;
    if (m_clock.elapsed() + delay.count() < it->graceUntilMs) {
        const quint64 generation = it->generation;
        QTimer::singleShot(delay, this, [this, id, generation] {
            const auto again = m_monitored.constFind(id);
            if (again != m_monitored.cend() && again->generation == generation)
                m_checks->check(id, probedAddress(again->launchCopy.config), completion(again->launchCopy, generation));
        });
    }
    return true;
}

void HealthMonitor::forget(const QUuid &id)
{
    m_monitored.remove(id);
    m_checks->stopMonitoring(id);
    m_checks->setPaused(id, false);
}

void HealthMonitor::followServices()
{
    const QList<QUuid> monitored = m_monitored.keys();
    for (const QUuid &id : monitored)
        if (!m_runs->find(id))
            forget(id);
    // Neither monitoring nor forgetting changes the store: the list stays put.
    for (const ServiceStatus &service : m_runs->services())
        followService(service);
}

void HealthMonitor::followService(const ServiceStatus &service)
{
    const QUuid id = service.id();
    m_checks->setPaused(id, paused(service));
    const auto it = m_monitored.find(id);
    const bool known = it != m_monitored.end();
    if (!service.config.healthCheckEnabled) {
        if (known)
            forget(id);
    } else if (!known || !sameHealthSettings(it->launchCopy.config, service.config)
               || runsAnotherProcess(service, it->seenState, it->seenPid)) {
        // A new process is checked at once; what is still under way for the
        // one before is dropped with the old generation.
        monitor(service, known && runsAnotherProcess(service, it->seenState, it->seenPid));
    } else {
        it->seenState = service.runState;
        it->seenPid = service.pid;
    }
}

void HealthMonitor::handleResult(bool ok, qint64 latencyMs, const ServiceStatus &launchCopy, quint64 generation)
{
    const QUuid id = launchCopy.id();
    // A result of a monitoring since replaced or ended belongs to settings
    // that no longer hold.
    const auto it = m_monitored.constFind(id);
    if (it == m_monitored.cend() || it->generation != generation)
        return;
    const ServiceStatus *current = m_runs->find(id);
    const bool listed = current != nullptr;
    const ServiceRunState state = listed ? current->runState : ServiceRunState::unknown;
    if (!resultCounts(state, launchCopy.config))
        return;
    if (withinGrace(id, ok))
        return;
    // The store may change under every signal from here on: it is looked up again.
    m_runs->recordHealthCheck(id, ok, latencyMs);
    const bool local = launchCopy.config.type == ServiceType::local;
    // A service nobody started (still as loaded) failing its check is no
    // news: it is recorded, and a later pass may still find it running.
    if (!ok && (!listed || state == ServiceRunState::unknown))
        return;
    if (!ok) {
        const ServiceStatus *after = m_runs->find(id);
        const qint64 failures = after ? after->consecutiveFailures : 0;
        const std::optional<qint32> pid = after ? after->pid : std::nullopt;
        Q_EMIT healthCheckFailed(id, failures);
        if (local && failures >= 2 && pid)
            Q_EMIT cpuCheckRequested(id, *pid);
        return;
    }
    if (local)
        probeLan(launchCopy);
}

void HealthMonitor::probeLan(const ServiceStatus &launchCopy)
{
    const qint64 port = launchCopy.config.port;
    // A port that cannot be dialled says nothing about the network: the
    // stored reachability stays as it was.
    if (port < 1 || port > 65535)
        return;
    const std::optional<QString> address = m_primaryAddress();
    if (!address)
        return;
    const QUuid id = launchCopy.id();
    NetworkHelpers::probeTCP(*address, int(port), lanProbeTimeoutSeconds, this,
                             [this, id](bool reachable) { m_runs->setLanReachable(id, reachable); });
}
