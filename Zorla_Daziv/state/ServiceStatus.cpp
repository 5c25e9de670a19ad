/*
 * Turns a service's raw run state and health-check results into the state the user sees, and
 * derives uptime texts from the start time. effectiveState is the one place where the run state,
 * the health-check settings, the count of failures in a row and whether the program spawned the
 * process are weighed together. countsAsRunning and partRunning build on that state and on
 * processesRun. Both uptime texts go through uptime, so they agree on when a service has none.
 */
#include "state/ServiceStatus.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"

#include <cmath>

bool isRunningOrStarting(ServiceRunState state)
{
    return state == ServiceRunState::running || state == ServiceRunState::starting;
}

bool isStoppedOrError(ServiceRunState state)
{
    return state == ServiceRunState::stopped || state == ServiceRunState::error;
}

QString labelKey(EffectiveServiceState state)
{
    return QStringLiteral("service.") + toString(state);
}

QString localizedLabel(EffectiveServiceState state)
{
    // The key is built as in labelKey and looked up in the current language.
    return localized(labelKey(state));
}

EffectiveServiceState ServiceStatus::effectiveState() const
{
    switch (runState) {
    case ServiceRunState::stopped:
        return EffectiveServiceState::stopped;
    case ServiceRunState::starting:
        return EffectiveServiceState::checking;
    case ServiceRunState::stopping:
        return EffectiveServiceState::stopping;
    case ServiceRunState::error:
        return EffectiveServiceState::error;
    case ServiceRunState::running:
        // Comparing the optional with true holds only for a check that ran and passed, so an
        // unchecked or failed result goes on to the lines below.
        if (!config.healthCheckEnabled || lastHealthCheckOK == true)
            return EffectiveServiceState::running;
        // An empty optional means no check has finished yet.
        if (!lastHealthCheckOK)
            return EffectiveServiceState::checking;
        // The process the program started still runs however its checks go.
        return consecutiveFailures >= config.healthCheckFailThreshold && !spawnedByUs ? EffectiveServiceState::error
                                                                                      : EffectiveServiceState::degraded;
    // With checks turned off, an unknown service stays checking, because nothing can prove it is
    // up.
    case ServiceRunState::unknown:
        // Only a passing check proves an unknown service is up.
        if (config.healthCheckEnabled && lastHealthCheckOK == true)
            return EffectiveServiceState::running;
        return EffectiveServiceState::checking;
    }
    // Reached only by a value outside the listed cases.
    return EffectiveServiceState::checking;
}

bool ServiceStatus::countsAsRunning() const
{
    // The middle test also counts an unknown service whose check passed, which the runState test
    // alone would miss.
    return runState == ServiceRunState::running || effectiveState() == EffectiveServiceState::running || processesRun;
}

bool ServiceStatus::partRunning() const
{
    return processesRun && isStoppedOrError(runState);
}

std::optional<double> ServiceStatus::uptime(const QDateTime &now) const
{
    if (runState != ServiceRunState::running || !startedAt || !startedAt->isValid())
        return std::nullopt;
    // msecsTo is negative when now is earlier, and that value is passed through. For example, a
    // start 90500 ms ago gives 90.5.
    return double(startedAt->msecsTo(now)) / 1000.0;
}

QString ServiceStatus::uptimeText(const QDateTime &now) const
{
    const std::optional<double> seconds = uptime(now);
    if (!seconds)
        return QStringLiteral("\u2014");
    // trunc drops the fraction toward zero, so 90.5 becomes 90 and -0.4 becomes 0.
    return NumberTexts::duration(qint64(std::trunc(*seconds)));
}

QString ServiceStatus::uptimeMinutesText(const QDateTime &now) const
{
    const std::optional<double> seconds = uptime(now);
    if (!seconds)
        return QStringLiteral("\u2014");
    return NumberTexts::durationInMinutes(qint64(std::trunc(*seconds)));
}
