/*
 * Drives the /v1/manage routes through an ApiRouter built over a real AppDelegate's state, with
 * the delegate's saveAllConfig as its save callback, and checks both the replies and the JSON
 * files written into the configuration folder. init builds a fresh temporary environment, delegate
 * and router before each test run, and cleanup releases them in reverse, so stored items and files
 * from one run do not reach the next. Requests go through call, which wraps routed with management
 * switched on. Reply bodies are decoded by parsed and errorOf, and saved arrays are read back by
 * fileArray. Each data-driven test pairs a _data slot that fills rows with a slot that reads them
 * through QFETCH.
 */
#include "api/ApiRouter.h"
#include "app/AppDelegate.h"
#include "runtime/DazivNotificationService.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "state/DazivState.h"
#include "state/EnvironmentProfile.h"
#include "state/JsonCodec.h"
#include "state/ServiceStatus.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

// The routes run against the program's own store and save-all, with the
// configuration folder inside a temporary HOME.
class TestManagementRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before and cleanup after every test function, once for each data row, so
    // every row gets its own folder, delegate and router.
    void init();
    void cleanup();

    // Each _data slot fills the table whose rows QtTest feeds one by one to the slot of the same
    // name without the suffix.
    void createReadReplaceDelete_data();
    void createReadReplaceDelete();
    void refusals_data();
    void refusals();
    void invalidValuesAreRefused_data();
    void invalidValuesAreRefused();
    void boundaryValuesAreAccepted();
    void notReadyAnswers503_data();
    void notReadyAnswers503();
    void failedSaveAnswers500_data();
    void failedSaveAnswers500();
    void pathShapes();
    void servicesKeepRunStateAndProfiles();
    void deletingActiveProfile();
    void sharedIdsReachFirstAndDeleteAll();

private:
    // The body defaults to empty, which the create and replace routes refuse as an invalid payload
    // (see the "empty body" row).
    ApiReply call(const QString &method, const QString &path, const QByteArray &body = {});
    // Reads one of the saved JSON array files by name. If the file cannot be opened or is not an
    // array, it warns and returns an empty array.
    QJsonArray fileArray(const QString &name) const;
    // Dereferences without a check; it is only valid after init has verified that the delegate's
    // state pointer is non-null.
    DazivState &state() { return *m_delegate->dazivState(); }

    // Owns the temporary HOME that holds the configuration folder. It is reset last in cleanup,
    // after the router and delegate that save into it.
    std::unique_ptr<TestEnvironment> m_env;
    // Handed to each AppDelegate built in init and lives as long as the test object, across all
    // runs.
    DazivNotificationService m_notifications;
    std::unique_ptr<AppDelegate> m_delegate;
    // Holds the delegate's state and a save callback that captures the raw delegate pointer, so it
    // must be destroyed before m_delegate.
    std::unique_ptr<ApiRouter> m_router;
};

