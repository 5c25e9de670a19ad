#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "runtime/ManagerFixture.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/ServiceSupervisor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <numeric>
#include <sys/stat.h>


using namespace RuntimeFixtures;

namespace {

// One run of the program: the manager and a supervisor over the output folder
// that every run shares.
struct Run : ManagerFixture {
    explicit Run(const QString &outputFolder)
        : ManagerFixture(100, 300, outputFolder),
          supervisor(ServiceSupervisor::Parts{&state, manager.get(), &scanner, &killer, &ssh, &processes})
    {
    }
    ServiceSupervisor supervisor;
};

// The highest "tick <n>" in the text; 0 without one.
int lastTick(const QString &text)
{
    static const QRegularExpression tick(QStringLiteral("tick (\\d+)"));
    int last = 0;
    for (auto it = tick.globalMatch(text); it.hasNext();)
        last = qMax(last, it.next().captured(1).toInt());
    return last;
}

// Gone, or a zombie nobody has reaped yet.
bool hasEnded(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The standard output and error of the running output keepers writing
// `file`, as the links in /proc name them.
QStringList keeperStreams(const QString &file)
{
    QStringList streams;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        if (words.size() < 2 || !words.at(0).endsWith("zorla-varuv-output") || words.at(1) != file.toUtf8())
            continue;
        for (const char *fd : {"/fd/1", "/fd/2"})
            streams.append(QFile::symLinkTarget(proc.filePath(pid + QLatin1String(fd))));
    }
    return streams;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The lines "1", "2", … as they arrive: each whole and larger than the one
// before.
struct Received {
    void take(const QStringList &lines)
    {
        for (const QString &line : lines) {
            bool ok = false;
            const int value = line.toInt(&ok);
            inOrder = inOrder && ok && value > last;
            last = value;
            bytes += line.size() + 1;
        }
    }
    int last = 0;
    qint64 bytes = 0;
    bool inOrder = true;
};

// The bytes of `seq 1 count`.
qint64 seqBytes(int count)
{
    qint64 bytes = 0;
    for (int i = 1; i <= count; ++i)
        bytes += QByteArray::number(i).size() + 1;
    return bytes;
}

// What the output files in the folder take, and files deleted from it that
// this process still holds open.
qint64 bytesHeld(const QString &folder)
{
    qint64 held = 0;
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.log*")}, QDir::Files | QDir::Hidden))
        held += file.size();
    for (const QFileInfo &link : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = link.symLinkTarget();
        struct stat info {};
        if (target.startsWith(folder) && target.endsWith(QLatin1String(" (deleted)"))
            && ::stat(QFile::encodeName(link.filePath()).constData(), &info) == 0)
            held += info.st_size;
    }
    return held;
}

} // namespace

// What a service writes goes where it outlives the program: a quit without
// stopping leaves it running and writing, and the next run takes it up.
class TestKeptOutput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void serviceKeepsWritingAfterTheProgramAndIsTakenUp_data();
    void serviceKeepsWritingAfterTheProgramAndIsTakenUp();
    void aReaderThatFallsBehindLeavesTheBoundAndCountsWhatItMissed();
    void aFloodFollowedSlowlyStaysBounded();
    void outputLeftAtTheEndIsReadWhileTheLoopTurns();
    void keptOutputIsBoundedWithoutTheProgram();
    void recordOfAnEndedProcessTakesUpNothing();
};

void TestKeptOutput::serviceKeepsWritingAfterTheProgramAndIsTakenUp_data()
{
    QTest::addColumn<QString>("command");
    // A writer that a broken pipe would end, and one that would write on
    // into nothing.
    QTest::newRow("ended by a broken pipe") << QStringLiteral("i=0; while :; do i=$((i+1)); echo \"tick $i\"; sleep 0.02; done");
    QTest::newRow("ignores broken pipes")
        << QStringLiteral("trap '' PIPE; i=0; while :; do i=$((i+1)); echo \"tick $i\"; sleep 0.02; done");
}

