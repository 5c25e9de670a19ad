/*
 * Tests how StreamRuleEngine evaluates log lines, health-check failures and process exits, using
 * EngineFixture's state, clock, services and activity. Helpers run the same input in a fresh
 * fixture two ways: lines captured and matched by the engine, and lines prepared ahead through
 * linePreparation. They then require the same entries, console output and clocks (rate gate,
 * frequency hits, silence) from both. The cases include quiet runs taken together, rules edited
 * partway, right-to-left text and wrapping past the activity ring. Other tests check match details
 * for each trigger, scope, cooldown and hourly caps, simulated events, health thresholds and
 * guards, plural forms in several languages, and the regex step budget. Entry ids are cleared
 * before comparing because each run makes its own.
 */
#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/LanguageTable.h"
#include "common/TestMain.h"
#include "l10n/CountedText.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "rules/RuleText.h"

#include <QScopeGuard>
#include <QTest>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

// Registers the optional exit code as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(std::optional<qint32>)

namespace {

// What `evaluate` does to a fresh engine with `rules`: its activity (without
// the ids, made fresh for each entry) and its console lines.
std::pair<QList<StreamRuleActivity>, QString> activityOf(const QList<StreamRule> &rules,
                                                          const std::function<void(EngineFixture &)> &evaluate)
{
    // A fresh fixture for each call means two runs start from the same clock and state, so their
    // entries can be compared field by field.
    EngineFixture f;
    f.setRules(rules);
    // The capture starts after setRules, so only what evaluate prints is collected.
    FdCapture out(STDOUT_FILENO);
    evaluate(f);
    // Flushing writes any console lines the engine still holds before the captured text is read.
    f.engine.flushConsole();
    QList<StreamRuleActivity> entries = f.engine.activity();
    // Ids are created anew for each entry and would never match between two runs, so they are
    // cleared.
    for (StreamRuleActivity &entry : entries)
        entry.id = QUuid();
    return std::pair(entries, out.text());
}

// What a fresh engine with `rules` makes of `reads` (one second apart),
// either as captured lines or as lines prepared ahead: its activity without
// the ids, its console lines, and its clocks (each rule's last execution,
// hourly count, frequency hits and silence clock). `edit`, when set, is
// called on every entry that is listed; it may edit the rules.
struct Outcome {
    QList<StreamRuleActivity> entries;
    QString console;
    QStringList clocks;
};

Outcome outcomeOf(const QList<StreamRule> &rules, const QList<QStringList> &reads, bool prepared,
                  const std::function<void(EngineFixture &)> &edit = {})
{
    EngineFixture f;
    f.setRules(rules);
    // The engine is the connection's context, and edit runs on every appended entry while
    // evaluation is still going on. This lets it change the rules between one line and the next.
    if (edit)
        QObject::connect(&f.engine.activityLog(), &StreamRuleActivityLog::activityChanged, &f.engine,
                         [&f, edit] { edit(f); });
    Outcome outcome;
    {
        FdCapture out(STDOUT_FILENO);
        for (const QStringList &lines : reads) {
            // linePreparation() gives a callable, and here it is applied to the lines on the
            // test's thread before the engine takes them.
            if (prepared)
                f.engine.evaluatePreparedLines(lines, f.api.id, f.engine.linePreparation()(lines));
            else
                f.engine.evaluateCapturedLines(lines, f.api.id);
            // Each read is one second after the one before, so cooldowns, windows and silence
            // clocks move forward between reads.
            f.clock.advance(1);
        }
        f.engine.flushConsole();
        outcome.console = out.text();
    }
    outcome.entries = f.engine.activity();
    for (StreamRuleActivity &entry : outcome.entries)
        entry.id = QUuid();
    // A missing time prints as "never", so a rule that never ran still gives a fixed string.
    const auto time = [](const std::optional<QDateTime> &at) {
        return at ? at->toString(Qt::ISODateWithMs) : QStringLiteral("never");
    };
    for (const StreamRule &rule : f.state.config().streamRules()) {
        const std::optional<RuleRateGate::Count> count = f.engine.rateGate().executionCount(rule.id);
        // One string per rule in the configured order. A rule with no count shows -1 and "never"
        // for its window start. Example: "rule-boom ran never, -1 in window from never, 0 hits,
        // seen never".
        outcome.clocks.append(QStringLiteral("%1 ran %2, %3 in window from %4, %5 hits, seen %6")
                                  .arg(rule.name, time(f.engine.rateGate().lastExecution(rule.id)))
                                  .arg(count ? count->count : -1)
                                  .arg(time(count ? std::optional(count->windowStart) : std::nullopt))
                                  .arg(f.engine.frequencyLog().hitCount(rule.id))
                                  .arg(time(f.engine.absence().lastSeen(rule.id))));
    }
    return outcome;
}

// Lines that match nothing, each its own.
QStringList quietLines(int count, const QString &start = QStringLiteral("GET /items"))
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("%1/%2 200 in 3ms").arg(start).arg(i));
    return lines;
}

QStringList texts(std::initializer_list<const char *> lines)
{
    QStringList list;
    for (const char *line : lines)
        list.append(QString::fromUtf8(line));
    return list;
}

// A rule of every kind a line can meet: a few that fire, a level rule with a
// cooldown, silence clocks reset by any line and by some.
QList<StreamRule> everyKind()
{
    return {rule(Trigger::logContains, QStringLiteral("boom"), {action(Type::captureToTimeline)}),
            rule(Trigger::logRegex, QStringLiteral("took (\\d+)ms")),
            rule(Trigger::logLevel, QStringLiteral("error"), {}, 30),
            rule(Trigger::frequency, QStringLiteral("3:60")),
            rule(Trigger::absence, QStringLiteral(":5")),
            rule(Trigger::absence, QStringLiteral("beat:5")),
            rule(Trigger::healthCheckFailed, QStringLiteral("3")),
            rule(Trigger::processExited, QString())};
}

} // namespace

// Lets the rule lists and the lists of reads serve as QTest data columns.
Q_DECLARE_METATYPE(QList<StreamRule>)
Q_DECLARE_METATYPE(QList<QStringList>)