namespace {

// The ids are upper-case and differ only in their last group. serviceId is also the id of every
// non-service body, since each resource keeps its own list. Several tests send the lower-case form
// to show that ids are matched in either case.
const char *const serviceId = "0A1B2C3D-0000-4000-8000-000000000001";
const char *const otherId = "0A1B2C3D-0000-4000-8000-000000000002";
const char *const missingId = "0A1B2C3D-0000-4000-8000-0000000000FF";

// A service payload the create route accepts (201). Rows in invalidValuesAreRefused change one key
// at a time from here.
QJsonObject serviceBody(const QString &id = QString::fromLatin1(serviceId))
{
    return {
        {"id", id}, {"name", "api"}, {"iconEmoji", "🚀"}, {"type", "local"},
        {"startCommand", "npm start"}, {"workingDirectory", "~/src/api"}, {"port", 3000},
        {"url", "http://localhost:3000"}, {"healthCheckEnabled", true}, {"healthCheckInterval", 30},
        {"healthCheckFailThreshold", 3}, {"autoStartOnLogin", false}, {"autoRestartOnCrash", false},
        {"notificationsEnabled", true}, {"order", 0},
    };
}

// Defaults to serviceId and an empty serviceIds list, so a new profile names no services until the
// test sets some.
QJsonObject profileBody(const QString &id = QString::fromLatin1(serviceId))
{
    return {{"id", id}, {"name", "Work"}, {"serviceIds", QJsonArray{}}, {"autoStartOnLogin", false}, {"order", 0}};
}

// Uses serviceId as its id and order 2. createReadReplaceDelete changes "command" to tell the
// stored and replaced versions apart.
QJsonObject commandBody()
{
    return {{"id", serviceId}, {"name", "list"}, {"command", "ls -la"}, {"tags", QJsonArray{"files"}},
            {"source", "custom"}, {"order", 2}, {"serviceIds", QJsonArray{}}};
}

// cooldownSeconds and maxExecutionsPerHour sit inside their accepted range;
// boundaryValuesAreAccepted lowers both to 0.
QJsonObject streamRuleBody()
{
    return {
        {"id", serviceId}, {"name", "errors"}, {"enabled", true},
        {"trigger", QJsonObject{{"type", "logContains"}, {"pattern", "ERROR"}}},
        {"actions", QJsonArray{}}, {"appliesTo", QJsonObject{{"allServices", QJsonObject{}}}},
        {"maxExecutionsPerHour", 10}, {"cooldownSeconds", 60}, {"order", 0},
    };
}

// "pattern" is the key createReadReplaceDelete changes to tell the stored and replaced versions
// apart.
QJsonObject processFilterBody()
{
    return {{"id", serviceId}, {"name", "node"}, {"filterType", "pathContains"}, {"pattern", "node"},
            {"enabled", true}, {"isDefault", false}, {"order", 0}};
}

// Compact output has no spaces, e.g. "healthCheckInterval":30, which the string replace in
// refusals_data relies on.
QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// On a parse failure it returns an undefined value, so a caller's toObject() yields an empty
// object and the comparison fails rather than crashing. A top-level array is kept as an array.
QJsonValue parsed(const ApiReply &reply)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning("reply is not JSON: %s", reply.body.constData());
        return {};
    }
    return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
}

// The error body's text; an unknown route's reply also lists the routes.
QString errorOf(const ApiReply &reply)
{
    // Only a one-key object, or a two-key object whose second key is an endpoints array, counts as
    // an error body. Anything else returns a marker text, so a test expecting a message fails
    // visibly.
    const QJsonObject o = parsed(reply).toObject();
    const bool listsRoutes = o.size() == 2 && o.value("endpoints").isArray();
    return o.size() == 1 || listsRoutes ? o.value("error").toString() : QStringLiteral("<not an error body>");
}

// Every key the request sent comes back with the same value.
bool holds(const QJsonObject &reply, const QJsonObject &sent)
{
    // Only keys in sent are checked; keys found only in the reply are ignored. The check stops and
    // warns at the first key whose value differs.
    for (auto it = sent.begin(); it != sent.end(); ++it) {
        if (reply.value(it.key()) != it.value()) {
            qWarning("key %s differs", qPrintable(it.key()));
            return false;
        }
    }
    return true;
}

} // namespace

void TestManagementRoutes::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The folder is created before the delegate and router exist, so the first save in a test
    // already has a place to write.
    QVERIFY(QDir().mkpath(m_env->configDirectory()));
    m_delegate = std::make_unique<AppDelegate>(m_notifications);
    QVERIFY(m_delegate->dazivState());
    AppDelegate *delegate = m_delegate.get();
    // The router decides success or a 500 from the bool this callback returns. The lambda copies
    // the raw pointer, not the unique_ptr.
    m_router = std::make_unique<ApiRouter>(delegate->dazivState(), [delegate] { return delegate->saveAllConfig(); });
}

void TestManagementRoutes::cleanup()
{
    // Reverse order of init: the router captures the delegate, and the delegate works inside the
    // environment.
    m_router.reset();
    m_delegate.reset();
    m_env.reset();
}

// Through the router, as the server asks: the route table picks the operation.
static ApiReply routed(const ApiRouter &router, const QString &method, const QString &path, const QByteArray &body)
{
    // Builds the request as the server would and keeps only the reply from the route result.
    HTTPRequest request;
    request.method = method;
    request.path = path;
    request.body = body;
    ZorlaAPIServer::Snapshot snapshot;
    // Management is switched on here; the other snapshot fields keep their default values.
    snapshot.manageEnabled = true;
    return router.route(request, snapshot).reply;
}

