/*
 * Tests for following a log file as it grows and for reading its last lines back. LocalFileTail is
 * opened on a path with a callback for each line (open) or for each block of lines (openForLines).
 * Each test writes to a file in a temporary directory, then waits with qWaitFor until the callback
 * has seen the expected lines. LogStreamService keeps a tail under a QUuid id and is checked for
 * start, stop, rotation and refusing missing files and FIFOs. LastLinesReader returns the trailing
 * lines of a file, optionally ending at a given byte offset.
 */
#include "common/FdCapture.h"
#include "common/FifoRescue.h"
#include "common/LoopClient.h"
#include "common/TestMain.h"
#include "runtime/LastLinesReader.h"
#include "runtime/LocalFileTail.h"
#include "runtime/LogStreamService.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Appends without truncating; QVERIFY and QCOMPARE here return only from this helper, so a failed
// write shows as a test failure while the caller keeps running.
void appendTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Truncates before writing, so it both creates files and, in the shrink test, makes an existing
// file shorter than what was already read.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestLogFileTail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsWhatIsWrittenAfterTheStart_data();
    void followsWhatIsWrittenAfterTheStart();
    void linesStayWholeAcrossReadBlocks();
    void aBlockHoldsABoundedNumberOfLines_data();
    void aBlockHoldsABoundedNumberOfLines();
    void writesDuringABacklogLeaveOtherEventsTheirTurn();
    void shrunkFileIsReadAgainFromItsStart();
    void rotatedFileKeepsBeingFollowed();
    void missingFileSetsUpNothing();
    void lastLinesReadBackwards_data();
    void lastLinesReadBackwards();
    void lastLinesStopAtTheGivenEnd();
    void aFifoIsNeverWaitedOn_data();
    void aFifoIsNeverWaitedOn();
};

// The same follow test runs with the automatic watch, which the test expects to use inotify, and
// with forced polling.
void TestLogFileTail::followsWhatIsWrittenAfterTheStart_data()
{
    QTest::addColumn<bool>("poll");
    QTest::newRow("inotify") << false;
    QTest::newRow("1 s poll") << true;
}

void TestLogFileTail::followsWhatIsWrittenAfterTheStart()
{
    QFETCH(bool, poll);
    const FileChangeWatch::Mode mode = poll ? FileChangeWatch::Mode::poll : FileChangeWatch::Mode::automatic;
    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    writeFile(path, "old one\nold two\n");
    QStringList lines;
    std::unique_ptr<LocalFileTail> tail(LocalFileTail::open(path, [&](const QString &l) { lines.append(l); }, nullptr, false, mode));
    QVERIFY(tail);
    QCOMPARE(tail->usesInotify(), mode == FileChangeWatch::Mode::automatic);
    // The tail starts at the end of the existing content: "old one\n" and "old two\n" are 8 bytes
    // each, so 16, and neither old line is ever delivered.
    QCOMPARE(tail->startPosition(), 16);

    // The CRLF ends "first"; the blank line from the second CRLF is absent from the final compare.
    // The trailing 0xC3 is only the lead byte of a two-byte UTF-8 character, so "second " must not
    // be delivered yet.
    appendTo(path, "first\r\n\r\nsecond \xc3");
    QVERIFY(QTest::qWaitFor([&] { return lines.size() >= 1; }, 5000));
    // A cut character and a cut line wait for their rest.
    appendTo(path, "\xa9 half\n");
    QVERIFY(QTest::qWaitFor([&] { return lines.size() >= 2; }, 5000));
    // The lead byte joined with the 0xA9 appended above decodes to é, and the line ends only at
    // the later newline.
    QCOMPARE(lines, (QStringList{"first", "second é half"}));
}

