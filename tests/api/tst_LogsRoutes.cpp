/*
 * Tests the log read and stream routes of an API server run inside the test process, reached over
 * real loopback sockets. Each test starts a fresh environment, state and server, adds three
 * services, appends entries straight to the state's log store, then requests them by name. It
 * reads replies either whole or as a server-sent event stream, which the events and eventCount
 * helpers cut into frames. Some streaming tests use raw sockets with small receive buffers so that
 * the kernel, not a helper, decides how fast bytes are taken. This is how they cover lagging,
 * stalled and cut clients.
 */
#include "api/LogEventEncoder.h"
#include "api/LogSubscriber.h"
#include "api/LogsRoutes.h"
#include "api/ZorlaAPIServer.h"
#include "common/HttpClient.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "state/DazivState.h"
#include "state/LogEntry.h"
#include "state/ServiceConfig.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace ApiTest;

// The log routes of a server inside the test process: the test appends
// entries to the store and reads them over real sockets.
class TestLogsRoutes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void read_data();
    void read();
    void aNameIsDecodedOnce_data();
    void aNameIsDecodedOnce();
    void aNameWrittenExactlyWinsOverOneInAnotherCase_data();
    void aNameWrittenExactlyWinsOverOneInAnotherCase();
    void streamSendsTheNewestTwentyThenEachNewEntryOnce();
    void streamFollowsAcrossTrims();
    void streamToAnAllowedOriginNamesOnlyThatOrigin();
    void streamOfAServiceWithoutEntriesSendsOnlyTheHead();
    void onlyAGetOfTheStreamPathOpensAStream_data();
    void onlyAGetOfTheStreamPathOpensAStream();
    void clientThatLeavesEndsItsStream();
    void clientThatDoesNotReadIsCut();
    void readingClientBeyondTheBoundMissesLinesButIsNotCut();
    void slowClientIsCutOnlyWhenItStopsReading_data();
    void slowClientIsCutOnlyWhenItStopsReading();
    void eventBytesAreTheJsonWritersBytes_data();
    void eventBytesAreTheJsonWritersBytes();
    void tenStreamsTakeABurstWhole();
    void replyThatIsNeverReadIsDropped();
    void turningLogsOffClosesStreams();
    void atMostSixteenStreams();

private:
    // One fixed port serves the Client helper, the exchange calls and the raw sockets alike; init
    // writes it to the settings before the server reads them.
    static constexpr quint16 port = 18200;
    QUuid addService(const QString &name);
    void append(const QUuid &service, const QString &message, LogLevel level = LogLevel::info);
    static QList<QJsonObject> events(const QByteArray &received);
    bool waitForEvents(Client &client, int count);
    static int openStreamWithSmallBuffer();

    // Reset in reverse order of creation by cleanup, so the server goes before the state it was
    // given a raw pointer to.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DazivState> m_state;
    std::unique_ptr<ZorlaAPIServer> m_server;
    // Ids of the three services init adds; web is added before WEB, and that order decides which
    // one a name in a third case reaches.
    QUuid m_api;
    QUuid m_web;
    QUuid m_webUpper;
};

void TestLogsRoutes::initTestCase()
{
    // An empty reason means the private network was entered; otherwise every test in the class is
    // skipped rather than failed.
    const QString why = enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestLogsRoutes::init()
{
    // The environment comes first so that the settings written next land in it and are dropped
    // with it in cleanup.
    m_env = std::make_unique<TestEnvironment>();
    AppSettings::setValue(Preferences::apiPort, port);
    // Logs are on before the server is built and applySettings runs, so the log routes exist from
    // the first request.
    AppSettings::setValue(Preferences::apiLogsEnabled, true);
    m_state = std::make_unique<DazivState>();
    m_server = std::make_unique<ZorlaAPIServer>(m_state.get(), [] { return true; });
    m_server->applySettings();
    QVERIFY(m_server->isListening());
    m_api = addService(QStringLiteral("API Server"));
    m_web = addService(QStringLiteral("web"));
    // Added after web so the case tests can tell the first service from the second with the same
    // name in another case.
    m_webUpper = addService(QStringLiteral("WEB"));
}

void TestLogsRoutes::cleanup()
{
    // Stopping first closes open streams and connections while the state they read from still
    // exists.
    if (m_server)
        m_server->stop();
    m_server.reset();
    m_state.reset();
    m_env.reset();
}

QUuid TestLogsRoutes::addService(const QString &name)
{
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = name;
    // The service is only added to the configuration; the routes look names up there, and entries
    // point to it through the returned id.
    m_state->config().services().append(config);
    return config.id;
}

void TestLogsRoutes::append(const QUuid &service, const QString &message, LogLevel level)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    // Every entry gets the same wall time, so the routes' time field is always 13:04:05 for
    // entries added here.
    entry.timestamp = QDateTime(QDate(2026, 3, 4), QTime(13, 4, 5));
    entry.level = level;
    entry.message = message;
    entry.serviceId = service;
    m_state->logs().appendLogEntry(entry);
}

