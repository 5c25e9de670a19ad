#include "common/TestMain.h"
#include "platform/ChildProcess.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "platform/ToolProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

class TestChildProcess : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void loginShellIsKnownShellWithOptions();
    void childStartsCleanInItsOwnGroup_data();
    void childStartsCleanInItsOwnGroup();
    void terminationStatus_data();
    void terminationStatus();
    void startFailuresAreReported_data();
    void startFailuresAreReported();
    void inputReachesChildAndClosedInputIsHarmless();
    void destructorLeavesChildRunning();
    void childSpawnedOnAWorkerIsTakenHere();
    void gatedChildRunsOnlyOnceLetThrough_data();
    void gatedChildRunsOnlyOnceLetThrough();
    void toolGetsDefaultSigpipeAndSkipsGoneContext();
    void toolStartsWithoutCopyingTheProgram();
    void toolGetsItsInputAndEndsAtItsLimit();
    void toolKeepsItsOutputWithinBounds_data();
    void toolKeepsItsOutputWithinBounds();
    void processInfoKnowsProcessesAndSparesOwn();
};

namespace {

// Bound of every wait for a child, which a busy machine slows.
constexpr int waitMs = 30000;

// The output of a child until it ends.
QByteArray outputOf(ChildProcess &child)
{
    QByteArray all;
    QObject::connect(&child, &ChildProcess::outputReady, [&all](const QByteArray &bytes) { all += bytes; });
    QSignalSpy closed(&child, &ChildProcess::outputClosed);
    QSignalSpy finished(&child, &ChildProcess::finished);
    if (!QTest::qWaitFor([&] { return closed.count() > 0 && finished.count() > 0; }, waitMs))
        qWarning("child did not end");
    return all;
}

ChildProcess::Options shell(const QString &script)
{
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QStringLiteral("-c"), script};
    return options;
}

} // namespace

void TestChildProcess::loginShellIsKnownShellWithOptions()
{
    const QString program = LoginShell::program();
    QVERIFY(QFileInfo(program).isExecutable());
    const QStringList known = {"bash", "zsh", "sh", "dash", "ksh", "mksh"};
    QVERIFY2(known.contains(QFileInfo(program).fileName()), qPrintable(program));
    QCOMPARE(LoginShell::arguments("echo hi", true), QStringList({"-l", "-c", "echo hi"}));
    QCOMPARE(LoginShell::arguments("echo hi", false), QStringList({"-c", "echo hi"}));
}

void TestChildProcess::childStartsCleanInItsOwnGroup_data()
{
    // Each child is a program that reads its own state: nothing forks between
    // the start and the reading (a shell blocks every signal around its own
    // forks, so a shell's view of itself is not the child's state).
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // %1: the child's pid
    QTest::newRow("own process group")
        << "cat" << QStringList{"/proc/self/stat"} << QStringLiteral("^%1 \\(cat\\) \\S+ \\d+ %1 ");
    // The C library keeps two real-time signals of its own; the rest must be
    // at their defaults.
    QTest::newRow("no ignored signals")
        << "cat" << QStringList{"/proc/self/status"} << QStringLiteral("\nSigIgn:\t[0-9a-f]{8}[08]0000000\n");
    QTest::newRow("no blocked signals")
        << "cat" << QStringList{"/proc/self/status"} << QStringLiteral("\nSigBlk:\t0000000000000000\n");
    // 3 is the listing's own handle on the folder.
    QTest::newRow("only the standard descriptors")
        << "ls" << QStringList{"/proc/self/fd"} << QStringLiteral("^0\n1\n2\n(3\n)?$");
    QTest::newRow("working folder")
        << "readlink" << QStringList{"/proc/self/cwd"} << QStringLiteral("^{folder}\n$");
    QTest::newRow("environment, taken as is")
        << "cat" << QStringList{"/proc/self/environ"} << QStringLiteral("(^|\n)ZORLA_TEST_VAR=a b;\\$\\(x\\)\n");
}

