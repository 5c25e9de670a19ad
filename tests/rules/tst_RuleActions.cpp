/*
 * Tests how StreamRuleEngine::executeActions carries out a rule's actions for the fixture's "api"
 * service. It works through RecordingActionServices, so restarts, stops, kills, launches and URL
 * opens are only recorded. Most tests go through run(), which fires a rule named "R", waits for a
 * given number of activity entries and returns only the entries written after the call. The
 * expected texts are built from the same localization keys and from RuleActionRunner::stepLabel.
 * entriesReadAsSentences instead checks the literal wording in several languages. Delay seconds
 * are scaled through setDelayTiming, so a rule's delay of seconds passes in milliseconds.
 */
#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "common/LanguageTable.h"
#include "rules/RuleActionRunner.h"
#include "rules/SteppedDelay.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(StreamAction)
Q_DECLARE_METATYPE(StreamRuleActivity::Kind)

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;
using Config = StreamAction::ActionConfig;

namespace {

// How the entries name the action at `step` of `steps`.
QString step(qint64 step, qint64 steps, StreamAction::ActionType type, bool dryRun = false)
{
    // Uses the runner's own label function, so expected texts carry exactly the label the engine
    // writes. For example, step(3, 4, restartService, true) labels the third of four actions in a
    // dry run.
    return RuleActionRunner::stepLabel(step, steps, type, dryRun);
}

Config delayed(qint64 seconds)
{
    // Only the delay is set. Every other config field keeps its default.
    Config c;
    c.delaySeconds = seconds;
    return c;
}

// Runs the rule's actions for "api" and waits until `entries` entries were
// written.
QList<StreamRuleActivity> run(EngineFixture &f, const QList<StreamAction> &actions, qsizetype entries,
                              bool dryRun = false, const QString &trigger = QStringLiteral("the line"),
                              const QStringList &captures = {})
{
    // The trigger type and pattern play no part here, because executeActions is called directly
    // rather than reached by matching a line. The name "R" shows up in the console line and in
    // timeline entries.
    StreamRule r = rule(Trigger::logContains, QStringLiteral("x"), actions);
    r.name = QStringLiteral("R");
    // The mark is taken before the call, so entries from earlier runs on the same fixture are left
    // out. commandLaunch runs three times on one fixture.
    const qsizetype mark = f.mark();
    f.engine.executeActions(r, f.api.id, trigger, captures, dryRun);
    // Waits up to 5 s. On a timeout it only warns and returns what it has, so the caller's
    // comparisons fail and show the actual entries.
    if (!QTest::qWaitFor([&] { return f.mark() - mark >= entries; }, 5000))
        qWarning("only %lld entries", qlonglong(f.mark() - mark));
    // The extra 20 ms gives any unexpected later entry time to arrive, so a test comparing the
    // full list of kinds also catches extra entries.
    QTest::qWait(20); // nothing more may follow
    return f.since(mark);
}

} // namespace

class TestRuleActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dryRunOrder();
    void unknownServiceRunsNothing();
    void noActionsOnlyTheConsoleLine();
    void noWaitWithoutPositiveDelay_data();
    void noWaitWithoutPositiveDelay();
    void longDelayWaitsInSteps();
    void delaysNeverEndEarly();
    void defaultsOfTheTexts();
    void commandLaunch();
    void openUrl_data();
    void openUrl();
    void sounds();
    void killPortRefusals_data();
    void killPortRefusals();
    void killPortTellsOfASparedListener();
    void snapshotSurvivesEdits();
    void entriesReadAsSentences_data();
    void entriesReadAsSentences();
    void serviceActionsAreAsksMadeWhenTheRuleFired_data();
    void serviceActionsAreAsksMadeWhenTheRuleFired();
};