QList<QJsonObject> TestLogsRoutes::events(const QByteArray &received)
{
    QList<QJsonObject> result;
    // Events start only after the blank line that ends the HTTP head; with no complete head there
    // are no events.
    const qsizetype head = received.indexOf("\r\n\r\n");
    if (head < 0)
        return result;
    qsizetype begin = head + 4;
    qsizetype end;
    // Each event ends with a blank line; a trailing event that has not fully arrived is left
    // uncounted until its end comes.
    while ((end = received.indexOf("\n\n", begin)) >= 0) {
        const QByteArray event = received.mid(begin, end - begin);
        begin = end + 2;
        if (!event.startsWith("event: log\ndata: ")) {
            // A frame of any other shape is kept as an object holding its raw text, so a later
            // comparison fails and shows the bytes instead of the frame being skipped.
            result.append(QJsonObject{{"malformed", QString::fromUtf8(event)}});
            continue;
        }
        // 17 is the length of the prefix checked above: "event: log" (10), a newline (1) and
        // "data: " (6).
        result.append(QJsonDocument::fromJson(event.mid(17)).object());
    }
    return result;
}

// Counts events without decoding them, so polling a long stream stays cheap.
static qsizetype eventCount(const QByteArray &received)
{
    const qsizetype head = received.indexOf("\r\n\r\n");
    if (head < 0)
        return 0;
    qsizetype count = 0;
    // Each double newline after the head ends one event, so counting them equals the number of
    // complete events.
    for (qsizetype at = received.indexOf("\n\n", head + 4); at >= 0; at = received.indexOf("\n\n", at + 2))
        ++count;
    return count;
}

bool TestLogsRoutes::waitForEvents(Client &client, int count)
{
    // The cheap count gates the wait; the decoded size must then match exactly, so a stream that
    // sent more than expected fails here rather than passing.
    return Client::waitUntil([&] { return eventCount(client.received()) >= count; }, 5000)
        && events(client.received()).size() == count;
}

void TestLogsRoutes::read_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");     // the service name, or the error
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // A bare prefix with no name is not a log route, so the generic unknown-route error comes
    // instead of the service lookup.
    QTest::newRow("no name") << QByteArray("/v1/logs/") << 404 << "Unknown route: GET /v1/logs/" << 0 << "" << "";
    QTest::newRow("unknown") << QByteArray("/v1/logs/nothing") << 404 << "service not found: nothing" << 0 << "" << "";
    // 150 entries exist and the default limit is 100, so the newest 100 come, api 50 through api
    // 149, oldest first.
    QTest::newRow("default limit") << QByteArray("/v1/logs/api%20server") << 200 << "API Server" << 100 << "api 50" << "api 149";
    QTest::newRow("limit 0") << QByteArray("/v1/logs/api%20server?limit=0") << 200 << "API Server" << 0 << "" << "";
    // A leading plus sign still parses as 5, giving the newest five, api 145 through api 149.
    QTest::newRow("limit +5") << QByteArray("/v1/logs/api%20server?limit=+5") << 200 << "API Server" << 5 << "api 145" << "api 149";
    // A limit that is not a number, or is empty, falls back to the default of 100.
    QTest::newRow("limit abc") << QByteArray("/v1/logs/api%20server?limit=abc") << 200 << "API Server" << 100 << "api 50" << "api 149";
    QTest::newRow("limit empty") << QByteArray("/v1/logs/api%20server?limit=") << 200 << "API Server" << 100 << "api 50" << "api 149";
    // A limit above the number of entries returns all 150, from api 0.
    QTest::newRow("limit beyond") << QByteArray("/v1/logs/api%20server?limit=1000") << 200 << "API Server" << 150 << "api 0" << "api 149";
    // A value too large for an integer does not parse and so gets the default, not all entries.
    QTest::newRow("limit too big") << QByteArray("/v1/logs/api%20server?limit=99999999999999999999") << 200 << "API Server" << 100
                                   << "api 50" << "api 149";
    // A negative limit returns no entries and still a 200 with the service named.
    QTest::newRow("limit negative") << QByteArray("/v1/logs/api%20server?limit=-3") << 200 << "API Server" << 0 << "" << "";
    // Web matches neither stored name exactly, so the first service added, web, answers with its
    // three entries.
    QTest::newRow("first of two by case") << QByteArray("/v1/logs/Web") << 200 << "web" << 3 << "web 0" << "web 2";
    QTest::newRow("other fourth piece") << QByteArray("/v1/logs/web/other") << 404 << "Unknown route: GET /v1/logs/web/other"
                                        << 0 << "" << "";
}

