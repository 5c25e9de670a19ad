#include "runtime/ServiceLaunch.h"

#include "l10n/TextLookup.h"
#include "platform/Background.h"
#include "platform/ChildProcess.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/ProcessInfo.h"
#include "platform/UniqueFd.h"
#include "runtime/HeldProcess.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceRecord.h"

#include <QObject>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What the worker started for a launch, handed back to the main thread.
struct Started {
    ChildProcess::Spawned keeper;
    ChildProcess::Spawned shell;
    std::optional<quint64> startedAt;
    QString recordFailure; // why the shell's record is not in place
};

// What a launch holds on the main thread until it lands, closed with it when
// it never does (its parent went first).
struct Opened {
    std::optional<ServiceRecord> record;
    OutputFileFollower *follower = nullptr;
    Opened() = default;
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;
    ~Opened() { delete follower; }
};

// The keeper reads what the service writes; each end closes once it is
// handed on, or with the launch when the worker never runs.
struct OutputPipe {
    UniqueFd read;
    UniqueFd write;
};

ChildProcess::Options keeperOptions(const ServiceFiles &files, const QString &outputFile, int input)
{
    ChildProcess::Options options;
    options.program = files.keeper;
    options.arguments = {outputFile, QString::number(files.bytesPerFile)};
    options.inputDescriptor = input;
    // The keeper may outlive this program (the service goes on running), so
    // it holds none of the program's own streams: a terminal or a pipe
    // that reads them ends with the program. The file was opened before,
    // so the keeper has nothing of its own to say.
    options.output = ChildProcess::Output::discard;
    return options;
}

ChildProcess::Options shellOptions(const ServiceConfig &config, int output)
{
    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(config.startCommand, true);
    options.workingDirectory = HomePath::expand(config.workingDirectory);
    options.environment = ServiceMark::environment(config.id);
    options.output = ChildProcess::Output::descriptor;
    options.outputDescriptor = output;
    options.inputPipe = true;
    // A stop follows the group by its number: it stays ours while we keep
    // the leader unreaped.
    options.reapLater = true;
    // It runs only once its record is in place: a run of the program killed
    // before then leaves nothing of the service running unrecorded.
    options.gated = true;
    return options;
}

// On the worker: the keeper, then the shell, its record, then its gate.
std::shared_ptr<Started> start(const ChildProcess::Options &keeper, const ChildProcess::Options &shell,
                               OutputPipe &pipe, const ServiceRecord &record)
{
    auto started = std::make_shared<Started>();
    started->keeper = ChildProcess::spawn(keeper);
    pipe.read = UniqueFd();
    if (started->keeper.pid() > 0)
        started->shell = ChildProcess::spawn(shell);
    pipe.write = UniqueFd(); // the keeper now ends when the service's side closes
    if (started->shell.pid() > 0) {
        started->startedAt = ProcessInfo::startTime(started->shell.pid());
        started->recordFailure = started->startedAt
            ? record.writeProcess({started->shell.pid(), *started->startedAt})
            : localized(QStringLiteral("processError.startTimeUnreadable"));
        // Recorded or not, it was asked to run: what could not be
        // recorded is told.
        started->shell.openGate();
    }
    return started;
}

} // namespace

namespace ServiceLaunch {

void launch(const ServiceConfig &config, const ServiceFiles &files, ProcessOutput::Reader reader, QObject *parent,
            Landed landed)
{
    const auto fail = [parent, landed](const QString &error) {
        QMetaObject::invokeMethod(parent, [landed, error] { landed(nullptr, error); }, Qt::QueuedConnection);
    };
    QString error;
    UniqueFd opening = files.makeFolder(&error);
    if (opening.get() < 0)
        return fail(localized(QStringLiteral("processError.outputFolderUnusable"), {files.folder, error}));
    const int folder = opening.get();
    auto opened = std::make_shared<Opened>();
    opened->record.emplace(std::move(opening), config.id);
    const QString outputFile = files.outputPath(config.id);
    const QString outputName = ServiceFiles::outputName(config.id);
    if (!ServiceFiles::makeOutputFile(folder, outputName, &error))
        return fail(error);
    // Opened before the keeper writes, so it follows from before the first line.
    opened->follower = OutputFileFollower::open(folder, outputName);
    if (!opened->follower)
        return fail(QStringLiteral("%1: %2").arg(outputFile, systemError(errno)));
    auto pipe = std::make_shared<OutputPipe>();
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        return fail(systemError(errno));
    pipe->read = UniqueFd(ends[0]);
    pipe->write = UniqueFd(ends[1]);
    const ChildProcess::Options keeper = keeperOptions(files, outputFile, pipe->read.get());
    const ChildProcess::Options shell = shellOptions(config, pipe->write.get());

    // The worker writes the record through a folder of its own: this one
    // closes with the launch when `parent` goes first.
    auto workerFolder = std::make_shared<UniqueFd>(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (workerFolder->get() < 0)
        return fail(systemError(errno));
    runWhileWaiting<std::shared_ptr<Started>>(
        parent,
        [keeper, shell, pipe, workerFolder, serviceId = config.id] {
            return start(keeper, shell, *pipe, ServiceRecord(std::move(*workerFolder), serviceId));
        },
        [config, keeperProgram = files.keeper, reader = std::move(reader), parent, landed,
         opened](const std::shared_ptr<Started> &started) mutable {
            if (started->keeper.pid() <= 0)
                return landed(nullptr, QStringLiteral("%1: %2").arg(keeperProgram, started->keeper.errorString()));
            auto *keeper = new ChildProcess;
            keeper->adopt(std::move(started->keeper));
            if (started->shell.pid() <= 0) {
                // The keeper sees the end of its input at once and ends by itself.
                QObject::connect(keeper, &ChildProcess::ended, keeper, &QObject::deleteLater);
                keeper->setParent(parent);
                return landed(nullptr, started->shell.errorString());
            }
            auto *child = new ChildProcess;
            child->adopt(std::move(started->shell));
            landed(HeldProcess::started(config, std::move(*opened->record), std::exchange(opened->follower, nullptr),
                                        std::move(reader), child, keeper, started->startedAt, started->recordFailure,
                                        parent),
                   {});
        });
}

} // namespace ServiceLaunch
