#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// How a preference's value is kept as text in settings.ini, per type:
// a switch as "true"/"false", a number in decimals, a list as one text
// joined by ", ". Reading never fails: a text that says no value of the
// type gives none, and the reader takes the default (SettingsFile says so
// in the log).
template <typename T>
struct PreferenceText;

template <>
struct PreferenceText<bool> {
    static constexpr const char *typeName = "bool";
    // "true", "1", "yes" and "on" are on; "false", "0", "no" and "off" are
    // off, in any case.
    static std::optional<bool> read(const QString &text);
    static QString write(bool value);
};

template <>
struct PreferenceText<qint64> {
    static constexpr const char *typeName = "integer";
    static std::optional<qint64> read(const QString &text);
    static QString write(qint64 value);
};

template <>
struct PreferenceText<double> {
    static constexpr const char *typeName = "number";
    static std::optional<double> read(const QString &text);
    static QString write(double value);
};

template <>
struct PreferenceText<QString> {
    static constexpr const char *typeName = "text";
    static std::optional<QString> read(const QString &text) { return text; }
    static QString write(const QString &value) { return value; }
};

template <>
struct PreferenceText<QStringList> {
    static constexpr const char *typeName = "list";
    // Pieces between commas, trimmed; empty ones are dropped.
    static std::optional<QStringList> read(const QString &text);
    static QString write(const QStringList &value);
};

template <typename T>
class Preference;

// A preference's key, whatever its type. Only the table below makes keys,
// so a key that is not in the table does not build.
class PreferenceKey
{
public:
    QString key() const { return QLatin1String(m_key); }
    const char *name() const { return m_key; }
    friend bool operator==(const PreferenceKey &a, const PreferenceKey &b) { return a.key() == b.key(); }

private:
    template <typename>
    friend class Preference;
    constexpr explicit PreferenceKey(const char *key)
        : m_key(key)
    {
    }

    const char *m_key;
};

// One preference: its key in settings.ini, the type of its value and the
// value it has while nothing (or nothing readable) is stored.
template <typename T>
class Preference final : public PreferenceKey
{
public:
    using Type = T;
    constexpr const T &defaultValue() const { return m_default; }

private:
    friend struct Preferences;
    constexpr Preference(const char *key, T defaultValue)
        : PreferenceKey(key)
        , m_default(std::move(defaultValue))
    {
    }

    T m_default;
};

// Every key of settings.ini the program reads or writes, with its type and
// default. Read and write them through AppSettings::value()/setValue().
// A new preference is one line here and one in all().
struct Preferences {
    // The popover's shell.
    static inline const Preference<QString> activeProfileId{"activeProfileId", QString()}; // a profile's id; none: no profile
    static constexpr Preference<bool> showAllServices{"showAllServices", false};
    static inline const Preference<QString> appearanceMode{"appearanceMode", QStringLiteral("system")}; // "system", "light", "dark"
    static inline const Preference<QString> appLanguage{"appLanguage", QStringLiteral("system")}; // a language code or "system"

    // General settings.
    static inline const Preference<QString> projectsScanDir{"projectsScanDir", QStringLiteral("~/Projects/github")};
    static constexpr Preference<double> defaultCheckInterval{"defaultCheckInterval", 30.0}; // seconds
    static inline const Preference<QString> terminalCommand{"terminal.command", QString()}; // none: $TERMINAL, then the desktop's

    // Updates.
    static constexpr Preference<bool> automaticUpdateChecks{"updates.automaticChecks", true};
    static constexpr Preference<bool> automaticUpdateDownloads{"updates.automaticDownloads", false};
    static inline const Preference<QString> skippedUpdateVersion{"updates.skippedVersion", QString()};

    // The local HTTP API. A stored port 0 means the default port too.
    static constexpr Preference<qint64> apiPort{"zorlaAPI.port", 19877};
    static constexpr Preference<bool> apiManageEnabled{"zorlaAPI.manageEnabled", false};
    static constexpr Preference<bool> apiLogsEnabled{"zorlaAPI.logsEnabled", false};
    static constexpr Preference<bool> apiRemoteEnabled{"zorlaAPI.remoteEnabled", false};
    static inline const Preference<QStringList> apiAllowedOrigins{"zorlaAPI.allowedOrigins", QStringList()};

    // Stream rules.
    static constexpr Preference<bool> ruleSandboxDryRun{"streamRuleSandbox.dryRun", true};

    // Remote control: the connection's quality and the optimised display mode.
    static inline const Preference<QString> vncEncodingProfile{"vnc.encodingProfile", QStringLiteral("fast")};
    static constexpr Preference<qint64> vncColorDepth{"vnc.colorDepth", 24};
    static constexpr Preference<qint64> vncInputMode{"vnc.inputMode", 1};
    static constexpr Preference<bool> vncScalingEnabled{"vnc.isScalingEnabled", true};
    static constexpr Preference<bool> vncUseDisplayLink{"vnc.useDisplayLink", true};
    static constexpr Preference<bool> vncClipboardEnabled{"vnc.isClipboardEnabled", true};
    static constexpr Preference<bool> vncShared{"vnc.isShared", true};
    static inline const Preference<QString> vncOptimizeTarget{"vnc.optimize.targetResolution", QStringLiteral("w1920")};

    // One-time changes of stored data, each done once.
    static constexpr Preference<bool> defaultStreamRulesSeeded{"defaultStreamRulesV2Seeded", false};
    static constexpr Preference<bool> streamRulesFixSlowResponse{"streamRulesFix_slowResponseRegexV1", false};
    static constexpr Preference<bool> streamRulesFixPortInUseDisabled{"streamRulesFix_portInUseDisabledByDefaultV1", false};
    static constexpr Preference<bool> streamRulesFixKillPort{"streamRulesFix_portInUseKillPortMigrationV1", false};
    static constexpr Preference<bool> commandsServicePrefixMigrated{"commandsServicePrefixMigrationV2Done", false};

    // One row of the table, for listing it.
    struct Entry {
        QString key;
        QString type;
        QString defaultText; // the default as stored
    };
    // Every preference above, in order.
    static QList<Entry> all();
};