void TestRuleActions::dryRunOrder()
{
    EngineFixture f;
    // Four actions give five entries, because the delayed restart first writes an info entry about
    // its wait.
    const QList<StreamRuleActivity> entries =
        run(f, {action(Type::notification), action(Type::killPort), action(Type::restartService, delayed(3)),
                action(Type::captureToTimeline)},
            5, true);
    QCOMPARE(kinds(entries),
             (QList<Kind>{Kind::actionFired, Kind::actionFired, Kind::info, Kind::actionFired, Kind::actionFired}));
    const QString step3 = step(3, 4, Type::restartService, true);
    QCOMPARE(entries.at(0).detail, text("engineActivity.notificationFired",
                                        {step(1, 4, Type::notification, true), QStringLiteral("the line")}));
    QCOMPARE(entries.at(1).detail, text("engineActivity.wouldKillPort",
                                        {step(2, 4, Type::killPort, true), integer(3000)}));
    QCOMPARE(entries.at(2).detail, text("engineActivity.waitingBeforeAction", {step3, integer(3)}));
    QCOMPARE(entries.at(3).detail, text("engineActivity.wouldRestartService", {step3}));
    QCOMPARE(entries.at(4).detail, text("engineActivity.timelineEntryAppended",
                                        {step(4, 4, Type::captureToTimeline, true), QStringLiteral("007AFF")}));
    QCOMPARE(entries.at(4).serviceName, std::optional<QString>(QStringLiteral("api")));
    QCOMPARE(f.services.notifications.size(), 1);
    QCOMPARE(f.state.logs().timelineEntries().size(), 1);
    QVERIFY(f.services.killedPorts.isEmpty());
    QVERIFY(f.services.restarted.isEmpty());
}

void TestRuleActions::unknownServiceRunsNothing()
{
    EngineFixture f;
    const QUuid stranger = QUuid::createUuid();
    FdCapture out(STDOUT_FILENO);
    f.engine.executeActions(rule(Trigger::logContains, QStringLiteral("x")), stranger, QStringLiteral("l"), {}, false);
    QTest::qWait(20);
    // An id missing from the config stops everything before the console line is printed. It writes
    // a single actionFailed entry with no service name and the id in upper case without braces.
    QVERIFY(!out.text().contains(QStringLiteral("executeActions:")));
    QCOMPARE(kinds(f.engine.activity()), QList<Kind>{Kind::actionFailed});
    QCOMPARE(f.last().serviceName, std::nullopt);
    QCOMPARE(f.last().detail, text("engineActivity.noServiceConfig", {stranger.toString(QUuid::WithoutBraces).toUpper()}));
}

void TestRuleActions::noActionsOnlyTheConsoleLine()
{
    EngineFixture f;
    FdCapture out(STDOUT_FILENO);
    const QList<StreamRuleActivity> entries = run(f, {}, 0, true);
    QVERIFY(entries.isEmpty());
    // With no actions no entries are written, but the console line naming the rule, the service,
    // the action count and the dry-run flag is still printed.
    QCOMPARE(out.text(), QStringLiteral("[StreamRules] executeActions: rule=R service=api actions=0 dryRun=true\n"));
}

void TestRuleActions::noWaitWithoutPositiveDelay_data()
{
    QTest::addColumn<qint64>("delay");
    QTest::newRow("0") << qint64(0);
    QTest::newRow("negative") << qint64(-4);
}

void TestRuleActions::noWaitWithoutPositiveDelay()
{
    QFETCH(qint64, delay);
    EngineFixture f;
    const QList<StreamRuleActivity> entries = run(f, {action(Type::stopService, delayed(delay))}, 1);
    // A zero or negative delay writes no waiting entry. The single fired entry and one recorded
    // stop show the action ran straight away.
    QCOMPARE(kinds(entries), QList<Kind>{Kind::actionFired});
    QCOMPARE(f.services.stopped, QList<QUuid>{f.api.id});
}

void TestRuleActions::longDelayWaitsInSteps()
{
    EngineFixture f;
    // A second of 10 ms waited in steps of at most 25 ms: three steps.
    f.engine.setDelayTiming({std::chrono::milliseconds(10), std::chrono::milliseconds(25)});
    QElapsedTimer timer;
    timer.start();
    // Six seconds at 10 ms each is 60 ms, waited as 25 + 25 + 10. The two entries are the wait
    // notice and the restart.
    run(f, {action(Type::restartService, delayed(6))}, 2);
    // The restart cannot come before the full scaled delay, so at least 60 ms must have passed.
    QVERIFY(timer.elapsed() >= 60);
    QCOMPARE(f.services.restarted, QList<QUuid>{f.api.id});
}

