/*
 * Tests the frequency and absence rules of the stream rule engine through an EngineFixture whose
 * clock is moved by hand, so every window and cooldown is crossed at an exact second. Frequency
 * cases feed error lines through evaluateLogLine and read each rule's hit count from frequencyLog.
 * Absence cases advance the clock, call runAbsenceSweep or simulateAbsence, and then read the last
 * activity entry, the absence monitor's lastSeen and the rate gate. Cases that install another
 * language table put English back with a scope guard, so later tests still compare against English
 * text.
 */
#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "l10n/CountedText.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"

#include <QScopeGuard>
#include <QTest>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

namespace {

// The shared line, read as an error line, so each evaluation of it is one hit for a frequency
// rule.
const QString errorLine = QStringLiteral("ERROR: request failed");

} // namespace

class TestRuleFrequencyAbsence : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fifthErrorInAMinuteFiresAndUsesUpHits();
    void hitsOutsideTheWindowDrop();
    void unreadablePatternsNeverFire_data();
    void unreadablePatternsNeverFire();
    void nonErrorLinesAreNoHits();
    void cooldownKeepsHitsFromCounting();
    void launchIsNotSilence();
    void lineResetsTheClock();
    void minutesOfThePattern_data();
    void minutesOfThePattern();
    void firingForEveryServiceUsesTheHourlyCap();
    void sweepAlwaysLogsItself();
    void backdatedSimulationFiresAtOnce();
    void silenceIsToldInTheLanguagesSeconds_data();
    void silenceIsToldInTheLanguagesSeconds();
    void silenceAndItsWindowWriteSecondsOneWay_data();
    void silenceAndItsWindowWriteSecondsOneWay();
    void sweepForgetsDeletedRules();
    void timerRunsTheSweep();
};

void TestRuleFrequencyAbsence::fifthErrorInAMinuteFiresAndUsesUpHits()
{
    EngineFixture f;
    // 5:60 asks for five error lines within 60 s. The lines come 5 s apart, so the fifth lands 20
    // s after the first, well inside the window.
    const StreamRule r = rule(Trigger::frequency, QStringLiteral("5:60"));
    f.setRules({r});
    // Two rounds: if firing left the hits in place, the second round's first line would be the
    // sixth hit and would fire at once.
    for (int round = 0; round < 2; ++round) {
        for (int hit = 1; hit <= 5; ++hit) {
            f.clock.advance(5);
            f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
            QCOMPARE(f.last().kind, hit == 5 ? Kind::ruleMatched : Kind::ruleSkipped);
            QCOMPARE(f.last().detail,
                     text(hit == 5 ? "engineMatch.frequencyReached" : "engineMatch.frequencyUnderThreshold",
                          {integer(hit), QStringLiteral("5:60")}));
            // Said in words, with no count forced on a noun.
            if (hit == 1)
                QCOMPARE(f.last().detail, QStringLiteral("Error lines in the window: 1 (pattern 5:60); under the threshold"));
            if (hit == 5)
                QCOMPARE(f.last().detail, QStringLiteral("Error lines in the window: 5 (pattern 5:60); the threshold is reached"));
        }
        // Firing uses up the rule's hits, so the next round counts from 1 again.
        QCOMPARE(f.engine.frequencyLog().hitCount(r.id), 0);
    }
}

void TestRuleFrequencyAbsence::hitsOutsideTheWindowDrop()
{
    EngineFixture f;
    // 2:60 needs two hits within 60 s. Each line comes 61 s after the one before, when the earlier
    // hit has already left the window, so the count stays at 1 and never fires.
    const StreamRule r = rule(Trigger::frequency, QStringLiteral("2:60"));
    f.setRules({r});
    for (int i = 0; i < 4; ++i) {
        f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
        QCOMPARE(f.last().kind, Kind::ruleSkipped);
        QCOMPARE(f.engine.frequencyLog().hitCount(r.id), 1);
        f.clock.advance(61);
    }
    // Exactly 60 s back is outside the window too.
    f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
    f.clock.advance(60);
    f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
    QCOMPARE(f.engine.frequencyLog().hitCount(r.id), 1);
}