ApiReply TestManagementRoutes::call(const QString &method, const QString &path, const QByteArray &body)
{
    return routed(*m_router, method, path, body);
}

QJsonArray TestManagementRoutes::fileArray(const QString &name) const
{
    // The configuration directory is joined with the file name, e.g. ".../profiles.json".
    QFile file(m_env->configDirectory() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(file.fileName()));
        return {};
    }
    // An unreadable or non-array document gives an empty array(), so a corrupt file compares equal
    // to an empty list apart from the warning.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        qWarning("%s is not a JSON array", qPrintable(file.fileName()));
    return doc.array();
}

void TestManagementRoutes::createReadReplaceDelete_data()
{
    // word is the path segment, listKey is the key of the list reply, file is the saved file name,
    // thing is the noun used in error texts, and changedKey is the field changed to tell versions
    // apart.
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("listKey");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("thing");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("changedKey");

    QTest::newRow("services") << "services" << "services" << "services.json" << "service" << serviceBody() << "name";
    QTest::newRow("profiles") << "profiles" << "profiles" << "profiles.json" << "profile" << profileBody() << "name";
    QTest::newRow("commands") << "commands" << "commands" << "commands.json" << "command" << commandBody() << "command";
    QTest::newRow("stream-rules") << "stream-rules" << "streamRules" << "stream-rules.json" << "stream rule"
                                  << streamRuleBody() << "name";
    // Here the path word, list key and file name all differ: process-filters, processFilters and
    // process-filter-rules.json.
    QTest::newRow("process-filters") << "process-filters" << "processFilters" << "process-filter-rules.json"
                                     << "process filter" << processFilterBody() << "pattern";
}

void TestManagementRoutes::createReadReplaceDelete()
{
    QFETCH(QString, word);
    QFETCH(QString, listKey);
    QFETCH(QString, file);
    QFETCH(QString, thing);
    QFETCH(QJsonObject, body);
    QFETCH(QString, changedKey);

    // For services: base "/v1/manage/services" and item
    // "/v1/manage/services/0a1b2c3d-0000-4000-8000-000000000001".
    const QString base = QStringLiteral("/v1/manage/") + word;
    const QString id = body.value("id").toString();
    const QString item = base + QLatin1Char('/') + id.toLower(); // ids are read in either case

    ApiReply reply = call("GET", base);
    QCOMPARE(reply.status, 200);
    // An empty store lists as {"services":[],"count":0}, with the key taken from listKey.
    QCOMPARE(parsed(reply).toObject(), (QJsonObject{{listKey, QJsonArray{}}, {"count", 0}}));

    // A create answers 201 with the stored item and, through save-all, leaves a one-element array
    // on disk.
    reply = call("POST", base, text(body));
    QCOMPARE(reply.status, 201);
    QVERIFY(holds(parsed(reply).toObject(), body));
    QJsonArray onDisk = fileArray(file);
    QCOMPARE(onDisk.size(), 1);
    QVERIFY(holds(onDisk.at(0).toObject(), body));

    // Same id again: refused, nothing written.
    QJsonObject again = body;
    // The duplicate carries a different value, so if it were written, comparing the file with
    // onDisk would catch it.
    again[changedKey] = QStringLiteral("second");
    reply = call("POST", base, text(again));
    QCOMPARE(reply.status, 409);
    QCOMPARE(errorOf(reply), thing + QStringLiteral(" with that id already exists"));
    QCOMPARE(fileArray(file), onDisk);

    reply = call("GET", item);
    QCOMPARE(reply.status, 200);
    const QJsonObject stored = parsed(reply).toObject();
    QVERIFY(holds(stored, body));

    // The path's id wins over the body's.
    QJsonObject replacement = body;
    // The body names otherId, but the stored item keeps the path's id. The expected id is the
    // body's upper-case form even though the path used lower case.
    replacement["id"] = QString::fromLatin1(otherId);
    replacement[changedKey] = QStringLiteral("changed");
    reply = call("PUT", item, text(replacement));
    QCOMPARE(reply.status, 200);
    QJsonObject expected = replacement;
    expected["id"] = id;
    QVERIFY(holds(parsed(reply).toObject(), expected));
    onDisk = fileArray(file);
    QCOMPARE(onDisk.size(), 1);
    QVERIFY(holds(onDisk.at(0).toObject(), expected));

    reply = call("GET", base);
    QCOMPARE(reply.status, 200);
    const QJsonObject listed = parsed(reply).toObject();
    QCOMPARE(listed.value("count").toInt(), 1);
    // Compares whole objects, not just the sent keys: the list entry must match the saved entry
    // exactly.
    QCOMPARE(listed.value(listKey).toArray().at(0).toObject(), onDisk.at(0).toObject());

    reply = call("DELETE", item);
    QCOMPARE(reply.status, 200);
    // The deleted id comes back in the stored upper-case form. The file stays on disk as an empty
    // array.
    QCOMPARE(parsed(reply).toObject(), (QJsonObject{{"deleted", id}}));
    QCOMPARE(fileArray(file), QJsonArray{});

    const QString notFound = thing + QStringLiteral(" not found");
    // After the delete, both reading and deleting again answer 404 with the same text.
    for (const char *method : {"GET", "DELETE"}) {
        reply = call(QString::fromLatin1(method), item);
        QCOMPARE(reply.status, 404);
        QCOMPARE(errorOf(reply), notFound);
    }
    // A valid body for an id that is not there adds nothing.
    reply = call("PUT", item, text(body));
    QCOMPARE(reply.status, 404);
    QCOMPARE(errorOf(reply), notFound);
    QCOMPARE(fileArray(file), QJsonArray{});
}

