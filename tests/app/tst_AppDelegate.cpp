/*
 * Drives AppDelegate through launch, configuration loading, saving and shell installation inside a
 * TestEnvironment. Each test checks what ends up in DazivState, on disk, in the settings, or on
 * standard output and error. The file-based tests write the five JSON record files themselves with
 * writeRecords, run loadConfiguration, then read the files back or count which ones were
 * rewritten. Several tests create a fresh delegate in the same environment to show that choices
 * and migration flags outlive a restart. The shell tests swap ShellPorts in and out and check the
 * headless answers given where a port is missing.
 */
#include "app/AppDelegate.h"
#include "runtime/DazivNotificationService.h"
#include "common/FdCapture.h"
#include "common/FileAge.h"
#include "common/RecordBuilders.h"
#include "common/ScriptedShell.h"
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

using RecordBuilders::command;
using RecordBuilders::rule;
using RecordBuilders::service;

namespace {

// This stream rule pattern matches any run of four or more digits before "ms"; loading is expected
// to replace it with fixedSlowPattern.
const QString brokenSlowPattern = QStringLiteral("(\\d{4,})ms");
// The replacement only matches such a duration after an HTTP method, a path, a three-digit status
// and an optional "in".
const QString fixedSlowPattern =
    QStringLiteral("(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms");

// Splits captured output into lines, dropping empty ones such as the one after the final newline.
QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A missing or unreadable file gives an empty array, so a comparison against the expected records
// then fails.
QJsonArray readArray(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

// Creates the parent folder first, so files can be laid down before the app has run in this
// environment. A failed open records a test failure, but QVERIFY returns only from this helper.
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
    void launchLoadsTheConfiguration();
    void loadConfigurationWritesOnlyOnChange_data();
    void loadConfigurationWritesOnlyOnChange();
    void firstRunTakesTheDefaultRulesAsCurrent();
    void profileBarChoiceOutlivesARestart();
    void saveAllConfigReportsFailure();
    void installedShellIsUsed();
    void headlessShellAnswers();
};

void TestAppDelegate::launchLoadsTheConfiguration()
{
    // Even from an empty environment, launching leaves eight stream rules in the store.
    TestEnvironment env;
    DazivNotificationService notifications;
    AppDelegate delegate(notifications);
    delegate.applicationDidFinishLaunching();
    QCOMPARE(delegate.dazivState()->config().streamRules().size(), 8);
}

void TestAppDelegate::loadConfigurationWritesOnlyOnChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("filesWritten");

    // Each row says which record list is altered before loading and how many of the five JSON
    // files the load should rewrite. An unchanged set rewrites none, while either single change
    // rewrites all five.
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
    // second copies first and takes a new id, so the two profiles share the name Dev.
    EnvironmentProfile second = first;
    second.id = QUuid::createUuid();
    const QList<EnvironmentProfile> profiles{first, second};
    QList<Command> commands{command(QStringLiteral("deploy everything"))};
    QList<StreamRule> rules = StreamRule::defaultRules();
    // The broken slow-response rule is one the load must change, which forces a rewrite.
    if (change == QLatin1String("rules"))
        rules.append(rule(StreamTrigger::TriggerType::logRegex, brokenSlowPattern));
    // This command is named after a service but has no service ids; the load is expected to link
    // it to api.
    if (change == QLatin1String("commands"))
        commands.append(command(QStringLiteral("api: migrate")));
    const QList<ProcessFilterRule> filters{ConfigStore::defaultProcessFilter()};

    writeRecords(dir + QStringLiteral("/services.json"), services);
    writeRecords(dir + QStringLiteral("/profiles.json"), profiles);
    writeRecords(dir + QStringLiteral("/commands.json"), commands);
    writeRecords(dir + QStringLiteral("/stream-rules.json"), rules);
    writeRecords(dir + QStringLiteral("/process-filter-rules.json"), filters);
    // Ageing the files first lets rewrittenFiles tell afterwards which ones the load wrote.
    FileAge::ageFiles(dir);

    DazivNotificationService notifications;

    AppDelegate delegate(notifications);
    // Standard output is captured and thrown away, so the load's messages stay out of the test
    // log.
    FdCapture quiet(STDOUT_FILENO);
    delegate.loadConfiguration();
    quiet.text();

