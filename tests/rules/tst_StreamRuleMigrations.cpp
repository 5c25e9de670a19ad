/*
 * Checks StreamRuleMigrations, which brings stored stream rules up to date. seedDefaultRules
 * appends missing default rules, and applyFixes runs one-time fixes: a regex patch, a forced
 * disable of port-conflict rules, and an upgrade to a native killPort action. migrate runs the
 * fixes and then the seeding. Every step records a preference flag so that it runs only once, and
 * prints a "[StreamRules]" line to stdout, which FdCapture collects and compares line by line.
 */
#include "common/FdCapture.h"
#include "common/RecordBuilders.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "rules/StreamRuleMigrations.h"

#include <QTest>

using RecordBuilders::rule;

namespace {

// On its own this pattern matches any run of four or more digits before "ms"; the fix replaces
// only this exact string.
const QString brokenSlowPattern = QStringLiteral("(\\d{4,})ms");
// The patched form requires an HTTP method, a path, a three-digit status and an optional "in"
// before the duration; group 1 still captures the milliseconds.
const QString fixedSlowPattern =
    QStringLiteral("(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms");

// Builds a runCommand action with a fresh id and a 2-second delay. The delay shows that the
// killPort upgrade drops the old config and keeps only the id.
StreamAction runCommand(const QString &text)
{
    StreamAction action;
    action.id = QUuid::createUuid();
    action.type = StreamAction::ActionType::runCommand;
    action.config.command = text;
    action.config.delaySeconds = 2;
    return action;
}

// Empty parts are skipped, so a trailing newline in the captured output adds no empty entry.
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

} // namespace

class TestStreamRuleMigrations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingDefaultRulesAreSeeded_data();
    void missingDefaultRulesAreSeeded();
    void ruleFixes_data();
    void ruleFixes();
    void seededDefaultsAreNotFixed();
};

void TestStreamRuleMigrations::missingDefaultRulesAreSeeded_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("added");

    // The default names, in the order the defaults are defined, which is the order in which
    // missing ones are appended.
    QStringList defaults = names(StreamRule::defaultRules());
    QTest::newRow("none present") << QStringList{} << defaults;
    QTest::newRow("all present") << defaults << QStringList{};
    QStringList renamed = defaults;
    // Defaults are matched by name, so renaming the first default makes it count as missing and it
    // is seeded again next to the renamed rule.
    renamed[0] = QStringLiteral("My port rule");
    QTest::newRow("renamed default comes back") << renamed << QStringList{defaults.at(0)};
    // The user's rules keep their place and order at the front; the missing defaults follow in
    // default order, skipping index 2, which is already present.
    QTest::newRow("user rules kept first") << QStringList{"Mine", defaults.at(2)}
                                           << (QStringList{defaults.at(0), defaults.at(1)} + defaults.mid(3));
}

void TestStreamRuleMigrations::missingDefaultRulesAreSeeded()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, added);
    // Each row builds its own environment; the row relies on the seeding flag starting unset,
    // since a set flag makes seeding return the input unchanged.
    TestEnvironment env;

    QList<StreamRule> rules;
    for (const QString &name : existing) {
        StreamRule r = rule(StreamTrigger::TriggerType::logContains, QStringLiteral("x"));
        r.name = name;
        rules.append(r);
    }
    FdCapture capture(STDOUT_FILENO);
    const QList<StreamRule> result = StreamRuleMigrations::seedDefaultRules(rules);
    const QString out = capture.text();

    // The existing rules come back unchanged as the prefix, and only the tail holds new rules.
    QCOMPARE(result.mid(0, rules.size()), rules);
    QCOMPARE(names(result.mid(rules.size())), added);
    QStringList expectedLines;
    for (const QString &name : added)
        expectedLines.append(QStringLiteral("[StreamRules] Seeded default rule: ") + name);
    QCOMPARE(lines(out), expectedLines);

    // The flag is set: a second call changes nothing.
    QCOMPARE(StreamRuleMigrations::seedDefaultRules(rules), rules);
}

