/*
 * Fires absence rules when nothing matching has been seen for a rule's window of minutes. lineSeen
 * records the latest time per rule; sweep collects the enabled absence rules and sweepRule
 * compares the time since each was last seen with the window, fires once per applicable service,
 * and restarts the count. The rate gate is checked and charged except in simulated sweeps.
 * backdateAll marks every absence rule as silent since year 1 so the next sweep treats it as
 * overdue, and retainOnly drops entries for rules that no longer exist.
 */
#include "rules/AbsenceMonitor.h"

#include "l10n/FormattedTexts.h"
#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "rules/RuleRateGate.h"
#include "rules/RuleText.h"
#include "rules/StreamRuleActivityLog.h"
#include "state/DazivState.h"

#include <limits>

using Kind = StreamRuleActivity::Kind;

AbsenceMonitor::AbsenceMonitor(DazivState *state, StreamRuleActivityLog *activity, RuleRateGate *gate, RuleClock clock,
                               Fire fire)
    : m_state(state), m_activity(activity), m_gate(gate), m_clock(std::move(clock)), m_fire(std::move(fire))
{
    // The start time is the baseline for rules not yet seen when the first sweep runs.
    m_startedAt = m_clock();
}

void AbsenceMonitor::lineSeen(const QUuid &ruleId, const QDateTime &now)
{
    m_lastSeen.insert(ruleId, now);
}

void AbsenceMonitor::backdateAll()
{
    for (const StreamRule &rule : m_state->config().streamRules()) {
        // Disabled rules are backdated too, so they count as overdue when enabled later.
        if (rule.trigger.type == StreamTrigger::TriggerType::absence)
            m_lastSeen.insert(rule.id, distantPast());
    }
}

void AbsenceMonitor::sweep(bool simulated, bool dryRun)
{
    QList<StreamRule> rules;
    for (const StreamRule &rule : m_state->config().streamRules()) {
        if (rule.enabled && rule.trigger.type == StreamTrigger::TriggerType::absence)
            rules.append(rule);
    }
    // Logged on every sweep, even when there are no absence rules.
    m_activity->append(Kind::eventReceived, std::nullopt, std::nullopt,
                       localizedCount(QStringLiteral("engineActivity.absenceSweep"), rules.size()));
    const QDateTime now = m_clock();
    for (const StreamRule &rule : rules)
        sweepRule(rule, now, simulated, dryRun);
    m_swept = true;
}

void AbsenceMonitor::sweepRule(const StreamRule &rule, const QDateTime &now, bool simulated, bool dryRun)
{
    // Simulated sweeps skip the gate and never record an execution.
    if (!simulated && !m_gate->canExecute(rule, now)) {
        m_activity->append(Kind::ruleSkipped, rule.name, std::nullopt,
                           localized(QStringLiteral("engineActivity.cooldownRateLimit")));
        return;
    }
    const qint64 minutes = RuleText::absenceMinutes(rule.trigger.pattern);
    qint64 window = 0;
    // Five minutes give a 300-second window; a product that overflows is clamped to the largest or
    // smallest qint64.
    if (qMulOverflow(minutes, qint64(60), &window))
        window = minutes > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    auto last = m_lastSeen.constFind(rule.id);
    if (last == m_lastSeen.constEnd())
        last = m_lastSeen.insert(rule.id, m_swept ? now : m_startedAt);
    // Last seen at 10:00:00 and swept at 10:07:30 gives 450 seconds, at least a 300-second window,
    // so the rule fires.
    const double elapsed = double(last->msecsTo(now)) / 1000.0;
    const QString silence = silenceText(*last, now);
    if (elapsed < double(window)) {
        m_activity->append(Kind::ruleSkipped, rule.name, std::nullopt,
                           L10n::engineActivityElapsedUnderThreshold(silence, window));
        return;
    }
    // Only services in the current runs are fired; with none matching, the rule is still logged as
    // matched and its time restarts without firing.
    QList<QUuid> serviceIds;
    for (const ServiceStatus &status : m_state->runs().services()) {
        if (rule.appliesTo.isAllServices() || rule.appliesTo.serviceIds().contains(status.id()))
            serviceIds.append(status.id());
    }
    m_activity->append(Kind::ruleMatched, rule.name, std::nullopt,
                       L10n::engineActivityElapsedOverThreshold(silence, window, serviceIds.size()));
    const QString trigger = localized(QStringLiteral("engineTrigger.noActivity"), {QVariant::fromValue<qint64>(minutes)});
    for (const QUuid &serviceId : serviceIds) {
        // The gate is charged once for each service fired, not once per rule.
        if (!simulated)
            m_gate->recordExecution(rule, now);
        m_fire(rule, serviceId, trigger, dryRun);
    }
    // Restarted from now, so firing again needs another full window of silence.
    m_lastSeen.insert(rule.id, now);
}

void AbsenceMonitor::retainOnly(const QSet<QUuid> &existing)
{
    m_lastSeen.removeIf([&existing](const auto &entry) { return !existing.contains(entry.key()); });
}

std::optional<QDateTime> AbsenceMonitor::lastSeen(const QUuid &ruleId) const
{
    const auto it = m_lastSeen.constFind(ruleId);
    return it == m_lastSeen.constEnd() ? std::nullopt : std::optional<QDateTime>(*it);
}

QDateTime AbsenceMonitor::distantPast()
{
    // A fixed sentinel, compared in silenceText to recognise backdated rules.
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QString AbsenceMonitor::silenceText(const QDateTime &since, const QDateTime &now)
{
    // Backdated rules get their own wording instead of an elapsed time counted from year 1.
    if (since == distantPast())
        return localized(QStringLiteral("engineActivity.silentClockSetBack"));
    const qint64 seconds = since.msecsTo(now) / 1000;
    // Silences longer than secondsInADay are given as over a day instead of a count of seconds.
    if (seconds > secondsInADay)
        return localized(QStringLiteral("engineActivity.silentOverADay"));
    return localized(QStringLiteral("engineActivity.silentFor"), {QVariant::fromValue<qint64>(seconds)});
}
