#pragma once

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

// Keeps one running copy of the program per user: a lock file decides who
// runs, and a local socket next to it lets a later launch reach the one that
// runs. Both live in the private runtime folder. With a configuration
// folder, a second lock file in that folder keeps one copy per folder also
// where two launches reach it by different paths with different runtime
// folders. A copy that is quitting tells a later launch so, and that launch
// takes over once the locks are free rather than leaving no copy running.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        Primary,        // this process holds the lock and listens
        AlreadyRunning, // another live process holds the lock
        Failed,         // the lock or the socket could not be set up
        GivenUp,        // the wait for the lock was ended by the caller
    };

    // How the running copy answered a later launch.
    enum class Answer {
        Shown,    // it shows itself
        Quitting, // it is on its way out
        None,     // no answer: not listening, or gone meanwhile
    };

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    SingleInstance(const QString &directory, const QString &configurationFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (the locks), waiting at most `waitMs` for it to be free. A lock left
    // by a process that no longer exists is taken over, and so is its socket
    // file. While it waits, `givenUp` is asked every tenth of a second: true
    // ends the wait (GivenUp).
    Claim claim(int waitMs = 0, const std::function<bool()> &givenUp = {});

    // From a second launch: asks the running copy to show itself. Waits at
    // most `timeoutMs` for the running copy to listen and answer.
    Answer notifyRunningInstance(int timeoutMs = 3000);

    // The running copy's side: while `quitting` says true, a later launch is
    // told so and nothing is shown.
    void setQuitting(std::function<bool()> quitting) { m_quitting = std::move(quitting); }

    // Why claim() failed.
    QString errorString() const { return m_error; }

    QString socketPath() const;

Q_SIGNALS:
    // A later launch asked this process to show its popover.
    void activationRequested();

private:
    void readRequest();
    // Locks `file` within `deadline`, asking `givenUp` between tries.
    Claim lock(QLockFile &file, const QDeadlineTimer &deadline, const std::function<bool()> &givenUp);

    QString m_directory;
    QLockFile m_lock;
    std::unique_ptr<QLockFile> m_folderLock; // in the configuration folder, when given
    QLocalServer *m_server = nullptr;
    QString m_error;
    std::function<bool()> m_quitting;
};
