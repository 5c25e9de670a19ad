#include "app/AppDelegate.h"

#include "api/ZorlaAPIServer.h"
#include "app/JsonFileWriter.h"
#include "platform/AppSettings.h"
#include "state/Command.h"
#include "state/ConfigStore.h"
#include "state/DazivState.h"
#include "state/EnvironmentProfile.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"

#include <QSet>
#include <QStringView>

#include <cstdio>

namespace {

AppDelegate *sharedDelegate = nullptr;

const QString commandsMigrationFlag = QStringLiteral("commandsServicePrefixMigrationV2Done");
const QString seedingFlag = QStringLiteral("defaultStreamRulesV2Seeded");
const QString fixSlowResponseFlag = QStringLiteral("streamRulesFix_slowResponseRegexV1");
const QString fixPortInUseDisabledFlag = QStringLiteral("streamRulesFix_portInUseDisabledByDefaultV1");
const QString fixKillPortFlag = QStringLiteral("streamRulesFix_portInUseKillPortMigrationV1");

const QString brokenSlowResponsePattern = QStringLiteral("(\\d{4,})ms");
const QString slowResponsePattern =
    QStringLiteral("(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms");
const QString portInUsePattern = QStringLiteral("EADDRINUSE");

// The migrations report to standard output, one flushed line each.
void printLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

struct ServiceMatch {
    QUuid id;
    QString fullName;
    QSet<QString> words;
};

// Maximal runs of letters and digits; everything else separates words.
QSet<QString> wordsOf(const QString &text)
{
    QSet<QString> words;
    QString current;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            current.append(QString::fromUcs4(&c, 1));
        } else if (!current.isEmpty()) {
            words.insert(current);
            current.clear();
        }
    }
    if (!current.isEmpty())
        words.insert(current);
    return words;
}

