/*
 * Keeps one run-time status per configured service in step with the configuration list, and
 * applies the service manager's state changes to those statuses. followConfigs rebuilds m_services
 * whenever the list changes: it matches statuses to configurations by id, and it rebuilds the id
 * index m_positions when rows come, go or move. Every setter goes through step. step looks the
 * service up again, applies one small change and emits serviceChanged and servicesChanged only
 * when that change reports something new. Steps are chained with &&, so a service removed by some
 * observer's slot ends the chain. Diagnoses live in their own hash with their own signal.
 */
#include "state/ServiceRuns.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Writes only when the value differs and answers whether it wrote. Every step's signal depends on
// this answer.
template <typename T>
bool assignIfChanged(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// What a new configuration starts afresh: restarts are paced from the
// beginning. The process that runs is still the one the program started,
// so it stays the program's to stop and restart.
bool resetForNewConfig(ServiceStatus &status)
{
    // A default-built status supplies the starting values, so the reset always matches what a
    // fresh ServiceStatus holds.
    const ServiceStatus fresh;
    bool changed = assignIfChanged(status.lastCrashAt, fresh.lastCrashAt);
    changed |= assignIfChanged(status.crashCount, fresh.crashCount);
    changed |= assignIfChanged(status.restartBackoffSeconds, fresh.restartBackoffSeconds);
    return changed;
}

} // namespace

ServiceRuns::ServiceRuns(const RecordList<ServiceConfig> &configs, QObject *parent)
    : QObject(parent), m_configs(configs)
{
    // RecordList emits replaced just before changed for the same edit. followConfigs(id) therefore
    // runs first and resets restart tracking. The changed call that follows then finds nothing new
    // and emits nothing.
    connect(&m_configs, &RecordListSignals::changed, this, [this] { followConfigs(); });
    connect(&m_configs, &RecordListSignals::replaced, this, [this](const QUuid &id) { followConfigs(id); });
    // Builds the first statuses. Any signal emitted here reaches no slot, because nothing can
    // connect to this object while it is being constructed.
    followConfigs();
}

qsizetype ServiceRuns::indexOf(const QUuid &id) const
{
    return m_positions.value(id, -1);
}

const ServiceStatus *ServiceRuns::find(const QUuid &id) const
{
    const qsizetype index = indexOf(id);
    // Points into m_services; the pointer becomes invalid when followConfigs replaces that list.
    return index < 0 ? nullptr : &m_services.at(index);
}

template <typename Change>
bool ServiceRuns::step(const QUuid &id, Change change)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return false;
    // step answers true whenever the service is found, changed or not, so callers can tell a gone
    // service apart from an unchanged one.
    if (change(m_services[index])) {
        Q_EMIT serviceChanged(id);
        Q_EMIT servicesChanged();
    }
    return true;
}

