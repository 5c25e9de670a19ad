/*
 * Checks StreamRule's JSON decoding, canonical encoding, equality and enum names. validRule
 * supplies one fully valid record, and decode_data derives each row from it by a single change
 * through RecordJson::with or withFirstAction. decode then expects either success with an empty
 * error, or an error starting with the named field path and a colon. Further slots check that
 * toJson normalises input, that edge values survive a toJson and fromJson round trip, how
 * RuleScope fails on its own and inside a rule, which action types make a rule service-affecting,
 * and that the name tables match their enumerations.
 */
#include "RecordJson.h"
#include "common/NamedCases.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "state/StreamRule.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

using RecordJson::with;

namespace {

// Every key a rule requires is present, plus an optional note, a scope naming one service and two
// actions; the notification config carries a url, which decodesFullRecord expects to survive.
QJsonObject validRule()
{
    return RecordJson::object(R"({)"
        R"("id": "0F8FAD5B-D9CB-469F-A165-70867728950E",)"
        R"("name": "Port busy",)"
        R"("enabled": true,)"
        R"("trigger": {"type": "logContains", "pattern": "EADDRINUSE"},)"
        R"("actions": [)"
        R"({"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "type": "notification",)"
        R"("config": {"notificationBody": "busy", "url": "kept.example"}},)"
        R"({"id": "550E8400-E29B-41D4-A716-446655440000", "type": "restartService", "config": {"delaySeconds": 3}})"
        R"(],)"
        R"("appliesTo": {"specific": {"serviceIds": ["A1B2C3D4-0000-4000-8000-000000000001"]}},)"
        R"("maxExecutionsPerHour": 5,)"
        R"("cooldownSeconds": 30,)"
        R"("order": 2,)"
        R"("experimentalNote": "beta")"
        R"(})");
}

// Replaces one key of the first action; the array and the rule are rebuilt because QJsonObject and
// QJsonArray hold values, so editing a fetched copy would not change the rule. Needs at least one
// action.
QJsonObject withFirstAction(const QJsonObject &rule, const QString &key, const QJsonValue &value)
{
    QJsonArray actions = rule.value(QStringLiteral("actions")).toArray();
    actions[0] = with(actions[0].toObject(), key, value);
    return with(rule, QStringLiteral("actions"), actions);
}

// A fresh random id and an empty config, so only the type varies between actions built here.
StreamAction makeAction(StreamAction::ActionType type)
{
    return StreamAction{QUuid::createUuid(), type, {}};
}

} // namespace

class TestStreamRule : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void decodesFullRecord();
    void writesCanonicalForm();
    void roundTrip();
    void scopeErrorText_data();
    void scopeErrorText();
    void equality();
    void serviceAffecting_data();
    void serviceAffecting();
    void enumerations();
    void everyKindHasItsRow();
};

