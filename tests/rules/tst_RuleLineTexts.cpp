/*
 * Tests the text the rule engine writes for log lines, in activity entries and on the console, and
 * the text helpers behind matching. A fixed set of one rule of each kind and four sample lines
 * lets captured and direct evaluation be compared entry by entry through Step, which keeps only
 * kind, rule, service and detail. Small tables built from JSON swap templates in, to show that
 * entries follow renames, pattern changes and language changes, and that a line's preview keeps
 * the wording it had when written. The last cases check lowered, containsText and the level
 * detectors against plain QString searches, with chosen rows and with seeded random lines.
 */
#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "platform/Graphemes.h"
#include "rules/RuleText.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;

namespace {

// One rule of each kind a log line meets, none of which matches the lines
// below except the level rule on the error line.
QList<StreamRule> everyKind()
{
    // Scoped to a fresh random service id, which never equals the fixture's service, so this rule
    // is always skipped for scope.
    StreamRule other = rule(Trigger::logContains, QStringLiteral("Elsewhere"));
    other.appliesTo = RuleScope::specific({QUuid::createUuid()});
    return {rule(Trigger::logContains, QStringLiteral("EADDRINUSE")), rule(Trigger::logRegex, QStringLiteral(R"(took (\d+)s)")),
            rule(Trigger::logLevel, QStringLiteral("Error")), rule(Trigger::frequency, QStringLiteral("50:60")),
            rule(Trigger::absence, QStringLiteral(":5")), rule(Trigger::absence, QStringLiteral("heartbeat:2")),
            rule(Trigger::healthCheckFailed, QStringLiteral("3")), rule(Trigger::processExited, QString()), other};
}

// Four lines read as info, warn and error, plus one with the heartbeat word. The error line holds
// a tab.
const QStringList lines = {QStringLiteral("GET /api 200 in 12ms"), QStringLiteral("WARN slow query"),
                           QStringLiteral("ERROR: boom\tat line 3"), QStringLiteral("heartbeat ok")};

// An activity entry cut down to what a reader sees. The defaulted == lets whole lists be compared
// with QCOMPARE.
struct Step {
    Kind kind;
    std::optional<QString> rule, service;
    QString detail;
    bool operator==(const Step &) const = default;
};

QList<Step> steps(const QList<StreamRuleActivity> &entries)
{
    QList<Step> list;
    for (const StreamRuleActivity &e : entries)
        list.append({e.kind, e.ruleName, e.serviceName, e.detail});
    return list;
}

// A table holding only the line-preview template, under the given code, which defaults to xx.
std::shared_ptr<const LocalizationTable> previewLanguage(const QString &preview, const QString &code = QStringLiteral("xx"))
{
    QJsonObject texts;
    texts.insert(QStringLiteral("engineActivity.logLinePreview"), preview);
    return LocalizationTable::fromJson(code, texts);
}

// A table changing the three texts that textsFollowEdits reads for a line no rule matches. The
// level template uses numbered %1$@ placeholders.
std::shared_ptr<const LocalizationTable> madeUpLanguage()
{
    QJsonObject texts;
    texts.insert(QStringLiteral("engineMatch.noSubstringMatch"), QStringLiteral("kein Treffer"));
    texts.insert(QStringLiteral("engineMatch.levelDetected"), QStringLiteral("Stufe %1$@ (Regel: %2$@)"));
    texts.insert(QStringLiteral("engineActivity.scopeMismatch"), QStringLiteral("nicht im Bereich"));
    return LocalizationTable::fromJson(QStringLiteral("xx"), texts);
}

} // namespace

class TestRuleLineTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capturedLinesWriteTheSameLinesOnceTheLoopTurns();
    void textsFollowEdits_data();
    void textsFollowEdits();
    void linePreviewReadsAsWhenWritten_data();
    void linePreviewReadsAsWhenWritten();
    void loweredIsToLower_data();
    void loweredIsToLower();
    void searchesAsThePlainOnes_data();
    void searchesAsThePlainOnes();
    void searchFindsWhatThePlainOneFinds();
};

