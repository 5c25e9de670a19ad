/*
 * Drives the API server end to end inside the test process: each case writes the port and the
 * manage, logs and remote switches into the settings, has the server apply them, then talks to its
 * listener over real loopback sockets and checks status lines, headers and JSON error texts. init
 * builds a fresh environment, state and server for every case, and cleanup stops the server and
 * tears the three down in reverse order, so no listener or setting of one case outlives it.
 * Client, exchange, request and parseResponse carry most exchanges; exchangeAs and one raw-socket
 * case go below them to choose the socket's owner, its source address or when it gets accepted.
 * Some cases shorten the server's retry or request timers first so their waits stay short.
 */
#include "api/ApiToken.h"
#include "api/HttpConnection.h"
#include "api/ZorlaAPIServer.h"
#include "common/FdCapture.h"
#include "common/HttpClient.h"
#include "common/NoFreeDescriptors.h"
#include "common/RealRoot.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/AppSettings.h"
#include "state/DazivState.h"
#include "state/ServiceConfig.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <memory>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ApiTest;
using namespace std::chrono_literals;

// The server inside the test process, over real sockets on loopback, with
// its long timers shortened.
class TestApiServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void allSwitchesOffOpenNothing();
    void switchesChangeInPlaceAndAPortChangeMovesTheListener();
    void noStoredPortMeansDefault();
    void invalidStoredPortIsRefused();
    void portInUseIsRetriedWhileTheSettingsStay();
    void failedListenerIsForgottenAndStartedAnew();
    void connectionEndingWhileWaitingForThePort();
    void routes_data();
    void routes();
    void requestAfterStopIsUnavailable();
    void incompleteRequestTimesOut();
    void silentConnectionIsClosedWithoutReply();
    void requestArrivingInPiecesIsServed();
    void clientThatHalfClosesGetsItsReply();
    void clientSendingPastItsRequestGetsItsReply_data();
    void clientSendingPastItsRequestGetsItsReply();
    void closedConnectionsAreDeleted();
    void continueIsSentBeforeTheBody();
    void oversizedBodyIsRefusedWhileTheClientStillSends();
    void fullTableGivesWayToANewRequest();
    void clientsBeyondTheSlotsQueueAndAreAnswered();
    void localNetworkClientsHoldAtMostSixteenSlots();
    void largeReplyReachesAClientThatHalfCloses();
    void acceptingResumesAfterRunningOutOfDescriptors();
    void clientsOfOtherAddressesAreGuarded();
    void everyLoopbackAddressIsThisMachine_data();
    void everyLoopbackAddressIsThisMachine();
    void doubledSlashesAreGuardedLikeSingleOnes_data();
    void doubledSlashesAreGuardedLikeSingleOnes();
    void browsersNeedAnAllowedOrigin();
    void serviceSshHostIsCheckedWhenStored_data();
    void serviceSshHostIsCheckedWhenStored();

private:
    void enable(int port, bool manage, bool logs, bool remote);

    // Built in init and reset in cleanup in the opposite order: the server is given m_state.get(),
    // so it goes before the state, and the environment outlives both.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DazivState> m_state;
    std::unique_ptr<ZorlaAPIServer> m_server;
};

void TestApiServer::initTestCase()
{
    // An empty reason means the private network is in place; a non-empty one skips every case of
    // the class, since it is given to QSKIP in initTestCase.
    const QString why = enterPrivateNetwork();
    if (!why.isEmpty())
        QSKIP(qPrintable(why));
}

void TestApiServer::init()
{
    // The environment comes first so the state and server are made after it exists; the
    // always-true callback is handed to the server unchanged in every case.
    m_env = std::make_unique<TestEnvironment>();
    m_state = std::make_unique<DazivState>();
    m_server = std::make_unique<ZorlaAPIServer>(m_state.get(), [] { return true; });
}

void TestApiServer::cleanup()
{
    // stop runs while the state still exists; the resets then undo init from the last object made
    // to the first.
    m_server->stop();
    m_server.reset();
    m_state.reset();
    m_env.reset();
}

// `count` clients connected from `from`, sending nothing; fewer when one
// could not connect.
static std::vector<std::unique_ptr<Client>> connectedClients(quint16 port, int count, const QHostAddress &from = {})
{
    // Stops at the first client that fails to connect, so callers compare the size of the result
    // with the count they asked for.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<Client>(port, from));
        if (!clients.back()->waitConnected()) {
            clients.pop_back();
            break;
        }
    }
    return clients;
}

void TestApiServer::enable(int port, bool manage, bool logs, bool remote)
{
    // Stored values are only read when applySettings runs, so all four are written before it and a
    // case sees one change, not four.
    AppSettings::setValue(Preferences::apiPort, port);
    AppSettings::setValue(Preferences::apiManageEnabled, manage);
    AppSettings::setValue(Preferences::apiLogsEnabled, logs);
    AppSettings::setValue(Preferences::apiRemoteEnabled, remote);
    m_server->applySettings();
}

void TestApiServer::allSwitchesOffOpenNothing()
{
    // With every switch off nothing listens, so the client's connection ends with no bytes
    // received and no snapshot of active settings is kept.
    enable(18100, false, false, false);
    QVERIFY(!m_server->isListening());
    QVERIFY(!m_server->activeSnapshot());
    Client client(18100);
    QVERIFY(client.waitClosed());
    QVERIFY(client.received().isEmpty());
}

