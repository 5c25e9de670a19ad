#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The restart policy of the service manager: one restart at a time per
// service, none within 5 s of the last attempt or failure, and none for 60 s
// after the third failed restart in a row. Only starts that end a restart
// count; a successful one clears the history. Whether a restart is under way
// is its operation's to say (RestartOperation), not this
// object's. Memory only.
class RestartGate
{
public:
    static constexpr double minIntervalSeconds = 5.0;
    static constexpr int maxConsecutiveFailures = 3;
    static constexpr double failureBackoffSeconds = 60.0;

    explicit RestartGate(std::function<QDateTime()> now);

    // The localised reason a restart must be refused now, or nothing;
    // `underWay`: a restart of the service is being carried out.
    std::optional<QString> blockReason(const QUuid &id, bool underWay) const;
    // An accepted request: its attempt stamped.
    void begin(const QUuid &id);
    // The outcome of the start that ends a restart. Answers the
    // "serviceManager.backoffActive" text when the failures reach the limit.
    std::optional<QString> recordOutcome(const QUuid &id, bool success);

private:
    struct Tracker {
        QDateTime lastAttemptAt;
        int consecutiveFailures = 0;
    };

    std::function<QDateTime()> m_now;
    QHash<QUuid, Tracker> m_trackers;
};
