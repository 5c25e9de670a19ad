#include "runtime/HeldProcess.h"

#include "platform/Background.h"
#include "platform/ChildProcess.h"
#include "platform/ConfigPaths.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/OwnFile.h"
#include "platform/ProcessInfo.h"
#include "platform/ProcessWatch.h"
#include "platform/UniqueFd.h"
#include "runtime/HandoffPreparer.h"
#include "runtime/HandoffTaker.h"
#include "runtime/OutputFileFollower.h"
#include "runtime/OutputHandoff.h"
#include "runtime/OutputReader.h"
#include "runtime/ServiceMark.h"
#include "runtime/ServiceRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The service's files live in the output folder, made and opened once per
// use without taking it or the state folder above it through a link.
UniqueFd openFolder(const HeldProcess::Files &files, QString *error)
{
    constexpr int outputAndStateFolder = 2;
    if (!ConfigPaths::makePrivateDirectory(files.folder, error, outputAndStateFolder))
        return UniqueFd();
    return UniqueFd(OwnFile::openKeptFolder(files.folder, error));
}

QString fileName(const QUuid &serviceId, QLatin1StringView suffix)
{
    return ServiceRecord::fileName(serviceId, suffix);
}

// The output file exists before anyone follows it. Non-blocking: a FIFO
// put in its place (ENXIO without a reader) must not hold the caller.
bool createOutputFile(int folder, const QString &name, QString *error)
{
    const UniqueFd fd(::openat(folder, QFile::encodeName(name).constData(),
                               O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    const int why = fd.get() < 0 ? errno : 0;
    struct stat info {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode))
        return true;
    *error = QStringLiteral("%1: %2").arg(name, why == ELOOP                 ? QStringLiteral("a symbolic link; it is not followed")
                                                : why == 0 || why == ENXIO ? QStringLiteral("not a regular file; it is not used")
                                                                           : systemError(why));
    return false;
}

// A stop mark: the group's leader, when the end was asked (the kernel's
// clock of start times) and in which boot, so a later run knows which of
// the group's members the stop was asking to end.
ServiceRecord::StopMark stopMarkOf(qint32 leader, std::optional<quint64> askedAt)
{
    ServiceRecord::StopMark mark{leader, std::nullopt, {}};
    const std::optional<QByteArray> boot = ProcessInfo::bootId();
    if (askedAt && boot) {
        mark.askedAt = askedAt;
        mark.boot = *boot;
    }
    return mark;
}

// Whether the stop mark is that of a stop of `leader`'s group asked in this
// boot, since the leader began: one written for another leader, before the
// machine started again, or before this leader began (for an earlier
// process that had its number), says nothing of it. A mark with the leader
// alone (written where the clock or the boot could not be read) is believed
// only of a leader seen to live, which is of this boot; `asked` requires
// when the stop asked.
enum class Ask { needed, notNeeded };
bool marksStopOf(const std::optional<ServiceRecord::StopMark> &mark, const ServiceRecord::Process &leader, Ask asked)
{
    if (!mark || mark->leader != leader.pid)
        return false;
    if (!mark->askedAt)
        return asked == Ask::notNeeded;
    return mark->boot == ProcessInfo::bootId() && *mark->askedAt >= leader.startTime;
}

// What a take-up found in the record and among the processes that carry
// the service's mark.
struct Found {
    std::unique_ptr<ProcessWatch> watch; // the process to follow
    ServiceRecord::Process process; // it, else the process the record names
    bool fromRecord = false;
    bool recordedEnded = false; // the record names a process that has ended
    std::optional<quint64> groupAskedAt; // that leader's group is still a stop's
    bool stopAsked = false; // a stop of what it found was under way
};

// A process the record names is the service's while it carries the mark;
// else, once the marked processes are known, one of them that holds
// something of the service: its port, or a place in the recorded group. A
// marked process that holds nothing of it (a helper its start command left
// behind) is not the service.
Found find(const ServiceRecord &record, const QUuid &serviceId,
           const std::optional<QList<ServiceMark::Marked>> &marked)
{
    Found found;
    const std::optional<ServiceRecord::Process> recorded = record.process();
    const std::optional<ServiceRecord::StopMark> mark = record.stopMark();
    if (recorded) {
        found.watch.reset(ProcessWatch::open(recorded->pid, recorded->startTime));
        found.recordedEnded = !found.watch;
        found.process = *recorded;
        // Read once the watch holds it, so it is that process's mark; one of
        // the id alone is the version before's, which a record names too.
        if (found.watch && ServiceMark::of(recorded->pid, ServiceMark::Former::believed) == serviceId) {
            found.fromRecord = true;
            found.stopAsked = marksStopOf(mark, *recorded, Ask::notNeeded);
            return found;
        }
        found.watch.reset();
        // The leader of a group a stop was ending has ended since: the
        // members it had asked to end may still run (and carry the mark),
        // so they are kept for that stop rather than taken up.
        if (found.recordedEnded && marksStopOf(mark, *recorded, Ask::needed)) {
            found.groupAskedAt = mark->askedAt;
            found.stopAsked = true;
            return found;
        }
    }
    for (const ServiceMark::Marked &candidate : marked.value_or(QList<ServiceMark::Marked>())) {
        if (!candidate.listensOnPort && !(recorded && candidate.group == recorded->pid))
            continue;
        found.watch.reset(ProcessWatch::open(candidate.pid, candidate.startedAt));
        // The look read another process if its number was given again
        // since: the mark is read once more while the watch holds it.
        if (found.watch && ServiceMark::of(candidate.pid) != serviceId)
            found.watch.reset();
        if (!found.watch)
            continue;
        found.process = {candidate.pid, candidate.startedAt};
        found.stopAsked = marksStopOf(mark, found.process, Ask::notNeeded);
        break;
    }
    return found;
}

// The record's folder. A process may hold the service's port though the
// folder has gone (the state folder was cleared, or the run that started it
// had another one): it is made again for the record and the output then.
std::optional<ServiceRecord> openRecord(const HeldProcess::Files &files, const QUuid &serviceId,
                                        const std::optional<QList<ServiceMark::Marked>> &marked)
{
    QString error;
    UniqueFd folder(OwnFile::openKeptFolder(files.folder, &error));
    const QList<ServiceMark::Marked> candidates = marked.value_or(QList<ServiceMark::Marked>());
    if (folder.get() < 0
        && std::any_of(candidates.cbegin(), candidates.cend(), [](const auto &c) { return c.listensOnPort; }))
        folder = openFolder(files, &error);
    if (folder.get() < 0)
        return std::nullopt;
    return ServiceRecord(std::move(folder), serviceId);
}

} // namespace