void TestApiServer::switchesChangeInPlaceAndAPortChangeMovesTheListener()
{
    enable(18101, true, false, false);
    QVERIFY(m_server->isListening());
    HttpResponse health = exchange(18101, request("GET", "/v1/health"));
    QCOMPARE(health.status, 200);
    // The health reply mirrors the three switches, here manage on and the other two off.
    QCOMPARE(health.json(), (QJsonObject{{"ok", true}, {"version", "1"}, {"manage", true}, {"logs", false}, {"remote", false}}));

    // A connection opened before the change is served after it: same listener.
    Client early(18101);
    // The connection is made before the switches change; since the port stays 18101 the listener
    // is kept, so this open connection is still served and its reply shows logs on.
    QVERIFY(early.waitConnected());
    enable(18101, true, true, true);
    early.send(request("GET", "/v1/health"));
    QCOMPARE(early.response().json().value("logs").toBool(), true);
    QCOMPARE(exchange(18101, request("GET", "/v1/health")).json().value("remote").toBool(), true);

    // A new port moves the listener: 18102 answers while 18101 gives no response, which the helper
    // reports as status 0.
    enable(18102, true, true, true);
    QCOMPARE(exchange(18102, request("GET", "/v1/health")).status, 200);
    QCOMPARE(exchange(18101, request("GET", "/v1/health")).status, 0);

    // The last switch off stops the listener.
    enable(18102, false, false, false);
    QVERIFY(!m_server->isListening());
    QCOMPARE(exchange(18102, request("GET", "/v1/health")).status, 0);
}

void TestApiServer::noStoredPortMeansDefault()
{
    AppSettings::setValue(Preferences::apiLogsEnabled, true);
    // With only the logs switch stored and no port, readSettings falls back to 19877; a stored 0
    // is treated the same way by applySettings.
    QCOMPARE(ZorlaAPIServer::readSettings().port, 19877);
    AppSettings::setValue(Preferences::apiPort, 0);
    m_server->applySettings();
    QCOMPARE(m_server->activeSnapshot()->port, 19877);
    QCOMPARE(exchange(19877, request("GET", "/v1/health")).status, 200);
}

void TestApiServer::invalidStoredPortIsRefused()
{
    // 70000 is above the largest TCP port, 65535, and -3 is negative; both leave the server
    // without a listener and, for 70000, without an active snapshot.
    enable(70000, true, false, false);
    QVERIFY(!m_server->isListening());
    QVERIFY(!m_server->activeSnapshot());
    enable(-3, true, false, false);
    QVERIFY(!m_server->isListening());
}

void TestApiServer::portInUseIsRetriedWhileTheSettingsStay()
{
    // A 50 ms retry interval gives several attempts within the 300 ms wait, which the log check
    // below needs to show that the warning is written only once.
    m_server->setRetryInterval(50ms);
    auto blocker = std::make_unique<QTcpServer>();
    // Binding the blocker to every address keeps the port taken for the server's listener as well.
    QVERIFY(blocker->listen(QHostAddress::Any, 18103));
    {
        FdCapture log(STDERR_FILENO);
        enable(18103, true, false, false);
        QVERIFY(!m_server->isListening());
        // The snapshot is kept while listening fails because of a taken port, unlike a refused
        // port, which leaves none.
        QVERIFY(m_server->activeSnapshot());
        QTest::qWait(300);
        QVERIFY(!m_server->isListening());
        // Said once, however often it tries.
        QCOMPARE(log.text().count(QStringLiteral("[ZorlaAPI] ⚠️ waiting (port may be in use): ")), 1);
    }
    blocker.reset();
    // Freeing the port lets a later retry bind it; up to 5 s is allowed for that retry to come
    // round.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isListening(), 5000);
    QCOMPARE(exchange(18103, request("GET", "/v1/health")).status, 200);

    // A stop ends the retries.
    blocker = std::make_unique<QTcpServer>();
    QVERIFY(blocker->listen(QHostAddress::Any, 18104));
    enable(18104, true, false, false);
    // Stopping while still waiting for 18104 must cancel the retries: after the port is freed and
    // 200 ms pass, nothing is listening.
    m_server->stop();
    blocker.reset();
    QTest::qWait(200);
    QVERIFY(!m_server->isListening());
}

void TestApiServer::failedListenerIsForgottenAndStartedAnew()
{
    // Without the right to bind ports below 1024, listening on 80 fails; the right is given back
    // before the same settings are applied again.
    if (!TestPrivileges::setCapability(CAP_NET_BIND_SERVICE, false))
        QSKIP("cannot drop the right to bind low ports here");
    enable(80, true, false, false);
    QVERIFY(TestPrivileges::setCapability(CAP_NET_BIND_SERVICE, true));
    QVERIFY(!m_server->isListening());
    // A listener that failed for this reason leaves no snapshot, so applying unchanged settings is
    // not taken as a no-op and starts a new listener.
    QVERIFY(!m_server->activeSnapshot());

    // The same settings applied again start a new listener.
    m_server->applySettings();
    QVERIFY(m_server->isListening());
    QCOMPARE(exchange(80, request("GET", "/v1/health")).status, 200);
}

void TestApiServer::connectionEndingWhileWaitingForThePort()
{
    m_server->setRetryInterval(50ms);
    enable(18117, true, false, false);
    Client early(18117);
    QVERIFY(early.waitConnected());
    // The server has accepted the early client before the port changes, so the count starts at
    // one.
    QTRY_COMPARE(m_server->openConnectionCount(), 1);

    // The new port is taken: the server waits for it, and the connection
    // of the old listener ends meanwhile.
    auto blocker = std::make_unique<QTcpServer>();
    QVERIFY(blocker->listen(QHostAddress::Any, 18118));
    enable(18118, true, false, false);
    QVERIFY(!m_server->isListening());
    early.close();
    // The old listener's connection is still counted while the new port is awaited, and its end
    // must bring the count to zero even though no listener is running.
    QTRY_COMPARE(m_server->openConnectionCount(), 0);

    blocker.reset();
    QTRY_VERIFY_WITH_TIMEOUT(m_server->isListening(), 5000);
    QCOMPARE(exchange(18118, request("GET", "/v1/health")).status, 200);
}

