/*
 * Checks the OpenAPI document that openAPIDocument builds from a port and two switches, by parsing
 * its JSON and probing the result. The data-driven test ties the set of paths to the manage and
 * logs switches. The other tests pin the header, the server entry, the health example, and the
 * operations, parameters and examples of the resource and log paths. Every test parses through the
 * helper parsed, so a malformed document fails on a comparison rather than stopping the run.
 */
#include "api/OpenAPIDocument.h"
#include "common/TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestOpenAPIDocument : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pathsFollowSwitches_data();
    void pathsFollowSwitches();
    void headerAndServer();
    void operationsOfResources();
    void logPaths();
};

// Parses the generated text. On a parse error or a non-object root it only warns, and the object
// it returns is then empty, so the caller's comparisons fail with a readable difference.
static QJsonObject parsed(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object: %s", qPrintable(error.errorString()));
    return doc.object();
}

// Each row gives the two switches and the exact path list expected. The two base paths are always
// there; manage adds a collection path and an {id} path for each of the five resources, and logs
// adds two stream-related paths.
void TestOpenAPIDocument::pathsFollowSwitches_data()
{
    QTest::addColumn<bool>("manage");
    QTest::addColumn<bool>("logs");
    QTest::addColumn<QStringList>("paths");

    const QStringList base{QStringLiteral("/v1/health"), QStringLiteral("/v1/openapi.json")};
    QStringList manage;
    // Five words in two forms each gives ten manage paths, e.g. /v1/manage/profiles and
    // /v1/manage/profiles/{id}.
    for (const char *word : {"services", "profiles", "commands", "stream-rules", "process-filters"}) {
        manage << QStringLiteral("/v1/manage/") + QLatin1String(word);
        manage << QStringLiteral("/v1/manage/") + QLatin1String(word) + QStringLiteral("/{id}");
    }
    const QStringList logs{QStringLiteral("/v1/logs/{service}"), QStringLiteral("/v1/logs/{service}/stream")};

    QTest::newRow("none") << false << false << base;
    QTest::newRow("manage") << true << false << base + manage;
    QTest::newRow("logs") << false << true << base + logs;
    QTest::newRow("both") << true << true << base + manage + logs;
}

// Path keys are compared as sorted lists, so the order in which the rows list them does not
// matter.
void TestOpenAPIDocument::pathsFollowSwitches()
{
    QFETCH(bool, manage);
    QFETCH(bool, logs);
    QFETCH(QStringList, paths);
    // The port does not affect the paths; only the paths object is examined.
    const QJsonObject doc = parsed(openAPIDocument(19877, manage, logs));
    QStringList keys = doc.value(QStringLiteral("paths")).toObject().keys();
    // Both sides are sorted, so the comparison does not rest on the key order of either list.
    keys.sort();
    paths.sort();
    QCOMPARE(keys, paths);
    // With both switches on the count works out as 2 base + 10 manage + 2 logs = 14.
    if (manage && logs)
        QCOMPARE(keys.size(), 14);
}

void TestOpenAPIDocument::headerAndServer()
{
    // Both switches are off, so only the header and the two base paths are in play.
    const QJsonObject doc = parsed(openAPIDocument(20000, false, false));
    // QJsonObject returns its keys in sorted order, hence the alphabetical list: exactly these
    // four top-level keys and no others.
    QCOMPARE(doc.keys(), (QStringList{"info", "openapi", "paths", "servers"}));
    QCOMPARE(doc.value("openapi").toString(), QStringLiteral("3.0.3"));
    const QJsonObject info = doc.value("info").toObject();
    QCOMPARE(info.value("title").toString(), QStringLiteral("Zorla Varuv API"));
    QCOMPARE(info.value("version").toString(), QStringLiteral("1.0.0"));
    const QString description = info.value("description").toString();
    // Two newlines mean the description spans exactly three lines.
    QCOMPARE(description.count(QLatin1Char('\n')), 2);
    QVERIFY(description.startsWith("HTTP API for managing services, profiles, commands, stream rules and\nprocess"));
    QVERIFY(description.endsWith("populate or inspect the app."));
    const QJsonArray servers = doc.value("servers").toArray();
    QCOMPARE(servers.size(), 1);
    QCOMPARE(servers.at(0).toObject(),
             (QJsonObject{{"url", "http://127.0.0.1:20000"}, {"description", "Local Zorla Varuv instance"}}));

    // The health example holds three flags only; the real health reply has five keys.
    const QJsonObject health = doc.value("paths").toObject().value("/v1/health").toObject().value("get").toObject();
    QCOMPARE(health.value("summary").toString(), QStringLiteral("Service health and feature flags"));
    const QJsonObject content = health.value("responses").toObject().value("200").toObject().value("content").toObject();
    QCOMPARE(content.value("application/json").toObject(),
             (QJsonObject{{"schema", QJsonObject{{"type", "object"}}},
                          {"example", QJsonObject{{"ok", true}, {"manage", true}, {"logs", true}}}}));
}

