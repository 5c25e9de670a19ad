/*
 * Tests reading another process's environment, and refusing changes to this program's own
 * environment once threads run. sleeper forks a child that execs /bin/sleep with only the given
 * entries, optionally after switching to another uid. hasExeced polls until HERE is readable,
 * because before the exec the child still has this program's environment. The tests check that
 * lookups match whole names only, that ended or other users' processes give nothing, and that with
 * a second thread alive every change is refused and logged while children still get HOME.
 */
#include "common/FdCapture.h"
#include "common/RealRoot.h"
#include "common/TestMain.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramEnvironment.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

// What a process was started with is read from the process itself, and only
// from this user's own.
class TestProcessEnvironment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valueIsReadByItsWholeName_data();
    void valueIsReadByItsWholeName();
    void otherUsersAndGoneProcessesTellNothing();
    void theProgramsOwnIsNotChangedOnceThreadsRun();
};

namespace {

// A sleeping child with `environment` only, run as `uid` when given; -1 when
// it could not be made.
pid_t sleeper(const QList<QByteArray> &environment, std::optional<uid_t> uid = std::nullopt)
{
    // The entries are copied so that data() yields writable pointers that stay valid until execve.
    // envp must end with a null pointer.
    std::vector<QByteArray> entries(environment.cbegin(), environment.cend());
    std::vector<char *> envp;
    for (QByteArray &entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The uid is used as the gid too. setgid must come first, because after dropping to a
        // non-root uid the gid can no longer change. On failure the child exits 127 and never runs
        // sleep.
        if (uid && (::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(127);
        // Mutable arrays are used because execve takes non-const char pointers.
        char sleepProgram[] = "/bin/sleep";
        char seconds[] = "60";
        char *argv[] = {sleepProgram, seconds, nullptr};
        ::execve(sleepProgram, argv, envp.data());
        ::_exit(127);
    }
    // Gives -1 when fork fails and the child's pid otherwise.
    return child;
}

// SIGKILL followed by waitpid reaps the child, so no zombie keeps its pid.
void end(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Whether the child has run its program (its environment is then the new one).
bool hasExeced(pid_t child)
{
    // Waits up to 10000 ms.
    return QTest::qWaitFor([child] { return ProcessInfo::environmentValue(child, "HERE").has_value(); }, 10000);
}

} // namespace

void TestProcessEnvironment::valueIsReadByItsWholeName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("found");
    QTest::newRow("set") << QByteArray("ZV_MARK") << QByteArray("b2c4") << true;
    QTest::newRow("empty") << QByteArray("ZV_EMPTY") << QByteArray() << true;
    // ZV_MAR is only a prefix of ZV_MARK and ZV_MARKER, so a lookup must match the whole name up
    // to '='.
    QTest::newRow("a longer name is another") << QByteArray("ZV_MAR") << QByteArray() << false;
    QTest::newRow("a value is no name") << QByteArray("b2c4") << QByteArray() << false;
    QTest::newRow("not set") << QByteArray("ZV_NONE") << QByteArray() << false;
}

void TestProcessEnvironment::valueIsReadByItsWholeName()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(bool, found);
    // ZV_MARKER comes before ZV_MARK, so a lookup matching by prefix would hit it first and return
    // the wrong value.
    const pid_t child = sleeper({"HERE=1", "ZV_MARKER=x", "ZV_MARK=b2c4", "ZV_EMPTY="});
    QVERIFY(child > 0);
    // The guard kills and reaps the child even when a later QVERIFY returns early.
    const auto ended = qScopeGuard([child] { end(child); });
    QVERIFY(hasExeced(child));
    const std::optional<QByteArray> read = ProcessInfo::environmentValue(child, name.constData());
    QCOMPARE(read.has_value(), found);
    if (found)
        QCOMPARE(*read, value);
}

void TestProcessEnvironment::otherUsersAndGoneProcessesTellNothing()
{
    const pid_t gone = sleeper({"HERE=1"});
    QVERIFY(gone > 0);
    QVERIFY(hasExeced(gone));
    end(gone);
    // The child was reaped by end, so its pid no longer names a live process.
    QCOMPARE(ProcessInfo::environmentValue(gone, "HERE"), std::nullopt);

    if (!TestPrivileges::isRealRoot())
        QSKIP("needs root to start a process of another user");
    // Starting a process as uid 65534 needs root.
    const pid_t theirs = sleeper({"HERE=1"}, uid_t(65534));
    QVERIFY(theirs > 0);
    const auto ended = qScopeGuard([theirs] { end(theirs); });
    // Root may read it, but it is not this user's: it says nothing.
    QVERIFY(QTest::qWaitFor([theirs] {
        QFile name(QStringLiteral("/proc/%1/comm").arg(theirs));
        return name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "sleep";
    }, 10000));
    QCOMPARE(ProcessInfo::environmentValue(theirs, "HERE"), std::nullopt);
}

// A change of the program's own environment while another thread runs is
// refused (and said), so no getenv of another thread meets it; children
// get the environment as it is.
void TestProcessEnvironment::theProgramsOwnIsNotChangedOnceThreadsRun()
{
    std::atomic<bool> done{false};
    // A second thread makes the process multi-threaded until the guard sets done and joins it.
    std::thread other([&done] {
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto joined = qScopeGuard([&] {
        done = true;
        other.join();
    });
    QVERIFY(!ProgramEnvironment::isSingleThreaded());
    // Stderr is captured to check that the refusal is reported.
    FdCapture err(STDERR_FILENO);
    QVERIFY(!ProgramEnvironment::set("ZORLA_TEST_LATE", "1"));
    QVERIFY(!ProgramEnvironment::unset("HOME"));
    QVERIFY(!ProgramEnvironment::setForThisProgramOnly("ZORLA_TEST_LATE", "1"));
    // Nothing was set, and HOME still holds the test's value.
    QVERIFY(!qEnvironmentVariableIsSet("ZORLA_TEST_LATE"));
    QCOMPARE(qEnvironmentVariable("HOME"), TestMain::home());
    const QString text = err.text();
    QVERIFY2(text.contains(QStringLiteral("[App] \u274C Environment not changed once threads run name=ZORLA_TEST_LATE")),
             qPrintable(text));
    // forChildren holds NAME=value entries; the unchanged HOME must be among them.
    const std::vector<QByteArray> children = ProgramEnvironment::forChildren();
    QVERIFY(std::find(children.cbegin(), children.cend(), "HOME=" + QFile::encodeName(TestMain::home())) != children.cend());
    QCOMPARE(ProgramEnvironment::forChildProcesses().value(QStringLiteral("HOME")), TestMain::home());
}

ZORLA_TEST(TestProcessEnvironment)
#include "tst_ProcessEnvironment.moc"