void TestLogFileTail::linesStayWholeAcrossReadBlocks()
{
    // One append far larger than a read block: no line may be cut where a
    // block ends.
    constexpr int count = 5400;
    QTemporaryDir dir;
    const QString path = dir.filePath("big.log");
    writeFile(path, "");
    QStringList lines;
    std::unique_ptr<LocalFileTail> tail(LocalFileTail::open(path, [&](const QString &l) { lines.append(l); }));
    QVERIFY(tail);
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QByteArray::number(i).rightJustified(8, '0') + ' ' + QByteArray(990, 'x') + '\n';
    QVERIFY(bytes.size() > 20 * LocalFileTail::maxReadPerWakeUp);
    appendTo(path, bytes);
    QVERIFY(QTest::qWaitFor([&] { return lines.size() >= count; }, 30000));
    QCOMPARE(lines.size(), count);
    for (int i = 0; i < count; ++i) {
        // A length of exactly 999 shows that no line was split at a block end or joined with its
        // neighbour.
        QCOMPARE(lines.at(i).size(), 999);
        // The zero-padded prefix checks order as well as count.
        QCOMPARE(lines.at(i).left(8).toInt(), i);
    }
}

void TestLogFileTail::aBlockHoldsABoundedNumberOfLines_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    // Bare CR must also end a line, so the flood runs with each terminator.
    QTest::newRow("LF") << QByteArray("\n");
    QTest::newRow("CR") << QByteArray("\r");
}

// A flood of very short lines: each block's lines go on to the store and
// the rules within one turn of the loop, so a block holds only so many;
// every line still arrives, in order.
void TestLogFileTail::aBlockHoldsABoundedNumberOfLines()
{
    QFETCH(QByteArray, lineEnd);
    QTemporaryDir dir;
    const QString path = dir.filePath("flood.log");
    writeFile(path, "");
    QList<QStringList> blocks;
    qsizetype received = 0;
    std::unique_ptr<LocalFileTail> tail(LocalFileTail::openForLines(path, [&](const QStringList &lines) {
        blocks.append(lines);
        received += lines.size();
    }));
    QVERIFY(tail);
    QByteArray bytes;
    int count = 0;
    // Each line is one digit plus a one-byte terminator, 2 bytes, so the flood holds about 1.5 ×
    // maxReadPerWakeUp lines, far more than one block may carry.
    while (bytes.size() < 3 * LocalFileTail::maxReadPerWakeUp)
        bytes += QByteArray::number(count++ % 10) + lineEnd;
    appendTo(path, bytes);
    QVERIFY(QTest::qWaitFor([&] { return received >= count; }, 30000));
    QCOMPARE(received, count);
    int next = 0;
    for (const QStringList &block : std::as_const(blocks)) {
        // The bound is checked per callback; the running counter then checks that no line was lost
        // or reordered across blocks.
        QVERIFY2(block.size() <= LocalFileTail::maxLinesPerWakeUp, qPrintable(QString::number(block.size())));
        for (const QString &line : block)
            QCOMPARE(line, QString::number(next++ % 10));
    }
}