void TestStreamRule::decode_data()
{
    QTest::addColumn<QJsonObject>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorStart");

    const QJsonObject base = validRule();
    // An Undefined value stands for a key left out, as in the "missing" and "note absent" rows.
    const QJsonValue gone = QJsonValue(QJsonValue::Undefined);
    const QJsonObject trigger = base.value(QStringLiteral("trigger")).toObject();

    QTest::newRow("valid") << base << true << QString();
    // Lower-case ids are accepted, braced ids are rejected, and unknown top-level keys are
    // ignored.
    QTest::newRow("lower-case id") << with(base, "id", "0f8fad5b-d9cb-469f-a165-70867728950e") << true << QString();
    QTest::newRow("unknown key") << with(base, "colour", "red") << true << QString();
    QTest::newRow("note absent") << with(base, "experimentalNote", gone) << true << QString();
    QTest::newRow("note null") << with(base, "experimentalNote", QJsonValue::Null) << true << QString();
    // A number is accepted as an integer only when it has no fractional part: 30.0 passes, 30.5
    // fails, and 1e20 fails because it exceeds qint64's largest value, about 9.22e18.
    QTest::newRow("integral double") << with(base, "order", 30.0) << true << QString();
    QTest::newRow("no actions") << with(base, "actions", QJsonArray()) << true << QString();
    QTest::newRow("empty config") << withFirstAction(base, "config", QJsonObject()) << true << QString();
    QTest::newRow("config null field") << withFirstAction(base, "config", RecordJson::object(R"({"url": null})")) << true << QString();

    // Each required key gets two rows, one missing and one null, and both must fail with the key
    // itself as the error path, so null never stands in for a default here.
    for (const char *key : {"id", "name", "enabled", "trigger", "actions", "appliesTo", "maxExecutionsPerHour",
                            "cooldownSeconds", "order"}) {
        QTest::newRow(qPrintable(QStringLiteral("missing %1").arg(QLatin1String(key))))
            << with(base, QLatin1String(key), gone) << false << QString::fromLatin1(key);
        QTest::newRow(qPrintable(QStringLiteral("null %1").arg(QLatin1String(key))))
            << with(base, QLatin1String(key), QJsonValue::Null) << false << QString::fromLatin1(key);
    }
    QTest::newRow("enabled as string") << with(base, "enabled", "true") << false << "enabled";
    QTest::newRow("enabled as number") << with(base, "enabled", 1) << false << "enabled";
    QTest::newRow("name as number") << with(base, "name", 3) << false << "name";
    QTest::newRow("fractional order") << with(base, "order", 30.5) << false << "order";
    QTest::newRow("cooldown beyond 64 bits") << with(base, "cooldownSeconds", 1e20) << false << "cooldownSeconds";
    QTest::newRow("bad id") << with(base, "id", "not-a-uuid") << false << "id";
    QTest::newRow("braced id") << with(base, "id", "{0F8FAD5B-D9CB-469F-A165-70867728950E}") << false << "id";
    // Type names match case-sensitively, and a failure inside the trigger, an action or the scope
    // is reported at that field's path, with the array index for actions.
    QTest::newRow("trigger type case") << with(base, "trigger", with(trigger, "type", "LogContains")) << false << "trigger";
    QTest::newRow("trigger without pattern") << with(base, "trigger", with(trigger, "pattern", gone)) << false << "trigger";
    QTest::newRow("trigger not object") << with(base, "trigger", "logContains") << false << "trigger";
    QTest::newRow("action type case") << withFirstAction(base, "type", "Notification") << false << "actions[0]";
    QTest::newRow("action without config") << withFirstAction(base, "config", gone) << false << "actions[0]";
    QTest::newRow("action bad id") << withFirstAction(base, "id", "1234") << false << "actions[0]";
    QTest::newRow("delay as string") << withFirstAction(base, "config", RecordJson::object(R"({"delaySeconds": "3"})")) << false
                                     << "actions[0]";
    QTest::newRow("url as number") << withFirstAction(base, "config", RecordJson::object(R"({"url": 5})")) << false << "actions[0]";
    QTest::newRow("actions not array") << with(base, "actions", QJsonObject()) << false << "actions";
    QTest::newRow("action not object") << with(base, "actions", QJsonArray{1}) << false << "actions[0]";
    // The note may be absent or null, but when present it must be a string.
    QTest::newRow("note as number") << with(base, "experimentalNote", 1) << false << "experimentalNote";
    // Each scope variant must map to an object: true or null under allServices fails.
    QTest::newRow("scope value not object") << with(base, "appliesTo", RecordJson::object(R"({"allServices": true})")) << false
                                            << "appliesTo";
    QTest::newRow("scope value null") << with(base, "appliesTo", RecordJson::object(R"({"allServices": null})")) << false
                                      << "appliesTo";
    QTest::newRow("specific without ids") << with(base, "appliesTo", RecordJson::object(R"({"specific": {}})")) << false
                                          << "appliesTo";
    QTest::newRow("specific bad id") << with(base, "appliesTo", RecordJson::object(R"({"specific": {"serviceIds": ["x"]}})"))
                                     << false << "appliesTo";
}

void TestStreamRule::decode()
{
    QFETCH(QJsonObject, input);
    QFETCH(bool, ok);
    QFETCH(QString, errorStart);

    QString error;
    const std::optional<StreamRule> rule = StreamRule::fromJson(input, &error);
    // has_value alone decides the outcome; the error text is checked only for its prefix, and
    // QVERIFY2 prints the whole text on failure.
    QCOMPARE(rule.has_value(), ok);
    if (ok)
        QVERIFY(error.isEmpty());
    else
        QVERIFY2(error.startsWith(errorStart + QLatin1Char(':')), qPrintable(error));
}

