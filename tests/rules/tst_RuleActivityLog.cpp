#include "RuleFixtures.h"
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "rules/SyntheticEvent.h"

#include <QTest>

using namespace RuleFixtures;
using Kind = StreamRuleActivity::Kind;
using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

class TestRuleActivityLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsTheNewest200();
    void keptEntriesKeepOrderAndIds_data();
    void keptEntriesKeepOrderAndIds();
    void consoleLineBytes_data();
    void consoleLineBytes();
    void engineAnnouncesItselfAndClears();
    void manualTestIgnoresStateAndScope();
    void syntheticEvent_data();
    void syntheticEvent();
};

void TestRuleActivityLog::keepsTheNewest200()
{
    ManualClock clock;
    StreamRuleActivityLog log(clock.clock());
    int signals_ = 0;
    connect(&log, &StreamRuleActivityLog::activityChanged, this, [&] { ++signals_; });
    FdCapture out(STDOUT_FILENO);
    for (int i = 1; i <= 201; ++i)
        log.append(Kind::info, std::nullopt, std::nullopt, QString::number(i));
    QCOMPARE(log.entries().size(), 200);
    QCOMPARE(log.entries().first().detail, QStringLiteral("2"));
    QCOMPARE(log.entries().last().detail, QStringLiteral("201"));
    QCOMPARE(log.entries().last().timestamp, clock.now);
    QCOMPARE(signals_, 201);
    QCOMPARE(out.text().count(u'\n'), 201);
}

void TestRuleActivityLog::keptEntriesKeepOrderAndIds_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("then");
    QTest::newRow("none, then a few") << 0 << 5;
    QTest::newRow("under the capacity, then past it") << 150 << 100;
    QTest::newRow("full, then one") << 200 << 1;
    QTest::newRow("round twice") << 199 << 401;
    // The ring keeps more than it lists: across its end, and round it.
    const int slots = int(StreamRuleActivityLog::ringSlots);
    QTest::newRow("across the ring's end") << slots - 50 << 120;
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
    QHash<QString, QUuid> seen;
    for (const StreamRuleActivity &entry : log.entries())
        seen.insert(entry.detail, entry.id);
    for (; made < first + then; ++made)
        log.append(Kind::info, std::nullopt, std::nullopt, QString::number(made));
    const QList<StreamRuleActivity> kept = log.entries();
    QCOMPARE(kept.size(), std::min(made, int(StreamRuleActivityLog::capacity)));
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QCOMPARE(kept.at(i).detail, QString::number(made - kept.size() + i));
        QVERIFY(!kept.at(i).id.isNull());
        if (seen.contains(kept.at(i).detail))
            QCOMPARE(kept.at(i).id, seen.value(kept.at(i).detail));
        ids.insert(kept.at(i).id);
    }
    QCOMPARE(ids.size(), kept.size());
    QCOMPARE(log.entries(), kept);
}

void TestRuleActivityLog::consoleLineBytes_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<std::optional<QString>>("rule");
    QTest::addColumn<std::optional<QString>>("service");
    QTest::addColumn<QByteArray>("expected");

    const std::optional<QString> none;
    QTest::newRow("event, no names") << Kind::eventReceived << none << none
                                     << QByteArray("[StreamRules] \xF0\x9F\x93\xA5 [eventReceived] rule=\xE2\x80\x94 "
                                                   "service=\xE2\x80\x94 :: d\xC3\xA9tail\n");
    QTest::newRow("matched") << Kind::ruleMatched << std::optional<QString>(QStringLiteral("R")) << none
                             << QByteArray("[StreamRules] \xE2\x9C\x85 [ruleMatched] rule=R service=\xE2\x80\x94 :: d\xC3\xA9tail\n");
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
    log.append(kind, rule, service, QStringLiteral(u"détail"));
    QCOMPARE(out.text().toUtf8(), expected);
    QCOMPARE(log.entries().first().ruleName, rule);
    QCOMPARE(log.entries().first().serviceName, service);
}

void TestRuleActivityLog::engineAnnouncesItselfAndClears()
{
    ManualClock clock;
    DazivState state;
    state.config().streamRules().assign({rule(Trigger::logContains, QStringLiteral("a")), rule(Trigger::absence, QStringLiteral(":5"))});
    RecordingActionServices services;
    FdCapture out(STDOUT_FILENO);
    StreamRuleEngine engine(&state, &services, clock.clock());
    engine.evaluateLogLine(QStringLiteral("x"), QUuid::createUuid(), false, false);
    engine.activityLog().clear();
    QVERIFY(engine.activity().isEmpty());
    const QString console = out.text();
    QVERIFY(console.startsWith(QStringLiteral("[StreamRules] StreamRuleEngine initialized with 2 rule(s)\n")));
    QVERIFY(console.endsWith(QStringLiteral("[StreamRules] Activity buffer cleared\n")));
}

void TestRuleActivityLog::manualTestIgnoresStateAndScope()
{
    EngineFixture f;
    StreamAction::ActionConfig copy;
    copy.clipboardText = QStringLiteral("$1 $2");
    StreamRule r = rule(Trigger::logRegex, QStringLiteral(R"((?:GET|POST)\s+\S+\s+\d{3}(?:\s+in)?\s+(\d{4,})ms)"),
                        {action(Type::copyToClipboard, copy)}, 3600, 0);
    r.enabled = false;
    r.appliesTo = RuleScope::specific({});
    f.engine.manualTest(r, f.api.id, false);
    QCOMPARE(f.last().kind, Kind::info);
    QCOMPARE(f.last().detail, text("engineActivity.manualTestInvocation", {QString()}));
    QTRY_COMPARE(f.services.clipboard, QStringList{QStringLiteral("TEST1 $2")});

    f.engine.manualTest(r, f.api.id, true);
    QCOMPARE(f.last().detail, text("engineActivity.manualTestInvocation", {text("engineActivity.manualTestDryRun")}));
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
    QTest::newRow("regex, three groups") << Trigger::logRegex << R"((a)(b)\(c)"
                                         << text("engineSynthetic.logRegex", {QStringLiteral(R"((a)(b)\(c)")})
                                         << QStringList{"TEST1", "TEST2", "TEST3"};
    QTest::newRow("regex, only (?:") << Trigger::logRegex << "(?:x)" << text("engineSynthetic.logRegex", {QStringLiteral("(?:x)")})
                                     << QStringList();
    QTest::newRow("level upper-cased") << Trigger::logLevel << "error"
                                       << text("engineSynthetic.logLevel", {QStringLiteral("ERROR")}) << QStringList();
    QTest::newRow("health") << Trigger::healthCheckFailed << "3"
                            << text("engineSynthetic.healthCheckFailed", {QStringLiteral("3")}) << QStringList();
    QTest::newRow("exit") << Trigger::processExited << "" << text("engineSynthetic.processExited") << QStringList();
    QTest::newRow("frequency") << Trigger::frequency << "5:60" << text("engineSynthetic.frequency") << QStringList();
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
