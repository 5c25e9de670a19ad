#pragma once

#include "state/Command.h"
#include "state/EnvironmentProfile.h"
#include "state/JsonCodec.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// Owns the configuration folder and is the one place that reads and writes
// the five model files in it. A first run seeds the folder. Main thread only;
// every read and write here blocks.
class ConfigStore
{
public:
    static inline const QString servicesFile = QStringLiteral("services.json");
    static inline const QString profilesFile = QStringLiteral("profiles.json");
    static inline const QString commandsFile = QStringLiteral("commands.json");
    static inline const QString streamRulesFile = QStringLiteral("stream-rules.json");
    static inline const QString processFilterRulesFile = QStringLiteral("process-filter-rules.json");
    // Older name of the rules file, taken over once.
    static inline const QString legacyRulesFile = QStringLiteral("error-rules.json");

    struct Contents {
        QList<ServiceConfig> services;
        QList<EnvironmentProfile> profiles;
        QList<Command> commands;
        QList<StreamRule> streamRules;
        QList<ProcessFilterRule> processFilterRules;
        bool operator==(const Contents &) const = default;
    };
    struct LoadResult : Contents {
        // No rules file could be read: the rules are the current defaults,
        // made just now.
        bool defaultRulesMadeNow = false;
    };

    // The configuration folder, created (0700) when missing. A folder that
    // cannot be made is not replaced by another: reads and writes then fail.
    QString configDirectory() const;
    // A file of the configuration folder; empty without one.
    QString filePath(const QString &fileName) const;

    // Reads the five files. Without "services.json" this is a first run: the
    // files that are missing are written with empty lists, the default rules
    // and the default filter. A file that exists but cannot be read or
    // decoded is renamed "<name>.unreadable-<yyyyMMdd-HHmmss>" before anything
    // can overwrite it and counts as absent. Rules of the legacy file are
    // written to "stream-rules.json" before the legacy file is deleted.
    LoadResult load() const;

    // Rewrites the five files, all or none: true when every file was
    // written; on a failure (logged by the writer) every file is as it was,
    // so what the caller undoes in memory matches the disk.
    bool save(const Contents &contents) const;

    // Writes records as one JSON array, pretty-printed with sorted keys,
    // atomically and owner-only. A failure is logged ("[App] ❌ …") and
    // answered as false; the old file then stays.
    template <typename T>
    static bool writeRecords(const QList<T> &records, const QString &path)
    {
        return writeArray(JsonCodec::recordArray(records), path);
    }
    static bool writeArray(const QJsonArray &array, const QString &path);

    // The filter a first run starts with; a new id each time.
    static ProcessFilterRule defaultProcessFilter();

private:
    static QByteArray fileBytes(const QJsonArray &array);
    template <typename T>
    std::optional<QList<T>> readFile(const QString &fileName) const;
    std::optional<QList<StreamRule>> readStreamRules() const;
    void setAside(const QString &fileName, const QString &reason) const;
};
