#include "common/FifoRescue.h"
#include "common/FileMode.h"
#include "common/RealRoot.h"
#include "common/SmallFileSystem.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "runtime/HeldProcess.h"
#include "runtime/ManagerFixture.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/ServiceSupervisor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <QElapsedTimer>
#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>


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

// The running output keepers writing `file`, as their /proc folders.
QStringList keepersOf(const QString &file)
{
    QStringList keepers;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        if (words.size() >= 2 && words.at(0).endsWith("zorla-varuv-output") && words.at(1) == file.toUtf8())
            keepers.append(proc.filePath(pid));
    }
    return keepers;
}

// The standard output and error of the running output keepers writing
// `file`, as the links in /proc name them.
QStringList keeperStreams(const QString &file)
{
    QStringList streams;
    for (const QString &keeper : keepersOf(file)) {
        for (const char *fd : {"/fd/1", "/fd/2"})
            streams.append(QFile::symLinkTarget(keeper + QLatin1String(fd)));
    }
    return streams;
}

// Whether a keeper of `file` has opened it, and so its folder: what it
// writes goes on into that folder wherever it is moved.
bool keeperHasOpened(const QString &file)
{
    const QString opened = QFileInfo(file).canonicalFilePath();
    if (opened.isEmpty())
        return false;
    for (const QString &keeper : keepersOf(file)) {
        const QDir fds(keeper + QStringLiteral("/fd"));
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == opened)
                return true;
        }
    }
    return false;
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
// this process still holds open: each file once, however many names or
// descriptors it has while it is looked at (a rotation gives the full file
// its second name before the fresh one takes the first, and moves on from
// a file a reader still holds).
qint64 bytesKept(const QString &folder)
{
    QHash<QPair<dev_t, ino_t>, qint64> sizes;
    const auto count = [&sizes](const QString &path) {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            sizes.insert({info.st_dev, info.st_ino}, qint64(info.st_size));
    };
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral("*.log*")}, QDir::Files | QDir::Hidden))
        count(file.filePath());
    for (const QFileInfo &link : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = link.symLinkTarget();
        if (target.startsWith(folder) && target.endsWith(QLatin1String(" (deleted)")))
            count(link.filePath());
    }
    return std::accumulate(sizes.cbegin(), sizes.cend(), qint64(0));
}

// Lines "L000001E", "L000002E", … as `seq -f` writes them: each must arrive
// whole (a cut line joined to another has the wrong shape) and in order.
struct Numbered {
    static QString command(int from, int to)
    {
        return QStringLiteral("seq -f 'L%06.0fE' ") + QString::number(from) + u' ' + QString::number(to);
    }
    static qint64 bytesOf(int count) { return qint64(count) * 9; }

    void take(const QStringList &lines)
    {
        static const QRegularExpression shape(QStringLiteral("^L(\\d{6})E$"));
        for (const QString &line : lines) {
            const QRegularExpressionMatch match = shape.match(line);
            const int value = match.hasMatch() ? match.captured(1).toInt() : -1;
            if (value <= last && wrong.isEmpty())
                wrong = line;
            if (value > last + 1 && firstJump < 0)
                firstJump = int(events.size());
            events.append(value);
            last = qMax(last, value);
            bytes += line.toUtf8().size() + 1;
        }
    }
    void dropped(qint64 count)
    {
        events.append(0); // a drop entry's place among the lines
        drops.append(count);
        dropTimes.append(clock.elapsed());
    }
    qint64 droppedBytes() const { return std::accumulate(drops.cbegin(), drops.cend(), qint64(0)); }

    int last = 0;
    qint64 bytes = 0;
    QString wrong; // the first line out of shape or out of order
    QList<int> events; // line numbers, 0 for a drop entry
    int firstJump = -1; // index in events of the first line after a gap
    QList<qint64> drops;
    QList<qint64> dropTimes;
    QElapsedTimer clock;
};

// What the manager stores of a service's output, as it comes: the lines of
// each read, and the bytes an entry tells were lost (-1: not counted), in
// the order they were stored. A reader slow to take its lines takes
// `slowReaderMs` over each read.
class StoredOutput : public QObject
{
public:
    StoredOutput(ManagerFixture &f, const QUuid &id, std::function<void(const QStringList &)> take,
                 std::function<void(qint64)> dropped, int slowReaderMs = 0)
    {
        follow(f, id, std::move(take), std::move(dropped), slowReaderMs);
    }
    // Into `seen`, its clock started now.
    StoredOutput(ManagerFixture &f, const QUuid &id, Numbered &seen, int slowReaderMs = 0)
    {
        seen.clock.start();
        follow(f, id, [&seen](const QStringList &read) { seen.take(read); },
               [&seen](qint64 bytes) { seen.dropped(bytes); }, slowReaderMs);
    }

private:
    void follow(ManagerFixture &f, const QUuid &id, std::function<void(const QStringList &)> take,
                std::function<void(qint64)> dropped, int slowReaderMs)
    {
        connect(f.manager->output(), &ServiceOutputStore::stored, this,
                [id, take, slowReaderMs](const QStringList &lines, const QUuid &serviceId) {
                    if (serviceId != id)
                        return;
                    take(lines);
                    if (slowReaderMs > 0)
                        QThread::msleep(slowReaderMs);
                });
        connect(&f.state.logs(), &LogStore::logEntriesAppended, this, [id, dropped](const QList<LogEntry> &entries) {
            for (const LogEntry &entry : entries)
                if (const std::optional<qint64> bytes = droppedBytes(entry); bytes && entry.serviceId == id)
                    dropped(*bytes);
        });
    }

    static std::optional<qint64> droppedBytes(const LogEntry &entry)
    {
        if (entry.level != LogLevel::warn)
            return std::nullopt;
        if (entry.message == localized(QStringLiteral("serviceManager.outputDroppedUncounted")))
            return -1;
        // The count first, grouped, then the same words for any count.
        static const QString words =
            localized(QStringLiteral("serviceManager.outputDropped"), {QVariant::fromValue<qint64>(0)}).mid(1);
        if (!entry.message.endsWith(words))
            return std::nullopt;
        QString count = entry.message.chopped(words.size());
        count.remove(QRegularExpression(QStringLiteral("[^0-9]")));
        bool ok = false;
        const qint64 bytes = count.toLongLong(&ok);
        return ok ? std::optional<qint64>(bytes) : std::nullopt;
    }
};

