#pragma once

#include "rules/RuleClock.h"
#include "state/StreamRule.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>

class DazivState;
class RuleRateGate;
class StreamRuleActivityLog;

// The silence clocks of the absence rules (one per rule, reset by a matching
// line from any service in scope) and the sweep that fires the rules whose
// window has passed, once for every service in scope.
//
// A rule's clock starts when the engine starts (or, for a rule the engine
// first meets later, at that sweep): a launch is not a silence. Backdating
// for the sandbox still sets a clock to the distant past.
class AbsenceMonitor
{
public:
    using Fire = std::function<void(const StreamRule &rule, const QUuid &serviceId, const QString &triggerText,
                                    bool dryRun)>;

    AbsenceMonitor(DazivState *state, StreamRuleActivityLog *activity, RuleRateGate *gate, RuleClock clock, Fire fire);

    void lineSeen(const QUuid &ruleId, const QDateTime &now);
    // Every absence rule, enabled or not, counts as never seen.
    void backdateAll();
    void sweep(bool simulated, bool dryRun);
    void retainOnly(const QSet<QUuid> &existing);

    std::optional<QDateTime> lastSeen(const QUuid &ruleId) const;
    static QDateTime distantPast();
    // How long a clock last set at `since` has been silent at `now`, as a
    // clause of its own: in whole seconds up to a day ("Silent for 30s"),
    // then in words ("Silent for more than a day"); a clock set back to the
    // distant past (only the sandbox does that) counts as silent, whatever
    // came before, and says so.
    static QString silenceText(const QDateTime &since, const QDateTime &now);
    static constexpr qint64 secondsInADay = 24 * 60 * 60;

private:
    void sweepRule(const StreamRule &rule, const QDateTime &now, bool simulated, bool dryRun);

    DazivState *m_state;
    StreamRuleActivityLog *m_activity;
    RuleRateGate *m_gate;
    RuleClock m_clock;
    Fire m_fire;
    QHash<QUuid, QDateTime> m_lastSeen;
    QDateTime m_startedAt;
    bool m_swept = false;
};