class TestRuleEvaluation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyRuleListLogsEventOnly();
    void linesOfOneReadAreEvaluatedAsOneByOne();
    void preparedLinesAreEvaluatedAsCapturedLines();
    void ruleEditedWhileLinesWaitAppliesToThem();
    void quietRunsAreEvaluatedAsCapturedLines_data();
    void quietRunsAreEvaluatedAsCapturedLines();
    void quietRunsSetLinesApartAsCapturedLines_data();
    void quietRunsSetLinesApartAsCapturedLines();
    void ruleEditedInTheMiddleOfAReadAppliesToTheRest();
    void disabledRuleAddsNoEntry();
    void lineMatching_data();
    void lineMatching();
    void matchedLineRunsActionsAfterEvaluation();
    void previewIsFirst120Characters();
    void scope();
    void rateGate_data();
    void rateGate();
    void cooldownSkipsEveryLineBeforeMatching();
    void simulatedIgnoresAndKeepsGate();
    void healthThreshold_data();
    void healthThreshold();
    void healthProductionGuard_data();
    void healthProductionGuard();
    void healthFailureIsToldInTheLanguagesForms_data();
    void healthFailureIsToldInTheLanguagesForms();
    void processExitFiresEveryRuleInScope_data();
    void processExitFiresEveryRuleInScope();
    void expressionOverItsBudgetIsReportedOnceAndSkippedUntilEdited();
};

void TestRuleEvaluation::emptyRuleListLogsEventOnly()
{
    EngineFixture f;
    FdCapture out(STDOUT_FILENO);
    // Sent with no rules configured, so the only entry should be the event.
    f.engine.evaluateLogLine(QStringLiteral("hello"), f.api.id, false, false);
    f.engine.flushConsole();
    const QString console = out.text();
    QCOMPARE(kinds(f.engine.activity()), QList<Kind>{Kind::eventReceived});
    // The fixture's service is named "api", and that name is attached to the event.
    QCOMPARE(f.last().serviceName, std::optional<QString>(QStringLiteral("api")));
    QCOMPARE(f.last().detail, text("engineActivity.logLinePreview", {QStringLiteral("hello")}));
    // The console still reports how many enabled rules there were to check, here 0.
    QVERIFY(console.endsWith(QStringLiteral("[StreamRules] evaluateLogLine: 0 enabled rule(s) to check\n")));
}

// The captured lines of one read go through the rules as if given one by one
// at the same moment: the same entries, console lines and actions, in order.
void TestRuleEvaluation::linesOfOneReadAreEvaluatedAsOneByOne()
{
    // A null QString is among the lines, so an empty line must be handled the same way in both
    // paths.
    const QStringList lines{QStringLiteral("boom one"), QStringLiteral("quiet"), QString(),
                            QStringLiteral("boom two")};
    const QList<StreamRule> rules{rule(Trigger::logContains, QStringLiteral("boom")),
                                  rule(Trigger::logRegex, QStringLiteral("^q"))};
    const auto run = [&](bool together) {
        return activityOf(rules, [&](EngineFixture &f) {
            if (together) {
                f.engine.evaluateCapturedLines(lines, f.api.id);
            } else {
                for (const QString &line : lines)
                    f.engine.evaluateCapturedLine(line, f.api.id);
            }
        });
    };
    // Each run uses a fresh fixture, so the first run's gate and clocks do not affect the second.
    const auto [separate, separateConsole] = run(false);
    const auto [together, togetherConsole] = run(true);
    // There are more entries than lines, so rule entries were made and the comparison covers more
    // than events.
    QVERIFY(separate.size() > lines.size());
    QCOMPARE(together, separate);
    QCOMPARE(togetherConsole, separateConsole);
}

// Lines whose matching was worked out ahead, on the thread that read them,
// cause the very entries, console lines, clocks and actions as lines
// matched by the engine itself.
void TestRuleEvaluation::preparedLinesAreEvaluatedAsCapturedLines()
{
    const QStringList lines{QStringLiteral("boom one"), QStringLiteral("quiet"), QString(),
                            QStringLiteral("ERROR took 2400ms"), QStringLiteral("Größe BOOM!"),
                            QStringLiteral("[err] aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!"),
                            QStringLiteral("fatal: took 12ms"), QString(200, QLatin1Char('x'))};
    const QList<StreamRule> rules{rule(Trigger::logContains, QStringLiteral("BOOM")),
                                  rule(Trigger::logRegex, QStringLiteral("took (\\d+)ms")),
                                  rule(Trigger::logRegex, QStringLiteral("(a+)+$")),
                                  rule(Trigger::logLevel, QStringLiteral("error")),
                                  rule(Trigger::frequency, QStringLiteral("2:60")),
                                  rule(Trigger::absence, QStringLiteral("quiet:5")),
                                  rule(Trigger::absence, QStringLiteral(":5")),
                                  rule(Trigger::processExited, QString())};
    qint64 matchedHere = -1;
    const auto run = [&](bool prepared) {
        return activityOf(rules, [&](EngineFixture &f) {
            if (prepared)
                f.engine.evaluatePreparedLines(lines, f.api.id, f.engine.linePreparation()(lines));
            else
                f.engine.evaluateCapturedLines(lines, f.api.id);
            // Set inside each run, so after the second run it holds the prepared run's count.
            matchedHere = f.engine.linesMatchedHere();
        });
    };
    const auto [matched, matchedConsole] = run(false);
    // Without preparation the engine matched all eight lines itself.
    QCOMPARE(matchedHere, lines.size());
    const auto [prepared, preparedConsole] = run(true);
    // Matched where they were read: none of them again here.
    QCOMPARE(matchedHere, 0);
    // At least three entries per line, on average, show that several rules produced entries, not
    // just events.
    QVERIFY(matched.size() > 3 * lines.size());
    QCOMPARE(prepared, matched);
    QCOMPARE(preparedConsole, matchedConsole);
}

// A rule edited after its lines were read, before the engine took them,
// applies to them as it is by then.
void TestRuleEvaluation::ruleEditedWhileLinesWaitAppliesToThem()
{
    EngineFixture f;
    StreamRule contains = rule(Trigger::logContains, QStringLiteral("boom"));
    f.setRules({contains});
    const QStringList lines{QStringLiteral("boom"), QStringLiteral("bang")};
    // Prepared while the pattern is still "boom".
    const PreparedRuleLines prepared = f.engine.linePreparation()(lines);
    contains.trigger.pattern = QStringLiteral("bang");
    // The rule changes in the state after preparation and before evaluation.
    f.state.config().streamRules().replace(contains);
    const qsizetype mark = f.mark();
    f.engine.evaluatePreparedLines(lines, f.api.id, prepared);
    // Because the rule changed, every prepared line is matched again by the engine, so the count
    // is the number of lines.
    QCOMPARE(f.engine.linesMatchedHere(), lines.size());
    const QList<StreamRuleActivity> entries = f.since(mark);
    // Under the new pattern "boom" is skipped and "bang" matches, so the earlier preparation was
    // not used.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::eventReceived, Kind::ruleSkipped, Kind::eventReceived,
                                          Kind::ruleMatched}));
    QCOMPARE(entries.at(3).detail, text("engineMatch.contains", {QStringLiteral("bang")}));
}

