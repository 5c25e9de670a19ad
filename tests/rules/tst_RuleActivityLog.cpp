/*
 * Tests StreamRuleActivityLog, the bounded list of rule-engine activity entries that also prints a
 * console line for each entry, along with the engine's start and clear announcements, manual rule
 * tests and synthetic events. Each test builds its own log on a ManualClock, so timestamps are
 * fixed values. FdCapture on stdout lets the console output be compared byte for byte with what
 * the listed entries say. The checks cover the 200-entry listing limit, wrapping past ringSlots,
 * ids that stay the same once listed, and signals and observation as receivers connect and are
 * destroyed. They also cover console lines written in batches and released by flushConsole.
 */
#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "platform/Diagnostics.h"
#include "rules/SplitTemplate.h"
#include "rules/StreamRuleActivityLog.h"
#include "rules/SyntheticEvent.h"

#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

class TestRuleActivityLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsTheNewest200();
    void receiversComeAndGo();
    void observedWhileAReceiverIsThere();
    void keptEntriesKeepOrderAndIds_data();
    void keptEntriesKeepOrderAndIds();
    void consoleLineBytes_data();
    void consoleLineBytes();
    void consoleLinesOfRepeatedSteps_data();
    void consoleLinesOfRepeatedSteps();
    void engineAnnouncesItselfAndClears();
    void manualTestIgnoresStateAndScope();
    void syntheticEvent_data();
    void syntheticEvent();
};

// Appends 201 entries with details "1" to "201". The log lists only the newest 200, so "1" falls
// out and the first entry is "2". Each append still emits activityChanged and prints its own
// console line, which gives 201 signals and 201 newlines even though only 200 entries are listed.
void TestRuleActivityLog::keepsTheNewest200()
{
    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    int signals_ = 0;
    connect(&log, &StreamRuleActivityLog::activityChanged, this, [&] { ++signals_; });
    // The capture starts before the first append, so every console line the loop prints is in out
    // when the newlines are counted.
    FdCapture out(STDOUT_FILENO);
    for (int i = 1; i <= 201; ++i)
        log.append(Kind::info, std::nullopt, std::nullopt, QString::number(i));
    QCOMPARE(log.entries().size(), 200);
    QCOMPARE(log.entries().first().detail, QStringLiteral("2"));
    QCOMPARE(log.entries().last().detail, QStringLiteral("201"));
    // The clock is never advanced, so the newest entry must carry exactly clock.now. This shows
    // the timestamp comes from the injected clock.
    QCOMPARE(log.entries().last().timestamp, clock.now);
    QCOMPARE(signals_, 201);
    QCOMPARE(out.text().count(u'\n'), 201);
}

// Receivers that go away are told to the log from inside Qt's destruction
// of the receiver, with Qt's lock for it held. Enough receivers that one
// shares the log's lock make a log that asks Qt about its receivers there
// hang; it runs on a thread of its own so the test fails instead.
void TestRuleActivityLog::receiversComeAndGo()
{
    std::promise<int> signalled;
    std::future<int> result = signalled.get_future();
    std::thread worker([&signalled] {
        ManualClock clock;
        StreamRuleActivityLog log(clock.clock());
        int count = 0;
        std::vector<std::unique_ptr<QObject>> receivers;
        for (int i = 0; i < 400; ++i) {
            receivers.push_back(std::make_unique<QObject>());
            // Each lambda has its receiver as context, so it runs only while that receiver lives.
            // The first append runs all 400, and count reaches 400.
            QObject::connect(&log, &StreamRuleActivityLog::activityChanged, receivers.back().get(), [&count] { ++count; });
        }
        log.append(Kind::info, std::nullopt, std::nullopt, QStringLiteral("heard by all"));
        // Destroying every receiver here removes their connections while the log still exists. The
        // second append must finish and add nothing, so count stays at 400.
        receivers.clear();
        log.append(Kind::info, std::nullopt, std::nullopt, QStringLiteral("heard by none"));
        // The count is handed over through the promise, so the main thread reads it only once the
        // worker has got past both appends.
        signalled.set_value(count);
    });
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        worker.detach(); // stuck for good: leave it to the process's end
        QFAIL("the log hung while its receivers went away");
    }
    // The join happens only after the future became ready, which means the worker has already
    // finished its work.
    worker.join();
    QCOMPARE(result.get(), 400);
}

