#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

// A child that may outlive the program: spawned as the leader of its own
// process group with default signal dispositions, an empty signal mask and
// only the descriptors it is given; its output is read without blocking and it
// is reaped through a pidfd (or kept unreaped after its end, see
// Options::reapLater), so no SIGCHLD handler is involved. The
// destructor closes our ends of the pipes and stops watching; it never
// signals the child, so quitting leaves services running.
class ChildProcess : public QObject
{
    Q_OBJECT
public:
    enum class Output {
        pipe,    // standard output and error into one pipe, read as outputReady
        inherit, // the program's own standard streams
        discard, // /dev/null
        standardOutput, // standard output into the pipe, standard error to /dev/null
        descriptor,     // both into outputDescriptor
        separate,       // standard output into the pipe, standard error into one of its own (errorReady)
    };

    struct Options {
        QString program;
        QStringList arguments;
        QString workingDirectory; // empty: the program's own
        // "NAME=value" entries laid over the program's own environment.
        QStringList environment;
        Output output = Output::pipe;
        bool inputPipe = false; // otherwise standard input is /dev/null
        // Descriptors that stay the caller's; the child gets copies.
        int outputDescriptor = -1; // with Output::descriptor
        int inputDescriptor = -1;  // standard input when inputPipe is false
        // Once it has ended it stays unreaped (a zombie) until release() or
        // the destructor, so its pid and the number of the group it led
        // cannot be given to another process meanwhile.
        bool reapLater = false;
        // False: it stays in the program's process group (a short-lived tool
        // the program waits for) instead of leading one of its own.
        bool ownGroup = true;
        // True: it waits at a gate before its program runs, until the
        // caller opens it (Spawned::openGate), so that what must be in place
        // before it runs (its record) can be made once its pid and start time
        // are known; a gate that closes unopened (the Spawned goes, or the
        // whole program) ends it without running its program. Its pid, group
        // and start time are those of the program it then runs.
        bool gated = false;
    };

    // A child started by spawn() that no object has taken yet: its pid and
    // our ends of its pipes, closed when it goes untaken.
    class Spawned
    {
    public:
        Spawned() = default;
        ~Spawned();
        Spawned(Spawned &&other) noexcept;
        Spawned &operator=(Spawned &&other) noexcept;
        Spawned(const Spawned &) = delete;
        Spawned &operator=(const Spawned &) = delete;
        qint32 pid() const { return m_pid; }
        QString errorString() const { return m_error; }
        // Lets a gated child run its program; false when it was not gated,
        // or its gate was opened or closed before.
        bool openGate();

    private:
        friend class ChildProcess;
        qint32 m_pid = 0; // 0: not started, see errorString()
        QString m_error;
        int m_outputFd = -1;
        int m_errorFd = -1;
        int m_inputFd = -1;
        int m_gateFd = -1; // our end of a gated child's gate
        bool m_reapLater = false;
    };

    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // False with errorString() when it could not be started (missing program
    // or working directory, no resources); nothing runs then. A gate is
    // opened at once.
    bool start(const Options &options);
    // start() in two halves. The spawn waits until the child has replaced
    // itself with the program (a gated child: with the gate's shell), which
    // on a busy machine waits for a core, so it may run on any thread; the
    // object then takes the child on its own thread (false with
    // errorString() when the spawn failed).
    static Spawned spawn(const Options &options);
    bool adopt(Spawned spawned);
    QString errorString() const { return m_error; }

    qint32 pid() const { return m_pid; }
    // True from a successful start until the child has ended.
    bool isRunning() const { return m_pid > 0 && !m_exited; }
    // Its pid is still its own: not yet reaped (running, or ended and kept unreaped).
    bool ownsPid() const { return m_pid > 0 && !m_reaped; }
    // Reaps a child kept unreaped after its end; nothing otherwise.
    void release();
    // The exit code, or the number of the signal that ended it.
    int terminationStatus() const { return m_status; }
    // Whether terminationStatus() is a signal's number.
    bool endedBySignal() const { return m_signalled; }

    // Queued and written as the pipe accepts it; dropped once the child has
    // closed its input.
    void write(const QByteArray &bytes);
    // Its input closes once what was written has gone: it reads its end.
    void endInput();
    // Reads what its pipes hold now, at once. After its end that is all it
    // wrote, although a process it left may hold them open.
    void readRemaining();
    // Signals the group it was made leader of while the child has not been
    // reaped (one kept unreaped included: the number is still its own).
    bool signalGroup(int signalNumber);
    bool signalProcess(int signalNumber);

    // Bytes read per wake-up at most, so a flood of output cannot hold the
    // event loop for long.
    static constexpr qsizetype maxReadPerWakeUp = 64 * 1024;

Q_SIGNALS:
    void outputReady(const QByteArray &bytes);
    // Every writer of the output pipe has closed it.
    void outputClosed();
    // With Output::separate: what it wrote to its standard error.
    void errorReady(const QByteArray &bytes);
    void finished(int terminationStatus);
    // Ended (reaped, unless kept unreaped) and its output pipes closed (or never
    // opened): nothing more will come from this object, so its owner may
    // delete it.
    void ended();

private:
    // What a wake-up finds in one of its output pipes, to `ready`; the
    // pipe is closed once every writer has closed it.
    void readPipe(int &fd, QSocketNotifier *&notifier, void (ChildProcess::*ready)(const QByteArray &));
    // Reads one wake-up's worth (everything there: `all`) of `fd`; true
    // when every writer has closed it.
    static bool readFrom(int fd, QByteArray &bytes, bool all);
    void flushInput();
    void closeInput();
    void reap();
    void watchExit();
    void checkEnded();

    QString m_error;
    qint32 m_pid = 0;
    bool m_exited = false;
    bool m_reaped = false;
    bool m_reapLater = false;
    int m_status = 0;
    bool m_signalled = false;
    int m_outputFd = -1;
    int m_errorFd = -1;
    int m_inputFd = -1;
    int m_pidFd = -1;
    QByteArray m_pendingInput;
    bool m_inputEnds = false;
    QSocketNotifier *m_outputNotifier = nullptr;
    QSocketNotifier *m_errorNotifier = nullptr;
    QSocketNotifier *m_inputNotifier = nullptr;
    QSocketNotifier *m_exitNotifier = nullptr;
    QTimer *m_exitPoll = nullptr; // only where pidfd is missing
};