void TestRuleActions::delaysNeverEndEarly()
{
    // Waits of 2 s and more, which Qt would time coarsely, all at once.
    const QList<qint64> seconds{20, 21, 23, 27, 31};
    // Here one second lasts 100 ms, so the five waits run from 2000 ms to 3100 ms.
    const DelayTiming timing{std::chrono::milliseconds(100)};
    QObject context;
    // -1 marks a wait that has not finished yet.
    QList<qint64> elapsed(seconds.size(), -1);
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < seconds.size(); ++i)
        SteppedDelay::wait(&context, seconds.at(i), timing, [&, i] { elapsed[i] = clock.elapsed(); });
    QTRY_VERIFY_WITH_TIMEOUT(!elapsed.contains(-1), 30000);
    for (qsizetype i = 0; i < seconds.size(); ++i) {
        // A millisecond for the rounding of the two clocks.
        QVERIFY2(elapsed.at(i) >= seconds.at(i) * 100 - 1,
                 qPrintable(QStringLiteral("%1 ms for %2 ms").arg(elapsed.at(i)).arg(seconds.at(i) * 100)));
    }
}

void TestRuleActions::defaultsOfTheTexts()
{
    EngineFixture f;
    Config body;
    body.notificationBody = QStringLiteral("$LOG_LINE!");
    Config copy;
    copy.clipboardText = QStringLiteral("$SERVICE:$PORT $1 $10 $PID");
    const QString trigger = QStringLiteral(u"👍🏽 $1 $PORT");
    const QList<StreamRuleActivity> entries =
        run(f, {action(Type::notification, body), action(Type::copyToClipboard), action(Type::copyToClipboard, copy),
                action(Type::captureToTimeline)},
            4, false, trigger, {QStringLiteral("a")});
    // A value is inserted once: the line's own "$1" and "$PORT" stay.
    QCOMPARE(f.services.notifications.first(), qMakePair(QStringLiteral("api"), trigger + u'!'));
    // Without a text of its own the trigger text is the template.
    QCOMPARE(f.services.clipboard, (QStringList{QStringLiteral(u"👍🏽 a 3000"), QStringLiteral("api:3000 a a0 $PID")}));
    // "👍🏽 a 3000" is 8 characters as displayed, with the emoji and its skin-tone modifier counting
    // once. It is 11 UTF-16 units long. The entry reports 8.
    QCOMPARE(entries.at(1).detail,
             text("engineActivity.clipboardCopied", {step(2, 4, Type::copyToClipboard), integer(8)}));
    // The timeline entry keeps the raw trigger text, the default color and the rule's name.
    QCOMPARE(f.state.logs().timelineEntries().first().matchedText, trigger);
    QCOMPARE(f.state.logs().timelineEntries().first().colorHex, QStringLiteral("007AFF"));
    QCOMPARE(f.state.logs().timelineEntries().first().ruleName, QStringLiteral("R"));

    // No body and no trigger text.
    f.engine.executeActions(rule(Trigger::logContains, QStringLiteral("x"), {action(Type::notification)}), f.api.id,
                            std::nullopt, {}, false);
    QTRY_COMPARE(f.services.notifications.size(), 2);
    QCOMPARE(f.services.notifications.last().second, text("engineTrigger.eventDetected"));
}

void TestRuleActions::commandLaunch()
{
    EngineFixture f;
    Config empty;
    empty.command = QString();
    Config echo;
    echo.command = QStringLiteral("echo $LOG_LINE > $DIR/out");
    f.services.launchError = std::nullopt;
    QList<StreamRuleActivity> entries =
        run(f, {action(Type::runCommand, empty), action(Type::runCommand), action(Type::runCommand, echo)}, 3, false,
            QStringLiteral("x; touch pwned"));
    // The action with no command at all fails with emptyCommand and is not launched. The other two
    // each record a launch.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::actionFired, Kind::actionFailed, Kind::actionFired}));
    QCOMPARE(entries.at(1).detail, text("engineActivity.emptyCommand", {step(2, 3, Type::runCommand)}));
    QCOMPARE(f.services.launches.size(), 2);
    const RuleActionServices::CommandLaunch &launch = f.services.launches.at(1);
    // $LOG_LINE and $DIR in the command are rewritten as quoted references to the ZD_LOG_LINE and
    // ZD_DIR environment variables. The line's value travels in the environment, so the shell
    // never reads its ";" as a command separator.
    QCOMPARE(launch.shellText, QStringLiteral("echo \"${ZD_LOG_LINE}\" > \"${ZD_DIR}\"/out"));
    QCOMPARE(launch.environment.value(QStringLiteral("ZD_LOG_LINE")), QStringLiteral("x; touch pwned"));
    // The fixture's "~/src/api" working directory is expanded against the home directory.
    QCOMPARE(launch.workingDirectory, QDir::homePath() + QStringLiteral("/src/api"));
    QCOMPARE(entries.at(2).detail,
             text("engineActivity.commandLaunched", {step(3, 3, Type::runCommand), launch.shellText}));

    // A non-empty launchError makes launchCommand report a failure. Its message is repeated in the
    // commandFailed entry.
    f.services.launchError = QStringLiteral("chdir: No such file or directory");
    entries = run(f, {action(Type::runCommand, echo)}, 1, false);
    QCOMPARE(entries.first().detail, text("engineActivity.commandFailed",
                                          {step(1, 1, Type::runCommand), *f.services.launchError}));
    // A dry run launches nothing.
    entries = run(f, {action(Type::runCommand), action(Type::runCommand, echo)}, 2, true);
    QCOMPARE(entries.first().detail, text("engineActivity.emptyCommand", {step(1, 2, Type::runCommand, true)}));
    // 2 launches from the first run plus 1 from the failed launch make 3. The dry run adds none,
    // and its missing command still gets the emptyCommand text.
    QCOMPARE(f.services.launches.size(), 3);
}

