/*
 * Checks StreamRuleTemplates, which builds a fresh rule for each StreamRuleTemplate case. The
 * enum's case order, string names and display names are checked first. A data-driven test then
 * compares each built rule's trigger, rate limits and actions with a table. Further checks show
 * that two builds differ only in their rule and action ids, and that the port-conflict actions
 * carry the expected configs.
 */
#include "RuleFixtures.h"
#include "common/TestMain.h"
#include "rules/StreamRuleTemplate.h"

#include <QTest>

using namespace RuleFixtures;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

class TestStreamRuleTemplates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void casesAndNames();
    void rules_data();
    void rules();
    void freshIdsOnly();
    void portConflictConfigs();
};

void TestStreamRuleTemplates::casesAndNames()
{
    QStringList names;
    // allCases gives the cases in declaration order; toString returns each case name spelled
    // exactly as in the code.
    for (StreamRuleTemplate t : allCases<StreamRuleTemplate>())
        names.append(toString(t));
    QCOMPARE(names, (QStringList{"portConflict", "slowResponse", "buildComplete", "errorSpike", "serviceSilent",
                                 "debugMarker", "memoryWarning"}));
    QCOMPARE(fromString<StreamRuleTemplate>(u"portConflict"), std::optional(StreamRuleTemplate::portConflict));
    // fromString is case-sensitive: a different capital letter gives no value instead of the
    // closest case.
    QCOMPARE(fromString<StreamRuleTemplate>(u"PortConflict"), std::nullopt);
    QCOMPARE(StreamRuleTemplates::displayName(StreamRuleTemplate::debugMarker), text("streamRuleTemplate.debugMarker"));
}

void TestStreamRuleTemplates::rules_data()
{
    QTest::addColumn<StreamRuleTemplate>("kind");
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<qint64>("maxPerHour");
    QTest::addColumn<qint64>("cooldown");
    QTest::addColumn<QList<Type>>("actions");
    QTest::addColumn<QStringList>("details"); // body, colour or sound per action, "-" for none

    // The two numeric columns are the limit on executions per hour and the cooldown in seconds, in
    // that order.
    QTest::newRow("portConflict") << StreamRuleTemplate::portConflict << Trigger::logContains << "EADDRINUSE" << qint64(3)
                                  << qint64(30) << QList<Type>{Type::notification, Type::killPort, Type::restartService}
                                  << QStringList{"-", "-", "-"};
    // Colours are six hex digits without "#"; the details list follows the order of the actions.
    QTest::newRow("slowResponse") << StreamRuleTemplate::slowResponse << Trigger::logRegex << R"((\d{4,})ms)" << qint64(10)
                                  << qint64(10) << QList<Type>{Type::captureToTimeline, Type::notification}
                                  << QStringList{"FF9500", text("ruleTemplate.slowResponse.body")};
    QTest::newRow("buildComplete") << StreamRuleTemplate::buildComplete << Trigger::logContains << "compiled successfully"
                                   << qint64(5) << qint64(5) << QList<Type>{Type::notification, Type::soundAlert}
                                   << QStringList{text("ruleTemplate.buildComplete.body"), "Glass"};
    QTest::newRow("errorSpike") << StreamRuleTemplate::errorSpike << Trigger::frequency << "5:60" << qint64(3) << qint64(120)
                                << QList<Type>{Type::notification, Type::captureToTimeline}
                                << QStringList{text("ruleTemplate.errorSpike.body"), "FF3B30"};
    QTest::newRow("serviceSilent") << StreamRuleTemplate::serviceSilent << Trigger::absence << ":5" << qint64(3) << qint64(300)
                                   << QList<Type>{Type::notification} << QStringList{text("ruleTemplate.serviceSilent.body")};
    QTest::newRow("debugMarker") << StreamRuleTemplate::debugMarker << Trigger::logRegex << "DEBUG:(.*)" << qint64(50)
                                 << qint64(1) << QList<Type>{Type::captureToTimeline} << QStringList{"007AFF"};
    QTest::newRow("memoryWarning") << StreamRuleTemplate::memoryWarning << Trigger::logContains << "heap out of memory"
                                   << qint64(5) << qint64(60) << QList<Type>{Type::notification, Type::captureToTimeline}
                                   << QStringList{"-", "FF3B30"};
}

void TestStreamRuleTemplates::rules()
{
    QFETCH(StreamRuleTemplate, kind);
    QFETCH(Trigger, trigger);
    QFETCH(QString, pattern);
    QFETCH(qint64, maxPerHour);
    QFETCH(qint64, cooldown);
    QFETCH(QList<Type>, actions);
    QFETCH(QStringList, details);

    const StreamRule r = StreamRuleTemplates::makeRule(kind);
    // The name comes from a key built from the case name, for example
    // "ruleTemplate.portConflict.name".
    QCOMPARE(r.name, localized(QLatin1String("ruleTemplate.") + toString(kind) + QLatin1String(".name")));
    QVERIFY(r.enabled);
    QVERIFY(r.appliesTo.isAllServices());
    QCOMPARE(r.order, 0);
    QCOMPARE(r.experimentalNote, std::nullopt);
    QCOMPARE(r.trigger, (StreamTrigger{trigger, pattern}));
    QCOMPARE(r.maxExecutionsPerHour, maxPerHour);
    QCOMPARE(r.cooldownSeconds, cooldown);
    QCOMPARE(r.actions.size(), actions.size());
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const StreamAction &a = r.actions.at(i);
        QCOMPARE(a.type, actions.at(i));
        // Each action is checked by its first present detail: body first, then colour, then sound.
        // An action with none of these compares as "-".
        const std::optional<QString> detail = a.config.notificationBody   ? a.config.notificationBody
                                              : a.config.colorHex         ? a.config.colorHex
                                                                          : a.config.soundName;
        QCOMPARE(detail.value_or(QStringLiteral("-")), details.at(i));
    }
}

void TestStreamRuleTemplates::freshIdsOnly()
{
    for (StreamRuleTemplate t : allCases<StreamRuleTemplate>()) {
        const StreamRule a = StreamRuleTemplates::makeRule(t);
        StreamRule b = StreamRuleTemplates::makeRule(t);
        // Each build gets a new rule id, and each action gets a new id as well.
        QVERIFY(a.id != b.id);
        b.id = a.id;
        for (qsizetype i = 0; i < b.actions.size(); ++i) {
            QVERIFY(b.actions[i].id != a.actions.at(i).id);
            b.actions[i].id = a.actions.at(i).id;
        }
        // Once the ids are copied over, both builds are equal, so ids are the only fields that
        // change between builds.
        QCOMPARE(a, b);
    }
}

void TestStreamRuleTemplates::portConflictConfigs()
{
    const StreamRule r = StreamRuleTemplates::makeRule(StreamRuleTemplate::portConflict);
    // The notification and killPort actions keep the default config; only the restart action,
    // checked below, sets a 3-second delay.
    QCOMPARE(r.actions.at(0).config, StreamAction::ActionConfig{});
    QCOMPARE(r.actions.at(1).config, StreamAction::ActionConfig{});
    StreamAction::ActionConfig delayed;
    delayed.delaySeconds = 3;
    QCOMPARE(r.actions.at(2).config, delayed);
}

ZORLA_TEST(TestStreamRuleTemplates)
#include "tst_StreamRuleTemplates.moc"
