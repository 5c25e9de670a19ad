#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/RuntimeFixtures.h"

#include <QProcess>

#include <unistd.h>

using namespace RuntimeFixtures;

class TestPortTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesPidLines_data();
    void parsesPidLines();
    void probeFindsListenersOnly();
    void killPortEndsListenerGroupAndSparesClient();
    void killPortEscalatesToSigkill();
    void killPortSparesThisProgram();

private:
    void killPort(const PortKiller &killer, qint64 port);
    PortScannerService m_scanner;
};

void TestPortTools::parsesPidLines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<qint32>>("pids");
    QTest::newRow("empty") << QByteArray() << QList<qint32>();
    QTest::newRow("line feed and blanks") << QByteArray("  4242 \n") << QList<qint32>{4242};
    QTest::newRow("several, repeated") << QByteArray("12\n34\n12\n") << QList<qint32>{12, 34};
    QTest::newRow("not numbers") << QByteArray("lsof: WARNING\n+\n99999999999\n0x10\n") << QList<qint32>();
}

void TestPortTools::parsesPidLines()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<qint32>, pids);
    QCOMPARE(PortScannerService::parsePids(output), pids);
}

void TestPortTools::probeFindsListenersOnly()
{
    const quint16 port = freePort();
    QVERIFY(listenersOf(m_scanner, port).isEmpty());
    auto server = startHelper({"listen:" + QString::number(port), "hold"});
    QVERIFY(waitForListener(m_scanner, port));
    auto client = startHelper({"connect:" + QString::number(port), "hold"});
    QTest::qWait(200);
    QCOMPARE(listenersOf(m_scanner, port), QList<qint32>{server->pid()});
    QVERIFY(listenersOf(m_scanner, 0).isEmpty());
    QVERIFY(listenersOf(m_scanner, 70000).isEmpty());
    endChild(client.get());
    endChild(server.get());
}

void TestPortTools::killPort(const PortKiller &killer, qint64 port)
{
    QObject context;
    bool done = false;
    killer.killPort(port, &context, [&] { done = true; });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
}

void TestPortTools::killPortEndsListenerGroupAndSparesClient()
{
    const quint16 port = freePort();
    auto server = startHelper({"listen:" + QString::number(port), "hold"});
    QVERIFY(waitForListener(m_scanner, port));
    auto client = startHelper({"connect:" + QString::number(port), "hold"});
    QTest::qWait(200);

    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), port);
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("[killPortSync] port=%1 start").arg(port)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[killPortSync] SIGTERM group %1 (listener %1) ok").arg(server->pid())), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[killPortSync] port %1 freed after SIGTERM").arg(port)), qPrintable(log));
    QVERIFY(QTest::qWaitFor([&] { return !server->isRunning(); }, 5000));
    QCOMPARE(server->terminationStatus(), int(SIGTERM));
    QVERIFY(client->isRunning());
    endChild(client.get());

    FdCapture again(STDERR_FILENO);
    killPort(PortKiller(&m_scanner), port);
    QVERIFY(again.text().contains(QStringLiteral("[killPortSync] port %1 already free").arg(port)));
}

void TestPortTools::killPortEscalatesToSigkill()
{
    const quint16 port = freePort();
    auto server = startHelper({"ignore-term", "listen:" + QString::number(port), "hold"});
    QVERIFY(waitForListener(m_scanner, port));
    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), port);
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("still bound by: %1 — sending SIGKILL").arg(server->pid())), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("port %1 freed after SIGKILL").arg(port)), qPrintable(log));
    QVERIFY(QTest::qWaitFor([&] { return !server->isRunning(); }, 5000));
    QCOMPARE(server->terminationStatus(), int(SIGKILL));
}

void TestPortTools::killPortSparesThisProgram()
{
    // A listener of this very process, and one child in this process's
    // group: the process survives, the child is signalled alone.
    QTcpServer own;
    QVERIFY(own.listen(QHostAddress::LocalHost, 0));
    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), own.serverPort());
    QVERIFY(err.text().contains(QStringLiteral("port %1 is held by this program; not signalled").arg(own.serverPort())));

    const quint16 port = freePort();
    QProcess sameGroup;
    sameGroup.start(helper(), {"listen:" + QString::number(port), "hold"});
    QVERIFY(sameGroup.waitForStarted());
    const qint64 child = sameGroup.processId();
    QVERIFY(waitForListener(m_scanner, port));
    FdCapture err2(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), port);
    const QString log = err2.text();
    QVERIFY2(log.contains(QStringLiteral("SIGTERM pid %1 ok (no PGID)").arg(child)), qPrintable(log));
    QVERIFY(QTest::qWaitFor([&] { return sameGroup.state() == QProcess::NotRunning; }, 5000));
}

ZORLA_TEST(TestPortTools)
#include "tst_PortTools.moc"