// A file written to while its backlog is read (each write wakes the watch
// while the next block waits for its turn) is still read a block per turn:
// a client's request that comes meanwhile is served after the next block,
// not after one block for every write the tail was told of.
void TestLogFileTail::writesDuringABacklogLeaveOtherEventsTheirTurn()
{
    constexpr int writesDuringBacklog = 16;
    // The request is made 8 blocks after the last extra write, so the watch has been woken 16
    // times while the backlog was still being read.
    constexpr int askedAtBlock = writesDuringBacklog + 8;
    QTemporaryDir dir;
    const QString path = dir.filePath("growing.log");
    const QByteArray line = QByteArray(99, 'x') + '\n';
    QByteArray backlog;
    // 100-byte lines up to 4 × 24 blocks' worth of bytes, so the backlog is far from done when the
    // request is made at block 24.
    while (backlog.size() < 4 * askedAtBlock * LocalFileTail::maxReadPerWakeUp)
        backlog += line;
    writeFile(path, backlog);

    int blocks = 0;
    int blocksWhenAsked = -1;
    int blocksBeforeServed = -1;
    QEventLoop loop;
    // When the client's callback runs, it records how many blocks were delivered between the
    // request and its service, and ends the loop.
    const LoopClient client([&] {
        blocksBeforeServed = blocks - blocksWhenAsked;
        loop.quit();
    });
    QVERIFY(client.isOpen());
    std::unique_ptr<LocalFileTail> tail(LocalFileTail::openForLines(
        path,
        [&](const QStringList &) {
            ++blocks;
            // Each of the first 16 blocks appends one more line, waking the watch while older
            // blocks are still waiting.
            if (blocks <= writesDuringBacklog)
                appendTo(path, line);
            if (blocks == askedAtBlock) {
                blocksWhenAsked = blocks;
                QVERIFY(client.ask());
            }
        },
        nullptr, true));
    QVERIFY(tail);
    // Ends the loop after 30 s if the request is never served; blocksBeforeServed then stays -1
    // and the check below fails.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(blocksBeforeServed >= 0, "the request was never served");
    // The block whose read was due when the request came, and at most one
    // more that a write woken the watch for.
    QVERIFY2(blocksBeforeServed <= 2, qPrintable(QStringLiteral("%1 blocks before the request").arg(blocksBeforeServed)));
}

void TestLogFileTail::shrunkFileIsReadAgainFromItsStart()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    // The tail starts after these 49 bytes; rewriting the file with the 6-byte "fresh\n" leaves it
    // shorter than that position.
    writeFile(path, "a long line that was there before the truncation\n");
    QStringList lines;
    std::unique_ptr<LocalFileTail> tail(LocalFileTail::open(path, [&](const QString &l) { lines.append(l); }));
    QVERIFY(tail);
    writeFile(path, "fresh\n"); // truncate and write less than was read
    QVERIFY(QTest::qWaitFor([&] { return !lines.isEmpty(); }, 5000));
    // The new content is delivered from offset 0, not from the old position, which is past the new
    // end.
    QCOMPARE(lines, QStringList{"fresh"});
    appendTo(path, "next\n");
    QVERIFY(QTest::qWaitFor([&] { return lines.size() == 2; }, 5000));
    QCOMPARE(lines.last(), QStringLiteral("next"));
}

void TestLogFileTail::rotatedFileKeepsBeingFollowed()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    writeFile(path, "");
    QStringList lines;
    LogStreamService logs;
    const QUuid id = QUuid::createUuid();
    // startTailing returns the start offset, here 0 for an empty file.
    QCOMPARE(logs.startTailing(id, path, [&](const QStringList &l) { lines += l; }), std::optional<qint64>(0));
    // After the rename the tail must stay on the renamed file: only the line appended to app.log.1
    // arrives, not the one in the new app.log.
    QVERIFY(QFile::rename(path, dir.filePath("app.log.1")));
    writeFile(path, "in the new file\n");
    appendTo(dir.filePath("app.log.1"), "in the old file\n");
    QVERIFY(QTest::qWaitFor([&] { return !lines.isEmpty(); }, 5000));
    // Gives a wrongly followed new file time to deliver its line before the exact compare.
    QTest::qWait(300);
    QCOMPARE(lines, QStringList{"in the old file"});

    logs.stopTailing(id);
    QVERIFY(!logs.isTailing(id));
    appendTo(dir.filePath("app.log.1"), "after the stop\n");
    // Gives a tail that was not stopped time to deliver the line appended after stopTailing.
    QTest::qWait(300);
    QCOMPARE(lines.size(), 1);
}

void TestLogFileTail::missingFileSetsUpNothing()
{
    QTemporaryDir dir;
    LogStreamService logs;
    const QUuid id = QUuid::createUuid();
    // A missing file yields an empty optional, and no tail is kept for the id.
    QVERIFY(!logs.startTailing(id, dir.filePath("later.log"), [](const QStringList &) {}));
    QVERIFY(!logs.isTailing(id));
    QVERIFY(LogStreamService::readLastLines(dir.filePath("later.log"), 30).isEmpty());
}