void TestRuleLineTexts::capturedLinesWriteTheSameLinesOnceTheLoopTurns()
{
    // Two fixtures with the same rules. One evaluates line by line and flushes each time, the
    // other goes through evaluateCapturedLine, and both must end with the same entries and the
    // same console text.
    EngineFixture direct;
    EngineFixture captured;
    direct.setRules(everyKind());
    captured.setRules(everyKind());

    // One line at a time, each written out before the next.
    FdCapture directOut(STDOUT_FILENO);
    for (const QString &line : lines) {
        direct.engine.evaluateLogLine(line, direct.api.id, false, false);
        direct.engine.flushConsole();
    }
    const QString expected = directOut.text();
    // There is at least one console line per activity entry, and one more per evaluated line.
    QVERIFY(expected.count(u'\n') >= direct.engine.activity().size() + lines.size());

    FdCapture during(STDOUT_FILENO);
    for (const QString &line : lines)
        captured.engine.evaluateCapturedLine(line, captured.api.id);
    QCOMPARE(during.text(), QString()); // held while the turn lasts
    QCOMPARE(steps(captured.engine.activity()), steps(direct.engine.activity()));

    // The held output comes out once the event loop turns, and it is exactly what the direct run
    // wrote.
    FdCapture after(STDOUT_FILENO);
    QCoreApplication::processEvents();
    QCOMPARE(after.text(), expected);

    // The sandbox's lines are held the same way; a note written outside any
    // event goes out at once, after what was held before it.
    FdCapture held(STDOUT_FILENO);
    captured.engine.evaluateLogLine(lines.first(), captured.api.id, true, false);
    QCOMPARE(held.text(), QString());
    FdCapture next(STDOUT_FILENO);
    // Clearing the log writes its note at once, so the event held from just before must come out
    // first and the note last.
    captured.engine.activityLog().clear();
    const QString written = next.text();
    QVERIFY2(written.startsWith(QStringLiteral("[StreamRules] \U0001F4E5 [eventReceived]")), qPrintable(written));
    QVERIFY2(written.endsWith(QStringLiteral("[StreamRules] Activity buffer cleared\n")), qPrintable(written));
    FdCapture nothingLeft(STDOUT_FILENO);
    // Nothing is left held for the next turn.
    QCoreApplication::processEvents();
    QCOMPARE(nothingLeft.text(), QString());
}

enum class Edit { renameRule, changePattern, renameService, changeLanguage };
Q_DECLARE_METATYPE(Edit)

void TestRuleLineTexts::textsFollowEdits_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::newRow("rule renamed") << Edit::renameRule;
    QTest::newRow("pattern changed") << Edit::changePattern;
    QTest::newRow("service renamed") << Edit::renameService;
    QTest::newRow("language changed") << Edit::changeLanguage;
}

