#include "app/AppDelegate.h"
#include "common/FdCapture.h"
#include "common/FileAge.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "state/Command.h"
#include "state/ConfigStore.h"
#include "state/DazivState.h"
#include "state/EnvironmentProfile.h"
#include "state/JsonCodec.h"
#include "state/ProcessFilterRule.h"
#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"
#include "state/StreamRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

const QString brokenSlowPattern = QStringLiteral("(\\d{4,})ms");
const QString fixedSlowPattern =
    QStringLiteral("(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms");

ServiceConfig service(const QString &name, qint64 order = 0)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    config.order = order;
    return config;
}

Command command(const QString &name)
{
    Command c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.command = QStringLiteral("true");
    return c;
}

StreamRule rule(StreamTrigger::TriggerType type, const QString &pattern, bool enabled = true)
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("R");
    r.enabled = enabled;
    r.trigger = StreamTrigger{type, pattern};
    return r;
}

StreamAction runCommand(const QString &text)
{
    StreamAction action;
    action.id = QUuid::createUuid();
    action.type = StreamAction::ActionType::runCommand;
    action.config.command = text;
    action.config.delaySeconds = 2;
    return action;
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList names(const QList<StreamRule> &rules)
{
    QStringList result;
    for (const StreamRule &r : rules)
        result.append(r.name);
    return result;
}

QJsonArray readArray(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

template <typename T>
void writeRecords(const QString &path, const QList<T> &records)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(JsonCodec::recordArray(records)).toJson());
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sharedIsTheLaunchedDelegate();
    void commandsAreLinkedByPrefix_data();
    void commandsAreLinkedByPrefix();
    void commandMigrationRunsOnce();
    void missingDefaultRulesAreSeeded_data();
    void missingDefaultRulesAreSeeded();
    void ruleFixes_data();
    void ruleFixes();
    void loadConfigurationWritesOnlyOnChange_data();
    void loadConfigurationWritesOnlyOnChange();
    void saveAllConfigReportsFailure();
};

void TestAppDelegate::sharedIsTheLaunchedDelegate()
{
    TestEnvironment env;
    QVERIFY(!AppDelegate::shared());
    {
        AppDelegate delegate;
        QVERIFY(!AppDelegate::shared());
        delegate.applicationDidFinishLaunching();
        QCOMPARE(AppDelegate::shared(), &delegate);
        QCOMPARE(delegate.dazivState()->streamRules().size(), 8);
    }
    QVERIFY(!AppDelegate::shared());
}

void TestAppDelegate::commandsAreLinkedByPrefix_data()
{
    QTest::addColumn<QStringList>("serviceNames");
    QTest::addColumn<QStringList>("commandNames");
    QTest::addColumn<QList<int>>("linkedTo"); // index of the service, -1 for none

    QTest::newRow("example") << QStringList{"Web", "API Server"}
                             << QStringList{"api: migrate", "web: build", "Web build", "db: reset"}
                             << QList<int>{1, 0, -1, -1};
    QTest::newRow("blanks trimmed, case ignored") << QStringList{"api"} << QStringList{"API : deploy", "Api:deploy", "\tapi\t: x"}
                                                  << QList<int>{0, 0, 0};
    QTest::newRow("whole name beats an earlier word") << QStringList{"Web API", "api"} << QStringList{"api: x"} << QList<int>{1};
    QTest::newRow("word of two services: the first") << QStringList{"API Server", "Public API"} << QStringList{"api: x"}
                                                     << QList<int>{0};
    QTest::newRow("punctuation separates words") << QStringList{"My-API Server 2"}
                                                 << QStringList{"my: a", "2: b", "my-api server 2: c", "my-api: d", "server 2: e"}
                                                 << QList<int>{0, 0, 0, -1, -1};
    QTest::newRow("empty prefix") << QStringList{"api"} << QStringList{": x", " \t: y"} << QList<int>{-1, -1};
    QTest::newRow("first colon only") << QStringList{"a", "b"} << QStringList{"b: a: c"} << QList<int>{1};
    QTest::newRow("letters beyond ASCII") << QStringList{"Café Über"} << QStringList{"ÜBER: x", "café über: y"}
                                          << QList<int>{0, 0};
    QTest::newRow("no services") << QStringList{} << QStringList{"api: x"} << QList<int>{-1};
}