void TestApiServer::routes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // Unknown-route errors give this prefix, then the method and the target exactly as sent, final
    // slash included.
    const QString unknown = QStringLiteral("Unknown route: ");
    QTest::newRow("OPTIONS of a route") << QByteArray("OPTIONS") << QByteArray("/v1/health") << false << 204 << QString();
    QTest::newRow("OPTIONS of no route") << QByteArray("OPTIONS") << QByteArray("/nothing") << false << 404
                                         << unknown + "OPTIONS /nothing";
    QTest::newRow("POST health") << QByteArray("POST") << QByteArray("/v1/health") << false << 405 << "method not allowed";
    QTest::newRow("final slash") << QByteArray("GET") << QByteArray("/v1/health/") << false << 404 << unknown + "GET /v1/health/";
    QTest::newRow("lower-case get") << QByteArray("get") << QByteArray("/v1/health") << false << 405 << "method not allowed";
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/v1/nothing") << false << 404 << unknown + "GET /v1/nothing";
    // "%68" decodes to "h", so the encoded path names the health route and is served.
    QTest::newRow("encoded path") << QByteArray("GET") << QByteArray("/v1/%68ealth") << false << 200 << QString();
    QTest::newRow("manage without slash") << QByteArray("GET") << QByteArray("/v1/manage") << false << 404 << unknown + "GET /v1/manage";
    QTest::newRow("manage off") << QByteArray("GET") << QByteArray("/v1/manage/services") << false << 403
                                << "Management API is disabled. Enable it in Settings → Developer APIs.";
    QTest::newRow("remote off") << QByteArray("GET") << QByteArray("/v1/remote/status") << false << 403
                                << "Remote API is disabled. Enable it in Settings → Developer APIs.";
    QTest::newRow("network off") << QByteArray("GET") << QByteArray("/v1/network/path") << false << 403
                                 << "Network API is disabled. Enable it in Settings → Developer APIs.";
    QTest::newRow("network on") << QByteArray("GET") << QByteArray("/v1/network/path") << true << 200 << QString();
    QTest::newRow("logs off while remote on") << QByteArray("GET") << QByteArray("/v1/logs/x") << true << 403
                                              << "Logs API is disabled. Enable it in Settings → Developer APIs.";
}

void TestApiServer::routes()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(bool, remote);
    QFETCH(int, status);
    QFETCH(QString, error);
    // Only the logs switch makes the listener run when remote is off here.
    enable(18106, false, !remote, remote);
    const HttpResponse response = exchange(18106, request(method, target));
    QCOMPARE(response.status, status);
    QCOMPARE(response.headers.value("connection"), QByteArray("close"));
    if (!error.isEmpty())
        QCOMPARE(response.error(), error);
    if (status == 404) {
        const QJsonArray endpoints = response.json().value("endpoints").toArray();
        // A 404 lists the known routes as text: nine entries, health first and the log stream
        // last.
        QCOMPARE(endpoints.size(), 9);
        QCOMPARE(endpoints.first().toString(), QStringLiteral("GET  /v1/health"));
        QCOMPARE(endpoints.last().toString(), QStringLiteral("GET  /v1/logs/:service/stream  (Server-Sent Events)"));
    }
    if (status == 405)
        QCOMPARE(response.headers.value("allow"), QByteArray("GET"));
    // A successful preflight gives 204 with neither a body nor a Content-Length header.
    if (status == 204) {
        QVERIFY(response.body.isEmpty());
        QVERIFY(!response.hasHeader("content-length"));
    }
    // No row sends an Origin header, so no reply may carry the CORS allow-origin header.
    QVERIFY(!response.hasHeader("access-control-allow-origin"));
}

void TestApiServer::requestAfterStopIsUnavailable()
{
    enable(18107, true, false, false);
    Client client(18107);
    // The request line is sent without its ending blank line, so the server is still reading this
    // request when it is stopped.
    client.send("GET /v1/health HTTP/1.1\r\n");
    QTRY_COMPARE(m_server->openConnectionCount(), 1);
    m_server->stop();
    client.send("\r\n");
    const HttpResponse response = client.response();
    // A connection opened before stop is still answered, with 503, once its request completes
    // rather than being dropped.
    QCOMPARE(response.status, 503);
    QCOMPARE(response.error(), QStringLiteral("API server not active"));
}

void TestApiServer::incompleteRequestTimesOut()
{
    // The headers lack their ending blank line, so the 300 ms request timeout fires while the
    // request is incomplete and the reply is 400.
    m_server->setRequestTimeout(300ms);
    enable(18108, true, false, false);
    Client client(18108);
    client.send("GET /v1/health HTTP/1.1\r\nHost: localhost\r\n");
    const HttpResponse response = client.response();
    QCOMPARE(response.status, 400);
    QCOMPARE(response.error(), QStringLiteral("malformed request"));
}