QString HeldProcess::outputPath(const Files &files, const QUuid &serviceId)
{
    return files.folder + QLatin1Char('/') + fileName(serviceId, QLatin1StringView(".log"));
}

bool HeldProcess::isSameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    const QString firstPath = first.canonicalFilePath(), secondPath = second.canonicalFilePath();
    if (!firstPath.isEmpty() && !secondPath.isEmpty())
        return firstPath == secondPath;
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

QString HeldProcess::recordPath(const Files &files, const QUuid &serviceId)
{
    return files.folder + QLatin1Char('/') + fileName(serviceId, QLatin1StringView(".pid"));
}

HeldProcess::HeldProcess(ServiceRecord record, OutputFileFollower *follower, Reader reader, bool answers,
                         QObject *parent)
    : QObject(parent), m_record(std::move(record)), m_outputStart(follower->startPosition())
{
    const auto handoff = std::make_shared<OutputHandoff>(reader.onLines.prepare());
    follower->setDropReportInterval(reader.dropReportMs);
    // The reader never rests for the pace: what the lines cost here does.
    follower->setPace(std::make_shared<ReadPace>(1.0));
    m_reader = new OutputReader(follower, std::move(reader.responses), reader.fragmentPauseMs, answers, handoff);
    HandoffTaker::Handlers handlers;
    handlers.preparedLines = reader.onLines.take();
    handlers.dropped = [this, onDropped = std::move(reader.onDropped)](qint64 bytes) {
        // The next report an interval after this one is told, not after it was read.
        QMetaObject::invokeMethod(m_reader, &OutputReader::reportTold, Qt::QueuedConnection);
        if (onDropped)
            onDropped(bytes);
    };
    handlers.input = [this](const QByteArray &bytes) {
        if (m_child)
            m_child->write(bytes);
    };
    handlers.ended = [this] {
        if (m_outputEnded)
            return;
        m_outputEnded = true;
        QPointer<HeldProcess> self(this);
        Q_EMIT outputRead();
        if (self)
            endIfDone();
    };
    m_taker = new HandoffTaker(handoff, std::move(reader.pace), std::move(handlers), this);
    HandoffPreparer::link(m_reader, &OutputReader::ready, m_taker, &HandoffTaker::handedOn, handoff,
                          reader.preparation ? reader.preparation : reader.thread);
    if (reader.thread)
        m_reader->moveToThread(reader.thread);
}