void TestRuleLineTexts::textsFollowEdits()
{
    QFETCH(Edit, edit);
    EngineFixture f;
    StreamRule contains = rule(Trigger::logContains, QStringLiteral("needle"));
    StreamRule level = rule(Trigger::logLevel, QStringLiteral("error"));
    // Its random service id keeps this rule skipped for scope, whatever the edit.
    StreamRule scoped = rule(Trigger::logContains, QStringLiteral("x"));
    scoped.appliesTo = RuleScope::specific({QUuid::createUuid()});
    f.setRules({contains, level, scoped});
    const QString line = QStringLiteral("plain line");
    FdCapture out(STDOUT_FILENO);
    // The first evaluation comes before the edit. Only the second one's entries are compared, and
    // they must show the edited state.
    f.engine.evaluateLogLine(line, f.api.id, false, false);

    const std::shared_ptr<const LocalizationTable> before = Localization::currentTable();
    switch (edit) {
    case Edit::renameRule:
        contains.name = QStringLiteral("renamed contains");
        level.name = QStringLiteral("renamed level");
        scoped.name = QStringLiteral("renamed scoped");
        f.setRules({contains, level, scoped});
        break;
    case Edit::changePattern:
        // PLAIN matches "plain line" whatever the case, and info is that line's level, so both
        // rules now match.
        contains.trigger.pattern = QStringLiteral("PLAIN");
        level.trigger.pattern = QStringLiteral("info");
        f.setRules({contains, level, scoped});
        break;
    case Edit::renameService: {
        ServiceConfig renamed = f.api;
        // A name holding the control U+0085, which the console must write as backslash x85.
        renamed.name = QStringLiteral("web\u0085front");
        QVERIFY(f.state.config().services().replace(renamed));
        break;
    }
    case Edit::changeLanguage:
        // The made-up table's changed texts must show up in the new entries.
        Localization::installTable(madeUpLanguage());
        break;
    }
    const qsizetype mark = f.mark();
    f.engine.evaluateLogLine(line, f.api.id, false, false);
    const QList<StreamRuleActivity> after = f.since(mark);

    const std::optional<QString> service = f.state.config().services().find(f.api.id)->name;
    // Only the pattern edit makes the contains and level rules match. Every other edit leaves them
    // skipped, with the same reasons.
    const bool matches = edit == Edit::changePattern;
    const QList<Step> expected = {
        {Kind::eventReceived, std::nullopt, service, after.first().detail},
        matches ? Step{Kind::ruleMatched, contains.name, service, text("engineMatch.contains", {contains.trigger.pattern})}
                : Step{Kind::ruleSkipped, contains.name, service, text("engineMatch.noSubstringMatch")},
        {matches ? Kind::ruleMatched : Kind::ruleSkipped, level.name, service,
         text("engineMatch.levelDetected",
              {RuleText::levelName(LogLevel::info), RuleText::levelPatternName(level.trigger.pattern)})},
        {Kind::ruleSkipped, scoped.name, service, text("engineActivity.scopeMismatch")},
    };
    // The expected texts were built under the edited language. The old table comes back before any
    // comparison can fail and return early.
    Localization::installTable(before);
    QCOMPARE(steps(after), expected);
    if (edit == Edit::changeLanguage)
        QCOMPARE(expected.at(1).detail, QStringLiteral("kein Treffer"));
    // The console says the same as the entries, controls escaped.
    f.engine.flushConsole();
    const QString console = out.text();
    const QString serviceText = QString(*service).replace(QChar(0x85), QStringLiteral("\\x85"));
    // Each rule entry must appear on the console as rule, service and detail on one line, with the
    // service's control escaped.
    for (const Step &step : expected.mid(1))
        QVERIFY2(console.contains(QStringLiteral("rule=") + *step.rule + QStringLiteral(" service=") + serviceText
                                  + QStringLiteral(" :: ") + step.detail + QLatin1Char('\n')),
                 qPrintable(step.detail));
}

