#include "common/TestMain.h"

#include "network/NetworkPathObserver.h"
#include "remote/TestNetwork.h"

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// The observer on the kernel of the test's own network namespace: veth
// links with addresses from 192.0.2.0/24 drive the routing-socket events.
class TestNetworkPath : public QObject
{
    Q_OBJECT

    static PathReader::Sources sources(bool nameserver)
    {
        PathReader::Sources s = PathReader::systemSources();
        s.hasNameserver = [nameserver] { return nameserver; };
        return s;
    }
    static bool ip(const QString &line) { return TestNetwork::ip(line.split(QLatin1Char(' '))); }

    // Waits for the next published snapshot that satisfies `accept`.
    template <typename Accept>
    static bool waitFor(NetworkPathObserver &observer, Accept accept)
    {
        return QTest::qWaitFor([&] { return accept(observer.snapshot()); }, 10000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = TestNetwork::enter(); !why.isEmpty())
            QSKIP(qPrintable(why));
        // No IPv6 link-local addresses, so a link without an address of
        // ours holds none and stays out of the path.
        for (const char *scope : {"all", "default"}) {
            QFile knob(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(QLatin1String(scope)));
            QVERIFY(knob.open(QIODevice::WriteOnly) && knob.write("1") == 1);
        }
        // Two veth pairs; the far ends are up so the near ends have carrier.
        for (const char *pair : {"zd0 type veth peer name zd0p", "zd1 type veth peer name zd1p"})
            QVERIFY(ip(QStringLiteral("link add ") + QLatin1String(pair)));
        QVERIFY(ip(QStringLiteral("link set zd0p up")) && ip(QStringLiteral("link set zd1p up")));
    }
    void cleanupTestCase()
    {
        ip(QStringLiteral("link del zd0"));
        ip(QStringLiteral("link del zd1"));
    }

    void beforeTheFirstReading()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        NetworkPathObserver observer(sources(true), QDBusConnection(QString()));
        const NetworkPathSnapshot s = observer.snapshot();
        QCOMPARE(s.status, NetworkPathSnapshot::Status::unsatisfied);
        QVERIFY(!s.isExpensive && !s.isConstrained && !s.supportsIPv4 && !s.supportsIPv6 && !s.supportsDNS);
        QVERIFY(!s.usesWiFi && !s.usesWired && !s.usesCellular);
        QVERIFY(s.interfaceNames.isEmpty());
        QVERIFY(s.observedAt >= before && s.observedAt <= QDateTime::currentDateTimeUtc());
    }

    void followsLinksAddressesAndRoutes()
    {
        NetworkPathObserver observer(sources(true), QDBusConnection(QString()));
        QSignalSpy published(&observer, &NetworkPathObserver::snapshotChanged);
        observer.start();
        QVERIFY(published.wait(5000));
        // Only loopback is up: nothing is available.
        QCOMPARE(observer.snapshot().status, NetworkPathSnapshot::Status::unsatisfied);
        QVERIFY(observer.snapshot().interfaceNames.isEmpty());
        QVERIFY(observer.snapshot().supportsDNS);

        QVERIFY(ip(QStringLiteral("addr add 192.0.2.20/24 dev zd0")));
        QVERIFY(ip(QStringLiteral("link set zd0 up")));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) { return s.interfaceNames == QStringList{"zd0"}; }));
        QCOMPARE(observer.snapshot().status, NetworkPathSnapshot::Status::satisfied);
        QVERIFY(!observer.snapshot().supportsIPv4);
        // A veth link is neither Wi-Fi nor wired nor cellular hardware.
        QVERIFY(!observer.snapshot().usesWired && !observer.snapshot().usesWiFi && !observer.snapshot().usesCellular);

        // Ordered by default-route metric, then index.
        QVERIFY(ip(QStringLiteral("addr add 192.0.2.30/24 dev zd1")));
        QVERIFY(ip(QStringLiteral("link set zd1 up")));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) { return s.interfaceNames == QStringList{"zd0", "zd1"}; }));
        QVERIFY(ip(QStringLiteral("route add default dev zd1 metric 10")));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) { return s.interfaceNames == QStringList{"zd1", "zd0"}; }));
        QVERIFY(observer.snapshot().supportsIPv4);
        QVERIFY(!observer.snapshot().supportsIPv6);

        // Down links leave the path; a default route through them no longer counts.
        QVERIFY(ip(QStringLiteral("link set zd1 down")));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) { return s.interfaceNames == QStringList{"zd0"}; }));
        QVERIFY(!observer.snapshot().supportsIPv4);

        // Only a link-local address: available but not satisfied.
        QVERIFY(ip(QStringLiteral("addr flush dev zd0")));
        QVERIFY(ip(QStringLiteral("addr add 169.254.7.7/16 dev zd0")));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) {
            return s.status == NetworkPathSnapshot::Status::unsatisfied && s.interfaceNames == QStringList{"zd0"};
        }));
        QVERIFY(ip(QStringLiteral("addr flush dev zd0")));
        QVERIFY(ip(QStringLiteral("link set zd0 down")));
    }

    void aBurstIsOneUpdate()
    {
        NetworkPathObserver observer(sources(false), QDBusConnection(QString()), 300);
        QSignalSpy published(&observer, &NetworkPathObserver::snapshotChanged);
        observer.start();
        QVERIFY(published.wait(5000));
        published.clear();
        QVERIFY(ip(QStringLiteral("link set zd0 up")));
        for (int i = 1; i <= 8; ++i)
            QVERIFY(ip(QStringLiteral("addr add 192.0.2.%1/32 dev zd0").arg(100 + i)));
        QVERIFY(waitFor(observer, [](const NetworkPathSnapshot &s) { return s.status == NetworkPathSnapshot::Status::satisfied; }));
        QTest::qWait(800);
        // Eight address changes and a link change within the window: at most
        // one update for the burst and one for messages that came after it.
        QVERIFY2(published.size() >= 1 && published.size() <= 2, qPrintable(QString::number(published.size())));
        QVERIFY(!observer.snapshot().supportsDNS);
        QVERIFY(ip(QStringLiteral("addr flush dev zd0")));
        QVERIFY(ip(QStringLiteral("link set zd0 down")));
    }

    void jsonForm()
    {
        NetworkPathSnapshot s;
        s.status = NetworkPathSnapshot::Status::requiresConnection;
        s.usesWiFi = true;
        s.usesWired = true;
        s.interfaceNames = {QStringLiteral("wlan0"), QStringLiteral("eth0")};
        s.observedAt = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC);
        const QJsonObject o = s.toJson();
        QCOMPARE(o.keys(), (QStringList{"interfaceNames", "isConstrained", "isExpensive", "observedAt", "status",
                                         "supportsDNS", "supportsIPv4", "supportsIPv6", "usesCellular", "usesWiFi",
                                         "usesWired"}));
        QCOMPARE(o.value(QStringLiteral("observedAt")).toString(), QStringLiteral("2025-03-01T14:05:09Z"));
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("requiresConnection"));
        QCOMPARE(NetworkPathSnapshot::fromJson(o), std::optional(s));
        QJsonObject bad = o;
        bad.insert(QStringLiteral("status"), QStringLiteral("Satisfied"));
        QString error;
        QVERIFY(!NetworkPathSnapshot::fromJson(bad, &error));
        QVERIFY(error.startsWith(QStringLiteral("status")));
    }
};

ZORLA_TEST(TestNetworkPath)
#include "tst_NetworkPath.moc"