void HeldProcess::deferOutput()
{
    m_taker->defer();
}

void HeldProcess::releaseOutput()
{
    m_taker->release();
}

namespace {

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

} // namespace

void HeldProcess::launch(const ServiceConfig &config, const Files &files, Reader reader, QObject *parent,
                         Landed landed)
{
    const auto fail = [parent, landed](const QString &error) {
        QMetaObject::invokeMethod(parent, [landed, error] { landed(nullptr, error); }, Qt::QueuedConnection);
    };
    QString error;
    UniqueFd opening = openFolder(files, &error);
    if (opening.get() < 0)
        return fail(QStringLiteral("%1: cannot use the folder for service output: %2").arg(files.folder, error));
    const int folder = opening.get();
    auto opened = std::make_shared<Opened>();
    opened->record.emplace(std::move(opening), config.id);
    const QString outputFile = outputPath(files, config.id);
    const QString outputName = fileName(config.id, QLatin1StringView(".log"));
    if (!createOutputFile(folder, outputName, &error))
        return fail(error);
    // Opened before the keeper writes, so it follows from before the first line.
    opened->follower = OutputFileFollower::open(folder, outputName);
    if (!opened->follower)
        return fail(QStringLiteral("%1: %2").arg(outputFile, systemError(errno)));
    // The keeper reads what the service writes; each end closes once it is
    // handed on, or with the launch when the worker never runs.
    struct OutputPipe {
        UniqueFd read;
        UniqueFd write;
    };
    auto pipe = std::make_shared<OutputPipe>();
    std::array<int, 2> ends{-1, -1};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0)
        return fail(systemError(errno));
    pipe->read = UniqueFd(ends[0]);
    pipe->write = UniqueFd(ends[1]);

    ChildProcess::Options keeperOptions;
    keeperOptions.program = files.keeper;
    keeperOptions.arguments = {outputFile, QString::number(files.bytesPerFile)};
    keeperOptions.inputDescriptor = pipe->read.get();
    // The keeper may outlive this program (the service goes on running), so
    // it holds none of the program's own streams: a terminal or a pipe
    // that reads them ends with the program. The file was opened above, so
    // the keeper has nothing of its own to say.
    keeperOptions.output = ChildProcess::Output::discard;

    ChildProcess::Options options;
    options.program = LoginShell::program();
    options.arguments = LoginShell::arguments(config.startCommand, true);
    options.workingDirectory = HomePath::expand(config.workingDirectory);
    options.environment = ServiceMark::environment(config.id);
    options.output = ChildProcess::Output::descriptor;
    options.outputDescriptor = pipe->write.get();
    options.inputPipe = true;
    // A stop follows the group by its number: it stays ours while we keep
    // the leader unreaped.
    options.reapLater = true;
    // It runs only once its record is in place: a run of the program killed
    // before then leaves nothing of the service running unrecorded.
    options.gated = true;

    // The worker writes the record through a folder of its own: this one
    // closes with the launch when `parent` goes first.
    auto workerFolder = std::make_shared<UniqueFd>(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (workerFolder->get() < 0)
        return fail(systemError(errno));
    runWhileWaiting<std::shared_ptr<Started>>(
        parent,
        [keeperOptions, options, pipe, workerFolder, serviceId = config.id] {
            const ServiceRecord record(std::move(*workerFolder), serviceId);
            auto started = std::make_shared<Started>();
            started->keeper = ChildProcess::spawn(keeperOptions);
            pipe->read = UniqueFd();
            if (started->keeper.pid() > 0)
                started->shell = ChildProcess::spawn(options);
            pipe->write = UniqueFd(); // the keeper now ends when the service's side closes
            if (started->shell.pid() > 0) {
                started->startedAt = ProcessInfo::startTime(started->shell.pid());
                started->recordFailure = started->startedAt
                    ? record.writeProcess({started->shell.pid(), *started->startedAt})
                    : QStringLiteral("its start time cannot be read");
                // Recorded or not, it was asked to run: what could not be
                // recorded is told.
                started->shell.openGate();
            }
            return started;
        },
        [serviceId = config.id, port = config.port, keeperProgram = files.keeper, reader = std::move(reader), parent,
         landed, opened](const std::shared_ptr<Started> &started) mutable {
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
            auto *process = new HeldProcess(std::move(*opened->record), std::exchange(opened->follower, nullptr),
                                            std::move(reader), true, parent);
            process->m_serviceId = serviceId;
            process->m_child = child;
            process->m_pid = child->pid();
            process->m_port = port;
            process->m_startedAt = started->startedAt;
            child->setParent(process);
            keeper->setParent(process);
            connect(child, &ChildProcess::finished, process, [process, child](int status) {
                process->m_status = status;
                process->m_end = child->endedBySignal() ? ProcessEnd::signalled(status) : ProcessEnd::exited(status);
                process->processEnded();
            });
            connect(keeper, &ChildProcess::ended, process, &HeldProcess::outputEnded);
            if (!started->recordFailure.isEmpty())
                process->tellRecordFailure(RecordFile::process, started->recordFailure);
            landed(process, {});
        });
}

