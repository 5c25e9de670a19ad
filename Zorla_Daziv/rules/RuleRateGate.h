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
    // Asked for every rule on every log line, and most rules never ran.
    bool canExecute(const StreamRule &rule, const QDateTime &now)
    {
        return m_runs.isEmpty() || canExecuteAfterRuns(rule, now);
    }
    void recordExecution(const StreamRule &rule, const QDateTime &now);

    struct Count {
        qint64 count = 0;
        QDateTime windowStart;
    };
    std::optional<QDateTime> lastExecution(const QUuid &ruleId) const;
    std::optional<Count> executionCount(const QUuid &ruleId) const;

private:
    // A rule's last execution and its hourly window, made by its first
    // execution: one look-up answers both.
    struct Runs {
        QDateTime last;
        Count count;
    };
    bool canExecuteAfterRuns(const StreamRule &rule, const QDateTime &now);

    QHash<QUuid, Runs> m_runs;
};