    DazivState *state = delegate.dazivState();
    QCOMPARE(state->runs().services().size(), 2);
    // The store sorts by order, so api (order 0) comes first although the file lists web first.
    QCOMPARE(state->runs().services().first().config.name, QStringLiteral("api"));
    QCOMPARE(state->config().profiles().all(), profiles);
    // With no stored choice, the first profile in the file becomes active.
    QCOMPARE(state->config().activeProfileId(), std::optional<QUuid>(first.id));
    QCOMPARE(state->config().processFilterRules().all(), filters);
    // settings.ini changes too (the migration flags); only the five files count.
    QCOMPARE(FileAge::rewrittenFiles(dir).filter(QRegularExpression(QStringLiteral("\\.json$"))).size(), filesWritten);

    // The services file still holds the written order, web then api, so the store's sorting is not
    // written back.
    QCOMPARE(readArray(dir + QStringLiteral("/services.json")), JsonCodec::recordArray(services));
    QCOMPARE(readArray(dir + QStringLiteral("/commands.json")), JsonCodec::recordArray(state->config().commands().all()));
    QCOMPARE(readArray(dir + QStringLiteral("/stream-rules.json")), JsonCodec::recordArray(state->config().streamRules().all()));
    if (change == QLatin1String("rules"))
        QCOMPARE(state->config().streamRules().all().last().trigger.pattern, fixedSlowPattern);
    if (change == QLatin1String("commands"))
        QCOMPARE(state->config().commands().all().last().serviceIds, QList<QUuid>{services.at(1).id});
}

// The defaults seeded on a first run are current: no one-time change runs
// on them, now or at the next start.
void TestAppDelegate::firstRunTakesTheDefaultRulesAsCurrent()
{
    TestEnvironment env;
    // The second pass runs against what the first pass saved, so neither the seeding nor a restart
    // may print a "[StreamRules]" message.
    for (int run = 0; run < 2; ++run) {
        DazivNotificationService notifications;
        AppDelegate delegate(notifications);
        FdCapture out(STDOUT_FILENO);
        delegate.loadConfiguration();
        const QString printed = out.text();
        QVERIFY2(!printed.contains(QLatin1String("[StreamRules]")), qPrintable(printed));
        const QList<StreamRule> rules = delegate.dazivState()->config().streamRules().all();
        QCOMPARE(rules.size(), StreamRule::defaultRules().size());
        const StreamRule port = rules.first();
        QCOMPARE(port.name, StreamRule::defaultPortInUse().name);
        QVERIFY(port.enabled);
        QCOMPARE(port.actions.size(), StreamRule::defaultPortInUse().actions.size());
    }
    // All four flags must be set after the runs, so the one-time changes count as done for the
    // seeded defaults.
    for (const Preference<bool> *flag : {&Preferences::defaultStreamRulesSeeded, &Preferences::streamRulesFixSlowResponse,
                                         &Preferences::streamRulesFixPortInUseDisabled, &Preferences::streamRulesFixKillPort})
        QVERIFY2(AppSettings::value(*flag), flag->name());
}

void TestAppDelegate::profileBarChoiceOutlivesARestart()
{
    TestEnvironment env;
    EnvironmentProfile first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("Dev");
    EnvironmentProfile second = first;
    second.id = QUuid::createUuid();
    second.name = QStringLiteral("Demo");
    writeRecords(env.configDirectory() + QStringLiteral("/profiles.json"), QList<EnvironmentProfile>{first, second});
    // Output from all three loads is captured and discarded.
    FdCapture quiet(STDOUT_FILENO);
    {
        // Each block is one run of the app; leaving the block destroys the delegate before the
        // next run starts.
        DazivNotificationService notifications;
        AppDelegate delegate(notifications);
        delegate.loadConfiguration();
        QCOMPARE(delegate.dazivState()->config().activeProfileId(), std::optional<QUuid>(first.id));
        QVERIFY(!delegate.dazivState()->config().showAllServices());
        delegate.dazivState()->config().setActiveProfileId(second.id);
        delegate.dazivState()->config().setShowAllServices(true);
    }
    {
        DazivNotificationService notifications;
        AppDelegate delegate(notifications);
        delegate.loadConfiguration();
        QCOMPARE(delegate.dazivState()->config().activeProfileId(), std::optional<QUuid>(second.id));
        QVERIFY(delegate.dazivState()->config().showAllServices());
        // Turned off again, so the last run starts from the false value that it checks.
        delegate.dazivState()->config().setShowAllServices(false);
    }
    // A kept profile that is gone hands over to the first, as a deletion does.
    writeRecords(env.configDirectory() + QStringLiteral("/profiles.json"), QList<EnvironmentProfile>{first});
    DazivNotificationService notifications;
    AppDelegate delegate(notifications);
    delegate.loadConfiguration();
    QCOMPARE(delegate.dazivState()->config().activeProfileId(), std::optional<QUuid>(first.id));
    QVERIFY(!delegate.dazivState()->config().showAllServices());
    quiet.text();
}