void TestApiServer::silentConnectionIsClosedWithoutReply()
{
    // Unlike an incomplete request, a connection that sends nothing before the timeout is closed
    // with no reply at all and stops being counted.
    m_server->setRequestTimeout(300ms);
    enable(18109, true, false, false);
    Client client(18109);
    QVERIFY(client.waitConnected());
    QVERIFY(client.waitClosed(3000));
    QVERIFY(client.received().isEmpty());
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
}

void TestApiServer::requestArrivingInPiecesIsServed()
{
    enable(18110, true, false, false);
    Client client(18110);
    // Each byte is sent on its own with a 1 ms pause, so the server sees the request spread over
    // many reads.
    const QByteArray bytes = request("GET", "/v1/health", {"Host: 127.0.0.1:18110"});
    for (char c : bytes) {
        client.send(QByteArray(1, c));
        QTest::qWait(1);
    }
    QCOMPARE(client.response().status, 200);
}

void TestApiServer::clientThatHalfClosesGetsItsReply()
{
    enable(18116, true, false, false);
    // Repeated twenty times: a client that half-closes right after its request must still get its
    // reply each time, not only when the timing happens to favour it.
    for (int i = 0; i < 20; ++i) {
        Client client(18116);
        client.send(request("GET", "/v1/health"));
        client.halfClose();
        QCOMPARE(client.response().status, 200);
    }
}

void TestApiServer::clientSendingPastItsRequestGetsItsReply_data()
{
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("a pipelined request") << request("GET", "/v1/health");
    // More than one read takes: still arriving when the reply is sent, so
    // closing at once would reset the connection over them.
    QTest::newRow("a burst of bytes") << QByteArray(512 * 1024, 'x');
}

void TestApiServer::clientSendingPastItsRequestGetsItsReply()
{
    QFETCH(QByteArray, after);
    enable(18123, true, false, false);
    for (int i = 0; i < 5; ++i) {
        Client client(18123);
        // The extra bytes follow the request in the same send; whichever kind they are, exactly
        // one HTTP/1.1 status line comes back.
        client.send(request("GET", "/v1/health") + after);
        const HttpResponse response = client.response();
        QCOMPARE(response.status, 200);
        QCOMPARE(response.json().value("ok"), QJsonValue(true));
        // One reply only: the rest is not served.
        QCOMPARE(response.raw.count("HTTP/1.1"), 1);
    }
}

void TestApiServer::closedConnectionsAreDeleted()
{
    enable(18124, true, false, false);
    // Twenty quick exchanges, then one slow request and one connection closed silently, cover the
    // different ways a connection ends.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(exchange(18124, request("GET", "/v1/health")).status, 200);
    Client slow(18124);
    slow.send("GET /v1/health HTTP/1.1\r\n");
    QTest::qWait(50);
    slow.send("\r\n");
    QCOMPARE(slow.response().status, 200);
    Client silent(18124);
    QVERIFY(silent.waitConnected());
    silent.close();
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
    // Beyond the count, no HttpConnection remains as a child of the server once every connection
    // has ended.
    QTRY_COMPARE(m_server->findChildren<HttpConnection *>().size(), 0);
}

