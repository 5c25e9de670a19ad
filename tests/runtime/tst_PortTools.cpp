/*
 * Tests the port scanner, which maps a port to the pids listening on it, and the port killer,
 * which frees a port by signalling its holders, against real helper processes. The helpers from
 * the fixtures listen on or connect to free ports. Each test waits for the scanner to see the
 * listener, runs the killer through the private killPort wrapper, and reads the killer's stderr
 * through FdCapture to learn which step freed the port. The cases cover sparing connected clients,
 * escalating to SIGKILL, this program's own listeners and group, a listener in a group it does not
 * lead, and a holder the caller spares.
 */
#include "common/FdCapture.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/RuntimeFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <unistd.h>

using namespace RuntimeFixtures;

class TestPortTools : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void portsAskedInOneTurnAreLookedUpTogether();
    void probeFindsListenersOnly();
    void killPortEndsListenerGroupAndSparesClient();
    void killPortEscalatesToSigkill();
    void killPortSparesThisProgram();
    void killPortSignalsAListenerAloneInAGroupItDoesNotLead();
    void killPortTellsASparedHolderOnce();

private:
    // Starts a kill and waits up to 20 s for its completion callback. The callback's context is a
    // local QObject that lives only for this call. A timeout records a failure but returns only
    // from this helper.
    void killPort(const PortKiller &killer, qint64 port, PortKiller::Spared spared = {});
    // A single scanner shared by every slot of this object.
    PortScannerService m_scanner;
};