void TestAppDelegate::commandsAreLinkedByPrefix()
{
    QFETCH(QStringList, serviceNames);
    QFETCH(QStringList, commandNames);
    QFETCH(QList<int>, linkedTo);
    TestEnvironment env;

    QList<ServiceConfig> services;
    for (const QString &name : serviceNames)
        services.append(service(name));
    QList<Command> commands;
    for (const QString &name : commandNames)
        commands.append(command(name));

    const QList<Command> result = AppDelegate::migrateCommandsServicePrefix(commands, services);
    QCOMPARE(result.size(), commands.size());
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QList<QUuid> expected = linkedTo.at(i) < 0 ? QList<QUuid>{} : QList<QUuid>{services.at(linkedTo.at(i)).id};
        QVERIFY2(result.at(i).serviceIds == expected, qPrintable(commandNames.at(i)));
        Command unchangedOtherwise = result.at(i);
        unchangedOtherwise.serviceIds.clear();
        QCOMPARE(unchangedOtherwise, commands.at(i));
    }
    QVERIFY(AppSettings::boolValue(QStringLiteral("commandsServicePrefixMigrationV2Done"), false));
}

void TestAppDelegate::commandMigrationRunsOnce()
{
    TestEnvironment env;
    const QList<ServiceConfig> services{service(QStringLiteral("api")), service(QStringLiteral("web"))};
    // A command that is linked already keeps its link, whatever its prefix says.
    Command linked = command(QStringLiteral("web: build"));
    linked.serviceIds = {services.at(0).id};
    QCOMPARE(AppDelegate::migrateCommandsServicePrefix({linked}, services), QList<Command>{linked});

    const QList<Command> later{command(QStringLiteral("api: x"))};
    QCOMPARE(AppDelegate::migrateCommandsServicePrefix(later, services), later);
}

void TestAppDelegate::missingDefaultRulesAreSeeded_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("added");

    QStringList defaults = names(StreamRule::defaultRules());
    QTest::newRow("none present") << QStringList{} << defaults;
    QTest::newRow("all present") << defaults << QStringList{};
    QStringList renamed = defaults;
    renamed[0] = QStringLiteral("My port rule");
    QTest::newRow("renamed default comes back") << renamed << QStringList{defaults.at(0)};
    QTest::newRow("user rules kept first") << QStringList{"Mine", defaults.at(2)}
                                           << (QStringList{defaults.at(0), defaults.at(1)} + defaults.mid(3));
}

void TestAppDelegate::missingDefaultRulesAreSeeded()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, added);
    TestEnvironment env;

    QList<StreamRule> rules;
    for (const QString &name : existing) {
        StreamRule r = rule(StreamTrigger::TriggerType::logContains, QStringLiteral("x"));
        r.name = name;
        rules.append(r);
    }
    FdCapture capture(STDOUT_FILENO);
    const QList<StreamRule> result = AppDelegate::seedDefaultStreamRules(rules);
    const QString out = capture.text();

    QCOMPARE(result.mid(0, rules.size()), rules);
    QCOMPARE(names(result.mid(rules.size())), added);
    QStringList expectedLines;
    for (const QString &name : added)
        expectedLines.append(QStringLiteral("[StreamRules] Seeded default rule: ") + name);
    QCOMPARE(lines(out), expectedLines);

    // The flag is set: a second call changes nothing.
    QCOMPARE(AppDelegate::seedDefaultStreamRules(rules), rules);
}