void TestRuleActions::openUrl_data()
{
    QTest::addColumn<std::optional<QString>>("url");
    QTest::addColumn<QString>("opened"); // empty: refused
    const auto some = [](const char *text) { return std::optional<QString>(QString::fromUtf8(text)); };
    QTest::newRow("absent") << std::optional<QString>() << "";
    QTest::newRow("empty") << some("") << "";
    // The substituted log line "a b&c=d/.." is percent-encoded, so its space, '&', '=' and '/'
    // cannot change the URL's structure.
    QTest::newRow("values encoded") << some("http://localhost:$PORT/search?q=$LOG_LINE")
                                    << "http://localhost:3000/search?q=a%20b%26c%3Dd%2F..";
    QTest::newRow("https") << some("https://example.test/$SERVICE") << "https://example.test/api";
    // A URL whose scheme would come from a substituted value is refused, whether the value stands
    // first or follows other text.
    QTest::newRow("scheme from a value") << some("$LOG_LINE") << "";
    QTest::newRow("scheme from a value after text") << some("$SERVICE$LOG_LINE") << "";
    // A scheme the user wrote is theirs to choose.
    QTest::newRow("literal file scheme") << some("file:///etc/passwd") << "file:///etc/passwd";
    QTest::newRow("literal mail scheme") << some("mailto:ops@example.test?subject=$SERVICE")
                                         << "mailto:ops@example.test?subject=api";
    // A literal space in the host makes the URL invalid.
    QTest::newRow("blank") << some("http://a b/") << "";
}

void TestRuleActions::openUrl()
{
    QFETCH(std::optional<QString>, url);
    QFETCH(QString, opened);
    EngineFixture f;
    Config c;
    c.url = url;
    // For the refused "$LOG_LINE" row, the trigger is itself a full https URL. The refusal
    // therefore cannot be put down to the line not being a URL.
    const QString trigger = opened.isEmpty() && url == QStringLiteral("$LOG_LINE") ? QStringLiteral("https://evil.test")
                                                                                    : QStringLiteral("a b&c=d/..");
    const QList<StreamRuleActivity> entries = run(f, {action(Type::openURL, c)}, 1, false, trigger);
    const QString label = step(1, 1, Type::openURL);
    if (opened.isEmpty()) {
        QCOMPARE(entries.first().kind, Kind::actionFailed);
        // A configured URL that is refused is echoed as written, before substitution, in
        // urlInvalid. A missing URL gives noUrl.
        QCOMPARE(entries.first().detail, url ? text("engineActivity.urlInvalid", {label, *url})
                                             : text("engineActivity.noUrl", {label}));
        QVERIFY(f.services.openedUrls.isEmpty());
    } else {
        QCOMPARE(entries.first().detail, text("engineActivity.urlOpened", {label, opened}));
        QCOMPARE(f.services.openedUrls, QList<QUrl>{QUrl(opened)});
    }
}