// Only blanks and tabs are trimmed, not every kind of white space.
QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool isPortInUseRule(const StreamRule &rule)
{
    return rule.trigger.type == StreamTrigger::TriggerType::logContains && rule.trigger.pattern == portInUsePattern;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_dazivState(new DazivState(this))
    , m_configStore(std::make_unique<ConfigStore>())
    , m_apiServer(std::make_unique<ZorlaAPIServer>(m_dazivState, [this] { return saveAllConfig(); }))
{
}

AppDelegate::~AppDelegate()
{
    if (sharedDelegate == this)
        sharedDelegate = nullptr;
}

AppDelegate *AppDelegate::shared()
{
    return sharedDelegate;
}

DazivState *AppDelegate::dazivState() const
{
    return m_dazivState;
}

ConfigStore *AppDelegate::configStore() const
{
    return m_configStore.get();
}

ZorlaAPIServer *AppDelegate::apiServer() const
{
    return m_apiServer.get();
}

void AppDelegate::applicationDidFinishLaunching()
{
    sharedDelegate = this;
    loadConfiguration();
    setupStatusItem();
    setupPopover();
    observeServicesForStatusIcon();
    detectAlreadyRunningServices();
    startLogCapture();
    startHealthMonitoring();
    startAbsenceMonitoring();
    startReconcileTimer();
    applyApiSettings();
    startNetworkPathObserver();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    stopTimersAndTails();
    saveAllConfig();
    stopApiServer();
}

void AppDelegate::loadConfiguration()
{
    const ConfigStore::LoadResult loaded = m_configStore->load();
    m_dazivState->loadServices(loaded.services);
    m_dazivState->setProfiles(loaded.profiles);
    const QList<Command> commands = migrateCommandsServicePrefix(loaded.commands, loaded.services);
    m_dazivState->setCommands(commands);
    const QList<StreamRule> rules = applyStreamRuleFixes(seedDefaultStreamRules(loaded.streamRules));
    m_dazivState->setStreamRules(rules);
    m_dazivState->setProcessFilterRules(loaded.processFilterRules);
    m_dazivState->setActiveProfileId(loaded.profiles.isEmpty() ? std::nullopt
                                                               : std::optional<QUuid>(loaded.profiles.first().id));
    if (commands != loaded.commands || rules != loaded.streamRules)
        writeAllFiles(loaded.services, loaded.profiles, commands, rules, loaded.processFilterRules);
}

bool AppDelegate::saveAllConfig()
{
    QList<ServiceConfig> services;
    services.reserve(m_dazivState->services().size());
    for (const ServiceStatus &status : m_dazivState->services())
        services.append(status.config);
    return writeAllFiles(services, m_dazivState->profiles(), m_dazivState->commands(), m_dazivState->streamRules(),
                         m_dazivState->processFilterRules());
}

bool AppDelegate::writeAllFiles(const QList<ServiceConfig> &services, const QList<EnvironmentProfile> &profiles,
                                const QList<Command> &commands, const QList<StreamRule> &rules,
                                const QList<ProcessFilterRule> &filters)
{
    // Each write stands alone: one failing does not keep the others from trying.
    bool ok = writeJSONFile(services, m_configStore->filePath(ConfigStore::servicesFile));
    ok = writeJSONFile(profiles, m_configStore->filePath(ConfigStore::profilesFile)) && ok;
    ok = writeJSONFile(commands, m_configStore->filePath(ConfigStore::commandsFile)) && ok;
    ok = writeJSONFile(rules, m_configStore->filePath(ConfigStore::streamRulesFile)) && ok;
    ok = writeJSONFile(filters, m_configStore->filePath(ConfigStore::processFilterRulesFile)) && ok;
    return ok;
}

QList<Command> AppDelegate::migrateCommandsServicePrefix(const QList<Command> &commands,
                                                         const QList<ServiceConfig> &services)
{
    if (AppSettings::boolValue(commandsMigrationFlag, false))
        return commands;

    QList<ServiceMatch> matches;
    matches.reserve(services.size());
    for (const ServiceConfig &service : services) {
        const QString fullName = service.name.toLower();
        matches.append({service.id, fullName, wordsOf(fullName)});
    }

    QList<Command> result = commands;
    for (Command &command : result) {
        if (!command.serviceIds.isEmpty())
            continue;
        const qsizetype colon = command.name.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString prefix = trimBlanks(QStringView(command.name).left(colon)).toLower();
        if (prefix.isEmpty())
            continue;
        const ServiceMatch *found = nullptr;
        for (const ServiceMatch &match : matches) {
            if (match.fullName == prefix) {
                found = &match;
                break;
            }
        }
        if (!found) {
            for (const ServiceMatch &match : matches) {
                if (match.words.contains(prefix)) {
                    found = &match;
                    break;
                }
            }
        }
        if (found)
            command.serviceIds = {found->id};
    }
    AppSettings::setValue(commandsMigrationFlag, true);
    return result;
}

QList<StreamRule> AppDelegate::seedDefaultStreamRules(const QList<StreamRule> &rules)
{
    if (AppSettings::boolValue(seedingFlag, false))
        return rules;
    QSet<QString> names;
    for (const StreamRule &rule : rules)
        names.insert(rule.name);
    QList<StreamRule> result = rules;
    for (const StreamRule &rule : StreamRule::defaultRules()) {
        if (names.contains(rule.name))
            continue;
        result.append(rule);
        printLine(QStringLiteral("[StreamRules] Seeded default rule: ") + rule.name);
    }
    AppSettings::setValue(seedingFlag, true);
    return result;
}

QList<StreamRule> AppDelegate::applyStreamRuleFixes(const QList<StreamRule> &rules)
{
    QList<StreamRule> result = rules;

    if (!AppSettings::boolValue(fixSlowResponseFlag, false)) {
        for (StreamRule &rule : result) {
            if (rule.trigger.type == StreamTrigger::TriggerType::logRegex && rule.trigger.pattern == brokenSlowResponsePattern) {
                rule.trigger.pattern = slowResponsePattern;
                printLine(QStringLiteral("[StreamRules] Patched broken regex on rule: ") + rule.name);
            }
        }
        AppSettings::setValue(fixSlowResponseFlag, true);
    }

    if (!AppSettings::boolValue(fixPortInUseDisabledFlag, false)) {
        for (StreamRule &rule : result) {
            if (isPortInUseRule(rule) && rule.enabled) {
                rule.enabled = false;
                printLine(QStringLiteral("[StreamRules] Force-disabled destructive rule: ") + rule.name
                          + QStringLiteral(" (one-time migration — re-enable manually if desired)"));
            }
        }
        AppSettings::setValue(fixPortInUseDisabledFlag, true);
    }

    if (!AppSettings::boolValue(fixKillPortFlag, false)) {
        for (StreamRule &rule : result) {
            if (!isPortInUseRule(rule))
                continue;
            StreamRule fixed = rule;
            for (StreamAction &action : fixed.actions) {
                const std::optional<QString> &command = action.config.command;
                if (action.type == StreamAction::ActionType::runCommand && command
                    && command->contains(QLatin1String("lsof")) && command->contains(QLatin1String("kill"))) {
                    action = StreamAction{action.id, StreamAction::ActionType::killPort, StreamAction::ActionConfig{}};
                }
            }
            fixed.experimentalNote.reset();
            fixed.enabled = true;
            if (fixed != rule) {
                rule = fixed;
                printLine(QStringLiteral("[StreamRules] Upgraded '") + rule.name
                          + QStringLiteral("' to use native killPort action; re-enabled"));
            }
        }
        AppSettings::setValue(fixKillPortFlag, true);
    }
    return result;
}

void AppDelegate::setupStatusItem()
{
    // The status item belongs to the desktop layer, which is not built yet.
}

void AppDelegate::setupPopover()
{
    // The popover and the service manager it reads are not built yet.
}

void AppDelegate::observeServicesForStatusIcon()
{
    // Follows the status item; nothing to keep in step without it.
}

void AppDelegate::detectAlreadyRunningServices()
{
    // The service manager's port probe is not built yet.
}

void AppDelegate::startLogCapture()
{
    // The log-file tails are not built yet.
}

void AppDelegate::startHealthMonitoring()
{
    // The health-check service is not built yet.
}

void AppDelegate::startAbsenceMonitoring()
{
    // The rule engine is not built yet.
}

void AppDelegate::startReconcileTimer()
{
    // Reconciling needs the service manager, which is not built yet.
}

void AppDelegate::applyApiSettings()
{
    m_apiServer->applySettings();
}

void AppDelegate::startNetworkPathObserver()
{
    // The network path observer is not built yet.
}

void AppDelegate::stopTimersAndTails()
{
    // Nothing runs yet that needs stopping before the save.
}

void AppDelegate::stopApiServer()
{
    m_apiServer->stop();
}
