/*
 * Tests the English texts that stream rules produce and the editor's reading and writing of a
 * trigger's single pattern string, using QTest's data-driven form. Each `_data` slot adds typed
 * columns and named rows, and QTest then runs the slot of the same name once per row, where QFETCH
 * and QTEST read that row. `initTestCase` installs the English table before any of them runs.
 * `ruleWith` builds the rules that the badge, name and alert checks compare.
 */
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "settings/rules/RuleSummaries.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/StreamActionRow.h"
#include "settings/rules/TriggerPatternFields.h"

#include <QTest>

// The texts a rule row and the confirmation show, and the editor's reading
// and writing of a trigger's one pattern text, in English.
class TestStreamRulesTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Installed once before every slot, so each expected string below depends on the English
    // bundle being the active table.
    void initTestCase() { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); }
    void frequencyFields_data();
    void frequencyFields();
    void absenceFields_data();
    void absenceFields();
    void settledFrequencyPattern_data();
    void settledFrequencyPattern();
    void triggerSummary_data();
    void triggerSummary();
    void scopeSummary_data();
    void scopeSummary();
    void badge_data();
    void badge();
    void destructiveNames_data();
    void destructiveNames();
    void alertMessageAddsTheNoteBeforeTheFooter();
    void stepperNeverLeavesItsBounds_data();
    void stepperNeverLeavesItsBounds();
    void newActionPresets_data();
    void newActionPresets();
};

using Type = StreamAction::ActionType;
// These registrations let the types be QTest columns and be read back with QFETCH; without them
// `addColumn` for these types would not compile.
Q_DECLARE_METATYPE(StreamTrigger)
Q_DECLARE_METATYPE(RuleScope)
Q_DECLARE_METATYPE(StreamRule)
Q_DECLARE_METATYPE(StreamAction::ActionType)
Q_DECLARE_METATYPE(StreamAction::ActionConfig)
Q_DECLARE_METATYPE(RuleSummaries::Badge)

namespace {

// Actions come from `StreamActionRow::newAction`, one per listed type, in order, with duplicates
// kept. The note defaults to absent, which is not the same as an empty note: the badge rows rely
// on that difference.
StreamRule ruleWith(const QList<Type> &types, std::optional<QString> note = std::nullopt, const QString &name = {})
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.experimentalNote = std::move(note);
    for (const Type type : types)
        rule.actions.append(StreamActionRow::newAction(type));
    return rule;
}

} // namespace

// A frequency pattern is "count:seconds". An unreadable part reads as 5 or 60, while each writer
// replaces only its own part and keeps the other as written: "abc" reads as 5 and 60, yet setting
// 70 seconds gives "abc:70".
void TestStreamRulesTexts::frequencyFields_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("countPlusOne");
    QTest::addColumn<QString>("secondsPlusTen");
    QTest::newRow("5:60") << "5:60" << 5LL << 60LL << "6:60" << "5:70";
    QTest::newRow("a word reads as the defaults") << "abc" << 5LL << 60LL << "6:60" << "abc:70";
    QTest::newRow("empty") << "" << 5LL << 60LL << "6:60" << ":70";
    QTest::newRow("third part dropped") << "3:20:5" << 3LL << 20LL << "4:20" << "3:30";
    // Signs are read: -10 seconds plus 10 gives 0, and the count stays "+4" as written.
    QTest::newRow("signs read") << "+4:-10" << 4LL << -10LL << "5:-10" << "+4:0";
    // A leading space makes a part unreadable, so both read as defaults, but writing keeps " 4"
    // and " 10" untouched.
    QTest::newRow("spaces do not read") << " 4: 10" << 5LL << 60LL << "6: 10" << " 4:70";
    // A count beyond qint64 fails to read and falls back to 5, while the readable seconds part
    // still gives 30.
    QTest::newRow("overflow does not read") << "99999999999999999999:30" << 5LL << 30LL << "6:30"
                                            << "99999999999999999999:40";
}

// The writers are fed the values the readers returned, plus one or ten, so each expected string
// also shows what was read.
void TestStreamRulesTexts::frequencyFields()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, count);
    QFETCH(qint64, seconds);
    QCOMPARE(TriggerPatternFields::frequencyCount(pattern), count);
    QCOMPARE(TriggerPatternFields::frequencySeconds(pattern), seconds);
    QTEST(TriggerPatternFields::withFrequencyCount(pattern, count + 1), "countPlusOne");
    QTEST(TriggerPatternFields::withFrequencySeconds(pattern, seconds + 10), "secondsPlusTen");
}