// The engine takes runs of lines together only while nobody hears of each
// entry: once the last receiver went, it may again.
void TestRuleActivityLog::observedWhileAReceiverIsThere()
{
    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    // A new log has no connection, so nobody hears of its entries yet.
    QVERIFY(!log.isObserved());
    auto receiver = std::make_unique<QObject>();
    connect(&log, &StreamRuleActivityLog::activityChanged, receiver.get(), [] {});
    QVERIFY(log.isObserved());
    // Destroying the only receiver drops its connection, and the log must notice this and report
    // that it is no longer observed.
    receiver.reset();
    QVERIFY(!log.isObserved());
}

void TestRuleActivityLog::keptEntriesKeepOrderAndIds_data()
{
    // first is the number of entries appended and then listed; then is the number appended after
    // that listing. With 150 and 100, 250 are made and 200 are kept, "50" to "249". Of the ones
    // listed earlier, "50" to "149" survive and must keep their ids.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::newRow("none, then a few") << 0 << 5;
    QTest::newRow("under the capacity, then past it") << 150 << 100;
    QTest::newRow("full, then one") << 200 << 1;
    QTest::newRow("round twice") << 199 << 401;
    // The ring keeps more than it lists: across its end, and round it.
    const int slots = int(StreamRuleActivityLog::ringSlots);
    // Starting 50 slots before ringSlots and adding 120 makes the newest entries run across the
    // ring's end, so the listing has to join both parts in order.
    QTest::newRow("across the ring's end") << slots - 50 << 120;
    // Starting one slot short of ringSlots and adding ringSlots + 7 wraps the ring more than once
    // after the first listing, so no earlier entry survives.
    QTest::newRow("round the ring twice") << slots - 1 << slots + 7;
}

void TestRuleActivityLog::keptEntriesKeepOrderAndIds()
{
    // Entries listed, then pushed on by newer ones: the survivors keep the
    // ids they were listed with, every id is its own, oldest first.
    QFETCH(int, first);
    QFETCH(int, then);
    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    FdCapture out(STDOUT_FILENO);
    int made = 0;
    for (; made < first; ++made)
        log.append(Kind::info, std::nullopt, std::nullopt, QString::number(made));
    // Records the id each detail had when it was first listed. Survivors are checked against these
    // ids later.
    QHash<QString, QUuid> seen;
    for (const StreamRuleActivity &entry : log.entries())
        seen.insert(entry.detail, entry.id);
    for (; made < first + then; ++made)
        log.append(Kind::info, std::nullopt, std::nullopt, QString::number(made));
    const QList<StreamRuleActivity> kept = log.entries();
    // The kept count is the number made, capped at capacity. Five made gives 5; 600 made gives
    // 200.
    QCOMPARE(kept.size(), std::min(made, int(StreamRuleActivityLog::capacity)));
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        // Entry i must be the i-th of the newest kept.size() details, oldest first. With 250 made
        // and 200 kept, i = 0 is "50" and i = 199 is "249".
        QCOMPARE(kept.at(i).detail, QString::number(made - kept.size() + i));
        QVERIFY(!kept.at(i).id.isNull());
        if (seen.contains(kept.at(i).detail))
            QCOMPARE(kept.at(i).id, seen.value(kept.at(i).detail));
        ids.insert(kept.at(i).id);
    }
    // The set has as many ids as the list has entries only if no id repeats.
    QCOMPARE(ids.size(), kept.size());
    // Listing again with no append in between must give equal entries, ids included.
    QCOMPARE(log.entries(), kept);
}

