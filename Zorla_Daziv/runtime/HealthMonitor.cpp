#include "runtime/HealthMonitor.h"

#include "network/NetworkHelpers.h"
#include "runtime/HealthCheckService.h"
#include "state/ServiceRuns.h"

#include <QPointer>

namespace {

// The fields a monitoring is made from: its address, interval, and what the
// result handling reads of the service.
bool sameHealthSettings(const ServiceConfig &a, const ServiceConfig &b)
{
    return a.healthCheckEnabled == b.healthCheckEnabled && a.healthCheckURL == b.healthCheckURL && a.url == b.url
        && a.healthCheckInterval == b.healthCheckInterval && a.type == b.type && a.port == b.port;
}

bool resultCounts(ServiceRunState state)
{
    return state == ServiceRunState::running || state == ServiceRunState::error || state == ServiceRunState::unknown;
}

} // namespace

HealthMonitor::HealthMonitor(ServiceRuns *runs, HealthCheckService *checks, PrimaryAddress primaryAddress,
                             QObject *parent)
    : QObject(parent),
      m_runs(runs),
      m_checks(checks),
      m_primaryAddress(primaryAddress ? std::move(primaryAddress) : PrimaryAddress(&NetworkHelpers::primaryIPv4Address))
{
    connect(m_runs, &ServiceRuns::servicesChanged, this, [this] {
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
        if (service.runState == ServiceRunState::stopped)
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

void HealthMonitor::monitor(const ServiceStatus &service)
{
    const quint64 generation = m_nextGeneration++;
    m_monitored.insert(service.id(), Monitored{service, generation});
    const QString url = service.config.healthCheckURL.value_or(service.config.url);
    QPointer<HealthMonitor> self(this);
    m_checks->startMonitoring(service.id(), url, service.config.healthCheckInterval,
                              [self, service, generation](bool ok, qint64 latencyMs) {
                                  // Handled on a later turn of the loop, never inside the caller.
                                  if (self)
                                      QMetaObject::invokeMethod(
                                          self.data(),
                                          [self, service, generation, ok, latencyMs] {
                                              self->handleResult(ok, latencyMs, service, generation);
                                          },
                                          Qt::QueuedConnection);
                              });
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
        if (!m_runs->serviceStatus(id))
            forget(id);
    syncPaused();
    // Copies: monitoring a service must not keep a reference into the list.
    QList<ServiceStatus> changed;
    QList<QUuid> switchedOff;
    for (const ServiceStatus &service : m_runs->services()) {
        const auto it = m_monitored.constFind(service.id());
        const bool known = it != m_monitored.cend();
        if (!service.config.healthCheckEnabled) {
            if (known)
                switchedOff.append(service.id());
        } else if (!known || !sameHealthSettings(it->launchCopy.config, service.config)) {
            changed.append(service);
        }
    }
    for (const QUuid &id : std::as_const(switchedOff))
        forget(id);
    for (const ServiceStatus &service : std::as_const(changed))
        monitor(service);
}

void HealthMonitor::syncPaused()
{
    for (const ServiceStatus &service : m_runs->services())
        m_checks->setPaused(service.id(), service.runState == ServiceRunState::stopped);
}

void HealthMonitor::handleResult(bool ok, qint64 latencyMs, const ServiceStatus &launchCopy, quint64 generation)
{
    const QUuid id = launchCopy.id();
    // A result of a monitoring since replaced or ended belongs to settings
    // that no longer hold.
    const auto it = m_monitored.constFind(id);
    if (it == m_monitored.cend() || it->generation != generation)
        return;
    const std::optional<ServiceStatus> current = m_runs->serviceStatus(id);
    if (!resultCounts(current ? current->runState : ServiceRunState::unknown))
        return;
    m_runs->recordHealthCheck(id, ok, latencyMs);
    const bool local = launchCopy.config.type == ServiceType::local;
    // A service nobody started (still as loaded) failing its check is no
    // news: it is recorded, and a later pass may still find it running.
    if (!ok && (!current || current->runState == ServiceRunState::unknown))
        return;
    if (!ok) {
        const std::optional<ServiceStatus> after = m_runs->serviceStatus(id);
        const qint64 failures = after ? after->consecutiveFailures : 0;
        Q_EMIT healthCheckFailed(id, failures);
        if (local && failures >= 2 && after && after->pid)
            Q_EMIT cpuCheckRequested(id, *after->pid);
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
