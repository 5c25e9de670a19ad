#include "common/TestMain.h"
#include "platform/ConsoleWriter.h"
#include "platform/Diagnostics.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// "line 000042 xxx…\n", `width` bytes in all.
QByteArray numberedLine(int number, int width = 100)
{
    QByteArray line = "line " + QByteArray::number(number).rightJustified(6, '0') + ' ';
    return line.leftJustified(width - 1, 'x') + '\n';
}

// A pipe whose reader reads nothing until told to, then everything to its
// end (every write end closed), or until what it read is `enough`.
class StalledPipe
{
public:
    StalledPipe()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            m_read = ends[0];
            m_write = ends[1];
            ::fcntl(m_write, F_SETPIPE_SZ, 4096); // fills after a few lines
        }
    }
    ~StalledPipe()
    {
        closeWriteEnd();
        if (m_reader.valid())
            m_reader.wait();
        if (m_read >= 0)
            ::close(m_read);
    }
    int writeEnd() const { return m_write; }
    void closeWriteEnd()
    {
        if (m_write >= 0)
            ::close(m_write);
        m_write = -1;
    }
    void startReading(std::function<bool(const QByteArray &)> enough = {})
    {
        m_reader = std::async(std::launch::async, [fd = m_read, enough = std::move(enough)] {
            QByteArray all;
            char block[65536];
            while (!enough || !enough(all)) {
                const ssize_t n = ::read(fd, block, sizeof block);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return all;
                all.append(block, n);
            }
            return all;
        });
    }
    QByteArray everything() { return m_reader.get(); }

private:
    int m_read = -1;
    int m_write = -1;
    std::future<QByteArray> m_reader;
};

// Runs `write` on a thread of its own: whether it came back within a
// generous while, rather than waiting for a reader that reads nothing.
bool returnsWithoutTheReader(const std::function<void()> &write)
{
    std::packaged_task<void()> task(write);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (returned)
        thread.join();
    else
        thread.detach(); // the test fails; the process ends soon
    return returned;
}

// Numbered lines as they arrived: each whole and in order, with every gap
// told by a line that counts exactly the lines in it. The count of lines
// told left out, or nothing when the output breaks those rules.
std::optional<qint64> leftOutCount(const QByteArray &output, int sent, int width, QString *why)
{
    static const QRegularExpression told(QStringLiteral("^\\[Console\\] (\\d+) lines left out: the output did not keep up$"));
    qint64 leftOut = 0;
    qint64 toldGap = 0;
    int next = 0;
    const QList<QByteArray> lines = output.split('\n');
    if (!lines.last().isEmpty()) {
        *why = QStringLiteral("the output ends inside a line");
        return std::nullopt;
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (const QRegularExpressionMatch match = told.match(QString::fromUtf8(line)); match.hasMatch()) {
            toldGap += match.captured(1).toLongLong();
            continue;
        }
        const int number = line.mid(5, 6).toInt();
        if (line + '\n' != numberedLine(number, width) || number < next) {
            *why = QStringLiteral("not a whole line in its place: ") + QString::fromUtf8(line.left(40));
            return std::nullopt;
        }
        if (number - next != toldGap) {
            *why = QStringLiteral("%1 lines missing before line %2, told %3").arg(number - next).arg(number).arg(toldGap);
            return std::nullopt;
        }
        leftOut += toldGap;
        toldGap = 0;
        next = number + 1;
    }
    if (sent - next != toldGap) {
        *why = QStringLiteral("%1 lines missing at the end, told %2").arg(sent - next).arg(toldGap);
        return std::nullopt;
    }
    return leftOut + toldGap;
}

} // namespace

class TestConsoleWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyLineInOrderWhenTheSinkKeepsUp_data();
    void everyLineInOrderWhenTheSinkKeepsUp();
    void aStalledSinkLosesWholeLinesAndSaysHowMany_data();
    void aStalledSinkLosesWholeLinesAndSaysHowMany();
    void theEndGivesUpOnASinkThatTakesNothing();
    void diagnosticLinesDoNotWaitForTheReader();
    void writesAtTheProgramsPriority();
    void aWriterThatDoesNotRunKeepsNoCallerWaiting();
};

void TestConsoleWriter::everyLineInOrderWhenTheSinkKeepsUp_data()
{
    QTest::addColumn<bool>("flushFirst");
    QTest::newRow("written at the end") << false;
    QTest::newRow("flushed") << true;
}

// Two descriptors of one file, so the order across them shows: everything
// given (within the bound) arrives as given, by the end at the latest.
void TestConsoleWriter::everyLineInOrderWhenTheSinkKeepsUp()
{
    QFETCH(bool, flushFirst);
    QTemporaryFile file;
    QVERIFY(file.open());
    const int other = ::dup(file.handle());
    QVERIFY(other >= 0);
    QByteArray expected;
    {
        ConsoleWriter writer(1024 * 1024);
        for (int i = 0; i < 5000; ++i) {
            // Runs of lines, and lines one at a time, of varied widths.
            QByteArray lines = numberedLine(i, 20 + i % 150);
            if (i % 7 == 0)
                lines += numberedLine(i, 30) + numberedLine(i, 40);
            writer.write(i % 3 == 0 ? other : file.handle(), lines);
            expected += lines;
        }
        if (flushFirst) {
            QVERIFY(writer.flush());
            QVERIFY(file.seek(0));
            QCOMPARE(file.readAll(), expected);
        }
    }
    ::close(other);
    file.seek(0);
    QCOMPARE(file.readAll(), expected);
}

void TestConsoleWriter::aStalledSinkLosesWholeLinesAndSaysHowMany_data()
{
    QTest::addColumn<int>("linesPerWrite");
    QTest::newRow("a line per write") << 1;
    QTest::newRow("runs of lines") << 37;
}