void TestRuleFrequencyAbsence::unreadablePatternsNeverFire_data()
{
    // firesEveryLine marks the patterns that are read and fire on each line. A count of 0 is
    // reached before any hit, and a count of 1 with the largest qint64 window is reached by each
    // line alone. Every other row must be skipped on all six lines.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("firesEveryLine");
    QTest::newRow("one part") << "5" << false;
    QTest::newRow("three parts") << "1:60:1" << false;
    QTest::newRow("empty count") << ":60" << false;
    QTest::newRow("count not a number") << "x:60" << false;
    QTest::newRow("blank") << "1 :60" << false;
    QTest::newRow("count 0") << "0:60" << true;
    // 1:-5 parses, but a negative window drops each hit at once, so even a count of one is never
    // reached.
    QTest::newRow("negative window keeps nothing") << "1:-5" << false;
    QTest::newRow("huge window") << "1:9223372036854775807" << true;
}

void TestRuleFrequencyAbsence::unreadablePatternsNeverFire()
{
    QFETCH(QString, pattern);
    QFETCH(bool, firesEveryLine);
    EngineFixture f;
    f.setRules({rule(Trigger::frequency, pattern)});
    for (int i = 0; i < 6; ++i) {
        f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
        QCOMPARE(f.last().kind, firesEveryLine ? Kind::ruleMatched : Kind::ruleSkipped);
    }
    // Nothing piles up: an unreadable pattern records no hits.
    QCOMPARE(f.engine.frequencyLog().hitCount(f.state.config().streamRules().all().first().id), 0);
}

void TestRuleFrequencyAbsence::nonErrorLinesAreNoHits()
{
    EngineFixture f;
    const StreamRule r = rule(Trigger::frequency, QStringLiteral("1:60"));
    f.setRules({r});
    // A warning line is not an error line, so the frequency rule records no hit and names the
    // level it read.
    f.engine.evaluateLogLine(QStringLiteral("Warning: slow"), f.api.id, false, false);
    QCOMPARE(f.last().detail, QStringLiteral("Not an error line (level Warning)"));
    QCOMPARE(f.engine.frequencyLog().hitCount(r.id), 0);
}

void TestRuleFrequencyAbsence::cooldownKeepsHitsFromCounting()
{
    EngineFixture f;
    // 2:600 with 120 as the fourth argument. The two lines at the same instant reach the count and
    // fire.
    const StreamRule r = rule(Trigger::frequency, QStringLiteral("2:600"), {}, 120);
    f.setRules({r});
    f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
    f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
    for (int i = 0; i < 3; ++i) {
        f.clock.advance(10);
        f.engine.evaluateLogLine(errorLine, f.api.id, false, false);
        QCOMPARE(f.last().detail, text("engineActivity.cooldownRateLimit"));
    }
    QCOMPARE(f.engine.frequencyLog().hitCount(r.id), 0);
}

void TestRuleFrequencyAbsence::launchIsNotSilence()
{
    EngineFixture f;
    // A second service next to the fixture's api service, so one firing affects two services.
    f.state.config().services().append(service(QStringLiteral("web"), 8080));
    // :5 has no text before the colon and 5 minutes after it, which gives a 300 s window of
    // silence from any line.
    const StreamRule r = rule(Trigger::absence, QStringLiteral(":5"), {action(Type::captureToTimeline)});
    f.setRules({r});

    // Silence is counted from the launch: 30 s in, the rule is under its window and is not fired
    // as if no line had ever come.
    f.clock.advance(30);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().kind, Kind::ruleSkipped);
    QCOMPARE(f.last().detail, QStringLiteral("Silent for 30s, under the 300s window"));

    // 30 + 270 = 300 s, and reaching the window exactly is enough to fire.
    f.clock.advance(270);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
    QCOMPARE(f.last().detail, QStringLiteral("Silent for 300s, over the 300s window; 2 services affected"));
    // QTRY_COMPARE polls, so the two captures, one for each affected service, need not exist the
    // moment the sweep returns.
    QTRY_COMPARE(f.state.logs().timelineEntries().size(), 2);
    QCOMPARE(f.state.logs().timelineEntries().first().matchedText, text("engineTrigger.noActivity", {integer(5)}));

    // The firing restarts the clock.
    f.clock.advance(30);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().detail, QStringLiteral("Silent for 30s, under the 300s window"));
}

