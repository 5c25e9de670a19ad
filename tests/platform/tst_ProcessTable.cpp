/*
 * Checks ProcessTable against ps and lsof by starting real children and reading the same pid
 * through both. Each data row varies how the child is launched: through a symlink with an awkward
 * file name, with awkward or very long arguments, or with listening sockets placed at fixed
 * descriptors that it inherits. Once exec has finished, process() must agree field by field with
 * ps and lsof, and processesOf() for the effective user must list the same record. Further tests
 * cover the whole per-user listing, invalid pids, thread ids and an unreaped child.
 */
#include "common/TestMain.h"
#include "platform/ProcessTable.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Processes the test starts, read from /proc and compared with what ps and
// lsof say of the same processes.
class TestProcessTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsAsPsAndLsof_data();
    void readsAsPsAndLsof();
    void listsTheUsersProcesses();
    void threadsAndEndedProcesses();
};

namespace {

// Runs the tool and returns only its standard output; if it has not finished within 30 seconds the
// result is an empty array, which callers then read as no value, no port or no pids.
QByteArray toolOutput(const QString &program, const QStringList &arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return {};
    return tool.readAllStandardOutput();
}

// One column of ps for one process, as the listing used to read it.
QString ps(qint32 pid, const QString &column)
{
    // The "=" after the column name gives it an empty header, so ps prints just the value, e.g.
    // "-o comm=" for pid 1234 yields the bare name; trimming drops ps's padding and final newline.
    return QString::fromUtf8(toolOutput(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"),
                                                                column + QLatin1Char('=')}))
        .trimmed();
}

QList<qint32> psPidsOf(uid_t user)
{
    QList<qint32> pids;
    const QByteArray output = toolOutput(QStringLiteral("ps"), {QStringLiteral("-u"), QString::number(user), QStringLiteral("-o"),
                                                                QStringLiteral("pid=")});
    // One pid per line; the empty piece after the last newline is skipped rather than read as pid
    // 0.
    for (const QByteArray &line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            pids.append(line.trimmed().toInt());
    return pids;
}

// The port of the first listening socket lsof names for the process.
std::optional<quint16> lsofPort(qint32 pid)
{
    // -a makes the pid and TCP-listen selections apply together, -P and -n keep ports and hosts
    // numeric, and -Fpn prints one field per line, tagged 'p' for the pid and 'n' for the address.
    const QByteArray output = toolOutput(QStringLiteral("lsof"), {QStringLiteral("-a"), QStringLiteral("-p"), QString::number(pid),
                                                                  QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"),
                                                                  QStringLiteral("-P"), QStringLiteral("-n"), QStringLiteral("-Fpn")});
    // The port follows the last colon, so an IPv6 name such as "[::1]:41234" still yields 41234.
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith('n'))
            return quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
    return std::nullopt;
}

// The same process, read twice: its processor share moves between reads.
bool sameProcess(const ProcessTable::Process &a, const ProcessTable::Process &b)
{
    // The processor share is left out of the comparison.
    return a.pid == b.pid && a.name == b.name && a.command == b.command && a.listeningPort == b.listeningPort;
}

// Descriptors the child inherits, higher than any the test holds.
constexpr int firstInherited = 200;

} // namespace