void TestLogsRoutes::read()
{
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);

    for (int i = 0; i < 150; ++i) {
        // The level cycles info, warn, error by i modulo 3; only the first three turns also write
        // to web, giving it exactly three entries.
        append(m_api, QStringLiteral("api %1").arg(i), i % 3 == 0 ? LogLevel::info : i % 3 == 1 ? LogLevel::warn : LogLevel::error);
        if (i < 3)
            append(m_web, QStringLiteral("web %1").arg(i));
    }
    const HttpResponse response = exchange(port, request("GET", target));
    QCOMPARE(response.status, status);
    // Error rows stop after their status and message, so the body fields below are only checked on
    // success.
    if (status != 200) {
        QCOMPARE(response.error(), text);
        return;
    }
    const QJsonObject body = response.json();
    QCOMPARE(body.value("service").toString(), text);
    QCOMPARE(body.value("count").toInt(), count);
    const QJsonArray logs = body.value("logs").toArray();
    QCOMPARE(logs.size(), count);
    if (count == 0)
        return;
    QCOMPARE(logs.first().toObject().value("message").toString(), first);
    QCOMPARE(logs.last().toObject().value("message").toString(), last);
    QCOMPARE(logs.last().toObject().value("time").toString(), QStringLiteral("13:04:05"));
    // QJsonObject keeps its keys sorted, so this checks that each entry carries exactly these
    // three fields and nothing more.
    QCOMPARE(logs.first().toObject().keys(), (QStringList{"level", "message", "time"}));
    if (text == QLatin1String("API Server") && count >= 3) {
        // 147, 148 and 149 were written as info, warn and error.
        QCOMPARE(logs.at(count - 3).toObject().value("level").toString(), QStringLiteral("INFO"));
        QCOMPARE(logs.at(count - 2).toObject().value("level").toString(), QStringLiteral("WARN"));
        QCOMPARE(logs.at(count - 1).toObject().value("level").toString(), QStringLiteral("ERROR"));
    }
}

// Names that hold a percent sign, beside the names their escapes would
// stand for when decoded once more.
void TestLogsRoutes::aNameIsDecodedOnce_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("service"); // whose entries come; empty: 404
    QTest::addColumn<QString>("error");

    // Decoding once gives x%41, a registered name; decoding twice would give xA, another
    // registered name, so the entry's text shows how often the name was decoded.
    QTest::newRow("escape within the name") << QByteArray("/v1/logs/x%2541") << "x%41" << "";
    QTest::newRow("escape within the name, live") << QByteArray("/v1/logs/x%2541/stream") << "x%41" << "";
    QTest::newRow("the letter the escape stands for") << QByteArray("/v1/logs/x%41") << "xA" << "";
    QTest::newRow("encoded percent") << QByteArray("/v1/logs/100%2525") << "100%25" << "";
    QTest::newRow("encoded percent, live") << QByteArray("/v1/logs/100%2525/stream") << "100%25" << "";
    QTest::newRow("percent") << QByteArray("/v1/logs/100%25") << "100%" << "";
    // A percent sign not followed by two hex digits is kept as it stands, so this reaches the same
    // service as the escaped form.
    QTest::newRow("percent as written") << QByteArray("/v1/logs/100%") << "100%" << "";
    // One decode leaves api%20server, which matches no service, although a second decode would
    // reach "api server".
    QTest::newRow("encoded twice") << QByteArray("/v1/logs/api%2520server") << ""
                                   << "service not found: api%20server";
    QTest::newRow("encoded twice, live") << QByteArray("/v1/logs/x%254A/stream") << "" << "service not found: x%4A";
}

void TestLogsRoutes::aNameIsDecodedOnce()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, service);
    QFETCH(QString, error);
    // Each name gets one entry naming it, so the single entry returned identifies which service
    // answered.
    for (const char *name : {"x%41", "xA", "xJ", "100%25", "100%", "api server"})
        append(addService(QString::fromUtf8(name)), QStringLiteral("entry of ") + QString::fromUtf8(name));
    const bool live = target.endsWith("/stream");
    // Plain reads and every failing row, live or not, go through one request and reply; a failing
    // stream request must also leave no stream open.
    if (service.isEmpty() || !live) {
        const HttpResponse response = exchange(port, request("GET", target));
        QCOMPARE(response.status, service.isEmpty() ? 404 : 200);
        if (service.isEmpty()) {
            QCOMPARE(response.error(), error);
        } else {
            QCOMPARE(response.json().value("service").toString(), service);
            const QJsonArray logs = response.json().value("logs").toArray();
            QCOMPARE(logs.size(), 1);
            QCOMPARE(logs.first().toObject().value("message").toString(), "entry of " + service);
        }
        QCOMPARE(m_server->logStreamCount(), 0);
        return;
    }
    Client client(port);
    client.send(request("GET", target));
    // A live request for a service with one entry sends that entry as its first and only event.
    QVERIFY(waitForEvents(client, 1));
    QCOMPARE(events(client.received()).first().value("message").toString(), "entry of " + service);
}