void TestRuleFrequencyAbsence::lineResetsTheClock()
{
    EngineFixture f;
    // heartbeat:1 watches for lines holding the word, with a 60 s window.
    const StreamRule word = rule(Trigger::absence, QStringLiteral("heartbeat:1"));
    f.setRules({word});
    f.clock.advance(50);
    const qsizetype mark = f.mark();
    // A line without the word leaves the clock alone and adds only the line's own event entry.
    f.engine.evaluateLogLine(QStringLiteral("tick"), f.api.id, false, false);
    QCOMPARE(f.since(mark).size(), 1); // only the event: no entry for a line without the word
    // The word is found whatever its case. The info entry tells that lastSeen moved to the current
    // time.
    f.engine.evaluateLogLine(QStringLiteral("HEARTBEAT ok"), f.api.id, true, false);
    QCOMPARE(f.last().kind, Kind::info);
    QCOMPARE(f.last().detail, text("engineActivity.absenceLastSeenReset"));
    QCOMPARE(f.engine.absence().lastSeen(word.id), std::optional<QDateTime>(f.clock.now));

    // Counted from the heartbeat at 50 s: 59 s later is under the 60 s window, and one more second
    // reaches it and fires.
    f.clock.advance(59);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().kind, Kind::ruleSkipped);
    f.clock.advance(1);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
}

void TestRuleFrequencyAbsence::minutesOfThePattern_data()
{
    QTest::addColumn<QString>("pattern");
    // window is in seconds: the number after the last colon read as minutes, or 300 s when that
    // number is missing or not a number.
    QTest::addColumn<qint64>("window");
    QTest::newRow("text and minutes") << "ready:2" << qint64(120);
    QTest::newRow("empty minutes") << "ready:" << qint64(300);
    QTest::newRow("not a number") << "ready:soon" << qint64(300);
    QTest::newRow("word alone") << "ready" << qint64(300);
    // A bare number is taken as minutes: 7 gives 420 s.
    QTest::newRow("number alone") << "7" << qint64(420);
    // Only the last part is read as minutes: a:9:3 gives 3 × 60 = 180 s.
    QTest::newRow("middle parts ignored") << "a:9:3" << qint64(180);
}

void TestRuleFrequencyAbsence::minutesOfThePattern()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, window);
    EngineFixture f;
    f.setRules({rule(Trigger::absence, pattern)});
    // One second of silence is under every window in the rows, so the skipped detail shows the
    // window as parsed.
    f.clock.advance(1);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().detail, QStringLiteral("Silent for 1s, under the %1s window").arg(window));
}

void TestRuleFrequencyAbsence::firingForEveryServiceUsesTheHourlyCap()
{
    EngineFixture f;
    f.state.config().services().append(service(QStringLiteral("web"), 8080));
    f.state.config().services().append(service(QStringLiteral("db"), 5432));
    // :1 fires after 60 s of silence. The 3 passed as the fifth argument is the hourly cap this
    // test reaches.
    const StreamRule r = rule(Trigger::absence, QStringLiteral(":1"), {}, 0, 3);
    f.setRules({r});
    f.clock.advance(60);
    // The api service plus web and db make three services, and firing for each uses one execution,
    // so a single sweep brings the count to the cap of 3.
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
    QCOMPARE(f.engine.rateGate().executionCount(r.id)->count, 3);
    // Two minutes later the silence is past the window again, but the cap is spent. The refusal is
    // one entry for the rule, with no service name.
    f.clock.advance(120);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().detail, text("engineActivity.cooldownRateLimit"));
    QCOMPARE(f.last().serviceName, std::nullopt);
}

