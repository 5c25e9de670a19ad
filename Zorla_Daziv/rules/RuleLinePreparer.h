#pragma once

#include "rules/TriggerHandling.h"
#include "state/PreparedRuleLines.h"
#include "state/StreamRule.h"

#include <QList>
#include <QMutex>
#include <QStringList>

#include <memory>

// What the rules make of log lines that needs none of their state: each
// line's level words, preview (its length and console bytes) and whether it
// is like the line before, and each enabled "contains", expression and
// absence rule's match (the last: whether the line is one it watches for),
// as the kind's row of TriggerHandling matches it.
// Worked out on the thread that read the lines, against the rules as last
// published, so that the engine, on the main thread, only keeps its clocks
// and acts; it uses what was prepared while its rules are still the ones
// published (the same revision), and matches anew otherwise.
class RuleLinePreparer
{
public:
    using Line = PreparedRuleLines::Line;
    using Prepared = PreparedRuleLines;

    static constexpr qsizetype previewCharacters = 120;

    // Main thread: the rules lines are matched against from now on.
    void publish(const QList<StreamRule> &rules, quint64 revision);
    // Any thread.
    Prepared prepare(const QStringList &lines) const;

private:
    struct Rules {
        quint64 revision = 0;
        QList<StreamRule> rules;
        // Rule by rule: how its kind matches ahead (null: not at all, or the
        // rule is off) and what that needs of its pattern.
        QList<const TriggerHandling::AheadMatch *> matchers;
        QList<TriggerHandling::AheadPattern> patterns;
    };

    mutable QMutex m_lock;
    std::shared_ptr<const Rules> m_rules; // guarded by m_lock
};