// "web" and "WEB" are two services; a name written in a third case still
// reads one of them (callers may write a name in any case): the first.
void TestLogsRoutes::aNameWrittenExactlyWinsOverOneInAnotherCase_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("service");

    // Each row is added twice, once as a plain read and once as a stream, so both routes resolve
    // names by the same rule.
    for (const bool live : {false, true}) {
        const QByteArray end = live ? "/stream" : "";
        const char *how = live ? ", live" : "";
        QTest::addRow("the first as written%s", how) << "/v1/logs/web" + end << "web";
        QTest::addRow("the second as written%s", how) << "/v1/logs/WEB" + end << "WEB";
        QTest::addRow("neither as written%s", how) << "/v1/logs/wEb" + end << "web";
    }
}

void TestLogsRoutes::aNameWrittenExactlyWinsOverOneInAnotherCase()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, service);
    // One entry per service tells from the message which of the two names was chosen.
    append(m_web, QStringLiteral("entry of web"));
    append(m_webUpper, QStringLiteral("entry of WEB"));
    if (!target.endsWith("/stream")) {
        const HttpResponse response = exchange(port, request("GET", target));
        QCOMPARE(response.status, 200);
        QCOMPARE(response.json().value("service").toString(), service);
        const QJsonArray logs = response.json().value("logs").toArray();
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.first().toObject().value("message").toString(), "entry of " + service);
        return;
    }
    Client client(port);
    client.send(request("GET", target));
    QVERIFY(waitForEvents(client, 1));
    QCOMPARE(events(client.received()).first().value("message").toString(), "entry of " + service);
}

void TestLogsRoutes::streamSendsTheNewestTwentyThenEachNewEntryOnce()
{
    // Fifty entries of one service while the stream is asked for the newest twenty: old 30 through
    // old 49.
    for (int i = 0; i < 50; ++i)
        append(m_api, QStringLiteral("old %1").arg(i), LogLevel::warn);
    // An entry of another service, which must not appear in the stream's first events.
    append(m_web, QStringLiteral("other service"));

    Client client(port);
    client.send(request("GET", "/v1/logs/api%20server/stream"));
    QVERIFY(waitForEvents(client, 20));
    const HttpResponse head = parseResponse(client.received());
    QCOMPARE(head.status, 200);
    QCOMPARE(head.headers.value("content-type"), QByteArray("text/event-stream"));
    QCOMPARE(head.headers.value("cache-control"), QByteArray("no-cache"));
    // The stream has no end, so it carries no length and is not marked for any origin when the
    // request names none.
    QVERIFY(!head.hasHeader("content-length"));
    QVERIFY(!head.hasHeader("access-control-allow-origin"));
    QList<QJsonObject> received = events(client.received());
    QCOMPARE(received.first(), (QJsonObject{{"time", "13:04:05"}, {"level", "WARN"}, {"message", "old 30"}}));
    QCOMPARE(received.last().value("message").toString(), QStringLiteral("old 49"));

    // Of these three, only the two for the API service may be sent, each once; the web entry in
    // between must be skipped.
    append(m_api, QStringLiteral("new 1"), LogLevel::error);
    append(m_web, QStringLiteral("not ours"));
    append(m_api, QStringLiteral("new 2"));
    QVERIFY(waitForEvents(client, 22));
    // The extra wait lets any wrongly sent or repeated event arrive before the exact count is
    // checked.
    QTest::qWait(100);
    received = events(client.received());
    QCOMPARE(received.size(), 22);
    QCOMPARE(received.at(20), (QJsonObject{{"time", "13:04:05"}, {"level", "ERROR"}, {"message", "new 1"}}));
    QCOMPARE(received.at(21).value("message").toString(), QStringLiteral("new 2"));
    QCOMPARE(m_server->logStreamCount(), 1);
}