void TestManagementRoutes::refusals_data()
{
    // status and error are the expected reply. errorOf must return exactly the error text, or the
    // route list text for unknown routes.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    const QString service = QStringLiteral("/v1/manage/services/") + QLatin1String(serviceId);
    QJsonObject noId = serviceBody();
    noId.remove("id");
    QJsonObject badType = serviceBody();
    // The port is sent as a JSON string, so the payload fails type checking, not range checking.
    badType["port"] = "3000";

    const QString unknown = QStringLiteral("Unknown route: ");
    // An unknown path answers 404 and echoes the method and path. Resource words are matched
    // exactly, so capital letters or underscores are not found.
    QTest::newRow("root") << "GET" << "/v1/manage/" << QByteArray() << 404 << unknown + "GET /v1/manage/";
    QTest::newRow("capitalised word") << "GET" << "/v1/manage/Services" << QByteArray() << 404
                                      << unknown + "GET /v1/manage/Services";
    QTest::newRow("underscore word") << "POST" << "/v1/manage/stream_rules" << QByteArray() << 404
                                     << unknown + "POST /v1/manage/stream_rules";
    // A known path with a method it lacks answers 405. Method names are case-sensitive, so "get"
    // is also 405.
    QTest::newRow("PATCH") << "PATCH" << "/v1/manage/services" << QByteArray() << 405 << "method not allowed";
    QTest::newRow("lower-case get") << "get" << "/v1/manage/services" << QByteArray() << 405 << "method not allowed";
    // Create is offered only on the list path and replace only on the item path; each is 405 on
    // the other.
    QTest::newRow("POST with id") << "POST" << service << text(serviceBody()) << 405 << "method not allowed";
    QTest::newRow("PUT without id") << "PUT" << "/v1/manage/profiles" << text(profileBody()) << 405
                                    << "method not allowed";
    // Text that is not a UUID still takes the item route: GET and DELETE answer not found, while
    // POST stays 405.
    QTest::newRow("DELETE non-uuid id") << "DELETE" << "/v1/manage/commands/abc" << QByteArray() << 404
                                        << "command not found";
    QTest::newRow("GET non-uuid id") << "GET" << "/v1/manage/services/abc" << QByteArray() << 404
                                     << "service not found";
    QTest::newRow("POST non-uuid id") << "POST" << "/v1/manage/services/abc" << text(serviceBody()) << 405
                                      << "method not allowed";
    // Payload errors name the type being decoded. An empty, truncated or array body is refused
    // before any field is read.
    QTest::newRow("empty body") << "POST" << "/v1/manage/services" << QByteArray() << 400
                                << "invalid ServiceConfig payload";
    QTest::newRow("not JSON") << "POST" << "/v1/manage/profiles" << QByteArray("{\"id\":") << 400
                              << "invalid EnvironmentProfile payload";
    QTest::newRow("array body") << "POST" << "/v1/manage/commands" << QByteArray("[]") << 400
                                << "invalid Command payload";
    QJsonObject ruleNoId = streamRuleBody();
    ruleNoId.remove("id");
    QTest::newRow("rule without id") << "POST" << "/v1/manage/stream-rules" << text(ruleNoId) << 400
                                     << "invalid StreamRule payload";
    // Has a valid id but a number for name, so the type of a single field is enough to refuse it.
    QTest::newRow("filter wrong type") << "POST" << "/v1/manage/process-filters"
                                       << QByteArray(R"({"id":"0A1B2C3D-0000-4000-8000-000000000001","name":1})")
                                       << 400 << "invalid ProcessFilterRule payload";
    QTest::newRow("service without id") << "POST" << "/v1/manage/services" << text(noId) << 400
                                        << "invalid ServiceConfig payload";
    QTest::newRow("service port as text") << "POST" << "/v1/manage/services" << text(badType) << 400
                                          << "invalid ServiceConfig payload";
    // Too large for a double: refused whether the parser rejects it or reads infinity.
    QByteArray infinite = text(serviceBody());
    infinite.replace("\"healthCheckInterval\":30", "\"healthCheckInterval\":1e400");
    // Makes sure the replace matched, so the row really tests 1e400 and not the valid 30.
    QVERIFY(infinite.contains("1e400"));
    QTest::newRow("infinite interval") << "POST" << "/v1/manage/services" << infinite << 400
                                       << "invalid ServiceConfig payload";
    // The body is read before the id is looked up.
    QTest::newRow("bad body, unknown id") << "PUT" << service << QByteArray("nope") << 400
                                          << "invalid ServiceConfig payload";
    // Not-found texts use each resource's noun, the same noun as the thing column in
    // createReadReplaceDelete.
    QTest::newRow("unknown service") << "GET" << service << QByteArray() << 404 << "service not found";
    QTest::newRow("unknown profile") << "DELETE" << QStringLiteral("/v1/manage/profiles/") + missingId
                                     << QByteArray() << 404 << "profile not found";
    QTest::newRow("unknown command") << "PUT" << QStringLiteral("/v1/manage/commands/") + missingId
                                     << text(commandBody()) << 404 << "command not found";
    QTest::newRow("unknown rule") << "GET" << QStringLiteral("/v1/manage/stream-rules/") + missingId
                                  << QByteArray() << 404 << "stream rule not found";
    QTest::newRow("unknown filter") << "GET" << QStringLiteral("/v1/manage/process-filters/") + missingId
                                    << QByteArray() << 404 << "process filter not found";
}

