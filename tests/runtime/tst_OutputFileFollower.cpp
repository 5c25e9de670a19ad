#include "common/LoopClient.h"
#include "common/TestMain.h"
#include "runtime/CaptureThread.h"
#include "runtime/HandoffPreparer.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/OutputHandoff.h"
#include "runtime/OutputReader.h"
#include "runtime/ReadPace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QPointer>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::Append)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | mode) && file.write(bytes) == bytes.size();
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// A follower of `name` in `folder`, opened as the program opens one: through
// a handle on the folder, which it keeps for itself; none when it failed.
OutputFileFollower *followIn(const QString &folder, const QString &name)
{
    const int handle = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    OutputFileFollower *follower = OutputFileFollower::open(handle, name);
    ::close(handle);
    return follower;
}

// The number inotify gave the watch on the file at `path` in this process
// (a fresh instance's first watch is 1); -1 when none watches it.
int watchIdOn(const QString &path)
{
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0)
        return -1;
    const QByteArray inode = " ino:" + QByteArray::number(qulonglong(info.st_ino), 16) + ' ';
    const QDir fds(QStringLiteral("/proc/self/fdinfo"));
    for (const QString &name : fds.entryList(QDir::Files)) {
        QFile fdInfo(fds.filePath(name));
        if (!fdInfo.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : fdInfo.readAll().split('\n'))
            if (line.startsWith("inotify wd:") && line.contains(inode))
                return line.mid(11, line.indexOf(' ', 11) - 11).toInt();
    }
    return -1;
}

} // namespace

// A service's kept output followed by its name, with a real file in a
// temporary folder changed the ways a writer or a user changes it.
class TestOutputFileFollower : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replacedFileIsNoticedWithoutLookingOnATimer_data();
    void replacedFileIsNoticedWithoutLookingOnATimer();
    void paceRestsForWhatReadsTookBeyondTheirShare_data();
    void paceRestsForWhatReadsTookBeyondTheirShare();
    void aFloodRestsBetweenBlocksAndLosesNothingKept_data();
    void aFloodRestsBetweenBlocksAndLosesNothingKept();
    void writesDuringABacklogLeaveOtherEventsTheirTurn();
    void aLineWhoseRestWaitsIsNotHandedOutCut_data();
    void aLineWhoseRestWaitsIsNotHandedOutCut();
    void aReaderOnAThreadOfItsOwnHandsOnEveryLineInOrder_data();
    void aReaderOnAThreadOfItsOwnHandsOnEveryLineInOrder();

Q_SIGNALS:
    void told();

private:
    // The taker's side of a reader in a test: what it is told, counted.
    void countTold() { Q_EMIT told(); }
};

void TestOutputFileFollower::replacedFileIsNoticedWithoutLookingOnATimer_data()
{
    // How the file leaves its name, whether there is a moment with no file
    // at the name before the new one comes, and whether the old file stays
    // where the follower looks for it (else the change counts as a loss,
    // and the first line of the new file as cut by it).
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("gapWithoutFile");
    QTest::addColumn<bool>("oldFileKept");
    QTest::newRow("the keeper's turn: linked as .1, a fresh file renamed over it") << "rotate" << false << true;
    QTest::newRow("renamed over by another file") << "renameOver" << false << false;
    QTest::newRow("moved away, a new file later") << "moveAway" << true << false;
    QTest::newRow("deleted, a new file later") << "delete" << true << false;
}