void TestRuleFrequencyAbsence::sweepAlwaysLogsItself()
{
    EngineFixture f;
    // With no rules the sweep still leaves its own eventReceived entry, with a count of 0.
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(kinds(f.engine.activity()), QList<Kind>{Kind::eventReceived});
    QCOMPARE(f.last().detail, localizedCount(QStringLiteral("engineActivity.absenceSweep"), 0));
}

void TestRuleFrequencyAbsence::backdatedSimulationFiresAtOnce()
{
    EngineFixture f;
    // 3600 and 1 would hold back a second real firing within the hour. The simulation is expected
    // to pass them by.
    const StreamRule active = rule(Trigger::absence, QStringLiteral(":5"), {}, 3600, 1);
    StreamRule disabled = rule(Trigger::absence, QStringLiteral("x:5"));
    disabled.enabled = false;
    // The disabled rule shows that backdating also sets the clock of a rule that is not enabled.
    f.setRules({active, disabled});
    // A line a moment before: the silence is the one the clocks were set
    // back to, and the sweep says so.
    f.engine.evaluateLogLine(QStringLiteral("GET / 200"), f.api.id, false, false);
    f.clock.advance(5);
    const qsizetype mark = f.mark();
    // The simulation leaves an info entry about the backdating, then the sweep's own event, then
    // the match, in that order.
    f.engine.simulateAbsence(true, false);
    QCOMPARE(kinds(f.since(mark)), (QList<Kind>{Kind::info, Kind::eventReceived, Kind::ruleMatched}));
    QCOMPARE(f.since(mark).first().detail, text("engineActivity.backdatedAbsence"));
    // Only the api service is configured, hence 1 service. The silence is told as backdated rather
    // than as a number of seconds.
    QCOMPARE(f.last().detail, QStringLiteral("Counted as silent (clock set back), over the 300s window; 1 service affected"));
    QCOMPARE(f.engine.absence().lastSeen(disabled.id), std::optional<QDateTime>(AbsenceMonitor::distantPast()));
    // Again at once: the gate is neither checked nor recorded.
    f.engine.simulateAbsence(true, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
    QCOMPARE(f.engine.rateGate().lastExecution(active.id), std::nullopt);
    QCOMPARE(f.engine.rateGate().executionCount(active.id), std::nullopt);
}

void TestRuleFrequencyAbsence::silenceIsToldInTheLanguagesSeconds_data()
{
    QTest::addColumn<QString>("code");
    // thirty, overADay and backdated are the phrases each language must put where the silence
    // goes, compared inside the table's own template.
    QTest::addColumn<QString>("thirty");
    QTest::addColumn<QString>("overADay");
    QTest::addColumn<QString>("backdated");
    QTest::newRow("en") << "en" << QStringLiteral("Silent for 30s") << QStringLiteral("Silent for more than a day")
                        << QStringLiteral("Counted as silent (clock set back)");
    QTest::newRow("de") << "de" << QStringLiteral(u"Still seit 30\u00A0s") << QStringLiteral("Still seit mehr als einem Tag")
                        << QStringLiteral("Gilt als still (Uhr zurückgestellt)");
    QTest::newRow("ja") << "ja" << QStringLiteral("30秒 無出力") << QStringLiteral("1 日を超えて無出力")
                        << QStringLiteral("無出力とみなす (計時を巻き戻し)");
    QTest::newRow("ar") << "ar" << QStringLiteral(u"صامتة منذ 30\u00A0ث") << QStringLiteral("صامتة منذ أكثر من يوم")
                        << QStringLiteral("تُعدّ صامتة (أُرجعت الساعة)");
    QTest::newRow("ru") << "ru" << QStringLiteral(u"Тишина 30\u00A0с") << QStringLiteral("Тишина больше суток")
                        << QStringLiteral("Считается тишиной (часы переведены назад)");
    // The seconds' word, not its abbreviation, before the postposition.
    QTest::newRow("hi") << "hi" << QStringLiteral("30 सेकंड से मौन") << QStringLiteral("एक दिन से अधिक समय से मौन")
                        << QStringLiteral("मौन माना गया (घड़ी पीछे की गई)");
    // "sinds" takes a moment, not a span: "al ... stil".
    QTest::newRow("nl") << "nl" << QStringLiteral(u"Al 30\u00A0s stil") << QStringLiteral("Al meer dan een dag stil")
                        << QStringLiteral("Telt als stil (klok teruggezet)");
    // No "de" before the number, which would elide before a vowel ("d'1 s").
    QTest::newRow("ca") << "ca" << QStringLiteral(u"Silenci durant 30\u00A0s") << QStringLiteral("Silenci durant més d'un dia")
                        << QStringLiteral("Es compta com a silenci (rellotge endarrerit)");
}

// How long nothing came is said in the table's words: the seconds up to a
// day, then that it was more than a day, and for clocks set back that they
// were, whatever lines came before; never a sign for a number.
void TestRuleFrequencyAbsence::silenceIsToldInTheLanguagesSeconds()
{
    QFETCH(QString, code);
    QFETCH(QString, thirty);
    QFETCH(QString, overADay);
    QFETCH(QString, backdated);
    // Each row installs its language's table. The scope guard brings English back even when a
    // comparison fails and returns early.
    Localization::installTable(LanguageManager::bundle(code));
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    EngineFixture f;
    // Two days' window: a day and more is still under it.
    f.setRules({rule(Trigger::absence, QStringLiteral(":2880"))});
    // At 30 s the seconds are written with the language's own unit.
    f.clock.advance(30);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().detail, text("engineActivity.elapsedUnderThreshold", {thirty, integer(172800)}));
    // No infinity sign stands in for the elapsed time, here or in the backdated case below.
    QVERIFY(!f.last().detail.contains(QChar(0x221E)));
    // day is 86400 s. After 30 + 86370 s the silence is exactly a day, which is not yet more than
    // a day.
    const double day = 24 * 60 * 60;
    f.clock.advance(day - 30);
    f.engine.runAbsenceSweep(false, false);
    QVERIFY2(!f.last().detail.contains(overADay), qPrintable(f.last().detail));
    // At 86401 s the silence is more than a day and is told in words, while still under the 172800
    // s window.
    f.clock.advance(1);
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.last().detail, text("engineActivity.elapsedUnderThreshold", {overADay, integer(172800)}));
    // Backdating fires at once, even with a window of two days. The matched text takes the count
    // form for 1 service.
    f.engine.simulateAbsence(true, false);
    QCOMPARE(f.last().kind, Kind::ruleMatched);
    QCOMPARE(f.last().detail, localizedCount(QStringLiteral("engineActivity.elapsedOverThreshold"), 1, {backdated, integer(172800)}));
    QVERIFY(!f.last().detail.contains(QChar(0x221E)));
}

