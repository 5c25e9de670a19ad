/*
 * Runs NetworkDiagnostics::run end to end against loopback servers. The DiagnosisEnvironment
 * returns fixed values for the path reading, service resolution and Wi-Fi reading, while
 * reachability, latency and throughput use real sockets. diagnose blocks on the event loop until
 * the report arrives. The tests then check which probes the report holds and in what order, their
 * statuses and values, and the verdict. Measured latency depends on how busy the machine is, so
 * expectedSignal raises each expected verdict to whatever the latency probe allows.
 */
#include "common/TestMain.h"

#include "l10n/TextLookup.h"
#include "network/LoopbackServer.h"
#include "network/NetworkDiagnostics.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using Kind = ProbeResult::Kind;
using Status = ProbeResult::Status;
using Signal = DiagnosticVerdict::Signal;

// Whole diagnoses against loopback servers. The path reading, the service
// resolution and the Wi-Fi reading are given, as no Avahi peer or Wi-Fi
// hardware exists here; the TCP probes are real.
class TestNetworkDiagnosis : public QObject
{
    Q_OBJECT

    static NetworkPathState pathOf(QList<NetworkPathState::Interface> interfaces, bool expensive = false)
    {
        // A satisfied path over the given interfaces, optionally marked expensive.
        NetworkPathState s;
        s.satisfied = true;
        s.available = std::move(interfaces);
        s.isExpensive = expensive;
        return s;
    }

    static DiagnosisEnvironment environment(const NetworkPathState &path,
                                            std::optional<ResolveConnect::Resolved> resolved = std::nullopt,
                                            std::optional<WifiReading> wifi = std::nullopt, QStringList *wifiAsked = nullptr)
    {
        DiagnosisEnvironment env;
        // The path answer is queued on the context, so it arrives on a later turn of the event
        // loop instead of during the call.
        env.readPath = [path](QObject *context, std::function<void(const NetworkPathState &)> done) {
            QMetaObject::invokeMethod(context, [path, done] { done(path); }, Qt::QueuedConnection);
        };
        env.resolveService = [resolved](const QString &, double, QObject *context,
                                        std::function<void(std::optional<ResolveConnect::Resolved>)> done) {
            // Resolution answers after 30 ms on a timer owned by the context. If the context is
            // destroyed first, the answer never comes. A nullopt answer stands for a name that
            // does not resolve.
            QTimer::singleShot(30, context, [resolved, done] { done(resolved); });
        };
        // When wifiAsked is given, it records each interface name the diagnosis asks about.
        env.readWifi = [wifi, wifiAsked](const QString &name) {
            if (wifiAsked)
                wifiAsked->append(name);
            return wifi;
        };
        return env;
    }

    static DiagnosticReport diagnose(const QString &host, quint16 port, std::optional<QString> bonjour,
                                     const DiagnosisEnvironment &env, qint64 *elapsedMs = nullptr)
    {
        QObject context;
        std::optional<DiagnosticReport> report;
        QElapsedTimer clock;
        clock.start();
        NetworkDiagnostics::run(host, port, bonjour, &context, [&report](const DiagnosticReport &r) { report = r; }, env);
        // If no report arrives within 90 s, a default report is returned, and the caller's
        // comparisons then fail.
        if (!QTest::qWaitFor([&] { return report.has_value(); }, 90000))
            return {};
        if (elapsedMs)
            *elapsedMs = clock.elapsed();
        return *report;
    }