void TestOpenAPIDocument::operationsOfResources()
{
    // Manage is on and logs is off; the port does not affect the paths.
    const QJsonObject paths = parsed(openAPIDocument(1, true, false)).value("paths").toObject();

    const QJsonObject rules = paths.value("/v1/manage/stream-rules").toObject();
    // A collection path offers only listing and creation; the {id} path below adds read, replace
    // and delete.
    QCOMPARE(rules.keys(), (QStringList{"get", "post"}));
    QCOMPARE(rules.value("get").toObject().value("summary").toString(), QStringLiteral("List all StreamRules"));
    const QJsonObject post = rules.value("post").toObject();
    QCOMPARE(post.value("summary").toString(), QStringLiteral("Create a new StreamRule"));
    QVERIFY(post.value("description").toString().startsWith("Body: JSON object matching StreamRule shape. StreamRule: name,"));
    // Creation documents 201 on success, plus 400 and 409 as its failure replies.
    QCOMPARE(post.value("responses").toObject().keys(), (QStringList{"201", "400", "409"}));
    QCOMPARE(post.value("requestBody").toObject(),
             (QJsonObject{{"required", true},
                          {"content", QJsonObject{{"application/json",
                                                   QJsonObject{{"schema", QJsonObject{{"type", "object"}}}}}}}}));

    const QJsonObject filter = paths.value("/v1/manage/process-filters/{id}").toObject();
    QCOMPARE(filter.keys(), (QStringList{"delete", "get", "put"}));
    const QJsonObject put = filter.value("put").toObject();
    QCOMPARE(put.value("summary").toString(), QStringLiteral("Update a ProcessFilterRule"));
    // An update's description states that the id in the path wins over any id in the body.
    QVERIFY(put.value("description").toString().startsWith("Body: full JSON object. ID in path overrides any id in body. ProcessFilterRule: "));
    const QJsonArray parameters = put.value("parameters").toArray();
    QCOMPARE(parameters.size(), 1);
    // The single parameter is the path id, required and typed as a uuid-formatted string.
    QCOMPARE(parameters.at(0).toObject(),
             (QJsonObject{{"name", "id"}, {"in", "path"}, {"required", true},
                          {"schema", QJsonObject{{"type", "string"}, {"format", "uuid"}}}}));
    QCOMPARE(filter.value("delete").toObject().value("summary").toString(), QStringLiteral("Delete a ProcessFilterRule"));
    // Summaries use the resource's singular or plural name, as in "Read one Profile" and "List all
    // Services".
    QCOMPARE(paths.value("/v1/manage/profiles/{id}").toObject().value("get").toObject().value("summary").toString(),
             QStringLiteral("Read one Profile"));
    QCOMPARE(paths.value("/v1/manage/services").toObject().value("get").toObject().value("summary").toString(),
             QStringLiteral("List all Services"));
}

void TestOpenAPIDocument::logPaths()
{
    // Logs is on and manage is off, so only the base and log paths exist.
    const QJsonObject paths = parsed(openAPIDocument(1, false, true)).value("paths").toObject();
    const QJsonObject logs = paths.value("/v1/logs/{service}").toObject().value("get").toObject();
    const QJsonArray parameters = logs.value("parameters").toArray();
    // The plain log path takes two parameters: the service name in the path, then an optional
    // limit query that defaults to 100.
    QCOMPARE(parameters.size(), 2);
    QCOMPARE(parameters.at(0).toObject().value("description").toString(), QStringLiteral("Service name (URL-encoded)"));
    QCOMPARE(parameters.at(1).toObject(),
             (QJsonObject{{"name", "limit"}, {"in", "query"}, {"required", false},
                          {"schema", QJsonObject{{"type", "integer"}, {"default", 100}}}}));
    const QJsonObject example = logs.value("responses").toObject().value("200").toObject().value("content").toObject()
                                    .value("application/json").toObject().value("example").toObject();
    // The example reply holds two log lines, and the second is at ERROR level.
    QCOMPARE(example.value("count").toInt(), 2);
    QCOMPARE(example.value("logs").toArray().at(1).toObject().value("level").toString(), QStringLiteral("ERROR"));

    const QJsonObject stream = paths.value("/v1/logs/{service}/stream").toObject().value("get").toObject();
    // Backslash-n stands literally in the text.
    QCOMPARE(stream.value("description").toString(),
             QStringLiteral("Long-lived SSE connection. Each new log line is emitted as `event: log\\ndata: <json>\\n\\n`."));
    // The stream path takes only the service parameter, and unlike the plain path that parameter
    // carries no description.
    const QJsonArray streamParameters = stream.value("parameters").toArray();
    QCOMPARE(streamParameters.size(), 1);
    QVERIFY(!streamParameters.at(0).toObject().contains("description"));
    // The stream's 200 reply is declared as server-sent events only, with no JSON alternative.
    QCOMPARE(stream.value("responses").toObject().value("200").toObject().value("content").toObject().keys(),
             QStringList{"text/event-stream"});
}

ZORLA_TEST(TestOpenAPIDocument)
#include "tst_OpenAPIDocument.moc"
