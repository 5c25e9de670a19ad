#include "api/AccessGuard.h"
#include "api/ApiRoutes.h"
#include "api/OpenAPIDocument.h"
#include "common/HttpClient.h"
#include "common/RecordBuilders.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "state/DazivState.h"
#include "state/EnvironmentProfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// The route table against everything else that lists the routes: the
// description document, the README and the access guard.
class TestApiRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void descriptionListsTheDescribedRoutes();
    void readmeListsEveryRoute();
    void everyRouteIsFoundByItsOwnPath();
    void guardFollowsTheTable();
    void noRouteAnswersAPathItDoesNotName();
    void aPathIsServedOnlyWithItsRoutesMethods();
    void aPathIsSplitBeforeItsPiecesAreDecoded_data();
    void aPathIsSplitBeforeItsPiecesAreDecoded();
    void manualSaysWhatTheApiServes_data();
    void manualSaysWhatTheApiServes();

private:
    // A listener with every group on, over a store that holds an item of
    // every collection under the sample id and a service named "web": a
    // route that answered a path it does not name would find what it asks for.
    struct LiveServer {
        TestEnvironment env;
        DazivState state;
        ZorlaAPIServer server{&state, [] { return true; }};
        LiveServer();
        ~LiveServer() { server.stop(); }
        int itemCount() const;
    };
};

namespace {

using ApiRoutes::Access;

// "GET /v1/logs/{service}" for a route, in the description's spelling.
QString describedName(const ApiRoutes::Route &route)
{
    QString path = QString::fromLatin1(route.path);
    static const QRegularExpression piece(QStringLiteral(":([A-Za-z]+)"));
    path.replace(piece, QStringLiteral("{\\1}"));
    return QString::fromLatin1(route.method) + QLatin1Char(' ') + path;
}

QString name(const ApiRoutes::Route &route)
{
    return QString::fromLatin1(route.method) + QLatin1Char(' ') + QString::fromLatin1(route.path);
}

const QString sampleId = QStringLiteral("7D1C7E2A-5B0E-4C61-9A57-3F0A9B3C2D11");
constexpr quint16 livePort = 18126;

// A path the route answers: each ":name" piece filled in (a service's name
// for ":service").
QString samplePath(const ApiRoutes::Route &route)
{
    QString path = QString::fromLatin1(route.path);
    path.replace(QStringLiteral(":service"), QStringLiteral("web"));
    static const QRegularExpression piece(QStringLiteral(":[A-Za-z]+"));
    return path.replace(piece, sampleId);
}

QString accessText(Access access)
{
    switch (access) {
    case Access::anyone:
        return QStringLiteral("anyone");
    case Access::thisMachine:
        return QStringLiteral("this machine");
    case Access::token:
        return QStringLiteral("token");
    }
    return {};
}

} // namespace

void TestApiRoutes::descriptionListsTheDescribedRoutes()
{
    QSet<QString> described;
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        if (route.described)
            described.insert(describedName(route));
    }
    const QJsonObject paths =
        QJsonDocument::fromJson(openAPIDocument(19877, true, true)).object().value(QStringLiteral("paths")).toObject();
    QSet<QString> documented;
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        const QJsonObject operations = path.value().toObject();
        for (auto operation = operations.begin(); operation != operations.end(); ++operation)
            documented.insert(operation.key().toUpper() + QLatin1Char(' ') + path.key());
    }
    QCOMPARE(documented, described);
    // The remote and network routes are left out of it.
    QCOMPARE(described.size(), 29);
}

void TestApiRoutes::readmeListsEveryRoute()
{
    QFile readme(qEnvironmentVariable("ZORLA_SOURCE_DIR") + QStringLiteral("/README.md"));
    QVERIFY2(readme.open(QIODevice::ReadOnly), qPrintable(readme.fileName()));
    const QString text = QString::fromUtf8(readme.readAll());
    // | `/v1/…` | GET, POST | group | who |
    static const QRegularExpression row(QStringLiteral("^\\| `(/v1/[^`]*)` \\| ([A-Z, ]+) \\| [^|]+ \\| ([^|]+) \\|$"),
                                        QRegularExpression::MultilineOption);
    QSet<QString> listed;
    for (auto match = row.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch line = match.next();
        for (const QString &method : line.captured(2).split(QStringLiteral(", ")))
            listed.insert(method.trimmed() + QLatin1Char(' ') + line.captured(1) + QStringLiteral(" · ")
                          + line.captured(3).trimmed());
    }
    QSet<QString> routes;
    for (const ApiRoutes::Route &route : ApiRoutes::routes())
        routes.insert(name(route) + QStringLiteral(" · ") + accessText(route.access));
    QCOMPARE(listed, routes);
}

void TestApiRoutes::everyRouteIsFoundByItsOwnPath()
{
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        const QString path = samplePath(route);
        const std::optional<ApiRoutes::Match> match = ApiRoutes::find(QString::fromLatin1(route.method), path);
        QVERIFY(match);
        QCOMPARE(match->route, &route);
        QCOMPARE(ApiRoutes::accessOf(path), route.access);
        const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(path);
        QCOMPARE(group ? group->group : ApiRoutes::Group::none, route.group);
        // A final slash makes another path, which no route names.
        QVERIFY2(!ApiRoutes::find(QString::fromLatin1(route.method), path + QLatin1Char('/')), route.path);
    }
}

