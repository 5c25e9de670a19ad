/*
 * Checks each built-in default rule against an exact JSON form and checks that every factory
 * function agrees with its slot in StreamRule::defaultRules(). The expected JSON is written with
 * "@key" placeholders, which localize() swaps for the localized text, so the comparisons follow
 * whatever language table is active. withoutIds() removes the rule id and the action ids, because
 * each factory call makes new ones. Two calls to the same factory are then shown to differ in
 * their ids alone. A separate data-driven test runs the slow-response regex over sample log lines
 * and compares its first capture group.
 */
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "state/RecordJson.h"
#include "state/StreamRule.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// A rule's JSON without the rule's and the actions' ids, which are fresh at
// every call.
QJsonObject withoutIds(const StreamRule &rule)
{
    // The top-level "id" is removed from the object itself. QJsonArray elements come out as
    // copies, so each action object has its id removed and is collected into a new array, which
    // replaces "actions".
    QJsonObject o = rule.toJson();
    o.remove(QStringLiteral("id"));
    QJsonArray actions;
    for (const QJsonValue &a : o.value(QStringLiteral("actions")).toArray()) {
        QJsonObject action = a.toObject();
        action.remove(QStringLiteral("id"));
        actions.append(action);
    }
    o.insert(QStringLiteral("actions"), actions);
    return o;
}

// Texts written "@key" in the fixtures stand for localized(key).
QJsonValue localize(const QJsonValue &v)
{
    // Only a string that starts with '@' is replaced. The text after the '@' is the lookup key, so
    // "@defaultRule.portInUse.name" is looked up as "defaultRule.portInUse.name". Numbers, bools
    // and other strings come back unchanged.
    if (v.isString() && v.toString().startsWith(QLatin1Char('@')))
        return localized(v.toString().mid(1));
    // Objects and arrays are walked recursively, so placeholders nested inside an action's
    // "config" are localized as well.
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = localize(it.value());
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (qsizetype i = 0; i < a.size(); ++i)
            a[i] = localize(a.at(i));
        return a;
    }
    return v;
}

// Parses the raw JSON text and resolves its "@key" placeholders, so each data row can state the
// expected rule in one literal.
QJsonObject expected(const char *json)
{
    return localize(RecordJson::object(json)).toObject();
}

using Factory = StreamRule (*)();

} // namespace

// Registers the function-pointer type so a QTest data column can carry it.
Q_DECLARE_METATYPE(Factory)

class TestDefaultStreamRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void exactValues_data();
    void exactValues();
    void listOrderAndFreshIds();
    void slowResponsePattern_data();
    void slowResponsePattern();
};

void TestDefaultStreamRules::exactValues_data()
{
    // "index" is the rule's position in defaultRules(), which is also the value its "order" field
    // must hold.
    QTest::addColumn<Factory>("factory");
    QTest::addColumn<int>("index");
    QTest::addColumn<QJsonObject>("json");

    // One line per rule keeps moc's scanner happy with raw strings.
    QTest::newRow("port in use") << Factory(&StreamRule::defaultPortInUse) << 0 << expected(
        R"({"name": "@defaultRule.portInUse.name", "enabled": true, "trigger": {"type": "logContains", "pattern": "EADDRINUSE"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.portInUse.body"}}, {"type": "killPort", "config": {}}, {"type": "restartService", "config": {"delaySeconds": 3}}, {"type": "captureToTimeline", "config": {"colorHex": "FF9500"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 5, "cooldownSeconds": 30, "order": 0})");
    // The pattern is JSON-escaped inside the raw string. Each doubled backslash becomes a single
    // backslash once the JSON is parsed.
    QTest::newRow("slow response") << Factory(&StreamRule::defaultSlowResponse) << 1 << expected(
        R"({"name": "@defaultRule.slowResponse.name", "enabled": true, "trigger": {"type": "logRegex", "pattern": "(?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\\s+\\S+\\s+\\d{3}(?:\\s+in)?\\s+(\\d{4,})ms"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.slowResponse.body"}}, {"type": "captureToTimeline", "config": {"colorHex": "FF9500"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 20, "cooldownSeconds": 10, "order": 1})");
    QTest::newRow("any error") << Factory(&StreamRule::defaultAnyError) << 2 << expected(
        R"({"name": "@defaultRule.anyError.name", "enabled": true, "trigger": {"type": "logLevel", "pattern": "error"}, "actions": [{"type": "captureToTimeline", "config": {"colorHex": "FF3B30"}}, {"type": "copyToClipboard", "config": {"clipboardText": "$LOG_LINE"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 100, "cooldownSeconds": 2, "order": 2})");
    QTest::newRow("error spike") << Factory(&StreamRule::defaultErrorSpike) << 3 << expected(
        R"({"name": "@defaultRule.errorSpike.name", "enabled": true, "trigger": {"type": "frequency", "pattern": "5:60"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.errorSpike.body"}}, {"type": "captureToTimeline", "config": {"colorHex": "FF3B30"}}, {"type": "soundAlert", "config": {"soundName": "Sosumi"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 5, "cooldownSeconds": 120, "order": 3})");
    QTest::newRow("service silent") << Factory(&StreamRule::defaultServiceSilent) << 4 << expected(
        R"({"name": "@defaultRule.serviceSilent.name", "enabled": true, "trigger": {"type": "absence", "pattern": ":5"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.serviceSilent.body"}}, {"type": "captureToTimeline", "config": {"colorHex": "AF52DE"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 3, "cooldownSeconds": 300, "order": 4})");
    QTest::newRow("health check failed") << Factory(&StreamRule::defaultHealthCheckFailed) << 5 << expected(
        R"({"name": "@defaultRule.healthCheckFailed.name", "enabled": true, "trigger": {"type": "healthCheckFailed", "pattern": "3"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.healthCheckFailed.body"}}, {"type": "captureToTimeline", "config": {"colorHex": "FF3B30"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 5, "cooldownSeconds": 60, "order": 5})");
    QTest::newRow("process crashed") << Factory(&StreamRule::defaultProcessCrashed) << 6 << expected(
        R"({"name": "@defaultRule.processCrashed.name", "enabled": true, "trigger": {"type": "processExited", "pattern": ""}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.processCrashed.body"}}, {"type": "captureToTimeline", "config": {"colorHex": "FF3B30"}}, {"type": "soundAlert", "config": {"soundName": "Basso"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 10, "cooldownSeconds": 10, "order": 6})");
    QTest::newRow("build complete") << Factory(&StreamRule::defaultBuildComplete) << 7 << expected(
        R"({"name": "@defaultRule.buildComplete.name", "enabled": true, "trigger": {"type": "logContains", "pattern": "compiled successfully"}, "actions": [{"type": "notification", "config": {"notificationBody": "@defaultRule.buildComplete.body"}}, {"type": "soundAlert", "config": {"soundName": "Glass"}}], "appliesTo": {"allServices": {}}, "maxExecutionsPerHour": 60, "cooldownSeconds": 5, "order": 7})");
}

