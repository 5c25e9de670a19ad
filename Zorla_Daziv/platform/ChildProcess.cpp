/*
 * Starts children with posix_spawnp and follows them on the owner's event loop. spawn() makes the
 * pipes, the optional gate and the environment, runs the child and hands back a Spawned that owns
 * our ends. adopt() moves those into the object, makes them non-blocking and puts socket notifiers
 * on them, and watchExit() waits on a pidfd or on a 200 ms poll. Output reaches
 * outputReady/errorReady through readPipe, and input leaves through a queue that flushInput
 * drains. reap() records the status, and checkEnded emits ended() once the child has exited and
 * both output pipes have closed, in whichever order these happen.
 */
#include "platform/ChildProcess.h"

#include "platform/ProcessFamily.h"

#include "platform/ProgramEnvironment.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace {

// The environment children start with, the given entries laid over it.
std::vector<QByteArray> environmentFor(const QStringList &overrides)
{
    // Maps each variable's name to its place in entries, so a later entry of the same name
    // replaces the earlier one where it stands: "PATH=/a" from the program and then "PATH=/b" from
    // the overrides leave one PATH entry, with /b, in the first one's place.
    QHash<QByteArray, qsizetype> index;
    std::vector<QByteArray> entries;
    const auto put = [&](const QByteArray &entry) {
        // For an entry without '=', indexOf gives -1 and left(-1) is the whole entry, so the entry
        // is its own name.
        const QByteArray name = entry.left(entry.indexOf('='));
        const auto it = index.constFind(name);
        if (it != index.cend()) {
            entries[size_t(*it)] = entry;
        } else {
            index.insert(name, qsizetype(entries.size()));
            entries.push_back(entry);
        }
    };
    for (const QByteArray &entry : ProgramEnvironment::forChildren())
        put(entry);
    for (const QString &entry : overrides) {
        // Entries without '=', or starting with it ("=x" gives 0), name no variable and are
        // dropped.
        if (entry.indexOf(QLatin1Char('=')) > 0)
            put(entry.toLocal8Bit());
    }
    return entries;
}

// The program ignores SIGPIPE, but this layer must not depend on that.
ssize_t writeWithoutSigpipe(int fd, const char *data, size_t size)
{
    // Blocks SIGPIPE on this thread only, so a write to a pipe whose reader is gone fails with
    // EPIPE instead of raising the signal.
    sigset_t pipeSet, previous;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE) {
        const timespec zero{};
        // The SIGPIPE raised by the failed write stays pending on this thread; taking it here with
        // a zero timeout keeps it from being delivered once the old mask comes back.
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // errno is restored to the write's value because the mask and wait calls may change it, and
    // callers test it.
    errno = error;
    return written;
}

// Sets the descriptor to -1, so a second call, or a call on an unopened one, does nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A gated child is this small script of the system's shell first, its
// gate's end as descriptor 3: a line lets it run the program in its place
// (same pid, same group, same start time), the gate's end closed; the end
// of the pipe without a line (the spawner has gone) ends it unrun.
constexpr int gateDescriptor = 3;
constexpr char gateShell[] = "/bin/sh";
// The shell takes the argument after the script as $0 and the rest as $@: "sh -c script prog a b"
// reads one line from descriptor 3 and then execs prog with a and b; at end of file the read fails
// and the shell exits with 125.
constexpr char gateScript[] = "read -r gate <&3 || exit 125; exec \"$0\" \"$@\" 3<&-";

} // namespace

// Only a Spawned that still holds its pid gives it up, since a moved-from one holds 0. If the
// gate's end is still open here, closing it ends a gated child with 125.
ChildProcess::Spawned::~Spawned()
{
    // Nobody takes it: the reaper of orphans reaps it once it ends.
    if (m_pid > 0)
        ProcessFamily::unclaim(m_pid);
    closeFd(m_outputFd);
    closeFd(m_errorFd);
    closeFd(m_inputFd);
    closeFd(m_gateFd);
}