void TestLogsRoutes::streamFollowsAcrossTrims()
{
    // Enough entries to make the store trim the service and the whole list
    // several times while the stream is open.
    Client client(port);
    client.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(waitForEvents(client, 0));
    QTRY_COMPARE(m_server->logStreamCount(), 1);
    const int total = 12000;
    for (int i = 0; i < total; ++i) {
        // Odd numbers go to the API service and even ones to web, so the stream must carry 0, 2, 4
        // and so on up to 11998.
        append(i % 2 ? m_api : m_web, QString::number(i));
        // Turning the loop now and then lets the server write to the socket while entries are
        // still being added.
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    // Proves the store did trim during the loop, so the stream followed entries across trims
    // instead of reading a list that never shrank.
    QVERIFY(m_state->logs().logEntries().size() < total);
    // All 6000 web entries must arrive although the store no longer holds most of them.
    QVERIFY(waitForEvents(client, total / 2));
    const QList<QJsonObject> received = events(client.received());
    for (int i = 0; i < total / 2; ++i)
        QCOMPARE(received.at(i).value("message").toString(), QString::number(2 * i));
}

void TestLogsRoutes::streamToAnAllowedOriginNamesOnlyThatOrigin()
{
    // The origin is allowed only after the server applies the new settings.
    AppSettings::setValue(Preferences::apiAllowedOrigins, QStringList{QStringLiteral("http://localhost:3000")});
    m_server->applySettings();
    Client client(port);
    client.send(request("GET", "/v1/logs/web/stream", {"Origin: http://localhost:3000"}));
    QVERIFY(client.waitReceived("\r\n\r\n"));
    const HttpResponse head = parseResponse(client.received());
    QCOMPARE(head.status, 200);
    // Only the one allowed origin is echoed, and Vary tells caches the reply depends on the Origin
    // header.
    QCOMPARE(head.headers.value("access-control-allow-origin"), QByteArray("http://localhost:3000"));
    QCOMPARE(head.headers.value("vary"), QByteArray("Origin"));
    // Preflight headers are not part of a plain GET stream reply.
    QVERIFY(!head.hasHeader("access-control-allow-methods"));
    QVERIFY(!head.hasHeader("access-control-allow-headers"));
}

void TestLogsRoutes::streamOfAServiceWithoutEntriesSendsOnlyTheHead()
{
    Client client(port);
    client.send(request("GET", "/v1/logs/WEB/stream"));
    QVERIFY(client.waitReceived("\r\n\r\n"));
    // The pause gives any stray event time to arrive; the received bytes must still end at the
    // head.
    QTest::qWait(100);
    QVERIFY(client.received().endsWith("\r\n\r\n"));
    QCOMPARE(parseResponse(client.received()).status, 200);
}

void TestLogsRoutes::onlyAGetOfTheStreamPathOpensAStream_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    // The plain read and the stream both allow only GET, and say so in Allow.
    QTest::newRow("DELETE entries") << QByteArray("DELETE") << QByteArray("/v1/logs/web") << 405;
    QTest::newRow("POST entries") << QByteArray("POST") << QByteArray("/v1/logs/web") << 405;
    QTest::newRow("DELETE stream") << QByteArray("DELETE") << QByteArray("/v1/logs/web/stream") << 405;
    QTest::newRow("PUT stream") << QByteArray("PUT") << QByteArray("/v1/logs/web/stream") << 405;
    QTest::newRow("POST stream") << QByteArray("POST") << QByteArray("/v1/logs/web/stream") << 405;
    // One more path piece after stream is no route at all, so the answer is 404, not 405.
    QTest::newRow("stream with a piece more") << QByteArray("GET") << QByteArray("/v1/logs/web/stream/more") << 404;
}

// Other methods and longer paths are answered at once and hold nothing open.
void TestLogsRoutes::onlyAGetOfTheStreamPathOpensAStream()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    append(m_web, QStringLiteral("one"));
    Client client(port);
    client.send(request(method, target));
    // Each of these requests is answered and the connection closed, which a stream would not do.
    QVERIFY(client.waitClosed());
    const HttpResponse response = parseResponse(client.received());
    QCOMPARE(response.status, status);
    if (status == 405)
        QCOMPARE(response.headers.value("allow"), QByteArray("GET"));
    QVERIFY(!response.body.contains("event: log"));
    QCOMPARE(m_server->logStreamCount(), 0);
}

void TestLogsRoutes::clientThatLeavesEndsItsStream()
{
    Client client(port);
    client.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(client.waitReceived("\r\n\r\n"));
    QCOMPARE(m_server->logStreamCount(), 1);
    client.close();
    // Closing the socket must remove both the stream and the connection underneath it.
    QTRY_COMPARE(m_server->logStreamCount(), 0);
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
    // Appending after the stream is gone runs the store's delivery with no stream left to write
    // to.
    append(m_web, QStringLiteral("after"));
}

void TestLogsRoutes::clientThatDoesNotReadIsCut()
{
    // Far more than the hard bound: what does not fit is held back, and the
    // client, which takes nothing, is cut once the budget is spent.
    m_server->setLogStreamDrainBudget(std::chrono::milliseconds(300));
    Client client(port);
    // A 1 KiB read buffer makes the socket stop taking bytes from the kernel almost at once.
    client.socket().setReadBufferSize(1024);
    client.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(client.waitReceived("\r\n\r\n"));
    // From here on the client takes nothing: its socket's small buffer
    // fills and stays full (the helper would otherwise read it empty at
    // each readyRead, which is reading, however slowly).
    QObject::disconnect(&client.socket(), &QTcpSocket::readyRead, nullptr, nullptr);
    // 64 KiB per entry; the loop ends as soon as the stream is cut, and after at most 1000
    // entries.
    const QString big(64 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 1000 && m_server->logStreamCount() == 1; ++i) {
        append(m_web, big);
        QCoreApplication::processEvents();
    }
    // The only way to end here is the drain budget running out while the client takes nothing.
    QTRY_COMPARE(m_server->logStreamCount(), 0);
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
}