void TestStreamRuleMigrations::ruleFixes_data()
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
    // Near misses, one with a trailing space and one with upper-case "MS", stay unpatched, so the
    // broken pattern is compared exactly.
    for (const QString &near : {brokenSlowPattern + QLatin1Char(' '), QStringLiteral("(\\d{4,})MS")}) {
        const StreamRule r = rule(T::logRegex, near);
        QTest::addRow("not patched: %s", qPrintable(near)) << r << false << r << QStringList{};
    }
    // The same text under a logContains trigger is not patched; only logRegex rules are checked.
    const StreamRule containsBroken = rule(T::logContains, brokenSlowPattern);
    QTest::newRow("other trigger type not patched") << containsBroken << false << containsBroken << QStringList{};

    StreamRule portRule = rule(T::logContains, QStringLiteral("EADDRINUSE"));
    portRule.actions = {runCommand(QStringLiteral("lsof -ti :3000 | xargs kill -9")), runCommand(QStringLiteral("echo hi"))};
    portRule.experimentalNote = QStringLiteral("careful");
    StreamRule upgraded = portRule;
    // The lsof action becomes killPort with the same id and an empty config, the "echo hi" action
    // stays, and the experimental note is cleared.
    upgraded.actions[0] = StreamAction{portRule.actions.at(0).id, StreamAction::ActionType::killPort, {}};
    upgraded.experimentalNote.reset();
    const QString disabledLine = QStringLiteral("[StreamRules] Force-disabled destructive rule: R (one-time migration — re-enable manually if desired)");
    const QString upgradedLine = QStringLiteral("[StreamRules] Upgraded 'R' to use native killPort action; re-enabled");
    // The disable fix runs first and prints its line; the upgrade then replaces the action and
    // re-enables the rule, so the result is enabled.
    QTest::newRow("port rule disabled then upgraded") << portRule << false << upgraded << QStringList{disabledLine, upgradedLine};

    StreamRule fuser = rule(T::logContains, QStringLiteral("EADDRINUSE"));
    fuser.actions = {runCommand(QStringLiteral("fuser -k 3000/tcp"))};
    // The fuser command is not replaced, but the rule is still disabled and then re-enabled. Both
    // lines are printed, and the rule ends up as it came in.
    QTest::newRow("other kill command left alone") << fuser << false << fuser << QStringList{disabledLine, upgradedLine};

    StreamRule disabled = fuser;
    disabled.enabled = false;
    // With the disable fix already recorded, only the upgrade runs: it re-enables the disabled
    // rule and prints its line.
    QTest::newRow("disabled rule re-enabled") << disabled << true << fuser << QStringList{upgradedLine};
    // An enabled rule whose command is not replaced gives the upgrade nothing to report, so no
    // line is printed.
    QTest::newRow("nothing to upgrade") << fuser << true << fuser << QStringList{};

    // The lower-case pattern is not touched by any fix, so the rule passes unchanged and prints
    // nothing.
    StreamRule lowerCase = rule(T::logContains, QStringLiteral("eaddrinuse"));
    lowerCase.actions = {runCommand(QStringLiteral("lsof -ti :3000 | xargs kill"))};
    QTest::newRow("pattern case matters") << lowerCase << false << lowerCase << QStringList{};
}

void TestStreamRuleMigrations::ruleFixes()
{
    QFETCH(StreamRule, input);
    QFETCH(bool, portFixesDone);
    QFETCH(StreamRule, expected);
    QFETCH(QStringList, printed);
    TestEnvironment env;
    // Setting this flag first marks the disable fix as already done, so applyFixes skips it.
    if (portFixesDone)
        AppSettings::setValue(Preferences::streamRulesFixPortInUseDisabled, true);

    FdCapture capture(STDOUT_FILENO);
    const QList<StreamRule> result = StreamRuleMigrations::applyFixes({input});
    QCOMPARE(lines(capture.text()), printed);
    QCOMPARE(result, QList<StreamRule>{expected});

    // After one call all three flags are set, whichever fixes actually matched the input.
    for (const Preference<bool> *flag :
         {&Preferences::streamRulesFixSlowResponse, &Preferences::streamRulesFixPortInUseDisabled, &Preferences::streamRulesFixKillPort})
        QVERIFY2(AppSettings::value(*flag), flag->name());
    // Each fix runs once: the same input now passes untouched.
    QCOMPARE(StreamRuleMigrations::applyFixes({input}), QList<StreamRule>{input});
}

// Stored rules are fixed; the defaults seeded beside them are current and
// pass untouched, with one line each.
void TestStreamRuleMigrations::seededDefaultsAreNotFixed()
{
    TestEnvironment env;
    StreamRule broken = rule(StreamTrigger::TriggerType::logRegex, brokenSlowPattern);
    broken.name = QStringLiteral("Mine");
    FdCapture capture(STDOUT_FILENO);
    // The stored rule is fixed first and the defaults are appended after it, so its patched line
    // comes before the seeded lines.
    const QList<StreamRule> result = StreamRuleMigrations::migrate({broken}, false);
    QStringList expected{QStringLiteral("[StreamRules] Patched broken regex on rule: Mine")};
    for (const QString &name : names(StreamRule::defaultRules()))
        expected.append(QStringLiteral("[StreamRules] Seeded default rule: ") + name);
    QCOMPARE(lines(capture.text()), expected);
    // The result holds the stored rule at index 0, followed by each default rule in order.
    QCOMPARE(result.size(), 1 + StreamRule::defaultRules().size());
    QCOMPARE(result.first().trigger.pattern, fixedSlowPattern);
    QVERIFY(result.at(1).enabled); // the port rule, as made
    QCOMPARE(result.at(1).actions.size(), StreamRule::defaultPortInUse().actions.size());
}

ZORLA_TEST(TestStreamRuleMigrations)
#include "tst_StreamRuleMigrations.moc"