void ServiceRuns::followConfigs(const std::optional<QUuid> &replacedId)
{
    // Statuses are matched to configurations by id, in order, so that
    // duplicate ids keep their own statuses too.
    QHash<QUuid, QList<qsizetype>> unused;
    // Maps each id to the positions of its current statuses, in order. For example, id A at
    // positions 0 and 3 gives A -> [0, 3]: the first configuration with A takes status 0, the
    // second takes status 3.
    for (qsizetype i = 0; i < m_services.size(); ++i)
        unused[m_services.at(i).config.id].append(i);

    QList<ServiceStatus> next;
    next.reserve(m_configs.size());
    QList<QUuid> edited;
    // rows starts true when the count differs. It also turns true when any status is new or comes
    // from another position.
    bool rows = m_configs.size() != m_services.size();
    for (qsizetype i = 0; i < m_configs.size(); ++i) {
        const ServiceConfig &config = m_configs.at(i);
        QList<qsizetype> &candidates = unused[config.id];
        // No status is left for this id, so a new service or an extra duplicate gets a fresh
        // status built from its configuration.
        if (candidates.isEmpty()) {
            next.append(ServiceStatus(config));
            rows = true;
            continue;
        }
        const qsizetype from = candidates.takeFirst();
        rows |= from != i;
        ServiceStatus status = m_services.at(from);
        bool edit = false;
        // Compares with ServiceConfig's field-wise ==. Only the config copy is swapped; run-time
        // fields stay.
        if (status.config != config) {
            status.config = config;
            edit = true;
        }
        // Only statuses of the replaced id reset their restart tracking. An edit heard only
        // through changed, such as assign, updates the config but keeps the tracking.
        if (config.id == replacedId)
            edit |= resetForNewConfig(status);
        if (edit)
            edited.append(config.id);
        next.append(std::move(status));
    }
    // Nothing moved and no field changed, so nothing is emitted. This is what keeps the changed
    // call after replaced silent.
    if (!rows && edited.isEmpty())
        return;
    QList<ServiceStatus> removed;
    // Positions still unused had no configuration to go to, so those services were removed. Their
    // statuses are copied before m_services is replaced.
    for (const QList<qsizetype> &left : std::as_const(unused))
        for (qsizetype index : left)
            removed.append(m_services.at(index));
    m_services = std::move(next);
    if (rows) {
        m_positions.clear();
        m_positions.reserve(m_services.size());
        // From the end, so the first of duplicate ids is the one kept.
        for (qsizetype i = m_services.size() - 1; i >= 0; --i)
            m_positions.insert(m_services.at(i).config.id, i);
        // A row change is told as rowsChanged alone; serviceChanged for edited services is emitted
        // only when no rows changed.
        Q_EMIT rowsChanged();
    } else {
        for (const QUuid &id : std::as_const(edited))
            Q_EMIT serviceChanged(id);
    }
    Q_EMIT servicesChanged();
    // serviceRemoved comes last, once the store is settled, carrying the copies taken above.
    for (const ServiceStatus &status : std::as_const(removed))
        Q_EMIT serviceRemoved(status);
}

std::optional<ServiceStatus> ServiceRuns::serviceStatus(const QUuid &id) const
{
    if (const ServiceStatus *status = find(id))
        return *status;
    return std::nullopt;
}

void ServiceRuns::setRunState(const QUuid &id, ServiceRunState state, std::optional<qint32> pid)
{
    // Taken once, so every time written in this call is the same.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Each set is one step that writes one field through a pointer to member. It is false only
    // when the service is gone, so a chain of sets stops only then, not when a value was already
    // equal.
    const auto set = [this, &id](auto member, auto value) {
        return step(id, [&](ServiceStatus &s) { return assignIfChanged(s.*member, value); });
    };
    // What the checks found holds for the process they probed, no other.
    const auto forgetHealth = [&set] {
        return set(&ServiceStatus::consecutiveFailures, qint64(0))
            && set(&ServiceStatus::lastHealthCheckOK, std::optional<bool>())
            && set(&ServiceStatus::healthCheckLatencyMs, std::optional<qint64>())
            && set(&ServiceStatus::lanReachable, std::optional<bool>())
            && set(&ServiceStatus::lastLanCheck, std::optional<QDateTime>());
    };
    const ServiceStatus *before = find(id);
    if (!before)
        return;
    // Worked out before any step changes pid. For example, stored pid 4120 and reported pid 5033
    // while running count as another process, so health is forgotten. A missing pid on either side
    // counts as the same process.
    const bool otherProcess = state == ServiceRunState::running && pid && before->pid && *before->pid != *pid;
    // A false set means the service vanished in some slot, so the rest of the operation is
    // skipped.
    if (!set(&ServiceStatus::runState, state))
        return;
    if (pid && !set(&ServiceStatus::pid, pid))
        return;
    // A port holder is kept only while stopped or error, the same rule setPortHolder applies.
    if (!isStoppedOrError(state) && !set(&ServiceStatus::portHolder, std::optional<PortHolder>()))
        return;

    switch (state) {
    case ServiceRunState::running:
        if (otherProcess && !forgetHealth())
            return;
        // startedAt is written only when not yet known, so an earlier time from setStartedAt
        // stays. Because step answers true whenever the service exists, the diagnosis is removed
        // on every running report, not just the first.
        if (step(id, [&](ServiceStatus &s) {
                return !s.startedAt && assignIfChanged(s.startedAt, std::optional<QDateTime>(now));
            }))
            removeDiagnosis(id);
        break;
    case ServiceRunState::stopped:
        // The diagnosis goes only when the service survived every step of the chain.
        if (set(&ServiceStatus::pid, std::optional<qint32>()) && set(&ServiceStatus::startedAt, std::optional<QDateTime>())
            && set(&ServiceStatus::spawnedByUs, false) && forgetHealth())
            removeDiagnosis(id);
        // Runs even when the chain stopped early, so other services naming this one as their port
        // holder lose it.
        forgetPortHolder(id);
        break;
    // Unlike stopped, this case keeps the diagnosis and leaves the port holders that name this
    // service.
    case ServiceRunState::error:
        // The process is gone: no health of it is shown.
        set(&ServiceStatus::pid, std::optional<qint32>()) && set(&ServiceStatus::startedAt, std::optional<QDateTime>())
            && set(&ServiceStatus::spawnedByUs, false) && forgetHealth();
        break;
    case ServiceRunState::starting:
        // A new process: until its first check there is nothing to show.
        forgetHealth();
        break;
    // For these states only runState, the given pid and the port holder change.
    case ServiceRunState::stopping:
    case ServiceRunState::unknown:
        break;
    }
}

