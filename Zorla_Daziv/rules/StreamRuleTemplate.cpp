#include "rules/StreamRuleTemplate.h"

#include "l10n/TextLookup.h"

namespace {

using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;
using Config = StreamAction::ActionConfig;

StreamAction action(Type type, Config config = {})
{
    return StreamAction{QUuid::createUuid(), type, std::move(config)};
}

StreamAction notification(const char *bodyKey = nullptr)
{
    Config config;
    if (bodyKey)
        config.notificationBody = localized(QString::fromLatin1(bodyKey));
    return action(Type::notification, config);
}

StreamAction timeline(const char *colorHex)
{
    Config config;
    config.colorHex = QString::fromLatin1(colorHex);
    return action(Type::captureToTimeline, config);
}

StreamRule rule(StreamRuleTemplate kind, Trigger trigger, const char *pattern, qint64 maxPerHour, qint64 cooldown,
                QList<StreamAction> actions)
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = localized(QLatin1String("ruleTemplate.") + toString(kind) + QLatin1String(".name"));
    r.enabled = true;
    r.trigger = StreamTrigger{trigger, QString::fromLatin1(pattern)};
    r.actions = std::move(actions);
    r.appliesTo = RuleScope::allServices();
    r.maxExecutionsPerHour = maxPerHour;
    r.cooldownSeconds = cooldown;
    r.order = 0;
    return r;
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
        Config delayed;
        delayed.delaySeconds = 3;
        return rule(kind, Trigger::logContains, "EADDRINUSE", 3, 30,
                    {notification(), action(Type::killPort), action(Type::restartService, delayed)});
    }
    case T::slowResponse:
        return rule(kind, Trigger::logRegex, R"((\d{4,})ms)", 10, 10,
                    {timeline("FF9500"), notification("ruleTemplate.slowResponse.body")});
    case T::buildComplete: {
        Config sound;
        sound.soundName = QStringLiteral("Glass");
        return rule(kind, Trigger::logContains, "compiled successfully", 5, 5,
                    {notification("ruleTemplate.buildComplete.body"), action(Type::soundAlert, sound)});
    }
    case T::errorSpike:
        return rule(kind, Trigger::frequency, "5:60", 3, 120,
                    {notification("ruleTemplate.errorSpike.body"), timeline("FF3B30")});
    case T::serviceSilent:
        return rule(kind, Trigger::absence, ":5", 3, 300, {notification("ruleTemplate.serviceSilent.body")});
    case T::debugMarker:
        return rule(kind, Trigger::logRegex, "DEBUG:(.*)", 50, 1, {timeline("007AFF")});
    case T::memoryWarning:
        break;
    }
    return rule(kind, Trigger::logContains, "heap out of memory", 5, 60, {notification(), timeline("FF3B30")});
}

} // namespace StreamRuleTemplates