void TestRuleActions::sounds()
{
    EngineFixture f;
    Config frog;
    frog.soundName = QStringLiteral("Frogg");
    const QList<StreamRuleActivity> entries =
        run(f, {action(Type::soundAlert), action(Type::soundAlert, frog), action(Type::captureToTimeline)}, 3);
    // The default sound is "Glass", which the recorder knows. "Frogg" is unknown, so playSound
    // returns false and the entry fails. The timeline capture after it still runs, so one failed
    // action does not stop the rest.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::actionFired, Kind::actionFailed, Kind::actionFired}));
    QCOMPARE(f.services.soundsRequested, (QStringList{QStringLiteral("Glass"), QStringLiteral("Frogg")}));
    QCOMPARE(entries.at(1).detail,
             text("engineActivity.soundUnknown", {step(2, 3, Type::soundAlert), QStringLiteral("Frogg")}));
}

void TestRuleActions::killPortRefusals_data()
{
    QTest::addColumn<qint64>("port");
    QTest::addColumn<ServiceType>("type");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("key");
    // Remote services are refused even in a dry run. Ports 0 and 65536 are out of range, while
    // 65535 is the highest port accepted.
    QTest::newRow("remote") << qint64(3000) << ServiceType::remote << false << "engineActivity.killPortRemote";
    QTest::newRow("remote, dry run") << qint64(3000) << ServiceType::remote << true << "engineActivity.killPortRemote";
    QTest::newRow("port 0") << qint64(0) << ServiceType::local << false << "engineActivity.killPortInvalid";
    QTest::newRow("port 65536") << qint64(65536) << ServiceType::local << false << "engineActivity.killPortInvalid";
    QTest::newRow("port 65535") << qint64(65535) << ServiceType::local << false << "engineActivity.killPortDispatched";
}

void TestRuleActions::killPortRefusals()
{
    QFETCH(qint64, port);
    QFETCH(ServiceType, type);
    QFETCH(bool, dryRun);
    QFETCH(QString, key);
    EngineFixture f;
    ServiceConfig changed = f.api;
    changed.port = port;
    changed.type = type;
    // The changed service replaces the fixture's "api" before the rule runs, so the action reads
    // the new port and type.
    f.state.config().services().replace(changed);
    const QList<StreamRuleActivity> entries = run(f, {action(Type::killPort)}, 1, dryRun);
    // Every row except the dispatched one expects a refusal. A port is recorded only when the kill
    // is dispatched.
    const bool refused = key != QLatin1String("engineActivity.killPortDispatched");
    QCOMPARE(entries.first().kind, refused ? Kind::actionFailed : Kind::actionFired);
    QCOMPARE(entries.first().detail,
             localized(key, {step(1, 1, Type::killPort, dryRun), integer(port)}));
    QCOMPARE(f.services.killedPorts.isEmpty(), refused);
}

// A listener the kill left alone (another service's, another user's) is
// told in the rule's activity, after the kill was dispatched.
void TestRuleActions::killPortTellsOfASparedListener()
{
    EngineFixture f;
    f.services.listenerSpared = true;
    // The recorder reports the spared listener through a zero-delay timer after killPort returns.
    // The info entry therefore comes second, and run waits for two entries.
    const QList<StreamRuleActivity> entries = run(f, {action(Type::killPort)}, 2, false);
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::actionFired, Kind::info}));
    QCOMPARE(entries.at(1).detail,
             localized("engineActivity.killPortHolderLeftAlone", {step(1, 1, Type::killPort), integer(3000)}));
}

void TestRuleActions::snapshotSurvivesEdits()
{
    EngineFixture f;
    f.state.runs().setRunState(f.api.id, ServiceRunState::running, 4242);
    Config c;
    c.clipboardText = QStringLiteral("$PORT $PID");
    c.delaySeconds = 2;
    StreamRule r = rule(Trigger::logContains, QStringLiteral("x"),
                        {action(Type::captureToTimeline), action(Type::killPort, delayed(2)), action(Type::copyToClipboard, c)});
    f.engine.executeActions(r, f.api.id, QStringLiteral("l"), {}, false);
    // Waits until the first action has run, so the edits below land while the delayed kill is
    // still pending.
    QTRY_COMPARE(f.state.logs().timelineEntries().size(), 1);
    ServiceConfig edited = f.api;
    edited.port = 9999;
    f.state.config().services().replace(edited);
    f.state.runs().setRunState(f.api.id, ServiceRunState::running, 7);
    r.actions.clear();
    QTRY_COMPARE(f.services.clipboard.size(), 1);
    // The port, the pid and the action list are taken when the rule fires. The later port 9999,
    // pid 7 and cleared actions have no effect, so the kill targets 3000 and the copy reads "3000
    // 4242".
    QCOMPARE(f.services.killedPorts, QList<quint16>{3000});
    QCOMPARE(f.services.clipboard.first(), QStringLiteral("3000 4242"));
}