void TestRuleFrequencyAbsence::silenceAndItsWindowWriteSecondsOneWay_data()
{
    QTest::addColumn<QString>("code");
    // One row for each language table that ships.
    for (const QString &code : LocalizationTable::shippedCodes())
        QTest::newRow(qPrintable(code)) << code;
}

// One row says the silence and the window in seconds: both numbers take the
// unit written one way ("12s" and "300s", "12 秒" and "300 秒"), joined to
// the number by the same space, so that where the silence's unit cannot be
// wrapped away from its number the window's cannot either; whatever the
// case or suffix the window's unit takes after it ("300 mp-es").
void TestRuleFrequencyAbsence::silenceAndItsWindowWriteSecondsOneWay()
{
    QFETCH(QString, code);
    Localization::installTable(LanguageManager::bundle(code));
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    // What follows a number up to the next word or mark: its unit.
    const auto unitAfter = [](const QString &text, const QString &number) {
        const qsizetype at = text.indexOf(number);
        QString unit;
        bool begun = false;
        // When the number is not found, the scan starts past the end and gives an empty unit,
        // which fails the checks below.
        for (qsizetype i = at < 0 ? text.size() : at + number.size(); i < text.size(); ++i) {
            const QChar c = text.at(i);
            // The scan stops at one of the listed separator marks, or at a space once a non-space
            // character has been taken. Spaces before the unit are kept, so the spacing between
            // number and unit is compared as well.
            if (QStringLiteral(u",\uFF0C\u3001\u3002\u00B7;\uFF1B\u060C").contains(c) || (c.isSpace() && begun))
                break;
            begun = begun || !c.isSpace();
            unit += c;
        }
        return unit;
    };
    // 12 s stays under the 300 s window and 312 s goes past it, so both the skipped and the
    // matched wording are checked. Neither number contains 300, so the search for 300 finds the
    // window.
    for (const int elapsed : {12, 312}) {
        EngineFixture f;
        f.setRules({rule(Trigger::absence, QStringLiteral(":5"))});
        f.clock.advance(elapsed);
        f.engine.runAbsenceSweep(false, false);
        const QString row = f.last().detail;
        const QString silence = unitAfter(row, QString::number(elapsed));
        QVERIFY2(!silence.trimmed().isEmpty(), qPrintable(row));
        // The window's unit may carry a case ending after it, so it only has to start with the
        // silence's unit.
        QVERIFY2(unitAfter(row, QStringLiteral("300")).startsWith(silence), qPrintable(row));
    }
}