// Asks the manager to start the service as configured now; the pid it runs
// with once it does.
std::optional<qint32> startService(ManagerFixture &f, const ServiceConfig &config)
{
    f.state.config().services().replace(config);
    f.manager->startService(config.id);
    if (!QTest::qWaitFor([&] { return f.runState(config.id) != ServiceRunState::starting; }, 60000))
        return std::nullopt;
    return f.runState(config.id) == ServiceRunState::running ? f.state.runs().serviceStatus(config.id)->pid
                                                              : std::nullopt;
}

// The one running keeper writing `file`; 0 when there is not exactly one.
qint32 keeperOf(const QString &file)
{
    const QStringList keepers = keepersOf(file);
    return keepers.size() == 1 ? QFileInfo(keepers.first()).fileName().toInt() : 0;
}

// The service's process the manager holds now: its output, and it, go once
// that output has been read to its end.
QPointer<HeldProcess> heldBy(ManagerFixture &f)
{
    const QList<HeldProcess *> held = f.processes.findChildren<HeldProcess *>(Qt::FindDirectChildrenOnly);
    return held.size() == 1 ? held.first() : nullptr;
}

bool outputReadToItsEnd(const QPointer<HeldProcess> &held)
{
    return !held || held->output()->isRead();
}

QByteArray startAttributeOf(const QString &path)
{
    char text[64] = {};
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), "user.zorla-varuv.start", text, sizeof text);
    return n > 0 ? QByteArray(text, int(n)) : QByteArray();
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
    void outputIsReadWhileTheMainThreadIsBusy();
    void keptOutputIsBoundedWithoutTheProgram();
    void recordOfAnEndedProcessIsToldAsAnError();
    void theLastLinesAreReadBackAtLaunch_data();
    void theLastLinesAreReadBackAtLaunch();
    void linesReadBackComeBeforeNewOnes();
    void onlyAKeptFileIsReadBack_data();
    void onlyAKeptFileIsReadBack();
    void aFullDiskLosesOutputOnlyWithAnEntry();
    void aRotationThatFailsKeepsTheBound_data();
    void aRotationThatFailsKeepsTheBound();
    void theLastFillingOfAnEmptiedFileIsRead();
    void aFileEmptiedBetweenItsLookAndItsReadGluesNothing();
    void aFolderSwappedForALinkIsNotWrittenThrough_data();
    void aFolderSwappedForALinkIsNotWrittenThrough();
    void dropEntriesStandWhereTheLossIsAndAreSpaced();
    void anUnbelievableStartIsNotCountedOn();
    void filesHeldOpenByReadersStayWithinTheBound();
    void aLastBurstIsStoredWholeOnce_data();
    void aLastBurstIsStoredWholeOnce();
    void aKeeperThatDoesNotEndHoldsTheEndOnlyForAWhile();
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
    const QString kept = ManagerFixture::outputFiles(outputs.path()).outputPath(config.id);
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
    ProcessService::Files small = ManagerFixture::ownFiles();
    small.bytesPerFile = 64 * 1024;
    ManagerFixture f(ManagerFixture::processTimings(), small);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    // Held until the test stops handling events: a slow start check would
    // otherwise let the reader read, and lose, part of it before.
    const QString go = f.outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; exec seq 1 %2").arg(go).arg(count);
    Received received;
    QList<qint64> drops;
    StoredOutput stored(f, config.id, [&](const QStringList &read) { received.take(read); },
                        [&](qint64 bytes) { drops.append(bytes); });
    QVERIFY(startService(f, config));

    // No event is handled while the whole output is written.
    const QString kept = files.outputPath(config.id);
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    qint64 mostKept = 0;
    QDeadlineTimer deadline(60000);
    while (!readText(kept).endsWith(QStringLiteral("\n%1\n").arg(count)) && !deadline.hasExpired()) {
        mostKept = qMax(mostKept, bytesKept(files.folder));
        QThread::msleep(2);
    }
    QVERIFY2(mostKept <= 2 * files.bytesPerFile, qPrintable(QString::number(mostKept)));

    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    // Told once it has caught up (and, as the output is read while this
    // thread is busy, what was lost before the reader had to wait for it
    // an interval before).
    const auto droppedBytes = [&] { return std::accumulate(drops.cbegin(), drops.cend(), qint64(0)); };
    QTRY_VERIFY_WITH_TIMEOUT(received.bytes + droppedBytes() == seqBytes(count), 20000);
    QVERIFY(received.inOrder);
    QVERIFY(drops.size() <= 2);
    for (qint64 dropped : std::as_const(drops))
        QVERIFY(dropped > 0);
}

// A service that wrote megabytes and ended before any of it was read: the
// rest is read a block per turn of the event loop like any other output,
// not in one go that would keep the program from answering meanwhile.
void TestKeptOutput::outputLeftAtTheEndIsReadWhileTheLoopTurns()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 300000; // about 2 MB
    ProcessService::Files large = ManagerFixture::ownFiles();
    large.bytesPerFile = 8 * 1024 * 1024; // all of it kept: nothing dropped
    ManagerFixture f(ManagerFixture::processTimings(), large);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    // Held until the test stops handling events: a slow start check would
    // otherwise let the reader read part of it before.
    const QString go = f.outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; exec seq 1 %2").arg(go).arg(count);
    Received received;
    qint64 turns = 0;
    qint64 turnsAtFirstLine = -1;
    qint64 turnsAtLastLine = -1;
    QTimer turn;
    connect(&turn, &QTimer::timeout, [&] { ++turns; });
    turn.start(0);
    QList<qint64> drops;
    StoredOutput stored(
        f, config.id,
        [&](const QStringList &read) {
            if (turnsAtFirstLine < 0)
                turnsAtFirstLine = turns;
            received.take(read);
            if (received.last == count)
                turnsAtLastLine = turns;
        },
        [&](qint64 bytes) { drops.append(bytes); });
    const std::optional<qint32> pid = startService(f, config);
    QVERIFY(pid);

    // The whole output is written, and its writer gone, before any is read.
    const QString kept = files.outputPath(config.id);
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QDeadlineTimer deadline(60000);
    while ((!readText(kept).endsWith(QStringLiteral("\n%1\n").arg(count)) || !hasEnded(*pid))
           && !deadline.hasExpired())
        QThread::msleep(5);
    QVERIFY(hasEnded(*pid));

    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    QVERIFY(received.inOrder);
    QCOMPARE(received.bytes, seqBytes(count));
    QVERIFY(drops.isEmpty());
    const qint64 blocks = seqBytes(count) / OutputFileFollower::maxReadPerWakeUp;
    QVERIFY2(turnsAtLastLine - turnsAtFirstLine >= blocks / 2,
             qPrintable(QStringLiteral("%1 turns for %2 blocks").arg(turnsAtLastLine - turnsAtFirstLine).arg(blocks)));
}