void TestApiServer::continueIsSentBeforeTheBody()
{
    enable(18111, true, false, false);
    Client client(18111);
    // The body is held back until the interim 100 Continue arrives, and the final 404 must not
    // come before the two body bytes are sent.
    client.send("POST /v1/nothing HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    QVERIFY(client.waitReceived("HTTP/1.1 100 Continue\r\n\r\n"));
    QVERIFY(!client.received().contains("404"));
    client.send("{}");
    const HttpResponse response = client.response();
    QCOMPARE(response.status, 404);
    QCOMPARE(response.error(), QStringLiteral("Unknown route: POST /v1/nothing"));
}

void TestApiServer::oversizedBodyIsRefusedWhileTheClientStillSends()
{
    enable(18112, true, false, false);
    Client client(18112);
    // A 4 MiB body is refused with 413 while the client is still sending it; response waits up to
    // 10 s for the reply.
    const qsizetype size = 4 * 1024 * 1024;
    client.send("POST /v1/manage/services HTTP/1.1\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"
                + QByteArray(size, 'x'));
    const HttpResponse response = client.response(10000);
    QCOMPARE(response.status, 413);
    QCOMPARE(response.error(), QStringLiteral("request body too large"));

    // One header line of 20000 bytes gives 431, and a chunked body, which carries no
    // Content-Length, gives 411.
    const HttpResponse header = exchange(18112, "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'a') + "\r\n\r\n");
    QCOMPARE(header.status, 431);
    QCOMPARE(header.error(), QStringLiteral("request header too large"));

    const HttpResponse chunked = exchange(18112, "POST /v1/manage/services HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n");
    QCOMPARE(chunked.status, 411);
    QCOMPARE(chunked.error(), QStringLiteral("Content-Length required"));
}

void TestApiServer::fullTableGivesWayToANewRequest()
{
    enable(18113, true, false, false);
    // Every slot is filled by a client that has connected but sent nothing.
    std::vector<std::unique_ptr<Client>> idle = connectedClients(18113, ZorlaAPIServer::maxConnections);
    QCOMPARE(idle.size(), size_t(ZorlaAPIServer::maxConnections));
    QTRY_COMPARE(m_server->openConnectionCount(), ZorlaAPIServer::maxConnections);

    // Served at once (not after the 10 s request timeout): the oldest
    // connection that has sent nothing makes room.
    Client fresh(18113);
    fresh.send(request("GET", "/v1/health"));
    QCOMPARE(fresh.response(3000).status, 200);
    QVERIFY(idle.front()->waitClosed(3000));
    QVERIFY(idle.front()->received().isEmpty());
    for (std::size_t i = 1; i < idle.size(); ++i)
        QCOMPARE(idle[i]->socket().state(), QAbstractSocket::ConnectedState);

    // A connection that has begun its request is never closed for another:
    // with every slot busy so, a new client waits for one to end.
    idle.erase(idle.begin());
    idle.push_back(std::make_unique<Client>(18113));
    QVERIFY(idle.back()->waitConnected());
    for (auto &client : idle)
        client->send("GET /v1/health HTTP/1.1\r\n");
    QTRY_COMPARE(m_server->openConnectionCount(), ZorlaAPIServer::maxConnections);
    // The half-second lets the server read every first line before the new client arrives, so each
    // connection counts as begun rather than idle.
    QTest::qWait(500); // the server reads each connection's first bytes
    Client waiting(18113);
    waiting.send(request("GET", "/v1/health"));
    // After 300 ms the waiting client has received nothing and no slot has been taken from a busy
    // connection.
    QTest::qWait(300);
    QVERIFY(waiting.received().isEmpty());
    QCOMPARE(m_server->openConnectionCount(), ZorlaAPIServer::maxConnections);
    for (auto &client : idle)
        QCOMPARE(client->socket().state(), QAbstractSocket::ConnectedState);

    // Ending one busy connection frees a slot, and the waiting client's request is then answered.
    idle.front()->close();
    QCOMPARE(waiting.response().status, 200);
}

void TestApiServer::clientsBeyondTheSlotsQueueAndAreAnswered()
{
    enable(18119, true, false, false);
    std::vector<std::unique_ptr<Client>> idle = connectedClients(18119, ZorlaAPIServer::maxConnections);
    QCOMPARE(idle.size(), size_t(ZorlaAPIServer::maxConnections));
    QTRY_COMPARE(m_server->openConnectionCount(), ZorlaAPIServer::maxConnections);

    // Far more than the kernel's default queue: each is queued, none dropped.
    std::vector<std::unique_ptr<Client>> waiting;
    // 150 clients beyond the full table must each connect within 3 s, so the listen queue has to
    // hold them all while the slots are taken.
    for (int i = 0; i < 150; ++i)
        waiting.push_back(std::make_unique<Client>(18119));
    for (auto &client : waiting) {
        QVERIFY(client->waitConnected(3000));
        client->send(request("GET", "/v1/health"));
    }
    // Closing the idle clients frees the slots for the queued ones.
    idle.clear();
    // Each gets its answer or is told to come back; none is left silent.
    int served = 0;
    for (auto &client : waiting) {
        const HttpResponse response = client->response(10000);
        // A queued client may be refused with 503 and Retry-After 1 instead of being served, but
        // it always gets one of the two answers, and at least one is served.
        if (response.status == 503) {
            QCOMPARE(response.error(), QStringLiteral("too many connections"));
            QCOMPARE(response.headers.value("retry-after"), QByteArray("1"));
        } else {
            QCOMPARE(response.status, 200);
            ++served;
        }
    }
    QVERIFY(served > 0);
}

void TestApiServer::localNetworkClientsHoldAtMostSixteenSlots()
{
    enable(18120, true, false, true);
    // The lan address is not loopback, so its connections count against the network's own limit.
    const QHostAddress lan = lanStandIn();
    QVERIFY(!lan.isNull());
    std::vector<std::unique_ptr<Client>> idle = connectedClients(18120, ZorlaAPIServer::maxLanConnections, lan);
    QCOMPARE(idle.size(), size_t(ZorlaAPIServer::maxLanConnections));
    QTRY_COMPARE(m_server->lanConnectionCount(), ZorlaAPIServer::maxLanConnections);

    // One more from the network is answered at once, even when it stops
    // sending after its request, and its address is still known.
    Client refused(18120, lan);
    refused.send(request("GET", "/v1/manage/services"));
    refused.halfClose();
    const HttpResponse busy = refused.response();
    QCOMPARE(busy.status, 503);
    QCOMPARE(busy.reason, QByteArray("Service Unavailable"));
    QCOMPARE(busy.error(), QStringLiteral("too many connections"));
    QCOMPARE(busy.headers.value("retry-after"), QByteArray("1"));
    QCOMPARE(busy.headers.value("connection"), QByteArray("close"));
    QCOMPARE(m_server->lanConnectionCount(), ZorlaAPIServer::maxLanConnections);

    // This machine's clients still get in.
    QCOMPARE(exchange(18120, request("GET", "/v1/health")).status, 200);

    // A slot freed by the network is the network's again.
    idle.front()->close();
    // Closing one network client drops the count by one, so the next network client is accepted
    // and reaches the guard, which refuses a manage route with 403.
    QTRY_COMPARE(m_server->lanConnectionCount(), ZorlaAPIServer::maxLanConnections - 1);
    FdCapture log(STDERR_FILENO);
    Client next(18120, lan);
    QVERIFY(next.waitConnected());
    const quint16 port = next.socket().localPort();
    next.send(request("GET", "/v1/manage/services"));
    next.halfClose();
    QCOMPARE(next.response().status, 403);
    // The rejection log line names the client's address and port, so the slot taken from the freed
    // one still knows which client it holds.
    QVERIFY(log.text().contains(QStringLiteral("[ZorlaAPI] rejected non-loopback GET /v1/manage/services from 192.0.2.1:%1\n").arg(port)));
}

void TestApiServer::largeReplyReachesAClientThatHalfCloses()
{
    // Some megabytes of services: more than the socket buffers hold.
    QList<ServiceConfig> services;
    for (int i = 0; i < 6000; ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("service %1 ").arg(i) + QString(1000, QLatin1Char('x'));
        services.append(config);
    }
    m_state->config().loadServices(services);
    enable(18121, true, false, false);

    Client client(18121);
    client.send(request("GET", "/v1/manage/services"));
    client.halfClose();
    // Not read for a while, so the server finds the buffers full.
    QTest::qWait(200);
    const HttpResponse response = client.response(20000);
    QCOMPARE(response.status, 200);
    QVERIFY(response.body.size() > 6 * 1024 * 1024);
    QCOMPARE(response.headers.value("content-length"), QByteArray::number(response.body.size()));
    QCOMPARE(response.json().value("services").toArray().size(), 6000);
}

void TestApiServer::acceptingResumesAfterRunningOutOfDescriptors()
{
    // Port 18116 is also used by other cases, so the case first waits until connections left by
    // earlier cases have ended and released their descriptors.
    enable(18116, true, false, false);
    // Connections of earlier cases hold descriptors until they end.
    QTRY_COMPARE(m_server->openConnectionCount(), 0);
    // A plain socket, connected by the kernel before the server can accept it.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(client >= 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(18116);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A raw socket is used so that the kernel completes the loopback connection and holds the
    // request before the server accepts it.
    QCOMPARE(::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const QByteArray bytes = request("GET", "/v1/health");
    QCOMPARE(::send(client, bytes.constData(), size_t(bytes.size()), 0), ssize_t(bytes.size()));

    // No descriptor left for the accepted socket for a while.
    NoFreeDescriptors none;
    QVERIFY(none.isInForce());
    QTest::qWait(300);
    // The count is read before descriptors are released, so it shows what happened while none were
    // free: nothing was accepted.
    const int accepted = m_server->openConnectionCount();
    QVERIFY(none.release());
    QCOMPARE(accepted, 0);

    // Once descriptors are free again the waiting client is served.
    QByteArray received;
    // Polls without blocking and reads what is there; the lambda is done once recv returns 0 or
    // less, so closed is true only if the server closed the connection within 5 s.
    const bool closed = Client::waitUntil([&] {
        pollfd readable {client, POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, size_t(n));
        return n <= 0;
    }, 5000);
    ::close(client);
    QVERIFY(closed);
    QCOMPARE(parseResponse(received).status, 200);
}

void TestApiServer::clientsOfOtherAddressesAreGuarded()
{
    enable(18114, true, true, false);
    const QHostAddress other = lanStandIn();
    QVERIFY(!other.isNull());
    // A manage route asked from another address is refused with the text naming the routes that
    // address may reach.
    const HttpResponse manage = exchange(18114, request("GET", "/v1/manage/services"), other);
    QCOMPARE(manage.status, 403);
    QCOMPARE(manage.error(), QStringLiteral(
        "This endpoint is loopback-only. Only /v1/remote/*, /v1/network/* and /v1/health are reachable over the LAN."));
    // From another address, even the preflight of a logs route is refused.
    QCOMPARE(exchange(18114, request("OPTIONS", "/v1/logs/x"), other).status, 403);
    QCOMPARE(exchange(18114, request("GET", "/v1/health", {"Host: 127.0.0.1:18114"}), other).status, 200);

    // Without a bearer token a remote route answers 401; with the current token it gets past the
    // token check and is then refused with 403 because the remote switch is off.
    const HttpResponse noToken = exchange(18114, request("GET", "/v1/remote/status"), other);
    QCOMPARE(noToken.status, 401);
    QCOMPARE(noToken.error(), QStringLiteral("missing or invalid token"));
    const QByteArray bearer = "Authorization: Bearer " + ApiToken::current();
    const HttpResponse withToken = exchange(18114, request("GET", "/v1/remote/status", {bearer}), other);
    QCOMPARE(withToken.status, 403);
    QCOMPARE(withToken.error(), QStringLiteral("Remote API is disabled. Enable it in Settings → Developer APIs."));
    QCOMPARE(exchange(18114, request("POST", "/v1/remote/session/connect", {bearer}), other).status, 403);

    // The same over IPv4 loopback, which the dual-stack listener sees in
    // its IPv4-mapped form, and over IPv6 loopback.
    QVERIFY(exchange(18114, request("GET", "/v1/manage/services")).status != 403);
    QCOMPARE(exchange(18114, request("GET", "/v1/remote/status")).status, 403);
    Client six(18114, {}, QHostAddress(QHostAddress::LocalHostIPv6));
    six.send(request("GET", "/v1/remote/status"));
    QCOMPARE(six.response().status, 403);
}

// A request sent as `uid` from a socket bound to `from`; the answer, once
// the server has closed the connection.
static HttpResponse exchangeAs(uid_t uid, const QHostAddress &from, quint16 port, const QByteArray &bytes)
{
    // An IPv6 source gets an IPv6 socket, which then connects to the IPv4-mapped loopback address
    // so it still reaches the server on this port.
    const bool six = from.protocol() == QAbstractSocket::IPv6Protocol;
    // The kernel records the file-system user as the socket's owner.
    ::setfsuid(uid);
    // setfsuid is set just around socket creation and then put back to the effective user, so only
    // the new socket gets the chosen owner.
    const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setfsuid(::geteuid());
    // Any failure returns a default-constructed response rather than a parsed one.
    if (fd < 0)
        return {};
    const auto close = qScopeGuard([fd] { ::close(fd); });
    sockaddr_storage source {};
    sockaddr_storage target {};
    socklen_t length = 0;
    if (six) {
        auto &s = reinterpret_cast<sockaddr_in6 &>(source);
        s.sin6_family = AF_INET6;
        const Q_IPV6ADDR bytesOfFrom = from.toIPv6Address();
        std::memcpy(&s.sin6_addr, bytesOfFrom.c, sizeof bytesOfFrom.c);
        auto &t = reinterpret_cast<sockaddr_in6 &>(target);
        t.sin6_family = AF_INET6;
        t.sin6_port = htons(port);
        const Q_IPV6ADDR to = QHostAddress(QStringLiteral("::ffff:127.0.0.1")).toIPv6Address();
        std::memcpy(&t.sin6_addr, to.c, sizeof to.c);
        length = sizeof(sockaddr_in6);
    } else {
        auto &s = reinterpret_cast<sockaddr_in &>(source);
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(from.toIPv4Address());
        auto &t = reinterpret_cast<sockaddr_in &>(target);
        t.sin_family = AF_INET;
        t.sin_port = htons(port);
        t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }
    // Loopback connects at once: the kernel completes it before any accept.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&source), length) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&target), length) != 0
        || ::send(fd, bytes.constData(), size_t(bytes.size()), 0) != ssize_t(bytes.size()))
        return {};
    QByteArray received;
    // Reads until the server closes the connection or 5 s pass, then parses whatever arrived.
    Client::waitUntil([&] {
        pollfd readable {fd, POLLIN, 0};
        if (::poll(&readable, 1, 0) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, size_t(n));
        return n <= 0;
    }, 5000);
    return parseResponse(received);
}

void TestApiServer::everyLoopbackAddressIsThisMachine_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("ownUser");
    QTest::addColumn<int>("status");
    // Each address gives two rows: this user's socket is served with 200 and another user's is
    // refused with 403.
    for (const char *address : {"127.0.0.2", "127.255.255.254", "::ffff:127.0.0.3"}) {
        QTest::addRow("%s, this user", address) << QString::fromLatin1(address) << true << 200;
        QTest::addRow("%s, another user", address) << QString::fromLatin1(address) << false << 403;
    }
}

// Every address of 127.0.0.0/8 is this machine: its clients reach the
// management routes, and only when they are this user's.
void TestApiServer::everyLoopbackAddressIsThisMachine()
{
    QFETCH(QString, from);
    QFETCH(bool, ownUser);
    QFETCH(int, status);
    // Making a socket owned by another user needs root, so the other-user rows are skipped without
    // it.
    if (!ownUser && !TestPrivileges::isRealRoot())
        QSKIP("needs root to make a socket of another user");
    enable(18125, true, false, false);
    const HttpResponse response =
        exchangeAs(ownUser ? ::geteuid() : 65534, QHostAddress(from), 18125, request("GET", "/v1/manage/services"));
    QCOMPARE(response.status, status);
    if (status == 403)
        QCOMPARE(response.error(), QStringLiteral("connection from another user refused"));
    else
        QCOMPARE(response.json().value("count").toInt(), 0);
}

void TestApiServer::doubledSlashesAreGuardedLikeSingleOnes_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    // Remote-group routes refused from the network give the short text; manage and logs routes
    // give the longer one that names what the network may reach.
    const QString loopbackOnly = QStringLiteral("This endpoint is loopback-only.");
    const QString manageOnly = QStringLiteral(
        "This endpoint is loopback-only. Only /v1/remote/*, /v1/network/* and /v1/health are reachable over the LAN.");
    QTest::newRow("after remote") << QByteArray("POST") << QByteArray("/v1/remote//session/connect-direct") << 403 << loopbackOnly;
    QTest::newRow("after session") << QByteArray("POST") << QByteArray("/v1/remote/session//connect-direct") << 403 << loopbackOnly;
    QTest::newRow("connect, tripled") << QByteArray("POST") << QByteArray("/v1/remote///session///connect") << 403 << loopbackOnly;
    // Not a slash: a path no route names.
    QTest::newRow("encoded slash") << QByteArray("POST") << QByteArray("/v1/remote/%2Fsession/connect-direct") << 404
                                   << QStringLiteral("unknown route");
    // "%72" and "%63" decode to letters, so this is the remote connect-direct route and must be
    // refused like the plain path.
    QTest::newRow("encoded letters") << QByteArray("POST") << QByteArray("/v1/%72emote/session/%63onnect-direct") << 403
                                     << loopbackOnly;
    QTest::newRow("leading") << QByteArray("POST") << QByteArray("//v1/remote/session/connect") << 403 << loopbackOnly;
    QTest::newRow("trailing") << QByteArray("POST") << QByteArray("/v1/remote/session/connect-direct//") << 403 << loopbackOnly;
    QTest::newRow("manage") << QByteArray("GET") << QByteArray("/v1//manage/services") << 403 << manageOnly;
    QTest::newRow("logs") << QByteArray("GET") << QByteArray("//v1/logs//x") << 403 << manageOnly;
}