void TestOutputFileFollower::replacedFileIsNoticedWithoutLookingOnATimer()
{
    QFETCH(QString, how);
    QFETCH(bool, gapWithoutFile);
    QFETCH(bool, oldFileKept);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    QVERIFY(writeFile(path, "before\n"));
    // The follower reads in the folder it is given and keeps its own handle.
    const std::unique_ptr<OutputFileFollower> follower(followIn(dir.path(), QStringLiteral("out.log")));
    QVERIFY(follower);
    QByteArray received;
    connect(follower.get(), &OutputFileFollower::bytesRead, this, [&](const QByteArray &bytes) { received += bytes; });

    QVERIFY(writeFile(path, "one\n"));
    QTRY_COMPARE(received, QByteArray("one\n"));
    if (follower->isCheckingOnTimer())
        QSKIP("no inotify here: the name is looked at on a timer");

    // A quiet output: nothing looks at it until it changes.
    QTest::qWait(2 * OutputFileFollower::replacementCheckMs);
    QVERIFY(!follower->isCheckingOnTimer());

    const QString fresh = dir.filePath(QStringLiteral("fresh"));
    QVERIFY(writeFile(path, "two\n"));
    QTRY_COMPARE(received, QByteArray("one\ntwo\n"));
    if (how == QLatin1String("rotate")) {
        QCOMPARE(::link(encoded(path).constData(), encoded(path + QStringLiteral(".1")).constData()), 0);
        QVERIFY(writeFile(fresh, {}));
        QCOMPARE(::rename(encoded(fresh).constData(), encoded(path).constData()), 0);
    } else if (how == QLatin1String("renameOver")) {
        QVERIFY(writeFile(fresh, {}));
        QCOMPARE(::rename(encoded(fresh).constData(), encoded(path).constData()), 0);
    } else if (how == QLatin1String("moveAway")) {
        QCOMPARE(::rename(encoded(path).constData(), encoded(dir.filePath(QStringLiteral("elsewhere"))).constData()), 0);
    } else {
        QCOMPARE(::unlink(encoded(path).constData()), 0);
    }
    if (gapWithoutFile) {
        // Nothing at the name: it is looked at on the timer until a file comes.
        QTRY_VERIFY(follower->isCheckingOnTimer());
        QTest::qWait(OutputFileFollower::replacementCheckMs);
        QVERIFY(writeFile(path, {}));
    }
    // The new file is followed from its beginning; after a loss the line cut
    // by it is skipped, so the last line tells.
    QVERIFY(writeFile(path, "three\nfour\n"));
    QTRY_VERIFY(received.endsWith("four\n"));
    // Where the name never stood empty the watch moved to the new file in the
    // same inotify instance: closing one waits for the kernel, and a flood's
    // output moves on every few milliseconds.
    if (!gapWithoutFile)
        QCOMPARE(watchIdOn(path), 2);
    // (A new file that got the number of the deleted one may be taken for
    // it, emptied by hand, and read whole.)
    if (oldFileKept)
        QCOMPARE(received, QByteArray("one\ntwo\nthree\nfour\n"));
    else
        QVERIFY2(received == "one\ntwo\nfour\n" || received == "one\ntwo\nthree\nfour\n", received.constData());
    // And the watch is on the new file: written to again, it is read again,
    // with nothing on a timer.
    QVERIFY(!follower->isCheckingOnTimer());
    QVERIFY(writeFile(path, "five\n"));
    QTRY_VERIFY(received.endsWith("four\nfive\n"));
    QVERIFY(!follower->isCheckingOnTimer());
}

void TestOutputFileFollower::paceRestsForWhatReadsTookBeyondTheirShare_data()
{
    // Reads as pairs of (began, ended) in ms, then the rest asked for at
    // `askAt` ms.
    QTest::addColumn<double>("share");
    QTest::addColumn<int>("burstMs");
    QTest::addColumn<QList<int>>("reads");
    QTest::addColumn<int>("askAt");
    QTest::addColumn<double>("restMs");
    QTest::newRow("nothing read yet") << 0.25 << 0 << QList<int>{} << 0 << 0.0;
    QTest::newRow("a burst within the credit") << 0.25 << 200 << QList<int>{0, 100, 100, 150} << 150 << 0.0;
    // 10 ms read earn 2.5 ms: 7.5 ms short, earned back in 30 ms.
    QTest::newRow("beyond the credit") << 0.25 << 0 << QList<int>{0, 10} << 10 << 30.0;
    QTest::newRow("the burst spent, then the share") << 0.25 << 20 << QList<int>{0, 30} << 30 << 10.0;
    QTest::newRow("waiting counts") << 0.25 << 0 << QList<int>{0, 10} << 30 << 10.0;
    QTest::newRow("rested enough") << 0.25 << 0 << QList<int>{0, 10, 40, 50} << 50 << 30.0;
    QTest::newRow("a rest cut short is owed") << 0.25 << 0 << QList<int>{0, 10, 20, 30} << 30 << 50.0;
    QTest::newRow("a quiet spell fills up to the burst only")
        << 0.5 << 20 << QList<int>{0, 10, 1000, 1030, 1030, 1050} << 1050 << 10.0;
    QTest::newRow("a share of one never rests") << 1.0 << 0 << QList<int>{0, 50, 50, 100} << 100 << 0.0;
    QTest::newRow("a busy machine's slow read rests longer") << 0.5 << 0 << QList<int>{0, 40} << 40 << 40.0;
}