// A plain socket with a small receive buffer that has asked for the web
// service's stream: the kernel takes the stream's bytes only as far as the
// test reads them. -1 when it could not connect or ask.
int TestLogsRoutes::openStreamWithSmallBuffer()
{
    // A raw socket rather than Client, whose readyRead handler would read every byte at once.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connect, so the size is in place when the connection is set up.
    const int smallBuffer = 32 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray ask = request("GET", "/v1/logs/web/stream");
    // Any failure to connect or to send the whole request closes the socket and reports -1, which
    // the callers check.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::send(fd, ask.constData(), size_t(ask.size()), 0) != ssize_t(ask.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void TestLogsRoutes::readingClientBeyondTheBoundMissesLinesButIsNotCut()
{
    // A client that falls more than the hard bound behind, then reads on:
    // it keeps its stream and gets, in order, what was sent before it fell
    // behind, one warning that counts what it missed, and the newest entries
    // the store still holds, through the last one.
    m_server->setLogStreamDrainBudget(std::chrono::seconds(60));
    const int fd = openStreamWithSmallBuffer();
    QVERIFY(fd >= 0);
    // The guard closes the socket on every way out, including a failed QVERIFY.
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    QTRY_COMPARE(m_server->logStreamCount(), 1);

    // 40 MiB while the client reads nothing.
    const int total = 640;
    const QString filler(64 * 1024, QLatin1Char('.'));
    for (int i = 0; i < total; ++i) {
        append(m_web, QStringLiteral("%1 ").arg(i) + filler);
        QCoreApplication::processEvents();
    }
    // Although the client read nothing, its stream must still be open.
    QCOMPARE(m_server->logStreamCount(), 1);

    QByteArray received;
    char buffer[65536];
    // The newest entry's message starts with its number and a space; finding it means the stream
    // caught up to the end.
    const QByteArray lastMessage = QStringLiteral("\"message\":\"%1 ").arg(total - 1).toUtf8();
    QVERIFY(Client::waitUntil([&] {
        // Drains whatever the kernel holds: n starts at 1 to enter the loop, and a non-blocking
        // recv returns -1 once nothing is waiting.
        for (ssize_t n = 1; n > 0;) {
            n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                received.append(buffer, n);
        }
        // The data must end on a complete event so that the last one decodes.
        return received.endsWith("\n\n") && received.contains(lastMessage);
    }, 60000));
    QCOMPARE(m_server->logStreamCount(), 1);

    const QList<QJsonObject> got = events(received);
    qsizetype at = 0;
    int next = 0;
    // The entries sent before the client fell behind come first, all at info level and numbered
    // from 0 without gaps.
    for (; at < got.size() && got.at(at).value("level").toString() == QLatin1String("INFO"); ++at, ++next)
        QCOMPARE(got.at(at).value("message").toString(), QStringLiteral("%1 ").arg(next) + filler);
    // Some entries must have been sent in full before the skip and some skipped, or the case was
    // not hit.
    QVERIFY2(next > 0 && next < total, qPrintable(QString::number(next)));
    QVERIFY(at < got.size());
    const QJsonObject warning = got.at(at++);
    QCOMPARE(warning.value("level").toString(), QStringLiteral("WARN"));
    const QString text = warning.value("message").toString();
    // The warning's first word is the number missed; rebuilding the text from it checks the whole
    // message.
    const int missed = text.section(QLatin1Char(' '), 0, 0).toInt();
    QCOMPARE(text, LogSubscriber::skippedText(missed));
    QVERIFY(missed > 0);
    // Example: 100 sent and 300 missed means the rest must run from 400 up to 639.
    next += missed;
    for (; at < got.size(); ++at, ++next)
        QCOMPARE(got.at(at).value("message").toString(), QStringLiteral("%1 ").arg(next) + filler);
    // The entries after the warning must reach the last one with none missing.
    QCOMPARE(next, total);
}

void TestLogsRoutes::slowClientIsCutOnlyWhenItStopsReading_data()
{
    QTest::addColumn<bool>("reads");
    QTest::newRow("keeps reading, far behind") << true;
    QTest::newRow("stops reading") << false;
}

void TestLogsRoutes::slowClientIsCutOnlyWhenItStopsReading()
{
    // Megabytes wait for the client much longer than the drain budget. One
    // that takes a little now and then is followed to the end; one that
    // takes nothing is cut once the budget is spent, long before the hard
    // bound is reached.
    QFETCH(bool, reads);
    // A short budget, so a client that stops reading is cut well within the test's wait.
    const std::chrono::milliseconds budget(600);
    m_server->setLogStreamDrainBudget(budget);
    const int fd = openStreamWithSmallBuffer();
    QVERIFY(fd >= 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    QTRY_COMPARE(m_server->logStreamCount(), 1);

    // 160 entries of 64 KiB, 10 MiB in all.
    const int total = 160; // 10 MiB: more than the kernel holds, under the hard bound
    const QString filler(64 * 1024, QLatin1Char('.'));
    QByteArray received;
    char buffer[8192];
    auto take = [&] {
        // Takes at most 8 KiB without blocking; with nothing waiting it takes nothing.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0)
            received.append(buffer, n);
    };
    // The client is in this thread: a reading one takes its little while
    // the lines are added too, as one of its own would, since adding them
    // can outlast the budget on a busy machine.
    for (int i = 0; i < total; ++i) {
        append(m_web, QStringLiteral("%1 ").arg(i) + filler);
        if (reads)
            take();
    }
    QElapsedTimer clock;
    clock.start();
    // Watches for four budgets, 2400 ms here; a client that keeps reading must keep its stream for
    // every tick of it.
    while (clock.elapsed() < 4 * budget.count()) {
        if (reads)
            take();
        QTest::qWait(10);
        if (reads)
            QCOMPARE(m_server->logStreamCount(), 1);
    }
    if (!reads) {
        // A client that took nothing is cut once its budget is spent.
        QTRY_COMPARE(m_server->logStreamCount(), 0);
        return;
    }
    QVERIFY(Client::waitUntil([&] {
        // Up to 64 reads of 8 KiB each poll, so up to 512 KiB per check while the reading client
        // catches up.
        for (int i = 0; i < 64; ++i)
            take();
        return eventCount(received) >= total;
    }, 60000));
    const QList<QJsonObject> got = events(received);
    // A reading client below the hard bound misses nothing: all 160 entries arrive, in order,
    // without a skip warning.
    QCOMPARE(got.size(), total);
    for (int i = 0; i < total; ++i)
        QCOMPARE(got.at(i).value("message").toString(), QStringLiteral("%1 ").arg(i) + filler);
    QCOMPARE(m_server->logStreamCount(), 1);
}

void TestLogsRoutes::eventBytesAreTheJsonWritersBytes_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<LogLevel>("level");
    QTest::addColumn<QDateTime>("time");
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0, 0));
    QTest::newRow("plain") << QStringLiteral("GET /api 200 12ms") << LogLevel::info << noon;
    QTest::newRow("empty") << QString() << LogLevel::warn << noon;
    QTest::newRow("quotes and backslashes") << QStringLiteral(R"(say "hi" \ C:\path\ "")") << LogLevel::error << noon;
    // Control characters, including NUL and DEL, which the JSON writer escapes in its own way.
    QTest::newRow("controls") << QStringLiteral("a\tb\nc\rd\be\ff") + QChar(1) + QChar(0x1f) + QChar(0) + QChar(0x7f)
                              << LogLevel::info << noon;
    QTest::newRow("beyond ASCII") << QStringLiteral(u"caf\u00e9 \u2028 \U0001F680 \u65e5\u672c") << LogLevel::info << noon;
    // A lone high surrogate is not valid UTF-16, so both paths must turn it into the same bytes.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x") << LogLevel::warn << noon;
    QTest::newRow("no time") << QStringLiteral("x") << LogLevel::info << QDateTime();
    // 999 ms is still in the same second as noon and 1000 ms is the next one, so a cached time
    // text must change only at the second boundary.
    QTest::newRow("next second") << QStringLiteral("y") << LogLevel::info << noon.addMSecs(999);
    QTest::newRow("second after") << QStringLiteral("y") << LogLevel::info << noon.addMSecs(1000);
    // -500 and 500 ms sit on either side of the epoch; dividing by 1000 toward zero would put both
    // in one second.
    QTest::newRow("before 1970") << QStringLiteral("z") << LogLevel::error
                                 << QDateTime::fromMSecsSinceEpoch(-500, Qt::UTC);
    QTest::newRow("just after 1970") << QStringLiteral("z") << LogLevel::error
                                     << QDateTime::fromMSecsSinceEpoch(500, Qt::UTC);
}