// The output is read off the thread that handles events: files the keeper
// rotates away while that thread is busy for seconds lose nothing, as long
// as what waits for it stays within the handoff's bound; the lines are
// then handed on there, whole and in order.
void TestKeptOutput::outputIsReadWhileTheMainThreadIsBusy()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 1500; // within the handoff's bound
    ProcessService::Files small = ManagerFixture::ownFiles();
    small.bytesPerFile = 32 * 1024; // about 300 lines a file: five rotations
    ManagerFixture f(ManagerFixture::processTimings(), small);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    const QString go = f.outputs.path() + QStringLiteral("/go");
    // Lines of 100 bytes, 50 at a time every 0.1 s: about 3 s in all, and a
    // file is written for a second before the one after the next replaces it.
    config.startCommand = QStringLiteral("while [ ! -e '") + go + QStringLiteral("' ]; do sleep 0.02; done; i=0;")
                          + QStringLiteral(" while [ $i -lt ") + QString::number(count)
                          + QStringLiteral(" ]; do i=$((i+1)); printf 'L%06dE%092d\\n' $i 0;"
                                           " [ $((i % 50)) -eq 0 ] && sleep 0.1; done; exit 0");
    QStringList wrong;
    int last = 0;
    QList<qint64> drops;
    bool onMainThread = true;
    StoredOutput stored(
        f, config.id,
        [&](const QStringList &read) {
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
            for (const QString &line : read) {
                const int value = line.mid(1, 6).toInt();
                if (value != last + 1 || line.size() != 100)
                    wrong.append(line.left(12));
                last = value;
            }
        },
        [&](qint64 bytes) { drops.append(bytes); });
    QVERIFY(startService(f, config));

    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QThread::msleep(6000); // no event handled meanwhile
    QVERIFY(QFileInfo::exists(files.outputPath(config.id) + ".1"));
    QTRY_VERIFY_WITH_TIMEOUT(last == count, 30000);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u' ')));
    QVERIFY2(drops.isEmpty(), qPrintable(QString::number(drops.value(0))));
    QVERIFY(onMainThread);
}

// A flood that a slow reader follows all along: the same bound, the lines
// that arrive are whole and in order, and the markers count every byte that
// did not arrive.
void TestKeptOutput::aFloodFollowedSlowlyStaysBounded()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 2000000;
    ProcessService::Files small = ManagerFixture::ownFiles();
    small.bytesPerFile = 64 * 1024;
    ManagerFixture f(ManagerFixture::processTimings(), small);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    config.startCommand = QStringLiteral("exec seq 1 %1").arg(count);
    Received received;
    QList<qint64> drops;
    qint64 mostKept = 0;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] { mostKept = qMax(mostKept, bytesKept(files.folder)); });
    sample.start(1);
    StoredOutput stored(
        f, config.id, [&](const QStringList &read) { received.take(read); },
        [&](qint64 bytes) { drops.append(bytes); }, 20); // a slow reader
    f.state.config().services().replace(config);
    f.manager->startService(config.id);
    QTRY_VERIFY_WITH_TIMEOUT(received.last == count, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(received.bytes + std::accumulate(drops.cbegin(), drops.cend(), qint64(0)) == seqBytes(count), 10000);
    QVERIFY(received.inOrder);
    QVERIFY(!drops.isEmpty());
    QVERIFY2(mostKept <= 2 * files.bytesPerFile, qPrintable(QString::number(mostKept)));
    QVERIFY(QFileInfo::exists(files.outputPath(config.id) + ".1"));
}

void TestKeptOutput::keptOutputIsBoundedWithoutTheProgram()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    ProcessService::Files files = ManagerFixture::outputFiles(outputs.path());
    files.bytesPerFile = 64 * 1024;
    auto f = std::make_unique<ManagerFixture>(ManagerFixture::processTimings(), files);
    ServiceConfig config = f->add(QStringLiteral("counter"), {});
    // It writes once the program is gone.
    config.startCommand = QStringLiteral("sleep 1; exec seq 1 150000");
    QVERIFY(startService(*f, config));
    f->keepServices = true;
    f.reset();

    const QString kept = files.outputPath(config.id);
    QTRY_VERIFY_WITH_TIMEOUT(readText(kept).endsWith(QStringLiteral("\n150000\n")), 60000);
    QVERIFY(QFileInfo::exists(kept + ".1"));
    // The size is checked before each write of at most 64 KiB.
    QVERIFY(QFileInfo(kept).size() <= files.bytesPerFile + 64 * 1024);
    QVERIFY(QFileInfo(kept + ".1").size() <= files.bytesPerFile + 64 * 1024);
}