void TestRuleFrequencyAbsence::sweepForgetsDeletedRules()
{
    EngineFixture f;
    // 9:60 does not fire on a single line, so that line's hit stays in the log.
    const StreamRule frequency = rule(Trigger::frequency, QStringLiteral("9:60"));
    const StreamRule absence = rule(Trigger::absence, QStringLiteral("x:5"));
    f.setRules({frequency, absence});
    // "error x" is an error line and holds x, so it gives the frequency rule a hit and sets the
    // absence rule's lastSeen.
    f.engine.evaluateLogLine(QStringLiteral("error x"), f.api.id, false, false);
    QCOMPARE(f.engine.frequencyLog().hitCount(frequency.id), 1);
    QVERIFY(f.engine.absence().lastSeen(absence.id));
    // With the rules gone, the next sweep drops both the hits and the lastSeen of ids that are no
    // longer configured.
    f.setRules({});
    f.engine.runAbsenceSweep(false, false);
    QCOMPARE(f.engine.frequencyLog().hitCount(frequency.id), 0);
    QCOMPARE(f.engine.absence().lastSeen(absence.id), std::nullopt);
}

void TestRuleFrequencyAbsence::timerRunsTheSweep()
{
    EngineFixture f;
    FdCapture out(STDOUT_FILENO);
    // A 20 ms tick, so several sweeps run within QTRY's wait.
    f.engine.setAbsenceTickInterval(std::chrono::milliseconds(20));
    f.engine.startAbsenceMonitoring();
    QVERIFY(f.engine.isAbsenceMonitoring());
    // With no rules each sweep leaves one entry, so two entries mean the timer ran the sweep at
    // least twice.
    QTRY_VERIFY(f.engine.activity().size() >= 2);
    f.engine.stopAbsenceMonitoring();
    QVERIFY(!f.engine.isAbsenceMonitoring());
    const QString console = out.text();
    // The console starts with the start message and ends with the stop message, with the sweeps'
    // output between them.
    QVERIFY(console.startsWith(QStringLiteral("[StreamRules] Absence monitoring started (30s tick)\n")));
    QVERIFY(console.endsWith(QStringLiteral("[StreamRules] Absence monitoring stopped\n")));
}

ZORLA_TEST(TestRuleFrequencyAbsence)
#include "tst_RuleFrequencyAbsence.moc"