void TestKeptOutput::serviceKeepsWritingAfterTheProgramAndIsTakenUp()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QFETCH(QString, command);
    QTemporaryDir outputs;
    auto first = std::make_unique<Run>(outputs.path());
    ServiceConfig config = first->add(QStringLiteral("ticker"), {});
    config.startCommand = command;
    first->state.config().services().replace(config);
    first->manager->startService(config.id);
    QVERIFY(first->waitFor(config.id, ServiceRunState::running));
    const qint32 pid = *first->state.runs().serviceStatus(config.id)->pid;
    QTRY_VERIFY_WITH_TIMEOUT(lastTick(first->messages(config.id).join('\n')) >= 3, 30000);

    // The program goes without stopping it.
    first->keepServices = true;
    first.reset();
    const QString kept = ServiceProcess::outputPath(ManagerFixture::outputFiles(outputs.path()), config.id);
    // Outliving the program, the keeper holds none of its streams: a pipe
    // that reads them (a terminal, a test runner) ends with the program.
    QCOMPARE(keeperStreams(kept), QStringList({QStringLiteral("/dev/null"), QStringLiteral("/dev/null")}));
    const int atQuit = lastTick(readText(kept));
    QTRY_VERIFY_WITH_TIMEOUT(lastTick(readText(kept)) >= atQuit + 20, 30000);

    // The next run finds it running and follows what it writes.
    Run second(outputs.path());
    second.state.config().services().append(config);
    second.supervisor.detectAlreadyRunningServices();
    QVERIFY(second.waitFor(config.id, ServiceRunState::running));
    QCOMPARE(second.state.runs().serviceStatus(config.id)->pid, std::optional<qint32>(pid));
    const int atTakeUp = lastTick(readText(kept));
    QTRY_VERIFY_WITH_TIMEOUT(lastTick(second.messages(config.id).join('\n')) > atTakeUp, 30000);
    // A start now is not a second copy: it is running already.
    second.manager->startService(config.id);
    QCOMPARE(second.runState(config.id), ServiceRunState::running);

    second.manager->stopService(config.id);
    QVERIFY(second.waitFor(config.id, ServiceRunState::stopped));
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(pid), 30000);
}

// What a service writes while the program does not read at all (its window
// busy, or the program slow) stays within the current and one rotated file;
// once it reads again, it goes on with the oldest whole line still kept and
// tells once how much it missed.
void TestKeptOutput::aReaderThatFallsBehindLeavesTheBoundAndCountsWhatItMissed()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 2000000; // about 15 MB through files of 64 KiB
    ManagerFixture f;
    ProcessService::Files files = ManagerFixture::outputFiles(f.outputs.path());
    files.bytesPerFile = 64 * 1024;
    ProcessService processes(&f.scanner, &f.killer, ManagerFixture::processTimings(), files);
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    config.startCommand = QStringLiteral("sleep 0.5; exec seq 1 %1").arg(count);
    Received received;
    QList<qint64> drops;
    std::optional<ProcessService::StartResult> result;
    processes.start(
        config, [&](const QStringList &read) { received.take(read); },
        [&](const ProcessService::StartResult &r) { result = r; }, [&](qint64 bytes) { drops.append(bytes); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(result->pid);

    // No event is handled while the whole output is written.
    const QString kept = ServiceProcess::outputPath(files, config.id);
    qint64 mostHeld = 0;
    QDeadlineTimer deadline(60000);
    while (!readText(kept).endsWith(QStringLiteral("\n%1\n").arg(count)) && !deadline.hasExpired()) {
        mostHeld = qMax(mostHeld, bytesHeld(files.folder));
        QThread::msleep(2);
    }
    QVERIFY2(mostHeld <= 2 * files.bytesPerFile, qPrintable(QString::number(mostHeld)));

    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    // Told once it has caught up.
    QTRY_VERIFY_WITH_TIMEOUT(!drops.isEmpty(), 10000);
    QVERIFY(received.inOrder);
    QCOMPARE(drops.size(), 1);
    QVERIFY(drops.first() > 0);
    QCOMPARE(received.bytes + drops.first(), seqBytes(count));
}

// A service that wrote megabytes and ended before any of it was read: the
// rest is read a block per turn of the event loop like any other output,
// not in one go that would keep the program from answering meanwhile.
void TestKeptOutput::outputLeftAtTheEndIsReadWhileTheLoopTurns()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 300000; // about 2 MB
    ManagerFixture f;
    ProcessService::Files files = ManagerFixture::outputFiles(f.outputs.path());
    files.bytesPerFile = 8 * 1024 * 1024; // all of it kept: nothing dropped
    ProcessService processes(&f.scanner, &f.killer, ManagerFixture::processTimings(), files);
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    config.startCommand = QStringLiteral("sleep 0.5; exec seq 1 %1").arg(count);
    Received received;
    qint64 turns = 0;
    qint64 turnsAtFirstLine = -1;
    qint64 turnsAtLastLine = -1;
    QTimer turn;
    connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(0);
    QList<qint64> drops;
    std::optional<ProcessService::StartResult> result;
    processes.start(
        config,
        [&](const QStringList &read) {
            if (turnsAtFirstLine < 0)
                turnsAtFirstLine = turns;
            received.take(read);
            if (received.last == count)
                turnsAtLastLine = turns;
        },
        [&](const ProcessService::StartResult &r) { result = r; }, [&](qint64 bytes) { drops.append(bytes); });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(result->pid);

    // The whole output is written, and its writer gone, before any is read.
    const QString kept = ServiceProcess::outputPath(files, config.id);
    QDeadlineTimer deadline(60000);
    while ((!readText(kept).endsWith(QStringLiteral("\n%1\n").arg(count)) || !hasEnded(*result->pid))
           && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(hasEnded(*result->pid));

    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    QVERIFY(received.inOrder);
    QCOMPARE(received.bytes, seqBytes(count));
    QVERIFY(drops.isEmpty());
    const qint64 blocks = seqBytes(count) / OutputFileFollower::maxReadPerWakeUp;
    QVERIFY2(turnsAtLastLine - turnsAtFirstLine >= blocks / 2,
             qPrintable(QStringLiteral("%1 turns for %2 blocks").arg(turnsAtLastLine - turnsAtFirstLine).arg(blocks)));
}

// A flood that a slow reader follows all along: the same bound, the lines
// that arrive are whole and in order, and the markers count every byte that
// did not arrive.
void TestKeptOutput::aFloodFollowedSlowlyStaysBounded()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 2000000;
    ManagerFixture f;
    ProcessService::Files files = ManagerFixture::outputFiles(f.outputs.path());
    files.bytesPerFile = 64 * 1024;
    ProcessService processes(&f.scanner, &f.killer, ManagerFixture::processTimings(), files);
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    config.startCommand = QStringLiteral("exec seq 1 %1").arg(count);
    Received received;
    QList<qint64> drops;
    qint64 mostHeld = 0;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] { mostHeld = qMax(mostHeld, bytesHeld(files.folder)); });
    sample.start(1);
    processes.start(
        config,
        [&](const QStringList &read) {
            received.take(read);
            QThread::msleep(20); // a slow reader
        },
        [](const ProcessService::StartResult &) {}, [&](qint64 bytes) { drops.append(bytes); });
    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(received.bytes + std::accumulate(drops.cbegin(), drops.cend(), qint64(0)) == seqBytes(count), 10000);
    QVERIFY(received.inOrder);
    QVERIFY(!drops.isEmpty());
    QVERIFY2(mostHeld <= 2 * files.bytesPerFile, qPrintable(QString::number(mostHeld)));
    QVERIFY(QFileInfo::exists(ServiceProcess::outputPath(files, config.id) + ".1"));
}