void TestKeptOutput::recordOfAnEndedProcessIsToldAsAnError()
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
    const QString record = first->processes.files().recordPath(config.id);
    QVERIFY(QFileInfo::exists(record));
    first->keepServices = true;
    first.reset();
    ::kill(-pid, SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(pid), 30000);

    // Kept running at the quit, ended since: the next run says so, and the
    // rules hear of an end of unknown status.
    Run second(outputs.path());
    second.state.config().services().append(config);
    QSignalSpy exits(second.manager.get(), &ServiceManager::processExited);
    QVERIFY(second.manager->takeUpRunningService(config.id));
    QVERIFY(!QFileInfo::exists(record));
    QCOMPARE(second.runState(config.id), ServiceRunState::error);
    QCOMPARE(second.state.runs().diagnosis(config.id)->summary,
             localized(QStringLiteral("diagnosticHeuristic.endedWhileClosed.summary")));
    // Its title says all of that: nothing more is shown under it.
    QCOMPARE(second.state.runs().diagnosis(config.id)->detail, std::optional<QString>(QString()));
    QCOMPARE(exits.size(), 1);
    QCOMPARE(exits.first().at(1).value<std::optional<qint32>>(), std::nullopt);
}

void TestKeptOutput::theLastLinesAreReadBackAtLaunch_data()
{
    QTest::addColumn<bool>("endsWhileClosed");
    QTest::newRow("still running") << false;
    QTest::newRow("ended while closed") << true;
}

// What a service printed before the program (re)started is shown again: the
// last lines of its kept output go into the store, and no rule hears them. A
// service that ended meanwhile is told with them, and with their cause.
void TestKeptOutput::theLastLinesAreReadBackAtLaunch()
{
    QFETCH(bool, endsWhileClosed);
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    auto first = std::make_unique<Run>(outputs.path());
    ServiceConfig config = first->add(QStringLiteral("node"), {});
    const QString missing = QStringLiteral("Error: Cannot find module 'express'");
    config.startCommand = QStringLiteral("i=0; while [ $i -lt 40 ]; do i=$((i+1)); echo \"line $i\"; done; "
                                         "echo \"%1\"; exec sleep 600")
                              .arg(missing);
    first->state.config().services().replace(config);
    first->manager->startService(config.id);
    QVERIFY(first->waitFor(config.id, ServiceRunState::running));
    const qint32 pid = *first->state.runs().serviceStatus(config.id)->pid;
    QTRY_VERIFY_WITH_TIMEOUT(first->entry(config.id, missing), 30000);
    first->keepServices = true;
    first.reset();
    if (endsWhileClosed) {
        ::kill(-pid, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(hasEnded(pid), 30000);
    }

    Run second(outputs.path());
    second.state.config().services().append(config);
    QStringList offered;
    connect(second.manager->output(), &ServiceOutputStore::stored, this,
            [&offered](const QStringList &lines) { offered += lines; });
    QVERIFY(second.manager->takeUpRunningService(config.id));
    QTRY_VERIFY_WITH_TIMEOUT(second.entry(config.id, missing), 30000);
    // The last 30: lines 12 to 40 and the error.
    QVERIFY(second.entry(config.id, QStringLiteral("line 12")));
    QVERIFY(!second.entry(config.id, QStringLiteral("line 11")));
    QCOMPARE(second.entry(config.id, missing)->level, LogLevel::error);
    QVERIFY2(offered.isEmpty(), qPrintable(offered.join(u'|')));
    if (!endsWhileClosed) {
        QCOMPARE(second.runState(config.id), ServiceRunState::running);
        return;
    }
    QCOMPARE(second.runState(config.id), ServiceRunState::error);
    QTRY_VERIFY_WITH_TIMEOUT(second.state.runs().diagnosis(config.id)->logContext.contains(missing), 10000);
    const DiagnosticResult told = *second.state.runs().diagnosis(config.id);
    QCOMPARE(told.event, DiagnosticEvent::endedWhileClosed);
    QCOMPARE(told.summary, localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.summary")));
    QCOMPARE(told.detail, std::nullopt);
    QCOMPARE(told.fixCommand, std::optional<QString>(QStringLiteral("cd \"$DIR\" && npm install")));
}

// A service that writes on while the program starts again: the lines read
// back from before the launch are stored before those written since, never
// after them.
void TestKeptOutput::linesReadBackComeBeforeNewOnes()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    auto first = std::make_unique<Run>(outputs.path());
    ServiceConfig config = first->add(QStringLiteral("writer"), {});
    config.startCommand =
        QStringLiteral("i=0; while :; do i=$((i+1)); echo \"tick $i\"; [ $((i % 50)) -eq 0 ] && sleep 0.005; done");
    first->state.config().services().replace(config);
    first->manager->startService(config.id);
    QVERIFY(first->waitFor(config.id, ServiceRunState::running));
    QTRY_VERIFY_WITH_TIMEOUT(lastTick(first->messages(config.id).join('\n')) >= 100, 30000);
    first->keepServices = true;
    first.reset();

    Run second(outputs.path());
    second.state.config().services().append(config);
    // The workers are busy with other work of the launch for a moment, so
    // the read-back comes well after the first new lines were read.
    QThreadPool *workers = QThreadPool::globalInstance();
    for (int i = 0; i < workers->maxThreadCount(); ++i)
        workers->start([] { QThread::msleep(500); });
    QVERIFY(second.manager->takeUpRunningService(config.id));
    // The read-back is done, and its answer waits among the posted events.
    QVERIFY(QTest::qWaitFor([&] { return workers->activeThreadCount() == 0; }, 30000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    static const QRegularExpression tick(QStringLiteral("^tick (\\d+)$"));
    QList<int> ticks;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            ticks.clear();
            for (const QString &message : second.messages(config.id))
                if (const QRegularExpressionMatch match = tick.match(message); match.hasMatch())
                    ticks.append(match.captured(1).toInt());
            return ticks.size() >= 300;
        }(),
        30000);
    for (qsizetype i = 1; i < ticks.size(); ++i)
        QVERIFY2(ticks.at(i) > ticks.at(i - 1),
                 qPrintable(QStringLiteral("tick %1 after tick %2").arg(ticks.at(i)).arg(ticks.at(i - 1))));
    second.manager->stopService(config.id);
    QVERIFY(second.waitFor(config.id, ServiceRunState::stopped));
}

void TestKeptOutput::onlyAKeptFileIsReadBack_data()
{
    QTest::addColumn<QString>("inItsPlace");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to a FIFO") << "link to fifo";
    QTest::newRow("a link to a file elsewhere") << "link to file";
}

// Something put in place of a service's kept output while the program was
// closed is not read back at the launch: a FIFO is not waited on (no worker
// stays held, so the quit is not held either), and a link is not followed.
void TestKeptOutput::onlyAKeptFileIsReadBack()
{
    QFETCH(QString, inItsPlace);
    TestEnvironment env;
    QTemporaryDir outputs;
    Run run(outputs.path());
    const ServiceConfig config = run.add(QStringLiteral("worker"), {});
    const QString folder = outputs.path() + QStringLiteral("/services");
    QVERIFY(makeOutputFolder(folder));
    const QString kept = folder + QLatin1Char('/') + config.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".log");
    const QString fifo = env.root() + QStringLiteral("/fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(inItsPlace == QLatin1String("fifo") ? kept : fifo).constData(), 0600), 0);
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere.log");
    {
        QFile file(elsewhere);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not the service's\n");
    }
    if (inItsPlace == QLatin1String("link to fifo"))
        QVERIFY(QFile::link(fifo, kept));
    else if (inItsPlace == QLatin1String("link to file"))
        QVERIFY(QFile::link(elsewhere, kept));

    FifoRescue rescue(inItsPlace == QLatin1String("fifo") ? kept : fifo);
    run.manager->takeUpRunningService(config.id);
    QVERIFY2(QThreadPool::globalInstance()->waitForDone(30000), "a worker is held");
    QVERIFY2(!rescue.end(), "the read-back waited for a writer");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY2(run.messages(config.id).filter(QStringLiteral("not the service's")).isEmpty(),
             qPrintable(run.messages(config.id).join(u'|')));
}

// The output folder's file system fills up: what cannot be written is told
// by the same entry as output rotated away unread, to the byte, and no line
// cut by the full disk is joined to a later one.
void TestKeptOutput::aFullDiskLosesOutputOnlyWithAnEntry()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    SmallFileSystem disk(outputs.path() + QStringLiteral("/disk"));
    if (!disk.mounted())
        QSKIP(qPrintable(TestPrivileges::notRootHere(QStringLiteral("mounting a small file system"))));
    ProcessService::Files files = ManagerFixture::outputFiles(disk.path());
    files.bytesPerFile = 64 * 1024;
    QVERIFY(QDir().mkpath(files.folder));
    // All but 24 KiB taken by something else.
    const QString filler = disk.path() + QStringLiteral("/filler");
    {
        QFile file(filler);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(disk.freeBytes() - 24 * 1024, 'x')) > 0);
    }
    ProcessService::Timings timings = ManagerFixture::processTimings();
    timings.dropReportMs = 200;
    ManagerFixture f(timings, files);
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    const QString firstDone = outputs.path() + QStringLiteral("/first-done");
    config.startCommand = QStringLiteral("%1; touch '%2'; while [ -e '%3' ]; do sleep 0.05; done; %4")
                              .arg(Numbered::command(1, 30000), firstDone, filler, Numbered::command(30001, 40000));
    Numbered seen;
    StoredOutput stored(f, config.id, seen);
    QVERIFY(startService(f, config));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(firstDone), 60000);
    QVERIFY(QFile::remove(filler)); // room again

    QTRY_VERIFY_WITH_TIMEOUT(seen.last == 40000, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(seen.bytes + seen.droppedBytes() == Numbered::bytesOf(40000), 10000);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
    QVERIFY(!seen.drops.isEmpty());
    QVERIFY(!seen.drops.contains(-1));
}