void TestOutputFileFollower::paceRestsForWhatReadsTookBeyondTheirShare()
{
    QFETCH(double, share);
    QFETCH(int, burstMs);
    QFETCH(QList<int>, reads);
    QFETCH(int, askAt);
    QFETCH(double, restMs);
    const ReadPace::Clock::time_point origin(std::chrono::hours(1));
    const auto at = [&](int ms) { return origin + std::chrono::milliseconds(ms); };
    ReadPace pace(share, std::chrono::milliseconds(burstMs));
    for (qsizetype i = 0; i + 1 < reads.size(); i += 2)
        pace.spent(at(reads.at(i)), at(reads.at(i + 1)));
    const double rest = std::chrono::duration<double, std::milli>(pace.restAt(at(askAt))).count();
    QVERIFY2(qAbs(rest - restMs) < 0.001, qPrintable(QString::number(rest)));
}

void TestOutputFileFollower::aFloodRestsBetweenBlocksAndLosesNothingKept_data()
{
    QTest::addColumn<int>("followers");
    QTest::newRow("one output") << 1;
    QTest::newRow("two outputs sharing the pace") << 2;
}

// Writers far ahead of slow readers: between blocks the readers rest for
// what their one share leaves, so the loop is free most of the time; and
// what stays in the files is all read, whole and in order.
void TestOutputFileFollower::aFloodRestsBetweenBlocksAndLosesNothingKept()
{
    QFETCH(int, followers);
    constexpr double share = 0.25;
    const auto pace = std::make_shared<ReadPace>(share, std::chrono::milliseconds(0));
    QTemporaryDir dir;
    const int folder = ::open(encoded(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folder >= 0);
    std::vector<std::unique_ptr<OutputFileFollower>> readers;
    QList<QByteArray> received(followers);
    qint64 blocks = 0;
    qint64 handledNs = 0;
    QElapsedTimer sinceFirst;
    for (int i = 0; i < followers; ++i) {
        const QString name = QStringLiteral("out%1.log").arg(i);
        QVERIFY(writeFile(dir.filePath(name), {}));
        readers.emplace_back(OutputFileFollower::open(folder, name));
        QVERIFY(readers.back());
        readers.back()->setPace(pace);
        connect(readers.back().get(), &OutputFileFollower::bytesRead, this, [&, i](const QByteArray &bytes) {
            if (!sinceFirst.isValid())
                sinceFirst.start();
            QElapsedTimer handling;
            handling.start();
            received[i] += bytes;
            ++blocks;
            QThread::msleep(2); // the store and the rules
            handledNs += handling.nsecsElapsed();
        });
    }
    ::close(folder);

    QByteArray written;
    for (int i = 1; i <= 60000 / followers; ++i)
        written += QByteArray::number(i) + '\n';
    for (int i = 0; i < followers; ++i)
        QVERIFY(writeFile(dir.filePath(QStringLiteral("out%1.log").arg(i)), written));
    const auto allRead = [&] {
        for (const QByteArray &bytes : std::as_const(received))
            if (bytes.size() < written.size())
                return false;
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allRead(), 60000);
    const qint64 elapsedNs = sinceFirst.nsecsElapsed();
    for (const QByteArray &bytes : std::as_const(received))
        QCOMPARE(bytes, written);
    QVERIFY(blocks >= followers * written.size() / OutputFileFollower::maxReadPerWakeUp);
    // Rests only add to the time. Reads that kept going back to back would
    // take little more than what their handling took, and readers with a
    // share each would together take a share per reader.
    QVERIFY2(double(elapsedNs) >= 0.9 / share * double(handledNs),
             qPrintable(QStringLiteral("%1 ms for %2 ms of handling in %3 blocks")
                            .arg(elapsedNs / 1000000).arg(handledNs / 1000000).arg(blocks)));
}

// Output written while a backlog is read (each write wakes the watch while
// the next block waits for its turn) is still read a block per turn: a
// client's request that comes meanwhile is served after the next block, not
// after one block for every time the watch woke the reader. No rests here:
// the burst a pace allows is read the same way.
void TestOutputFileFollower::writesDuringABacklogLeaveOtherEventsTheirTurn()
{
    constexpr int writesDuringBacklog = 40;
    constexpr int askedAtBlock = writesDuringBacklog + 8;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    QVERIFY(writeFile(path, {}));
    std::unique_ptr<OutputFileFollower> reader(followIn(dir.path(), QStringLiteral("out.log")));
    QVERIFY(reader);
    reader->setPace(std::make_shared<ReadPace>(1.0));

    int blocks = 0;
    int blocksWhenAsked = -1;
    int blocksBeforeServed = -1;
    QEventLoop loop;
    const LoopClient client([&] {
        blocksBeforeServed = blocks - blocksWhenAsked;
        loop.quit();
    });
    QVERIFY(client.isOpen());
    const QByteArray line = QByteArray(99, 'x') + '\n';
    connect(reader.get(), &OutputFileFollower::bytesRead, &loop, [&](const QByteArray &) {
        ++blocks;
        QThread::msleep(2); // the store and the rules: the watch wakes again meanwhile
        if (blocks <= writesDuringBacklog)
            QVERIFY(writeFile(path, line));
        if (blocks == askedAtBlock) {
            blocksWhenAsked = blocks;
            QVERIFY(client.ask());
        }
    });
    QByteArray backlog;
    while (backlog.size() < 2 * askedAtBlock * OutputFileFollower::maxReadPerWakeUp)
        backlog += line;
    QVERIFY(writeFile(path, backlog));
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(blocksBeforeServed >= 0, "the request was never served");
    QVERIFY2(blocksBeforeServed <= 2, qPrintable(QStringLiteral("%1 blocks before the request").arg(blocksBeforeServed)));
}

void TestOutputFileFollower::aLineWhoseRestWaitsIsNotHandedOutCut_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("the rest later in the file") << false;
    QTest::newRow("the rest in the file that took its name") << true;
}

