#pragma once

#include "state/StreamRule.h"

#include <QList>
#include <QString>

// Small builders for the rules the program ships (the defaults and the
// templates): every action gets a fresh id, every rule applies to all
// services and starts enabled.
namespace RuleBuilders {

StreamAction action(StreamAction::ActionType type, StreamAction::ActionConfig config = {});
// A notification whose body is the localised text of `bodyKey`; none when null.
StreamAction notification(const char *bodyKey = nullptr);
StreamAction timeline(const char *colorHex);
StreamAction sound(const char *soundName);

StreamRule rule(const QString &name, StreamTrigger::TriggerType trigger, const QString &pattern, qint64 maxPerHour,
                qint64 cooldown, qint64 order, QList<StreamAction> actions);

} // namespace RuleBuilders
