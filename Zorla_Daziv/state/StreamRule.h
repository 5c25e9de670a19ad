#pragma once

#include "state/EnumNames.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What a rule reacts to. The pattern's meaning belongs to the rule engine.
struct StreamTrigger {
    enum class TriggerType { logContains, logRegex, logLevel, healthCheckFailed, processExited, frequency, absence };

    TriggerType type = TriggerType::logContains;
    QString pattern;

    static std::optional<StreamTrigger> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const StreamTrigger &, const StreamTrigger &) = default;
};

template <>
struct EnumNames<StreamTrigger::TriggerType> {
    using T = StreamTrigger::TriggerType;
    static constexpr EnumName<T> table[] = {
        {T::logContains, "logContains"},
        {T::logRegex, "logRegex"},
        {T::logLevel, "logLevel"},
        {T::healthCheckFailed, "healthCheckFailed"},
        {T::processExited, "processExited"},
        {T::frequency, "frequency"},
        {T::absence, "absence"},
    };
};

struct StreamAction {
    enum class ActionType {
        notification,
        runCommand,
        restartService,
        stopService,
        killPort,
        captureToTimeline,
        openURL,
        copyToClipboard,
        soundAlert,
    };

    // Parameters of one action. Any action may carry any field; the rule
    // engine reads the ones its type needs and the rest are kept as they are.
    struct ActionConfig {
        std::optional<QString> command;
        std::optional<qint64> delaySeconds;
        std::optional<QString> url;
        std::optional<QString> clipboardText;
        std::optional<QString> soundName;
        std::optional<QString> notificationBody;
        std::optional<QString> colorHex;

        static std::optional<ActionConfig> fromJson(const QJsonObject &object, QString *error = nullptr);
        QJsonObject toJson() const;

        friend bool operator==(const ActionConfig &, const ActionConfig &) = default;
    };

    QUuid id;
    ActionType type = ActionType::notification;
    ActionConfig config;

    // The localised name shown in action rows and the rule editor.
    static QString displayName(ActionType type);

    static std::optional<StreamAction> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const StreamAction &, const StreamAction &) = default;
};

template <>
struct EnumNames<StreamAction::ActionType> {
    using T = StreamAction::ActionType;
    static constexpr EnumName<T> table[] = {
        {T::notification, "notification"},
        {T::runCommand, "runCommand"},
        {T::restartService, "restartService"},
        {T::stopService, "stopService"},
        {T::killPort, "killPort"},
        {T::captureToTimeline, "captureToTimeline"},
        {T::openURL, "openURL"},
        {T::copyToClipboard, "copyToClipboard"},
        {T::soundAlert, "soundAlert"},
    };
};

// Which services a rule watches. A specific scope with no ids is valid and
// differs from all services.
class RuleScope
{
public:
    enum class Kind { allServices, specific };

    RuleScope() = default;
    static RuleScope allServices() { return RuleScope(); }
    static RuleScope specific(const QList<QUuid> &serviceIds);

    Kind kind() const { return m_kind; }
    bool isAllServices() const { return m_kind == Kind::allServices; }
    // The ids of a specific scope in their order; empty for all services.
    const QList<QUuid> &serviceIds() const { return m_serviceIds; }

    // The object must hold exactly one of "allServices" and "specific";
    // otherwise the error is "Invalid number of keys found, expected one.".
    static std::optional<RuleScope> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const RuleScope &, const RuleScope &) = default;

private:
    Kind m_kind = Kind::allServices;
    QList<QUuid> m_serviceIds;
};

struct StreamRule {
    QUuid id;
    QString name;
    bool enabled = true;
    StreamTrigger trigger;
    QList<StreamAction> actions;
    RuleScope appliesTo;
    qint64 maxExecutionsPerHour = 0;
    qint64 cooldownSeconds = 0;
    qint64 order = 0;
    std::optional<QString> experimentalNote;

    // True when an action runs a command, restarts or stops a service
    // (killing a port does not count).
    bool hasServiceAffectingAction() const;

    static std::optional<StreamRule> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const StreamRule &, const StreamRule &) = default;

    // The shipped rules. Every call builds a new rule with fresh ids for the
    // rule and its actions; names and bodies are localised at build time.
    static StreamRule defaultPortInUse();
    static StreamRule defaultSlowResponse();
    static StreamRule defaultAnyError();
    static StreamRule defaultErrorSpike();
    static StreamRule defaultServiceSilent();
    static StreamRule defaultHealthCheckFailed();
    static StreamRule defaultProcessCrashed();
    static StreamRule defaultBuildComplete();
    // All eight in their fixed order; each rule's `order` is its index.
    static QList<StreamRule> defaultRules();
};