void TestDefaultStreamRules::exactValues()
{
    QFETCH(Factory, factory);
    QFETCH(int, index);
    QFETCH(QJsonObject, json);

    const StreamRule first = factory();
    const StreamRule second = factory();
    // The compared JSON has no ids, so this checks every other field. The experimental note is
    // checked on its own and must be unset for every default rule.
    QCOMPARE(withoutIds(first), json);
    QVERIFY(!first.experimentalNote);

    // Equal in everything but the ids.
    QVERIFY(first.id != second.id);
    // The action counts must match before the loops below index both lists by the same position.
    QCOMPARE(first.actions.size(), second.actions.size());
    for (qsizetype i = 0; i < first.actions.size(); ++i)
        QVERIFY(first.actions[i].id != second.actions[i].id);
    // Copies the second rule and gives it the first rule's ids. If the two are then equal, the ids
    // were the only difference between the two factory calls.
    StreamRule sameIds = second;
    sameIds.id = first.id;
    for (qsizetype i = 0; i < first.actions.size(); ++i)
        sameIds.actions[i].id = first.actions[i].id;
    QVERIFY(sameIds == first);

    // The same rule, taken from the combined list at its index, must match the expected JSON as
    // well.
    QCOMPARE(withoutIds(StreamRule::defaultRules().at(index)), json);
}

void TestDefaultStreamRules::listOrderAndFreshIds()
{
    const QList<StreamRule> rules = StreamRule::defaultRules();
    QCOMPARE(rules.size(), 8);
    QSet<QUuid> ids;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // Positions 0 to 7 must equal each rule's "order" field.
        QCOMPARE(rules[i].order, i);
        QVERIFY(!rules[i].id.isNull());
        ids.insert(rules[i].id);
        for (const StreamAction &action : rules[i].actions) {
            QVERIFY(!action.id.isNull());
            ids.insert(action.id);
        }
    }
    // 8 rule ids plus 4+2+2+3+2+2+3+2 = 20 action ids gives 28. A set of 28 means no id repeats
    // anywhere in the list.
    QCOMPARE(ids.size(), 8 + 4 + 2 + 2 + 3 + 2 + 2 + 3 + 2);

    // Only the port-in-use rule changes processes.
    for (const StreamRule &rule : rules)
        QCOMPARE(rule.hasServiceAffectingAction(), rule.order == 0);
    // The list survives a trip through the file format.
    for (const StreamRule &rule : rules)
        QVERIFY(StreamRule::fromJson(rule.toJson()) == rule);
}

void TestDefaultStreamRules::slowResponsePattern_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("captured");
    // "1234" needs a method, a path, a status and an optional "in". The "in" may be missing, as in
    // the POST row. 999ms has only three digits and does not match. A line without an HTTP method
    // does not match.
    QTest::newRow("next.js style") << "GET /api/users 200 in 1234ms" << "1234";
    QTest::newRow("without in") << "POST /login 500   20000ms" << "20000";
    QTest::newRow("fast request") << "GET /api/users 200 in 999ms" << QString();
    QTest::newRow("no method") << "fetch /api 200 in 5000ms" << QString();
}

void TestDefaultStreamRules::slowResponsePattern()
{
    QFETCH(QString, line);
    QFETCH(QString, captured);
    const QString pattern = StreamRule::defaultSlowResponse().trigger.pattern;
    // Fixes the exact length of the pattern text, so any edit to it fails here even if the sample
    // lines still pass.
    QCOMPARE(pattern.size(), 79);
    const QRegularExpression expression(pattern);
    QVERIFY(expression.isValid());
    const QRegularExpressionMatch match = expression.match(line);
    // An empty expected capture stands for "no match". QRegularExpressionMatch::captured returns
    // an empty string when nothing matched, so the next comparison holds in both cases.
    QCOMPARE(match.hasMatch(), !captured.isEmpty());
    QCOMPARE(match.captured(1), captured);
}

ZORLA_TEST(TestDefaultStreamRules)
#include "tst_DefaultStreamRules.moc"