void TestRuleLineTexts::linePreviewReadsAsWhenWritten_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("preview"); // the language's template; empty: the English one
    QTest::addColumn<bool>("languageChangesBeforeReading");
    const QString plain = QStringLiteral("GET /api/users 200 in 12ms");
    QTest::newRow("plain") << plain << QString() << false;
    // 180 code units, cut to 120 in the preview.
    QTest::newRow("longer than the preview")
        << QStringLiteral("0123456789abcdefghij").repeated(9) << QString() << false;
    // 130 pairs of e and a combining accent. The cut at 120 graphemes must keep each accent with
    // its letter, giving 240 code units.
    QTest::newRow("combining marks across the cut") << QStringLiteral(u"e\u0301").repeated(130) << QString() << false;
    QTest::newRow("emoji and other scripts")
        << QStringLiteral(u"\u0444\u0430\u0442\u0430\u043b\u044c\u043d\u043e \U0001F525 \u65e5\u672c") << QString() << false;
    QTest::newRow("controls") << QStringLiteral(u"a\tb\u0085c\u001b[31mred\u007f") << QString() << false;
    // A lone high surrogate between two letters.
    QTest::newRow("lone surrogate") << QStringLiteral(u"x") + QChar(0xd800) + QStringLiteral(u"y") << QString() << false;
    QTest::newRow("empty line") << QString() << QString() << false;
    // The value used twice, and a doubled percent sign, in the template.
    QTest::newRow("value twice, a percent")
        << plain << QStringLiteral("Zeile %1$@ (%1$@) zu 100%% \u00fcberpr\u00fcft") << false;
    // A template with no place for the value at all.
    QTest::newRow("value missing") << plain << QStringLiteral("Zeile") << false;
    QTest::newRow("a control in the template") << plain << QStringLiteral("Zeile:\t%1$@") << false;
    QTest::newRow("language changed before reading") << plain << QString() << true;
    // A template with an unnumbered placeholder.
    QTest::newRow("made-up language changed before reading") << plain << QStringLiteral("Zeile: %@") << true;
    // A line that begins in the other direction than its sentence is set
    // apart, as every filled text is.
    QTest::newRow("Hebrew line, English") << QStringLiteral("שרת נפל: ERROR 500") << QString() << false;
    // A template prefixed with a two-letter code and a colon makes a table for that language.
    QTest::newRow("Latin line, Arabic") << plain << QStringLiteral("ar:سطر السجل: %1$@") << false;
    QTest::newRow("mixed line, Hebrew") << QStringLiteral("ERROR שרת נפל") << QStringLiteral("he:שורת יומן: %1$@") << false;
    QTest::newRow("Arabic line, Arabic") << QStringLiteral("خطأ في الاتصال") << QStringLiteral("ar:سطر السجل: %1$@") << false;
    QTest::newRow("Latin line, Arabic, value twice") << plain << QStringLiteral("ar:سطر %1$@ (%1$@)") << false;
}

void TestRuleLineTexts::linePreviewReadsAsWhenWritten()
{
    // The entry's text is made from the line when the log is listed: it
    // must read as it was written, in the language of that moment.
    QFETCH(QString, line);
    QFETCH(QString, preview);
    QFETCH(bool, languageChangesBeforeReading);
    const std::shared_ptr<const LocalizationTable> before = Localization::currentTable();
    // "ar:…": the template of a language with that code.
    const qsizetype colon = preview.indexOf(QLatin1Char(':'));
    // Only a two-letter lower-case prefix ending at index 2 counts as a code. The template then
    // starts at index 3.
    const bool coded = colon == 2 && preview.at(0).isLower() && preview.at(1).isLower();
    if (!preview.isEmpty())
        Localization::installTable(coded ? previewLanguage(preview.mid(3), preview.left(2)) : previewLanguage(preview));
    EngineFixture f;
    // Built before the line is written and under the same table: the first 120 graphemes of the
    // line, in this language's template.
    const QString expected = text("engineActivity.logLinePreview", {Graphemes::left(line, 120)});
    FdCapture out(STDOUT_FILENO);
    f.engine.evaluateLogLine(line, f.api.id, false, false);
    f.engine.flushConsole();
    // Changing the language after the line was written must not change that line's entry.
    if (languageChangesBeforeReading)
        Localization::installTable(previewLanguage(QStringLiteral("Andere %1$@ Sprache")));
    // A later line in the language now current.
    const QString second = QStringLiteral("second line");
    f.engine.evaluateLogLine(second, f.api.id, false, false);
    // The second line, written after the change, uses the template current at that moment.
    const QString secondExpected = text("engineActivity.logLinePreview", {second});
    // English comes back before any check can fail.
    Localization::installTable(before);
    const QString written = out.text();

    const QList<StreamRuleActivity> entries = f.engine.activity();
    QCOMPARE(entries.size(), 2);
    // No rules are set, so each line gives only its event entry.
    QCOMPARE(entries.first().kind, Kind::eventReceived);
    QCOMPARE(entries.first().detail, expected);
    QCOMPARE(entries.last().detail, secondExpected);
    QCOMPARE(f.engine.activity().first().detail, expected); // listed again
    // Only the first line was flushed, so the console holds its entry and the engine's note of
    // zero rules, and nothing from the second line.
    QCOMPARE(written,
             QStringLiteral("[StreamRules] ") + QString::fromUtf8(Diagnostics::consoleBytes(entries.first().consoleText()))
                 + QStringLiteral("\n[StreamRules] evaluateLogLine: 0 enabled rule(s) to check\n"));
}