// Runs of lines that fire no rule are taken together: what they leave (the
// entries that can be listed, every console line, the clocks) is what the
// lines leave one by one, around the lines that fire, across reads and past
// the end of the activity ring.
void TestRuleEvaluation::quietRunsAreEvaluatedAsCapturedLines_data()
{
    QTest::addColumn<QList<StreamRule>>("rules");
    QTest::addColumn<QList<QStringList>>("reads");
    using Reads = QList<QStringList>;

    QTest::newRow("a run of unmatched lines, then a match")
        << everyKind() << Reads{quietLines(40) + texts({"boom here"}) + quietLines(40)};
    // A 60-second cooldown on the "boom" rule. The second read comes one second after the first,
    // so both of its lines fall inside the cooldown.
    QList<StreamRule> cooling = everyKind();
    cooling[0].cooldownSeconds = 60;
    QTest::newRow("a rule in its cooldown")
        << cooling
        << Reads{texts({"boom"}) + quietLines(20) + texts({"boom again"}) + quietLines(20),
                 quietLines(5) + texts({"boom later", "ERROR one"}) + quietLines(5) + texts({"ERROR two"})
                     + quietLines(5)};
    QTest::newRow("silence clocks reset")
        << everyKind() << Reads{quietLines(10) + texts({"beat 1"}) + quietLines(10), texts({"beat 2"}), quietLines(3)};
    QTest::newRow("frequency hits between quiet lines")
        << everyKind()
        << Reads{quietLines(3) + texts({"ERROR a"}) + quietLines(3) + texts({"ERROR b"}) + quietLines(3)
                 + texts({"fatal c"}) + quietLines(3) + texts({"[err] d"}) + quietLines(3)};
    QTest::newRow("lines of every level")
        << (everyKind() << rule(Trigger::logLevel, QStringLiteral("warn"), {}, 3600))
        << Reads{texts({"WARN slow", "info", "warn again", "error!", "info", "warn more"})};
    QTest::newRow("an expression over its budget")
        << (everyKind() << rule(Trigger::logRegex, QStringLiteral("(a+)+$")))
        << Reads{quietLines(5) + QStringList{QString(60, QLatin1Char('a')) + QLatin1Char('!')} + quietLines(5)
                 + texts({"aa"}) + quietLines(2)};
    const QStringList colours = texts({"red", "green", "blue", "grey"});
    QList<StreamRule> words;
    for (const QString &colour : colours)
        words.append(rule(Trigger::absence, colour + QStringLiteral(":5")));
    QStringList mixed;
    // Line i lists the colours whose bit is set in i, and every third line also ends in " warn".
    // For example, 5 (bits 0 and 2) gives "5 red blue", and 0 gives "0 warn".
    for (int i = 0; i < 40; ++i) {
        QStringList line{QString::number(i)};
        for (int c = 0; c < colours.size(); ++c) {
            if (i & (1 << c))
                line.append(colours.at(c));
        }
        mixed.append(line.join(u' ') + (i % 3 ? QString() : QStringLiteral(" warn")));
    }
    QTest::newRow("more kinds of line than plans kept") << words << Reads{mixed};
    QList<StreamRule> disabled = everyKind();
    for (StreamRule &each : disabled)
        each.enabled = false;
    QTest::newRow("no rule enabled") << disabled << Reads{quietLines(10) + texts({"boom"})};
    QList<StreamRule> elsewhere = everyKind();
    // A random id that names no service puts these two rules out of scope for the fixture's
    // service.
    elsewhere[0].appliesTo = RuleScope::specific({QUuid::createUuid()});
    elsewhere[4].appliesTo = RuleScope::specific({QUuid::createUuid()});
    QTest::newRow("rules for other services")
        << elsewhere << Reads{quietLines(10) + texts({"boom"}) + quietLines(10)};
    QTest::newRow("no line quiet") << everyKind() << Reads{texts({"boom 1", "ERROR 2", "took 4ms"})};
    // Thousands of entries a read, several times the ring; eight entries a
    // line fill the list with whole lines, nine with the end of one first.
    const Reads long_{quietLines(700) + texts({"boom"}) + quietLines(650), quietLines(333),
                      quietLines(3) + texts({"ERROR end"}), quietLines(1000)};
    QTest::newRow("reads of more lines than the ring holds") << everyKind() << long_;
    // One more rule changes how many entries each line makes, so where a line's entries fall
    // against the end of the list changes.
    QTest::newRow("reads of more lines than the ring holds, the list from a line's middle")
        << (everyKind() << rule(Trigger::logContains, QStringLiteral("never"))) << long_;
    QTest::newRow("lines of other scripts, controls and long ones")
        << everyKind()
        << Reads{texts({"Größe ok", "tab\there", "\x1b[31mred\x1b[0m", "thumbs 👍🏽 up", ""})
                 + QStringList{QString(200, QChar(0x00E9)), QStringLiteral("lone ") + QChar(0xD800),
                               QString(119, QLatin1Char('x')) + QStringLiteral("👍🏽 cut")}};
    QTest::newRow("a read ending on a line that fires") << everyKind() << Reads{quietLines(30) + texts({"boom"})};
}

void TestRuleEvaluation::quietRunsAreEvaluatedAsCapturedLines()
{
    QFETCH(QList<StreamRule>, rules);
    QFETCH(QList<QStringList>, reads);
    const Outcome captured = outcomeOf(rules, reads, false);
    const Outcome prepared = outcomeOf(rules, reads, true);
    QVERIFY(!captured.entries.isEmpty());
    // The sizes are compared first and then each entry on its own, so a difference fails at the
    // first index where the entries differ.
    QCOMPARE(prepared.entries.size(), captured.entries.size());
    for (qsizetype i = 0; i < captured.entries.size(); ++i)
        QCOMPARE(prepared.entries.at(i), captured.entries.at(i));
    QCOMPARE(prepared.console, captured.console);
    QCOMPARE(prepared.clocks, captured.clocks);
}