// No write waits for a reader that reads nothing; what found no room is
// left out in whole lines, and the reader is told where and how many.
void TestConsoleWriter::aStalledSinkLosesWholeLinesAndSaysHowMany()
{
    QFETCH(int, linesPerWrite);
    constexpr int count = 20000;
    constexpr int width = 100;
    StalledPipe pipe;
    QVERIFY(pipe.writeEnd() >= 0);
    auto writer = std::make_unique<ConsoleWriter>(64 * 1024);
    QVERIFY2(returnsWithoutTheReader([&] {
                 for (int i = 0; i < count; i += linesPerWrite) {
                     QByteArray lines;
                     for (int j = i; j < qMin(count, i + linesPerWrite); ++j)
                         lines += numberedLine(j, width);
                     writer->write(pipe.writeEnd(), lines);
                 }
             }),
             "a write waited for the reader");
    pipe.startReading();
    writer.reset(); // writes what it held, and the count of what it left out
    pipe.closeWriteEnd();
    const QByteArray output = pipe.everything();
    QString why;
    const std::optional<qint64> leftOut = leftOutCount(output, count, width, &why);
    QVERIFY2(leftOut, qPrintable(why));
    // 2 MB given, 64 KiB held and a few KiB in the pipe: most are left out.
    QVERIFY2(*leftOut > count / 2, qPrintable(QString::number(*leftOut)));
}

// A reader that never reads does not keep the end waiting for ever; the
// writer given up on still writes its last lines should the reader come back.
void TestConsoleWriter::theEndGivesUpOnASinkThatTakesNothing()
{
    StalledPipe pipe;
    {
        ConsoleWriter writer(64 * 1024, std::chrono::milliseconds(200));
        for (int i = 0; i < 1000; ++i)
            writer.write(pipe.writeEnd(), numberedLine(i));
        QVERIFY(!writer.flush(std::chrono::milliseconds(200)));
    }
    // Read until every line given is either there or counted as left out
    // (a count can come between lines too, so ending on one is no end);
    // the write end stays open until then, as the writer still uses it.
    pipe.startReading([](const QByteArray &read) {
        QString unused;
        return leftOutCount(read, 1000, 100, &unused).has_value();
    });
    QString why;
    QVERIFY2(leftOutCount(pipe.everything(), 1000, 100, &why), qPrintable(why));
}

// The program's own lines, while its output thread lives: standard output
// that nobody reads keeps no caller waiting, and nothing is cut.
void TestConsoleWriter::diagnosticLinesDoNotWaitForTheReader()
{
    constexpr int count = 20000;
    constexpr int width = 100;
    StalledPipe pipe;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(pipe.writeEnd(), STDOUT_FILENO);
    pipe.closeWriteEnd();
    auto thread = std::make_unique<Diagnostics::OutputThread>(64 * 1024);
    const bool returned = returnsWithoutTheReader([] {
        for (int i = 0; i < count; ++i)
            Diagnostics::writeConsole(numberedLine(i, width));
    });
    pipe.startReading();
    if (returned)
        thread.reset();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    QVERIFY2(returned, "a console line waited for the reader");
    QString why;
    const std::optional<qint64> leftOut = leftOutCount(pipe.everything(), count, width, &why);
    QVERIFY2(leftOut, qPrintable(why));
    QVERIFY(*leftOut > 0);
}

// The writing thread takes locks every thread of the process shares (the
// allocator's, the kernel's map of its memory): at a lower priority than
// the rest, it would keep them while it waits for a core, and the main
// thread with them.
void TestConsoleWriter::writesAtTheProgramsPriority()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    const int before = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    ConsoleWriter writer;
    writer.write(file.handle(), numberedLine(1));
    QVERIFY(writer.flush());
    std::optional<int> nice;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == ConsoleWriter::threadName)
            nice = ::getpriority(PRIO_PROCESS, id_t(tid.toInt()));
    }
    QVERIFY2(nice, "no thread of the writer's name");
    QCOMPARE(*nice, before);
}

// The writing thread may not run for a long while on a busy machine, at any
// point of its work: held where it has just taken lines to write, it keeps
// no caller waiting, and the lines given meanwhile come after those, in order, counted where they found no room.
void TestConsoleWriter::aWriterThatDoesNotRunKeepsNoCallerWaiting()
{
    constexpr int count = 2000;
    constexpr int width = 100;
    StalledPipe pipe;
    QVERIFY(pipe.writeEnd() >= 0);
    pipe.startReading();
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true; // on the writing thread only
    auto writer = std::make_unique<ConsoleWriter>(64 * 1024, ConsoleWriter::endPatience, [&, released] {
        if (!std::exchange(first, false))
            return;
        held.set_value();
        released.wait();
    });
    // Let go however the test ends, before the writer goes.
    const auto letGo = qScopeGuard([&] {
        if (released.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            release.set_value();
    });
    writer->write(pipe.writeEnd(), numberedLine(0, width));
    QVERIFY(held.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    const bool returned = returnsWithoutTheReader([&] {
        for (int i = 1; i < count; ++i)
            writer->write(pipe.writeEnd(), numberedLine(i, width));
    });
    release.set_value();
    QVERIFY2(returned, "a write waited for the writing thread");
    QVERIFY(writer->flush());
    writer.reset();
    pipe.closeWriteEnd();
    QString why;
    const std::optional<qint64> leftOut = leftOutCount(pipe.everything(), count, width, &why);
    QVERIFY2(leftOut, qPrintable(why));
    // 200 kB given while the thread was held, 64 KiB held.
    QVERIFY2(*leftOut > 0, qPrintable(QString::number(*leftOut)));
}

ZORLA_TEST(TestConsoleWriter)
#include "tst_ConsoleWriter.moc"