// Each moved field is left empty in other (pid 0, descriptors -1), so its destructor neither
// unclaims the pid nor closes what this one now owns.
ChildProcess::Spawned::Spawned(Spawned &&other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_error(std::move(other.m_error)),
      m_outputFd(std::exchange(other.m_outputFd, -1)), m_errorFd(std::exchange(other.m_errorFd, -1)),
      m_inputFd(std::exchange(other.m_inputFd, -1)), m_gateFd(std::exchange(other.m_gateFd, -1)),
      m_reapLater(other.m_reapLater)
{
}

ChildProcess::Spawned &ChildProcess::Spawned::operator=(Spawned &&other) noexcept
{
    if (this != &other) {
        closeFd(m_outputFd);
        closeFd(m_errorFd);
        closeFd(m_inputFd);
        closeFd(m_gateFd);
        m_pid = std::exchange(other.m_pid, 0);
        m_error = std::move(other.m_error);
        m_outputFd = std::exchange(other.m_outputFd, -1);
        m_errorFd = std::exchange(other.m_errorFd, -1);
        m_inputFd = std::exchange(other.m_inputFd, -1);
        m_gateFd = std::exchange(other.m_gateFd, -1);
        m_reapLater = other.m_reapLater;
    }
    return *this;
}

bool ChildProcess::Spawned::openGate()
{
    if (m_gateFd < 0)
        return false;
    // One line lets it through; the end of the pipe alone would end it.
    const bool opened = writeWithoutSigpipe(m_gateFd, "\n", 1) == 1;
    // The end is closed whether or not the byte was written, so a second call returns false.
    closeFd(m_gateFd);
    return opened;
}

ChildProcess::ChildProcess(QObject *parent) : QObject(parent) {}

// The notifiers are deleted before their descriptors are closed, so none of them watches a closed
// or reused descriptor.
ChildProcess::~ChildProcess()
{
    delete m_outputNotifier;
    delete m_errorNotifier;
    delete m_inputNotifier;
    delete m_exitNotifier;
    closeFd(m_outputFd);
    closeFd(m_errorFd);
    closeFd(m_inputFd);
    closeFd(m_pidFd);
    // release() reaps only an ended child kept unreaped; a running one is handed over below
    // instead.
    release();
    // Still running: nobody here waits for it any more, the reaper of
    // orphans reaps it once it ends.
    if (m_pid > 0 && !m_reaped)
        ProcessFamily::unclaim(m_pid);
}

bool ChildProcess::start(const Options &options)
{
    if (m_pid > 0) {
        m_error = QStringLiteral("already started");
        return false;
    }
    Spawned spawned = spawn(options);
    // For an ungated child, or after a failed spawn, there is no gate's end and this returns false
    // harmlessly; a failed spawn then reaches adopt, which copies its error.
    spawned.openGate();
    return adopt(std::move(spawned));
}

ChildProcess::Spawned ChildProcess::spawn(const Options &options)
{
    Spawned spawned;
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    int inputPipe[2] = {-1, -1};
    // Every failure returns through here with pid 0 and the error text; the pipes made so far are
    // closed, and closeFd skips those still at -1.
    const auto fail = [&](int error) {
        spawned.m_error = QString::fromLocal8Bit(std::strerror(error));
        for (int *fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1], &inputPipe[0], &inputPipe[1]})
            closeFd(*fd);
        return std::move(spawned);
    };
    const bool outputPiped = options.output == Output::pipe || options.output == Output::standardOutput
        || options.output == Output::separate;
    // All pipes are made with O_CLOEXEC so our ends never leak into this child or any other; the
    // child gets its ends through the dup2 actions, whose copies lose that flag.
    if (outputPiped && ::pipe2(outputPipe, O_CLOEXEC) != 0)
        return fail(errno);
    if (options.output == Output::separate && ::pipe2(errorPipe, O_CLOEXEC) != 0)
        return fail(errno);
    if (options.inputPipe && ::pipe2(inputPipe, O_CLOEXEC) != 0)
        return fail(errno);
    int gatePipe[2] = {-1, -1};
    const auto failGated = [&](int error) {
        closeFd(gatePipe[0]);
        closeFd(gatePipe[1]);
        return fail(error);
    };
    // Its end is above the standard descriptors and the gate's own, so
    // that no copy onto them overwrites it first.
    if (options.gated) {
        if (::pipe2(gatePipe, O_CLOEXEC) != 0)
            return fail(errno);
        const int above = ::fcntl(gatePipe[0], F_DUPFD_CLOEXEC, gateDescriptor + 1);
        if (above < 0)
            return failGated(errno);
        closeFd(gatePipe[0]);
        gatePipe[0] = above;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is our input pipe's read end, else the caller's descriptor, else /dev/null,
    // so the child never reads the program's own input.
    if (options.inputPipe)
        posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    else if (options.inputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.inputDescriptor, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Output::inherit adds no action here, so descriptors 1 and 2 stay the program's own.
    if (options.output == Output::pipe) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDERR_FILENO);
    } else if (options.output == Output::separate) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    } else if (options.output == Output::standardOutput) {
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else if (options.output == Output::descriptor) {
        posix_spawn_file_actions_adddup2(&actions, options.outputDescriptor, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, options.outputDescriptor, STDERR_FILENO);
    } else if (options.output == Output::discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // /dev/null is opened once, as standard output, and copied onto standard error.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (options.gated)
        posix_spawn_file_actions_adddup2(&actions, gatePipe[0], gateDescriptor);
    // The actions run in order, so closefrom comes after every copy. It closes everything from 3
    // up (from 4 up for a gated child, which keeps the gate), leaving the child only its standard
    // streams and the gate.
    posix_spawn_file_actions_addclosefrom_np(&actions, options.gated ? gateDescriptor + 1 : STDERR_FILENO + 1);
    const QByteArray directory = QFile::encodeName(options.workingDirectory);
    // An empty directory keeps the program's working directory; a missing one makes the spawn
    // fail.
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // In the child every signal gets its default action and none is blocked, whatever this program
    // ignores or masks.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Group 0 with POSIX_SPAWN_SETPGROUP makes the child the leader of a new group whose id is its
    // pid. Without the flag (ownGroup false) this setting is ignored and the child stays in our
    // group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, (options.ownGroup ? POSIX_SPAWN_SETPGROUP : 0) | POSIX_SPAWN_SETSIGDEF
                                              | POSIX_SPAWN_SETSIGMASK);

    // A gated child runs the shell by its absolute path, with the program passed as $0 for the
    // shell's exec to find.
    const QByteArray program = options.gated ? QByteArray(gateShell) : QFile::encodeName(options.program);
    // argumentBytes owns the bytes that argv points into and is not resized afterwards, so the
    // pointers stay valid through the spawn.
    std::vector<QByteArray> argumentBytes{program};
    if (options.gated)
        argumentBytes.insert(argumentBytes.end(), {QByteArray("-c"), QByteArray(gateScript), QFile::encodeName(options.program)});
    for (const QString &argument : options.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argumentBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment = environmentFor(options.environment);
    std::vector<char *> envp;
    for (QByteArray &e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // Claimed before the reaper of orphans can see it end: it is ours to reap.
    ProcessFamily::Spawning spawning;
    // posix_spawnp returns the error number itself rather than setting errno, hence
    // failGated(error).
    const int error = posix_spawnp(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copy of the gate's read end is closed at once; otherwise it would keep the pipe open,
    // and the child's read would never meet end of file once our write end goes.
    closeFd(gatePipe[0]);
    if (error != 0)
        return failGated(error);
    spawning.claim(pid);

    spawned.m_pid = pid;
    spawned.m_gateFd = gatePipe[1];
    spawned.m_reapLater = options.reapLater;
    // With the child's ends closed here, the child and whatever inherits them are the only writers
    // of the output pipes, so end of file arrives when they close them. The child is also the only
    // reader of the input pipe, so our writes fail with EPIPE once it closes its input.
    closeFd(outputPipe[1]);
    closeFd(errorPipe[1]);
    closeFd(inputPipe[0]);
    spawned.m_outputFd = outputPipe[0];
    spawned.m_errorFd = errorPipe[0];
    spawned.m_inputFd = inputPipe[1];
    return spawned;
}

bool ChildProcess::adopt(Spawned spawned)
{
    // When adopt refuses, spawned is dropped at the end of this call, which closes its pipes and
    // gives up its pid.
    if (m_pid > 0) {
        m_error = QStringLiteral("already started");
        return false;
    }
    if (spawned.m_pid <= 0) {
        m_error = spawned.m_error;
        return false;
    }
    // The gate's end stays in spawned and is closed when spawned goes at the end of this call, so
    // a gated child whose gate was not opened before adopt ends unrun with 125.
    m_pid = std::exchange(spawned.m_pid, 0);
    m_reapLater = spawned.m_reapLater;
    m_outputFd = std::exchange(spawned.m_outputFd, -1);
    m_errorFd = std::exchange(spawned.m_errorFd, -1);
    m_inputFd = std::exchange(spawned.m_inputFd, -1);
    // Non-blocking, so readFrom stops with EAGAIN once the pipe is drained instead of holding the
    // event loop.
    if (m_outputFd >= 0) {
        ::fcntl(m_outputFd, F_SETFL, ::fcntl(m_outputFd, F_GETFL) | O_NONBLOCK);
        m_outputNotifier = new QSocketNotifier(m_outputFd, QSocketNotifier::Read, this);
        connect(m_outputNotifier, &QSocketNotifier::activated, this,
                [this] { readPipe(m_outputFd, m_outputNotifier, &ChildProcess::outputReady); });
    }
    if (m_errorFd >= 0) {
        ::fcntl(m_errorFd, F_SETFL, ::fcntl(m_errorFd, F_GETFL) | O_NONBLOCK);
        m_errorNotifier = new QSocketNotifier(m_errorFd, QSocketNotifier::Read, this);
        connect(m_errorNotifier, &QSocketNotifier::activated, this,
                [this] { readPipe(m_errorFd, m_errorNotifier, &ChildProcess::errorReady); });
    }
    if (m_inputFd >= 0) {
        ::fcntl(m_inputFd, F_SETFL, ::fcntl(m_inputFd, F_GETFL) | O_NONBLOCK);
        m_inputNotifier = new QSocketNotifier(m_inputFd, QSocketNotifier::Write, this);
        // A write notifier fires as long as the pipe can take data, so it is enabled only while
        // flushInput holds bytes that the pipe refused.
        m_inputNotifier->setEnabled(false);
        connect(m_inputNotifier, &QSocketNotifier::activated, this, &ChildProcess::flushInput);
    }
    watchExit();
    return true;
}

void ChildProcess::watchExit()
{
    // An exited child stays a zombie until reaped, so the pidfd opened after
    // the spawn always refers to it.
    m_pidFd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &ChildProcess::reap);
        return;
    }
    // Reached only when pidfd_open fails; reap() then polls with a non-blocking wait.
    m_exitPoll = new QTimer(this);
    m_exitPoll->setInterval(200);
    connect(m_exitPoll, &QTimer::timeout, this, &ChildProcess::reap);
    m_exitPoll->start();
}

void ChildProcess::reap()
{
    if (m_reapLater) {
        // Its status without reaping it: the zombie keeps the pid in use.
        siginfo_t info{};
        if (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            // On EINTR the status is left for the next wake-up; any other error ends the watch
            // with the status left at 0.
            if (errno == EINTR)
                return;
            m_reaped = true; // not ours to wait for any more
            ProcessFamily::unclaim(m_pid);
        } else if (info.si_pid == 0) {
            return;
        } else {
            // si_status is the signal's number for CLD_KILLED and CLD_DUMPED, and the exit code
            // for CLD_EXITED.
            m_signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
            m_status = info.si_status;
        }
    } else {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        // A result of 0 means the child is still running, and EINTR is retried on the next
        // wake-up; any other error marks it reaped, with status 0 and no signal.
        if (done == 0 || (done < 0 && errno == EINTR))
            return;
        m_reaped = true;
        ProcessFamily::unclaim(m_pid);
        if (done > 0) {
            m_signalled = WIFSIGNALED(status);
            m_status = m_signalled ? WTERMSIG(status) : WEXITSTATUS(status);
        }
    }
    m_exited = true;
    // The watchers are dropped before finished is emitted: the pidfd of an unreaped zombie stays
    // readable and would call reap() on every pass of the event loop.
    delete m_exitNotifier;
    m_exitNotifier = nullptr;
    delete m_exitPoll;
    m_exitPoll = nullptr;
    closeFd(m_pidFd);
    // checkEnded emits ended here only if both output pipes have already closed; otherwise the
    // readPipe that closes the last one emits it.
    Q_EMIT finished(m_status);
    checkEnded();
}

void ChildProcess::release()
{
    // Only a child kept unreaped after its end is waited for here; a running one is left alone,
    // and a reaped one is never waited for twice.
    if (!m_exited || m_reaped)
        return;
    int status = 0;
    // The zombie is already there, so WNOHANG finds it at once; only EINTR is retried, and any
    // result marks the child reaped.
    while (::waitpid(m_pid, &status, WNOHANG) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    ProcessFamily::unclaim(m_pid);
}

void ChildProcess::checkEnded()
{
    // The input pipe plays no part here: a child may end while its input is still open on our
    // side.
    if (m_exited && m_outputFd < 0 && m_errorFd < 0)
        Q_EMIT ended();
}

bool ChildProcess::readFrom(int fd, QByteArray &bytes, bool all)
{
    char buffer[65536];
    // With 64 KiB both for the buffer and for maxReadPerWakeUp, one full read reaches the cap; the
    // notifier fires again for whatever remains.
    while (all || bytes.size() < maxReadPerWakeUp) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // True at end of file, when every writer has closed the pipe, or on an error other than
        // would-block; false when the pipe is drained for now.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return false;
}

void ChildProcess::readPipe(int &fd, QSocketNotifier *&notifier, void (ChildProcess::*ready)(const QByteArray &))
{
    QByteArray bytes;
    const bool closed = readFrom(fd, bytes, false);
    // Bytes read in the wake-up that met the end are emitted before the pipe is reported closed.
    if (!bytes.isEmpty())
        Q_EMIT(this->*ready)(bytes);
    if (closed && notifier) {
        delete notifier;
        notifier = nullptr;
        // fd is a reference to the member, so closeFd sets the member itself to -1 and checkEnded
        // sees this pipe closed.
        closeFd(fd);
        // The address tells which member was passed, since outputClosed covers only the output
        // pipe.
        if (&fd == &m_outputFd)
            Q_EMIT outputClosed();
        checkEnded();
    }
}

void ChildProcess::readRemaining()
{
    QByteArray output, error;
    // Both pipes are drained until would-block or end of file, ignoring the cap, but neither is
    // closed here; their notifiers still report the end later.
    if (m_outputFd >= 0)
        readFrom(m_outputFd, output, true);
    if (m_errorFd >= 0)
        readFrom(m_errorFd, error, true);
    if (!output.isEmpty())
        Q_EMIT outputReady(output);
    if (!error.isEmpty())
        Q_EMIT errorReady(error);
}

void ChildProcess::write(const QByteArray &bytes)
{
    // Without an input pipe, or after it was closed, the bytes are dropped.
    if (m_inputFd < 0)
        return;
    m_pendingInput.append(bytes);
    flushInput();
}

void ChildProcess::flushInput()
{
    while (!m_pendingInput.isEmpty()) {
        const ssize_t n = writeWithoutSigpipe(m_inputFd, m_pendingInput.constData(), size_t(m_pendingInput.size()));
        if (n > 0) {
            // A partial write removes only what was written, and the loop tries the rest at once
            // until the pipe refuses.
            m_pendingInput.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is full, so the write notifier calls flushInput again once the child has read
        // some.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_inputNotifier->setEnabled(true);
            return;
        }
        closeInput(); // the child closed its input
        return;
    }
    // Everything queued has been written, so a pending endInput() now closes our end, which the
    // child reads as end of file.
    if (m_inputEnds)
        return closeInput();
    // Disabled while nothing is queued; otherwise the notifier would fire on every pass while the
    // pipe has room.
    if (m_inputNotifier)
        m_inputNotifier->setEnabled(false);
}

void ChildProcess::endInput()
{
    // With bytes still queued, the pipe stays open here and the flushInput that empties the queue
    // closes it.
    m_inputEnds = true;
    if (m_inputFd >= 0)
        flushInput();
}

void ChildProcess::closeInput()
{
    // Runs both on request and when the child has closed its end; either way, no queued byte can
    // be sent any more.
    m_pendingInput.clear();
    delete m_inputNotifier;
    m_inputNotifier = nullptr;
    closeFd(m_inputFd);
}

bool ChildProcess::signalGroup(int signalNumber)
{
    // A negative pid signals the process group with that number, which is the child's pid only
    // when it was spawned with ownGroup; ownsPid refuses once the child has been reaped and its
    // number may belong to another process.
    return ownsPid() && ::kill(-m_pid, signalNumber) == 0;
}

bool ChildProcess::signalProcess(int signalNumber)
{
    // Refused once the child has exited, even while it is kept unreaped.
    return isRunning() && ::kill(m_pid, signalNumber) == 0;
}
