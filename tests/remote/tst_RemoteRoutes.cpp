/*
 * Tests the HTTP routes under /v1/remote through the real `ApiRouter`, with a session manager
 * built per test in a temporary environment. Its name resolver always answers "not found" on a
 * queued call, and a real VNC server on loopback stands in for the remote end. `route` builds a
 * request and lets the router pick the route, and `call` reduces immediate results to their
 * `ApiReply`. Deferred results, such as the display changes and the native opener, are driven by
 * hand with a context object and polled until they reply. A `LongRequestSlots` with one slot
 * bounds concurrent display changes, and a fake ssh script shows which systems the display scripts
 * run on.
 */
#include "api/ApiRouter.h"
#include "api/HttpConnection.h"
#include "api/LongRequestSlots.h"
#include "api/RemoteRoutes.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "remote/PeerDiscovery.h"
#include "remote/ManagerParts.h"
#include "remote/VncTestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QTest>

#include <memory>

namespace {

QJsonObject json(const ApiReply &reply)
{
    // Bodies that aren't a JSON object yield an empty object, so `value("error")` reads as the
    // empty string.
    return QJsonDocument::fromJson(reply.body).object();
}

} // namespace

// The remote routes on a session manager of their own (peers file in a
// temporary HOME, a real VNC server on loopback).
class TestRemoteRoutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // Answers every lookup with "no address" on a queued call through the context, so the
        // answer always comes back later from the event loop, never inside the call that asked.
        const auto resolve = [](const QString &, QObject *context, ResolveConnect::ResolveHandler done) {
            QMetaObject::invokeMethod(context, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        };
        m_manager = std::make_unique<RemoteSessionManager>(managerParts(resolve));
        // Only one long request may run at a time, which `displayChangesAreBounded` depends on.
        m_slots = std::make_unique<LongRequestSlots>(1);
    }
    void cleanup()
    {
        // The manager goes before the environment that holds its peers file.
        m_manager.reset();
        m_env.reset();
    }

    void routeTable_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // An unknown path gives 404 "unknown route", while a known path with the wrong method
        // gives 405. Paths are matched case-sensitively and piece by piece, so an extra or missing
        // piece is unknown. A disconnect with no session still succeeds with 200 and no error key.
        QTest::newRow("bare prefix") << "GET" << "/v1/remote/" << 404 << "unknown route";
        QTest::newRow("identity with extra pieces") << "GET" << "/v1/remote/identity/x/y" << 404 << "unknown route";
        QTest::newRow("POST identity") << "POST" << "/v1/remote/identity" << 405 << "method not allowed";
        QTest::newRow("browse without action") << "POST" << "/v1/remote/browse" << 404 << "unknown route";
        QTest::newRow("browse other action") << "POST" << "/v1/remote/browse/pause" << 404 << "unknown route";
        QTest::newRow("POST session") << "POST" << "/v1/remote/session" << 405 << "method not allowed";
        QTest::newRow("GET session connect") << "GET" << "/v1/remote/session/connect" << 405 << "method not allowed";
        QTest::newRow("disconnect with a piece more") << "POST" << "/v1/remote/session/disconnect/x" << 404 << "unknown route";
        QTest::newRow("case counts") << "GET" << "/v1/remote/Peers" << 404 << "unknown route";
        QTest::newRow("disconnect without session") << "POST" << "/v1/remote/session/disconnect" << 200 << "";
    }
    void routeTable()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, error);
        const ApiReply reply = call(method, path);
        QCOMPARE(reply.status, status);
        QCOMPARE(json(reply).value(QStringLiteral("error")).toString(), error);
    }

    void notReadyAnswers503()
    {
        // With no manager, every route answers 503 at once and names the missing manager,
        // including those that would otherwise be deferred.
        const RemoteRoutes routes(nullptr, m_slots.get());
        for (const RouteResult &result : {routes.identity(), routes.peers(), routes.session(), routes.disconnect(),
                                          routes.connect("{}"), routes.displayChange("{}", true)}) {
            QCOMPARE(result.reply.status, 503);
            QCOMPARE(json(result.reply).value(QStringLiteral("error")).toString(), QStringLiteral("RemoteSessionManager not ready"));
        }
    }

    void identity()
    {
        const QJsonObject o = json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/identity")));
        // The identity object has exactly these four keys. The version must look like "word
        // (word)", and the device name must not be empty.
        QCOMPARE(o.keys(), QStringList({QStringLiteral("appName"), QStringLiteral("appVersion"), QStringLiteral("deviceName"),
                                        QStringLiteral("transport")}));
        QCOMPARE(o.value(QStringLiteral("appName")).toString(), QStringLiteral("Zorla Varuv"));
        QCOMPARE(o.value(QStringLiteral("transport")).toString(), QStringLiteral("vnc"));
        QVERIFY(QRegularExpression(QStringLiteral("^\\S+ \\(\\S+\\)$")).match(o.value(QStringLiteral("appVersion")).toString()).hasMatch());
        QVERIFY(!o.value(QStringLiteral("deviceName")).toString().isEmpty());
    }

    void peers()
    {
        QCOMPARE(json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/peers"))),
                 QJsonObject({{QStringLiteral("count"), 0}, {QStringLiteral("peers"), QJsonArray()}}));
        // The first peer has a port and a timestamp with 500 ms but no hostname. The second has
        // only a hostname.
        RemotePeer named{PeerDiscovery::deviceId(QStringLiteral("Office")), QStringLiteral("Office"), {}, quint16(5900),
                         QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 500), Qt::UTC), {}};
        RemotePeer hostOnly{PeerDiscovery::deviceId(QStringLiteral("Lab")), QStringLiteral("Lab"), QStringLiteral("lab.local"),
                            {}, {}, {}};
        m_manager->peerStore().apply(named);
        m_manager->peerStore().apply(hostOnly);
        const QJsonObject o = json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/peers")));
        QCOMPARE(o.value(QStringLiteral("count")).toInt(), 2);
        const QJsonArray list = o.value(QStringLiteral("peers")).toArray();
        // The peer with only a hostname is at index 0 of the list.
        QJsonObject lab = list.at(0).toObject();
        // Stamped by the store when applied.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(lab.take(QStringLiteral("lastSeenAt")).toString()).hasMatch());
        // The remaining keys are the upper-case id, the name, the hostname and an `isReachable` of
        // false. Keys the peer doesn't have are left out.
        QCOMPARE(lab, QJsonObject({{QStringLiteral("id"), hostOnly.id.toString(QUuid::WithoutBraces).toUpper()},
                                                     {QStringLiteral("name"), QStringLiteral("Lab")},
                                                     {QStringLiteral("isReachable"), false},
                                                     {QStringLiteral("hostname"), QStringLiteral("lab.local")}}));
        QVERIFY(!list.at(1).toObject().contains(QStringLiteral("hostname")));
        QCOMPARE(list.at(1).toObject().value(QStringLiteral("isReachable")).toBool(), false);
        // The 500 ms in the named peer's time are dropped when written, giving whole seconds.
        QCOMPARE(RemoteRoutes::peerJSON(named).value(QStringLiteral("lastSeenAt")).toString(), QStringLiteral("2025-03-01T14:05:09Z"));

        // Stopping browsing answers `browsing: false`, and the peer list is empty afterwards, even
        // though both peers were applied before.
        QCOMPARE(json(call(QStringLiteral("POST"), QStringLiteral("/v1/remote/browse/stop"))),
                 QJsonObject({{QStringLiteral("browsing"), false}}));
        QCOMPARE(json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/peers"))).value(QStringLiteral("count")).toInt(), 0);
    }

    void badBodies_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Each connect route answers a malformed body with the same fixed text naming the fields
        // it expects.
        const QString connect = QStringLiteral("expected { peerId, username, password, savePassword? }");
        const QString direct = QStringLiteral("expected { host, port, username, password, savePassword? }");
        QTest::newRow("connect empty") << "/v1/remote/session/connect" << QByteArray() << 400 << connect;
        QTest::newRow("connect not a UUID") << "/v1/remote/session/connect"
                                            << QByteArray(R"({"peerId":"office","username":"a","password":"b"})") << 400 << connect;
        QTest::newRow("connect save not boolean")
            << "/v1/remote/session/connect"
            << QByteArray(R"({"peerId":"6F666669-6365-4000-8000-000000000000","username":"a","password":"b","savePassword":1})")
            << 400 << connect;
        // The id is a well-formed UUID that no stored peer has, so this body gets past shape
        // checks and fails the lookup with 404.
        QTest::newRow("connect unknown peer")
            << "/v1/remote/session/connect"
            << QByteArray(R"({"peerId":"6f666669-6365-4000-8000-000000000000","username":"a","password":"b"})") << 404
            << "peer not found";
        QTest::newRow("direct without port") << "/v1/remote/session/connect-direct"
                                             << QByteArray(R"({"host":"h","username":"a","password":"b"})") << 400 << direct;
        QTest::newRow("direct port too big") << "/v1/remote/session/connect-direct"
                                             << QByteArray(R"({"host":"h","port":65536,"username":"a","password":"b"})") << 400 << direct;
        QTest::newRow("open-native no host") << "/v1/remote/session/open-native" << QByteArray("{}") << 400
                                             << "expected { host, port?, username? }";
        QTest::newRow("optimize no user") << "/v1/remote/optimize" << QByteArray(R"({"host":"h"})") << 400
                                          << "expected { host, user, targetWidth? }";
        QTest::newRow("optimize width text") << "/v1/remote/optimize" << QByteArray(R"({"host":"h","user":"u","targetWidth":"1920"})")
                                             << 400 << "expected { host, user, targetWidth? }";
        QTest::newRow("restore array") << "/v1/remote/restore" << QByteArray("[]") << 400 << "expected { host, user }";
        // Host checks run after the body's shape checks. connect-direct and open-native report the
        // host's fault in fixed English text, while the display routes answer with the localized
        // invalid-host or invalid-user text carrying the value.
        QTest::newRow("direct host with NUL")
            << "/v1/remote/session/connect-direct"
            << QByteArray(R"({"host":"127.0.0.1\u0000.evil","port":5900,"username":"a","password":"b"})") << 400
            << "invalid host: the host holds a blank or control character";
        QTest::newRow("open-native host with shell text") << "/v1/remote/session/open-native" << QByteArray(R"({"host":"a;b"})")
                                                          << 400 << "invalid host: the host is not a DNS name or an IP address";
        QTest::newRow("optimize scope with shell text")
            << "/v1/remote/optimize" << QByteArray(R"j({"host":"fe80::1%$(touch x)","user":"u"})j") << 400
            << localized(QStringLiteral("remote.optimize.invalidHost"), {QStringLiteral("fe80::1%$(touch x)")});
        QTest::newRow("optimize user as option") << "/v1/remote/optimize" << QByteArray(R"({"host":"h","user":"-oProxyCommand=x"})")
                                                 << 400 << localized(QStringLiteral("remote.optimize.invalidUser"), {QStringLiteral("-oProxyCommand=x")});
    }
    void badBodies()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        const ApiReply reply = call(QStringLiteral("POST"), path, body);
        QCOMPARE(reply.status, status);
        QCOMPARE(json(reply).value(QStringLiteral("error")).toString(), error);
    }

    void connectReplies()
    {
        // A loopback VNC server that reports a 1920x1080 screen, counting each client greeting it
        // receives.
        VncTestServer server({1920, 1080});
        const QByteArray direct = QStringLiteral(R"({"host":"127.0.0.1","port":%1,"username":"ana","password":"pw"})")
                                      .arg(server.port()).toUtf8();
        const QJsonObject started = json(call(QStringLiteral("POST"), QStringLiteral("/v1/remote/session/connect-direct"), direct));
        // connect-direct answers at once while still connecting. The peer name is "host:port", and
        // the host, port and username are echoed back.
        QCOMPARE(started, QJsonObject({{QStringLiteral("state"), QStringLiteral("connecting")},
                                       {QStringLiteral("peerName"), QStringLiteral("127.0.0.1:%1").arg(server.port())},
                                       {QStringLiteral("hostname"), QStringLiteral("127.0.0.1")},
                                       {QStringLiteral("port"), int(server.port())},
                                       {QStringLiteral("username"), QStringLiteral("ana")}}));
        // The state is polled until the background connection finishes. The session then reports
        // the server's screen size.
        QTRY_COMPARE_WITH_TIMEOUT(json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/session"))).value(QStringLiteral("state")).toString(),
                                  QStringLiteral("connected"), 10000);
        const QJsonObject connected = json(call(QStringLiteral("GET"), QStringLiteral("/v1/remote/session")));
        QCOMPARE(connected.value(QStringLiteral("width")).toInt(), 1920);
        QCOMPARE(connected.value(QStringLiteral("height")).toInt(), 1080);

        // The peer the direct connection made: at its stored address at once.
        const QUuid id = PeerDiscovery::deviceId(QStringLiteral("direct:127.0.0.1:%1").arg(server.port()));
        const QByteArray body = QStringLiteral(R"({"peerId":"%1","username":"ana","password":"pw"})")
                                    .arg(id.toString(QUuid::WithoutBraces).toLower()).toUtf8();
        QCOMPARE(json(call(QStringLiteral("POST"), QStringLiteral("/v1/remote/session/connect"), body)).value(QStringLiteral("state")),
                 QStringLiteral("connecting"));
        QTRY_COMPARE_WITH_TIMEOUT(server.greetings(), 2, 10000);

        // A listed peer: stopped at once, started after its name is looked up.
        RemotePeer office = PeerDiscovery::peerFor(QStringLiteral("Office"));
        office.hostname = QStringLiteral("127.0.0.1");
        office.port = server.port();
        m_manager->peerStore().pin(office);
        const QByteArray listed = QStringLiteral(R"({"peerId":"%1","username":"ana","password":"pw"})")
                                      .arg(office.id.toString(QUuid::WithoutBraces)).toUtf8();
        // For the pinned peer, the reply is "idle", yet the server still sees a third greeting.
        // Disconnecting afterwards answers "idle".
        QCOMPARE(json(call(QStringLiteral("POST"), QStringLiteral("/v1/remote/session/connect"), listed)),
                 QJsonObject({{QStringLiteral("state"), QStringLiteral("idle")}}));
        QTRY_COMPARE_WITH_TIMEOUT(server.greetings(), 3, 10000);
        QCOMPARE(json(call(QStringLiteral("POST"), QStringLiteral("/v1/remote/session/disconnect"))),
                 QJsonObject({{QStringLiteral("state"), QStringLiteral("idle")}}));
    }

    void openNativeWithoutHandlerIs500()
    {
        // The body runs only when `runsWith` answers true for the environment with DISPLAY and
        // WAYLAND_DISPLAY both unset.
        if (!TestMain::runsWith({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}))
            return;
        const RouteResult result = route(QStringLiteral("POST"), QStringLiteral("/v1/remote/session/open-native"),
                                         QByteArray(R"({"host":"10.0.0.5"})"));
        QCOMPARE(result.kind, RouteResult::Kind::Deferred);
        std::optional<ApiReply> reply;
        QObject connection;
        // The deferred reply goes to the callback while `connection` is alive, and the poll waits
        // for it: 500 with `opened: false`.
        result.deferred(&connection, [&](const ApiReply &r) { reply = r; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 10000);
        QCOMPARE(reply->status, 500);
        QCOMPARE(json(*reply), QJsonObject({{QStringLiteral("opened"), false}}));
    }

    void displayChangesAreBounded()
    {
        // One slot here: a second optimisation waits for none and is refused.
        const QByteArray body(R"({"host":"127.0.0.1","user":"nobody"})");
        const RemoteRoutes routes(m_manager.get(), m_slots.get());
        // The first change takes the only slot and stays deferred. The second, which asks to wait
        // for no slot, is refused at once with 503 and a Retry-After of 5 seconds.
        const RouteResult first = routes.displayChange(body, false);
        QCOMPARE(first.kind, RouteResult::Kind::Deferred);
        const RouteResult second = routes.displayChange(body, true);
        QCOMPARE(second.reply.status, 503);
        QVERIFY(HttpConnection::replyBytes(second.reply).contains("\r\nRetry-After: 5\r\n"));
    }

    // The display scripts go only to a Mac: another system is refused with
    // the reason the Remote pane gives, and nothing but "uname -s" runs there.
    void displayChangesNeedMacOS_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("system");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("sshRuns");
        QTest::newRow("optimize on Linux") << "/v1/remote/optimize" << "Linux" << 422 << 1;
        QTest::newRow("restore on FreeBSD") << "/v1/remote/restore" << "FreeBSD" << 422 << 1;
        QTest::newRow("optimize on a Mac") << "/v1/remote/optimize" << "Darwin" << 200 << 3;
    }
    void displayChangesNeedMacOS()
    {
        QFETCH(QString, path);
        QFETCH(QString, system);
        QFETCH(int, status);
        QFETCH(int, sshRuns);
        // An ssh that answers "uname -s" with the system and anything else
        // with nothing, and notes each run.
        const QString folder = m_env->path("ssh");
        QFile ssh(folder + QStringLiteral("/ssh"));
        QVERIFY(ssh.open(QIODevice::WriteOnly));
        // The fake ssh appends "run" to a file on each start, prints the given system name only
        // when its arguments contain "uname -s", and reads all its input so a script piped to it
        // doesn't fail on a closed pipe.
        ssh.write(QStringLiteral("#!/bin/sh\necho run >> '%1/runs'\ncase \"$*\" in *'uname -s'*) echo %2;; esac\ncat >/dev/null\n")
                      .arg(folder, system)
                      .toUtf8());
        ssh.close();
        // The file is made executable for its owner, because the optimizer runs it directly as its
        // ssh program.
        QVERIFY(ssh.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        RemoteOptimization::Options options;
        options.sshProgram = ssh.fileName();
        const RemoteOptimization optimizer(options);

        // The path decides only whether this is a restore, which holds when it ends in "/restore".
        const RouteResult result = RemoteRoutes(m_manager.get(), m_slots.get(), optimizer)
                                       .displayChange(QByteArray(R"({"host":"office.local","user":"ana"})"),
                                                      path.endsWith(QLatin1String("/restore")));
        QCOMPARE(result.kind, RouteResult::Kind::Deferred);
        std::optional<ApiReply> reply;
        QObject connection;
        result.deferred(&connection, [&](const ApiReply &r) { reply = r; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 30000);
        QCOMPARE(reply->status, status);
        if (status == 422)
            QCOMPARE(json(*reply).value(QStringLiteral("error")).toString(),
                     localized(QStringLiteral("remote.optimize.notMacOS"), {system}));
        QFile runs(folder + QStringLiteral("/runs"));
        QVERIFY(runs.open(QIODevice::ReadOnly));
        // On Linux or FreeBSD the only run is the system check, and the reply is 422 with the
        // not-macOS text. On Darwin, `optimize` makes three runs, the check, the wallpaper command
        // and the display script, and answers 200.
        QCOMPARE(runs.readAll().count("run"), sshRuns);
    }

private:
    // Through the router, as the server asks: the route table picks the route.
    RouteResult route(const QString &method, const QString &path, const QByteArray &body = {})
    {
        HTTPRequest request;
        request.method = method;
        request.path = path;
        request.body = body;
        // A fresh router per request, tied to the test's manager. The snapshot turns the remote
        // routes on, so they are routed rather than refused.
        ApiRouter router(nullptr, [] { return true; });
        router.setRemoteSessionManager(m_manager.get());
        ZorlaAPIServer::Snapshot snapshot;
        snapshot.remoteEnabled = true;
        return router.route(request, snapshot);
    }
    ApiReply call(const QString &method, const QString &path, const QByteArray &body = {})
    {
        const RouteResult result = route(method, path, body);
        // Non-Reply results become a 599 "deferred" error, so a test expecting an immediate reply
        // fails on its status.
        if (result.kind != RouteResult::Kind::Reply)
            return ApiReply::error(599, QStringLiteral("deferred"));
        return result.reply;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<RemoteSessionManager> m_manager;
    // Created in each `init` with room for one long request.
    std::unique_ptr<LongRequestSlots> m_slots;
};

ZORLA_TEST(TestRemoteRoutes)
#include "tst_RemoteRoutes.moc"