void TestAppDelegate::ruleFixes_data()
{
    QTest::addColumn<StreamRule>("input");
    QTest::addColumn<bool>("portFixesDone"); // fix 2 already ran in an earlier version
    QTest::addColumn<StreamRule>("expected");
    QTest::addColumn<QStringList>("printed");

    using T = StreamTrigger::TriggerType;
    const StreamRule broken = rule(T::logRegex, brokenSlowPattern);
    StreamRule patched = broken;
    patched.trigger.pattern = fixedSlowPattern;
    QTest::newRow("broken regex patched") << broken << false << patched
                                          << QStringList{"[StreamRules] Patched broken regex on rule: R"};
    for (const QString &near : {brokenSlowPattern + QLatin1Char(' '), QStringLiteral("(\\d{4,})MS")}) {
        const StreamRule r = rule(T::logRegex, near);
        QTest::addRow("not patched: %s", qPrintable(near)) << r << false << r << QStringList{};
    }
    const StreamRule containsBroken = rule(T::logContains, brokenSlowPattern);
    QTest::newRow("other trigger type not patched") << containsBroken << false << containsBroken << QStringList{};

    StreamRule portRule = rule(T::logContains, QStringLiteral("EADDRINUSE"));
    portRule.actions = {runCommand(QStringLiteral("lsof -ti :3000 | xargs kill -9")), runCommand(QStringLiteral("echo hi"))};
    portRule.experimentalNote = QStringLiteral("careful");
    StreamRule upgraded = portRule;
    upgraded.actions[0] = StreamAction{portRule.actions.at(0).id, StreamAction::ActionType::killPort, {}};
    upgraded.experimentalNote.reset();
    const QString disabledLine = QStringLiteral("[StreamRules] Force-disabled destructive rule: R (one-time migration — re-enable manually if desired)");
    const QString upgradedLine = QStringLiteral("[StreamRules] Upgraded 'R' to use native killPort action; re-enabled");
    QTest::newRow("port rule disabled then upgraded") << portRule << false << upgraded << QStringList{disabledLine, upgradedLine};

    StreamRule fuser = rule(T::logContains, QStringLiteral("EADDRINUSE"));
    fuser.actions = {runCommand(QStringLiteral("fuser -k 3000/tcp"))};
    QTest::newRow("other kill command left alone") << fuser << false << fuser << QStringList{disabledLine, upgradedLine};

    StreamRule disabled = fuser;
    disabled.enabled = false;
    QTest::newRow("disabled rule re-enabled") << disabled << true << fuser << QStringList{upgradedLine};
    QTest::newRow("nothing to upgrade") << fuser << true << fuser << QStringList{};

    StreamRule lowerCase = rule(T::logContains, QStringLiteral("eaddrinuse"));
    lowerCase.actions = {runCommand(QStringLiteral("lsof -ti :3000 | xargs kill"))};
    QTest::newRow("pattern case matters") << lowerCase << false << lowerCase << QStringList{};
}

void TestAppDelegate::ruleFixes()
{
    QFETCH(StreamRule, input);
    QFETCH(bool, portFixesDone);
    QFETCH(StreamRule, expected);
    QFETCH(QStringList, printed);
    TestEnvironment env;
    if (portFixesDone)
        AppSettings::setValue(QStringLiteral("streamRulesFix_portInUseDisabledByDefaultV1"), true);

    FdCapture capture(STDOUT_FILENO);
    const QList<StreamRule> result = AppDelegate::applyStreamRuleFixes({input});
    QCOMPARE(lines(capture.text()), printed);
    QCOMPARE(result, QList<StreamRule>{expected});

    for (const char *flag : {"streamRulesFix_slowResponseRegexV1", "streamRulesFix_portInUseDisabledByDefaultV1",
                             "streamRulesFix_portInUseKillPortMigrationV1"})
        QVERIFY(AppSettings::boolValue(QLatin1String(flag), false));
    // Each fix runs once: the same input now passes untouched.
    QCOMPARE(AppDelegate::applyStreamRuleFixes({input}), QList<StreamRule>{input});
}