void TestRuleActivityLog::consoleLineBytes_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<std::optional<QString>>("rule");
    QTest::addColumn<std::optional<QString>>("service");
    QTest::addColumn<QByteArray>("expected");

    // none stands for a missing name, which the log treats apart from an empty one.
    const std::optional<QString> none;
    QTest::newRow("event, no names") << Kind::eventReceived << none << none
                                     << QByteArray("[StreamRules] \xF0\x9F\x93\xA5 [eventReceived] rule=\xE2\x80\x94 "
                                                   "service=\xE2\x80\x94 :: d\xC3\xA9tail\n");
    QTest::newRow("matched") << Kind::ruleMatched << std::optional<QString>(QStringLiteral("R")) << none
                             << QByteArray("[StreamRules] \xE2\x9C\x85 [ruleMatched] rule=R service=\xE2\x80\x94 :: d\xC3\xA9tail\n");
    // An empty name prints nothing after "rule=" and "service=", while a missing name prints the
    // fixed byte sequence the other rows expect.
    QTest::newRow("skipped, empty names") << Kind::ruleSkipped << std::optional<QString>(QString())
                                          << std::optional<QString>(QString())
                                          << QByteArray("[StreamRules] \xE2\x8F\xAD\xEF\xB8\x8F [ruleSkipped] rule= service= :: d\xC3\xA9tail\n");
    QTest::newRow("fired") << Kind::actionFired << std::optional<QString>(QStringLiteral("R"))
                           << std::optional<QString>(QStringLiteral("api"))
                           << QByteArray("[StreamRules] \xE2\x9A\xA1 [actionFired] rule=R service=api :: d\xC3\xA9tail\n");
    QTest::newRow("failed") << Kind::actionFailed << none << std::optional<QString>(QStringLiteral("api"))
                            << QByteArray("[StreamRules] \xE2\x9A\xA0\xEF\xB8\x8F [actionFailed] rule=\xE2\x80\x94 service=api :: d\xC3\xA9tail\n");
    QTest::newRow("info") << Kind::info << none << none
                          << QByteArray("[StreamRules] \xE2\x84\xB9\xEF\xB8\x8F [info] rule=\xE2\x80\x94 service=\xE2\x80\x94 :: d\xC3\xA9tail\n");
}

void TestRuleActivityLog::consoleLineBytes()
{
    QFETCH(Kind, kind);
    QFETCH(std::optional<QString>, rule);
    QFETCH(std::optional<QString>, service);
    QFETCH(QByteArray, expected);

    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    FdCapture out(STDOUT_FILENO);
    // The detail holds a letter outside ASCII, so the comparison also checks how the console line
    // is encoded.
    log.append(kind, rule, service, QStringLiteral(u"détail"));
    // The whole captured output is compared as UTF-8 bytes, so the prefix, kind tag, separators
    // and final newline must all match exactly.
    QCOMPARE(out.text().toUtf8(), expected);
    // The entry keeps the optional names as given, so a missing name and an empty one stay
    // different in the list.
    QCOMPARE(log.entries().first().ruleName, rule);
    QCOMPARE(log.entries().first().serviceName, service);
}

void TestRuleActivityLog::consoleLinesOfRepeatedSteps_data()
{
    QTest::addColumn<int>("steps");     // per log line, the event included
    QTest::addColumn<int>("readEvery"); // entries listed after so many steps
    // Nine steps meet the same slot of the ring every time round; eleven
    // do not.
    QTest::newRow("nine steps, listed now and then") << 9 << 150;
    QTest::newRow("nine steps, listed after each") << 9 << 1;
    QTest::newRow("eleven steps, listed now and then") << 11 << 150;
    QTest::newRow("one step, listed now and then") << 1 << 150;
}

