/*
 * Keeps each service's restart history in memory, keyed by service id, and reads every time
 * through the injected clock. A tracker appears with the first stamped attempt or failure and goes
 * with the first success.
 */
#include "runtime/RestartGate.h"

#include "l10n/TextLookup.h"

#include <QVariant>

#include <cmath>

namespace {

QVariant integer(qint64 value)
{
    return QVariant::fromValue<qint64>(value);
}

} // namespace

RestartGate::RestartGate(std::function<QDateTime()> now) : m_now(std::move(now)) {}

std::optional<QString> RestartGate::blockReason(const QUuid &id, bool underWay) const
{
    if (underWay)
        return localized(QStringLiteral("serviceManager.alreadyRestarting"));
    const auto it = m_trackers.constFind(id);
    if (it == m_trackers.cend())
        return std::nullopt;
    // Seconds since the last stamped attempt or failure. For example, a stamp 3.7 s ago gives 3.7,
    // which the debounce text shows as 3 of 5.
    const double elapsed = double(it->lastAttemptAt.msecsTo(m_now())) / 1000.0;
    if (elapsed < minIntervalSeconds)
        return localized(QStringLiteral("serviceManager.restartDebounce"),
                         {integer(qint64(std::trunc(elapsed))), integer(qint64(minIntervalSeconds))});
    // Backoff applies only once the limit is reached. For example, 3 failures with the last one
    // 20.4 s ago leaves trunc(39.6) = 39 s in the text.
    if (it->consecutiveFailures >= maxConsecutiveFailures && elapsed < failureBackoffSeconds)
        return localized(QStringLiteral("serviceManager.restartBackoff"),
                         {integer(it->consecutiveFailures), integer(qint64(std::trunc(failureBackoffSeconds - elapsed)))});
    return std::nullopt;
}

void RestartGate::begin(const QUuid &id)
{
    m_trackers[id].lastAttemptAt = m_now();
}

std::optional<QString> RestartGate::recordOutcome(const QUuid &id, bool success)
{
    if (success) {
        // A success drops the whole tracker, so no debounce follows it either.
        m_trackers.remove(id);
        return std::nullopt;
    }
    // operator[] inserts an empty tracker when none exists, so a failure without an earlier begin
    // still counts.
    Tracker &tracker = m_trackers[id];
    tracker.consecutiveFailures += 1;
    tracker.lastAttemptAt = m_now();
    if (tracker.consecutiveFailures < maxConsecutiveFailures)
        return std::nullopt;
    return localized(QStringLiteral("serviceManager.backoffActive"),
                     {integer(tracker.consecutiveFailures), integer(qint64(failureBackoffSeconds))});
}
