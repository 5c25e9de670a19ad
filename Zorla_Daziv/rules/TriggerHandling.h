#pragma once

#include "state/PreparedRuleLines.h"
#include "state/StreamRule.h"

#include <QRegularExpression>
#include <QString>

#include <optional>

// What the engine makes of each kind of trigger besides deciding on a line
// (that is the kind's case in StreamRuleEngine::judge, and what firing does
// its case in evaluateRuleOnLine): one row per kind, in the order of
// streamTriggerKinds, or the program does not build.
struct TriggerHandling {
    // What matching a line ahead needs of a rule's pattern, made once when
    // the rules are published.
    struct AheadPattern {
        QString lowered;
        std::optional<QRegularExpression> expression;
    };
    // How the thread that read a line matches it against a rule of the kind
    // (RuleLinePreparer), so that the engine only keeps its clocks and acts.
    struct AheadMatch {
        AheadPattern (*prepare)(const QString &pattern);
        // `lowered`: the line lower-cased (RuleText::lowered).
        RuleLineMatch (*match)(const AheadPattern &pattern, const QString &line, const QString &lowered);
    };

    StreamTrigger::TriggerType type;
    // False where only a health check, a process's end or silence fires the
    // rule: a log line is skipped with "engineActivity.triggerNotLogDriven".
    bool logDriven;
    // The step written for a line the pattern does not match; null where the
    // engine says why in its own words (a level, a count) or no line matches.
    const char *noMatchKey;
    // What a manual test passes in place of a real event, from the pattern.
    QString (*syntheticEvent)(const QString &pattern);
    // Null where the engine decides on the line with its own state (a
    // level, a count: by the level the line was read with) or no line
    // matches: such a rule's match is left noMatch.
    const AheadMatch *matchedAhead;

    static const TriggerHandling &of(StreamTrigger::TriggerType type);
};