void TestManagementRoutes::refusals()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);

    const ApiReply reply = call(method, path, body);
    QCOMPARE(reply.status, status);
    QCOMPARE(errorOf(reply), error);
    // A refused request saves nothing.
    QVERIFY(!QFile::exists(m_env->configDirectory() + QStringLiteral("/services.json")));
    QVERIFY(state().runs().services().isEmpty());
}

void TestManagementRoutes::invalidValuesAreRefused_data()
{
    // valid is a body the route accepts, and key/value is the single change that must make it
    // refuse.
    QTest::addColumn<QString>("word");
    QTest::addColumn<QJsonObject>("valid");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");

    const QString service = QStringLiteral("invalid ServiceConfig payload");
    // Together with boundaryValuesAreAccepted these rows mark the limits: interval at least 1 (0.5
    // refused, 1 and 1.5 accepted), threshold at least 1, port 0 to 65535, cooldown and hourly
    // maximum at least 0.
    QTest::newRow("interval below 1") << "services" << serviceBody() << "healthCheckInterval" << QJsonValue(0.5) << service;
    QTest::newRow("interval 0") << "services" << serviceBody() << "healthCheckInterval" << QJsonValue(0) << service;
    QTest::newRow("interval negative") << "services" << serviceBody() << "healthCheckInterval" << QJsonValue(-30) << service;
    QTest::newRow("threshold 0") << "services" << serviceBody() << "healthCheckFailThreshold" << QJsonValue(0) << service;
    QTest::newRow("port negative") << "services" << serviceBody() << "port" << QJsonValue(-1) << service;
    QTest::newRow("port too large") << "services" << serviceBody() << "port" << QJsonValue(65536) << service;
    const QString rule = QStringLiteral("invalid StreamRule payload");
    QTest::newRow("negative cooldown") << "stream-rules" << streamRuleBody() << "cooldownSeconds" << QJsonValue(-1) << rule;
    QTest::newRow("negative hourly maximum") << "stream-rules" << streamRuleBody() << "maxExecutionsPerHour"
                                             << QJsonValue(-5) << rule;
}

