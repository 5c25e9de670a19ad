/*
 * Checks the TCP reachability probe, the choice of the machine's primary IPv4 address, the parsing
 * of a kernel route table and the host-name fallback. The probe tests go through probe(), which
 * records each answer and whether it came before probeTCP returned. It then keeps the event loop
 * turning long enough to catch a second answer. Tests that need a real link consult m_networkSkip,
 * filled once by initTestCase, and skip with its text when it is non-empty. The address-choice and
 * host-name tests are table driven and use no network.
 */
#include "common/TestMain.h"
#include "network/NetworkHelpers.h"
#include "platform/LocalHostName.h"
#include "platform/NetworkInterfaces.h"
#include "remote/TestNetwork.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace {

// Result of one probe. answers counts callback runs, so any value but 1 means a missing or
// repeated answer. answer and elapsedMs come from the latest run. answeredDuringCall is true when
// the callback ran before probeTCP returned.
struct ProbeRun {
    int answers = 0;
    bool answer = false;
    qint64 elapsedMs = 0;
    bool answeredDuringCall = false;
};

// With `pastTimeOut`, waits until after the time-out to see that nothing
// answers a second time.
ProbeRun probe(const QString &host, int port, double timeoutSeconds, bool pastTimeOut = false)
{
    QObject context;
    ProbeRun run;
    QElapsedTimer clock;
    clock.start();
    // Cleared right after probeTCP returns, so a callback that fires synchronously inside the call
    // still sees it true.
    bool inCall = true;
    NetworkHelpers::probeTCP(host, port, timeoutSeconds, &context, [&](bool ok) {
        ++run.answers;
        run.answer = ok;
        run.elapsedMs = clock.elapsed();
        run.answeredDuringCall = inCall;
    });
    inCall = false;
    (void)QTest::qWaitFor([&] { return run.answers > 0; }, 20000);
    // With pastTimeOut, a 3.0 s time-out answered after 40 ms gives left = 3000 + 200 - 40 = 3160
    // ms, so the wait runs 200 ms past the time-out; without pastTimeOut, left is 0.
    const qint64 left = pastTimeOut ? qint64(timeoutSeconds * 1000) + 200 - clock.elapsed() : 0;
    // There is always at least 50 ms more of event processing, so a second answer that closely
    // follows the first is still counted.
    QTest::qWait(int(std::max<qint64>(left, 50)));
    return run;
}

// Builds a test address from the given name and IP, then up, then a flag that is true only for the
// name lo, then hardware.
NetworkInterfaces::Address address(const char *name, const char *ip, bool hardware = true, bool up = true)
{
    return {QString::fromLatin1(name), QString::fromLatin1(ip), up, QByteArrayView(name) == "lo", hardware};
}

} // namespace

// Registers Snapshot with the meta-type system so it can be a QTest data column and be read with
// QFETCH.
Q_DECLARE_METATYPE(NetworkInterfaces::Snapshot)

class TestNetworkHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Non-empty when the test network cannot be entered; only the tests that need it skip, and
        // the rest run regardless.
        m_networkSkip = TestNetwork::enter();
    }

    void probeAnswersOnceAndNeverDuringTheCall_data()
    {
        QTest::addColumn<int>("port"); // 0: the listener's port; -2: a closed port
        QTest::addColumn<bool>("expected");
        QTest::newRow("listener") << 0 << true;
        QTest::newRow("closed port") << -2 << false;
        // -3 stands for port 0 itself, since 0 in this column already means the listener's port.
        QTest::newRow("port 0") << -3 << false;
        QTest::newRow("port 65536") << 65536 << false;
        QTest::newRow("negative port") << -1 << false;
    }
    void probeAnswersOnceAndNeverDuringTheCall()
    {
        QFETCH(int, port);
        QFETCH(bool, expected);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        if (port == 0)
            port = server.serverPort();
        else if (port == -3)
            port = 0;
        // Takes the port the listener was given, then closes it, so the probe meets a port nothing
        // holds and should be refused quickly.
        if (port == -2) {
            port = server.serverPort();
            server.close();
        }
        // A long time-out: a listener or a refusal must answer well before it.
        const ProbeRun run = probe(QStringLiteral("127.0.0.1"), port, 3.0, expected);
        // Only the listener row waits past the 3 s time-out, because pastTimeOut is expected, so a
        // count of 1 also shows that no late answer followed the success.
        QCOMPARE(run.answers, 1);
        QCOMPARE(run.answer, expected);
        QVERIFY(!run.answeredDuringCall);
        // Both answers must arrive at least 500 ms before the 3 s time-out, so neither may come
        // from the timer.
        QVERIFY2(run.elapsedMs < 2500, qPrintable(QString::number(run.elapsedMs)));
    }

    void probeByHostNameIncludesTheLookUp()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Resolving localhost happens in the same call, so the 3 s time-out covers the lookup and
        // the connect together.
        const ProbeRun run = probe(QStringLiteral("localhost"), server.serverPort(), 3.0);
        QCOMPARE(run.answers, 1);
        QVERIFY(run.answer);
    }

    void silentHostAnswersFalseAtTheTimeOut()
    {
        if (!m_networkSkip.isEmpty())
            QSKIP(qPrintable(m_networkSkip));
        const QString why = TestNetwork::addLink();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Nobody holds 192.0.2.20 on the private link: the connect hangs.
        const ProbeRun run = probe(QStringLiteral("192.0.2.20"), 5900, 0.8, true);
        QCOMPARE(run.answers, 1);
        QCOMPARE(run.answer, false);
        // 700 ms against a 0.8 s time-out leaves 100 ms of slack for timer coarseness.
        QVERIFY2(run.elapsedMs >= 700, qPrintable(QString::number(run.elapsedMs)));
    }

    void probeAnswersNothingToADestroyedContext()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int answers = 0;
        {
            QObject context;
            // The context dies at the end of this block, before the connect can finish; the 300 ms
            // wait below gives a live callback time to run, and the count must stay 0.
            NetworkHelpers::probeTCP(QStringLiteral("127.0.0.1"), server.serverPort(), 2.0, &context,
                                     [&](bool) { ++answers; });
        }
        QTest::qWait(300);
        QCOMPARE(answers, 0);
    }

    void primaryAddressChoice_data()
    {
        using NI = NetworkInterfaces::Snapshot;
        QTest::addColumn<NI>("snapshot");
        QTest::addColumn<QString>("expected"); // empty: none
        // Each snapshot lists addresses, then default routes as interface name and metric. Here
        // enp3s0's metric 100 beats wlp2s0's 600, even though wlp2s0 comes first in the list.
        QTest::newRow("lowest-metric default route wins over list order")
            << NI{{address("wlp2s0", "192.168.1.30"), address("enp3s0", "10.0.0.7")},
                  {{QStringLiteral("wlp2s0"), 600}, {QStringLiteral("enp3s0"), 100}}}
            << QStringLiteral("10.0.0.7");
        // wg0 is built with hardware false, so its metric-0 route is ignored and eth0's route
        // decides.
        QTest::newRow("a VPN's default route is passed over")
            << NI{{address("wg0", "10.8.0.2", false), address("eth0", "192.168.1.40")},
                  {{QStringLiteral("wg0"), 0}, {QStringLiteral("eth0"), 100}}}
            << QStringLiteral("192.168.1.40");
        // lo is loopback and eth0 is down, so enp7s0 is the first eligible entry and wins over
        // enp8s0 by position.
        QTest::newRow("no route: first up hardware interface in list order")
            << NI{{address("lo", "127.0.0.1"), address("eth0", "192.168.9.9", true, false),
                   address("enp7s0", "192.168.1.20"), address("enp8s0", "10.0.0.5")},
                  {}}
            << QStringLiteral("192.168.1.20");
        QTest::newRow("no route: interfaces without a device never count")
            << NI{{address("dummy0", "192.0.2.10", false)}, {}} << QString();
        QTest::newRow("link-local and virtual interfaces never count")
            << NI{{address("eth0", "169.254.10.2"), address("docker0", "172.17.0.1"), address("br-1a2b", "172.18.0.1"),
                   address("veth12", "10.1.1.1"), address("virbr0", "192.168.122.1"), address("tun0", "10.9.0.1"),
                   address("lo", "127.0.0.1")},
                  {{QStringLiteral("docker0"), 0}, {QStringLiteral("eth0"), 10}}}
            << QString();
        // The only default route names ppp0, which has no address in the list, so the choice falls
        // back to list order.
        QTest::newRow("default route through an interface without IPv4 falls back")
            << NI{{address("wlan0", "192.168.0.12")}, {{QStringLiteral("ppp0"), 0}}} << QStringLiteral("192.168.0.12");
    }
    void primaryAddressChoice()
    {
        QFETCH(NetworkInterfaces::Snapshot, snapshot);
        QFETCH(QString, expected);
        // value_or turns "no choice" into an empty string, to match the empty expected values.
        QCOMPARE(NetworkInterfaces::primaryIPv4(snapshot).value_or(QString()), expected);
    }

    void defaultRoutesFromTheKernelTable()
    {
        const QByteArray table = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                 "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                 "enp3s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                                 "enp3s0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                                 "eth9\t00000000\t0100000A\t0002\t0\t0\t1\t00000000\t0\t0\t0\n";
        const auto routes = NetworkInterfaces::parseDefaultRoutes(table);
        // Of the four data rows, two come back, in table order: the wlp2s0 and enp3s0 rows with an
        // all-zero destination and flags 0003. The enp3s0 row with a non-zero destination and the
        // eth9 row with flags 0002 are dropped.
        QCOMPARE(routes.size(), 2);
        QCOMPARE(routes.at(0).interfaceName, QStringLiteral("wlp2s0"));
        QCOMPARE(routes.at(0).metric, 600u);
        QCOMPARE(routes.at(1).interfaceName, QStringLiteral("enp3s0"));
    }

    void addressesOfThisMachine()
    {
        if (!m_networkSkip.isEmpty())
            QSKIP(qPrintable(m_networkSkip));
        const QString why = TestNetwork::addLink();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString kernelName = [] {
            // The buffer is zeroed and gethostname may fill at most 255 bytes, so the name stays
            // terminated even if it is cut short.
            char buffer[256] = {};
            ::gethostname(buffer, sizeof buffer - 1);
            return QString::fromLocal8Bit(buffer);
        }();
        // The expected host name is the kernel-name fallback, because the test's environment
        // leaves no system bus to ask.
        const QString localName = LocalHostName::fromKernelHostName(kernelName).value_or(QString());

        TestNetwork::setDefaultRoute(false); // fails harmlessly when there is none
        // Only loopback and a link without a device: no primary address.
        QCOMPARE(NetworkHelpers::primaryIPv4Address(), std::nullopt);
        QCOMPARE(NetworkHelpers::localHostName().value_or(QString()), localName);
        // With no primary address the service URL uses the host name, so the URL is checked only
        // when a fallback name exists.
        if (!localName.isEmpty())
            QCOMPARE(NetworkHelpers::localServiceURL(3000).value_or(QString()), QStringLiteral("http://%1:3000").arg(localName));

        QVERIFY(TestNetwork::setDefaultRoute(true));
        // Once a default route exists, the link's address becomes primary and replaces the host
        // name in the URL.
        QCOMPARE(NetworkHelpers::primaryIPv4Address().value_or(QString()), QStringLiteral("192.0.2.10"));
        QCOMPARE(NetworkHelpers::localServiceURL(3000).value_or(QString()), QStringLiteral("http://192.0.2.10:3000"));
        QVERIFY(TestNetwork::setDefaultRoute(false));
    }

    void kernelHostNameFallback_data()
    {
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("workstation") << QStringLiteral("workstation.local");
        // Only the first label is kept, with .local added to it.
        QTest::newRow("qualified") << QStringLiteral("build7.lab.example.org") << QStringLiteral("build7.local");
        QTest::newRow("empty") << QString() << QString();
        // A leading dot leaves an empty first label, which gives no name.
        QTest::newRow("dot only") << QStringLiteral(".example") << QString();
    }
    void kernelHostNameFallback()
    {
        QFETCH(QString, hostName);
        QFETCH(QString, expected);
        QCOMPARE(LocalHostName::fromKernelHostName(hostName).value_or(QString()), expected);
    }

private:
    // Reason to skip the tests that need a network; empty when the test network was entered.
    QString m_networkSkip;
};

// No Avahi on a bus of the host: the host-name answers come from the kernel.
ZORLA_TEST_WITH(TestNetworkHelpers, {"DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path={dir}/no-system-bus")})
#include "tst_NetworkHelpers.moc"
