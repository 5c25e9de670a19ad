#include "common/TestMain.h"
#include "platform/ChildProcess.h"
#include "platform/ProcessInfo.h"
#include "platform/UniqueFd.h"

#include <QTest>

#include <array>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// `sleep` reading `input`, or writing into `output` (its errors too); -1:
// /dev/null instead.
std::unique_ptr<ChildProcess> sleeper(int input, int output)
{
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options options;
    options.program = QStringLiteral("sleep");
    options.arguments = {QStringLiteral("300")};
    options.inputDescriptor = input;
    options.output = output >= 0 ? ChildProcess::Output::descriptor : ChildProcess::Output::discard;
    options.outputDescriptor = output;
    return child->start(options) ? std::move(child) : nullptr;
}

} // namespace

// The pipes between other processes, as /proc shows them: which pipe a
// descriptor is an end of, and which processes read a pipe as their input.
class TestProcessPipes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aPipeIsFoundByWhatReadsIt();
};

void TestProcessPipes::aPipeIsFoundByWhatReadsIt()
{
    std::array<int, 2> ends{-1, -1};
    QCOMPARE(::pipe2(ends.data(), O_CLOEXEC), 0);
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    std::unique_ptr<ChildProcess> reader = sleeper(readEnd.get(), -1);
    std::unique_ptr<ChildProcess> writer = sleeper(-1, writeEnd.get());
    QVERIFY(reader && writer);
    readEnd = UniqueFd();
    writeEnd = UniqueFd();

    const ProcessInfo::Folder writing(writer->pid());
    const std::optional<ProcessInfo::Pipe> pipe = writing.pipeAt(STDOUT_FILENO);
    QVERIFY(pipe);
    QCOMPARE(writing.pipeAt(STDERR_FILENO), pipe);
    QCOMPARE(ProcessInfo::Folder(reader->pid()).pipeAt(STDIN_FILENO), pipe);
    // Its input is /dev/null; a descriptor it does not have is nothing.
    QCOMPARE(writing.pipeAt(STDIN_FILENO), std::nullopt);
    QCOMPARE(writing.pipeAt(1000), std::nullopt);

    // Only the one that reads it, not the one that writes into it.
    const std::optional<quint64> startedAt = ProcessInfo::startTime(reader->pid());
    QVERIFY(startedAt);
    QCOMPARE(ProcessInfo::readersOf(*pipe), QList<ProcessInfo::GroupMember>({{reader->pid(), *startedAt}}));

    // Once it has ended, nothing reads the pipe.
    QVERIFY(reader->signalProcess(SIGKILL));
    QVERIFY(QTest::qWaitFor([&] { return !reader->isRunning(); }, 30000));
    QCOMPARE(ProcessInfo::readersOf(*pipe), QList<ProcessInfo::GroupMember>());
    writer->signalProcess(SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return !writer->isRunning(); }, 30000));
}

ZORLA_TEST(TestProcessPipes)
#include "tst_ProcessPipes.moc"