void TestStreamRule::decodesFullRecord()
{
    const std::optional<StreamRule> rule = StreamRule::fromJson(validRule());
    QVERIFY(rule);
    QCOMPARE(rule->id, QUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    QCOMPARE(rule->name, QStringLiteral("Port busy"));
    QCOMPARE(rule->trigger.type, StreamTrigger::TriggerType::logContains);
    QCOMPARE(rule->actions.size(), 2);
    // A field the type does not read is kept.
    QCOMPARE(rule->actions[0].config.url, std::optional<QString>(QStringLiteral("kept.example")));
    QCOMPARE(rule->actions[1].type, StreamAction::ActionType::restartService);
    QCOMPARE(rule->actions[1].config.delaySeconds, std::optional<qint64>(3));
    // command was not in the input, so its optional stays empty rather than holding an empty
    // string.
    QVERIFY(!rule->actions[1].config.command);
    QCOMPARE(rule->appliesTo.kind(), RuleScope::Kind::specific);
    QCOMPARE(rule->appliesTo.serviceIds(), QList<QUuid>{QUuid(QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001"))});
    QCOMPARE(rule->maxExecutionsPerHour, 5);
    QCOMPARE(rule->cooldownSeconds, 30);
    QCOMPARE(rule->order, 2);
    QCOMPARE(rule->experimentalNote, std::optional<QString>(QStringLiteral("beta")));

    // A null note decodes to an absent optional, the same as a missing key.
    const std::optional<StreamRule> withoutNote =
        StreamRule::fromJson(with(validRule(), "experimentalNote", QJsonValue::Null));
    QVERIFY(withoutNote);
    QVERIFY(!withoutNote->experimentalNote);
}

void TestStreamRule::writesCanonicalForm()
{
    // Lower-case ids, content inside "allServices", a null note and unknown
    // keys at every level are read and normalised away on writing.
    QJsonObject input = with(validRule(), "id", "0f8fad5b-d9cb-469f-a165-70867728950e");
    // The stray "other" key does not count against the scope's one-key rule; scopeErrorText shows
    // that only recognised keys are counted.
    input = with(input, "appliesTo", RecordJson::object(R"({"allServices": {"junk": 1}, "other": 2})"));
    input = with(input, "experimentalNote", QJsonValue::Null);
    input = with(input, "extra", true);
    // Replacing the first config drops its url, so the expected output has an empty config there.
    input = withFirstAction(input, "config", RecordJson::object(R"({"colour": "x"})"));
    input = with(input, "trigger", RecordJson::object(R"({"type": "absence", "pattern": ":5", "x": 1})"));

    const std::optional<StreamRule> rule = StreamRule::fromJson(input);
    QVERIFY(rule);
    QVERIFY(rule->appliesTo.isAllServices());

    const QJsonObject expected = RecordJson::object(R"({)"
        R"("id": "0F8FAD5B-D9CB-469F-A165-70867728950E",)"
        R"("name": "Port busy",)"
        R"("enabled": true,)"
        R"("trigger": {"type": "absence", "pattern": ":5"},)"
        R"("actions": [)"
        R"({"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7", "type": "notification", "config": {}},)"
        R"({"id": "550E8400-E29B-41D4-A716-446655440000", "type": "restartService", "config": {"delaySeconds": 3}})"
        R"(],)"
        R"("appliesTo": {"allServices": {}},)"
        R"("maxExecutionsPerHour": 5,)"
        R"("cooldownSeconds": 30,)"
        R"("order": 2)"
        R"(})");
    // Compared as whole objects, so any extra key or changed casing in toJson's output fails; the
    // note is left out because it was null.
    QCOMPARE(rule->toJson(), expected);
}

void TestStreamRule::roundTrip()
{
    StreamRule rule;
    rule.id = QUuid::createUuid();
    rule.name = QStringLiteral("Ünïcode ✓");
    rule.enabled = false;
    // The regex pattern holds backslashes and braces, which must survive JSON escaping unchanged.
    rule.trigger = {StreamTrigger::TriggerType::logRegex, QStringLiteral(R"((\d{4,})ms)")};
    StreamAction::ActionConfig full;
    full.command = QStringLiteral("echo \"$LOG_LINE\"");
    // Values at the edges: the largest qint64, a negative hourly limit, zero cooldown, and present
    // but empty strings for clipboardText and the note, which must come back present, not absent.
    full.delaySeconds = std::numeric_limits<qint64>::max();
    full.url = QStringLiteral("https://example.org");
    full.clipboardText = QString();
    full.soundName = QStringLiteral("Glass");
    full.notificationBody = QStringLiteral("body");
    full.colorHex = QStringLiteral("007AFF");
    rule.actions = {StreamAction{QUuid::createUuid(), StreamAction::ActionType::runCommand, full},
                    makeAction(StreamAction::ActionType::soundAlert)};
    rule.appliesTo = RuleScope::specific({QUuid::createUuid(), QUuid::createUuid()});
    rule.maxExecutionsPerHour = -1;
    rule.cooldownSeconds = 0;
    rule.order = 7;
    rule.experimentalNote = QString();

    const std::optional<StreamRule> back = StreamRule::fromJson(rule.toJson());
    QVERIFY(back);
    // Equality covers every field, so anything lost in either direction fails here.
    QVERIFY(*back == rule);

    // An empty specific scope survives as such.
    rule.appliesTo = RuleScope::specific({});
    rule.experimentalNote.reset();
    const std::optional<StreamRule> again = StreamRule::fromJson(rule.toJson());
    QVERIFY(again);
    QVERIFY(*again == rule);
    QVERIFY(!again->appliesTo.isAllServices());
    // An absent note writes no key at all, rather than a null.
    QVERIFY(!rule.toJson().contains(QStringLiteral("experimentalNote")));
}

void TestStreamRule::scopeErrorText_data()
{
    QTest::addColumn<QJsonObject>("scope");
    // Both recognised keys, neither of them, or only unknown keys all fail with the same message.
    QTest::newRow("both") << RecordJson::object(R"({"allServices": {}, "specific": {"serviceIds": []}})");
    QTest::newRow("neither") << QJsonObject();
    QTest::newRow("only unrelated") << RecordJson::object(R"({"everything": {}})");
}

void TestStreamRule::scopeErrorText()
{
    QFETCH(QJsonObject, scope);
    const QString text = QStringLiteral("Invalid number of keys found, expected one.");

    QString error;
    // The error string is reused, and the second call overwrites it.
    QVERIFY(!RuleScope::fromJson(scope, &error));
    QCOMPARE(error, text);

    // Inside a rule the error names the scope's path.
    QVERIFY(!StreamRule::fromJson(with(validRule(), "appliesTo", scope), &error));
    // Inside a rule, the scope's own text is prefixed with "appliesTo: ".
    QCOMPARE(error, QStringLiteral("appliesTo: ") + text);
}

void TestStreamRule::equality()
{
    const StreamRule rule = *StreamRule::fromJson(validRule());

    StreamRule reordered = rule;
    // Action order counts: the same two actions swapped compare unequal.
    std::swap(reordered.actions[0], reordered.actions[1]);
    QVERIFY(!(reordered == rule));

    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    StreamRule left = rule, right = rule;
    // Service id order counts too, so {a, b} and {b, a} differ.
    left.appliesTo = RuleScope::specific({a, b});
    right.appliesTo = RuleScope::specific({b, a});
    QVERIFY(!(left == right));
    right.appliesTo = RuleScope::specific({a, b});
    QVERIFY(left == right);

    QVERIFY(!(RuleScope::specific({}) == RuleScope::allServices()));
    // A default RuleScope equals the all-services scope, while an empty specific list does not.
    QVERIFY(RuleScope() == RuleScope::allServices());

    StreamRule noted = rule;
    noted.experimentalNote.reset();
    QVERIFY(!(noted == rule));
    StreamRule renamed = rule;
    // Names are compared case-sensitively.
    renamed.name = rule.name.toUpper();
    QVERIFY(!(renamed == rule));

    StreamAction::ActionConfig empty, emptyText;
    emptyText.url = QString();
    // An empty-string url differs from no url at all.
    QVERIFY(!(empty == emptyText)); // absent equals only absent
}

void TestStreamRule::serviceAffecting_data()
{
    using T = StreamAction::ActionType;
    QTest::addColumn<QList<StreamAction::ActionType>>("types");
    QTest::addColumn<bool>("affecting");
    // Rows show that killPort, stopService, restartService and runCommand each make a rule
    // service-affecting wherever they sit in the list, while notification and soundAlert alone do
    // not, nor does an empty list.
    QTest::newRow("none") << QList<T>{} << false;
    QTest::newRow("notification, sound") << QList<T>{T::notification, T::soundAlert} << false;
    QTest::newRow("a port kill alone") << QList<T>{T::notification, T::killPort, T::soundAlert} << true;
    QTest::newRow("timeline then stop") << QList<T>{T::captureToTimeline, T::stopService} << true;
    QTest::newRow("restart") << QList<T>{T::restartService} << true;
    QTest::newRow("run command") << QList<T>{T::openURL, T::copyToClipboard, T::runCommand} << true;
}

void TestStreamRule::serviceAffecting()
{
    QFETCH(QList<StreamAction::ActionType>, types);
    QFETCH(bool, affecting);
    StreamRule rule;
    for (StreamAction::ActionType type : types)
        rule.actions.append(makeAction(type));
    // Only the action types matter here; makeAction gives each action an empty config.
    QCOMPARE(rule.hasServiceAffectingAction(), affecting);
}

void TestStreamRule::enumerations()
{
    const QStringList triggers = {"logContains", "logRegex", "logLevel", "healthCheckFailed",
                                  "processExited", "frequency", "absence"};
    const QList<StreamTrigger::TriggerType> triggerTypes = allCases<StreamTrigger::TriggerType>();
    QCOMPARE(triggerTypes.size(), triggers.size());
    for (int i = 0; i < triggers.size(); ++i) {
        QCOMPARE(toString(triggerTypes[i]), triggers[i]);
        QCOMPARE(fromString<StreamTrigger::TriggerType>(triggers[i]), triggerTypes[i]);
        // Stored names are case-sensitive, so upper-case text parses to nothing.
        QVERIFY(!fromString<StreamTrigger::TriggerType>(triggers[i].toUpper()));
    }

    const QStringList actions = {"notification", "runCommand", "restartService", "stopService", "killPort",
                                 "captureToTimeline", "openURL", "copyToClipboard", "soundAlert"};
    const QList<StreamAction::ActionType> actionTypes = allCases<StreamAction::ActionType>();
    QCOMPARE(actionTypes.size(), actions.size());
    for (int i = 0; i < actions.size(); ++i) {
        const StreamAction::ActionType type = actionTypes[i];
        QCOMPARE(toString(type), actions[i]);
        QCOMPARE(fromString<StreamAction::ActionType>(actions[i]), type);
        QString key = actions[i];
        // The label key is "streamAction.type" plus the stored name with its first letter raised:
        // openURL looks up "streamAction.typeOpenURL".
        key[0] = key[0].toUpper();
        QCOMPARE(StreamAction::displayName(type), localized(QStringLiteral("streamAction.type") + key));
    }
    // openUrl differs from openURL only in case and is rejected.
    QVERIFY(!fromString<StreamAction::ActionType>(QStringLiteral("openUrl")));
    QVERIFY(!fromString<StreamAction::ActionType>(QString()));
    // Nested enumerations are hashable too.
    QSet<StreamAction::ActionType> seen(actionTypes.begin(), actionTypes.end());
    // Building the set needs a hash for the nested enum, and a size equal to the name count shows
    // that no two cases compare equal.
    QCOMPARE(seen.size(), actions.size());
}

void TestStreamRule::everyKindHasItsRow()
{
    // A case added without its row would be stored as "" and read back as
    // nothing, and would have no handler or editor row (those tables follow
    // this one row for row).
    QCOMPARE(NamedCases::count<StreamAction::ActionType>(), std::size(streamActionKinds));
    QCOMPARE(NamedCases::count<StreamTrigger::TriggerType>(), std::size(streamTriggerKinds));
    // Each row's stored text must parse back to its own type, and its label must resolve to text
    // that is neither empty nor the raw label key.
    for (const StreamActionKind &kind : streamActionKinds) {
        QVERIFY(fromString<StreamAction::ActionType>(QString::fromLatin1(kind.stored)) == kind.type);
        QVERIFY(!StreamAction::displayName(kind.type).isEmpty());
        QVERIFY(StreamAction::displayName(kind.type) != QLatin1String(kind.labelKey));
    }
}

ZORLA_TEST(TestStreamRule)
#include "tst_StreamRule.moc"