// <file>.1 cannot be replaced (something else has its name), and then no
// fresh file can be made either: the file still never grows past its bound.
void TestKeptOutput::aRotationThatFailsKeepsTheBound_data()
{
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<bool>("countedExactly");
    QTest::newRow("<file>.1 cannot be replaced") << QStringList{QStringLiteral(".1")} << true;
    // Emptied in place: a reader that looks between the emptying and the new
    // mark may count what it had read as lost too.
    QTest::newRow("no fresh file either") << QStringList{QStringLiteral(".1"), QStringLiteral(".new")} << false;
}

void TestKeptOutput::aRotationThatFailsKeepsTheBound()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QFETCH(QStringList, blocked);
    QFETCH(bool, countedExactly);
    ProcessService::Files small = ManagerFixture::ownFiles();
    small.bytesPerFile = 64 * 1024;
    ProcessService::Timings timings = ManagerFixture::processTimings();
    timings.dropReportMs = 200;
    // Its output is whole lines, cut only by the files' bound: a line's
    // start that waits for its rest (a busy machine keeps the writer from
    // a core for a while) is never a prompt here.
    timings.promptPauseMs = 600000;
    ManagerFixture f(timings, small);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    const QString kept = files.outputPath(config.id);
    for (const QString &suffix : blocked)
        QVERIFY(QDir().mkpath(kept + suffix + QStringLiteral("/in-the-way")));
    // It writes once its start has been judged: a service that ended before
    // that (a busy machine judges late) has not started.
    const QString go = f.outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; %2")
                              .arg(go, Numbered::command(1, 100000)); // 900 kB
    qint64 largest = 0;
    QTimer sample;
    connect(&sample, &QTimer::timeout, [&] { largest = qMax(largest, QFileInfo(kept).size()); });
    sample.start(1);
    Numbered seen;
    StoredOutput stored(f, config.id, seen);
    QVERIFY(startService(f, config));
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(seen.last == 100000, 60000);
    QVERIFY2(largest <= files.bytesPerFile, qPrintable(QString::number(largest)));
    QVERIFY(QFileInfo(kept).size() <= files.bytesPerFile);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
    if (countedExactly)
        QTRY_COMPARE_WITH_TIMEOUT(seen.bytes + seen.droppedBytes(), Numbered::bytesOf(100000), 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(seen.bytes + seen.droppedBytes() >= Numbered::bytesOf(100000), 10000);
    for (const QString &suffix : blocked)
        QVERIFY(QFileInfo::exists(kept + suffix + QStringLiteral("/in-the-way")));
}