void TestChildProcess::childStartsCleanInItsOwnGroup()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    // What the program itself may have set up must not reach the child: an
    // ignored SIGPIPE, a blocked signal, a descriptor without close-on-exec.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigprocmask(SIG_BLOCK, &block, &saved);
    const int opened = ::open("/dev/null", O_RDONLY);
    const int stray = ::dup2(opened, 100);
    ::close(opened);

    QTemporaryDir folder;
    ChildProcess child;
    ChildProcess::Options options;
    options.program = QStandardPaths::findExecutable(program);
    options.arguments = arguments;
    options.workingDirectory = folder.path();
    options.environment = {"ZORLA_TEST_VAR=a b;$(x)"};
    const bool started = child.start(options);

    ::close(stray);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    std::signal(SIGPIPE, previous);
    QVERIFY2(started, qPrintable(child.errorString()));

    QByteArray bytes = outputOf(child);
    bytes.replace('\0', '\n'); // the environment's entries end in NUL
    const QString text = QString::fromUtf8(bytes);
    const QString pattern = QString(expected)
                                .replace(QStringLiteral("{folder}"),
                                         QRegularExpression::escape(QFileInfo(folder.path()).canonicalFilePath()))
                                .replace(QStringLiteral("%1"), QString::number(child.pid()));
    QVERIFY2(text.contains(QRegularExpression(pattern)), qPrintable(pattern + QStringLiteral(" in:\n") + text));
    QCOMPARE(child.terminationStatus(), 0);
    QVERIFY(!child.isRunning());
}

void TestChildProcess::terminationStatus_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("exit code") << "exit 7" << 7;
    QTest::newRow("signal") << "kill -TERM $$; sleep 5" << int(SIGTERM);
}

void TestChildProcess::terminationStatus()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    ChildProcess child;
    QVERIFY(child.start(shell(script)));
    QSignalSpy finished(&child, &ChildProcess::finished);
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(finished.first().first().toInt(), status);
    QCOMPARE(child.terminationStatus(), status);
}

void TestChildProcess::startFailuresAreReported_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::newRow("missing program") << "/nonexistent/program" << "";
    QTest::newRow("missing folder") << "/bin/sh" << "/nonexistent/folder";
}

void TestChildProcess::startFailuresAreReported()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    ChildProcess child;
    ChildProcess::Options options = shell("true");
    options.program = program;
    options.workingDirectory = folder;
    QVERIFY(!child.start(options));
    QVERIFY(!child.errorString().isEmpty());
    QVERIFY(!child.isRunning());
}

void TestChildProcess::inputReachesChildAndClosedInputIsHarmless()
{
    ChildProcess child;
    ChildProcess::Options options = shell("read -r x; echo \"got=$x\"");
    options.inputPipe = true;
    QVERIFY(child.start(options));
    child.write("hello\n");
    QVERIFY(outputOf(child).contains("got=hello"));

    // The test runs with SIGPIPE at its default: a write to a closed input
    // must not end it.
    ChildProcess closing;
    QByteArray said;
    connect(&closing, &ChildProcess::outputReady, this, [&said](const QByteArray &bytes) { said += bytes; });
    ChildProcess::Options closes = shell("exec 0<&-; echo closed; sleep 30");
    closes.inputPipe = true;
    QVERIFY(closing.start(closes));
    QVERIFY(QTest::qWaitFor([&] { return said.contains("closed"); }, waitMs));
    closing.write(QByteArray(200000, 'x'));
    closing.write("more\n");
    QVERIFY(closing.isRunning());
    QSignalSpy finished(&closing, &ChildProcess::finished);
    QVERIFY(closing.signalGroup(SIGTERM));
    QVERIFY(finished.wait(waitMs));
    QCOMPARE(closing.terminationStatus(), int(SIGTERM));
}

void TestChildProcess::destructorLeavesChildRunning()
{
    // The child waits for a word on a named pipe and writes it to a file:
    // only a child that outlived its object can answer.
    QTemporaryDir folder;
    const QString fifo = folder.filePath("words");
    const QString answer = folder.filePath("answer");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    qint32 pid = 0;
    {
        ChildProcess child;
        QVERIFY(child.start(shell(QStringLiteral("read -r word < '%1'; echo \"$word\" > '%2'").arg(fifo, answer))));
        pid = child.pid();
    }
    QVERIFY(ProcessInfo::isAlive(pid));
    // Opening for writing without blocking works once the child reads.
    int fd = -1;
    QVERIFY(QTest::qWaitFor([&] { return (fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK)) >= 0; }, waitMs));
    QCOMPARE(::write(fd, "alive\n", 6), ssize_t(6));
    ::close(fd);
    int status = -1;
    QVERIFY(QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, waitMs));
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QFile written(answer);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("alive\n"));
}

