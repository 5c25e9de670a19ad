#pragma once

#include "state/AttachedProcess.h"
#include "state/DiagnosticResult.h"
#include "state/OverallState.h"
#include "state/RecordList.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

// What the running program knows about its services: one ServiceStatus per
// configured service (run state, pid, health, reachability, restart
// tracking), the diagnoses and the attached processes. Nothing here is
// written to a file. Main thread only.
//
// The statuses follow the configuration list given to the constructor,
// record for record and in its order: an added service gets a fresh status,
// a removed one loses it, a replaced configuration keeps the run-time fields
// except the restart tracking. The statuses are settled
// before any other observer of the configuration list hears of the edit.
//
// Signals: serviceChanged(id) when one service's fields changed, rowsChanged
// when services came, went or moved, and after either servicesChanged, for
// observers that redraw everything. One signal set is emitted for every
// step that changes a field; nothing is batched, and observers read the
// settled state after the call returns. A step that leaves a value as it was
// emits nothing.
//
// Services are looked up by id in constant time (the first status whose
// config.id matches); an id that matches nothing is ignored without a signal.
// Each step looks the service up again, so an observer may change the store
// from its slot: an operation whose service has gone meanwhile simply stops.
//
// An observer of many services follows serviceChanged(id) for the one that
// changed and rowsChanged for the list itself; servicesChanged is for those
// that redraw everything and, with a thousand services, costs that every
// time any field of any service moves.
class ServiceRuns : public QObject
{
    Q_OBJECT
public:
    // `configs` must outlive this object.
    explicit ServiceRuns(const RecordList<ServiceConfig> &configs, QObject *parent = nullptr);

    const QList<ServiceStatus> &services() const { return m_services; }
    // The service's status in place, or null: valid until the store next
    // changes (a slot that changes it, or an emitted signal, may move it), so
    // read it at once and keep a copy only of what must outlive that.
    const ServiceStatus *find(const QUuid &id) const;
    // A copy of the service's status; find() when reading a field or two.
    std::optional<ServiceStatus> serviceStatus(const QUuid &id) const;

    // A pid that is not given leaves the stored one; stopped and error clear
    // it. Health results describe one process: starting, stopped and error,
    // and running with another pid than the stored one, forget them (the
    // verdict, its latency, the failure count and the reachability), so a
    // new process reads as waiting for its first check.
    void setRunState(const QUuid &id, ServiceRunState state, std::optional<qint32> pid = std::nullopt);
    void markSpawnedByUs(const QUuid &id);
    // Who holds the port of a stopped or failed service; ignored in any
    // other run state. A holder that is another service goes when that
    // service stops.
    void setPortHolder(const QUuid &id, const std::optional<PortHolder> &holder);
    // Whether a Fix of the service is under way (the service manager's),
    // and what it does (ServiceStatus::fixName).
    void setFixUnderWay(const QUuid &id, bool underWay, const QString &name = {});
    // How its last fix ended (ServiceStatus::fixOutcome); none: forgotten.
    void setFixOutcome(const QUuid &id, const std::optional<QString> &outcome);
    // When a running service's process began, where that is known better
    // than the moment it was seen running (one taken up at launch).
    void setStartedAt(const QUuid &id, const QDateTime &startedAt);
    // Records a check and moves the run state: a running service fails at its
    // threshold unless its process is the program's (spawnedByUs); a passing check makes a starting/unknown local service, or a
    // stopped/starting/error/unknown remote service, running.
    void recordHealthCheck(const QUuid &id, bool ok, qint64 latencyMs);
    void setLanReachable(const QUuid &id, bool reachable);
    // See ServiceStatus::processesRun.
    void setProcessesRun(const QUuid &id, bool run);

    OverallState overallState() const;
    // The services something of which runs (ServiceStatus::countsAsRunning):
    // what the header, the bulk menu and their spoken texts count.
    qint64 runningCount() const;

    // --- Diagnoses: one per service, cleared when it starts or stops -------
    const QHash<QUuid, DiagnosticResult> &diagnostics() const { return m_diagnostics; }
    std::optional<DiagnosticResult> diagnosis(const QUuid &serviceId) const;
    // Stores the diagnosis under the service's id, replacing an earlier one.
    void setDiagnosis(const QUuid &serviceId, const DiagnosticResult &result);
    // False (and no signal) when the service had none.
    bool removeDiagnosis(const QUuid &serviceId);

    // --- Processes the program did not start but shows -------------------
    RecordList<AttachedProcess> &attachedProcesses() { return m_attachedProcesses; }
    const RecordList<AttachedProcess> &attachedProcesses() const { return m_attachedProcesses; }

Q_SIGNALS:
    void serviceChanged(const QUuid &id);
    void rowsChanged();
    void servicesChanged();
    // A service went with its configuration: its last status, told after
    // rowsChanged (what it ran must not be lost).
    void serviceRemoved(const ServiceStatus &last);
    void diagnosticsChanged();

private:
    qsizetype indexOf(const QUuid &id) const;
    // One step of a service operation: finds the service again, applies
    // `change` and signals when it reports a change. False when the service
    // is gone.
    template <typename Change>
    bool step(const QUuid &id, Change change);
    // Matches the statuses to the configuration list; the statuses of
    // `replacedId` also start their restart tracking afresh.
    void followConfigs(const std::optional<QUuid> &replacedId = std::nullopt);
    // Clears the port holder of every service that names `stopped` as it.
    void forgetPortHolder(const QUuid &stopped);

    const RecordList<ServiceConfig> &m_configs;
    QList<ServiceStatus> m_services;
    // Each id's first position in m_services, made anew whenever the list is.
    QHash<QUuid, qsizetype> m_positions;
    QHash<QUuid, DiagnosticResult> m_diagnostics;
    RecordList<AttachedProcess> m_attachedProcesses;
};
