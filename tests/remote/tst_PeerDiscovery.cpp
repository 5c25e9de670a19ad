/*
 * Tests PeerDiscovery, ResolveConnect and AvahiResolver. A ScriptedBrowser, handed to
 * PeerDiscovery through its factory, lets one test feed per-interface add and remove reports
 * directly. EventLog records every discovery signal as a text line, so whole sequences can be
 * compared. The network tests need a private link with a far address and a TestAvahi daemon, set
 * up once in initTestCase. Any failure there is kept in m_skip, and those tests skip with it. The
 * test that stops the daemon comes last, because tests run after it would find no daemon.
 */
#include "common/FdCapture.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "network/NetworkHelpers.h"
#include "network/ResolveConnect.h"
#include "platform/AvahiResolver.h"
#include "remote/PeerDiscovery.h"
#include "remote/TestAvahi.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// A browser whose reports the test makes.
class ScriptedBrowser : public ServiceBrowser
{
public:
    // Only records the service type PeerDiscovery asks for; no real browsing starts.
    void start(const QString &type) override { startedWith = type; }
    // Stopping only emits the "cancelled" state change; there is nothing else to tear down.
    void stop() override { Q_EMIT stateChanged(QStringLiteral("cancelled")); }
    void add(const char *name, int interfaceIndex, int protocol) { Q_EMIT added(report(name, interfaceIndex, protocol)); }
    void remove(const char *name, int interfaceIndex, int protocol) { Q_EMIT removed(report(name, interfaceIndex, protocol)); }
    QString startedWith;

private:
    // Every report is for _rfb._tcp in the local domain; only the name, interface index and
    // protocol vary.
    static Report report(const char *name, int i, int p)
    {
        return {i, p, QString::fromUtf8(name), QStringLiteral("_rfb._tcp"), QStringLiteral("local")};
    }
};

// Every event of a discovery as one line each.
struct EventLog {
    // The lambdas capture this, so the log must outlive every signal the discovery emits.
    explicit EventLog(PeerDiscovery &discovery)
    {
        QObject::connect(&discovery, &PeerDiscovery::appeared, [this](const RemotePeer &p) {
            lines << QStringLiteral("appeared %1 %2 %3").arg(p.name, p.hostname.value_or(QString())).arg(p.port.value_or(0));
            // Each peer that appears must have the deviceId of its name as its id, a last-seen
            // time and no remembered username.
            QVERIFY(p.id == PeerDiscovery::deviceId(p.name));
            QVERIFY(p.lastSeenAt && !p.lastUsername);
        });
        QObject::connect(&discovery, &PeerDiscovery::updated, [this](const RemotePeer &p) { lines << QStringLiteral("updated ") + p.name; });
        QObject::connect(&discovery, &PeerDiscovery::disappeared, [this](const QUuid &id) {
            // Upper case without braces, the same form idText builds, so the lines compare as
            // plain strings.
            lines << QStringLiteral("disappeared ") + id.toString(QUuid::WithoutBraces).toUpper();
        });
        QObject::connect(&discovery, &PeerDiscovery::finished, [this] { lines << QStringLiteral("finished"); });
    }
    int count(const QString &prefix) const
    {
        // Counts the lines that begin with a prefix, such as "appeared" or "updated".
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
    QStringList lines;
};

QString idText(const char *name)
{
    return PeerDiscovery::deviceId(QString::fromUtf8(name)).toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

class TestPeerDiscovery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each setup step runs only if the steps before it left m_skip empty; a non-empty m_skip is
    // the reason every network test skips with.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        // TestNetwork::enter and addLink each return a skip reason, which is empty on success.
        m_skip = TestNetwork::enter();
        if (m_skip.isEmpty())
            m_skip = TestNetwork::addLink();
        if (m_skip.isEmpty() && !TestNetwork::addFarAddress())
            m_skip = QStringLiteral("cannot address the far end of the link");
        if (m_skip.isEmpty()) {
            m_avahi = std::make_unique<TestAvahi>(m_env->path("avahi"));
            // why() gives the daemon's failure reason, or an empty string when it is running.
            m_skip = m_avahi->why();
        }
    }
    void cleanupTestCase()
    {
        // Destroys the daemon before the environment that holds its directory.
        m_avahi.reset();
        m_env.reset();
    }