void TestApiRoutes::guardFollowsTheTable()
{
    TestEnvironment env; // the token file is made in its home
    const AccessGuard guard({});
    const QHostAddress lan(QStringLiteral("192.168.1.20"));
    const QHostAddress local(QHostAddress::LocalHost);
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        HTTPRequest request;
        request.method = QString::fromLatin1(route.method);
        request.path = samplePath(route);
        QVERIFY(!guard.check(request, local, 40000).refusal);
        const std::optional<ApiReply> fromNetwork = guard.check(request, lan, 40000).refusal;
        const int expected = route.access == Access::anyone ? 0 : route.access == Access::token ? 401 : 403;
        QCOMPARE(fromNetwork ? fromNetwork->status : 0, expected);
    }
}

TestApiRoutes::LiveServer::LiveServer()
{
    const QUuid id = QUuid::fromString(sampleId);
    ServiceConfig web = RecordBuilders::service(QStringLiteral("web"));
    web.id = id;
    state.config().loadServices({web});
    EnvironmentProfile profile;
    profile.id = id;
    profile.name = QStringLiteral("Work");
    state.config().profiles().assign({profile});
    Command command = RecordBuilders::command(QStringLiteral("list"));
    command.id = id;
    state.config().commands().assign({command});
    StreamRule rule = RecordBuilders::rule(StreamTrigger::TriggerType::logContains, QStringLiteral("ERROR"));
    rule.id = id;
    state.config().streamRules().assign({rule});
    ProcessFilterRule filter =
        RecordBuilders::filterRule(QStringLiteral("node"), ProcessFilterRule::FilterType::pathContains, QStringLiteral("node"), 0);
    filter.id = id;
    state.config().processFilterRules().assign({filter});
    AppSettings::setValue(Preferences::apiPort, livePort);
    AppSettings::setValue(Preferences::apiManageEnabled, true);
    AppSettings::setValue(Preferences::apiLogsEnabled, true);
    AppSettings::setValue(Preferences::apiRemoteEnabled, true);
    server.applySettings();
}

int TestApiRoutes::LiveServer::itemCount() const
{
    const ConfigModel &config = state.config();
    return int(config.services().size() + config.profiles().size() + config.commands().size()
               + config.streamRules().size() + config.processFilterRules().size());
}

// Every row with a piece more: no row names that path, so it is 404 and
// nothing is done (no item deleted, no session ended, no stream opened),
// asked with the row's method or as a browser's preflight.
void TestApiRoutes::noRouteAnswersAPathItDoesNotName()
{
    if (const QString why = ApiTest::enterPrivateNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    LiveServer live;
    QVERIFY(live.server.isListening());
    int tried = 0;
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        for (const char *suffix : {"/x", "/x/y", "/"}) {
            const QString path = samplePath(route) + QLatin1String(suffix);
            // "/v1/manage/services" and "/x" make a path the item's row names.
            if (!ApiRoutes::methodsOf(path).isEmpty())
                continue;
            for (const char *method : {route.method, "OPTIONS"}) {
                ++tried;
                const ApiTest::HttpResponse reply = ApiTest::exchange(
                    livePort, ApiTest::request(method, path.toLatin1(), {}, QByteArrayLiteral("{}")));
                const QByteArray what = QByteArray(method) + ' ' + path.toLatin1() + " answered " + reply.raw.left(200);
                QVERIFY2(reply.status == 404, what.constData());
                const QString error = reply.error();
                QVERIFY2(error == QStringLiteral("unknown route")
                             || error == QStringLiteral("Unknown route: %1 %2").arg(QLatin1String(method), path),
                         what.constData());
            }
        }
    }
    QCOMPARE(tried, 2 * (3 * int(ApiRoutes::routes().size()) - 10));
    QCOMPARE(live.itemCount(), 5);
    QCOMPARE(live.server.logStreamCount(), 0);
}

