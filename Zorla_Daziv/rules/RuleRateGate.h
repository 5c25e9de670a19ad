#pragma once

#include "state/StreamRule.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <limits>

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
        return m_runs.isEmpty() || lookUp(rule, now, nullptr);
    }
    // What a caller keeps with a rule to learn without a look-up that it
    // still never ran: true while no rule has run for the first time since
    // the gate last found it had not.
    struct NeverRan {
        quint64 firstRuns = std::numeric_limits<quint64>::max();
    };
    bool canExecute(const StreamRule &rule, const QDateTime &now, NeverRan &noted)
    {
        if (m_runs.isEmpty() || noted.firstRuns == m_firstRuns)
            return true;
        return lookUp(rule, now, &noted);
    }
    void recordExecution(const StreamRule &rule, const QDateTime &now);
    // Executions recorded so far: what canExecute answers at one moment
    // changes only with them.
    quint64 executions() const { return m_executions; }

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
    // canExecute past its shortcuts; notes in `noted`, when given, that the
    // rule never ran.
    bool lookUp(const StreamRule &rule, const QDateTime &now, NeverRan *noted);
    bool allowed(const StreamRule &rule, Runs &runs, const QDateTime &now);

    QHash<QUuid, Runs> m_runs;
    quint64 m_firstRuns = 0; // rules that ran: m_runs only grows
    quint64 m_executions = 0;
};