void TestRuleActions::serviceActionsAreAsksMadeWhenTheRuleFired_data()
{
    QTest::addColumn<QList<StreamAction>>("actions");
    QTest::addColumn<bool>("stopAskedBefore"); // the service's last ask before the rule fired was a stop still under way
    QTest::addColumn<bool>("askedAfter");      // another ask of the service came after it fired
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("stops");
    QTest::addColumn<QString>("told"); // what the run's last entry says
    const StreamAction restart = action(Type::restartService, delayed(2));
    const StreamAction stop = action(Type::stopService);
    const QString restartLabel = step(1, 1, Type::restartService);
    // The recorder accepts an ask only while the count it is given equals its current count of
    // asks. An accepted ask raises that count by one. The fixture starts at 4. With nothing asked
    // since, the restart made at count 4 is carried out after its delay.
    QTest::newRow("nothing asked since") << QList<StreamAction>{restart} << false << false << 1 << 0
                                         << text("engineActivity.restartServiceCalled", {restartLabel});
    // Moving the count to 5 right after firing makes the rule's ask out of date, so it is called
    // off and nothing is recorded.
    QTest::newRow("asked again before its delay ended") << QList<StreamAction>{restart} << false << true << 0 << 0
                                                        << text("engineActivity.askCalledOff", {restartLabel});
    QTest::newRow("asked again before its stop") << QList<StreamAction>{stop} << false << true << 0 << 0
                                                 << text("engineActivity.askCalledOff", {step(1, 1, Type::stopService)});
    // The service's last ask was a stop still under way, so a restart fired by its output is not
    // carried out.
    QTest::newRow("fired on what a stopping service printed")
        << QList<StreamAction>{restart} << true << false << 0 << 0
        << text("engineActivity.notRestartedAfterStop", {restartLabel});
    // The stop is accepted at count 4, which moves the count to 5 with a stop pending. The restart
    // is still recorded, so it must have been made at 5, following the rule's own stop.
    QTest::newRow("its own stop, then its restart")
        << QList<StreamAction>{stop, action(Type::restartService, delayed(2))} << false << false << 1 << 1
        << text("engineActivity.restartServiceCalled", {step(2, 2, Type::restartService)});
}

// A rule's restart or stop is an ask of the service made when the rule
// fired: an ask of the service after that (a Stop of the user's, another
// rule's) has the last word, and a restart fired by what the service printed
// after a stop was asked of it does not start it again. The rule's own asks
// are its own: its stop does not call off its restart.
void TestRuleActions::serviceActionsAreAsksMadeWhenTheRuleFired()
{
    QFETCH(QList<StreamAction>, actions);
    QFETCH(bool, stopAskedBefore);
    QFETCH(bool, askedAfter);
    QFETCH(int, restarts);
    QFETCH(int, stops);
    QFETCH(QString, told);
    EngineFixture f;
    f.services.asked = {4, stopAskedBefore};
    f.engine.executeActions(rule(Trigger::logContains, QStringLiteral("x"), actions), f.api.id,
                            QStringLiteral("the line"), {}, false);
    // Before any of its actions is carried out.
    if (askedAfter)
        f.services.asked = {5, false};
    // Polls until the run's last entry says the expected text. On failure the actual last entry is
    // printed.
    const auto toldLast = [&] { return !f.engine.activity().isEmpty() && f.last().detail == told; };
    QTRY_VERIFY2(toldLast(), qPrintable(f.engine.activity().isEmpty() ? QString() : f.last().detail));
    QCOMPARE(f.services.restarted.size(), restarts);
    QCOMPARE(f.services.stopped.size(), stops);
}