// An absence pattern is "text:minutes", where the text runs up to the first colon and minutes
// default to 5. Writing the text keeps unreadable minutes as written ("a:b" becomes "api:b"), and
// a missing minutes part is filled in as 5.
void TestStreamRulesTexts::absenceFields_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QString>("typedApi");
    QTest::addColumn<QString>("minutesPlusOne");
    QTest::newRow(":5") << ":5" << "" << 5LL << "api:5" << ":6";
    QTest::newRow("no colon") << "api" << "api" << 5LL << "api:5" << "api:6";
    QTest::newRow("empty") << "" << "" << 5LL << "api:5" << ":6";
    QTest::newRow("minutes that do not read") << "a:b" << "a" << 5LL << "api:b" << "a:6";
    // Minutes come from the second part; both writers drop the third part ("x:10:zz" becomes
    // "api:10" and "x:11").
    QTest::newRow("three parts") << "x:10:zz" << "x" << 10LL << "api:10" << "x:11";
}

void TestStreamRulesTexts::absenceFields()
{
    QFETCH(QString, pattern);
    QFETCH(qint64, minutes);
    QTEST(TriggerPatternFields::absenceText(pattern), "text");
    QCOMPARE(TriggerPatternFields::absenceMinutes(pattern), minutes);
    QTEST(TriggerPatternFields::withAbsenceText(pattern, QStringLiteral("api")), "typedApi");
    QTEST(TriggerPatternFields::withAbsenceMinutes(pattern, minutes + 1), "minutesPlusOne");
}

// Settling keeps readable parts as written, including signs, puts defaults in place of unreadable
// or missing ones and drops a third part: "7" becomes "7:60" and ":70" becomes "5:70".
void TestStreamRulesTexts::settledFrequencyPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("settled");
    QTest::newRow("two numbers stay") << "7:30" << "7:30";
    QTest::newRow("signed numbers stay as written") << "+7:30" << "+7:30";
    QTest::newRow("a word") << "abc" << "5:60";
    QTest::newRow("empty") << "" << "5:60";
    QTest::newRow("one number") << "7" << "7:60";
    QTest::newRow("three parts") << "3:20:5" << "3:20";
    QTest::newRow("empty count") << ":70" << "5:70";
}

void TestStreamRulesTexts::settledFrequencyPattern()
{
    QFETCH(QString, pattern);
    QTEST(TriggerPatternFields::settledFrequencyPattern(pattern), "settled");
}

// Each trigger type has its own sentence. The user's pattern is wrapped in U+2066…U+2069 so it
// stays left to right, and the frequency and absence sentences use the same defaults as the
// pattern fields.
void TestStreamRulesTexts::triggerSummary_data()
{
    using T = StreamTrigger::TriggerType;
    QTest::addColumn<StreamTrigger>("trigger");
    QTest::addColumn<QString>("summary");
    // The user's pattern stays left to right inside the sentence: wrapped in
    // Unicode's left-to-right isolate (LeftToRight::isolated), a regular
    // expression with its slashes, so none is left outside to move.
    QTest::newRow("contains") << StreamTrigger{T::logContains, QStringLiteral("EADDRINUSE")}
                              << QStringLiteral("Log contains “\u2066EADDRINUSE\u2069”");
    QTest::newRow("regex") << StreamTrigger{T::logRegex, QStringLiteral("took (\\d+)")}
                           << QStringLiteral("Log matches \u2066/took (\\d+)/\u2069");
    QTest::newRow("level in upper case") << StreamTrigger{T::logLevel, QStringLiteral("error")}
                                         << QStringLiteral("Log level ERROR");
    // The health pattern is read as a count, and the sentence turns singular at 1 (next row).
    QTest::newRow("health") << StreamTrigger{T::healthCheckFailed, QStringLiteral("3")}
                            << QStringLiteral("Health check fails 3 times in a row");
    QTest::newRow("health, once") << StreamTrigger{T::healthCheckFailed, QStringLiteral("1")}
                                  << QStringLiteral("Health check fails 1 time in a row");
    QTest::newRow("exit ignores its pattern") << StreamTrigger{T::processExited, QStringLiteral("whatever")}
                                              << QStringLiteral("Process exits");
    QTest::newRow("frequency 5:60") << StreamTrigger{T::frequency, QStringLiteral("5:60")}
                                    << QStringLiteral("5 errors within 60 s");
    QTest::newRow("frequency 1:60") << StreamTrigger{T::frequency, QStringLiteral("1:60")}
                                    << QStringLiteral("1 error within 60 s");
    // What the rule's form shows for a pattern it settles.
    QTest::newRow("frequency 7") << StreamTrigger{T::frequency, QStringLiteral("7")}
                                 << QStringLiteral("7 errors within 60 s");
    // Only the first two parts count, and the count of 1 gives the singular "error".
    QTest::newRow("frequency 1:2:3") << StreamTrigger{T::frequency, QStringLiteral("1:2:3")}
                                     << QStringLiteral("1 error within 2 s");
    // Both parts are unreadable, so the sentence shows the defaults 5 and 60.
    QTest::newRow("frequency unreadable") << StreamTrigger{T::frequency, QStringLiteral("many:often")}
                                          << QStringLiteral("5 errors within 60 s");
    // An empty absence text appears as bare quotes with no isolate marks; a non-empty text (last
    // row) is wrapped.
    QTest::newRow("absence :5") << StreamTrigger{T::absence, QStringLiteral(":5")}
                                << QStringLiteral("No log lines matching “” for 5 min");
    QTest::newRow("absence empty") << StreamTrigger{T::absence, QString()}
                                   << QStringLiteral("No log lines matching “” for 5 min");
    QTest::newRow("absence without colon") << StreamTrigger{T::absence, QStringLiteral("ready")}
                                           << QStringLiteral("No log lines matching “\u2066ready\u2069” for 5 min");
}