// A line's preview that begins in the other direction than the language's
// sentences is set apart in the console lines of a quiet run, as in the
// captured lines', in languages of either direction; the others are not.
void TestRuleEvaluation::quietRunsSetLinesApartAsCapturedLines_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("isolated"); // lines the console shows in their isolate
    QTest::addColumn<QStringList>("bare"); // lines it shows as they are
    // The Unicode isolate marks are FSI, LRI, RLI and the closing PDI.
    const QString fsi(QChar(0x2068));
    const QString lri(QChar(0x2066));
    const QString rli(QChar(0x2067));
    const QString pdi(QChar(0x2069));
    const QString hebrew = QStringLiteral("שרת נפל");
    const QString arabic = QStringLiteral("خطأ في الاتصال");
    const QStringList latinFirst{QStringLiteral("GET /items 200"), QStringLiteral("GET ") + hebrew};
    const QStringList rightToLeftFirst{hebrew + QStringLiteral(": GET /items"), QStringLiteral("500: ") + arabic};
    // In English, a preview that starts with right-to-left letters is wrapped: in LRI when it has
    // a left-to-right part after, otherwise in FSI. Latin-first lines and "3000 (42)" are left as
    // they are.
    QTest::newRow("English") << "en"
                             << QStringList{fsi + hebrew + pdi, lri + rightToLeftFirst.at(0) + pdi,
                                            fsi + rightToLeftFirst.at(1) + pdi}
                             << latinFirst + QStringList{QStringLiteral("3000 (42)")};
    // In right-to-left languages the Latin-first lines are wrapped instead. The line that already
    // holds an FSI…PDI pair is wrapped whole in one more FSI…PDI.
    const QStringList inRightToLeft{fsi + latinFirst.at(0) + pdi, rli + latinFirst.at(1) + pdi,
                                    fsi + QStringLiteral("web ") + fsi + hebrew + pdi + QStringLiteral(" up") + pdi};
    QTest::newRow("Hebrew") << "he" << inRightToLeft << rightToLeftFirst + QStringList{hebrew + QStringLiteral(" 2")};
    QTest::newRow("Arabic") << "ar" << inRightToLeft << rightToLeftFirst + QStringList{QStringLiteral("3000 (42)")};
}

void TestRuleEvaluation::quietRunsSetLinesApartAsCapturedLines()
{
    QFETCH(QString, code);
    QFETCH(QStringList, isolated);
    QFETCH(QStringList, bare);
    // Installs the language's table for this row.
    Localization::installTable(LanguageManager::bundle(code));
    // The guard puts English back when the test returns, including when a check fails and returns
    // early, so later tests see English texts.
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    const QString hebrew = QStringLiteral("שרת נפל");
    const QString arabic = QStringLiteral("خطأ في الاتصال");
    // Runs of lines of one script and lines that change it, lines that fire
    // between them, and one whose preview ends before its other letters.
    const QStringList lines{hebrew,
                            hebrew + QStringLiteral(" 2"),
                            QStringLiteral("GET /items 200"),
                            QStringLiteral("GET ") + hebrew,
                            hebrew + QStringLiteral(": GET /items"),
                            QStringLiteral("ERROR ") + hebrew,
                            hebrew + QStringLiteral(": took 12ms"),
                            QStringLiteral("500: ") + arabic,
                            arabic + QStringLiteral(" boom"),
                            QStringLiteral("web ") + QChar(0x2068) + hebrew + QChar(0x2069) + QStringLiteral(" up"),
                            QStringLiteral("3000 (42)"),
                            hebrew + QString(130, QLatin1Char(' ')) + QStringLiteral("late Latin"),
                            QStringLiteral(u"Größe \u0444\u0430 ok")};
    // The second read repeats the lines after a quiet tail, so the same lines are also checked as
    // part of a later read.
    const QList<QStringList> reads{lines + quietLines(3), lines};
    const Outcome captured = outcomeOf(everyKind(), reads, false);
    const Outcome prepared = outcomeOf(everyKind(), reads, true);
    QCOMPARE(prepared.entries, captured.entries);
    QCOMPARE(prepared.console, captured.console);
    for (const QString &line : isolated)
        QVERIFY2(prepared.console.contains(line + QLatin1Char('\n')), qPrintable(line));
    for (const QString &line : bare) {
        QVERIFY2(prepared.console.contains(line + QLatin1Char('\n')), qPrintable(line));
        // A bare line must not appear right after any opening isolate mark.
        for (const QChar opening : {QChar(0x2066), QChar(0x2067), QChar(0x2068)})
            QVERIFY2(!prepared.console.contains(opening + line), qPrintable(line));
    }
}

// A rule edited while a read's lines are being evaluated (here by one who
// follows the activity, at the first match) applies to the lines after.
void TestRuleEvaluation::ruleEditedInTheMiddleOfAReadAppliesToTheRest()
{
    const QList<StreamRule> rules = everyKind();
    const QList<QStringList> reads{quietLines(10) + texts({"boom"}) + quietLines(10, QStringLiteral("bang"))};
    const auto edit = [](EngineFixture &f) {
        const QList<StreamRule> now = f.state.config().streamRules().all();
        // Runs only once: when the pattern is still "boom" and the newest entry is a match.
        if (now.first().trigger.pattern != QStringLiteral("boom") || f.last().kind != Kind::ruleMatched)
            return;
        StreamRule edited = now.first();
        edited.trigger.pattern = QStringLiteral("bang");
        // The rule is replaced during the read, so the "bang" lines after it meet the edited
        // pattern.
        f.state.config().streamRules().replace(edited);
    };
    const Outcome captured = outcomeOf(rules, reads, false, edit);
    const Outcome prepared = outcomeOf(rules, reads, true, edit);
    qsizetype matches = 0;
    for (const StreamRuleActivity &entry : prepared.entries)
        matches += entry.kind == Kind::ruleMatched ? 1 : 0;
    QCOMPARE(matches, 11); // "boom", then each "bang" line
    QCOMPARE(prepared.entries, captured.entries);
    QCOMPARE(prepared.console, captured.console);
    QCOMPARE(prepared.clocks, captured.clocks);
}

void TestRuleEvaluation::disabledRuleAddsNoEntry()
{
    EngineFixture f;
    StreamRule contains = rule(Trigger::logContains, QStringLiteral("boom"));
    contains.enabled = false;
    StreamRule health = rule(Trigger::healthCheckFailed, QStringLiteral("1"));
    health.enabled = false;
    f.setRules({contains, health});
    // Running, so the health failure is not stopped by the guard before reaching the rules.
    f.state.runs().setRunState(f.api.id, ServiceRunState::running);
    f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, false, false);
    f.engine.evaluateHealthCheckFailure(f.api.id, 5, false, false);
    // Disabled rules add nothing, leaving one event entry for each call.
    QCOMPARE(kinds(f.engine.activity()), (QList<Kind>{Kind::eventReceived, Kind::eventReceived}));
}