void TestAppDelegate::saveAllConfigReportsFailure()
{
    TestEnvironment env;
    DazivNotificationService notifications;
    AppDelegate delegate(notifications);
    delegate.loadConfiguration();
    // A first save into the real folder succeeds, which shows the failure below comes from the
    // blocker alone.
    QVERIFY(delegate.saveAllConfig());

    // A regular file where the folder should be: no writer gets past it, root included.
    const QString dir = env.configDirectory();
    QVERIFY(QDir(dir).removeRecursively());
    QFile blocker(dir);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    FdCapture capture(STDERR_FILENO);
    QVERIFY(!delegate.saveAllConfig());
    // All or none: the first file that cannot be written says why, and no
    // other is tried.
    const QStringList failures = lines(capture.text()).filter(QStringLiteral("Failed to write configuration"));
    QCOMPARE(failures.size(), 1);
    // services.json is named in the one failure line, so it is the first file the save writes.
    QVERIFY2(failures.first().contains(QStringLiteral("file=services.json")), qPrintable(failures.first()));
    // The failed save leaves the blocking file in place rather than turning it back into a folder.
    QVERIFY(QFileInfo(dir).isFile());
}

void TestAppDelegate::installedShellIsUsed()
{
    TestEnvironment env;
    ScriptedShell shell;
    DazivNotificationService notifications;
    AppDelegate delegate(notifications);
    // All three ports point at the scripted shell.
    delegate.installShell(shell.ports());
    delegate.applicationDidFinishLaunching();
    // Launching sets the shell up exactly once.
    QCOMPARE(shell.setUpCalls, 1);
    delegate.showPopover();
    QCOMPARE(shell.popoverRequests, 1);
    QCOMPARE(delegate.shell().prompter, &shell);
    QCOMPARE(delegate.shell().clipboard, &shell);

    // A port left out keeps the headless answer.
    delegate.installShell({&shell, nullptr, nullptr});
    // Only the first port, the status item, is taken from the shell; the null prompter and
    // clipboard fall back to headless ones.
    QCOMPARE(delegate.shell().statusItem, &shell);
    QVERIFY(delegate.shell().prompter != &shell);
    // The headless prompter answers quitWithoutStopping even when one service is given.
    QCOMPARE(delegate.shell().prompter->askBeforeQuit(1), UserPrompter::QuitAnswer::quitWithoutStopping);
    delegate.applicationWillTerminate();
}

void TestAppDelegate::headlessShellAnswers()
{
    TestEnvironment env;
    DazivNotificationService notifications;
    AppDelegate delegate(notifications);
    // Before any installShell call, all three ports are already filled with headless ones.
    const ShellPorts shell = delegate.shell();
    QVERIFY(shell.statusItem && shell.prompter && shell.clipboard);
    // Headless, quitting never stops services.
    QCOMPARE(shell.prompter->askBeforeQuit(3), UserPrompter::QuitAnswer::quitWithoutStopping);
    // The headless clipboard accepts the text, and the call only has to return.
    shell.clipboard->setText(QStringLiteral("dropped"), ClipboardWriter::Content::sensitive);
    FdCapture capture(STDERR_FILENO);
    delegate.showPopover();
    // Running headless, showing the popover only writes this one line to standard error.
    QCOMPARE(capture.text(), QStringLiteral("[App] Asked to show the popover; running headless\n"));
}

ZORLA_TEST(TestAppDelegate)
#include "tst_AppDelegate.moc"
