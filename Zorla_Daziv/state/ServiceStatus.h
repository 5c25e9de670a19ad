#pragma once

#include "state/ServiceConfig.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

// Process state of a service as the runtime sets it.
enum class ServiceRunState {
    stopped,
    starting,
    running,
    stopping,
    error,
    unknown,
};

template <>
struct EnumNames<ServiceRunState> {
    static constexpr EnumName<ServiceRunState> table[] = {
        {ServiceRunState::stopped, "stopped"},   {ServiceRunState::starting, "starting"},
        {ServiceRunState::running, "running"},   {ServiceRunState::stopping, "stopping"},
        {ServiceRunState::error, "error"},       {ServiceRunState::unknown, "unknown"},
    };
};

bool isRunningOrStarting(ServiceRunState state);
bool isStoppedOrError(ServiceRunState state);

// The state shown to the user: the run state combined with the health checks.
enum class EffectiveServiceState {
    running,
    degraded,
    checking,
    stopping,
    stopped,
    error,
};

template <>
struct EnumNames<EffectiveServiceState> {
    static constexpr EnumName<EffectiveServiceState> table[] = {
        {EffectiveServiceState::running, "running"},   {EffectiveServiceState::degraded, "degraded"},
        {EffectiveServiceState::checking, "checking"}, {EffectiveServiceState::stopping, "stopping"},
        {EffectiveServiceState::stopped, "stopped"},   {EffectiveServiceState::error, "error"},
    };
};

// "service.running", "service.degraded", ...
QString labelKey(EffectiveServiceState state);
QString localizedLabel(EffectiveServiceState state);

// Who listens on a local service's port while the service does not run with
// that process: a process the program did not start (a Start ends it), the
// process the program started or took up for another service, or a process
// of another user (a Start is refused: neither is ever ended to free the
// port).
struct PortHolder {
    qint32 pid = 0;
    std::optional<QUuid> service; // that other service, when it is one
    QString serviceName;          // its name as it was then
    bool anotherUser = false;     // it runs as another user

    bool operator==(const PortHolder &) const = default;
};

// Run-time state of one service; never written to a file.
struct ServiceStatus {
    ServiceStatus() = default;
    explicit ServiceStatus(ServiceConfig definition) : config(std::move(definition)) {}

    ServiceConfig config; // identity is config.id
    ServiceRunState runState = ServiceRunState::unknown;
    std::optional<qint32> pid;
    std::optional<QDateTime> startedAt;
    bool spawnedByUs = false;
    std::optional<QDateTime> lastHealthCheck;
    std::optional<bool> lastHealthCheckOK;
    std::optional<qint64> healthCheckLatencyMs;
    qint64 consecutiveFailures = 0;
    std::optional<bool> lanReachable;
    std::optional<QDateTime> lastLanCheck;
    // Restart tracking: reset when the configuration is replaced, otherwise
    // untouched (the service manager paces restarts with its own records).
    std::optional<QDateTime> lastCrashAt;
    qint64 crashCount = 0;
    double restartBackoffSeconds = 1.0;
    // Set while the service is stopped or failed; a start, a stop or a run
    // forgets it.
    std::optional<PortHolder> portHolder;
    // A Fix asked of the service is under way (the stop it asked, then its
    // command): a Start waits for it, and Apply Fix asks nothing more.
    bool fixUnderWay = false;
    // While it is: what the fix does, in the user's words.
    QString fixName;
    // How the last fix of the service ended (it was applied, or failed and
    // why), as a sentence shown on its card until its next ask.
    std::optional<QString> fixOutcome;
    // Processes the program started (or took up) for the service run on
    // while it is neither running nor starting: a stop still ends them, they
    // outlived one, or its process ended unasked and left others of its
    // group running. Set by the runtime.
    bool processesRun = false;

    QUuid id() const { return config.id; }

    EffectiveServiceState effectiveState() const;
    // Whether something of it runs, as the header, the bulk menu and (with
    // the starting ones) the quit question count it: its process (running,
    // or a passing check shows it running), or processes left of it
    // (processesRun).
    bool countsAsRunning() const;
    // Part of it runs though it is shown stopped or failed: it offers Stop
    // and Restart, and says so.
    bool partRunning() const;

    // Seconds since startedAt while running; nothing in any other state.
    // Negative when the clock went back past the start time.
    std::optional<double> uptime(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // "—" without uptime, else "Mm Ss", "Hh Mm" (below 25 hours) or "Dd Hh".
    // A negative uptime reads "0m 0s": the service is running, the clock
    // merely went back.
    QString uptimeText(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // The same in whole minutes ("12 min", then "Hh Mm"), for a screen
    // reader: it changes once a minute at most.
    QString uptimeMinutesText(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

    bool operator==(const ServiceStatus &) const = default;
};