HeldProcess *HeldProcess::takeUp(const ServiceConfig &config, const Files &files, Reader reader, QObject *parent,
                                 const std::optional<QList<ServiceMark::Marked>> &marked,
                                 std::optional<qint32> *ended, bool *stopAsked)
{
    std::optional<ServiceRecord> record = openRecord(files, config.id, marked);
    if (!record)
        return nullptr;
    Found found = find(*record, config.id, marked);
    if (!found.watch && !found.groupAskedAt && !marked)
        return nullptr;
    if (stopAsked)
        *stopAsked = found.stopAsked;
    if (!found.watch && !found.groupAskedAt) {
        if (found.recordedEnded && ended && !record->hasStopMark())
            *ended = found.process.pid;
        // Stale, not a record, or naming a process that is not the
        // service's; a file of another user's is left as it is.
        record->removeProcess();
        record->removeStopMark();
        return nullptr;
    }
    // A later run finds it by its record, whatever ends this one.
    QString recordFailure;
    if (found.watch && !found.fromRecord)
        recordFailure = record->writeProcess(found.process);
    // A mark of another stop than one of what was found (another leader's,
    // another boot's) would stop it at the next launch.
    if (!found.stopAsked)
        record->removeStopMark();
    QString error;
    const QString output = fileName(config.id, QLatin1StringView(".log"));
    OutputFileFollower *follower = createOutputFile(record->folder(), output, &error)
                                       ? OutputFileFollower::open(record->folder(), output)
                                       : nullptr;
    if (!follower)
        return nullptr;
    // Its input is not ours: no responses.
    reader.responses.clear();
    auto *process = new HeldProcess(std::move(*record), follower, std::move(reader), false, parent);
    process->m_serviceId = config.id;
    process->m_pid = found.process.pid;
    process->m_startedAt = found.process.startTime;
    process->m_port = config.port;
    if (!found.watch) {
        process->m_processEnded = true;
        process->m_groupLives = true;
        process->m_groupAskedAt = found.groupAskedAt;
        process->outputEnded();
        return process;
    }
    if (!recordFailure.isEmpty())
        process->tellRecordFailure(RecordFile::process, recordFailure);
    process->m_watch = found.watch.release();
    process->m_watch->setParent(process);
    connect(process->m_watch, &ProcessWatch::finished, process, [process] {
        process->processEnded();
        // Whatever else still writes to the file is no longer followed.
        process->outputEnded();
    });
    return process;
}

