/*
 * Checks how ProbeResults turns network measurements into rated results. Each factory gets an
 * input, and the test compares the returned status and display text, with the data-driven slots
 * feeding rows through QFETCH and QTEST. The verdict rows build bare ProbeResults from status
 * numbers and check the combined DiagnosticVerdict and its localized texts. The last slot writes
 * an interface tree into a temporary folder and checks how InterfaceTypes::classify reads it.
 */
#include "common/TestMain.h"

#include "l10n/TextLookup.h"
#include "network/ProbeResults.h"
#include "platform/InterfaceType.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <net/if.h>
#include <net/if_arp.h>

using Status = ProbeResult::Status;
using Kind = ProbeResult::Kind;
using PathStatus = NetworkPathSnapshot::Status;
// QTest columns can only hold types the meta-type system knows, so both optional column types are
// declared before any addColumn.
Q_DECLARE_METATYPE(std::optional<InterfaceType>)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestProbeResults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathResult_data()
    {
        QTest::addColumn<std::optional<InterfaceType>>("interface");
        QTest::addColumn<bool>("expensive");
        QTest::addColumn<bool>("constrained");
        QTest::addColumn<int>("pathStatus");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        // Statuses travel as int columns and are cast back, so the enums need no meta-type
        // declaration.
        const int sat = int(PathStatus::satisfied);
        QTest::newRow("ethernet") << std::optional(InterfaceType::WiredEthernet) << false << false << sat << int(Status::ok) << "Ethernet";
        QTest::newRow("cellular") << std::optional(InterfaceType::Cellular) << false << false << sat << int(Status::warning) << "Cellular";
        // With expensive and constrained both set, their words follow the name in that order and
        // the path rates a warning.
        QTest::newRow("metered wifi, low data") << std::optional(InterfaceType::WiFi) << true << true << sat
                                                << int(Status::warning) << "Wi-Fi, expensive, low-data mode";
        // An unsatisfied path fails even on a wired interface, yet the value still names the
        // interface.
        QTest::newRow("unsatisfied wired") << std::optional(InterfaceType::WiredEthernet) << false << false
                                           << int(PathStatus::unsatisfied) << int(Status::fail) << "Ethernet";
        // With no interface reported, the value falls back to an em dash.
        QTest::newRow("no update in time") << std::optional<InterfaceType>() << false << false
                                           << int(PathStatus::requiresConnection) << int(Status::fail) << "\u2014";
        QTest::newRow("other") << std::optional(InterfaceType::Other) << false << false << sat << int(Status::ok) << "Other";
    }
    void pathResult()
    {
        QFETCH(std::optional<InterfaceType>, interface);
        QFETCH(bool, expensive);
        QFETCH(bool, constrained);
        QFETCH(int, pathStatus);
        // The braced list fills the snapshot as interface, expensive, constrained, status, so the
        // fetched values must stay in that order.
        const ProbeResult r = ProbeResults::path({interface, expensive, constrained, PathStatus(pathStatus)});
        QCOMPARE(r.kind, Kind::path);
        QTEST(int(r.status), "status");
        QTEST(r.value, "value");
    }

    void timedResults()
    {
        // The mDNS limit is inclusive: 2000 ms is still ok, and one millisecond more is a warning.
        QCOMPARE(ProbeResults::mdns(2000).status, Status::ok);
        QCOMPARE(ProbeResults::mdns(2000).value, QStringLiteral("2000 ms"));
        QCOMPARE(ProbeResults::mdns(2001).status, Status::warning);
        // A missing mDNS answer reads timeout, while a missing reachability answer reads no
        // answer.
        QCOMPARE(ProbeResults::mdns(std::nullopt).status, Status::fail);
        QCOMPARE(ProbeResults::mdns(std::nullopt).value, QStringLiteral("timeout"));
        // Zero is a real answer time, not a missing one.
        QCOMPARE(ProbeResults::reachability(0).value, QStringLiteral("0 ms"));
        QCOMPARE(ProbeResults::reachability(std::nullopt).status, Status::fail);
        QCOMPARE(ProbeResults::reachability(std::nullopt).value, QStringLiteral("no answer"));
    }

    void latency_data()
    {
        QTest::addColumn<QList<qint64>>("samples");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        // Sorted, the samples are 1, 2, 3, 4, 100, so the median is 3 and the jitter is 100 − 1 =
        // 99. A median of 3 alone would be ok, so the jitter makes this row a warning.
        QTest::newRow("one outlier") << QList<qint64>{1, 2, 3, 100, 4} << int(Status::warning)
                                     << "median 3 ms \u00B7 jitter 99 ms";
        // Sorted as 10, 30, the upper sample is taken, so the median is 30 and the spread is 20.
        QTest::newRow("even count takes upper middle") << QList<qint64>{30, 10} << int(Status::ok)
                                                       << "median 30 ms \u00B7 jitter 20 ms";
        QTest::newRow("median 50 ok") << QList<qint64>{50} << int(Status::ok) << "median 50 ms \u00B7 jitter 0 ms";
        // 50 ms is the last ok median and 51 ms is a warning.
        QTest::newRow("median 51 warning") << QList<qint64>{51} << int(Status::warning) << "median 51 ms \u00B7 jitter 0 ms";
        // Despite the row name, the upper middle of 151 and 152 gives a median of 152.
        QTest::newRow("median 151 fail") << QList<qint64>{151, 152} << int(Status::fail) << "median 152 ms \u00B7 jitter 1 ms";
        QTest::newRow("none") << QList<qint64>{} << int(Status::fail) << "no samples";
    }
    void latency()
    {
        QFETCH(QList<qint64>, samples);
        const ProbeResult r = ProbeResults::latency(samples);
        QTEST(int(r.status), "status");
        QTEST(r.value, "value");
    }

    void throughput()
    {
        // Twelve bytes count as a whole handshake; eleven shows as partial, and one byte rates a
        // warning.
        QCOMPARE(ProbeResults::throughput(12).status, Status::ok);
        QCOMPARE(ProbeResults::throughput(12).value, QStringLiteral("12 bytes (handshake ok)"));
        QCOMPARE(ProbeResults::throughput(11).value, QStringLiteral("11 bytes (partial handshake)"));
        QCOMPARE(ProbeResults::throughput(1).status, Status::warning);
        // Zero bytes alone are only a warning; passing true turns the same zero into a failure
        // shown as bad port.
        QCOMPARE(ProbeResults::throughput(0).value, QStringLiteral("no data"));
        QCOMPARE(ProbeResults::throughput(0).status, Status::warning);
        QCOMPARE(ProbeResults::throughput(0, true).value, QStringLiteral("bad port"));
        QCOMPARE(ProbeResults::throughput(0, true).status, Status::fail);
    }

    void wifi_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("value");
        // The channels follow 802.11 numbering: 2437 MHz is (2437 − 2407) / 5 = 6. -70 dBm is the
        // weakest signal still rated ok.
        QTest::newRow("-70 ok, 2.4") << -70 << 2437 << int(Status::ok) << "Home \u00B7 -70 dBm \u00B7 ch 6 (2.4 GHz)";
        // 2484 MHz breaks the five-megahertz step and must still map to channel 14. Signals from
        // -71 to -80 dBm rate a warning.
        QTest::newRow("-71 warning, ch 14") << -71 << 2484 << int(Status::warning) << "Home \u00B7 -71 dBm \u00B7 ch 14 (2.4 GHz)";
        QTest::newRow("-80 warning, 5") << -80 << 5180 << int(Status::warning) << "Home \u00B7 -80 dBm \u00B7 ch 36 (5 GHz)";
        // 5955 MHz is 6 GHz channel (5955 − 5950) / 5 = 1, and anything below -80 dBm fails.
        QTest::newRow("-81 fail, 6 ch 1") << -81 << 5955 << int(Status::fail) << "Home \u00B7 -81 dBm \u00B7 ch 1 (6 GHz)";
        // Low 6 GHz channel numbers are 6 GHz, not 2.4 GHz.
        QTest::newRow("6 GHz ch 37") << -60 << 6135 << int(Status::ok) << "Home \u00B7 -60 dBm \u00B7 ch 37 (6 GHz)";
        // 5885 MHz, (5885 − 5000) / 5 = 177, tops the 5 GHz range and must not be taken for 6 GHz.
        QTest::newRow("5.9 top") << -60 << 5885 << int(Status::ok) << "Home \u00B7 -60 dBm \u00B7 ch 177 (5 GHz)";
        QTest::newRow("no frequency") << -60 << 0 << int(Status::ok) << "Home \u00B7 -60 dBm \u00B7 ch 0 (\u2014)";
    }
    void wifi()
    {
        QFETCH(int, signal);
        QFETCH(int, frequency);
        const ProbeResult r = ProbeResults::wifi(WifiReading{QStringLiteral("Home"), signal, frequency});
        QCOMPARE(r.kind, Kind::wifi);
        QTEST(int(r.status), "status");
        QTEST(r.value, "value");
    }

    void wifiWithoutAssociation()
    {
        // Both a missing reading and one with an empty network name rate ok with an em dash,
        // whatever the signal.
        for (const std::optional<WifiReading> &reading : {std::optional<WifiReading>(), std::optional(WifiReading{QString(), -50, 2412})}) {
            const ProbeResult r = ProbeResults::wifi(reading);
            QCOMPARE(r.status, Status::ok);
            QCOMPARE(r.value, QStringLiteral("\u2014"));
        }
    }

    void verdict_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("signal");
        using S = DiagnosticVerdict::Signal;
        // An unreachable port decides the verdict even when every probe is ok.
        QTest::newRow("port down beats all") << QList<int>{0, 0} << false << "remote.diagnose.verdict.portDown" << int(S::fail);
        QTest::newRow("all ok") << QList<int>{0, 0, 0} << true << "remote.diagnose.verdict.networkOk" << int(S::ok);
        QTest::newRow("empty ok") << QList<int>{} << true << "remote.diagnose.verdict.networkOk" << int(S::ok);
        QTest::newRow("one warning") << QList<int>{0, 1, 0} << true << "remote.diagnose.verdict.networkMarginal" << int(S::warning);
        // A failing probe, such as an mDNS timeout, outweighs a warning and makes the network bad.
        QTest::newRow("mdns timeout counts") << QList<int>{0, 2, 1} << true << "remote.diagnose.verdict.networkBad" << int(S::fail);
    }
    void verdict()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(bool, reachable);
        QFETCH(QString, key);
        QList<ProbeResult> probes;
        for (int s : statuses)
            probes.append(ProbeResult::make(Kind::path, Status(s), {}));
        const DiagnosticVerdict v = ProbeResults::verdict(probes, reachable);
        QTEST(int(v.signal), "signal");
        QCOMPARE(v.summary, localized(key));
        QCOMPARE(v.detail, localized(key + QStringLiteral(".detail")));
        // If the lookup gave back the bare key, the comparisons above would still hold; this check
        // rules that out.
        QVERIFY2(v.summary != key, "the English table has the text");
    }

    void interfaceKinds()
    {
        // classify reads interfaces from this folder: each name gets a subfolder with a uevent
        // file and, optionally, wireless and device subfolders.
        QTemporaryDir sys;
        const auto make = [&](const char *name, const QByteArray &uevent, bool wirelessDir, bool device) {
            const QString folder = sys.filePath(QLatin1String(name));
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/uevent"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(uevent);
            if (wirelessDir)
                QDir().mkpath(folder + QStringLiteral("/wireless"));
            if (device)
                QDir().mkpath(folder + QStringLiteral("/device"));
        };
        // wlp2s0 is marked by DEVTYPE=wlan and wlan1 only by its wireless folder; both must come
        // out as WiFi.
        make("wlp2s0", "DEVTYPE=wlan\nINTERFACE=wlp2s0\n", false, true);
        make("wlan1", "INTERFACE=wlan1\n", true, true);
        make("wwan0", "DEVTYPE=wwan\n", false, true);
        // enp3s0 and veth0 differ only in the device folder: with it the result is WiredEthernet,
        // without it Other.
        make("enp3s0", "INTERFACE=enp3s0\n", false, true);
        make("veth0", "INTERFACE=veth0\n", false, false);
        const unsigned up = IFF_UP | IFF_RUNNING;
        using namespace InterfaceTypes;
        QCOMPARE(classify(QStringLiteral("wlp2s0"), up, ARPHRD_ETHER, sys.path()), InterfaceType::WiFi);
        QCOMPARE(classify(QStringLiteral("wlan1"), up, ARPHRD_ETHER, sys.path()), InterfaceType::WiFi);
        QCOMPARE(classify(QStringLiteral("wwan0"), up, ARPHRD_NONE, sys.path()), InterfaceType::Cellular);
        QCOMPARE(classify(QStringLiteral("enp3s0"), up, ARPHRD_ETHER, sys.path()), InterfaceType::WiredEthernet);
        QCOMPARE(classify(QStringLiteral("veth0"), up, ARPHRD_ETHER, sys.path()), InterfaceType::Other);
        // lo has no folder in the tree; the loopback flag and type alone make it Loopback.
        QCOMPARE(classify(QStringLiteral("lo"), up | IFF_LOOPBACK, ARPHRD_LOOPBACK, sys.path()), InterfaceType::Loopback);
        // A name with a parent-folder part has no entry in the tree and comes out as Other.
        QCOMPARE(classify(QStringLiteral("../etc"), up, ARPHRD_ETHER, sys.path()), InterfaceType::Other);
    }
};

ZORLA_TEST(TestProbeResults)
#include "tst_ProbeResults.moc"