void TestLogFileTail::lastLinesReadBackwards_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("count");
    QTest::newRow("fewer than asked") << 10 << 30;
    QTest::newRow("many blocks") << 200000 << 30;
    QTest::newRow("exactly a block boundary") << 6000 << 5;
}

void TestLogFileTail::lastLinesReadBackwards()
{
    QFETCH(int, lineCount);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.log");
    QByteArray bytes;
    for (int i = 1; i <= lineCount; ++i)
        bytes += "line " + QByteArray::number(i) + (i % 7 == 0 ? "\r\n\n" : "\n");
    writeFile(path, bytes);
    const QStringList lines = LastLinesReader::read(path, count);
    const int expected = qMin(lineCount, count);
    QCOMPARE(lines.size(), expected);
    for (int i = 0; i < expected; ++i)
        QCOMPARE(lines.at(i), QStringLiteral("line %1").arg(lineCount - expected + 1 + i));
}

void TestLogFileTail::lastLinesStopAtTheGivenEnd()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    writeFile(path, "one\ntwo\nthree\nlive\n");
    // "one\n" is 4 bytes, "two\n" 4 and "three\n" 6, so offset 14 ends before "live"; the last 2
    // lines up to there are "two" and "three".
    QCOMPARE(LastLinesReader::read(path, 2, 14), (QStringList{"two", "three"}));
    // Invalid bytes show as U+FFFD instead of losing the line.
    writeFile(path, "bad \xff byte\n");
    // The invalid 0xFF byte becomes U+FFFD in place, and the rest of the line is kept.
    QCOMPARE(LastLinesReader::read(path, 30), QStringList{QStringLiteral("bad \uFFFD byte")});
}

void TestLogFileTail::aFifoIsNeverWaitedOn_data()
{
    QTest::addColumn<bool>("linked");
    // The FIFO is used directly and through a symbolic link, so the check must look at what the
    // link points to.
    QTest::newRow("a FIFO") << false;
    QTest::newRow("a link to a FIFO") << true;
}

// A log path that names a FIFO nobody writes to: it is neither followed nor
// read back, and no open waits for a writer; the log says why.
void TestLogFileTail::aFifoIsNeverWaitedOn()
{
    QFETCH(bool, linked);
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString path = linked ? dir.filePath("app.log") : fifo;
    if (linked)
        QVERIFY(QFile::link(fifo, path));
    // rescue.end() is checked below to report whether any open blocked waiting for a writer on the
    // FIFO.
    FifoRescue rescue(fifo);
    // Captures standard error so the warning text can be compared below.
    FdCapture err(STDERR_FILENO);
    LogStreamService logs;
    const QUuid id = QUuid::createUuid();
    QVERIFY(!logs.startTailing(id, path, [](const QStringList &) {}));
    QVERIFY(!logs.isTailing(id));
    QVERIFY(LogStreamService::readLastLines(path, 30).isEmpty());
    // The call with an explicit end offset of 0 must refuse the FIFO as well.
    QVERIFY(LogStreamService::readLastLines(path, 30, 0).isEmpty());
    // The result is deleted whether or not open returned null; only whether the call blocked
    // matters here.
    delete LocalFileTail::open(path, [](const QString &) {});
    QVERIFY2(!rescue.end(), "an open waited for a writer");
    const QString text = err.text();
    // The path in the expected warning is the one given, the link in the linked case.
    QVERIFY2(text.contains(QStringLiteral("[LogStream] \u26A0\uFE0F Log file not followed path=%1 reason=a FIFO, not a "
                                          "regular file; it is not read").arg(path)),
             qPrintable(text));
}

ZORLA_TEST(TestLogFileTail)
#include "tst_LogFileTail.moc"