    void deviceIdFold_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << QString() << QStringLiteral("00000000-0000-4000-8000-000000000000");
        // The name's bytes fill the id from the start and the rest is zero, apart from the version
        // nibble 4 and the variant bits 8.
        QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("61626300-0000-4000-8000-000000000000");
        QTest::newRow("abcdefa") << QStringLiteral("abcdefa") << QStringLiteral("61626364-6566-4100-8000-000000000000");
        // With "a" or "q" as the seventh byte the two ids are the same, because that byte's high
        // four bits are replaced by the version, 4.
        QTest::newRow("abcdefq") << QStringLiteral("abcdefq") << QStringLiteral("61626364-6566-4100-8000-000000000000");
        // "Studio1" and "StudioA" collide the same way, through their seventh byte.
        QTest::newRow("Studio1") << QStringLiteral("Studio1") << idText("StudioA");
        // Two equal 16-byte blocks appended to a name cancel out in the fold, leaving the id of
        // the name alone.
        QTest::newRow("name and 32 equal bytes") << QStringLiteral("Office") + QString(32, QLatin1Char('x')) << idText("Office");
    }
    void deviceIdFold()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QCOMPARE(PeerDiscovery::deviceId(name).toString(QUuid::WithoutBraces).toUpper(), id);
    }

    void reportsPerInterfaceAreCountedPerName()
    {
        ScriptedBrowser *browser = nullptr;
        // The factory has been called by the time start returns; it keeps a raw pointer so the
        // test can drive the browser that PeerDiscovery owns.
        PeerDiscovery discovery([&] {
            auto made = std::make_unique<ScriptedBrowser>();
            browser = made.get();
            return made;
        });
        EventLog log(discovery);
        discovery.start();
        QCOMPARE(browser->startedWith, QStringLiteral("_rfb._tcp"));
        // Three reports of Office (two interfaces, two protocols) give one appearance and then two
        // updates; Office disappears only when the last of its reports is removed.
        browser->add("Office", 2, 0);
        browser->add("Office", 2, 1);
        browser->add("Office", 3, 0);
        browser->add("Lab", 2, 0);
        browser->remove("Office", 2, 1);
        browser->remove("Office", 9, 9); // never reported: nothing
        browser->remove("Office", 2, 0);
        browser->remove("Office", 3, 0);
        // The second stop adds no second "finished" line.
        discovery.stop();
        discovery.stop();
        // The appeared lines show name.local and port 5900, although the scripted reports carry
        // neither a host nor a port.
        QCOMPARE(log.lines, (QStringList{QStringLiteral("appeared Office Office.local 5900"), QStringLiteral("updated Office"),
                                         QStringLiteral("updated Office"), QStringLiteral("appeared Lab Lab.local 5900"),
                                         QStringLiteral("updated Office"), QStringLiteral("updated Office"),
                                         QStringLiteral("disappeared ") + idText("Office"), QStringLiteral("finished")}));
        // A new browse starts from nothing.
        discovery.start();
        // The restart made a new browser through the factory; a name seen before appears anew
        // instead of being updated.
        browser->add("Lab", 2, 0);
        QCOMPARE(log.lines.last(), QStringLiteral("appeared Lab Lab.local 5900"));
    }

    void discoversAndLosesPublishedServices()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // Captures stderr so the browser's logged state changes can be checked at the end.
        FdCapture capture(STDERR_FILENO);
        PeerDiscovery discovery;
        EventLog log(discovery);
        discovery.start();
        // One _rfb._tcp and one _ipp._tcp service are published; only the first is of the type
        // being browsed.
        QVERIFY(m_avahi->publish(QStringLiteral("Office Desk"), QStringLiteral("_rfb._tcp"), 5999));
        QVERIFY(m_avahi->publish(QStringLiteral("Printer"), QStringLiteral("_ipp._tcp"), 631));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("appeared")) == 1, 15000);
        // The appeared line shows the default port 5900, not the published 5999, and name.local as
        // the host name.
        QCOMPARE(log.lines.first(), QStringLiteral("appeared Office Desk Office Desk.local 5900"));
        // Reported on zv0, zv1 and loopback, over two protocols: still one peer.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("updated")) >= 2, 10000);
        m_avahi->withdraw(QStringLiteral("Office Desk"));
        // The peer disappears once, and only after all of its interface reports are withdrawn.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("disappeared")) == 1, 15000);
        QCOMPARE(log.lines.last(), QStringLiteral("disappeared ") + idText("Office Desk"));
        QCOMPARE(log.count(QStringLiteral("appeared")), 1);
        discovery.stop();
        // The events are counted at stop; a service published afterwards must add none within 500
        // ms.
        const int events = log.lines.size();
        QVERIFY(m_avahi->publish(QStringLiteral("Late"), QStringLiteral("_rfb._tcp"), 5998));
        QTest::qWait(500);
        QCOMPARE(log.lines.size(), events); // nothing after stop
        QCOMPARE(log.lines.last(), QStringLiteral("finished"));
        m_avahi->withdraw(QStringLiteral("Late"));
        const QString text = capture.text();
        // Both the ready state and the cancelled state must have been logged.
        QVERIFY2(text.contains(QStringLiteral("[PeerDiscovery] browser state: ready")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("[PeerDiscovery] browser state: cancelled")), qPrintable(text));
    }

    void hostNameComesFromTheDaemon()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // The local host name is the one the test daemon announces.
        QCOMPARE(NetworkHelpers::localHostName(), std::optional(QStringLiteral("zorlatest.local")));
    }

    void resolvesAndConnects()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QTcpServer server;
        // Listens on every address, so the connection is accepted whichever address the name
        // resolves to, on the test link or on loopback.
        QVERIFY(server.listen(QHostAddress::Any));
        QVERIFY(m_avahi->publish(QStringLiteral("Studio"), QStringLiteral("_rfb._tcp"), server.serverPort()));
        QObject context;
        std::optional<std::optional<ResolveConnect::Resolved>> result;
        // The answer must come asynchronously, so result is still empty straight after the call.
        ResolveConnect::resolveEndpoint({QStringLiteral("Studio")}, 5.0, &context, [&](auto r) { result = r; });
        QVERIFY(!result);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        QVERIFY(result->has_value());
        const ResolveConnect::Resolved found = **result;
        // The host is either on the test link's 192.0.2.x network or on loopback.
        QVERIFY2(found.host.startsWith(QStringLiteral("192.0.2.")) || found.host == QStringLiteral("127.0.0.1"), qPrintable(found.host));
        QCOMPARE(found.port, server.serverPort());

        // Any IP version: an IPv6 answer carries its interface.
        result.reset();
        ResolveConnect::singleResolveOnce({QStringLiteral("Studio")}, ResolveConnect::IpVersion::any, 5.0, &context,
                                          [&](auto r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 15000);
        QVERIFY(result->has_value());
        // An IPv6 host (one with ':') must carry a zone ('%'), and an IPv4 host carries neither.
        QVERIFY((*result)->host.contains(QLatin1Char(':')) == (*result)->host.contains(QLatin1Char('%')));
        m_avahi->withdraw(QStringLiteral("Studio"));
    }

    void unresolvableOrClosedGivesNothing_data()
    {
        QTest::addColumn<bool>("published"); // published on a port nobody listens on
        QTest::newRow("unknown service") << false;
        QTest::newRow("closed port") << true;
    }
    void unresolvableOrClosedGivesNothing()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        QFETCH(bool, published);
        // Port 9 is published with no listener, so the name resolves but connecting fails.
        if (published)
            QVERIFY(m_avahi->publish(QStringLiteral("Closed"), QStringLiteral("_rfb._tcp"), 9));
        QObject context;
        int answers = 0;
        std::optional<ResolveConnect::Resolved> answer;
        QElapsedTimer clock;
        clock.start();
        ResolveConnect::singleResolveOnce({published ? QStringLiteral("Closed") : QStringLiteral("Nobody")},
                                          ResolveConnect::IpVersion::v4, 1.5, &context, [&](auto r) {
                                              ++answers;
                                              answer = r;
                                          });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 10000);
        // Waits until 1.7 s after the start, past the 1.5 s limit; for example, an answer after
        // 0.4 s leads to a further wait of 1.3 s, so any second answer from the time-out would be
        // counted.
        QTest::qWait(1700 - int(std::min<qint64>(clock.elapsed(), 1700))); // the time-out answers no second time
        QCOMPARE(answers, 1);
        QCOMPARE(answer, std::nullopt);
        m_avahi->withdraw(QStringLiteral("Closed"));
    }

    void hostTextOfResolvedAddresses()
    {
        // An IPv4 host ignores the interface, a link-local IPv6 host gets %interface appended, and
        // a global IPv6 host stays as it is.
        QCOMPARE(AvahiResolver::hostText(QHostAddress(QStringLiteral("192.0.2.4")), QStringLiteral("zv0")), QStringLiteral("192.0.2.4"));
        QCOMPARE(AvahiResolver::hostText(QHostAddress(QStringLiteral("fe80::1")), QStringLiteral("zv0")), QStringLiteral("fe80::1%zv0"));
        QCOMPARE(AvahiResolver::hostText(QHostAddress(QStringLiteral("2001:db8::1")), QStringLiteral("zv0")), QStringLiteral("2001:db8::1"));
    }

    void connectTime()
    {
        QTcpServer server;
        // A listening loopback server has to accept well within the 3 s limit.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject context;
        std::optional<std::optional<qint64>> ms;
        ResolveConnect::tcpConnectTime(QStringLiteral("127.0.0.1"), server.serverPort(), 3.0, &context, [&](auto r) { ms = r; });
        QTRY_VERIFY_WITH_TIMEOUT(ms.has_value(), 5000);
        QVERIFY(ms->has_value() && **ms >= 0 && **ms < 3000);
        // Keeps the port number and then closes the server, so that port refuses connections.
        const quint16 closed = server.serverPort();
        server.close();
        // Three bad targets: the port just closed, port 0, and 70000, which is beyond the 16-bit
        // range; each must answer nullopt well before the 3 s time-out.
        for (int port : {int(closed), 0, 70000}) {
            ms.reset();
            ResolveConnect::tcpConnectTime(QStringLiteral("127.0.0.1"), port, 3.0, &context, [&](auto r) { ms = r; });
            QTRY_VERIFY_WITH_TIMEOUT(ms.has_value(), 2500); // refused and bad ports answer before the time-out
            QCOMPARE(*ms, std::nullopt);
        }
    }

    // Last: it ends the daemon. (The bus address cannot be changed instead:
    // libdbus reads it once per process.)
    void withoutDaemonTheBrowserFailsOnce()
    {
        if (!m_skip.isEmpty())
            QSKIP(qPrintable(m_skip));
        // From here on no daemon answers on the system bus.
        m_avahi->stopDaemon();
        FdCapture capture(STDERR_FILENO);
        PeerDiscovery discovery;
        EventLog log(discovery);
        discovery.start();
        QObject context;
        std::optional<std::optional<ResolveConnect::Resolved>> result;
        // The 30 s limit must not be waited out: with no daemon, the answer comes within 5 s.
        ResolveConnect::resolveEndpoint({QStringLiteral("Office")}, 30.0, &context, [&](auto r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 5000); // no daemon answers at once, not at the time-out
        QCOMPARE(*result, std::nullopt);
        QTest::qWait(300);
        // Exactly one failed state is logged, and the discovery stays browsing until it is
        // stopped.
        QVERIFY(discovery.isBrowsing()); // open until stopped, no retry
        discovery.stop();
        const QString text = capture.text();
        QCOMPARE(text.count(QStringLiteral("[PeerDiscovery] browser state: failed(")), 1);
        QVERIFY2(text.contains(QStringLiteral("[PeerDiscovery] browser state: failed(Daemon not running)")), qPrintable(text));
        // No peer events at all, only the "finished" line after stop.
        QCOMPARE(log.lines, QStringList{QStringLiteral("finished")});
    }

private:
    // The temporary environment for the whole test case; the daemon's directory lies inside it.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestAvahi> m_avahi;
    // Empty when the network and the daemon are ready; otherwise the reason every network test
    // skips with.
    QString m_skip;
};

// The Avahi daemon's system bus.
ZORLA_TEST_WITH(TestPeerDiscovery, {"DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path={dir}/system-bus")})
#include "tst_PeerDiscovery.moc"
