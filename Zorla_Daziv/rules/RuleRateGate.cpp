/*
 * Answers canExecute past its shortcuts and records executions. The cooldown is checked first,
 * then the hourly window, against each rule's entry.
 */
#include "rules/RuleRateGate.h"

bool RuleRateGate::lookUp(const StreamRule &rule, const QDateTime &now, NeverRan *noted)
{
    const auto runs = m_runs.find(rule.id);
    if (runs == m_runs.end()) {
        // A rule not in the table never ran. Stamping the current first-run count lets its later
        // checks skip the look-up until some rule runs for the first time.
        if (noted)
            noted->firstRuns = m_firstRuns;
        return true;
    }
    return allowed(rule, *runs, now);
}

bool RuleRateGate::allowed(const StreamRule &rule, Runs &runs, const QDateTime &now)
{
    const double sinceMs = double(runs.last.msecsTo(now));
    // For example, a cooldown of 30 s and a last run 10 s ago gives 10000 < 30000, so not yet.
    if (sinceMs < double(rule.cooldownSeconds) * 1000.0)
        return false;
    Count &count = runs.count;
    if (count.windowStart.msecsTo(now) > windowMs) {
        // A window that ran out restarts at now with no executions, and the check passes.
        count = Count{0, now};
        return true;
    }
    return count.count < rule.maxExecutionsPerHour;
}

void RuleRateGate::recordExecution(const StreamRule &rule, const QDateTime &now)
{
    ++m_executions;
    const auto runs = m_runs.find(rule.id);
    if (runs == m_runs.end()) {
        m_runs.insert(rule.id, Runs{now, Count{1, now}});
        ++m_firstRuns;
        return;
    }
    runs->last = now;
    // Like allowed(), this starts a new window, here counting this execution, once the old one ran
    // out.
    if (runs->count.windowStart.msecsTo(now) > windowMs)
        runs->count = Count{1, now};
    else
        ++runs->count.count;
}

std::optional<QDateTime> RuleRateGate::lastExecution(const QUuid &ruleId) const
{
    const auto it = m_runs.constFind(ruleId);
    return it == m_runs.constEnd() ? std::nullopt : std::optional<QDateTime>(it->last);
}

std::optional<RuleRateGate::Count> RuleRateGate::executionCount(const QUuid &ruleId) const
{
    const auto it = m_runs.constFind(ruleId);
    return it == m_runs.constEnd() ? std::nullopt : std::optional<Count>(it->count);
}