// A child started on another thread (the start waits for its exec) is
// then taken by an object on this one, and behaves as one it started; one
// never taken has its pipes closed, and a failed start is told on taking.
void TestChildProcess::childSpawnedOnAWorkerIsTakenHere()
{
    ChildProcess::Options options = shell("read -r x; echo \"got=$x\"; exit 3");
    options.inputPipe = true;
    ChildProcess::Spawned spawned;
    std::thread([&] { spawned = ChildProcess::spawn(options); }).join();
    QVERIFY2(spawned.pid() > 0, qPrintable(spawned.errorString()));
    ChildProcess child;
    QVERIFY(child.adopt(std::move(spawned)));
    QVERIFY(child.isRunning());
    QSignalSpy finished(&child, &ChildProcess::finished);
    child.write("hello\n");
    QVERIFY(outputOf(child).contains("got=hello"));
    QVERIFY(finished.count() == 1 || finished.wait(waitMs));
    QCOMPARE(child.terminationStatus(), 3);

    qint32 untaken = 0;
    std::thread([&] {
        ChildProcess::Options reader = shell("exec cat");
        reader.inputPipe = true;
        untaken = ChildProcess::spawn(reader).pid();
    }).join();
    QVERIFY(untaken > 0);
    int status = -1;
    QVERIFY(QTest::qWaitFor([&] { return ::waitpid(untaken, &status, WNOHANG) == untaken; }, waitMs));
    QVERIFY(WIFEXITED(status));

    options.program = QStringLiteral("/nonexistent/program");
    ChildProcess failed;
    QVERIFY(!failed.adopt(ChildProcess::spawn(options)));
    QVERIFY(!failed.errorString().isEmpty());
    QVERIFY(!failed.isRunning());
}

void TestChildProcess::gatedChildRunsOnlyOnceLetThrough_data()
{
    QTest::addColumn<bool>("opened");
    QTest::newRow("gate opened") << true;
    // The spawner went before it let the child through (the program was
    // killed): its program never runs.
    QTest::newRow("gate closed unopened") << false;
}

// A gated child waits at its gate, its program not run, until the spawner
// lets it through; then it runs the program as itself (the pid the spawn
// gave, its own group) with the standard descriptors only, the gate's
// closed. One whose gate closes unopened ends without running it.
void TestChildProcess::gatedChildRunsOnlyOnceLetThrough()
{
    QFETCH(bool, opened);
    QTemporaryDir folder;
    const QString ran = folder.path() + QStringLiteral("/ran");
    ChildProcess::Options options = shell(QStringLiteral("echo $$ > '%1'; exec ls /proc/self/fd").arg(ran));
    options.gated = true;
    ChildProcess::Spawned spawned;
    std::thread([&] { spawned = ChildProcess::spawn(options); }).join();
    QVERIFY2(spawned.pid() > 0, qPrintable(spawned.errorString()));
    const qint32 pid = spawned.pid();
    // What it would have done by now, had it run.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(ran));

    if (opened) {
        QVERIFY(spawned.openGate());
        QVERIFY(!spawned.openGate()); // once
    }
    ChildProcess child;
    QVERIFY(child.adopt(std::move(spawned)));
    const QByteArray listed = outputOf(child);
    if (!opened) {
        QVERIFY(child.terminationStatus() != 0);
        QVERIFY(!QFile::exists(ran));
        return;
    }
    QCOMPARE(child.terminationStatus(), 0);
    QFile written(ran);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().trimmed().toInt(), pid);
    // 3 is the listing's own handle on the folder.
    QVERIFY2(QString::fromUtf8(listed).contains(QRegularExpression(QStringLiteral("^0\n1\n2\n(3\n)?$"))),
             listed.constData());
}