void TestRuleEvaluation::lineMatching_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("detail");

    const QString port = QStringLiteral("Error: listen EADDRINUSE: address already in use :::3000");
    QTest::newRow("contains") << Trigger::logContains << "EADDRINUSE" << port << true
                              << text("engineMatch.contains", {QStringLiteral("EADDRINUSE")});
    // The contains match ignores case, since the lower-cased line still matches the upper-case
    // pattern.
    QTest::newRow("contains, line lower-cased") << Trigger::logContains << "EADDRINUSE" << port.toLower() << true
                                                << text("engineMatch.contains", {QStringLiteral("EADDRINUSE")});
    // An empty contains pattern matches no line.
    QTest::newRow("contains, empty pattern") << Trigger::logContains << "" << "anything" << false
                                             << text("engineMatch.noSubstringMatch");
    // Only the second alternative took part, so the captures list holds just "b".
    QTest::newRow("regex, second alternative") << Trigger::logRegex << "(a)x|(b)y" << "zzby" << true
                                               << text("engineMatch.regexMatched", {QStringLiteral("[\"b\"]")});
    QTest::newRow("regex, no groups") << Trigger::logRegex << "ready" << "Server READY" << true
                                      << text("engineMatch.regexMatched", {QStringLiteral("[]")});
    // The captured quotes and backslash are escaped in the listed captures.
    QTest::newRow("regex, escapes") << Trigger::logRegex << "say (.*)$" << "say \"hi\"\\" << true
                                    << text("engineMatch.regexMatched", {QStringLiteral(R"(["\"hi\"\\"])")});
    // \w matches letters outside ASCII such as ö and ß.
    QTest::newRow("regex, unicode class") << Trigger::logRegex << "(\\w+)!" << "größe!" << true
                                          << text("engineMatch.regexMatched", {QStringLiteral("[\"größe\"]")});
    // A pattern that does not compile reports no match and does not fail.
    QTest::newRow("regex, invalid") << Trigger::logRegex << "(" << "(" << false << text("engineMatch.noRegexMatch");
    QTest::newRow("regex, no match") << Trigger::logRegex << "\\d{4}ms" << "12ms" << false
                                     << text("engineMatch.noRegexMatch");
    // Levels in the user's words, not the engine's.
    QTest::newRow("level error") << Trigger::logLevel << "ERROR" << "Error: something went wrong here" << true
                                 << QStringLiteral("Detected level: Error (rule wants Error)");
    QTest::newRow("level info line") << Trigger::logLevel << "error" << "✓ Compiled successfully in 1.2s" << false
                                     << text("engineMatch.levelDetected", {QStringLiteral("Info"), QStringLiteral("Error")});
    // A line with both warn and error words counts as Error, so a warn rule does not match it.
    QTest::newRow("warn and error is error") << Trigger::logLevel << "warn" << "WARN: error rate" << false
                                             << text("engineMatch.levelDetected", {QStringLiteral("Error"), QStringLiteral("Warning")});
    QTest::newRow("[err] is error") << Trigger::logLevel << "error" << "[ERR] disk" << true
                                    << text("engineMatch.levelDetected", {QStringLiteral("Error"), QStringLiteral("Error")});
    QTest::newRow("fatal is error") << Trigger::logLevel << "error" << "Fatal: x" << true
                                    << text("engineMatch.levelDetected", {QStringLiteral("Error"), QStringLiteral("Error")});
    // An unknown level word is shown as written, and the line is taken to be Info.
    QTest::newRow("unknown level word") << Trigger::logLevel << "debug" << "debug: x" << false
                                        << text("engineMatch.levelDetected", {QStringLiteral("Info"), QStringLiteral("debug")});
    QTest::newRow("health rule on a line") << Trigger::healthCheckFailed << "3" << "x" << false
                                           << text("engineActivity.triggerNotLogDriven", {text("streamRuleEditor.healthCheck")});
    QTest::newRow("exit rule on a line") << Trigger::processExited << "" << "x" << false
                                         << text("engineActivity.triggerNotLogDriven", {text("streamRuleEditor.processExit")});
}

void TestRuleEvaluation::lineMatching()
{
    QFETCH(Trigger, trigger);
    QFETCH(QString, pattern);
    QFETCH(QString, line);
    QFETCH(bool, matched);
    QFETCH(QString, detail);

    EngineFixture f;
    f.setRules({rule(trigger, pattern)});
    f.engine.evaluateLogLine(line, f.api.id, false, false);
    // Two entries are expected: the event and the one rule's.
    QCOMPARE(f.engine.activity().size(), 2);
    QCOMPARE(f.last().kind, matched ? Kind::ruleMatched : Kind::ruleSkipped);
    QCOMPARE(f.last().detail, detail);
    // The fixture's rule() names each rule "rule-" followed by its pattern.
    QCOMPARE(f.last().ruleName, std::optional<QString>(QStringLiteral("rule-") + pattern));
    // The gate records an execution only when the line matched.
    QCOMPARE(f.engine.rateGate().lastExecution(f.state.config().streamRules().all().first().id).has_value(), matched);
}

void TestRuleEvaluation::matchedLineRunsActionsAfterEvaluation()
{
    EngineFixture f;
    StreamAction::ActionConfig copy;
    // $1 and $2 take the regex groups, and $LOG_LINE takes the whole line.
    copy.clipboardText = QStringLiteral("$1|$2|$LOG_LINE");
    f.setRules({rule(Trigger::logRegex, QStringLiteral("GET (\\S+) (\\d+)ms"),
                     {action(Type::captureToTimeline), action(Type::copyToClipboard, copy)})});
    FdCapture out(STDOUT_FILENO);
    f.engine.evaluateLogLine(QStringLiteral("GET /users 1500ms"), f.api.id, false, false);
    // Nothing has run yet: the actions start on a later turn of the loop.
    QVERIFY(f.state.logs().timelineEntries().isEmpty());
    QTRY_COMPARE(f.state.logs().timelineEntries().size(), 1);
    QCOMPARE(f.state.logs().timelineEntries().first().matchedText, QStringLiteral("GET /users 1500ms"));
    // "/users" and "1500" are the groups, followed by the full line.
    QCOMPARE(f.services.clipboard, QStringList{QStringLiteral("/users|1500|GET /users 1500ms")});
    QVERIFY(out.text().contains(QStringLiteral("[StreamRules] executeActions: rule=rule-GET (\\S+) (\\d+)ms "
                                               "service=api actions=2 dryRun=false\n")));
}

void TestRuleEvaluation::previewIsFirst120Characters()
{
    EngineFixture f;
    // 130 thumbs with a skin tone: 4 code units each, one character each.
    const QString thumb = QStringLiteral(u"\U0001F44D\U0001F3FD");
    const QString line = thumb.repeated(130);
    f.engine.evaluateLogLine(line, f.api.id, false, false);
    // The cut counts characters, not code units: 120 thumbs are 480 units of the 520.
    QCOMPARE(f.last().detail, text("engineActivity.logLinePreview", {thumb.repeated(120)}));
}