// A read that ends inside a line, the rest of it written by then: while the
// reader holds off (here its taker is behind; a rest or a busy machine are
// alike), the output's pause is not the service's, and the line's start is
// not handed out as a line of its own, however long the pause lasts.
void TestOutputFileFollower::aLineWhoseRestWaitsIsNotHandedOutCut()
{
    QFETCH(bool, replaced);
    constexpr int fragmentPauseMs = 20;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    QVERIFY(writeFile(path, {}));
    OutputFileFollower *follower = followIn(dir.path(), QStringLiteral("out.log"));
    QVERIFY(follower);
    follower->setPace(std::make_shared<ReadPace>(1.0));
    const QByteArray begun = "first\nfra";
    // The rest is written once the read has learnt how far the file goes.
    bool restWritten = false;
    follower->setBeforeRead([&] {
        if (std::exchange(restWritten, true))
            return;
        if (!replaced) {
            QVERIFY(writeFile(path, "gment\n"));
            return;
        }
        // As the writer rotates: the full file becomes "<name>.1", a fresh
        // one marked where the output then is takes the name.
        const QString fresh = path + QStringLiteral(".new");
        QVERIFY(writeFile(fresh, "gment\n"));
        const QByteArray start = QByteArray::number(begun.size());
        ::setxattr(encoded(fresh).constData(), "user.zorla-varuv.start", start.constData(), size_t(start.size()), 0);
        QVERIFY(::link(encoded(path).constData(), encoded(path + QStringLiteral(".1")).constData()) == 0);
        QVERIFY(::rename(encoded(fresh).constData(), encoded(path).constData()) == 0);
    });
    // One line fills it: the reader waits for its taker after "first".
    const auto handoff = std::make_shared<OutputHandoff>(1, OutputHandoff::maxCharacters);
    OutputReader reader(follower, {}, fragmentPauseMs, false, handoff);
    QStringList lines;
    const auto takeAll = [&] {
        while (std::optional<OutputHandoff::Event> event = handoff->take())
            lines += event->lines;
    };
    QVERIFY(writeFile(path, begun));
    QTRY_VERIFY_WITH_TIMEOUT(handoff->isFull(), 30000);
    QVERIFY(restWritten);
    // The output's pause comes and goes many times while nothing is taken.
    QTest::qWait(50 * fragmentPauseMs);
    QTRY_VERIFY_WITH_TIMEOUT((takeAll(), lines.size() >= 2), 30000);
    QCOMPARE(lines, QStringList({QStringLiteral("first"), QStringLiteral("fragment")}));
}