void TestLogsRoutes::eventBytesAreTheJsonWritersBytes()
{
    // One encoder for every row: the time it keeps from the row before must
    // never be reused for another second.
    static LogEventEncoder encoder;
    QFETCH(QString, message);
    QFETCH(LogLevel, level);
    QFETCH(QDateTime, time);
    LogEntry entry;
    entry.message = message;
    entry.level = level;
    entry.timestamp = time;
    // The prefix checks that the encoder adds to the buffer and leaves what is already there
    // alone.
    QByteArray written = "before|";
    encoder.append(written, entry);
    // The encoder's fast output must be byte for byte what eventText builds.
    QCOMPARE(written, "before|" + LogsRoutes::eventText(entry));
}

void TestLogsRoutes::tenStreamsTakeABurstWhole()
{
    // Megabytes appended in one turn of the loop, while no client can read:
    // every stream falls far behind at once, then catches up, and none is
    // cut for it.
    m_server->setLogStreamDrainBudget(std::chrono::seconds(60));
    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < 10; ++i) {
        streams.push_back(std::make_unique<Client>(port));
        streams.back()->send(request("GET", "/v1/logs/web/stream"));
        QVERIFY(streams.back()->waitReceived("\r\n\r\n"));
    }
    QTRY_COMPARE(m_server->logStreamCount(), 10);
    const int total = 20000;
    const QString filler(100, QLatin1Char('.'));
    // Entries whose number is a multiple of 7 go to the API service; all others go to web.
    for (int i = 0; i < total; ++i)
        append(i % 7 ? m_web : m_api, QStringLiteral("%1 ").arg(i) + filler);
    // 0 through 19999 hold (20000 + 6) / 7 = 2858 multiples of 7, so each stream expects 17142
    // events.
    const int expected = total - (total + 6) / 7;
    for (const std::unique_ptr<Client> &client : streams) {
        QVERIFY(Client::waitUntil([&] { return eventCount(client->received()) >= expected; }, 30000));
        const QList<QJsonObject> received = events(client->received());
        QCOMPARE(received.size(), expected);
        int next = 0;
        for (const QJsonObject &event : received) {
            // Multiples of 7 are seven apart, so one step over each is enough to stay in line with
            // the web entries.
            if (next % 7 == 0)
                ++next;
            QCOMPARE(event.value("message").toString(), QStringLiteral("%1 ").arg(next) + filler);
            ++next;
        }
    }
    QCOMPARE(m_server->logStreamCount(), 10);
}