void TestManagementRoutes::invalidValuesAreRefused()
{
    QFETCH(QString, word);
    QFETCH(QJsonObject, valid);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    const QString base = QStringLiteral("/v1/manage/") + word;
    QJsonObject invalid = valid;
    // Copies valid and overwrites one key, so the refusal can only come from that value.
    invalid[key] = value;

    ApiReply reply = call("POST", base, text(invalid));
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorOf(reply), error);
    // The refused create must leave the list count at 0.
    QCOMPARE(parsed(call("GET", base)).toObject().value("count").toInt(), 0);

    // Replacing a stored item with the bad value is refused too and keeps it.
    QCOMPARE(call("POST", base, text(valid)).status, 201);
    const QString item = base + QLatin1Char('/') + valid.value("id").toString();
    reply = call("PUT", item, text(invalid));
    QCOMPARE(reply.status, 400);
    QCOMPARE(errorOf(reply), error);
    QVERIFY(holds(parsed(call("GET", item)).toObject(), valid));
}

void TestManagementRoutes::boundaryValuesAreAccepted()
{
    QJsonObject lowest = serviceBody();
    lowest["port"] = 0;
    lowest["healthCheckInterval"] = 1;
    lowest["healthCheckFailThreshold"] = 1;
    QCOMPARE(call("POST", "/v1/manage/services", text(lowest)).status, 201);

    // A second service needs otherId, because reusing serviceId would answer 409 instead of
    // testing the values.
    QJsonObject highest = serviceBody(QString::fromLatin1(otherId));
    highest["port"] = 65535;
    highest["healthCheckInterval"] = 1.5;
    // 1.5 is accepted, so the interval does not have to be a whole number.
    QCOMPARE(call("POST", "/v1/manage/services", text(highest)).status, 201);

    QJsonObject rule = streamRuleBody();
    rule["cooldownSeconds"] = 0;
    rule["maxExecutionsPerHour"] = 0;
    QCOMPARE(call("POST", "/v1/manage/stream-rules", text(rule)).status, 201);

    // Each accepted create is saved: two services and one rule on disk.
    QCOMPARE(fileArray("services.json").size(), 2);
    QCOMPARE(fileArray("stream-rules.json").size(), 1);
}

void TestManagementRoutes::notReadyAnswers503_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // The item path reuses serviceId under commands; with no store, whether it exists never
    // matters.
    const QString item = QStringLiteral("/v1/manage/commands/") + QLatin1String(serviceId);
    // Every route that needs the store answers 503 when the router has no state.
    QTest::newRow("list") << "GET" << "/v1/manage/services" << 503 << "AppDelegate not ready";
    QTest::newRow("read") << "GET" << item << 503 << "AppDelegate not ready";
    QTest::newRow("replace") << "PUT" << item << 503 << "AppDelegate not ready";
    QTest::newRow("delete") << "DELETE" << item << 503 << "AppDelegate not ready";
    QTest::newRow("create") << "POST" << "/v1/manage/process-filters" << 503 << "AppDelegate not ready";
    // The route is found before the store is needed.
    QTest::newRow("PATCH") << "PATCH" << "/v1/manage/profiles" << 405 << "method not allowed";
    QTest::newRow("no resource") << "GET" << "/v1/manage" << 404 << "Unknown route: GET /v1/manage";
    QTest::newRow("unknown resource") << "GET" << "/v1/manage/nothing" << 404 << "Unknown route: GET /v1/manage/nothing";
}

void TestManagementRoutes::notReadyAnswers503()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, error);

    // The callback sets saved to true and reports success. Each row requires that it never runs.
    bool saved = false;
    const ApiRouter router(nullptr, [&saved] { return saved = true; });
    // Every row sends the same command body, even GET and DELETE; the reply depends only on
    // routing and the missing state.
    const ApiReply reply = routed(router, method, path, text(commandBody()));
    QCOMPARE(reply.status, status);
    QCOMPARE(errorOf(reply), error);
    QVERIFY(!saved);
}

