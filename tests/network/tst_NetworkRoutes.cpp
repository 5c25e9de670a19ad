/*
 * Tests the network API routes: how requests are matched and refused, the path and probe replies,
 * and how diagnose requests are parsed, deferred and limited. It also checks the JSON form of a
 * diagnostic report. Most tests build NetworkRoutes through routes(), whose diagnose source only
 * queues the request in m_pending with its completion callback. A test answers a request by
 * calling that callback, or drops it by clearing the list. Every routes() instance shares m_slots,
 * so the concurrency limit counts requests across instances. The last two tests go through
 * ApiRouter, one with a real diagnosis against a loopback server and one with a path observer fed
 * a fixed kernel state.
 */
#include "common/TestMain.h"

#include "api/ApiRouter.h"
#include "api/HttpConnection.h"
#include "api/NetworkRoutes.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "network/LoopbackServer.h"
#include "network/NetworkDiagnostics.h"
#include "network/NetworkPathObserver.h"
#include "network/ProbeResults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>

#include <linux/if_arp.h>
#include <sys/socket.h>

// The network routes with a given path snapshot and, where a diagnosis's
// answer must be held, a runner that answers when the test says so.
class TestNetworkRoutes : public QObject
{
    Q_OBJECT

    struct Pending {
        QString host;
        quint16 port;
        // Absent when the body gave no name or null; present, possibly empty, when it gave a
        // string.
        std::optional<QString> bonjourName;
        // Completion callback kept from the route. Calling it delivers the deferred reply, and
        // destroying it without a call is how a test drops the request.
        std::function<void(const DiagnosticReport &)> done;
    };
    // Requests the fake diagnose has taken, oldest first; cleanup empties it after each test.
    QList<Pending> m_pending;
    // Shared by every NetworkRoutes built here. atMostFourAtOnce shows that it caps pending
    // diagnoses at four and frees a slot when a callback runs or is destroyed.
    LongRequestSlots m_slots;

    // A fixed, satisfied, wired snapshot with one interface, so the path JSON can be compared to
    // exact values.
    static NetworkPathSnapshot path()
    {
        NetworkPathSnapshot s;
        s.status = NetworkPathSnapshot::Status::satisfied;
        s.supportsIPv4 = true;
        s.usesWired = true;
        s.interfaceNames = {QStringLiteral("eth0")};
        s.observedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
        return s;
    }

    NetworkRoutes routes()
    {
        NetworkRoutes::Sources sources;
        sources.currentPath = [] { return path(); };
        // Never answers by itself: the host, port, name and callback are stored for the test to
        // act on, and the context object is ignored.
        sources.diagnose = [this](const QString &host, quint16 port, const std::optional<QString> &name, QObject *,
                                  std::function<void(const DiagnosticReport &)> done) {
            m_pending.append({host, port, name, std::move(done)});
        };
        // Each call builds a new NetworkRoutes over the same sources and slots.
        return NetworkRoutes(sources, &m_slots);
    }

    static HTTPRequest request(const QString &method, const QString &path, const QByteArray &body = {})
    {
        HTTPRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        return r;
    }
    // A body that is not a JSON object gives an empty object, so later lookups read as empty
    // strings.
    static QJsonObject bodyOf(const ApiReply &reply) { return QJsonDocument::fromJson(reply.body).object(); }

    // Runs a deferred result and gives its reply, if one came.
    static std::optional<ApiReply> settle(const RouteResult &result, QObject *context)
    {
        std::optional<ApiReply> reply;
        // A reply is caught only if deferred calls back before returning; with the fake diagnose
        // it stays empty, because the callback is only stored.
        result.deferred(context, [&reply](const ApiReply &r) { reply = r; });
        return reply;
    }

private Q_SLOTS:
    // Clearing destroys the stored callbacks, which releases their slots before the next test.
    void cleanup() { m_pending.clear(); }