HeldProcess::~HeldProcess()
{
    // On its own thread: the follower's files and watch close there.
    m_reader->deleteLater();
}

bool HeldProcess::isRunning() const
{
    return m_child ? m_child->isRunning() : m_watch && m_watch->isRunning();
}

bool HeldProcess::signalProcess(int signalNumber)
{
    return m_child ? m_child->signalProcess(signalNumber) : m_watch && m_watch->signalProcess(signalNumber);
}

bool HeldProcess::signalGroup(int signalNumber)
{
    return m_child ? m_child->signalGroup(signalNumber) : m_watch && m_watch->signalGroup(signalNumber);
}

bool HeldProcess::ownsGroupNumber() const
{
    return m_child ? m_child->ownsPid() : m_watch && m_watch->isRunning();
}

void HeldProcess::groupEndAsked()
{
    m_groupLives = true;
    m_groupFollowed = true;
    if (!m_groupAskedAt)
        m_groupAskedAt = ProcessInfo::ticksNow();
    if (!m_processEnded)
        if (const QString failure = m_record.writeStopMark(stopMarkOf(m_pid, m_groupAskedAt)); !failure.isEmpty())
            tellRecordFailure(RecordFile::stopMark, failure);
}

void HeldProcess::tellRecordFailure(RecordFile file, const QString &reason)
{
    // From the event loop: whoever follows the process by then hears it,
    // also of the record written before the object was made.
    QTimer::singleShot(0, this, [this, file, reason] { Q_EMIT recordNotWritten(file, reason); });
}

void HeldProcess::groupJudged(bool ended)
{
    m_groupLives = !ended;
    m_groupFollowed = false;
    if (ended) {
        // Only now has the stop nothing left to finish.
        if (m_processEnded)
            forgetRecord();
        if (m_child)
            m_child->release();
    }
    QPointer<HeldProcess> self(this);
    Q_EMIT groupSettled();
    if (self && ended)
        endIfDone();
}

void HeldProcess::signalOwnGroup(int signalNumber)
{
    if (ownsGroupNumber()) {
        signalGroup(signalNumber);
        // It may have left the group it was made leader of.
        signalProcess(signalNumber);
        return;
    }
    if (m_groupAskedAt)
        signalMarkedMembers(m_pid, m_serviceId, signalNumber);
}

void HeldProcess::signalMarkedMembers(qint32 group, const QUuid &serviceId, int signalNumber)
{
    // A number no longer held may lead a stranger's group by now: only a
    // member that carries the mark is the service's. Its start time names it
    // for the signal, so a pid reused since the look is not reached.
    for (const ProcessInfo::GroupMember &member : ServiceMark::groupMembers(group, serviceId))
        ProcessInfo::signalProcessStartedAt(member.pid, member.startedAt, signalNumber);
}

void HeldProcess::forgetRecord()
{
    // The files are named after the service, not the run: a later start
    // may have written its own under those names while this process was
    // ending, and that one must stay for the next launch to take it up.
    if (m_startedAt)
        m_record.removeProcessOf({m_pid, *m_startedAt});
    m_record.removeStopMarkOf(m_pid, m_groupAskedAt);
}

void HeldProcess::processEnded()
{
    m_processEnded = true;
    // Whoever follows its end may keep its group (keepGroup) first.
    QPointer<HeldProcess> self(this);
    Q_EMIT finished();
    if (!self)
        return;
    // While a stop follows its group, or its group is kept after an end
    // nobody asked for, what is left of it is still the service's: the
    // record stays, so a later run finds it too (groupJudged).
    if (!m_groupLives)
        forgetRecord();
    endIfDone();
}

void HeldProcess::outputEnded()
{
    if (m_outputEnding)
        return;
    m_outputEnding = true;
    // What is left may be megabytes: it is read a block at a time and
    // handed on a read per turn, so the program goes on answering meanwhile.
    QMetaObject::invokeMethod(m_reader, &OutputReader::drain, Qt::QueuedConnection);
}

void HeldProcess::endIfDone()
{
    if (m_processEnded && m_outputEnded && !m_groupLives)
        deleteLater();
}