void TestManagementRoutes::failedSaveAnswers500_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    const QString item = QStringLiteral("/v1/manage/profiles/") + QLatin1String(serviceId);
    QJsonObject renamed = profileBody();
    renamed["name"] = "Renamed";
    // Create uses otherId so it does not hit the 409 for the stored serviceId profile; replace and
    // delete target that stored profile.
    QTest::newRow("create") << "POST" << "/v1/manage/profiles" << text(profileBody(QString::fromLatin1(otherId)));
    QTest::newRow("replace") << "PUT" << item << text(renamed);
    QTest::newRow("delete") << "DELETE" << item << QByteArray();
}

void TestManagementRoutes::failedSaveAnswers500()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    const auto profile = EnvironmentProfile::fromJson(profileBody());
    QVERIFY(profile);
    // The profile goes straight into the state, not through a route, so nothing has been saved
    // before the request.
    state().config().profiles().append(*profile);

    // A regular file where the configuration folder belongs: every write
    // fails, whoever runs the test.
    QVERIFY(QDir(m_env->configDirectory()).removeRecursively());
    // After the folder is removed, an empty file is created at its path.
    QFile blocker(m_env->configDirectory());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Copied before the request so the store can be compared after the failed save.
    const QList<EnvironmentProfile> before = state().config().profiles().all();
    const ApiReply reply = call(method, path, body);
    QCOMPARE(reply.status, 500);
    QCOMPARE(errorOf(reply), QStringLiteral("configuration could not be saved"));
    // As the answer says: the change is not there, so no later save writes it.
    QCOMPARE(state().config().profiles().all(), before);
    // Reads are unaffected.
    QCOMPARE(call("GET", "/v1/manage/profiles").status, 200);
}

void TestManagementRoutes::pathShapes()
{
    // A stored service gives a wrongly matched route something to change.
    QCOMPARE(call("POST", "/v1/manage/services", text(serviceBody())).status, 201);
    // Only the paths the routes name: a final slash, text that is no id or a
    // piece after the id finds nothing and changes nothing.
    const QString item = QStringLiteral("/v1/manage/services/") + QLatin1String(serviceId);
    // Three shapes times four methods make 12 requests, and all must answer 404. POST is 404 here
    // too, unlike the 405 the "POST non-uuid id" row gets.
    for (const QString &path : {QStringLiteral("/v1/manage/services/"), item + QStringLiteral("/extra"), item + QStringLiteral("/")}) {
        for (const char *method : {"GET", "PUT", "DELETE", "POST"}) {
            const ApiReply reply = call(QLatin1String(method), path, text(serviceBody()));
            QCOMPARE(reply.status, 404);
            QCOMPARE(errorOf(reply).isEmpty(), false);
        }
    }
    QCOMPARE(call("GET", "/v1/manage/services/abc").status, 404);
    // After all those requests the one saved service is still there.
    QCOMPARE(fileArray("services.json").size(), 1);
    // An id is read in either case.
    QCOMPARE(call("GET", QStringLiteral("/v1/manage/services/") + QString::fromLatin1(serviceId).toLower()).status, 200);
}