void ServiceRuns::setFixUnderWay(const QUuid &id, bool underWay, const QString &name)
{
    // changed is computed first so that || cannot skip the fixName write. Ending a fix clears
    // fixName.
    step(id, [underWay, &name](ServiceStatus &s) {
        const bool changed = assignIfChanged(s.fixUnderWay, underWay);
        return assignIfChanged(s.fixName, underWay ? name : QString()) || changed;
    });
}

void ServiceRuns::setFixOutcome(const QUuid &id, const std::optional<QString> &outcome)
{
    step(id, [&outcome](ServiceStatus &s) { return assignIfChanged(s.fixOutcome, outcome); });
}

void ServiceRuns::markSpawnedByUs(const QUuid &id)
{
    step(id, [](ServiceStatus &s) { return assignIfChanged(s.spawnedByUs, true); });
}

void ServiceRuns::setProcessesRun(const QUuid &id, bool run)
{
    step(id, [run](ServiceStatus &s) { return assignIfChanged(s.processesRun, run); });
}

void ServiceRuns::forgetPortHolder(const QUuid &stopped)
{
    // Its processes are gone, so no port is held by it any more. Ids first:
    // an observer of one change may edit the list.
    QList<QUuid> named;
    for (const ServiceStatus &status : std::as_const(m_services))
        if (status.portHolder && status.portHolder->service == stopped)
            named.append(status.config.id);
    for (const QUuid &id : std::as_const(named))
        step(id, [&stopped](ServiceStatus &s) {
            // Checked again inside the step, because a slot run by an earlier step may already
            // have changed this holder.
            return s.portHolder && s.portHolder->service == stopped && assignIfChanged(s.portHolder, {});
        });
}

void ServiceRuns::setPortHolder(const QUuid &id, const std::optional<PortHolder> &holder)
{
    step(id, [&holder](ServiceStatus &s) {
        // Ignored outside stopped and error. step still answers true, but no signal is emitted.
        return isStoppedOrError(s.runState) && assignIfChanged(s.portHolder, holder);
    });
}

void ServiceRuns::setStartedAt(const QUuid &id, const QDateTime &startedAt)
{
    step(id, [&startedAt](ServiceStatus &s) {
        // Applies only while running. Unlike setRunState, it overwrites a startedAt that is
        // already known.
        return s.runState == ServiceRunState::running && assignIfChanged(s.startedAt, std::optional<QDateTime>(startedAt));
    });
}