void TestRuleActivityLog::consoleLinesOfRepeatedSteps()
{
    // Line after line of the steps the engine takes, round the ring's end
    // more than once, while names change, texts are made anew (with the same
    // or other words), names go missing or empty and a note comes between:
    // every console line is the "[StreamRules] " line of its entry's
    // consoleText(), and every entry has the texts it was given.
    QFETCH(int, steps);
    QFETCH(int, readEvery);
    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    // The preview template is given with the line and its length. The entry's detail must come out
    // as preview->filled(line), which is what given records for these appends.
    const auto preview = std::make_shared<const SplitTemplate>(QStringLiteral(u"Log line: %1$@ \u2026"));
    const QList<ConsoleText> details = {ConsoleText(QStringLiteral("no substring match")),
                                        ConsoleText(QStringLiteral(u"r\u00e8gle ignor\u00e9e")),
                                        ConsoleText(QStringLiteral("tab\there")), ConsoleText(QString()),
                                        ConsoleText(QStringLiteral(""))};
    // The rule name for k == 1 is an empty string, so empty rule names are mixed in with real ones
    // on every line.
    QList<ConsoleText> rules;
    for (int k = 0; k < steps; ++k)
        rules.append(ConsoleText(k == 1 ? QStringLiteral("") : QStringLiteral("rule %1").arg(k)));
    ConsoleText service(QStringLiteral("api"));
    // Each line makes steps entries: its event plus steps - 1 more. With 9 steps this comes to
    // about 2.5 × ringSlots × 9 / 10 entries, plus 300 extra lines' worth, so the ring wraps more
    // than once.
    const int lines = int(StreamRuleActivityLog::ringSlots) * 5 / (steps + 1) / 2 + 300;

    QByteArray expected;
    QList<StreamRuleActivity> given, listed;
    const auto name = [](const ConsoleText *text) {
        return text ? std::optional<QString>(text->text) : std::nullopt;
    };
    // Lists the log and takes as many entries from its end as have not been read yet, adding each
    // one's expected console line. This works only while that number stays within what the log
    // lists, which readEvery keeps it to.
    const auto read = [&] {
        const QList<StreamRuleActivity> entries = log.entries();
        const qsizetype unread = given.size() - listed.size();
        for (qsizetype i = entries.size() - unread; i < entries.size(); ++i) {
            expected += "[StreamRules] " + Diagnostics::consoleBytes(entries.at(i).consoleText()) + '\n';
            listed.append(entries.at(i));
        }
    };
    const ConsoleText *named = nullptr;
    // Uses one of two append overloads. A ready ConsoleText detail is passed as it is; otherwise
    // the preview template and the line are passed. Each call also records in given what the entry
    // should read, with a null id.
    const auto append = [&](Kind kind, const ConsoleText *rule, const ConsoleText *detail, const QString &line) {
        if (detail)
            log.append(kind, rule, named, *detail, clock.now);
        else
            log.append(kind, rule, named, preview, line, line.size(), clock.now);
        given.append(StreamRuleActivity{QUuid(), clock.now, kind, name(rule), name(named),
                                        detail ? detail->text : preview->filled(line)});
        // Once readEvery entries are unread, they are listed. With readEvery 1 every entry is
        // listed as soon as it is made.
        if (given.size() - listed.size() == readEvery)
            read();
    };

    std::optional<ConsoleText> made;
    FdCapture out(STDOUT_FILENO);
    for (int n = 0; n < lines; ++n) {
        // Each line is 1 ms later than the one before, so entries from different lines never share
        // a timestamp.
        clock.advance(0.001);
        // Another service, then the first again in a text of its own.
        if (n == 300 || n == 450)
            service = ConsoleText(n == 300 ? QStringLiteral("web") : QStringLiteral("api"));
        if (n == 400)
            rules[0] = ConsoleText(QStringLiteral("renamed"));
        named = n % 50 == 7 ? nullptr : &service;
        // A Batch is made on the log for each line and lasts until the end of the loop body, so
        // all of that line's entries are appended while it exists.
        const StreamRuleActivityLog::Batch batch(log);
        // Plain, beyond ASCII, with a control character.
        const QString line = (n % 3 == 0   ? QStringLiteral("GET /cafe %1 ok")
                              : n % 3 == 1 ? QStringLiteral(u"GET /caf\u00e9 %1 ok")
                                           : QStringLiteral("GET /cafe %1\tok"))
                                 .arg(n);
        // The event entry passes no detail, so it takes the preview path with the line.
        append(Kind::eventReceived, nullptr, nullptr, line);
        // A note between the steps, as the engine's count of rules.
        read();
        // n / 300 is 0 for the first 300 lines and 1 for the next 300, so the note's text changes
        // as the run goes on.
        const ConsoleText note(QStringLiteral("evaluateLogLine: %1 enabled rule(s) to check").arg(n / 300));
        log.console(note);
        // The note goes only to the console and adds no entry, so its line is added to expected
        // directly.
        expected += "[StreamRules] " + note.bytes + '\n';
        for (int k = 1; k < steps; ++k) {
            // k = 3, 6, ... give info entries and every other k gives ruleSkipped, so a line's
            // entries mix kinds.
            const Kind kind = k % 3 == 0 ? Kind::info : Kind::ruleSkipped;
            // On every fifth line the k = 2 entry has no rule name at all.
            const ConsoleText *rule = k == 2 && n % 5 == 0 ? nullptr : &rules[k];
            if (k == steps - 1) {
                // Made for this line only, and gone before the next one's
                // is made, which most likely takes the same memory.
                QString words = QStringLiteral("made %1").arg(n % 3 == 0 ? 0 : n, 4, 10, QLatin1Char('0'));
                made.reset();
                made.emplace(std::move(words));
                append(kind, rule, &*made, line);
            } else {
                // The detail moves through the five fixed texts, shifted by n / 200, so the same
                // text object comes back at different steps as the lines go on.
                append(kind, rule, &details.at((k + n / 200) % details.size()), line);
            }
        }
    }
    // A last read lists the entries still unread, so expected covers every entry.
    read();
    // Console lines the log may still hold are written out before the capture is compared.
    log.flushConsole();
    QCOMPARE(out.text().toUtf8(), expected);

    QCOMPARE(listed.size(), given.size());
    for (qsizetype i = 0; i < given.size(); ++i) {
        StreamRuleActivity entry = listed.at(i);
        const StreamRuleActivity &want = given.at(i);
        QVERIFY(!entry.id.isNull());
        // given was built with null ids, so the id is checked for being non-null and then cleared
        // before the entries are compared.
        entry.id = QUuid();
        QVERIFY2(entry == want, qPrintable(QString::number(i)));
        // Qt treats a null QString as equal to an empty one, so nullness is checked separately for
        // the detail and the rule name, which must come back as given.
        QCOMPARE(entry.detail.isNull(), want.detail.isNull());
        QCOMPARE(entry.ruleName && entry.ruleName->isNull(), want.ruleName && want.ruleName->isNull());
    }
}