void TestChildProcess::toolGetsDefaultSigpipeAndSkipsGoneContext()
{
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    ToolProcess::Result result;
    bool answered = false;
    QObject context;
    ToolProcess::run("/bin/sh", {"-c", "grep SigIgn /proc/$$/status; echo oops >&2; exit 3"}, &context,
                     [&](const ToolProcess::Result &r) {
                         result = r;
                         answered = true;
                     });
    std::signal(SIGPIPE, previous);
    QVERIFY(QTest::qWaitFor([&] { return answered; }, waitMs));
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 3);
    bool ok = false;
    const quint64 ignored = result.standardOutput.mid(result.standardOutput.indexOf('\t') + 1).trimmed().toULongLong(&ok, 16);
    QVERIFY(ok);
    QCOMPARE(ignored & (1ULL << (SIGPIPE - 1)), 0ULL);
    QCOMPARE(result.standardError, QByteArray("oops\n"));

    answered = false;
    ToolProcess::run("/nonexistent/tool", {}, &context, [&](const ToolProcess::Result &r) {
        result = r;
        answered = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return answered; }, waitMs));
    QVERIFY(!result.started);
    QVERIFY(!result.errorString.isEmpty());

    // A tool whose context went gives no answer, not even after a later,
    // longer tool has answered.
    answered = false;
    auto *gone = new QObject;
    ToolProcess::run("/bin/sleep", {"0.2"}, gone, [&](const ToolProcess::Result &) { answered = true; });
    delete gone;
    bool later = false;
    ToolProcess::run("/bin/sleep", {"0.5"}, &context, [&](const ToolProcess::Result &) { later = true; });
    QVERIFY(QTest::qWaitFor([&] { return later; }, waitMs));
    QVERIFY(!answered);

    // A tool whose context goes is ended and reaped, and still answers nobody.
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    auto *leaving = new QObject;
    ToolProcess::run("/bin/sh", {"-c", QStringLiteral("echo $$ > '%1'; exec sleep 60").arg(pidFile)}, leaving,
                     [&](const ToolProcess::Result &) { answered = true; });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, waitMs);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    delete leaving;
    // Gone from the process table: killed and reaped, not left a zombie.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0 && errno == ESRCH, waitMs);
    QVERIFY(!answered);
}

// A tool starts without a copy of the program's memory map (fork), which
// costs more the larger the program is: after a copy, every page the
// program wrote faults on its next write, even once the copy went.
void TestChildProcess::toolStartsWithoutCopyingTheProgram()
{
    constexpr size_t pages = 8192;
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    void *memory = ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QVERIFY(memory != MAP_FAILED);
    const auto unmap = qScopeGuard([&] { ::munmap(memory, pages * page); });
    ::madvise(memory, pages * page, MADV_NOHUGEPAGE); // a fault per page, not per huge page
    const auto writeAll = [&](char value) {
        for (size_t i = 0; i < pages; ++i)
            static_cast<volatile char *>(memory)[i * page] = value;
    };
    const auto faults = [] {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    writeAll(1);
    QObject context;
    std::optional<ToolProcess::Result> result;
    ToolProcess::run("/bin/sh", {"-c", "echo \"$1\"; echo two >&2; exit 4", "sh", "one"}, &context,
                     [&](const ToolProcess::Result &r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
    QCOMPARE(result->standardOutput, QByteArray("one\n"));
    QCOMPARE(result->standardError, QByteArray("two\n"));
    QCOMPARE(result->exitCode, 4);
    const long before = faults();
    writeAll(2);
    const long faulted = faults() - before;
    QVERIFY2(faulted < long(pages / 2), qPrintable(QString::number(faulted)));
}

void TestChildProcess::toolGetsItsInputAndEndsAtItsLimit()
{
    QObject context;
    ToolProcess::Result result;
    bool answered = false;
    const auto answer = [&](const ToolProcess::Result &r) {
        result = r;
        answered = true;
    };
    // The input, then end-of-file: cat ends by itself.
    ToolProcess::run({QStringLiteral("/bin/cat"), {}, QByteArray("line one\nline two"), {}}, &context, answer);
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
    QVERIFY(result.exitedNormally);
    QVERIFY(!result.timedOut);
    QCOMPARE(result.standardOutput, QByteArray("line one\nline two"));

    // Empty input is end-of-file at once.
    answered = false;
    ToolProcess::run({QStringLiteral("/bin/cat"), {}, QByteArray(), {}}, &context, answer);
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 10000));
    QVERIFY(result.exitedNormally);
    QCOMPARE(result.standardOutput, QByteArray());

    // A tool past its limit is killed and says so, with what it wrote.
    answered = false;
    ToolProcess::run({QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo begun >&2; exec sleep 60")},
                      std::nullopt, std::chrono::milliseconds(300)},
                     &context, answer);
    QVERIFY(QTest::qWaitFor([&] { return answered; }, 30000));
    QVERIFY(result.started);
    QVERIFY(result.timedOut);
    QVERIFY(!result.exitedNormally);
    QCOMPARE(result.standardError, QByteArray("begun\n"));
}

void TestChildProcess::toolKeepsItsOutputWithinBounds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("over");
    const int none = int(ToolProcess::Stream::none), output = int(ToolProcess::Stream::output),
              error = int(ToolProcess::Stream::error);
    QTest::newRow("endless lines") << "exec yes 'a line of output'" << output;
    QTest::newRow("endless error output") << "exec yes 'a line of output' >&2" << error;
    QTest::newRow("one endless line") << "exec cat /dev/zero" << output;
    // Past the bound, the tool is ended rather than waited for.
    QTest::newRow("one byte too many, then silence") << "head -c 4097 /dev/zero; exec sleep 60" << output;
    QTest::newRow("both streams full to the byte") << "head -c 4096 /dev/zero; head -c 1024 /dev/zero >&2" << none;
}