// The ports asked in one turn (a Start All asks two looks per service) are
// looked up together in the system's socket tables: each answered with its
// own listeners, and no tool started for any of them.
void TestPortTools::portsAskedInOneTurnAreLookedUpTogether()
{
    // A recording lsof first on PATH, in a process of its own started with it.
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/tools:{was}")}}))
        return;
    // A fake lsof, placed first on PATH, appends its arguments to `ran` and exits 1. If the
    // scanner ran lsof for any port, `ran` would exist and the final check fails.
    const QString tools = TestMain::home() + QStringLiteral("/tools");
    QVERIFY(QDir().mkpath(tools));
    const QString ran = tools + QStringLiteral("/ran");
    QFile lsof(tools + QStringLiteral("/lsof"));
    QVERIFY(lsof.open(QIODevice::WriteOnly));
    lsof.write(QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexit 1\n").arg(ran).toUtf8());
    lsof.close();
    // The owner's execute bit is needed for the shell to run it by PATH lookup.
    QVERIFY(lsof.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // One helper listens on three ports. Forty more free ports have no listener, and all 43 are
    // asked in the same turn.
    const QList<quint16> listening{freePort(), freePort(), freePort()};
    QStringList steps;
    for (quint16 port : listening)
        steps.append("listen:" + QString::number(port));
    auto server = startHelperUntil(steps + QStringList{"say:ready", "hold"}, "ready");
    QList<quint16> ports = listening;
    for (int i = 0; i < 40; ++i)
        ports.append(freePort());
    QObject context;
    QHash<quint16, QList<qint32>> answers;
    for (quint16 port : std::as_const(ports))
        m_scanner.listeners(port, &context, [&answers, port](const QList<qint32> &pids) { answers.insert(port, pids); });
    // Waits up to 30 s until every distinct port has an answer. The QSet drops any port freePort
    // gave twice, so the count matches the hash's keys.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), QSet<quint16>(ports.cbegin(), ports.cend()).size(), 30000);
    for (quint16 port : std::as_const(ports))
        QCOMPARE(answers.value(port), listening.contains(port) ? QList<qint32>{server->pid()} : QList<qint32>());
    QVERIFY2(!QFile::exists(ran), qPrintable(ran));
    endChild(server.get());
}

void TestPortTools::probeFindsListenersOnly()
{
    const quint16 port = freePort();
    QVERIFY(listenersOf(m_scanner, port).isEmpty());
    auto server = startHelper({"listen:" + QString::number(port), "hold"});
    QVERIFY(waitForListener(m_scanner, port));
    // The client's connected socket on the same port must not be counted as a listener.
    auto client = startHelperUntil({"connect:" + QString::number(port), "say:connected", "hold"}, "connected");
    QVERIFY(client->isRunning());
    QCOMPARE(listenersOf(m_scanner, port), QList<qint32>{server->pid()});
    // Port 0 and 70000, which is outside the 16-bit port range, answer empty lists rather than
    // failing.
    QVERIFY(listenersOf(m_scanner, 0).isEmpty());
    QVERIFY(listenersOf(m_scanner, 70000).isEmpty());
    endChild(client.get());
    endChild(server.get());
}

void TestPortTools::killPort(const PortKiller &killer, qint64 port, PortKiller::Spared spared)
{
    QObject context;
    bool done = false;
    killer.killPort(port, &context, [&] { done = true; }, std::move(spared));
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
}

void TestPortTools::killPortEndsListenerGroupAndSparesClient()
{
    const quint16 port = freePort();
    auto server = startHelper({"listen:" + QString::number(port), "hold"});
    QVERIFY(waitForListener(m_scanner, port));
    auto client = startHelperUntil({"connect:" + QString::number(port), "say:connected", "hold"}, "connected");
    QVERIFY(client->isRunning());

    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), port);
    const QString log = err.text();
    // The server leads its own group, so the group number logged equals its pid.
    QVERIFY2(log.contains(QStringLiteral("[PortKiller] port=%1 start").arg(port)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[PortKiller] SIGTERM group %1 (listener %1) ok").arg(server->pid())), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("[PortKiller] port %1 freed after SIGTERM").arg(port)), qPrintable(log));
    QVERIFY(QTest::qWaitFor([&] { return !server->isRunning(); }, 5000));
    // The server ended by SIGTERM, while the connected client kept running, so the killer
    // signalled only the listener's group.
    QCOMPARE(server->terminationStatus(), int(SIGTERM));
    QVERIFY(client->isRunning());
    endChild(client.get());

    FdCapture again(STDERR_FILENO);
    // A second kill on the now free port finds nothing and logs that the port is already free.
    killPort(PortKiller(&m_scanner), port);
    QVERIFY(again.text().contains(QStringLiteral("[PortKiller] port %1 already free").arg(port)));
}

void TestPortTools::killPortEscalatesToSigkill()
{
    const quint16 port = freePort();
    // "ignore-term" makes the helper survive SIGTERM, so the port is freed only by the escalation
    // to SIGKILL.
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
    // Port 0 lets the system choose a free port for this process's own listener.
    QVERIFY(own.listen(QHostAddress::LocalHost, 0));
    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), own.serverPort());
    QVERIFY(err.text().contains(QStringLiteral("port %1 is held by this program; not signalled").arg(own.serverPort())));

    const quint16 port = freePort();
    // A QProcess child stays in the test's process group. The killer therefore signals its pid
    // alone, logged as "no PGID", rather than a group that holds the test too.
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

namespace {

// Whether SIGTERM is in one of the process's signal masks in /proc
// ("SigBlk:" blocked, "ShdPnd:" sent and waiting, blocked).
bool termIn(qint32 pid, const QByteArray &mask)
{
    // /proc status holds each mask as hex after its label. SIGTERM is bit SIGTERM - 1, because
    // signal numbers start at 1. A process that is gone gives false.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(mask))
            return line.mid(mask.size()).trimmed().toULongLong(nullptr, 16) & (1ull << (SIGTERM - 1));
    return false;
}

} // namespace

// A listener started beside a bystander in a group the bystander leads:
// freeing the port signals the listener, never the group.
void TestPortTools::killPortSignalsAListenerAloneInAGroupItDoesNotLead()
{
    const quint16 port = freePort();
    auto group = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    // The shell runs as $0 the helper's path. It starts the listener in the background, then execs
    // the helper as the bystander with SIGTERM blocked. The bystander keeps the shell's pid, and
    // the test then checks that this pid is the listener's group.
    options.arguments = {QStringLiteral("-c"),
                         QStringLiteral("\"$0\" listen:%1 hold & exec \"$0\" block-term hold").arg(port), helper()};
    options.output = ChildProcess::Output::discard;
    QVERIFY(group->start(options));
    const auto end = qScopeGuard([&] { endChild(group.get()); });
    const qint32 bystander = group->pid();
    // With SIGTERM blocked, a group SIGTERM would stay pending on the bystander instead of ending
    // it, which the ShdPnd check below can see.
    QVERIFY(QTest::qWaitFor([&] { return termIn(bystander, "SigBlk:"); }, 30000));
    QVERIFY(waitForListener(m_scanner, port));
    const QList<qint32> listeners = listenersOf(m_scanner, port);
    QCOMPARE(listeners.size(), 1);
    const qint32 listener = listeners.first();
    QCOMPARE(ProcessInfo::processGroup(listener), std::optional<qint32>(bystander));

    FdCapture err(STDERR_FILENO);
    killPort(PortKiller(&m_scanner, {300, 300}), port);
    // A SIGTERM sent to the group would show as pending in the bystander's ShdPnd mask.
    QVERIFY2(!termIn(bystander, "ShdPnd:"), "the bystander was sent the listener's SIGTERM");
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("[PortKiller] SIGTERM pid %1 ok").arg(listener)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("port %1 freed after SIGTERM").arg(port)), qPrintable(log));
    QVERIFY(group->isRunning());
}

// A holder the caller spares is told once, as spared, not also as this
// program's own.
void TestPortTools::killPortTellsASparedHolderOnce()
{
    const quint16 port = freePort();
    auto server = startHelper({"listen:" + QString::number(port), "hold"});
    const auto end = qScopeGuard([&] { endChild(server.get()); });
    QVERIFY(waitForListener(m_scanner, port));
    FdCapture err(STDERR_FILENO);
    // The predicate spares every holder. The log must then say once that the port is held by a
    // process left alone, and say neither "this program" nor "already free".
    killPort(PortKiller(&m_scanner, {300, 300}), port, [](const PortScannerService::Listener &) { return true; });
    const QString log = err.text();
    QVERIFY2(log.contains(QStringLiteral("port %1 is held by a process left alone").arg(port)), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("held by this program")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("already free")), qPrintable(log));
    QVERIFY(server->isRunning());
}

ZORLA_TEST(TestPortTools)
#include "tst_PortTools.moc"