void TestAppDelegate::loadConfigurationWritesOnlyOnChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("filesWritten");

    QTest::newRow("nothing changed") << QString() << 0;
    QTest::newRow("rules changed") << QStringLiteral("rules") << 5;
    QTest::newRow("commands changed") << QStringLiteral("commands") << 5;
}

void TestAppDelegate::loadConfigurationWritesOnlyOnChange()
{
    QFETCH(QString, change);
    QFETCH(int, filesWritten);
    TestEnvironment env;
    const QString dir = env.configDirectory();

    // Deliberately out of order: the files keep the loaded order, the store sorts.
    const QList<ServiceConfig> services{service(QStringLiteral("web"), 1), service(QStringLiteral("api"), 0)};
    EnvironmentProfile first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("Dev");
    EnvironmentProfile second = first;
    second.id = QUuid::createUuid();
    const QList<EnvironmentProfile> profiles{first, second};
    QList<Command> commands{command(QStringLiteral("deploy everything"))};
    QList<StreamRule> rules = StreamRule::defaultRules();
    if (change == QLatin1String("rules"))
        rules.append(rule(StreamTrigger::TriggerType::logRegex, brokenSlowPattern));
    if (change == QLatin1String("commands"))
        commands.append(command(QStringLiteral("api: migrate")));
    const QList<ProcessFilterRule> filters{ConfigStore::defaultProcessFilter()};

    writeRecords(dir + QStringLiteral("/services.json"), services);
    writeRecords(dir + QStringLiteral("/profiles.json"), profiles);
    writeRecords(dir + QStringLiteral("/commands.json"), commands);
    writeRecords(dir + QStringLiteral("/stream-rules.json"), rules);
    writeRecords(dir + QStringLiteral("/process-filter-rules.json"), filters);
    FileAge::ageFiles(dir);

    AppDelegate delegate;
    FdCapture quiet(STDOUT_FILENO);
    delegate.loadConfiguration();
    quiet.text();

    DazivState *state = delegate.dazivState();
    QCOMPARE(state->services().size(), 2);
    QCOMPARE(state->services().first().config.name, QStringLiteral("api"));
    QCOMPARE(state->profiles(), profiles);
    QCOMPARE(state->activeProfileId(), std::optional<QUuid>(first.id));
    QCOMPARE(state->processFilterRules(), filters);
    // settings.ini changes too (the migration flags); only the five files count.
    QCOMPARE(FileAge::rewrittenFiles(dir).filter(QRegularExpression(QStringLiteral("\\.json$"))).size(), filesWritten);

    QCOMPARE(readArray(dir + QStringLiteral("/services.json")), JsonCodec::recordArray(services));
    QCOMPARE(readArray(dir + QStringLiteral("/commands.json")), JsonCodec::recordArray(state->commands()));
    QCOMPARE(readArray(dir + QStringLiteral("/stream-rules.json")), JsonCodec::recordArray(state->streamRules()));
    if (change == QLatin1String("rules"))
        QCOMPARE(state->streamRules().last().trigger.pattern, fixedSlowPattern);
    if (change == QLatin1String("commands"))
        QCOMPARE(state->commands().last().serviceIds, QList<QUuid>{services.at(1).id});
}

void TestAppDelegate::saveAllConfigReportsFailure()
{
    TestEnvironment env;
    AppDelegate delegate;
    delegate.loadConfiguration();
    QVERIFY(delegate.saveAllConfig());

    // A regular file where the folder should be: no writer gets past it, root included.
    const QString dir = env.configDirectory();
    QVERIFY(QDir(dir).removeRecursively());
    QFile blocker(dir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FdCapture capture(STDERR_FILENO);
    QVERIFY(!delegate.saveAllConfig());
    const QStringList failures = lines(capture.text()).filter(QStringLiteral("Failed to write configuration"));
    QCOMPARE(failures.size(), 5);
    QVERIFY(QFileInfo(dir).isFile());
}

ZORLA_TEST(TestAppDelegate)
#include "tst_AppDelegate.moc"