void TestLogsRoutes::replyThatIsNeverReadIsDropped()
{
    const QString big(64 * 1024, QLatin1Char('x'));
    // 100 entries of 64 KiB, which the default limit of 100 returns whole.
    for (int i = 0; i < 100; ++i)
        append(m_web, big);
    // The timeout covers a reply that cannot be sent because the client never reads it.
    m_server->setRequestTimeout(std::chrono::milliseconds(300));
    // A plain socket with a small receive buffer that is never read.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(client >= 0);
    const auto closeClient = qScopeGuard([client] { ::close(client); });
    const int small = 4096;
    // A 4 KiB receive buffer and no reads, so the reply stays stuck in the server.
    QCOMPARE(::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray bytes = request("GET", "/v1/logs/web");
    QCOMPARE(::send(client, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));
    QTRY_COMPARE(m_server->openConnectionCount(), 1);
    // Megabytes of reply that nobody reads do not hold the connection.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnectionCount(), 0, 5000);
}

void TestLogsRoutes::turningLogsOffClosesStreams()
{
    // With management also on, the server must keep listening after logs are turned off, which is
    // checked below.
    AppSettings::setValue(Preferences::apiManageEnabled, true);
    m_server->applySettings();
    Client first(port);
    first.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(first.waitReceived("\r\n\r\n"));
    QCOMPARE(m_server->logStreamCount(), 1);

    AppSettings::setValue(Preferences::apiLogsEnabled, false);
    m_server->applySettings();
    QVERIFY(m_server->isListening());
    // Turning logs off closes the open stream at once without stopping the server.
    QCOMPARE(m_server->logStreamCount(), 0);
    QVERIFY(first.waitClosed());

    AppSettings::setValue(Preferences::apiLogsEnabled, true);
    m_server->applySettings();
    Client second(port);
    second.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(second.waitReceived("\r\n\r\n"));
    // Stopping the server also closes a stream opened after logs were turned back on.
    m_server->stop();
    QCOMPARE(m_server->logStreamCount(), 0);
    QVERIFY(second.waitClosed());
}

void TestLogsRoutes::atMostSixteenStreams()
{
    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < ZorlaAPIServer::maxLogStreams; ++i) {
        streams.push_back(std::make_unique<Client>(port));
        streams.back()->send(request("GET", "/v1/logs/web/stream"));
        QVERIFY(streams.back()->waitReceived("\r\n\r\n"));
    }
    // One more stream than the maximum gets a 503 with an error, and no stream is held for it.
    const HttpResponse refused = exchange(port, request("GET", "/v1/logs/web/stream"));
    QCOMPARE(refused.status, 503);
    QCOMPARE(refused.error(), QStringLiteral("too many log streams"));
    // Closing one stream frees a slot, so the next request is let in.
    streams.front()->close();
    QTRY_COMPARE(m_server->logStreamCount(), ZorlaAPIServer::maxLogStreams - 1);
    Client more(port);
    more.send(request("GET", "/v1/logs/web/stream"));
    QVERIFY(more.waitReceived("\r\n\r\n"));
    QCOMPARE(parseResponse(more.received()).status, 200);
}

ZORLA_TEST(TestLogsRoutes)
#include "tst_LogsRoutes.moc"
