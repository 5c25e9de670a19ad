/*
 * Builds the actions and rules the program ships. Each action helper fills one field of an
 * ActionConfig and passes it to action(), which gives it a fresh QUuid. rule() puts the trigger,
 * the actions and the limits into a StreamRule that starts enabled and applies to all services.
 */
#include "state/RuleBuilders.h"

#include "l10n/TextLookup.h"

namespace RuleBuilders {

StreamAction action(StreamAction::ActionType type, StreamAction::ActionConfig config)
{
    return StreamAction{QUuid::createUuid(), type, std::move(config)};
}

StreamAction notification(const char *bodyKey)
{
    StreamAction::ActionConfig config;
    // A null key leaves the body unset; nothing is looked up.
    if (bodyKey)
        config.notificationBody = localized(QString::fromLatin1(bodyKey));
    return action(StreamAction::ActionType::notification, config);
}

StreamAction timeline(const char *colorHex)
{
    StreamAction::ActionConfig config;
    config.colorHex = QString::fromLatin1(colorHex);
    return action(StreamAction::ActionType::captureToTimeline, config);
}

StreamAction sound(const char *soundName)
{
    StreamAction::ActionConfig config;
    config.soundName = QString::fromLatin1(soundName);
    return action(StreamAction::ActionType::soundAlert, config);
}

StreamRule rule(const QString &name, StreamTrigger::TriggerType trigger, const QString &pattern, qint64 maxPerHour,
                qint64 cooldown, qint64 order, QList<StreamAction> actions)
{
    StreamRule r;
    // The id is new on every call, so building the same template twice gives two distinct rules.
    r.id = QUuid::createUuid();
    r.name = name;
    r.enabled = true;
    r.trigger = StreamTrigger{trigger, pattern};
    r.actions = std::move(actions);
    r.appliesTo = RuleScope::allServices();
    r.maxExecutionsPerHour = maxPerHour;
    r.cooldownSeconds = cooldown;
    r.order = order;
    return r;
}

} // namespace RuleBuilders
