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

// One row per kind of trigger, in the order of the cases (the order of the
// editor's list): the text it is stored as and the key of its name. A kind
// also has its case in the rule engine (rules/StreamRuleEngine) and its row
// of controls in settings/rules/StreamRuleEditor, which must follow this
// table row for row, or the program does not build.
struct StreamTriggerKind {
    StreamTrigger::TriggerType type;
    const char *stored;
    const char *labelKey;
};

inline constexpr StreamTriggerKind streamTriggerKinds[] = {
    {StreamTrigger::TriggerType::logContains, "logContains", "streamRuleEditor.logContains"},
    {StreamTrigger::TriggerType::logRegex, "logRegex", "streamRuleEditor.logRegex"},
    {StreamTrigger::TriggerType::logLevel, "logLevel", "streamRuleEditor.logLevel"},
    {StreamTrigger::TriggerType::healthCheckFailed, "healthCheckFailed", "streamRuleEditor.healthCheck"},
    {StreamTrigger::TriggerType::processExited, "processExited", "streamRuleEditor.processExit"},
    {StreamTrigger::TriggerType::frequency, "frequency", "streamRuleEditor.frequency"},
    {StreamTrigger::TriggerType::absence, "absence", "streamRuleEditor.absence"},
};
static_assert(rowsInCaseOrder(streamTriggerKinds));

template <>
struct EnumNames<StreamTrigger::TriggerType> {
    static constexpr auto table = enumNamesOf<StreamTrigger::TriggerType>(streamTriggerKinds);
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
    // Whether an action of this type changes processes (see streamActionKinds).
    static bool changesProcesses(ActionType type);

    static std::optional<StreamAction> fromJson(const QJsonObject &object, QString *error = nullptr);
    QJsonObject toJson() const;

    friend bool operator==(const StreamAction &, const StreamAction &) = default;
};

// One row per kind of action, in the order of the cases (the order of the
// editor's menu): the text it is stored as, the key of its name, its symbol
// and whether it changes processes (starts a command, restarts or stops a
// service, kills what holds a port), which asks the user before a rule with
// it is switched on. A kind also has its handler in rules/RuleActionRunner and
// its controls in settings/rules/StreamActionRow, one row each; both tables
// must follow this one row for row, or the program does not build.
struct StreamActionKind {
    StreamAction::ActionType type;
    const char *stored;
    const char *labelKey;
    const char *symbol;
    bool changesProcesses;
};

inline constexpr StreamActionKind streamActionKinds[] = {
    {StreamAction::ActionType::notification, "notification", "streamAction.typeNotification", "bell.fill", false},
    {StreamAction::ActionType::runCommand, "runCommand", "streamAction.typeRunCommand", "wrench.fill", true},
    {StreamAction::ActionType::restartService, "restartService", "streamAction.typeRestartService", "arrow.clockwise", true},
    {StreamAction::ActionType::stopService, "stopService", "streamAction.typeStopService", "stop.fill", true},
    {StreamAction::ActionType::killPort, "killPort", "streamAction.typeKillPort", "xmark.octagon.fill", true},
    {StreamAction::ActionType::captureToTimeline, "captureToTimeline", "streamAction.typeCaptureToTimeline",
     "clock.arrow.circlepath", false},
    {StreamAction::ActionType::openURL, "openURL", "streamAction.typeOpenURL", "globe", false},
    {StreamAction::ActionType::copyToClipboard, "copyToClipboard", "streamAction.typeCopyToClipboard", "doc.on.doc", false},
    {StreamAction::ActionType::soundAlert, "soundAlert", "streamAction.typeSoundAlert", "speaker.wave.2.fill", false},
};
static_assert(rowsInCaseOrder(streamActionKinds));

template <>
struct EnumNames<StreamAction::ActionType> {
    static constexpr auto table = enumNamesOf<StreamAction::ActionType>(streamActionKinds);
};

inline const StreamActionKind &kindOf(StreamAction::ActionType type)
{
    return streamActionKinds[std::size_t(type)];
}

inline const StreamTriggerKind &kindOf(StreamTrigger::TriggerType type)
{
    return streamTriggerKinds[std::size_t(type)];
}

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

    // True when an action changes processes: runs a command, restarts or
    // stops a service or kills what holds a port.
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