    static QList<Kind> kinds(const DiagnosticReport &r)
    {
        QList<Kind> k;
        for (const ProbeResult &p : r.probes)
            k.append(p.kind);
        return k;
    }
    static ProbeResult probe(const DiagnosticReport &r, Kind kind)
    {
        for (const ProbeResult &p : r.probes) {
            if (p.kind == kind)
                return p;
        }
        // Returns a default ProbeResult when no probe of that kind exists.
        return {};
    }
    // Loopback answers within the latency limits unless the machine is busy;
    // the verdict is then as much worse as the latency probe says.
    static Signal expectedSignal(Signal unloaded, const DiagnosticReport &r)
    {
        const Status latency = probe(r, Kind::latency).status;
        const Signal loaded = latency == Status::fail ? Signal::fail : latency == Status::warning ? Signal::warning : Signal::ok;
        // Keeps the larger of the two Signal values. For example, an expected ok with a warning
        // latency probe gives warning.
        return std::max(unloaded, loaded);
    }
    static const inline NetworkPathState::Interface ethernet{QStringLiteral("eth0"), InterfaceType::WiredEthernet};
    static const inline NetworkPathState::Interface wlan{QStringLiteral("wlan0"), InterfaceType::WiFi};

private Q_SLOTS:
    void serverGreetings_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("signal");
        // The 12 bytes followed by a close count as a full handshake. Five bytes on a connection
        // kept open count as partial. No bytes at all give "no data". The last two cases are
        // warnings.
        QTest::newRow("VNC greeting, then end of stream") << QByteArray("RFB 003.008\n") << true << int(Status::ok)
                                                          << "12 bytes (handshake ok)" << int(Signal::ok);
        QTest::newRow("5 bytes, kept open") << QByteArray("RFB 0") << false << int(Status::warning)
                                            << "5 bytes (partial handshake)" << int(Signal::warning);
        QTest::newRow("nothing") << QByteArray() << false << int(Status::warning) << "no data" << int(Signal::warning);
    }
    void serverGreetings()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, closeAfter);
        LoopbackServer server(greeting, closeAfter);
        QVERIFY(server.isListening());
        // A stream that ends is read with a window far longer than any busy
        // machine needs for the whole diagnosis.
        DiagnosisEnvironment env = environment(pathOf({ethernet}));
        if (closeAfter)
            env.throughputTiming = {60000, 62000};
        const QDateTime before = QDateTime::currentDateTimeUtc();
        qint64 elapsed = 0;
        const DiagnosticReport r = diagnose(QStringLiteral("127.0.0.1"), server.serverPort(), std::nullopt, env, &elapsed);
        // No Bonjour name means no mdns probe, and with Ethernet as the only interface there is no
        // Wi-Fi probe. Latency and throughput follow because the port is reachable.
        QCOMPARE(kinds(r), (QList<Kind>{Kind::path, Kind::reachability, Kind::latency, Kind::throughput}));
        QCOMPARE(r.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.port, server.serverPort());
        QCOMPARE(probe(r, Kind::path).value, QStringLiteral("Ethernet"));
        QCOMPARE(probe(r, Kind::reachability).status, Status::ok);
        QVERIFY(probe(r, Kind::reachability).value.endsWith(QStringLiteral(" ms")));
        QVERIFY(probe(r, Kind::latency).value.startsWith(QStringLiteral("median ")));
        QTEST(int(probe(r, Kind::throughput).status), "status");
        QTEST(probe(r, Kind::throughput).value, "value");
        QFETCH(int, signal);
        QCOMPARE(r.verdict.signal, expectedSignal(Signal(signal), r));
        QVERIFY(r.startedAt >= before.addMSecs(elapsed - 1000));
        // With the default timing, a stream that stays open is expected to keep the diagnosis
        // running for at least 2 s.
        if (closeAfter)
            QVERIFY2(elapsed < 60000, "the read stops at the end of the stream, not after its window");
        else
            QVERIFY(elapsed >= 2000);
    }

    void closedPortWithUnresolvedName()
    {
        // The returned port belonged to a server that no longer exists, so connecting to it is
        // refused.
        const quint16 port = LoopbackServer::closedPort();
        QStringList asked;
        // A Bonjour name is given, even though it is empty, so an mdns probe runs. The resolver
        // answers nullopt, which is reported as "timeout".
        const DiagnosticReport r = diagnose(QStringLiteral("127.0.0.1"), port, QString(),
                                            environment(pathOf({wlan}), std::nullopt,
                                                        WifiReading{QStringLiteral("Home"), -75, 5180}, &asked));
        // A refused port produces no latency or throughput probes. Wi-Fi is still read, because
        // the only interface is wlan0.
        QCOMPARE(kinds(r), (QList<Kind>{Kind::path, Kind::mdns, Kind::reachability, Kind::wifi}));
        QCOMPARE(probe(r, Kind::mdns).value, QStringLiteral("timeout"));
        QCOMPARE(probe(r, Kind::reachability).status, Status::fail);
        QCOMPARE(probe(r, Kind::reachability).value, QStringLiteral("no answer"));
        QCOMPARE(probe(r, Kind::wifi).status, Status::warning);
        // 5180 MHz is expected as channel 36 on 5 GHz. At -75 dBm the Wi-Fi probe is a warning.
        QCOMPARE(probe(r, Kind::wifi).value, QStringLiteral("Home \u00B7 -75 dBm \u00B7 ch 36 (5 GHz)"));
        QCOMPARE(asked, QStringList{"wlan0"});
        QCOMPARE(r.host, QStringLiteral("127.0.0.1"));
        // The refused port decides the verdict, which is fail with the port-down summary.
        QCOMPARE(r.verdict.signal, Signal::fail);
        QCOMPARE(r.verdict.summary, localized(QStringLiteral("remote.diagnose.verdict.portDown")));
    }

    void resolvedNameIsTheTarget()
    {
        LoopbackServer server("RFB 003.008\n", true);
        // The resolved service's own port is not used; the caller's is.
        const DiagnosticReport r = diagnose(QStringLiteral("studio.invalid"), server.serverPort(), QStringLiteral("Studio"),
                                            environment(pathOf({ethernet, wlan}), ResolveConnect::Resolved{"127.0.0.1", 1}));
        QCOMPARE(kinds(r), (QList<Kind>{Kind::path, Kind::mdns, Kind::reachability, Kind::latency, Kind::throughput}));
        QCOMPARE(r.host, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.port, server.serverPort());
        QCOMPARE(probe(r, Kind::mdns).status, Status::ok);
        // Ethernet and Wi-Fi together: Ethernet is primary, no Wi-Fi probe.
        QCOMPARE(probe(r, Kind::path).value, QStringLiteral("Ethernet"));
        QCOMPARE(r.verdict.signal, expectedSignal(Signal::ok, r));
    }

    void reachableButTimedOutName()
    {
        LoopbackServer server("RFB 003.008\n", true);
        const DiagnosticReport r = diagnose(QStringLiteral("127.0.0.1"), server.serverPort(), QStringLiteral("Gone"),
                                            environment(pathOf({ethernet})));
        // The port answers, but the name that never resolves still fails the mdns probe and gives
        // the network-bad summary.
        QCOMPARE(probe(r, Kind::mdns).status, Status::fail);
        QCOMPARE(r.verdict.summary, localized(QStringLiteral("remote.diagnose.verdict.networkBad")));
    }

    void meteredPathAndLatePathReading()
    {
        LoopbackServer server("RFB 003.008\n", true);
        DiagnosticReport r = diagnose(QStringLiteral("127.0.0.1"), server.serverPort(), std::nullopt,
                                      environment(pathOf({wlan}, true), std::nullopt, WifiReading{"Home", -50, 2412}));
        // A metered Wi-Fi path reads as "Wi-Fi, expensive" with a warning status, and the Wi-Fi
        // probe comes last.
        QCOMPARE(probe(r, Kind::path).value, QStringLiteral("Wi-Fi, expensive"));
        QCOMPARE(probe(r, Kind::path).status, Status::warning);
        QCOMPARE(kinds(r).last(), Kind::wifi);
        QCOMPARE(r.verdict.signal, expectedSignal(Signal::warning, r));

        // A path reading that never comes: after half a second, "—" and fail.
        DiagnosisEnvironment silent = environment(pathOf({ethernet}));
        // This readPath never calls done, so only the diagnosis's own time limit ends the path
        // probe.
        silent.readPath = [](QObject *, std::function<void(const NetworkPathState &)>) {};
        r = diagnose(QStringLiteral("127.0.0.1"), server.serverPort(), std::nullopt, silent);
        QCOMPARE(probe(r, Kind::path).value, QStringLiteral("\u2014"));
        QCOMPARE(probe(r, Kind::path).status, Status::fail);
        // A failed path probe makes the whole verdict fail, even though the port is reachable.
        QCOMPARE(r.verdict.signal, Signal::fail);
    }

    void endsWithItsContext()
    {
        // The server sends nothing and keeps the connection open, so the throughput read is still
        // waiting when the context dies.
        LoopbackServer server(QByteArray(), false);
        bool called = false;
        {
            QObject context;
            NetworkDiagnostics::run(QStringLiteral("127.0.0.1"), server.serverPort(), std::nullopt, &context,
                                    [&called](const DiagnosticReport &) { called = true; }, environment(pathOf({ethernet})));
            // The context is destroyed 700 ms into the diagnosis, while the kept-open read is
            // still waiting.
            QTest::qWait(700);
        }
        // The extra three seconds give any leftover work time to finish. done must never be called
        // for a destroyed context.
        QTest::qWait(3000);
        QVERIFY(!called);
    }
};

ZORLA_TEST(TestNetworkDiagnosis)
#include "tst_NetworkDiagnosis.moc"
