#pragma once

#include <QObject>

#include <optional>

class QSocketNotifier;

// A process this program did not start (or no longer is the parent of),
// followed through a pidfd: it tells when the process ends, and signals reach
// that very process, never one that later got the same pid.
class ProcessWatch : public QObject
{
    Q_OBJECT
public:
    // Null unless `pid` is alive and, when `startTime` is given, started at
    // that kernel time (so a recycled pid is refused).
    static ProcessWatch *open(qint32 pid, std::optional<quint64> startTime, QObject *parent = nullptr);
    ~ProcessWatch() override;

    qint32 pid() const { return m_pid; }
    bool isRunning() const { return m_pidFd >= 0; }
    bool signalProcess(int signalNumber);
    // The group it was made leader of when it was started (its pid), while it
    // runs: the group it may have moved into since is not its own.
    bool signalGroup(int signalNumber);

Q_SIGNALS:
    void finished();

private:
    ProcessWatch(qint32 pid, int pidFd, QObject *parent);
    void exited();

    qint32 m_pid;
    int m_pidFd;
    QSocketNotifier *m_notifier;
};