// No fresh file can be made, so the file is emptied where it is: the same
// file on the disk, begun anew. The service ends right after its last lines
// went into it, while the reader is still at the end of the filling before,
// further on than the last filling holds: those lines are read all the same.
void TestKeptOutput::theLastFillingOfAnEmptiedFileIsRead()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    ProcessService::Files exact = ManagerFixture::ownFiles();
    exact.bytesPerFile = Numbered::bytesOf(1000); // exactly the first lines
    ManagerFixture f(ManagerFixture::processTimings(), exact);
    const ProcessService::Files &files = f.processes.files();
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    const QString kept = files.outputPath(config.id);
    for (const QString &suffix : {QStringLiteral(".1"), QStringLiteral(".new")})
        QVERIFY(QDir().mkpath(kept + suffix + QStringLiteral("/in-the-way")));
    const QString go = f.outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("%1; while [ ! -e '%2' ]; do sleep 0.02; done; %3")
                              .arg(Numbered::command(1, 1000), go, Numbered::command(1001, 1002));
    Numbered seen;
    StoredOutput stored(f, config.id, seen);
    QVERIFY(startService(f, config));
    QTRY_VERIFY_WITH_TIMEOUT(seen.last == 1000, 30000);
    QFile(go).open(QIODevice::WriteOnly);
    // Busy while the service writes and ends: its end and the file's change
    // are then there to be handled at once.
    QThread::msleep(500);
    QTRY_VERIFY_WITH_TIMEOUT(seen.last == 1002, 30000);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
}

// No fresh file can be made, and the keeper empties the file where it is
// after the follower looked at it (its mark and size) but before it read:
// the bytes then at the follower's place are of the new filling. They must
// not be handed out as what followed the lines before; the loss is counted
// instead, from the new filling's beginning on.
void TestKeptOutput::aFileEmptiedBetweenItsLookAndItsReadGluesNothing()
{
    constexpr qint64 bytesPerFile = 95; // not whole lines: a filling begins inside one
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/services");
    const QString kept = folder + QStringLiteral("/kept.log");
    for (const QString &suffix : {QStringLiteral(".1"), QStringLiteral(".new")})
        QVERIFY(QDir().mkpath(kept + suffix + QStringLiteral("/in-the-way")));
    QProcess keeper;
    keeper.start(ProcessService::standardFiles().keeper, {kept, QString::number(bytesPerFile)});
    QVERIFY(keeper.waitForStarted());
    QTRY_VERIFY(QFileInfo::exists(kept));
    if (startAttributeOf(kept).isEmpty())
        QSKIP("no extended attributes here: an emptied file cannot be told from the one before");
    const auto send = [&keeper](int from, int to) {
        QByteArray lines;
        for (int i = from; i <= to; ++i)
            lines += 'L' + QByteArray::number(i).rightJustified(6, '0') + "E\n";
        keeper.write(lines);
        return keeper.waitForBytesWritten(10000);
    };

    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folderFd >= 0);
    const std::unique_ptr<OutputFileFollower> follower(OutputFileFollower::open(folderFd, QStringLiteral("kept.log")));
    ::close(folderFd);
    QVERIFY(follower);
    follower->setDropReportInterval(0);
    Numbered seen;
    QByteArray partial;
    connect(follower.get(), &OutputFileFollower::bytesRead, this, [&](const QByteArray &bytes) {
        partial += bytes;
        const qsizetype end = partial.lastIndexOf('\n');
        if (end < 0)
            return;
        QStringList lines = QString::fromUtf8(partial.left(end)).split(u'\n');
        partial.remove(0, end + 1);
        seen.take(lines);
    });
    connect(follower.get(), &OutputFileFollower::discontinued, this, [&] { partial.clear(); });
    connect(follower.get(), &OutputFileFollower::outputDropped, this, [&](qint64 bytes) { seen.dropped(bytes); });

    QVERIFY(send(1, 5));
    QTRY_COMPARE(seen.last, 5);
    // Lines 6 to 9 are seen there; before they are read, line 10 fills the
    // file, and it is emptied and begun anew inside line 11.
    bool hooked = false;
    bool emptied = false;
    follower->setBeforeRead([&] {
        if (std::exchange(hooked, true))
            return;
        emptied = send(10, 16);
        QDeadlineTimer deadline(10000);
        while (emptied && (startAttributeOf(kept) != QByteArray::number(bytesPerFile) || QFileInfo(kept).size() != 49)
               && !deadline.hasExpired())
            QThread::msleep(5);
        emptied = emptied && !deadline.hasExpired();
    });
    QVERIFY(send(6, 9));
    QTRY_VERIFY(hooked);
    QVERIFY(emptied);
    QTRY_COMPARE(seen.last, 16);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
    QTRY_COMPARE(seen.bytes + seen.droppedBytes(), Numbered::bytesOf(16));
    keeper.closeWriteChannel();
    QVERIFY(keeper.waitForFinished(10000));
}

// The state folder is swapped for a link while the program runs: a service
// started then is refused, and one already running goes on writing where
// it was, not through the link, also when its file is renewed.
void TestKeptOutput::aFolderSwappedForALinkIsNotWrittenThrough_data()
{
    QTest::addColumn<bool>("targetHasFolder");
    QTest::newRow("the link's target holds an output folder") << true;
    QTest::newRow("the link's target holds nothing") << false;
}