void TestStreamRulesTexts::triggerSummary()
{
    QFETCH(StreamTrigger, trigger);
    QTEST(RuleSummaries::triggerSummary(trigger), "summary");
}

// A specific scope reports the length of its list, duplicates included, so {a, a, b} counts 3; an
// empty list still reads as "0 specific services", not as all services.
void TestStreamRulesTexts::scopeSummary_data()
{
    QTest::addColumn<RuleScope>("scope");
    QTest::addColumn<QString>("summary");
    const QUuid a = QUuid::createUuid();
    QTest::newRow("all") << RuleScope::allServices() << QStringLiteral("All services");
    QTest::newRow("empty list") << RuleScope::specific({}) << QStringLiteral("0 specific services");
    QTest::newRow("one") << RuleScope::specific({a}) << QStringLiteral("1 specific service");
    QTest::newRow("duplicates count") << RuleScope::specific({a, a, QUuid::createUuid()})
                                      << QStringLiteral("3 specific services");
}

void TestStreamRulesTexts::scopeSummary()
{
    QFETCH(RuleScope, scope);
    QTEST(RuleSummaries::scopeSummary(scope), "summary");
}

// A note that is present, even an empty one, makes the badge experimental ahead of any destructive
// action. Otherwise any run command, restart, stop or port kill makes it destructive;
// notifications, timeline captures and sounds leave no badge.
void TestStreamRulesTexts::badge_data()
{
    using B = RuleSummaries::Badge;
    QTest::addColumn<StreamRule>("rule");
    QTest::addColumn<B>("badge");
    QTest::newRow("note wins over a stop") << ruleWith({Type::stopService}, QStringLiteral("beta")) << B::experimental;
    QTest::newRow("an empty note still counts") << ruleWith({}, QString()) << B::experimental;
    QTest::newRow("run command") << ruleWith({Type::notification, Type::runCommand}) << B::destructive;
    QTest::newRow("restart") << ruleWith({Type::restartService}) << B::destructive;
    QTest::newRow("kill port") << ruleWith({Type::killPort}) << B::destructive;
    QTest::newRow("harmless actions") << ruleWith({Type::notification, Type::captureToTimeline, Type::soundAlert})
                                      << B::none;
    QTest::newRow("no actions") << ruleWith({}) << B::none;
}

void TestStreamRulesTexts::badge()
{
    QFETCH(StreamRule, rule);
    QTEST(RuleSummaries::badge(rule), "badge");
}

// The names are those of the destructive types only, each listed once, sorted by name and joined
// with ", ". An open URL action, for example, is left out.
void TestStreamRulesTexts::destructiveNames_data()
{
    QTest::addColumn<StreamRule>("rule");
    QTest::addColumn<QString>("names");
    QTest::newRow("each type once, sorted")
        << ruleWith({Type::runCommand, Type::stopService, Type::runCommand}) << QStringLiteral("Run Command, Stop Service");
    QTest::newRow("sorted whatever the action order")
        << ruleWith({Type::stopService, Type::notification, Type::restartService, Type::runCommand})
        << QStringLiteral("Restart Service, Run Command, Stop Service");
    QTest::newRow("a port kill counts, others are left out")
        << ruleWith({Type::killPort, Type::openURL}) << QStringLiteral("Kill Port");
    // The shipped port-in-use rule must itself carry a port kill and a restart.
    QTest::newRow("the shipped Port in use rule names both") << StreamRule::defaultPortInUse()
                                                             << QStringLiteral("Kill Port, Restart Service");
}

