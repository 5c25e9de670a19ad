#pragma once

#include "state/Command.h"
#include "state/EnvironmentProfile.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/StreamRule.h"

#include <QList>
#include <QString>

#include <optional>

// Owns the configuration folder and reads the five model files in it. A
// first run seeds the folder; writing during the run is the save-all's work.
// Main thread only; every read and write here blocks.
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

    struct LoadResult {
        QList<ServiceConfig> services;
        QList<EnvironmentProfile> profiles;
        QList<Command> commands;
        QList<StreamRule> streamRules;
        QList<ProcessFilterRule> processFilterRules;
    };

    // The configuration folder, created (0700) when missing. A folder that
    // cannot be made is not replaced by another: reads and writes then fail.
    QString configDirectory() const;
    // A file of the configuration folder.
    QString filePath(const QString &fileName) const;

    // Reads the five files. Without "services.json" this is a first run: the
    // files that are missing are written with empty lists, the default rules
    // and the default filter. A file that exists but cannot be read or
    // decoded is renamed "<name>.unreadable-<yyyyMMdd-HHmmss>" before anything
    // can overwrite it and counts as absent. Rules of the legacy file are
    // written to "stream-rules.json" before the legacy file is deleted.
    LoadResult load() const;

    // The filter a first run starts with; a new id each time.
    static ProcessFilterRule defaultProcessFilter();

private:
    template <typename T>
    std::optional<QList<T>> readFile(const QString &fileName) const;
    std::optional<QList<StreamRule>> readStreamRules() const;
    void setAside(const QString &fileName, const QString &reason) const;
};