void TestApiServer::doubledSlashesAreGuardedLikeSingleOnes()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    // Every group on: a form the guard misses would reach its route.
    enable(18116, true, true, true);
    const QByteArray bearer = "Authorization: Bearer " + ApiToken::current();
    const HttpResponse reply = exchange(18116, request(method, target, {bearer}, "{}"), lanStandIn());
    QTEST(reply.status, "status");
    QTEST(reply.error(), "error");
}

void TestApiServer::browsersNeedAnAllowedOrigin()
{
    // Allowed origins are stored as one comma-separated text.
    AppSettings::setText(Preferences::apiAllowedOrigins, QStringLiteral("http://localhost:3000, https://tool.example"));
    enable(18115, true, false, false);
    // A request from an origin not on the list is refused and gets no allow-origin header.
    const HttpResponse refused = exchange(18115, request("GET", "/v1/health", {"Origin: https://evil.example"}));
    QCOMPARE(refused.status, 403);
    QCOMPARE(refused.error(), QStringLiteral("cross-origin requests are not allowed"));
    QVERIFY(!refused.hasHeader("access-control-allow-origin"));

    const HttpResponse allowed = exchange(18115, request("GET", "/v1/health", {"Origin: https://tool.example"}));
    QCOMPARE(allowed.status, 200);
    // An allowed origin is echoed back, with Vary: Origin added.
    QCOMPARE(allowed.headers.value("access-control-allow-origin"), QByteArray("https://tool.example"));
    QCOMPARE(allowed.headers.value("vary"), QByteArray("Origin"));

    const HttpResponse preflight = exchange(18115, request("OPTIONS", "/v1/manage/services", {"Origin: http://localhost:3000"}));
    // The preflight of an allowed origin gets 204 and a max-age of 3600 seconds.
    QCOMPARE(preflight.status, 204);
    QCOMPARE(preflight.headers.value("access-control-allow-origin"), QByteArray("http://localhost:3000"));
    QCOMPARE(preflight.headers.value("access-control-max-age"), QByteArray("3600"));

    // A Host header naming a name other than this machine gives 403, while the IPv6 loopback
    // literal in brackets is accepted.
    const HttpResponse rebound = exchange(18115, request("GET", "/v1/health", {"Host: attacker.example:18115"}));
    QCOMPARE(rebound.status, 403);
    QCOMPARE(rebound.error(), QStringLiteral("invalid Host header"));
    QCOMPARE(exchange(18115, request("GET", "/v1/health", {"Host: [::1]:18115"})).status, 200);
}