    void routeShapes_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Matching is exact: a trailing slash, an extra segment or a different case all miss.
        QTest::newRow("bare prefix") << "GET" << "/v1/network/" << 404 << "unknown route";
        QTest::newRow("POST path") << "POST" << "/v1/network/path" << 405 << "method not allowed";
        QTest::newRow("GET diagnose") << "GET" << "/v1/network/diagnose" << 405 << "method not allowed";
        QTest::newRow("capital word") << "GET" << "/v1/network/Path" << 404 << "unknown route";
        QTest::newRow("other word") << "GET" << "/v1/network/speed" << 404 << "unknown route";
        QTest::newRow("a piece more") << "GET" << "/v1/network/path/extra" << 404 << "unknown route";
        QTest::newRow("final slash") << "GET" << "/v1/network/probe/" << 404 << "unknown route";
    }
    void routeShapes()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        // A null first argument and a predicate that always returns true; the snapshot enables the
        // remote group, which throughTheRouter shows the network routes need.
        ApiRouter router(nullptr, [] { return true; });
        ZorlaAPIServer::Snapshot on;
        on.remoteEnabled = true;
        const RouteResult r = router.route(request(method, path), on);
        QCOMPARE(r.kind, RouteResult::Kind::Reply);
        QTEST(r.reply.status, "status");
        QTEST(bodyOf(r.reply).value(QStringLiteral("error")).toString(), "error");
    }

    void diagnoseRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no body") << QByteArray();
        QTest::newRow("not an object") << QByteArray("[1]");
        QTest::newRow("no host") << QByteArray("{\"port\":5900}");
        QTest::newRow("host a number") << QByteArray("{\"host\":7}");
        // 70000 and -1 lie outside the port range, and the text and fractional ports below are not
        // whole JSON numbers.
        QTest::newRow("port 70000") << QByteArray("{\"host\":\"a\",\"port\":70000}");
        QTest::newRow("negative port") << QByteArray("{\"host\":\"a\",\"port\":-1}");
        QTest::newRow("port as text") << QByteArray("{\"host\":\"a\",\"port\":\"5900\"}");
        QTest::newRow("fractional port") << QByteArray("{\"host\":\"a\",\"port\":5900.5}");
        QTest::newRow("name a number") << QByteArray("{\"host\":\"a\",\"bonjourName\":1}");
    }
    void diagnoseRefusals()
    {
        QFETCH(QByteArray, body);
        const RouteResult r = routes().diagnose(body);
        QCOMPARE(r.kind, RouteResult::Kind::Reply);
        QCOMPARE(r.reply.status, 400);
        // Every malformed body gets the same 400 message, and none reaches the diagnose source.
        QCOMPARE(bodyOf(r.reply).value(QStringLiteral("error")).toString(), QStringLiteral("expected { host, port?, bonjourName? }"));
        QVERIFY(m_pending.isEmpty());
    }

    void pathAndProbe()
    {
        const RouteResult p = routes().path();
        QCOMPARE(p.reply.status, 200);
        const QJsonObject pathObject = bodyOf(p.reply);
        // Eleven keys, the same set that NetworkPathSnapshot::toJson produces.
        QCOMPARE(pathObject.size(), 11);
        QCOMPARE(pathObject.value(QStringLiteral("observedAt")).toString(), QStringLiteral("2025-03-01T14:05:09Z"));
        QCOMPARE(pathObject.value(QStringLiteral("interfaceNames")).toArray(), QJsonArray{QStringLiteral("eth0")});
        const RouteResult probe = routes().probe();
        QCOMPARE(probe.reply.status, 200);
        const QJsonObject o = bodyOf(probe.reply);
        QCOMPARE(o.keys(), (QStringList{"note", "ok", "path"}));
        QCOMPARE(o.value(QStringLiteral("ok")), QJsonValue(true));
        // The probe reply embeds the very object the path route returns.
        QCOMPARE(o.value(QStringLiteral("path")).toObject(), pathObject);
        QCOMPARE(o.value(QStringLiteral("note")).toString(), QStringLiteral("slice 1 \u2014 RTT/throughput probes land in slice 2"));
    }

    void diagnoseArguments_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("hasName");
        QTest::newRow("host only") << QByteArray("{\"host\":\"studio.local\"}") << 5900 << false;
        // A null port and a null name count as absent, giving the default 5900 and no name; the
        // unknown key is ignored.
        QTest::newRow("null port and name, unknown key") << QByteArray("{\"host\":\"studio.local\",\"port\":null,\"bonjourName\":null,\"x\":1}") << 5900 << false;
        // An empty string is still a name, so hasName is true.
        QTest::newRow("port and empty name") << QByteArray("{\"host\":\"studio.local\",\"port\":5901,\"bonjourName\":\"\"}") << 5901 << true;
        // Port 0 is accepted, unlike the out-of-range values refused above.
        QTest::newRow("port 0") << QByteArray("{\"host\":\"studio.local\",\"port\":0}") << 0 << false;
    }
    void diagnoseArguments()
    {
        QFETCH(QByteArray, body);
        const RouteResult r = routes().diagnose(body);
        QVERIFY2(r.kind == RouteResult::Kind::Deferred, r.reply.body.constData());
        QObject context;
        std::optional<ApiReply> reply = settle(r, &context);
        // No reply yet: the fake stored the request instead of answering it.
        QVERIFY(!reply);
        QCOMPARE(m_pending.size(), 1);
        QCOMPARE(m_pending.first().host, QStringLiteral("studio.local"));
        QTEST(int(m_pending.first().port), "port");
        QTEST(m_pending.first().bonjourName.has_value(), "hasName");
    }

    void reportObject()
    {
        DiagnosticReport report;
        report.host = QStringLiteral("127.0.0.1");
        report.port = 5900;
        report.startedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 700), Qt::UTC);
        report.probes = {ProbeResult::make(ProbeResult::Kind::reachability, ProbeResult::Status::fail, QStringLiteral("no answer"))};
        report.verdict = {QStringLiteral("Down"), QStringLiteral("Nothing answers"), DiagnosticVerdict::Signal::fail};
        const QJsonObject o = NetworkRoutes::reportJSON(report);
        QCOMPARE(o.keys(), (QStringList{"host", "port", "probes", "startedAt", "verdict"}));
        // The 700 ms fraction is dropped, not rounded up, in the startedAt text.
        QCOMPARE(o.value(QStringLiteral("startedAt")).toString(), QStringLiteral("2025-03-01T14:05:09Z"));
        QCOMPARE(o.value(QStringLiteral("probes")).toArray().first().toObject(),
                 (QJsonObject{{"kind", "reachability"}, {"status", "fail"}, {"value", "no answer"}}));
        QCOMPARE(o.value(QStringLiteral("verdict")).toObject(),
                 (QJsonObject{{"signal", "fail"}, {"summary", "Down"}, {"detail", "Nothing answers"}}));
    }

    // Callers read the values as they always were, whatever language the
    // window shows: English words, "." decimals, no grouping.
    void reportValuesStayEnglish()
    {
        Localization::installTable(LocalizationTable::load(QStringLiteral("de")));
        // The guard puts the English table back even when a failed comparison returns from the
        // test early.
        const auto restore = qScopeGuard([] { Localization::installTable(LocalizationTable::english()); });
        DiagnosticReport report;
        // The latency samples 8, 10 and 1212 give a median of 10 and a jitter of 1204, the spread
        // 1212 - 8; 2437 MHz is channel 6. No number gains German grouping or a decimal comma.
        report.probes = {ProbeResults::mdns(std::nullopt), ProbeResults::latency({8, 10, 1212}), ProbeResults::throughput(1234),
                         ProbeResults::wifi(WifiReading{QStringLiteral("Cafe"), -75, 2437})};
        QStringList values;
        for (const QJsonValue &p : NetworkRoutes::reportJSON(report).value(QStringLiteral("probes")).toArray())
            values.append(p.toObject().value(QStringLiteral("value")).toString());
        QCOMPARE(values, (QStringList{"timeout", "median 10 ms · jitter 1204 ms", "1234 bytes (handshake ok)",
                                      "Cafe · -75 dBm · ch 6 (2.4 GHz)"}));
    }

    void atMostFourAtOnce()
    {
        const QByteArray body("{\"host\":\"a\"}");
        QObject context;
        // Five entries, though only the first four receive replies.
        QList<std::optional<ApiReply>> replies(5);
        for (int i = 0; i < 4; ++i) {
            const RouteResult r = routes().diagnose(body);
            QCOMPARE(r.kind, RouteResult::Kind::Deferred);
            // Each deferred diagnosis holds a slot and leaves its callback in m_pending.
            r.deferred(&context, [&replies, i](const ApiReply &reply) { replies[i] = reply; });
        }
        // With four slots taken, the fifth request is refused at once instead of being deferred.
        RouteResult fifth = routes().diagnose(body);
        QCOMPARE(fifth.kind, RouteResult::Kind::Reply);
        QCOMPARE(fifth.reply.status, 503);
        // Like the connection limit's refusal, it says when to come back.
        QVERIFY(HttpConnection::replyBytes(fifth.reply).contains("\r\nRetry-After: 5\r\n"));
        // One ends: its slot is free again.
        DiagnosticReport report;
        report.host = QStringLiteral("a");
        report.port = 5900;
        // Calling the first stored callback answers the first request with a 200 report and frees
        // its slot.
        m_pending.first().done(report);
        m_pending.removeFirst();
        QCOMPARE(replies[0]->status, 200);
        QCOMPARE(bodyOf(*replies[0]).value(QStringLiteral("host")).toString(), QStringLiteral("a"));
        // The freed slot is taken again, so four requests are pending once more.
        QCOMPARE(routes().diagnose(body).kind, RouteResult::Kind::Deferred);
        // Work dropped without an answer (its client went away) frees its slot too.
        m_pending.clear();
        // Dropping the four stored callbacks brings the count back to 0.
        QCOMPARE(m_slots.inUse(), 0);
    }

    void throughTheRouter()
    {
        // The greeting string is 12 bytes long, the count that the fourth probe's value reports
        // below.
        LoopbackServer server("RFB 003.008\n", true);
        ApiRouter router(nullptr, [] { return true; });
        ZorlaAPIServer::Snapshot on;
        on.remoteEnabled = true;
        ZorlaAPIServer::Snapshot off;
        off.manageEnabled = true;
        const QByteArray body = QStringLiteral("{\"host\":\"127.0.0.1\",\"port\":%1}").arg(server.serverPort()).toUtf8();
        const HTTPRequest req = request(QStringLiteral("POST"), QStringLiteral("/v1/network/diagnose"), body);
        // With only manage enabled, the diagnose route is refused with 403 before any probing.
        QCOMPARE(router.route(req, off).reply.status, 403);
        const RouteResult r = router.route(req, on);
        QCOMPARE(r.kind, RouteResult::Kind::Deferred);
        QObject context;
        std::optional<ApiReply> reply;
        r.deferred(&context, [&reply](const ApiReply &a) { reply = a; });
        // This is a real diagnosis against the loopback server, so up to 20 s is allowed.
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), 20000);
        QCOMPARE(reply->status, 200);
        const QJsonObject o = bodyOf(*reply);
        QCOMPARE(o.value(QStringLiteral("port")).toInt(), int(server.serverPort()));
        QCOMPARE(o.value(QStringLiteral("verdict")).toObject().value(QStringLiteral("signal")).toString().isEmpty(), false);
        const QJsonArray probes = o.value(QStringLiteral("probes")).toArray();
        // Probes come in a fixed order: the second is reachability and the fourth carries the
        // handshake byte count.
        QCOMPARE(probes.at(1).toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("reachability"));
        QCOMPARE(probes.at(3).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("12 bytes (handshake ok)"));
        QCOMPARE(router.route(request(QStringLiteral("GET"), QStringLiteral("/v1/network/path")), on).reply.status, 200);
    }

    // The router reports the observer the shell hands it; before one is
    // handed in, the path is the one nothing has been observed of yet.
    void thePathIsTheObserversHandedIn()
    {
        PathReader::Sources sources;
        // Fake kernel dump: link 2, named eth7, up and running, with one IPv4 address and one
        // route entry, all on index 2.
        sources.dump = [] {
            Rtnetlink::State kernel;
            kernel.ok = true;
            kernel.links = {{2, QStringLiteral("eth7"), IFF_UP | IFF_RUNNING, ARPHRD_ETHER}};
            kernel.addresses = {{2, QHostAddress(QStringLiteral("192.0.2.10")), 0}};
            kernel.routes = {{AF_INET, 2, 100, true}};
            return kernel;
        };
        // Every link is classified as wired Ethernet and a nameserver is always reported, so the
        // result does not depend on the host.
        sources.classify = [](const Rtnetlink::Link &) { return InterfaceType::WiredEthernet; };
        sources.hasNameserver = [] { return true; };
        NetworkPathObserver observer(sources, QDBusConnection(QString()));
        QSignalSpy published(&observer, &NetworkPathObserver::snapshotChanged);
        observer.start();
        // Waits for the first published snapshot, so the observer holds the fake state before the
        // router reads it.
        QTRY_VERIFY_WITH_TIMEOUT(!published.isEmpty(), 30000);

        ApiRouter router(nullptr, [] { return true; });
        ZorlaAPIServer::Snapshot on;
        on.remoteEnabled = true;
        const HTTPRequest req = request(QStringLiteral("GET"), QStringLiteral("/v1/network/path"));
        // Without an observer the router reports the not-yet-observed path: unsatisfied, with no
        // interfaces.
        const QJsonObject before = bodyOf(router.route(req, on).reply);
        QCOMPARE(before.value(QStringLiteral("status")).toString(), QStringLiteral("unsatisfied"));
        QCOMPARE(before.value(QStringLiteral("interfaceNames")).toArray(), QJsonArray());

        router.setNetworkPathObserver(&observer);
        const QJsonObject handedIn = bodyOf(router.route(req, on).reply);
        // Once it is handed the observer, the route gives exactly the observer's current snapshot
        // in path JSON.
        QCOMPARE(handedIn, NetworkRoutes::pathJSON(observer.snapshot()));
        QCOMPARE(handedIn.value(QStringLiteral("status")).toString(), QStringLiteral("satisfied"));
        QCOMPARE(handedIn.value(QStringLiteral("interfaceNames")).toArray(), QJsonArray{QStringLiteral("eth7")});
    }
};

ZORLA_TEST(TestNetworkRoutes)
#include "tst_NetworkRoutes.moc"
