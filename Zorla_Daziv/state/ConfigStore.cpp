/*
 * Reads and writes the JSON files of the configuration folder. load() reads each model file
 * through readFile, falling back for the rules to the legacy file, fills whatever could not be
 * read with empty lists or defaults, and on a first run writes the absent files. readFile tells a
 * missing file, a symbolic link and a file that exists but fails to read or decode apart, and
 * renames only the last. save() passes all five files to AtomicFile::writeTogether; writeRecords
 * writes one file alone.
 */
#include "state/ConfigStore.h"

#include "l10n/TextLookup.h"
#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"
#include "platform/OwnFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

QString ConfigStore::configDirectory() const
{
    // Failing here is not fatal: the reads and writes that follow fail and say so.
    ConfigPaths::ensureConfigDirectory();
    return ConfigPaths::configDirectory();
}

QString ConfigStore::filePath(const QString &fileName) const
{
    // Without a configuration folder no path is made, so nothing lands in "/".
    const QString directory = configDirectory();
    return directory.isEmpty() ? QString() : directory + QLatin1Char('/') + fileName;
}

ProcessFilterRule ConfigStore::defaultProcessFilter()
{
    ProcessFilterRule filter;
    // A new id on each call, so two calls never give equal filters.
    filter.id = QUuid::createUuid();
    filter.name = localized(QStringLiteral("defaultFilter.xcodeApps"));
    filter.filterType = ProcessFilterRule::FilterType::derivedData;
    filter.pattern = QString();
    filter.enabled = true;
    filter.isDefault = true;
    filter.order = 0;
    return filter;
}

void ConfigStore::setAside(const QString &fileName, const QString &reason) const
{
    const QString path = filePath(fileName);
    // The stamp has one-second resolution, hence the numbered suffix below.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    // Two bad copies within one second must not replace each other.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    // When the rename fails the file stays under its name and is only logged; the caller still
    // treats it as absent.
    if (QFile::rename(path, target)) {
        Diagnostics::log(u"ConfigStore", QStringLiteral("⚠️ Set aside unreadable configuration file=%1 renamedTo=%2 reason=%3")
                                             .arg(fileName, QFileInfo(target).fileName(), reason));
    } else {
        Diagnostics::log(u"ConfigStore", QStringLiteral("❌ Cannot set aside unreadable configuration file=%1 reason=%2")
                                             .arg(fileName, reason));
    }
}

template <typename T>
std::optional<QList<T>> ConfigStore::readFile(const QString &fileName) const
{
    const QString path = filePath(fileName);
    const OwnFile::ReadResult read = OwnFile::read(path);
    // A missing file is not an error: nothing is set aside and the caller supplies the default.
    if (read.status == OwnFile::ReadResult::Status::missing)
        return std::nullopt;
    if (read.status == OwnFile::ReadResult::Status::link) {
        // Neither read nor set aside: what it points to is not ours, and
        // the writer refuses it too.
        Diagnostics::log(u"ConfigStore", QStringLiteral("❌ Cannot read configuration file=%1 error=%2").arg(fileName, read.error));
        return std::nullopt;
    }
    // For a failed read the reader's own message becomes the reason; for a read that succeeded it
    // is replaced below by the decode error.
    QString error = read.error;
    std::optional<QList<T>> list;
    if (read.status == OwnFile::ReadResult::Status::ok) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(read.bytes, &parseError);
        // Each of the three decode failures leaves list empty, so the file falls to setAside with
        // its reason.
        if (parseError.error != QJsonParseError::NoError)
            error = parseError.errorString();
        else if (!document.isArray())
            error = QStringLiteral("not a JSON array");
        else
            list = JsonCodec::decodeArray<T>(document.array(), &error);
    }
    // Reached for a failed read as well as a failed decode; links and missing files returned
    // earlier.
    if (!list)
        setAside(fileName, error);
    return list;
}