void TestRuleEvaluation::scope()
{
    EngineFixture f;
    const ServiceConfig web = service(QStringLiteral("web"), 8080);
    f.state.config().services().append(web);
    StreamRule onlyWeb = rule(Trigger::logContains, QStringLiteral("boom"));
    onlyWeb.appliesTo = RuleScope::specific({web.id});
    const StreamRule everywhere = rule(Trigger::logContains, QStringLiteral("boom"));
    f.setRules({onlyWeb, everywhere});

    f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, false, false);
    // onlyWeb is out of scope for the fixture's service and is skipped; the all-services rule
    // matches.
    QCOMPARE(kinds(f.engine.activity()), (QList<Kind>{Kind::eventReceived, Kind::ruleSkipped, Kind::ruleMatched}));
    QCOMPARE(f.engine.activity().at(1).detail, text("engineActivity.scopeMismatch"));

    // An id that names no service is still in scope of an all-services rule;
    // the run reports the missing service.
    const QUuid stranger = QUuid::createUuid();
    const qsizetype mark = f.mark();
    f.engine.evaluateLogLine(QStringLiteral("boom"), stranger, false, false);
    const QList<StreamRuleActivity> entries = f.since(mark);
    // The all-services rule matches, and then its run adds actionFailed because no service has
    // this id.
    QCOMPARE(kinds(entries), (QList<Kind>{Kind::eventReceived, Kind::ruleSkipped, Kind::ruleMatched, Kind::actionFailed}));
    QCOMPARE(entries.first().serviceName, std::nullopt);
    // The id is shown in upper case without braces.
    QCOMPARE(entries.last().detail,
             text("engineActivity.noServiceConfig", {stranger.toString(QUuid::WithoutBraces).toUpper()}));
}

void TestRuleEvaluation::rateGate_data()
{
    QTest::addColumn<qint64>("cooldown");
    QTest::addColumn<qint64>("maxPerHour");
    // Seconds after the first firing at which a matching line arrives, and
    // whether it fires.
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<bool>>("fires");
    // Whether another rule ran before, while this one had not yet.
    QTest::addColumn<bool>("afterAnother");

    // With cooldown 30: 29.9 s is still within it, 30 s is exactly its end and fires, and 31 s is
    // only 1 s after that firing.
    QTest::newRow("cooldown 30") << qint64(30) << qint64(100) << QList<double>{0, 10, 29.9, 30, 31}
                                 << QList<bool>{true, false, false, true, false} << false;
    // One per hour: 3600 s is still inside the first hour, and 3600.001 s starts a new one.
    QTest::newRow("one per hour") << qint64(0) << qint64(1) << QList<double>{0, 1, 3600, 3600.001, 3601}
                                  << QList<bool>{true, false, false, true, false} << false;
    // A cap of 0 still lets the first firing of each window through: 0 s and 3600.5 s fire, 5 s
    // and 3700 s do not, and 7201 s starts a third window.
    QTest::newRow("cap 0 still fires once per window") << qint64(0) << qint64(0)
                                                       << QList<double>{0, 5, 3600.5, 3700, 7201}
                                                       << QList<bool>{true, false, true, false, true} << false;
    // The window is fixed from its first firing: 0, 1000 and 2000 fill the cap of 3, 3000 is
    // refused, and 3601 s falls in a new window.
    QTest::newRow("cap 3 in a fixed window") << qint64(0) << qint64(3) << QList<double>{0, 1000, 2000, 3000, 3601}
                                             << QList<bool>{true, true, true, false, true} << false;
    QTest::newRow("cooldown 30, after another rule ran")
        << qint64(30) << qint64(100) << QList<double>{0, 10, 29.9, 30, 31} << QList<bool>{true, false, false, true, false}
        << true;
    QTest::newRow("one per hour, after another rule ran")
        << qint64(0) << qint64(1) << QList<double>{0, 1, 3600, 3600.001, 3601}
        << QList<bool>{true, false, false, true, false} << true;
}

void TestRuleEvaluation::rateGate()
{
    QFETCH(qint64, cooldown);
    QFETCH(qint64, maxPerHour);
    QFETCH(QList<double>, times);
    QFETCH(QList<bool>, fires);
    QFETCH(bool, afterAnother);

    EngineFixture f;
    const StreamRule boom = rule(Trigger::logContains, QStringLiteral("boom"), {}, cooldown, maxPerHour);
    if (afterAnother) {
        // The other rule runs on a line that this one is asked about and
        // does not match.
        const StreamRule other = rule(Trigger::logContains, QStringLiteral("other"));
        f.setRules({other, boom});
        // The other rule fires and records its execution, which is checked next, while this rule
        // has none yet.
        f.engine.evaluateLogLine(QStringLiteral("other"), f.api.id, false, false);
        QVERIFY(f.engine.rateGate().lastExecution(other.id));
        f.clock.advance(1);
    } else {
        f.setRules({boom});
    }
    const QDateTime start = f.clock.now;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // Each time is set from the start, not added step by step, so the times are exact.
        f.clock.now = start.addMSecs(qint64(times.at(i) * 1000.0));
        f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, false, false);
        QCOMPARE(f.last().kind, fires.at(i) ? Kind::ruleMatched : Kind::ruleSkipped);
        if (!fires.at(i))
            QCOMPARE(f.last().detail, text("engineActivity.cooldownRateLimit"));
    }
}

void TestRuleEvaluation::cooldownSkipsEveryLineBeforeMatching()
{
    EngineFixture f;
    f.setRules({rule(Trigger::logContains, QStringLiteral("boom"), {}, 60)});
    f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, false, false);
    f.clock.advance(1);
    // Within the 60-second cooldown an unrelated line is reported as rate-limited, not as a
    // non-match, since the cooldown is checked before the pattern.
    f.engine.evaluateLogLine(QStringLiteral("unrelated"), f.api.id, false, false);
    QCOMPARE(f.last().detail, text("engineActivity.cooldownRateLimit"));
}

void TestRuleEvaluation::simulatedIgnoresAndKeepsGate()
{
    EngineFixture f;
    const StreamRule r = rule(Trigger::logContains, QStringLiteral("boom"), {}, 3600, 1);
    f.setRules({r});
    f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, false, false);
    const std::optional<QDateTime> recorded = f.engine.rateGate().lastExecution(r.id);
    f.clock.advance(5);
    for (int i = 0; i < 3; ++i) {
        // A simulated line matches even inside the cooldown and under the hourly cap of 1, and
        // leaves the gate's time and count as they were.
        f.engine.evaluateLogLine(QStringLiteral("boom"), f.api.id, true, false);
        QCOMPARE(f.last().kind, Kind::ruleMatched);
    }
    QCOMPARE(f.engine.rateGate().lastExecution(r.id), recorded);
    QCOMPARE(f.engine.rateGate().executionCount(r.id)->count, 1);
}

