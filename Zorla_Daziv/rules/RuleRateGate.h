#pragma once

#include "state/StreamRule.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

// Cooldown and hourly cap of each rule, keyed by rule id, in memory only.
// The hourly window is fixed: it opens at the rule's first execution (or the
// first check after the last window ran out) and lasts 3600 s.
class RuleRateGate
{
public:
    static constexpr qint64 windowMs = 3600 * 1000;

    // Whether the rule may run at `now`. May reset a window that ran out.
    bool canExecute(const StreamRule &rule, const QDateTime &now);
    void recordExecution(const StreamRule &rule, const QDateTime &now);

    struct Count {
        qint64 count = 0;
        QDateTime windowStart;
    };
    std::optional<QDateTime> lastExecution(const QUuid &ruleId) const;
    std::optional<Count> executionCount(const QUuid &ruleId) const;

private:
    QHash<QUuid, QDateTime> m_lastExecution;
    QHash<QUuid, Count> m_executionCounts;
};