void TestApiServer::serviceSshHostIsCheckedWhenStored_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("status");
    // Host names, IPv4 and IPv6 with a zone are stored, and empty stands for no host; shell text,
    // a leading dash, a blank or the short form "127.1" are refused.
    QTest::newRow("DNS name") << "build.example.com" << 201;
    QTest::newRow("IPv4") << "10.1.2.3" << 201;
    QTest::newRow("IPv6 with an interface") << "fe80::1%eth0" << 201;
    QTest::newRow("empty, so no host") << "" << 201;
    QTest::newRow("command after a semicolon") << "build;touch /tmp/x" << 400;
    QTest::newRow("command substitution") << "$(touch x)" << 400;
    QTest::newRow("backticks") << "`id`" << 400;
    QTest::newRow("an ssh option") << "-oProxyCommand=sh" << 400;
    QTest::newRow("a blank") << "build host" << 400;
    QTest::newRow("shell text as IPv6 scope") << "fe80::1%$(id)" << 400;
    QTest::newRow("short IPv4 form") << "127.1" << 400;
}

// A service's SSH host is refused where it enters, with the reason, and a
// refused create or replace stores nothing.
void TestApiServer::serviceSshHostIsCheckedWhenStored()
{
    QFETCH(QString, host);
    QFETCH(int, status);
    enable(18122, true, false, false);
    // A fixed id lets the later PUT name the service created before it.
    const QString id = QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000A1");
    QJsonObject body{{"id", id}, {"name", "build"}, {"iconEmoji", "🛠"}, {"type", "remote"},
                     {"startCommand", "make serve"}, {"workingDirectory", "~/src"}, {"port", 8080},
                     {"url", "http://localhost:8080"}, {"healthCheckEnabled", false}, {"healthCheckInterval", 30},
                     {"healthCheckFailThreshold", 3}, {"autoStartOnLogin", false}, {"autoRestartOnCrash", false},
                     {"notificationsEnabled", true}, {"order", 0}, {"sshHost", host}};
    // Each call opens its own connection and sends the object as compact JSON.
    const auto send = [](const QByteArray &method, const QByteArray &target, const QJsonObject &object) {
        return exchange(18122, request(method, target, {"Content-Type: application/json"},
                                       QJsonDocument(object).toJson(QJsonDocument::Compact)));
    };
    const HttpResponse created = send("POST", "/v1/manage/services", body);
    QCOMPARE(created.status, status);
    // On success exactly one service is stored and the refusal checks below do not apply.
    if (status == 201) {
        QCOMPARE(m_state->config().services().size(), 1);
        return;
    }
    const QString refusal = QStringLiteral("invalid ServiceConfig payload: sshHost: the host ");
    // The refusal names the field and begins with this text; the reply object has just one member,
    // and nothing is stored.
    QVERIFY2(created.error().startsWith(refusal), qPrintable(created.error()));
    QCOMPARE(created.json().size(), 1);
    QCOMPARE(m_state->config().services().size(), 0);

    // Replacing a stored service with the bad host is refused too and keeps it.
    QJsonObject valid = body;
    valid["sshHost"] = QStringLiteral("build.example.com");
    QCOMPARE(send("POST", "/v1/manage/services", valid).status, 201);
    const HttpResponse replaced = send("PUT", "/v1/manage/services/" + id.toLatin1(), body);
    QCOMPARE(replaced.status, 400);
    QVERIFY2(replaced.error().startsWith(refusal), qPrintable(replaced.error()));
    QCOMPARE(m_state->config().services().at(0).sshHost, std::optional<QString>(QStringLiteral("build.example.com")));
}

ZORLA_TEST(TestApiServer)
#include "tst_ApiServer.moc"