std::optional<QList<StreamRule>> ConfigStore::readStreamRules() const
{
    // The legacy file is consulted only when the new file is missing or unreadable, and an
    // unreadable new file has already been set aside by then.
    std::optional<QList<StreamRule>> rules = readFile<StreamRule>(streamRulesFile);
    if (rules)
        return rules;
    rules = readFile<StreamRule>(legacyRulesFile);
    if (!rules)
        return std::nullopt;
    // The legacy file goes only once its rules are safe under the new name.
    if (writeRecords(*rules, filePath(streamRulesFile))) {
        if (!QFile::remove(filePath(legacyRulesFile)))
            Diagnostics::log(u"ConfigStore", QStringLiteral("⚠️ Cannot delete the taken-over file=%1").arg(legacyRulesFile));
    }
    return rules;
}

ConfigStore::LoadResult ConfigStore::load() const
{
    // A folder that cannot be made is only logged; the reads below then fail on their own.
    if (!ConfigPaths::ensureConfigDirectory())
        Diagnostics::log(u"ConfigStore", QStringLiteral("❌ Cannot create the configuration folder path=%1")
                                             .arg(ConfigPaths::configDirectory()));

    // Only a missing services file makes a first run; an unreadable one is set
    // aside and the run goes on as a later one with no services.
    const bool firstRun = !OwnFile::exists(filePath(servicesFile));

    std::optional<QList<ServiceConfig>> services = readFile<ServiceConfig>(servicesFile);
    std::optional<QList<EnvironmentProfile>> profiles = readFile<EnvironmentProfile>(profilesFile);
    std::optional<QList<Command>> commands = readFile<Command>(commandsFile);
    std::optional<QList<StreamRule>> streamRules = readStreamRules();
    std::optional<QList<ProcessFilterRule>> filters = readFile<ProcessFilterRule>(processFilterRulesFile);

    LoadResult result;
    result.services = services.value_or(QList<ServiceConfig>());
    result.profiles = profiles.value_or(QList<EnvironmentProfile>());
    result.commands = commands.value_or(QList<Command>());
    // defaultRulesMadeNow tells the caller these rules were made now rather than read.
    result.streamRules = streamRules ? *streamRules : StreamRule::defaultRules();
    result.defaultRulesMadeNow = !streamRules;
    // Without a readable filter file the list holds just the one default filter.
    result.processFilterRules = filters ? *filters : QList<ProcessFilterRule>{defaultProcessFilter()};

    if (firstRun) {
        // Files already in place are kept as read; only the absent ones are seeded.
        writeRecords(result.services, filePath(servicesFile));
        if (!profiles)
            writeRecords(result.profiles, filePath(profilesFile));
        if (!commands)
            writeRecords(result.commands, filePath(commandsFile));
        if (!streamRules)
            writeRecords(result.streamRules, filePath(streamRulesFile));
        if (!filters)
            writeRecords(result.processFilterRules, filePath(processFilterRulesFile));
    }
    return result;
}

bool ConfigStore::save(const Contents &contents) const
{
    // All five files are serialized before anything is written, so a write either takes them all
    // or none.
    const QList<AtomicFile::NamedBytes> files = {
        {servicesFile, fileBytes(JsonCodec::recordArray(contents.services))},
        {profilesFile, fileBytes(JsonCodec::recordArray(contents.profiles))},
        {commandsFile, fileBytes(JsonCodec::recordArray(contents.commands))},
        {streamRulesFile, fileBytes(JsonCodec::recordArray(contents.streamRules))},
        {processFilterRulesFile, fileBytes(JsonCodec::recordArray(contents.processFilterRules))},
    };
    return AtomicFile::writeTogether(configDirectory(), files, u"App", QStringLiteral("configuration"));
}

QByteArray ConfigStore::fileBytes(const QJsonArray &array)
{
    // QJsonObject keeps its keys sorted, so Indented output is sorted too.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

bool ConfigStore::writeArray(const QJsonArray &array, const QString &path)
{
    // A single file, with no tie to the other four as in save().
    return AtomicFile::write(path, fileBytes(array), u"App", QStringLiteral("configuration"));
}
