#pragma once

#include "state/StreamRule.h"

#include <QString>

// What the engine makes of each kind of trigger besides matching a line
// (that is the kind's case in StreamRuleEngine): one row per kind, in the
// order of streamTriggerKinds, or the program does not build.
struct TriggerHandling {
    StreamTrigger::TriggerType type;
    // False where only a health check, a process's end or silence fires the
    // rule: a log line is skipped with "engineActivity.triggerNotLogDriven".
    bool logDriven;
    // The step written for a line the pattern does not match; null where the
    // engine says why in its own words (a level, a count) or no line matches.
    const char *noMatchKey;
    // What a manual test passes in place of a real event, from the pattern.
    QString (*syntheticEvent)(const QString &pattern);

    static const TriggerHandling &of(StreamTrigger::TriggerType type);
};