void TestRuleLineTexts::loweredIsToLower_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("already lower") << QStringLiteral("get /api 200");
    QTest::newRow("ascii") << QStringLiteral("ERROR: Connection REFUSED [Err]");
    QTest::newRow("upper at the end") << QStringLiteral("abc Z");
    QTest::newRow("latin-1") << QStringLiteral(u"WARNUNG: Größe ÜBER Grenze");
    QTest::newRow("dotted capital I") << QStringLiteral(u"\u0130STANBUL");
    QTest::newRow("greek") << QStringLiteral(u"ΣΦΑΛΜΑ");
    QTest::newRow("next to the capitals") << QStringLiteral("@AZ[`az{ 09\t");
    QTest::newRow("beyond ascii after capitals") << QStringLiteral(u"GET /caf\u00c9 200");
}

void TestRuleLineTexts::loweredIsToLower()
{
    QFETCH(QString, text);
    // lowered must give exactly QString::toLower's result.
    QCOMPARE(RuleText::lowered(text), text.toLower());
}

void TestRuleLineTexts::searchesAsThePlainOnes_data()
{
    QTest::addColumn<QString>("line");
    // The lines are already lower-case. Each row also checks the level read from the line.
    QTest::addColumn<QString>("needle");
    QTest::newRow("at the start") << QStringLiteral("eaddrinuse :::3000") << QStringLiteral("eaddrinuse");
    QTest::newRow("at the end") << QStringLiteral("listen eaddrinuse") << QStringLiteral("eaddrinuse");
    // aab starts at index 0 of aaab but breaks at the third letter, so the search must try again
    // from index 1 and find it there.
    QTest::newRow("after a false start") << QStringLiteral("aaab") << QStringLiteral("aab");
    QTest::newRow("cut by the end") << QStringLiteral("compiled successfull") << QStringLiteral("successfully");
    QTest::newRow("longer than the line") << QStringLiteral("err") << QStringLiteral("error");
    // An empty needle is never found, unlike with QString::contains.
    QTest::newRow("empty needle") << QStringLiteral("anything") << QString();
    QTest::newRow("empty line") << QString() << QStringLiteral("x");
    QTest::newRow("whole line") << QStringLiteral("fatal") << QStringLiteral("fatal");
    QTest::newRow("outside latin-1") << QStringLiteral(u"\u0444\u0430\u0442\u0430\u043b\u044c\u043d\u043e \U0001F525 warn")
                                     << QStringLiteral(u"\U0001F525 w");
    QTest::newRow("warning, then an error") << QStringLiteral("warning: deprecated, then [err] x") << QStringLiteral("[err]");
    QTest::newRow("error word inside another") << QStringLiteral("no errors here") << QStringLiteral("warn");
    QTest::newRow("warn cut by the end") << QStringLiteral("level=war") << QStringLiteral("war");
    QTest::newRow("fatal and warn") << QStringLiteral("warn fatal") << QStringLiteral("fatal");
    QTest::newRow("nothing") << QStringLiteral("get /api/users 200 12ms") << QStringLiteral("500");
    // Words that begin just after a false start of another.
    QTest::newRow("error after e") << QStringLiteral("eerror") << QStringLiteral("x");
    QTest::newRow("error after er") << QStringLiteral("ererror") << QStringLiteral("x");
    QTest::newRow("err after [") << QStringLiteral("[[err]") << QStringLiteral("x");
    QTest::newRow("err after [e") << QStringLiteral("x[e[err]") << QStringLiteral("x");
    QTest::newRow("fatal after fa") << QStringLiteral("fafatal") << QStringLiteral("x");
    QTest::newRow("fatal after fat") << QStringLiteral("a fatfatal") << QStringLiteral("x");
    QTest::newRow("warn after wa") << QStringLiteral("wawarn") << QStringLiteral("x");
    QTest::newRow("warn after war") << QStringLiteral("warwarn") << QStringLiteral("x");
    QTest::newRow("warn at the very end") << QStringLiteral("abcwarn") << QStringLiteral("x");
    QTest::newRow("error after warn") << QStringLiteral("warn ... terror") << QStringLiteral("x");
    QTest::newRow("[err without ]") << QStringLiteral("[err) warn") << QStringLiteral("x");
    QTest::newRow("fata cut") << QStringLiteral("abc fata") << QStringLiteral("x");
}

