#include "rules/RuleRateGate.h"

bool RuleRateGate::canExecute(const StreamRule &rule, const QDateTime &now)
{
    const auto last = m_lastExecution.constFind(rule.id);
    if (last != m_lastExecution.constEnd()) {
        const double sinceMs = double(last->msecsTo(now));
        if (sinceMs < double(rule.cooldownSeconds) * 1000.0)
            return false;
    }
    const auto count = m_executionCounts.find(rule.id);
    if (count == m_executionCounts.end())
        return true;
    if (count->windowStart.msecsTo(now) > windowMs) {
        *count = Count{0, now};
        return true;
    }
    return count->count < rule.maxExecutionsPerHour;
}

void RuleRateGate::recordExecution(const StreamRule &rule, const QDateTime &now)
{
    m_lastExecution.insert(rule.id, now);
    const auto count = m_executionCounts.find(rule.id);
    if (count == m_executionCounts.end() || count->windowStart.msecsTo(now) > windowMs)
        m_executionCounts.insert(rule.id, Count{1, now});
    else
        ++count->count;
}

std::optional<QDateTime> RuleRateGate::lastExecution(const QUuid &ruleId) const
{
    const auto it = m_lastExecution.constFind(ruleId);
    return it == m_lastExecution.constEnd() ? std::nullopt : std::optional<QDateTime>(*it);
}

std::optional<RuleRateGate::Count> RuleRateGate::executionCount(const QUuid &ruleId) const
{
    const auto it = m_executionCounts.constFind(ruleId);
    return it == m_executionCounts.constEnd() ? std::nullopt : std::optional<Count>(*it);
}
