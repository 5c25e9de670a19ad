/*
 * Checks ListeningSockets against real sockets on loopback, using lsof's answer for the same port
 * as the reference. lsofListeners asks lsof for the pids listening on one TCP port, and found
 * reduces firstListeners to one optional pid for one port. The tests cover these cases: both
 * loopback families, and a client's port that is open but not listening. They also cover a port
 * that is closed, reopened and closed again, and a listener that a child inherits. The last checks
 * that candidate pids are looked at before any walk through all processes, which the walked flag
 * reports.
 */
#include "common/TestMain.h"
#include "platform/ListeningSockets.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <unistd.h>

// Real listeners on loopback, compared with what lsof says of the same port.
class TestListeningSockets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void findsListenersAsLsofDoes_data();
    void findsListenersAsLsofDoes();
    void portOpenedBetweenTwoPasses();
    void sharedListenerGoesToTheLowestPid();
    void candidatesAreLookedIntoFirst_data();
    void candidatesAreLookedIntoFirst();
};

namespace {

// Runs lsof with -n and -P so no names are looked up, and with -t so it prints bare pids, one per
// line; only sockets in LISTEN state are kept. The list is empty when nothing listens or when lsof
// does not finish within 30 s.
QList<qint32> lsofListeners(quint16 port)
{
    QProcess lsof;
    lsof.start(QStringLiteral("lsof"), {QStringLiteral("-nP"), QStringLiteral("-t"), QStringLiteral("-iTCP:%1").arg(port),
                                        QStringLiteral("-sTCP:LISTEN")});
    // waitForFinished also returns false when lsof cannot be started, so a missing lsof gives the
    // empty list rather than a hang.
    if (!lsof.waitForFinished(30000))
        return {};
    QList<qint32> pids;
    // Splitting on '\n' leaves an empty last piece after the final newline; the emptiness check
    // after trimming drops it.
    for (const QByteArray &line : lsof.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toInt());
    return pids;
}

// Turns "no entry" into nullopt so that it compares unlike any pid; value() alone would return 0
// for a missing port.
std::optional<qint32> found(quint16 port)
{
    const QHash<quint16, qint32> listeners = ListeningSockets::firstListeners({port});
    return listeners.contains(port) ? std::optional<qint32>(listeners.value(port)) : std::nullopt;
}

} // namespace

// Each row runs the test once, for IPv4 and then for IPv6 loopback.
void TestListeningSockets::findsListenersAsLsofDoes_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::newRow("IPv4") << QHostAddress(QHostAddress::LocalHost);
    QTest::newRow("IPv6") << QHostAddress(QHostAddress::LocalHostIPv6);
}

void TestListeningSockets::findsListenersAsLsofDoes()
{
    QFETCH(QHostAddress, address);
    QTcpServer server;
    // Hosts without IPv6 loopback cannot bind ::1, so that row is skipped rather than failed.
    if (!server.listen(address, 0))
        QSKIP("no such loopback address here");
    // A connected client's own port is no listener.
    QTcpSocket client;
    client.connectToHost(address, server.serverPort());
    QVERIFY(client.waitForConnected(30000));
    // The test waits until the server holds the connection, so both ends exist before the scan.
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 30000);
    // The client's local port belongs to an established connection, not a listener, so it is the
    // negative case.
    const quint16 clientPort = client.localPort();

    // Both ports go into one call. The server's port must map to this process, and the client's
    // port must get no entry at all.
    const QHash<quint16, qint32> listeners = ListeningSockets::firstListeners({server.serverPort(), clientPort});
    QCOMPARE(listeners.value(server.serverPort()), qint32(::getpid()));
    QVERIFY(!listeners.contains(clientPort));
    // lsof must name exactly the one pid that firstListeners chose for the server port.
    QCOMPARE(QList<qint32>{listeners.value(server.serverPort())}, lsofListeners(server.serverPort()));
    QCOMPARE(lsofListeners(clientPort), QList<qint32>());
}

// Each call must reflect the port's state at that moment. After close, reopen and close on the
// same port, the answers go nullopt, this pid, nullopt, so nothing from an earlier call may be
// reused.
void TestListeningSockets::portOpenedBetweenTwoPasses()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    QCOMPARE(found(port), std::nullopt);
    QVERIFY(server.listen(QHostAddress::LocalHost, port));
    QCOMPARE(found(port), std::optional<qint32>(::getpid()));
    server.close();
    QCOMPARE(found(port), std::nullopt);
}

void TestListeningSockets::sharedListenerGoesToTheLowestPid()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // A child that inherits the listening socket (dup drops close-on-exec).
    const int inherited = ::dup(int(server.socketDescriptor()));
    QVERIFY(inherited >= 0);
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    QVERIFY(child.waitForStarted(30000));
    ::close(inherited);
    const QList<qint32> lsof = lsofListeners(server.serverPort());
    // lsof sees both holders, and one of them is the child.
    QCOMPARE(lsof.size(), 2);
    QVERIFY(lsof.contains(qint32(child.processId())));
    // With two holders, firstListeners must give the smaller of the two pids.
    QCOMPARE(found(server.serverPort()), std::optional<qint32>(std::min(lsof.at(0), lsof.at(1))));
    // The test also expects lsof's first line to be that pid, so lsof and firstListeners agree on
    // the order.
    QCOMPARE(found(server.serverPort()), std::optional<qint32>(lsof.first()));
    // The child is killed and reaped so that the shared listener does not outlive the test.
    child.kill();
    child.waitForFinished(30000);
}

void TestListeningSockets::candidatesAreLookedIntoFirst_data()
{
    QTest::addColumn<bool>("candidate"); // the listener is among the candidates
    QTest::newRow("a candidate's listener") << true;
    QTest::newRow("a stranger's listener") << false;
}

// A listener among the candidates (the program's family) is named without
// reading any other process; only a stranger's costs the walk through all.
void TestListeningSockets::candidatesAreLookedIntoFirst()
{
    QFETCH(bool, candidate);
    QProcess listener;
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(QStringLiteral("python3"),
                   {QStringLiteral("-c"), QStringLiteral("import socket,sys,time\n"
                                                         "s=socket.socket(); s.bind(('127.0.0.1',0)); s.listen()\n"
                                                         "print(s.getsockname()[1], flush=True); time.sleep(60)")});
    QVERIFY(listener.waitForReadyRead(30000));
    // The child prints the number and a newline. A line that does not parse gives 0, which the
    // next check rejects.
    const quint16 port = quint16(listener.readAllStandardOutput().trimmed().toUInt());
    QVERIFY(port > 0);
    const qint32 pid = qint32(listener.processId());
    // Starting from true means a false afterwards can only come from listeners() clearing it.
    bool walked = true;
    const QList<qint32> candidates =
        candidate ? QList<qint32>{qint32(::getpid()), pid} : QList<qint32>{qint32(::getpid())};
    const QHash<quint16, QList<qint32>> found =
        ListeningSockets::listeners({port}, [&candidates] { return candidates; }, &walked);
    // listeners() gives every holder of the port; here only the Python child holds it.
    QCOMPARE(found.value(port), QList<qint32>{pid});
    // The walk happens exactly when the listener is not among the candidates.
    QCOMPARE(walked, !candidate);
    listener.kill();
    listener.waitForFinished(30000);
}

ZORLA_TEST(TestListeningSockets)
#include "tst_ListeningSockets.moc"