void TestRuleActivityLog::engineAnnouncesItselfAndClears()
{
    ManualClock clock;
    DazivState state;
    state.config().streamRules().assign({rule(Trigger::logContains, QStringLiteral("a")), rule(Trigger::absence, QStringLiteral(":5"))});
    RecordingActionServices services;
    // The capture starts before the engine is made, so its start-up line is part of the output.
    FdCapture out(STDOUT_FILENO);
    StreamRuleEngine engine(&state, &services, clock.clock());
    engine.evaluateLogLine(QStringLiteral("x"), QUuid::createUuid(), false, false);
    engine.activityLog().clear();
    QVERIFY(engine.activity().isEmpty());
    const QString console = out.text();
    // The start-up line counts the two rules configured just before.
    QVERIFY(console.startsWith(QStringLiteral("[StreamRules] StreamRuleEngine initialized with 2 rule(s)\n")));
    // clear() both empties the activity and prints a console line, which must be the last thing
    // captured.
    QVERIFY(console.endsWith(QStringLiteral("[StreamRules] Activity buffer cleared\n")));
}

void TestRuleActivityLog::manualTestIgnoresStateAndScope()
{
    EngineFixture f;
    StreamAction::ActionConfig copy;
    copy.clipboardText = QStringLiteral("$1 $2");
    StreamRule r = rule(Trigger::logRegex, QStringLiteral(R"((?:GET|POST)\s+\S+\s+\d{3}(?:\s+in)?\s+(\d{4,})ms)"),
                        {action(Type::copyToClipboard, copy)}, 3600, 0);
    // The rule is disabled and its scope names no service, yet manualTest still runs it, as the
    // checks below show.
    r.enabled = false;
    r.appliesTo = RuleScope::specific({});
    f.engine.manualTest(r, f.api.id, false);
    QCOMPARE(f.last().kind, Kind::info);
    QCOMPARE(f.last().detail, text("engineActivity.manualTestInvocation", {QString()}));
    // The regex has one capturing group, because the (?:) groups do not capture. The synthetic
    // event gives "TEST1" for $1 and leaves "$2" as written. QTRY_COMPARE waits because the
    // actions run later.
    QTRY_COMPARE(f.services.clipboard, QStringList{QStringLiteral("TEST1 $2")});

    f.engine.manualTest(r, f.api.id, true);
    QCOMPARE(f.last().detail, text("engineActivity.manualTestInvocation", {text("engineActivity.manualTestDryRun")}));
    // Neither the real run nor the dry run left a last execution in the rate gate for this rule.
    QCOMPARE(f.engine.rateGate().lastExecution(r.id), std::nullopt);
}