// A path some row names, asked with a method no row gives it: 405 with the
// methods it is served with.
void TestApiRoutes::aPathIsServedOnlyWithItsRoutesMethods()
{
    if (const QString why = ApiTest::enterPrivateNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    LiveServer live;
    QVERIFY(live.server.isListening());
    QMap<QString, QStringList> methodsByPath;
    for (const ApiRoutes::Route &route : ApiRoutes::routes())
        methodsByPath[samplePath(route)].append(QString::fromLatin1(route.method));
    for (auto entry = methodsByPath.cbegin(); entry != methodsByPath.cend(); ++entry) {
        for (const char *method : {"GET", "POST", "PUT", "DELETE", "PATCH", "get"}) {
            if (entry.value().contains(QLatin1String(method)))
                continue;
            const ApiTest::HttpResponse reply =
                ApiTest::exchange(livePort, ApiTest::request(method, entry.key().toLatin1(), {}, QByteArrayLiteral("{}")));
            const QByteArray what = QByteArray(method) + ' ' + entry.key().toLatin1() + " answered " + reply.raw.left(200);
            QVERIFY2(reply.status == 405, what.constData());
            QCOMPARE(reply.reason, QByteArray("Method Not Allowed"));
            QCOMPARE(reply.headers.value("allow"), entry.value().join(QStringLiteral(", ")).toLatin1());
            QCOMPARE(reply.error(), QStringLiteral("method not allowed"));
        }
    }
    QCOMPARE(live.itemCount(), 5);
    QCOMPARE(live.server.logStreamCount(), 0);
}

// Services whose names hold a slash or a blank, reached by their names
// encoded the standard way, and only so: encoded twice is another name.
void TestApiRoutes::aPathIsSplitBeforeItsPiecesAreDecoded_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("service"); // the log entries' service; empty: no such reply

    QTest::newRow("encoded slash is part of the name") << QByteArray("GET") << QByteArray("/v1/logs/web%2Fstream") << 200
                                                       << "web/stream";
    QTest::newRow("lower-case escape") << QByteArray("GET") << QByteArray("/v1/logs/web%2fstream") << 200 << "web/stream";
    QTest::newRow("blank") << QByteArray("GET") << QByteArray("/v1/logs/web%20app") << 200 << "web app";
    QTest::newRow("encoded twice") << QByteArray("GET") << QByteArray("/v1/logs/web%252Fstream") << 404 << "";
    QTest::newRow("plain name") << QByteArray("GET") << QByteArray("/v1/logs/web") << 200 << "web";
    QTest::newRow("escape within a fixed piece") << QByteArray("GET") << QByteArray("/v1/%68ealth") << 200 << "";
    QTest::newRow("encoded slash between fixed pieces") << QByteArray("GET") << QByteArray("/v1/manage%2Fservices") << 404 << "";
    QTest::newRow("encoded slash joins a group's pieces") << QByteArray("GET") << QByteArray("/v1%2Flogs/web") << 404 << "";
    QTest::newRow("preflight of a named path") << QByteArray("OPTIONS") << QByteArray("/v1/logs/web%2Fstream") << 204 << "";
    QTest::newRow("preflight of an encoded slash") << QByteArray("OPTIONS") << QByteArray("/v1/manage%2Fservices") << 404 << "";
    QTest::newRow("preflight of no route") << QByteArray("OPTIONS") << QByteArray("/v1/nothing") << 404 << "";
}

void TestApiRoutes::aPathIsSplitBeforeItsPiecesAreDecoded()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, service);
    if (const QString why = ApiTest::enterPrivateNetwork(); !why.isEmpty())
        QSKIP(qPrintable(why));
    LiveServer live;
    for (const char *name : {"web/stream", "web app"})
        live.state.config().services().append(RecordBuilders::service(QString::fromUtf8(name)));
    QVERIFY(live.server.isListening());
    const ApiTest::HttpResponse reply = ApiTest::exchange(livePort, ApiTest::request(method, target));
    QVERIFY2(reply.status == status, reply.raw.left(300).constData());
    if (!service.isEmpty()) {
        // Entries as JSON, not the live stream of another service.
        QCOMPARE(reply.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(reply.json().value(QStringLiteral("service")).toString(), service);
    }
    QCOMPARE(live.server.logStreamCount(), 0);
}

// The manual page and the README say where the API can be reached from and
// which routes the description document leaves out.
void TestApiRoutes::manualSaysWhatTheApiServes_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("manual page") << QStringLiteral("/packaging/zorla-varuv.1.in");
    QTest::newRow("README") << QStringLiteral("/README.md");
}

void TestApiRoutes::manualSaysWhatTheApiServes()
{
    QFETCH(QString, file);
    QFile text(qEnvironmentVariable("ZORLA_SOURCE_DIR") + file);
    QVERIFY2(text.open(QIODevice::ReadOnly), qPrintable(text.fileName()));
    // Without the troff escapes of the manual page.
    const QString words = QString::fromUtf8(text.readAll()).remove(QLatin1Char('\\'));
    QVERIFY2(!words.contains(QStringLiteral("describes every route")), qPrintable(file));
    // The groups of routes the document leaves out, and what other machines
    // reach: the routes anyone may call and those open with the token.
    QSet<QString> undescribed;
    QSet<QString> fromNetwork;
    for (const ApiRoutes::Route &route : ApiRoutes::routes()) {
        const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(QString::fromLatin1(route.path));
        const QString prefix = group ? QString::fromLatin1(group->prefix) : QString::fromLatin1(route.path);
        if (!route.described)
            undescribed.insert(prefix);
        if (route.access != Access::thisMachine)
            fromNetwork.insert(prefix);
    }
    for (const QString &prefix : undescribed)
        QVERIFY2(words.contains(prefix), qPrintable(file + QStringLiteral(" does not name ") + prefix));
    for (const QString &prefix : fromNetwork)
        QVERIFY2(words.contains(prefix), qPrintable(file + QStringLiteral(" does not name ") + prefix));
    QVERIFY2(words.contains(QStringLiteral("api-token")), qPrintable(file));
}

ZORLA_TEST(TestApiRoutes)
#include "tst_ApiRoutes.moc"