void TestManagementRoutes::servicesKeepRunStateAndProfiles()
{
    // work (otherId) starts with no services, while other (missingId) already lists serviceId.
    const auto work = EnvironmentProfile::fromJson(profileBody(QString::fromLatin1(otherId)));
    auto other = EnvironmentProfile::fromJson(profileBody(QString::fromLatin1(missingId)));
    QVERIFY(work && other);
    other->serviceIds = {QUuid::fromString(QLatin1String(serviceId))};
    // assign replaces the whole profile list, and work becomes the active profile.
    state().config().profiles().assign({*work, *other});
    state().config().setActiveProfileId(work->id);

    // Created services join the active profile.
    QCOMPARE(call("POST", "/v1/manage/services", text(serviceBody())).status, 201);
    QJsonArray profiles = fileArray("profiles.json");
    QCOMPARE(profiles.size(), 2);
    // Both saved profiles now list serviceId exactly once: work gains it as the active profile,
    // and other is not given a second copy.
    for (const QJsonValue &p : profiles)
        QCOMPARE(p.toObject().value("serviceIds").toArray(), QJsonArray{serviceId});

    // Replacing keeps the run state.
    const QUuid id = QUuid::fromString(QLatin1String(serviceId));
    // Sets the run state and pid 4242 directly in the run list, without any route, so only the PUT
    // could lose them.
    state().runs().setRunState(id, ServiceRunState::running, 4242);
    QJsonObject renamed = serviceBody();
    renamed["name"] = "renamed";
    QCOMPARE(call("PUT", QStringLiteral("/v1/manage/services/") + serviceId, text(renamed)).status, 200);
    // Replacing must update the existing run entry in place, not add a second one.
    QCOMPARE(state().runs().services().size(), 1);
    QVERIFY(state().runs().services().at(0).runState == ServiceRunState::running);
    QVERIFY(state().runs().services().at(0).pid == std::optional<qint32>(4242));
    QCOMPARE(state().runs().services().at(0).config.name, QStringLiteral("renamed"));

    // Deleting takes the id out of every profile, on disk too.
    const ApiReply reply = call("DELETE", QStringLiteral("/v1/manage/services/") + QString::fromLatin1(serviceId).toLower());
    QCOMPARE(parsed(reply).toObject(), (QJsonObject{{"deleted", serviceId}}));
    profiles = fileArray("profiles.json");
    // Both profiles lose the id, including other, which was never active.
    for (const QJsonValue &p : profiles)
        QCOMPARE(p.toObject().value("serviceIds").toArray(), QJsonArray{});
    QCOMPARE(fileArray("services.json"), QJsonArray{});
}

void TestManagementRoutes::deletingActiveProfile()
{
    const QString a = QString::fromLatin1(serviceId), b = QString::fromLatin1(otherId);
    // The list is [A, B]; both profiles come from profileBody with different ids.
    state().config().profiles().assign({*EnvironmentProfile::fromJson(profileBody(a)), *EnvironmentProfile::fromJson(profileBody(b))});
    const QUuid idA = QUuid::fromString(a), idB = QUuid::fromString(b);

    // Another profile goes: the active one stays.
    state().config().setActiveProfileId(idB);
    QCOMPARE(call("DELETE", QStringLiteral("/v1/manage/profiles/") + a).status, 200);
    QVERIFY(state().config().activeProfileId() == std::optional<QUuid>(idB));

    // Appending A after B's list makes it [B, A], so B is first while it remains.
    state().config().profiles().append(*EnvironmentProfile::fromJson(profileBody(a)));
    // The active one goes: the first left takes over, then none.
    QCOMPARE(call("DELETE", QStringLiteral("/v1/manage/profiles/") + b).status, 200);
    QVERIFY(state().config().activeProfileId() == std::optional<QUuid>(idA));
    QCOMPARE(call("DELETE", QStringLiteral("/v1/manage/profiles/") + a).status, 200);
    // Deleting the last profile clears the active id, and the saved file becomes an empty array.
    QVERIFY(!state().config().activeProfileId());
    QCOMPARE(fileArray("profiles.json"), QJsonArray{});
}

void TestManagementRoutes::sharedIdsReachFirstAndDeleteAll()
{
    auto first = EnvironmentProfile::fromJson(profileBody());
    auto second = EnvironmentProfile::fromJson(profileBody());
    second->name = QStringLiteral("Second");
    // Two profiles share serviceId and differ only in name, Work first and Second after.
    state().config().profiles().assign({*first, *second});
    const QString item = QStringLiteral("/v1/manage/profiles/") + serviceId;

    // Reading by a shared id returns the first match, "Work".
    QCOMPARE(parsed(call("GET", item)).toObject().value("name").toString(), QStringLiteral("Work"));
    QJsonObject renamed = profileBody();
    renamed["name"] = "Renamed";
    // Replacing changes only the first match; Second keeps its name.
    QCOMPARE(call("PUT", item, text(renamed)).status, 200);
    QCOMPARE(state().config().profiles().at(0).name, QStringLiteral("Renamed"));
    QCOMPARE(state().config().profiles().at(1).name, QStringLiteral("Second"));

    // Deleting by a shared id removes every match, so the list and the saved file end up empty.
    QCOMPARE(call("DELETE", item).status, 200);
    QVERIFY(state().config().profiles().isEmpty());
    QCOMPARE(fileArray("profiles.json"), QJsonArray{});
}

ZORLA_TEST(TestManagementRoutes)
#include "tst_ManagementRoutes.moc"