ZORLA_TEST(TestOutputFileFollower)
#include "tst_OutputFileFollower.moc"

void TestOutputFileFollower::aReaderOnAThreadOfItsOwnHandsOnEveryLineInOrder_data()
{
    // Lines the handoff holds before its reader waits for the taker.
    QTest::addColumn<qsizetype>("bound");
    QTest::addColumn<bool>("prepared");
    QTest::newRow("the usual bound") << OutputHandoff::maxLines << false;
    QTest::newRow("a small one: the reader waits often") << qsizetype(64) << false;
    QTest::newRow("prepared on the way") << OutputHandoff::maxLines << true;
    QTest::newRow("prepared, the reader waiting often") << qsizetype(64) << true;
}

// Read on the capture thread, the lines come out on the taker's thread whole
// and in order, however often the reader waits for it, then the end; with a
// preparation, each read with what it made of those very lines, made on the
// preparation's thread (neither the reader's nor the taker's). The reader
// and its preparer go with their threads' end, file, watch and all.
void TestOutputFileFollower::aReaderOnAThreadOfItsOwnHandsOnEveryLineInOrder()
{
    QFETCH(qsizetype, bound);
    QFETCH(bool, prepared);
    constexpr int count = 200000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.log"));
    QVERIFY(writeFile(path, {}));
    OutputFileFollower *follower = followIn(dir.path(), QStringLiteral("out.log"));
    QVERIFY(follower);
    follower->setPace(std::make_shared<ReadPace>(1.0));
    auto capture = std::make_unique<CaptureThread>();
    QThread *preparedOn = nullptr; // written there, read once the lines it made are here
    OutputLines::Prepare prepare;
    if (prepared)
        prepare = [&preparedOn](const QStringList &lines) {
            preparedOn = QThread::currentThread();
            PreparedLines made;
            for (const QString &line : lines) {
                LogEntry entry;
                entry.message = line;
                made.entries.append(entry);
            }
            return made;
        };
    const auto handoff = std::make_shared<OutputHandoff>(bound, OutputHandoff::maxCharacters, prepare);
    auto *reader = new OutputReader(follower, {}, 100, false, handoff);
    int told = 0;
    const QPointer<HandoffPreparer> preparer =
        HandoffPreparer::link(reader, &OutputReader::ready, this, &TestOutputFileFollower::countTold, handoff,
                              capture->preparation());
    QCOMPARE(bool(preparer), prepared);
    reader->moveToThread(capture->thread());
    connect(this, &TestOutputFileFollower::told, this, [&] { ++told; });

    int last = 0;
    int wrong = 0;
    int unprepared = 0;
    std::optional<int> endedAt;
    const auto takeAll = [&] {
        while (std::optional<OutputHandoff::Event> event = handoff->take()) {
            if (event->kind == OutputHandoff::Event::Kind::ended)
                endedAt = last;
            if (prepared && event->kind == OutputHandoff::Event::Kind::lines) {
                const bool madeOfThem = event->prepared && event->prepared->entries.size() == event->lines.size()
                    && event->prepared->entries.constLast().message == event->lines.constLast();
                unprepared += madeOfThem ? 0 : 1;
            }
            for (const QString &line : std::as_const(event->lines)) {
                wrong += line.toInt() == last + 1 ? 0 : 1;
                last = line.toInt();
            }
        }
    };
    // Written in pieces that cut lines, while the lines are taken.
    QByteArray all;
    for (int i = 1; i <= count; ++i)
        all += QByteArray::number(i) + '\n';
    for (qsizetype at = 0; at < all.size(); at += 7777) {
        QVERIFY(writeFile(path, all.mid(at, 7777)));
        takeAll();
        QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT((takeAll(), last == count), 30000);
    QCOMPARE(wrong, 0);
    QCOMPARE(unprepared, 0);
    QVERIFY(told > 0);
    if (prepared)
        QCOMPARE(preparedOn, capture->preparation());
    QMetaObject::invokeMethod(reader, &OutputReader::drain, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT((takeAll(), endedAt), 30000);
    QCOMPARE(*endedAt, count);

    // Left to the threads' end, as at quit.
    const QPointer<OutputReader> gone(reader);
    reader->deleteLater();
    capture.reset();
    QVERIFY(!gone);
    QVERIFY(!preparer);
}