ZORLA_TEST(TestRuleActions)
void TestRuleActions::entriesReadAsSentences_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<StreamAction>("action");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QString>("start"); // how the entry's text begins
    QTest::addColumn<Kind>("kind");
    // English names of the action types, used to build the expected start of each entry.
    const QHash<Type, QString> names{
        {Type::notification, QStringLiteral("Notification")},
        {Type::runCommand, QStringLiteral("Run Command")},
        {Type::restartService, QStringLiteral("Restart Service")},
        {Type::stopService, QStringLiteral("Stop Service")},
        {Type::killPort, QStringLiteral("Kill Port")},
        {Type::captureToTimeline, QStringLiteral("Capture to Timeline")},
        {Type::openURL, QStringLiteral("Open URL")},
        {Type::copyToClipboard, QStringLiteral("Copy to Clipboard")},
        {Type::soundAlert, QStringLiteral("Sound Alert")},
    };
    // Each kind with what it needs to succeed.
    const auto working = [](Type type) {
        Config c;
        if (type == Type::runCommand)
            c.command = QStringLiteral("true");
        if (type == Type::openURL)
            c.url = QStringLiteral("https://example.test/");
        return action(type, c);
    };
    // One row for every action kind, live and dry run, each with the config it needs to succeed.
    // The stored kind serves only as the row's name.
    for (const StreamActionKind &kind : streamActionKinds) {
        for (const bool dryRun : {false, true}) {
            const QString start = QStringLiteral("Step 1 of 1, ") + names.value(kind.type)
                + (dryRun ? QStringLiteral(" (dry run): ") : QStringLiteral(": "));
            QTest::addRow("%s%s", kind.stored, dryRun ? " dry" : "")
                << QStringLiteral("en") << working(kind.type) << dryRun << start << Kind::actionFired;
        }
    }
    Config unknownSound;
    unknownSound.soundName = QStringLiteral("Frogg");
    Config badUrl;
    badUrl.url = QStringLiteral("not a url");
    // With no command, a dry run still counts as fired, while the live run fails.
    QTest::newRow("no command, dry") << QStringLiteral("en") << action(Type::runCommand) << true
                                     << QStringLiteral("Step 1 of 1, Run Command (dry run): no command to run")
                                     << Kind::actionFired;
    QTest::newRow("no command") << QStringLiteral("en") << action(Type::runCommand) << false
                                << QStringLiteral("Step 1 of 1, Run Command: no command to run") << Kind::actionFailed;
    QTest::newRow("no URL") << QStringLiteral("en") << action(Type::openURL) << false
                            << QStringLiteral("Step 1 of 1, Open URL: no URL to open") << Kind::actionFailed;
    QTest::newRow("bad URL") << QStringLiteral("en") << action(Type::openURL, badUrl) << false
                             << QStringLiteral("Step 1 of 1, Open URL: not a valid URL: not a url") << Kind::actionFailed;
    QTest::newRow("unknown sound") << QStringLiteral("en") << action(Type::soundAlert, unknownSound) << false
                                   << QStringLiteral("Step 1 of 1, Sound Alert: unknown sound Frogg") << Kind::actionFailed;
    // The German and Arabic rows check that the step wording and the action names come from the
    // row's language.
    QTest::newRow("de dry") << QStringLiteral("de") << action(Type::stopService) << true
                            << QStringLiteral("Schritt 1 von 1, Dienst stoppen (Probelauf): ") << Kind::actionFired;
    QTest::newRow("ar no URL") << QStringLiteral("ar") << action(Type::openURL) << false
                               << QStringLiteral("الخطوة 1 من 1، فتح عنوان URL: لا عنوان URL لفتحه") << Kind::actionFailed;
}

// What an action's entry says is a sentence in the user's language: its
// step and the action's own name, never the stored kind or a marker.
void TestRuleActions::entriesReadAsSentences()
{
    QFETCH(QString, language);
    QFETCH(StreamAction, action);
    QFETCH(bool, dryRun);
    QFETCH(QString, start);
    QFETCH(Kind, kind);
    // Sets up the row's language before the engine writes its entry.
    const LanguageTable table(language);
    EngineFixture f;
    const QList<StreamRuleActivity> entries = run(f, {action}, 1, dryRun);
    QCOMPARE(entries.size(), 1);
    const QString detail = entries.first().detail;
    QVERIFY2(detail.startsWith(start), qPrintable(detail));
    QCOMPARE(entries.first().kind, kind);
    // Flags text that looks internal: square brackets, "DRY RUN", "<empty>", the word nil, a
    // camelCase word such as a stored kind or key, or a slash before a digit, as in a count
    // written "1/1".
    static const QRegularExpression internal(
        QStringLiteral("\\[|\\]|DRY RUN|<empty>|\\bnil\\b|\\b[a-z]+[A-Z][A-Za-z]*\\b|/\\d"));
    QVERIFY2(!internal.match(detail).hasMatch(), qPrintable(detail));
}

#include "tst_RuleActions.moc"