// Nothing is written, made or changed in the target of a state folder that
// was swapped for a link.
void TestKeptOutput::aFolderSwappedForALinkIsNotWrittenThrough()
{
    QFETCH(bool, targetHasFolder);
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    const QString state = outputs.path() + QStringLiteral("/state");
    ProcessService::Files files = ManagerFixture::outputFiles(state);
    files.bytesPerFile = 16 * 1024;
    ManagerFixture f(ManagerFixture::processTimings(), files);
    ServiceConfig running = f.add(QStringLiteral("running"), {});
    const QString go = outputs.path() + QStringLiteral("/go");
    running.startCommand = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done; seq 1 20000").arg(go);
    const std::optional<qint32> pid = startService(f, running);
    QVERIFY(pid);
    // The swap comes once the keeper holds its folder (a slow machine may
    // start it later than the service).
    const QString keptFile = files.outputPath(running.id);
    QVERIFY(QTest::qWaitFor([&] { return keeperHasOpened(keptFile); }, 30000));

    const QString moved = outputs.path() + QStringLiteral("/state-moved");
    const QString elsewhere = outputs.path() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(targetHasFolder ? elsewhere + QStringLiteral("/services") : elsewhere));
    QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                 | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const QStringList inTarget = QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QVERIFY(QDir().rename(state, moved));
    QVERIFY(QFile::link(elsewhere, state));

    ServiceConfig later = f.add(QStringLiteral("later"), {});
    later.startCommand = QStringLiteral("sleep 30");
    QVERIFY(!startService(f, later));
    QCOMPARE(f.runState(later.id), ServiceRunState::error);
    const QStringList told = f.messages(later.id).filter(QStringLiteral("symbolic link"));
    QVERIFY2(told.size() == 1, qPrintable(f.messages(later.id).join(u'|')));

    QFile(go).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(*pid), 30000);
    const QString movedFile = moved + QStringLiteral("/services/") + QFileInfo(keptFile).fileName();
    QTRY_VERIFY_WITH_TIMEOUT(readText(movedFile).endsWith(QStringLiteral("\n20000\n")), 30000);
    // Renewed where it was, within its bound.
    QVERIFY(QFileInfo::exists(movedFile + QStringLiteral(".1")));
    QVERIFY(QFileInfo(movedFile).size() <= files.bytesPerFile);
    QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), inTarget);
    QCOMPARE(fileModeOf(elsewhere), 0755);
    if (targetHasFolder)
        QCOMPARE(QDir(elsewhere + QStringLiteral("/services")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
}

// A reader that follows a flood slowly: each entry stands between the last
// line before its loss and the first after it (the first one at least:
// later losses inside the interval are told together), and entries come at
// most once per interval.
void TestKeptOutput::dropEntriesStandWhereTheLossIsAndAreSpaced()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int interval = 1000;
    ProcessService::Files small = ManagerFixture::ownFiles();
    small.bytesPerFile = 64 * 1024;
    ProcessService::Timings timings = ManagerFixture::processTimings();
    timings.dropReportMs = interval;
    ManagerFixture f(timings, small);
    ServiceConfig config = f.add(QStringLiteral("counter"), {});
    // Bursts, each far more than the two files hold, with pauses in which
    // the reader catches up.
    QStringList bursts;
    for (int i = 0; i < 10; ++i)
        bursts.append(Numbered::command(i * 40000 + 1, i * 40000 + 40000) + QStringLiteral("; sleep 0.3"));
    config.startCommand = bursts.join(QStringLiteral("; "));
    Numbered seen;
    StoredOutput stored(f, config.id, seen, 20);
    QVERIFY(startService(f, config));
    QTRY_VERIFY_WITH_TIMEOUT(seen.last == 400000, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(seen.bytes + seen.droppedBytes() == Numbered::bytesOf(400000), 10000);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
    QVERIFY(seen.firstJump > 0);
    QCOMPARE(seen.events.at(seen.firstJump - 1), 0);
    QVERIFY(seen.drops.size() >= 2);
    // Entries are made on the capture thread and taken on this one, where a
    // busy turn may take two at once: they were made at least an interval
    // apart if, however late each came, there are no more of them than the
    // intervals since the start allow.
    const qint64 lastCame = seen.dropTimes.last();
    QVERIFY2((seen.drops.size() - 1) * qint64(interval - 20) <= lastCame,
             qPrintable(QStringLiteral("%1 entries within %2 ms").arg(seen.drops.size()).arg(lastCame)));
}

// A file whose mark says it begins near the end of the range: the keeper
// does not count on from there (which would overflow), it begins anew.
void TestKeptOutput::anUnbelievableStartIsNotCountedOn()
{
    QTemporaryDir folder;
    const QString kept = folder.path() + QStringLiteral("/services/kept.log");
    QVERIFY(QDir().mkpath(folder.path() + QStringLiteral("/services")));
    {
        QFile file(kept);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    const QByteArray huge = QByteArray::number(std::numeric_limits<qint64>::max() - 2);
    QCOMPARE(::setxattr(QFile::encodeName(kept).constData(), "user.zorla-varuv.start", huge.constData(), huge.size(), 0), 0);
    QProcess keeper;
    keeper.start(ProcessService::standardFiles().keeper, {kept, QStringLiteral("100")});
    QVERIFY(keeper.waitForStarted());
    for (int i = 0; i < 30; ++i)
        keeper.write("0123456789\n"); // 330 bytes: three renewals
    keeper.closeWriteChannel();
    QVERIFY(keeper.waitForFinished());
    QCOMPARE(keeper.exitCode(), 0);
    for (const QString &file : {kept, kept + QStringLiteral(".1")}) {
        bool ok = false;
        const qint64 start = startAttributeOf(file).toLongLong(&ok);
        QVERIFY2(ok && start >= 0 && start < 1000, qPrintable(file + ": " + startAttributeOf(file)));
        QVERIFY(QFileInfo(file).size() <= 100);
    }
}

// Readers hold the files they read open for a while (a read, or a slow
// one): a file the keeper moves on from while one holds it must not stay on
// the disk beside the two the bound allows. Looked at from the disk: the
// blocks of the files in the folder and of those deleted but held, each once.
void TestKeptOutput::filesHeldOpenByReadersStayWithinTheBound()
{
    constexpr qint64 bytesPerFile = 64 * 1024;
    constexpr qint64 readBlock = 64 * 1024; // what the keeper reads at once
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/services");
    QVERIFY(QDir().mkpath(folder));
    const QString kept = folder + QStringLiteral("/flood.log");
    QProcess keeper, writer;
    writer.setStandardOutputProcess(&keeper);
    keeper.start(ProcessService::standardFiles().keeper, {kept, QString::number(bytesPerFile)});
    writer.start(QStringLiteral("yes"), {QStringLiteral("flood line")});
    QVERIFY(keeper.waitForStarted() && writer.waitForStarted());

    std::vector<int> held; // the files most recently found at the name
    const auto onDisk = [&] {
        QHash<QPair<dev_t, ino_t>, qint64> blocks;
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            struct stat info {};
            if (::lstat(QFile::encodeName(file.filePath()).constData(), &info) == 0)
                blocks.insert({info.st_dev, info.st_ino}, qint64(info.st_blocks) * 512);
        }
        for (const int fd : held) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
                blocks.insert({info.st_dev, info.st_ino}, qint64(info.st_blocks) * 512);
        }
        return std::accumulate(blocks.cbegin(), blocks.cend(), qint64(0));
    };
    qint64 most = 0;
    qint64 deletedWhileOpen = 0;
    QElapsedTimer flooding;
    flooding.start();
    while (flooding.elapsed() < 1500) {
        const int fd = ::open(QFile::encodeName(kept).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            held.push_back(fd);
        if (held.size() > 8) {
            struct stat info {};
            deletedWhileOpen += ::fstat(held.front(), &info) == 0 && info.st_nlink == 0;
            ::close(held.front());
            held.erase(held.begin());
        }
        most = qMax(most, onDisk());
        QThread::msleep(2);
    }
    writer.kill();
    writer.waitForFinished();
    QVERIFY(keeper.waitForFinished(10000));
    for (const int fd : held)
        ::close(fd);
    QVERIFY2(deletedWhileOpen > 0, "the flood never rotated a held file away");
    QVERIFY2(most <= 2 * bytesPerFile + readBlock, qPrintable(QString::number(most)));
}

ZORLA_TEST(TestKeptOutput)
void TestKeptOutput::aLastBurstIsStoredWholeOnce_data()
{
    QTest::addColumn<bool>("takenUp");
    QTest::newRow("taken up from a former run") << true;
    QTest::newRow("started in this run") << false;
}

// A service that prints a burst of lines right before it ends: when its end
// is seen, the keeper may not have copied them out of the pipe yet. Every
// line still reaches the store, once, whether this run started the service
// or took it up from the run before.
void TestKeptOutput::aLastBurstIsStoredWholeOnce()
{
    QFETCH(bool, takenUp);
    TestEnvironment env; // login shells read no start-up file of the real account
    constexpr int count = 400; // 3600 bytes: within what the smallest pipe holds
    QTemporaryDir outputs;
    ProcessService::Timings timings = ManagerFixture::processTimings();
    // The keeper is held below for as long as the test likes: only its end
    // may end the wait for it.
    timings.keeperEndWaitMs = 10 * 60 * 1000;
    const auto run = [&] { return std::make_unique<ManagerFixture>(timings, ManagerFixture::outputFiles(outputs.path())); };
    auto first = run();
    ServiceConfig config = first->add(QStringLiteral("burst"), {});
    const QString go = outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done; %2; exit 0")
                              .arg(go, Numbered::command(1, count));
    const std::optional<qint32> pid = startService(*first, config);
    QVERIFY(pid);
    std::unique_ptr<ManagerFixture> second;
    if (takenUp) {
        first->keepServices = true;
        first.reset();
        second = run();
        second->state.config().services().append(config);
        QVERIFY(second->manager->takeUpRunningService(config.id));
        QCOMPARE(second->runState(config.id), ServiceRunState::running);
    }
    ManagerFixture &f = takenUp ? *second : *first;
    Numbered seen;
    StoredOutput stored(f, config.id, seen);
    const QPointer<HeldProcess> held = heldBy(f);
    QVERIFY(held);

    // The burst waits in the pipe, the keeper stopped, until the end has
    // been seen and taken in as far as it goes without the keeper: the
    // output is not read to its end meanwhile (what is read without the
    // keeper is read at once).
    const qint32 keeper = keeperOf(f.processes.files().outputPath(config.id));
    QVERIFY(keeper > 0);
    QCOMPARE(::kill(keeper, SIGSTOP), 0);
    auto resume = qScopeGuard([keeper] { ::kill(keeper, SIGCONT); });
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(*pid), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(f.runState(config.id) != ServiceRunState::running, 60000);
    QVERIFY2(!QTest::qWaitFor([&] { return outputReadToItsEnd(held); }, 2000),
             "read to its end while the keeper still had lines to copy");
    resume.dismiss();
    QCOMPARE(::kill(keeper, SIGCONT), 0);

    QTRY_VERIFY_WITH_TIMEOUT(outputReadToItsEnd(held), 60000);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
    QCOMPARE(seen.last, count);
    QCOMPARE(seen.bytes, Numbered::bytesOf(count));
    QVERIFY(seen.drops.isEmpty());
}

// A keeper that does not end (here a helper the service left holds its pipe
// open; or it hangs) holds the end of a service taken up from the run before
// only for a while: its output is then read as far as it went.
void TestKeptOutput::aKeeperThatDoesNotEndHoldsTheEndOnlyForAWhile()
{
    TestEnvironment env; // login shells read no start-up file of the real account
    QTemporaryDir outputs;
    ProcessService::Timings timings = ManagerFixture::processTimings();
    timings.keeperEndWaitMs = 500;
    auto first = std::make_unique<ManagerFixture>(timings, ManagerFixture::outputFiles(outputs.path()));
    ServiceConfig config = first->add(QStringLiteral("helper left"), {});
    const QString go = outputs.path() + QStringLiteral("/go");
    config.startCommand = QStringLiteral("sleep 600 & while [ ! -e '%1' ]; do sleep 0.02; done; %2; exit 0")
                              .arg(go, Numbered::command(1, 3));
    const std::optional<qint32> pid = startService(*first, config);
    QVERIFY(pid);
    first->keepServices = true;
    first.reset();
    ManagerFixture second(timings, ManagerFixture::outputFiles(outputs.path()));
    second.state.config().services().append(config);
    QVERIFY(second.manager->takeUpRunningService(config.id));
    Numbered seen;
    StoredOutput stored(second, config.id, seen);
    const QPointer<HeldProcess> held = heldBy(second);
    QVERIFY(held);
    const QString kept = second.processes.files().outputPath(config.id);
    const auto endHelper = qScopeGuard([pid] { ::kill(-*pid, SIGKILL); });

    QVERIFY(QFile(go).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(hasEnded(*pid), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(outputReadToItsEnd(held), 60000);
    QVERIFY(keeperOf(kept) > 0);
    QCOMPARE(seen.last, 3);
    QVERIFY2(seen.wrong.isEmpty(), qPrintable(seen.wrong));
}

#include "tst_KeptOutput.moc"