void TestKeptOutput::keptOutputIsBoundedWithoutTheProgram()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    ManagerFixture f;
    ProcessService::Files files = ManagerFixture::outputFiles(f.outputs.path());
    files.bytesPerFile = 64 * 1024;
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    // It writes once the program is gone.
    config.startCommand = QStringLiteral("sleep 1; exec seq 1 150000");
    auto processes = std::make_unique<ProcessService>(&f.scanner, &f.killer, ManagerFixture::processTimings(), files);
    std::optional<ProcessService::StartResult> result;
    processes->start(config, [](const QStringList &) {}, [&](const ProcessService::StartResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(result->pid);
    processes.reset();

    const QString kept = ServiceProcess::outputPath(files, config.id);
    QTRY_VERIFY_WITH_TIMEOUT(readText(kept).endsWith(QStringLiteral("\n150000\n")), 60000);
    QVERIFY(QFileInfo::exists(kept + ".1"));
    // The size is checked before each write of at most 64 KiB.
    QVERIFY(QFileInfo(kept).size() <= files.bytesPerFile + 64 * 1024);
    QVERIFY(QFileInfo(kept + ".1").size() <= files.bytesPerFile + 64 * 1024);
}

void TestKeptOutput::recordOfAnEndedProcessTakesUpNothing()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    auto first = std::make_unique<Run>(outputs.path());
    ServiceConfig config = first->add(QStringLiteral("ticker"), {});
    config.startCommand = QStringLiteral("while :; do echo tick 1; sleep 0.05; done");
    first->state.config().services().replace(config);
    first->manager->startService(config.id);
    QVERIFY(first->waitFor(config.id, ServiceRunState::running));
    const qint32 pid = *first->state.runs().serviceStatus(config.id)->pid;
    const QString record = ServiceProcess::recordPath(first->processes.files(), config.id);
    QVERIFY(QFileInfo::exists(record));
    first->keepServices = true;
    first.reset();
    ::kill(-pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(pid), 30000);

    Run second(outputs.path());
    second.state.config().services().append(config);
    QVERIFY(!second.manager->takeUpRunningService(config.id));
    QVERIFY(!QFileInfo::exists(record));
    QCOMPARE(second.runState(config.id), ServiceRunState::unknown);
}

ZORLA_TEST(TestKeptOutput)
#include "tst_KeptOutput.moc"