// A tool that writes without end is ended at its bound and says so; what it
// wrote up to the bound is kept, nothing beyond.
void TestChildProcess::toolKeepsItsOutputWithinBounds()
{
    QFETCH(QString, script);
    QFETCH(int, over);
    ToolProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.outputLimit = 4096;
    request.errorLimit = 1024;
    QObject context;
    std::optional<ToolProcess::Result> result;
    ToolProcess::run(request, &context, [&](const ToolProcess::Result &r) { result = r; });
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
    QCOMPARE(int(result->overLimit), over);
    QCOMPARE(result->exitedNormally, over == int(ToolProcess::Stream::none));
    QVERIFY(!result->timedOut);
    const bool output = over == int(ToolProcess::Stream::output);
    QCOMPARE(result->standardOutput.size(), output || over == int(ToolProcess::Stream::none) ? 4096 : 0);
    QCOMPARE(result->standardError.size(), output ? 0 : 1024);
}

void TestChildProcess::processInfoKnowsProcessesAndSparesOwn()
{
    QVERIFY(ProcessInfo::startTime(::getpid()).has_value());
    QCOMPARE(ProcessInfo::processGroup(::getpid()), std::optional<qint32>(::getpgrp()));
    QVERIFY(ProcessInfo::isAlive(::getpid()));
    QVERIFY(ProcessInfo::isAlive(1)); // not ours to signal, yet alive
    QCOMPARE(ProcessInfo::signalProcess(::getpid(), SIGTERM), ProcessInfo::SignalOutcome::refused);
    QCOMPARE(ProcessInfo::signalGroup(::getpgrp(), SIGTERM), ProcessInfo::SignalOutcome::refused);
    QCOMPARE(ProcessInfo::signalProcess(1, SIGTERM), ProcessInfo::SignalOutcome::refused);

    ChildProcess child;
    QVERIFY(child.start(shell("exit 0")));
    const qint32 pid = child.pid();
    QSignalSpy finished(&child, &ChildProcess::finished);
    QVERIFY(finished.wait(waitMs));
    QVERIFY(!ProcessInfo::startTime(pid).has_value());
    QCOMPARE(ProcessInfo::signalProcess(pid, 0), ProcessInfo::SignalOutcome::noSuchProcess);

    // A group with a live leader and a child it never reaps: the zombie is
    // in the group, yet no live member of it.
    const QTemporaryDir folder;
    const QString zombieFile = folder.filePath(QStringLiteral("zombie"));
    ChildProcess group;
    QVERIFY(group.start(shell(QStringLiteral("sleep 0 & echo $! > '%1'; exec sleep 60").arg(zombieFile))));
    qint32 zombie = 0;
    const auto state = [](qint32 p) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        return text.mid(text.lastIndexOf(')') + 2, 1);
    };
    QVERIFY(QTest::qWaitFor([&] {
        QFile file(zombieFile);
        zombie = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return zombie > 0 && state(zombie) == "Z";
    }, waitMs));
    QVERIFY(ProcessInfo::isGroupAlive(group.pid()));
    QCOMPARE(ProcessInfo::liveGroupMembers(group.pid()), QList<qint32>{group.pid()});
    QSignalSpy groupEnded(&group, &ChildProcess::finished);
    QVERIFY(group.signalGroup(SIGKILL));
    QVERIFY(groupEnded.wait(waitMs));
    QVERIFY(ProcessInfo::liveGroupMembers(group.pid()).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return !ProcessInfo::isGroupAlive(group.pid()); }, waitMs));
}

ZORLA_TEST(TestChildProcess)
#include "tst_ChildProcess.moc"
