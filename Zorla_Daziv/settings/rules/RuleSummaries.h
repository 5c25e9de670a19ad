#pragma once

#include "rules/StreamRuleTemplate.h"
#include "state/StreamRule.h"

#include <QString>

// The texts and symbols that sum a rule up in its row and in the
// confirmation asked before a rule that changes services is switched on.
// Every text is localised when called.
namespace RuleSummaries {

QString templateSymbol(StreamRuleTemplate kind);

QString triggerSummary(const StreamTrigger &trigger);
// All services, or "specific" with the number of ids as stored.
QString scopeSummary(const RuleScope &scope);

// At most one badge: experimental when a note is set (even an empty one),
// else destructive when an action changes processes.
enum class Badge { none, experimental, destructive };
Badge badge(const StreamRule &rule);

// The names of the rule's action types that change processes, each once, in
// code point order of their normalised texts, joined with ", ".
QString destructiveActionTypeNames(const StreamRule &rule);
// The body with name and types, the note after a blank line and a warning
// sign when the rule has one, then the footer.
QString destructiveAlertMessage(const StreamRule &rule);

} // namespace RuleSummaries
