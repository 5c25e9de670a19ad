/*
 * Reads and writes stream rules and their parts (trigger, actions, action parameters, scope) as
 * JSON objects. Each fromJson fills a default record through a JsonCodec::Reader and lets
 * reader.result decide between the record and an error text. Nested parts are read by passing
 * their own fromJson to record or records, so a failure deep inside fails the whole rule.
 * Enumerations are stored as the text columns of the kind tables in the header, which makes toJson
 * and fromJson use the same names. RuleScope reads its JSON by hand because its object holds
 * exactly one of two keys.
 */
#include "state/StreamRule.h"

#include "l10n/TextLookup.h"
#include "state/JsonCodec.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// Text put into the caller's error when a scope object has both case keys or neither.
const QString invalidScopeKeys = QStringLiteral("Invalid number of keys found, expected one.");

} // namespace

// StreamTrigger

std::optional<StreamTrigger> StreamTrigger::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamTrigger trigger;
    // The stored text is matched through the EnumNames table built from streamTriggerKinds, so
    // only names in that table are accepted.
    trigger.type = reader.enumeration<TriggerType>(QStringLiteral("type"));
    trigger.pattern = reader.string(QStringLiteral("pattern"));
    return reader.result(std::move(trigger), error);
}

QJsonObject StreamTrigger::toJson() const
{
    // toString writes the same stored text that enumeration accepts, so a trigger written here
    // reads back equal.
    return QJsonObject{
        {QStringLiteral("type"), toString(type)},
        {QStringLiteral("pattern"), pattern},
    };
}

// StreamAction::ActionConfig

std::optional<StreamAction::ActionConfig> StreamAction::ActionConfig::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    ActionConfig config;
    // Every field is read whatever the action's type, so fields that a type does not use survive a
    // load and save unchanged.
    config.command = reader.optionalString(QStringLiteral("command"));
    config.delaySeconds = reader.optionalInt64(QStringLiteral("delaySeconds"));
    config.url = reader.optionalString(QStringLiteral("url"));
    config.clipboardText = reader.optionalString(QStringLiteral("clipboardText"));
    config.soundName = reader.optionalString(QStringLiteral("soundName"));
    config.notificationBody = reader.optionalString(QStringLiteral("notificationBody"));
    config.colorHex = reader.optionalString(QStringLiteral("colorHex"));
    return reader.result(std::move(config), error);
}

QJsonObject StreamAction::ActionConfig::toJson() const
{
    QJsonObject o;
    // Uses the same seven keys that fromJson reads.
    JsonCodec::putOptional(o, QStringLiteral("command"), command);
    JsonCodec::putOptional(o, QStringLiteral("delaySeconds"), delaySeconds);
    JsonCodec::putOptional(o, QStringLiteral("url"), url);
    JsonCodec::putOptional(o, QStringLiteral("clipboardText"), clipboardText);
    JsonCodec::putOptional(o, QStringLiteral("soundName"), soundName);
    JsonCodec::putOptional(o, QStringLiteral("notificationBody"), notificationBody);
    JsonCodec::putOptional(o, QStringLiteral("colorHex"), colorHex);
    return o;
}

// StreamAction

QString StreamAction::displayName(ActionType type)
{
    // kindOf indexes streamActionKinds by the enum's value, which is correct because the header's
    // static_assert keeps the rows in case order.
    return localized(QLatin1String(kindOf(type).labelKey));
}

bool StreamAction::changesProcesses(ActionType type)
{
    return kindOf(type).changesProcesses;
}

std::optional<StreamAction> StreamAction::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamAction action;
    action.id = reader.uuid(QStringLiteral("id"));
    action.type = reader.enumeration<ActionType>(QStringLiteral("type"));
    // An error inside the nested config fails the whole action.
    action.config = reader.record<ActionConfig>(QStringLiteral("config"), ActionConfig::fromJson);
    return reader.result(std::move(action), error);
}

QJsonObject StreamAction::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), JsonCodec::uuidText(id)},
        {QStringLiteral("type"), toString(type)},
        {QStringLiteral("config"), config.toJson()},
    };
}