void TestProcessTable::readsAsPsAndLsof_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // The addresses the child listens on, in descriptor order.
    QTest::addColumn<QList<QHostAddress>>("listeners");
    const QHostAddress v4(QHostAddress::LocalHost);
    const QHostAddress v6(QHostAddress::LocalHostIPv6);
    QTest::newRow("plain") << QString() << "sleep" << QStringList{"600"} << QList<QHostAddress>{};
    // The alias becomes the symlink's file name, and the kernel takes the process name from the
    // file executed, so the name itself carries parentheses, blanks and a tab.
    QTest::newRow("name with parentheses, blanks and a tab")
        << "a) b (c\td" << "sleep" << QStringList{"600"} << QList<QHostAddress>{};
    // The arguments include an empty one, control characters and a non-ASCII letter; command must
    // match ps's rendering of them.
    QTest::newRow("arguments with blanks, empty, line break and tab")
        << QString() << "tail" << QStringList{"-f", "/dev/null", "a b", "", "nl\nx\ttab", "\u00e9"} << QList<QHostAddress>{};
    // One argument of 100000 characters; command must still match ps in full.
    QTest::newRow("long command line")
        << QString() << "tail" << QStringList{"-f", "/dev/null", QString(100000, QLatin1Char('x'))} << QList<QHostAddress>{};
    QTest::newRow("IPv4 listener") << QString() << "sleep" << QStringList{"600"} << QList<QHostAddress>{v4};
    // The IPv6 server lands on descriptor 200 and the IPv4 one on 201, so the expected port is the
    // IPv6 server's, the one at the lower descriptor.
    QTest::newRow("two listeners: the lower descriptor")
        << QString() << "sleep" << QStringList{"600"} << QList<QHostAddress>{v6, v4};
}

void TestProcessTable::readsAsPsAndLsof()
{
    QFETCH(QString, alias);
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QList<QHostAddress>, listeners);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // With an alias, the child runs /bin/<program> through a link named alias inside the temporary
    // folder.
    if (!alias.isEmpty()) {
        const QString path = folder.filePath(alias);
        QVERIFY(QFile::link(QStringLiteral("/bin/") + program, path));
        program = path;
    }
    std::vector<std::unique_ptr<QTcpServer>> servers;
    for (const QHostAddress &address : listeners) {
        servers.push_back(std::make_unique<QTcpServer>());
        // Port 0 takes any free port; a family without loopback here skips the row instead of
        // failing it.
        if (!servers.back()->listen(address, 0))
            QSKIP("no such loopback address here");
        // dup2 leaves close-on-exec off: the child inherits the socket.
        QVERIFY(::dup2(int(servers.back()->socketDescriptor()), firstInherited + int(servers.size()) - 1) >= 0);
    }
    QProcess child;
    child.start(program, arguments);
    const bool started = child.waitForStarted(30000);
    // The copies at 200 and up are closed once the child has its own, and before QVERIFY can
    // return early, so no row leaves them open in the test.
    for (size_t i = 0; i < servers.size(); ++i)
        ::close(firstInherited + int(i));
    QVERIFY(started);
    const qint32 pid = qint32(child.processId());
    // The test's own executable, which the child still shows until exec replaces it.
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    // Until exec is through, the child shows the test's program, then for a
    // moment no arguments at all (ps prints "[name]" then too).
    const auto execDone = [pid, &self] {
        QFile arguments(QStringLiteral("/proc/%1/cmdline").arg(pid));
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) != self && arguments.open(QIODevice::ReadOnly)
            && !arguments.readAll().isEmpty();
    };
    // Polled until both signs of a finished exec hold; reading earlier would compare the test's
    // own image or an empty command line.
    QTRY_VERIFY_WITH_TIMEOUT(execDone(), 30000);

    const std::optional<ProcessTable::Process> found = ProcessTable::process(pid);
    QVERIFY(found);
    QCOMPARE(found->pid, pid);
    QCOMPARE(found->name, ps(pid, QStringLiteral("comm")));
    QCOMPARE(found->command, ps(pid, QStringLiteral("args")));
    QCOMPARE(found->listeningPort, lsofPort(pid));
    // Besides agreeing with lsof, the port must be the one the test itself bound first, or none
    // when there are no listeners.
    QCOMPARE(found->listeningPort,
             servers.empty() ? std::nullopt : std::optional<quint16>(servers.front()->serverPort()));

    const QList<ProcessTable::Process> listed = ProcessTable::processesOf(::geteuid());
    // The listing for the effective user must contain the child, with the same fields as the
    // direct read.
    const auto inList = std::find_if(listed.cbegin(), listed.cend(), [pid](const auto &p) { return p.pid == pid; });
    QVERIFY(inList != listed.cend());
    QVERIFY(sameProcess(*inList, *found));

    // The sleep 600 child would otherwise outlive the row.
    child.kill();
    child.waitForFinished(30000);
}