void TestRuleEvaluation::healthThreshold_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<bool>>("firesAtFailures1to4");
    QTest::newRow("3") << "3" << QList<bool>{false, false, true, true};
    // 0 and negative thresholds fire from the first failure; "+2" is taken as 2.
    QTest::newRow("0") << "0" << QList<bool>{true, true, true, true};
    QTest::newRow("-2") << "-2" << QList<bool>{true, true, true, true};
    QTest::newRow("+2") << "+2" << QList<bool>{false, true, true, true};
    // Text that is not a number, a leading blank, an empty pattern and a number too large to fit
    // all act as a threshold of 3.
    QTest::newRow("not a number") << "abc" << QList<bool>{false, false, true, true};
    QTest::newRow("blank inside") << " 1" << QList<bool>{false, false, true, true};
    QTest::newRow("empty") << "" << QList<bool>{false, false, true, true};
    QTest::newRow("overflow") << "99999999999999999999" << QList<bool>{false, false, true, true};
}

void TestRuleEvaluation::healthThreshold()
{
    QFETCH(QString, pattern);
    QFETCH(QList<bool>, firesAtFailures1to4);

    EngineFixture f;
    f.state.runs().setRunState(f.api.id, ServiceRunState::running);
    f.setRules({rule(Trigger::healthCheckFailed, pattern)});
    // The threshold comes from RuleText so the expected text holds the same number the engine
    // uses.
    const qint64 threshold = RuleText::healthThreshold(pattern);
    for (qint64 failures = 1; failures <= 4; ++failures) {
        f.clock.advance(1);
        f.engine.evaluateHealthCheckFailure(f.api.id, failures, false, false);
        const bool fires = firesAtFailures1to4.at(failures - 1);
        QCOMPARE(f.last().kind, fires ? Kind::ruleMatched : Kind::ruleSkipped);
        QCOMPARE(f.last().detail,
                 localizedCount(fires ? QStringLiteral("engineActivity.failuresOverThreshold")
                                      : QStringLiteral("engineActivity.failuresUnderThreshold"),
                                failures, {integer(threshold)}));
    }
    // For threshold 3 the first skipped row must use the singular form.
    if (threshold == 3) {
        // The first failure in its form of one.
        const QList<StreamRuleActivity> entries = f.engine.activity();
        const auto first = std::find_if(entries.begin(), entries.end(),
                                        [](const StreamRuleActivity &e) { return e.kind == Kind::ruleSkipped; });
        QVERIFY(first != entries.end());
        QCOMPARE(first->detail, QStringLiteral("1 failure in a row, under the threshold of 3"));
    }
}

void TestRuleEvaluation::healthProductionGuard_data()
{
    QTest::addColumn<ServiceRunState>("runState");
    QTest::addColumn<bool>("guarded");
    // Only stopped and unknown states stop the failure before it reaches the rules.
    QTest::newRow("stopped") << ServiceRunState::stopped << true;
    QTest::newRow("unknown") << ServiceRunState::unknown << true;
    QTest::newRow("starting") << ServiceRunState::starting << false;
    QTest::newRow("running") << ServiceRunState::running << false;
    QTest::newRow("stopping") << ServiceRunState::stopping << false;
    QTest::newRow("error") << ServiceRunState::error << false;
}

void TestRuleEvaluation::healthProductionGuard()
{
    QFETCH(ServiceRunState, runState);
    QFETCH(bool, guarded);

    EngineFixture f;
    f.state.runs().setRunState(f.api.id, runState);
    f.setRules({rule(Trigger::healthCheckFailed, QStringLiteral("1"))});
    f.engine.evaluateHealthCheckFailure(f.api.id, 1, false, false);
    if (guarded) {
        QCOMPARE(kinds(f.engine.activity()), (QList<Kind>{Kind::eventReceived, Kind::ruleSkipped}));
        // The guard's entry names no rule, since no rule was reached.
        QCOMPARE(f.last().ruleName, std::nullopt);
        QCOMPARE(f.last().detail, text("engineActivity.productionGuard"));
        // Simulated, the same failure reaches the rules.
        f.engine.evaluateHealthCheckFailure(f.api.id, 1, true, false);
    }
    QCOMPARE(f.last().kind, Kind::ruleMatched);

    // A deleted service is guarded too.
    const qsizetype mark = f.mark();
    // An id that names no service is guarded as well, with no rule entries.
    f.engine.evaluateHealthCheckFailure(QUuid::createUuid(), 1, false, false);
    QCOMPARE(kinds(f.since(mark)), (QList<Kind>{Kind::eventReceived, Kind::ruleSkipped}));
}

void TestRuleEvaluation::healthFailureIsToldInTheLanguagesForms_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<qint64>("failures");
    QTest::addColumn<QString>("told");
    // Rows pair a language and a failure count with the event text expected in that language's
    // plural form.
    QTest::newRow("en 1") << "en" << qint64(1) << "Health check failed (1 failure in a row)";
    QTest::newRow("en 3") << "en" << qint64(3) << "Health check failed (3 failures in a row)";
    QTest::newRow("es 1") << "es" << qint64(1) << "Falló la comprobación de estado (1 fallo seguido)";
    QTest::newRow("pt 1") << "pt" << qint64(1) << "Falha na verificação de saúde (1 falha seguida)";
    QTest::newRow("ca 1") << "ca" << qint64(1) << "Ha fallat la comprovació d'estat (1 error seguit)";
    QTest::newRow("ru 1") << "ru" << qint64(1) << "Проверка работоспособности не прошла (1 сбой подряд)";
    QTest::newRow("ru 3") << "ru" << qint64(3) << "Проверка работоспособности не прошла (3 сбоя подряд)";
    QTest::newRow("ru 5") << "ru" << qint64(5) << "Проверка работоспособности не прошла (5 сбоев подряд)";
    QTest::newRow("ru 21") << "ru" << qint64(21) << "Проверка работоспособности не прошла (21 сбой подряд)";
    QTest::newRow("pl 2") << "pl" << qint64(2) << "Kontrola stanu nieudana (2 niepowodzenia z rzędu)";
    QTest::newRow("pl 5") << "pl" << qint64(5) << "Kontrola stanu nieudana (5 niepowodzeń z rzędu)";
    QTest::newRow("ar 1") << "ar" << qint64(1) << "فشل فحص السلامة (إخفاق واحد)";
    QTest::newRow("ar 2") << "ar" << qint64(2) << "فشل فحص السلامة (إخفاقان متتاليان)";
    QTest::newRow("he 2") << "he" << qint64(2) << "בדיקת התקינות נכשלה (שני כשלים ברצף)";
}