void TestRuleActivityLog::syntheticEvent_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("eventText");
    QTest::addColumn<QStringList>("captures");

    QTest::newRow("contains") << Trigger::logContains << "EADDRINUSE"
                              << text("engineSynthetic.logContains", {QStringLiteral("EADDRINUSE")}) << QStringList();
    // The escaped \( is not a group, so there are three groups and three captures, "TEST1" to
    // "TEST3".
    QTest::newRow("regex, three groups") << Trigger::logRegex << R"((a)(b)\(c)"
                                         << text("engineSynthetic.logRegex", {QStringLiteral(R"((a)(b)\(c)")})
                                         << QStringList{"TEST1", "TEST2", "TEST3"};
    // A non-capturing group alone gives no captures.
    QTest::newRow("regex, only (?:") << Trigger::logRegex << "(?:x)" << text("engineSynthetic.logRegex", {QStringLiteral("(?:x)")})
                                     << QStringList();
    // The level pattern "error" is shown as "ERROR" in the event text.
    QTest::newRow("level upper-cased") << Trigger::logLevel << "error"
                                       << text("engineSynthetic.logLevel", {QStringLiteral("ERROR")}) << QStringList();
    QTest::newRow("health") << Trigger::healthCheckFailed << "3"
                            << text("engineSynthetic.healthCheckFailed", {QStringLiteral("3")}) << QStringList();
    QTest::newRow("exit") << Trigger::processExited << "" << text("engineSynthetic.processExited") << QStringList();
    QTest::newRow("frequency") << Trigger::frequency << "5:60" << text("engineSynthetic.frequency") << QStringList();
    // The rows show that "15" is taken from "x:9:15", and that "x:" gives an empty text.
    QTest::newRow("absence") << Trigger::absence << "x:9:15" << text("engineSynthetic.absence", {QStringLiteral("15")})
                             << QStringList();
    QTest::newRow("absence ending in colon") << Trigger::absence << "x:" << text("engineSynthetic.absence", {QString()})
                                             << QStringList();
}

void TestRuleActivityLog::syntheticEvent()
{
    QFETCH(Trigger, trigger);
    QFETCH(QString, pattern);
    QFETCH(QString, eventText);
    QFETCH(QStringList, captures);
    const StreamRule r = rule(trigger, pattern);
    QCOMPARE(SyntheticEvent::eventText(r), eventText);
    QCOMPARE(SyntheticEvent::captures(r), captures);
}

ZORLA_TEST(TestRuleActivityLog)
#include "tst_RuleActivityLog.moc"