void ServiceRuns::recordHealthCheck(const QUuid &id, bool ok, qint64 latencyMs)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto set = [this, &id](auto member, auto value) {
        return step(id, [&](ServiceStatus &s) { return assignIfChanged(s.*member, value); });
    };
    // Each of the three writes is its own step; the function returns early only when the service
    // went.
    if (!set(&ServiceStatus::lastHealthCheck, std::optional<QDateTime>(now))
        || !set(&ServiceStatus::lastHealthCheckOK, std::optional<bool>(ok))
        || !set(&ServiceStatus::healthCheckLatencyMs, std::optional<qint64>(latencyMs)))
        return;

    if (!ok) {
        bool failed = false;
        // This step always reports a change, because the count rises on every failed check. For
        // example, with a threshold of 3, the third failure in a row of a running service not
        // spawnedByUs turns it to error. A threshold of 0 or 1 fails at the first check.
        const bool found = step(id, [&failed](ServiceStatus &s) {
            ++s.consecutiveFailures;
            // A process the program started or took up still runs: failing
            // checks make it degraded, never stopped; its end is told apart.
            failed = s.consecutiveFailures >= s.config.healthCheckFailThreshold && s.runState == ServiceRunState::running
                && !s.spawnedByUs;
            return true;
        });
        // The failing verdict and its latency written above are kept, so the failed check stays
        // visible.
        if (found && failed) {
            set(&ServiceStatus::runState, ServiceRunState::error) && set(&ServiceStatus::pid, std::optional<qint32>())
                && set(&ServiceStatus::startedAt, std::optional<QDateTime>());
        }
        return;
    }

    // A passing check clears the failure count; when the count was already 0, nothing is emitted.
    if (!set(&ServiceStatus::consecutiveFailures, qint64(0)))
        return;
    bool becameRunning = false;
    step(id, [&becameRunning](ServiceStatus &s) {
        const ServiceRunState state = s.runState;
        // A passing check makes a remote service running from every state except stopping or
        // running. A local service becomes running only from starting or unknown.
        const bool moves = s.config.type == ServiceType::remote
            ? (state == ServiceRunState::stopped || state == ServiceRunState::starting || state == ServiceRunState::error
               || state == ServiceRunState::unknown)
            : (state == ServiceRunState::starting || state == ServiceRunState::unknown);
        if (!moves)
            return false;
        s.runState = ServiceRunState::running;
        becameRunning = true;
        return true;
    });
    if (becameRunning) {
        // startedAt is written only when not known already.
        step(id, [&now](ServiceStatus &s) {
            return !s.startedAt && assignIfChanged(s.startedAt, std::optional<QDateTime>(now));
        });
    }
}

void ServiceRuns::setLanReachable(const QUuid &id, bool reachable)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Two steps: the time of the check is written only when the service still exists after the
    // reachability write.
    step(id, [reachable](ServiceStatus &s) { return assignIfChanged(s.lanReachable, std::optional<bool>(reachable)); })
        && step(id, [&now](ServiceStatus &s) { return assignIfChanged(s.lastLanCheck, std::optional<QDateTime>(now)); });
}

OverallState ServiceRuns::overallState() const
{
    // An empty list leaves both flags true. allRunning is tested first, so no services gives
    // allRunning.
    bool allRunning = true;
    bool allStopped = true;
    for (const ServiceStatus &status : std::as_const(m_services)) {
        const EffectiveServiceState state = status.effectiveState();
        if (state != EffectiveServiceState::running)
            allRunning = false;
        // Error counts as stopped here, so services that are all stopped or failed give
        // allStopped.
        if (state != EffectiveServiceState::stopped && state != EffectiveServiceState::error)
            allStopped = false;
    }
    if (allRunning)
        return OverallState::allRunning;
    if (allStopped)
        return OverallState::allStopped;
    return OverallState::mixed;
}

qint64 ServiceRuns::runningCount() const
{
    // Every service whose process runs, however its checks go (degraded, or
    // waiting for its first check), one a passing check shows running, and
    // one processes of which run on.
    return std::count_if(m_services.cbegin(), m_services.cend(),
                         [](const ServiceStatus &status) { return status.countsAsRunning(); });
}

std::optional<DiagnosticResult> ServiceRuns::diagnosis(const QUuid &serviceId) const
{
    const auto it = m_diagnostics.constFind(serviceId);
    if (it == m_diagnostics.cend())
        return std::nullopt;
    return *it;
}

void ServiceRuns::setDiagnosis(const QUuid &serviceId, const DiagnosticResult &result)
{
    // Emits even when an equal result is stored again.
    m_diagnostics.insert(serviceId, result);
    Q_EMIT diagnosticsChanged();
}

bool ServiceRuns::removeDiagnosis(const QUuid &serviceId)
{
    // Nothing was removed: the service had no entry, so no signal is emitted.
    if (m_diagnostics.remove(serviceId) == 0)
        return false;
    Q_EMIT diagnosticsChanged();
    return true;
}