// The event row of a failed health check counts the failures in the form
// the language gives that number, as the threshold's rows do.
void TestRuleEvaluation::healthFailureIsToldInTheLanguagesForms()
{
    QFETCH(QString, code);
    QFETCH(qint64, failures);
    QFETCH(QString, told);
    const LanguageTable table(code);
    EngineFixture f;
    f.state.runs().setRunState(f.api.id, ServiceRunState::running);
    f.engine.evaluateHealthCheckFailure(f.api.id, failures, false, false);
    // The event entry comes first, before any rule entries.
    QCOMPARE(f.engine.activity().constFirst().kind, Kind::eventReceived);
    QCOMPARE(f.engine.activity().constFirst().detail, told);
}

void TestRuleEvaluation::processExitFiresEveryRuleInScope_data()
{
    QTest::addColumn<std::optional<qint32>>("exitCode");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("matched");
    QTest::addColumn<QString>("trigger"); // what the actions get, in the timeline too
    QTest::newRow("clean exit") << std::optional<qint32>(0) << text("engineActivity.processExitEvent", {integer(0)})
                                << text("engineActivity.exitCodeMatched", {integer(0)})
                                << text("engineTrigger.exitCode", {QStringLiteral("api"), integer(0)});
    QTest::newRow("killed") << std::optional<qint32>(137) << text("engineActivity.processExitEvent", {integer(137)})
                            << text("engineActivity.exitCodeMatched", {integer(137)})
                            << text("engineTrigger.exitCode", {QStringLiteral("api"), integer(137)});
    // A process an earlier run started: its end is known, its status is not,
    // and no text makes up a code for it.
    QTest::newRow("status not known") << std::optional<qint32>() << text("engineActivity.processEndEventUnknown")
                                      << text("engineActivity.exitStatusUnknownMatched")
                                      << text("engineTrigger.exitStatusUnknown", {QStringLiteral("api")});
}

void TestRuleEvaluation::processExitFiresEveryRuleInScope()
{
    QFETCH(std::optional<qint32>, exitCode);
    QFETCH(QString, trigger);
    EngineFixture f;
    StreamRule elsewhere = rule(Trigger::processExited, QStringLiteral("ignored"));
    // An empty specific scope leaves this rule out for every service, so it is skipped.
    elsewhere.appliesTo = RuleScope::specific({});
    StreamAction timeline = action(Type::captureToTimeline);
    f.setRules({rule(Trigger::processExited, QStringLiteral(""), {timeline}), rule(Trigger::processExited, QStringLiteral("7")),
                elsewhere, rule(Trigger::logContains, QStringLiteral("x"))});
    FdCapture out(STDOUT_FILENO);
    f.engine.evaluateProcessExit(f.api.id, exitCode, false, false);
    // Three processExited rules are counted; the logContains rule is not.
    QVERIFY(out.text().contains(QStringLiteral("[StreamRules] evaluateProcessExit: 3 processExited rule(s) to check\n")));
    const QList<StreamRuleActivity> activity = f.engine.activity();
    QCOMPARE(activity.first().kind, Kind::eventReceived);
    QTEST(activity.first().detail, "event");
    const auto matched = std::find_if(activity.cbegin(), activity.cend(),
                                      [](const StreamRuleActivity &a) { return a.kind == Kind::ruleMatched; });
    QVERIFY(matched != activity.cend());
    QTEST(matched->detail, "matched");
    // Both in-scope exit rules fire whatever their pattern ("" and "7"), and the out-of-scope one
    // is the only skipped entry.
    QCOMPARE(std::count_if(activity.cbegin(), activity.cend(),
                           [](const StreamRuleActivity &a) { return a.kind == Kind::ruleMatched; }),
             2);
    QCOMPARE(std::count_if(activity.cbegin(), activity.cend(),
                           [](const StreamRuleActivity &a) { return a.kind == Kind::ruleSkipped; }),
             1);
    // The timeline's row names the service whose process ended.
    QTRY_COMPARE(f.state.logs().timelineEntries().size(), 1);
    QCOMPARE(f.state.logs().timelineEntries().first().matchedText, trigger);
    QVERIFY(trigger.contains(QStringLiteral("api")));
    // With no exit status known, the text must not use -1 as a code.
    QVERIFY(!trigger.contains(QStringLiteral("-1")));
}

void TestRuleEvaluation::expressionOverItsBudgetIsReportedOnceAndSkippedUntilEdited()
{
    EngineFixture f;
    StreamRule hostile = rule(Trigger::logRegex, QStringLiteral("(a+)+$"));
    const StreamRule plain = rule(Trigger::logContains, QStringLiteral("aaa"));
    f.setRules({hostile, plain});
    const QString line = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    // The expected report text holds the step budget the engine uses.
    const QString exceeded = text("engineMatch.regexBudgetExceeded", {integer(RuleText::matchStepBudget)});

    // The log keeps its newest entries only: each is counted as it comes.
    int reports = 0, noMatch = 0, plainMatches = 0;
    // 200 lines make more entries than the log keeps, so each entry is counted from the signal as
    // it arrives.
    QObject::connect(&f.engine.activityLog(), &StreamRuleActivityLog::activityChanged, [&] {
        const StreamRuleActivity &entry = f.last();
        if (entry.ruleName == hostile.name) {
            reports += entry.detail == exceeded ? 1 : 0;
            noMatch += entry.detail == text("engineMatch.noRegexMatch") ? 1 : 0;
        }
        plainMatches += entry.ruleName == plain.name && entry.kind == Kind::ruleMatched ? 1 : 0;
    });
    FdCapture out(STDOUT_FILENO);
    for (int i = 0; i < 200; ++i)
        f.engine.evaluateLogLine(line, f.api.id, false, false);
    // The budget is reported once across all 200 lines, and the rule never reports a plain
    // non-match after that.
    QCOMPARE(reports, 1);
    QCOMPARE(noMatch, 0);
    QCOMPARE(plainMatches, 200); // the other rules go on
    f.engine.flushConsole();
    QCOMPARE(out.text().count(exceeded), 1);

    // An edited pattern is tried again.
    hostile.trigger.pattern = QStringLiteral("a+!$");
    // replace returns true when it finds the rule and swaps in the edited one.
    QVERIFY(f.state.config().streamRules().replace(hostile));
    f.engine.evaluateLogLine(line, f.api.id, false, false);
    bool matchedAgain = false;
    for (const StreamRuleActivity &entry : f.engine.activity())
        matchedAgain = matchedAgain || (entry.ruleName == hostile.name && entry.kind == Kind::ruleMatched);
    QVERIFY(matchedAgain);
}

ZORLA_TEST(TestRuleEvaluation)
#include "tst_RuleEvaluation.moc"
