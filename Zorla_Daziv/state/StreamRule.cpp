#include "state/StreamRule.h"

#include "state/JsonCodec.h"
#include "state/Localization.h"

#include <QJsonArray>

namespace {

// One table per enumeration keeps the text, the order of all cases and
// the parser in step.
template <typename E>
struct Names {
    E value;
    const char *text;
};

constexpr Names<StreamTrigger::TriggerType> triggerNames[] = {
    {StreamTrigger::TriggerType::logContains, "logContains"},
    {StreamTrigger::TriggerType::logRegex, "logRegex"},
    {StreamTrigger::TriggerType::logLevel, "logLevel"},
    {StreamTrigger::TriggerType::healthCheckFailed, "healthCheckFailed"},
    {StreamTrigger::TriggerType::processExited, "processExited"},
    {StreamTrigger::TriggerType::frequency, "frequency"},
    {StreamTrigger::TriggerType::absence, "absence"},
};

struct ActionName {
    StreamAction::ActionType value;
    const char *text;
    const char *displayKey;
};

constexpr ActionName actionNames[] = {
    {StreamAction::ActionType::notification, "notification", "streamAction.typeNotification"},
    {StreamAction::ActionType::runCommand, "runCommand", "streamAction.typeRunCommand"},
    {StreamAction::ActionType::restartService, "restartService", "streamAction.typeRestartService"},
    {StreamAction::ActionType::stopService, "stopService", "streamAction.typeStopService"},
    {StreamAction::ActionType::killPort, "killPort", "streamAction.typeKillPort"},
    {StreamAction::ActionType::captureToTimeline, "captureToTimeline", "streamAction.typeCaptureToTimeline"},
    {StreamAction::ActionType::openURL, "openURL", "streamAction.typeOpenURL"},
    {StreamAction::ActionType::copyToClipboard, "copyToClipboard", "streamAction.typeCopyToClipboard"},
    {StreamAction::ActionType::soundAlert, "soundAlert", "streamAction.typeSoundAlert"},
};

template <typename Table>
auto findByValue(const Table &table, decltype(std::begin(table)->value) value)
{
    for (const auto &entry : table)
        if (entry.value == value)
            return &entry;
    return static_cast<decltype(&table[0])>(nullptr);
}

template <typename Table>
auto parseName(const Table &table, const QString &text) -> std::optional<decltype(std::begin(table)->value)>
{
    for (const auto &entry : table)
        if (text == QLatin1String(entry.text))
            return entry.value;
    return std::nullopt;
}

template <typename Table>
auto allValues(const Table &table)
{
    QList<decltype(std::begin(table)->value)> list;
    for (const auto &entry : table)
        list.append(entry.value);
    return list;
}

template <typename T>
std::optional<T> finish(const JsonCodec::Reader &reader, T value, QString *error)
{
    if (!reader.ok()) {
        if (error)
            *error = reader.error();
        return std::nullopt;
    }
    return value;
}

const QString invalidScopeKeys = QStringLiteral("Invalid number of keys found, expected one.");

} // namespace

// StreamTrigger

const QList<StreamTrigger::TriggerType> &StreamTrigger::allTypes()
{
    static const QList<TriggerType> all = allValues(triggerNames);
    return all;
}

std::optional<StreamTrigger::TriggerType> StreamTrigger::typeFromString(const QString &text)
{
    return parseName(triggerNames, text);
}

QString StreamTrigger::typeToString(TriggerType type)
{
    const auto *entry = findByValue(triggerNames, type);
    return entry ? QString::fromLatin1(entry->text) : QString();
}

std::optional<StreamTrigger> StreamTrigger::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamTrigger trigger;
    trigger.type = reader.enumeration<TriggerType>(QStringLiteral("type"), typeFromString);
    trigger.pattern = reader.string(QStringLiteral("pattern"));
    return finish(reader, std::move(trigger), error);
}

QJsonObject StreamTrigger::toJson() const
{
    return QJsonObject{
        {QStringLiteral("type"), typeToString(type)},
        {QStringLiteral("pattern"), pattern},
    };
}

// StreamAction::ActionConfig

std::optional<StreamAction::ActionConfig> StreamAction::ActionConfig::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    ActionConfig config;
    config.command = reader.optionalString(QStringLiteral("command"));
    config.delaySeconds = reader.optionalInt64(QStringLiteral("delaySeconds"));
    config.url = reader.optionalString(QStringLiteral("url"));
    config.clipboardText = reader.optionalString(QStringLiteral("clipboardText"));
    config.soundName = reader.optionalString(QStringLiteral("soundName"));
    config.notificationBody = reader.optionalString(QStringLiteral("notificationBody"));
    config.colorHex = reader.optionalString(QStringLiteral("colorHex"));
    return finish(reader, std::move(config), error);
}

QJsonObject StreamAction::ActionConfig::toJson() const
{
    QJsonObject o;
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

const QList<StreamAction::ActionType> &StreamAction::allTypes()
{
    static const QList<ActionType> all = allValues(actionNames);
    return all;
}

std::optional<StreamAction::ActionType> StreamAction::typeFromString(const QString &text)
{
    return parseName(actionNames, text);
}

QString StreamAction::typeToString(ActionType type)
{
    const auto *entry = findByValue(actionNames, type);
    return entry ? QString::fromLatin1(entry->text) : QString();
}

QString StreamAction::displayName(ActionType type)
{
    const auto *entry = findByValue(actionNames, type);
    return entry ? localized(QString::fromLatin1(entry->displayKey)) : QString();
}

std::optional<StreamAction> StreamAction::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamAction action;
    action.id = reader.uuid(QStringLiteral("id"));
    action.type = reader.enumeration<ActionType>(QStringLiteral("type"), typeFromString);
    action.config = reader.record<ActionConfig>(QStringLiteral("config"), ActionConfig::fromJson);
    return finish(reader, std::move(action), error);
}

QJsonObject StreamAction::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), JsonCodec::uuidText(id)},
        {QStringLiteral("type"), typeToString(type)},
        {QStringLiteral("config"), config.toJson()},
    };
}

// RuleScope

RuleScope RuleScope::specific(const QList<QUuid> &serviceIds)
{
    RuleScope scope;
    scope.m_kind = Kind::specific;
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
    for (const StreamAction &action : actions) {
        switch (action.type) {
        case StreamAction::ActionType::runCommand:
        case StreamAction::ActionType::restartService:
        case StreamAction::ActionType::stopService:
            return true;
        default:
            break;
        }
    }
    return false;
}

std::optional<StreamRule> StreamRule::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader reader(object);
    StreamRule rule;
    rule.id = reader.uuid(QStringLiteral("id"));
    rule.name = reader.string(QStringLiteral("name"));
    rule.enabled = reader.boolean(QStringLiteral("enabled"));
    rule.trigger = reader.record<StreamTrigger>(QStringLiteral("trigger"), StreamTrigger::fromJson);
    rule.actions = reader.records<StreamAction>(QStringLiteral("actions"), StreamAction::fromJson);
    rule.appliesTo = reader.record<RuleScope>(QStringLiteral("appliesTo"), RuleScope::fromJson);
    rule.maxExecutionsPerHour = reader.int64(QStringLiteral("maxExecutionsPerHour"));
    rule.cooldownSeconds = reader.int64(QStringLiteral("cooldownSeconds"));
    rule.order = reader.int64(QStringLiteral("order"));
    rule.experimentalNote = reader.optionalString(QStringLiteral("experimentalNote"));
    return finish(reader, std::move(rule), error);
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
    JsonCodec::putOptional(o, QStringLiteral("experimentalNote"), experimentalNote);
    return o;
}