void TestProcessTable::listsTheUsersProcesses()
{
    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(child.waitForStarted(30000));
    const qint32 childPid = qint32(child.processId());

    // Processes come and go meanwhile: those ps lists before and after
    // lived through the scan.
    const QList<qint32> before = psPidsOf(::geteuid());
    const QList<ProcessTable::Process> listed = ProcessTable::processesOf(::geteuid());
    const QList<qint32> after = psPidsOf(::geteuid());
    // An empty list would mean ps gave nothing, which would let the survivor check below pass
    // without checking anything.
    QVERIFY(!before.isEmpty());
    QList<qint32> pids;
    for (const ProcessTable::Process &process : listed)
        pids.append(process.pid);
    // The listing is ordered by pid.
    QVERIFY(std::is_sorted(pids.cbegin(), pids.cend()));
    QVERIFY(pids.contains(qint32(::getpid())));
    QVERIFY(pids.contains(childPid));
    // Only pids present in both ps runs are required; others may have started or ended during the
    // scan.
    for (qint32 pid : before)
        if (after.contains(pid))
            QVERIFY2(pids.contains(pid), qPrintable(QString::number(pid)));

    // A different uid's listing must not contain the test or its child.
    const QList<ProcessTable::Process> otherUser = ProcessTable::processesOf(::geteuid() + 1);
    for (const ProcessTable::Process &process : otherUser)
        QVERIFY(process.pid != ::getpid() && process.pid != childPid);

    child.kill();
    child.waitForFinished(30000);
}

void TestProcessTable::threadsAndEndedProcesses()
{
    // Pid 0 and negative pids have no process.
    QCOMPARE(ProcessTable::process(0), std::nullopt);
    QCOMPARE(ProcessTable::process(-1), std::nullopt);
    QVERIFY(ProcessTable::process(qint32(::getpid())));

    // A thread has a folder of its own in /proc but is no process.
    std::atomic<qint32> threadId = 0;
    std::atomic<bool> stop = false;
    // The deleter sets the flag, joins and deletes, so the thread is stopped even when a check
    // returns early.
    const auto stopAndWait = [&stop](QThread *thread) {
        stop = true;
        thread->wait();
        delete thread;
    };
    std::unique_ptr<QThread, decltype(stopAndWait)> thread(QThread::create([&] {
        // The kernel thread id, which differs from the pid for any thread but the main one; it is
        // atomic because the test thread polls it.
        threadId = qint32(::syscall(SYS_gettid));
        while (!stop)
            QThread::msleep(1);
    }), stopAndWait);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(threadId != 0, 30000);
    // The thread's folder is reachable by id even though it is no process.
    QVERIFY(QFile::exists(QStringLiteral("/proc/%1/stat").arg(threadId.load())));
    QCOMPARE(ProcessTable::process(threadId), std::nullopt);
    // Stopped and joined before the fork below.
    thread.reset();

    // A child nobody reaped yet is listed as ps lists it; once reaped, it
    // is gone.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QVERIFY(child > 0);
    siginfo_t info {};
    // WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie while
    // ProcessTable reads it.
    QCOMPARE(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    const std::optional<ProcessTable::Process> unreaped = ProcessTable::process(child);
    QVERIFY(unreaped);
    QCOMPARE(unreaped->name, ps(child, QStringLiteral("comm")));
    QCOMPARE(unreaped->command, ps(child, QStringLiteral("args")));
    // ps shows a zombie's command as its bracketed name followed by " <defunct>".
    QVERIFY(unreaped->command.endsWith(QStringLiteral("] <defunct>")));
    // Reaping removes the pid, so process() must then find nothing.
    QCOMPARE(::waitpid(child, nullptr, 0), child);
    QCOMPARE(ProcessTable::process(child), std::nullopt);
}

ZORLA_TEST(TestProcessTable)
#include "tst_ProcessTable.moc"