void TestRuleLineTexts::searchesAsThePlainOnes()
{
    QFETCH(QString, line);
    QFETCH(QString, needle);
    // containsText agrees with QString::contains, except that an empty needle is never found.
    QCOMPARE(RuleText::containsText(line, needle), !needle.isEmpty() && line.contains(needle));
    // The plain reading: error, [err] or fatal anywhere makes an error line, otherwise warn makes
    // a warning, otherwise the line is info.
    const LogLevel plain = line.contains(u"error") || line.contains(u"[err]") || line.contains(u"fatal") ? LogLevel::error
        : line.contains(u"warn")                                                                       ? LogLevel::warn
                                                                                                       : LogLevel::info;
    QCOMPARE(RuleText::detectLogLevel(line), plain);
}

// Lines of a few letters, so that the needle's first letters stand in many
// places and the needle often begins but breaks off, at every place of a
// line of up to seventy: the search looks at many places at once and must
// find what the plain one finds, also next to the line's end. And the
// levels the rules read off a lower-cased line: the engine's, and the
// store's, which the line itself gives.
void TestRuleLineTexts::searchFindsWhatThePlainOneFinds()
{
    // Short pieces that overlap the level words and the needle's starts, plus an accented letter
    // and an emoji outside the BMP.
    const QStringList pieces = {"e", "a", "d", "ea", "ead", "x", "eaddrinuse", "error", "warn", "[err]", "fatal",
                                "err", "war", "fata", "\u00e9", "\U0001F525"};
    // A fixed seed repeats the same 30000 rounds on every run.
    QRandomGenerator random(2718);
    int found = 0;
    for (int round = 0; round < 30000; ++round) {
        QString line;
        // The bound is drawn anew on each pass, so line lengths vary, and the last piece may take
        // a line a little past 70 code units.
        while (line.size() < random.bounded(70))
            line += pieces.at(random.bounded(int(pieces.size())));
        QString needle;
        const int parts = 1 + random.bounded(3);
        // Needles use only the first eight pieces, all ASCII, so cutting a needle never splits a
        // surrogate pair.
        for (int i = 0; i < parts; ++i)
            needle += pieces.at(random.bounded(8));
        // One needle in four is cut to a prefix, often one that starts in the line and then breaks
        // off.
        if (random.bounded(4) == 0)
            needle.truncate(1 + random.bounded(int(needle.size())));
        const bool expected = line.contains(needle);
        // The warning prints the inputs before the failing comparison, which alone would show only
        // the two booleans.
        if (RuleText::containsText(line, needle) != expected) {
            qWarning() << "line" << line << "needle" << needle;
            QCOMPARE(RuleText::containsText(line, needle), expected);
        }
        found += expected ? 1 : 0;
        // detectLogLevels gives two levels. engine must follow the plain reading above, and stored
        // must equal LogEntry::levelByWords on the same line.
        const RuleText::LineLevels levels = RuleText::detectLogLevels(line);
        const LogLevel engine = line.contains(u"error") || line.contains(u"[err]") || line.contains(u"fatal")
            ? LogLevel::error
            : line.contains(u"warn") ? LogLevel::warn
                                     : LogLevel::info;
        if (levels.engine != engine || levels.stored != LogEntry::levelByWords(line)) {
            qWarning() << "line" << line;
            QCOMPARE(levels.engine, engine);
            QCOMPARE(levels.stored, LogEntry::levelByWords(line));
        }
    }
    // Both answers well covered.
    QVERIFY2(found > 5000 && found < 25000, qPrintable(QString::number(found)));
}

ZORLA_TEST(TestRuleLineTexts)
#include "tst_RuleLineTexts.moc"
