#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// Keeps one running copy of the program per user: a lock file decides who
// runs, and a local socket next to it lets a later launch reach the one that
// runs. Both live in the private runtime folder.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        Primary,        // this process holds the lock and listens
        AlreadyRunning, // another live process holds the lock
        Failed,         // the lock or the socket could not be set up
    };

    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting. A lock left by a process that no longer
    // exists is taken over, and so is its socket file.
    Claim claim();

    // From a second launch: asks the running copy to show itself. Waits at
    // most `timeoutMs` for the running copy to start listening.
    bool notifyRunningInstance(int timeoutMs = 3000);

    // Why claim() failed.
    QString errorString() const { return m_error; }

    QString socketPath() const;

Q_SIGNALS:
    // A later launch asked this process to show its popover.
    void activationRequested();

private:
    void readRequest();

    QString m_directory;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    QString m_error;
};
