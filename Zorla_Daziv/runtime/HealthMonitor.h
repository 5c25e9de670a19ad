#pragma once

#include "runtime/HealthCheckService.h"
#include "state/ServiceStatus.h"

#include <QElapsedTimer>

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

class ServiceRuns;

// Decides which services are probed and acts on each result; the probing
// itself is HealthCheckService's. Owned by the application shell, which
// calls start() once launching has finished and stop() at termination.
//
// While started it follows the store: a service whose health settings are
// edited is monitored again with the new ones (or no longer, when switched
// off), a deleted service loses its timer, and stopped services are paused.
// A change of one service is handled for that service alone, so a result
// costs the same with ten services or a thousand.
//
// A result counts only while the service is running or unknown, or, for a
// remote service, failed: a local service in error has no process and is
// not probed, like a stopped one. Results describe one process: when the
// service runs a new one (started again, or another pid) it is checked at
// once and results still under way for the one before are dropped; until
// one of its checks passes or its first regular check is due, a failure of
// the new process is not recorded (it may not listen yet) and it is checked
// again soon, so it reads "waiting for the first check", not failed. A result
// is recorded in the store (which moves the run state); a failure is offered
// to the rule engine (healthCheckFailed) and, from the second consecutive
// failure of a local service with a process, asks for a CPU check
// (cpuCheckRequested); a success of a local service probes its port over
// the local network. Main thread only.
class HealthMonitor : public QObject
{
    Q_OBJECT
public:
    // The address this machine has on the local network, or none.
    using PrimaryAddress = std::function<std::optional<QString>()>;

    static constexpr double lanProbeTimeoutSeconds = 0.8;
    // A new process's first failing checks are not shown: it may not listen
    // yet. It is checked again after this, then twice as long each time,
    // until a check passes or its first regular check is due.
    static constexpr std::chrono::milliseconds firstEarlyCheck{1000};

    // `primaryAddress` defaults to the network helpers' primary IPv4 address.
    HealthMonitor(ServiceRuns *runs, HealthCheckService *checks, PrimaryAddress primaryAddress = {},
                  QObject *parent = nullptr);
    ~HealthMonitor() override;

    // Monitors every service whose health checks are on, in list order.
    void start();
    // Ends all monitoring; results of probes still under way are dropped.
    void stop();

Q_SIGNALS:
    // For the rule engine: a recorded failure and the count read back after
    // it (0 when the service is no longer listed).
    void healthCheckFailed(const QUuid &serviceId, qint64 consecutiveFailures);
    // For the service manager's hung-process check (it paces itself).
    void cpuCheckRequested(const QUuid &serviceId, qint32 pid);

private:
    struct Monitored {
        ServiceStatus launchCopy; // what the results are bound to
        quint64 generation = 0;
        // The run state and pid last seen, to tell a new process.
        ServiceRunState seenState = ServiceRunState::unknown;
        std::optional<qint32> seenPid;
        // Until then (on m_clock) a new process's failures are not shown;
        // -1 once a check passed or the time is up.
        qint64 graceUntilMs = -1;
        std::chrono::milliseconds nextEarlyCheck{0};
    };

    // Starts the ticks and one check at once; `newProcess` gives the service
    // its grace (see firstEarlyCheck).
    void monitor(const ServiceStatus &service, bool newProcess = false);
    HealthCheckService::Completion completion(const ServiceStatus &launchCopy, quint64 generation);
    static QString probedAddress(const ServiceConfig &config);
    // A result of a new process within its grace: a pass ends the grace; a
    // failure is dropped and the service checked again soon. False for a
    // result to record.
    bool withinGrace(const QUuid &id, bool ok);
    void forget(const QUuid &id);
    // After services came, went or moved: every service.
    void followServices();
    void followService(const ServiceStatus &service);
    void handleResult(bool ok, qint64 latencyMs, const ServiceStatus &launchCopy, quint64 generation);
    void probeLan(const ServiceStatus &launchCopy);

    ServiceRuns *m_runs;
    HealthCheckService *m_checks;
    PrimaryAddress m_primaryAddress;
    QHash<QUuid, Monitored> m_monitored;
    QElapsedTimer m_clock;
    quint64 m_nextGeneration = 1;
    bool m_started = false;
};