void TestStreamRulesTexts::destructiveNames()
{
    QFETCH(StreamRule, rule);
    QTEST(RuleSummaries::destructiveActionTypeNames(rule), "names");
}

// The alert's sentence quotes the rule's name, so an unnamed rule shows empty quotes. A present
// note follows after a blank line with a warning sign, and the fixed footer comes last.
void TestStreamRulesTexts::alertMessageAddsTheNoteBeforeTheFooter()
{
    const QString footer = QStringLiteral("\n\nOnly enable rules you trust: their actions run without asking each time.");
    QCOMPARE(RuleSummaries::destructiveAlertMessage(ruleWith({Type::stopService}, std::nullopt, QStringLiteral("Stopper"))),
             QStringLiteral("The rule “Stopper” can change running services: Stop Service.") + footer);
    QCOMPARE(RuleSummaries::destructiveAlertMessage(ruleWith({Type::runCommand}, QStringLiteral("may loop"))),
             QStringLiteral("The rule “” can change running services: Run Command.\n\n\u26A0\uFE0F may loop") + footer);
}

// When the value is outside the bounds, a step that would move it further out leaves it unchanged.
// A step toward the range lands on the bound or moves by one step: 5000 down gives 3600, and 5 up
// gives 15.
void TestStreamRulesTexts::stepperNeverLeavesItsBounds_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<qint64>("up");
    QTest::addColumn<qint64>("down");
    // Bounds 10 to 3600 in steps of 10, like the frequency window.
    QTest::newRow("inside") << 60LL << 70LL << 50LL;
    QTest::newRow("at the top") << 3600LL << 3600LL << 3590LL;
    QTest::newRow("at the bottom") << 10LL << 20LL << 10LL;
    QTest::newRow("above, written by hand") << 5000LL << 5000LL << 3600LL;
    QTest::newRow("below, written by hand") << 5LL << 15LL << 5LL;
    // 3595 + 10 = 3605 is clamped to 3600, while stepping down moves by a plain step to 3585.
    QTest::newRow("one step short of the top") << 3595LL << 3600LL << 3585LL;
}

void TestStreamRulesTexts::stepperNeverLeavesItsBounds()
{
    QFETCH(qint64, value);
    QTEST(SmallStepper::steppedUp(value, 10, 3600, 10), "up");
    QTEST(SmallStepper::steppedDown(value, 10, 3600, 10), "down");
}

void TestStreamRulesTexts::newActionPresets_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<StreamAction::ActionConfig>("config");
    // Builds a default config with a single member set through a pointer to member, so each row
    // names only the field its preset changes.
    auto config = [](auto field, auto value) {
        StreamAction::ActionConfig c;
        c.*field = value;
        return c;
    };
    using C = StreamAction::ActionConfig;
    QTest::newRow("notification") << Type::notification << C{};
    // The run command preset holds an empty command rather than no command; the slot below checks
    // this with `has_value`.
    QTest::newRow("runCommand") << Type::runCommand << config(&C::command, QString(QLatin1String("")));
    QTest::newRow("restartService") << Type::restartService << config(&C::delaySeconds, qint64(3));
    QTest::newRow("stopService") << Type::stopService << C{};
    QTest::newRow("killPort") << Type::killPort << C{};
    QTest::newRow("captureToTimeline") << Type::captureToTimeline << config(&C::colorHex, QStringLiteral("007AFF"));
    QTest::newRow("openURL") << Type::openURL << C{};
    QTest::newRow("copyToClipboard") << Type::copyToClipboard << C{};
    QTest::newRow("soundAlert") << Type::soundAlert << config(&C::soundName, QStringLiteral("Glass"));
}

void TestStreamRulesTexts::newActionPresets()
{
    QFETCH(Type, type);
    QFETCH(StreamAction::ActionConfig, config);
    // Two calls are made for the same type so the slot can check that each new action gets its own
    // non-null id.
    const StreamAction first = StreamActionRow::newAction(type);
    const StreamAction second = StreamActionRow::newAction(type);
    QCOMPARE(first.type, type);
    QVERIFY(first.config == config);
    // An empty command is there, not absent.
    QCOMPARE(first.config.command.has_value(), type == Type::runCommand);
    QVERIFY(!first.id.isNull());
    QVERIFY(first.id != second.id);
}

ZORLA_TEST(TestStreamRulesTexts)
#include "tst_StreamRulesTexts.moc"