// RuleScope

RuleScope RuleScope::specific(const QList<QUuid> &serviceIds)
{
    RuleScope scope;
    scope.m_kind = Kind::specific;
    // The ids are kept in the order given, duplicates included, and an empty list still makes a
    // specific scope.
    scope.m_serviceIds = serviceIds;
    return scope;
}

std::optional<RuleScope> RuleScope::fromJson(const QJsonObject &object, QString *error)
{
    const QString allKey = QStringLiteral("allServices");
    const QString specificKey = QStringLiteral("specific");
    // Other keys do not count; a null value still names its case.
    const bool hasAll = object.contains(allKey);
    const bool hasSpecific = object.contains(specificKey);
    if (hasAll == hasSpecific) {
        if (error)
            *error = invalidScopeKeys;
        return std::nullopt;
    }

    const QString key = hasAll ? allKey : specificKey;
    const QJsonValue value = object.value(key);
    // The value must be an object even for allServices, so {"allServices":null} is rejected here
    // with "allServices: expected an object".
    if (!value.isObject()) {
        if (error)
            *error = key + QStringLiteral(": expected an object");
        return std::nullopt;
    }
    if (hasAll)
        return allServices(); // whatever the object holds

    JsonCodec::Reader reader(value.toObject());
    const QList<QUuid> ids = reader.uuidList(QStringLiteral("serviceIds"));
    if (!reader.ok()) {
        // The reader's message is prefixed with the key, so a bad id list reads "specific."
        // followed by that message.
        if (error)
            *error = key + QStringLiteral(".") + reader.error();
        return std::nullopt;
    }
    return specific(ids);
}

QJsonObject RuleScope::toJson() const
{
    if (m_kind == Kind::allServices)
        return QJsonObject{{QStringLiteral("allServices"), QJsonObject()}};
    return QJsonObject{
        {QStringLiteral("specific"), QJsonObject{{QStringLiteral("serviceIds"), JsonCodec::uuidArray(m_serviceIds)}}},
    };
}

// StreamRule

bool StreamRule::hasServiceAffectingAction() const
{
    // An empty action list gives false.
    return std::any_of(actions.begin(), actions.end(),
                       [](const StreamAction &action) { return StreamAction::changesProcesses(action.type); });
}

std::optional<StreamRule> StreamRule::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamRule rule;
    rule.id = reader.uuid(QStringLiteral("id"));
    rule.name = reader.string(QStringLiteral("name"));
    rule.enabled = reader.boolean(QStringLiteral("enabled"));
    rule.trigger = reader.record<StreamTrigger>(QStringLiteral("trigger"), StreamTrigger::fromJson);
    // An error in any one action fails the whole rule.
    rule.actions = reader.records<StreamAction>(QStringLiteral("actions"), StreamAction::fromJson);
    rule.appliesTo = reader.record<RuleScope>(QStringLiteral("appliesTo"), RuleScope::fromJson);
    rule.maxExecutionsPerHour = reader.int64(QStringLiteral("maxExecutionsPerHour"));
    rule.cooldownSeconds = reader.int64(QStringLiteral("cooldownSeconds"));
    rule.order = reader.int64(QStringLiteral("order"));
    // The only field read with an optional accessor; every other field uses a plain one.
    rule.experimentalNote = reader.optionalString(QStringLiteral("experimentalNote"));
    return reader.result(std::move(rule), error);
}

QJsonObject StreamRule::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), JsonCodec::uuidText(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("trigger"), trigger.toJson()},
        {QStringLiteral("actions"), JsonCodec::recordArray(actions)},
        {QStringLiteral("appliesTo"), appliesTo.toJson()},
        {QStringLiteral("maxExecutionsPerHour"), maxExecutionsPerHour},
        {QStringLiteral("cooldownSeconds"), cooldownSeconds},
        {QStringLiteral("order"), order},
    };
    // Written apart from the others because it is optional.
    JsonCodec::putOptional(o, QStringLiteral("experimentalNote"), experimentalNote);
    return o;
}
