/*
 * Builds a new, unsaved rule for each template kind. Each rule gets a localised name from
 * "ruleTemplate.<kind>.name" and a fixed trigger and pattern. It also gets a per-hour cap, a
 * cooldown and its own list of actions from the builders.
 */
#include "rules/StreamRuleTemplate.h"

#include "l10n/TextLookup.h"
#include "state/RuleBuilders.h"

namespace {

using namespace RuleBuilders;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;
using Config = StreamAction::ActionConfig;

// Templates are made with order 0; the caller places them.
StreamRule rule(StreamRuleTemplate kind, Trigger trigger, const char *pattern, qint64 maxPerHour, qint64 cooldown,
                QList<StreamAction> actions)
{
    // The 0 is the order, so the caller must place the rule before saving it.
    return RuleBuilders::rule(localized(QLatin1String("ruleTemplate.") + toString(kind) + QLatin1String(".name")),
                              trigger, QString::fromLatin1(pattern), maxPerHour, cooldown, 0, std::move(actions));
}

} // namespace

namespace StreamRuleTemplates {

QString displayName(StreamRuleTemplate kind)
{
    return localized(QLatin1String("streamRuleTemplate.") + toString(kind));
}

StreamRule makeRule(StreamRuleTemplate kind)
{
    using T = StreamRuleTemplate;
    switch (kind) {
    case T::portConflict: {
        // Only the restart action carries the delay; it comes after the notification and the port
        // kill in the list.
        Config delayed;
        delayed.delaySeconds = 3;
        return rule(kind, Trigger::logContains, "EADDRINUSE", 3, 30,
                    {notification(), action(Type::killPort), action(Type::restartService, delayed)});
    }
    case T::slowResponse:
        return rule(kind, Trigger::logRegex, R"((\d{4,})ms)", 10, 10,
                    {timeline("FF9500"), notification("ruleTemplate.slowResponse.body")});
    case T::buildComplete:
        return rule(kind, Trigger::logContains, "compiled successfully", 5, 5,
                    {notification("ruleTemplate.buildComplete.body"), sound("Glass")});
    case T::errorSpike:
        return rule(kind, Trigger::frequency, "5:60", 3, 120,
                    {notification("ruleTemplate.errorSpike.body"), timeline("FF3B30")});
    case T::serviceSilent:
        return rule(kind, Trigger::absence, ":5", 3, 300, {notification("ruleTemplate.serviceSilent.body")});
    case T::debugMarker:
        return rule(kind, Trigger::logRegex, "DEBUG:(.*)", 50, 1, {timeline("007AFF")});
    case T::memoryWarning:
        // Breaking out, rather than returning here, lets the final return serve this kind. Any
        // value outside the enumerators also falls through to it.
        break;
    }
    return rule(kind, Trigger::logContains, "heap out of memory", 5, 60, {notification(), timeline("FF3B30")});
}

} // namespace StreamRuleTemplates
