#pragma once

#include "platform/ProcessInfo.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class ProcessWatch;

// The end of the keeper that copies a taken-up process's output into its
// kept file. When the process ends, what it wrote last may still wait in the
// pipe for the keeper (up to a pipe's worth): its kept file is whole only
// once the keeper has ended too. The keeper is the process that reads the
// pipe the process wrote its output to, as its standard input; it is looked
// for once the process has ended, on the pool, and followed until it ends.
// ended() is told once: when the keeper has ended, when none was found, or
// once `limit` has passed, so that a keeper that hangs, or one a helper of
// the service keeps copying by holding the pipe open, does not hold the end
// for ever. Main thread.
class KeeperEnd : public QObject
{
    Q_OBJECT
public:
    // The pipe the process writes its output to (its standard output, else
    // its standard error), read while it runs: a look at its /proc folder,
    // nothing when that is no longer the process that began at `startedAt`.
    static std::optional<ProcessInfo::Pipe> outputPipeOf(qint32 pid, quint64 startedAt);

    KeeperEnd(std::optional<ProcessInfo::Pipe> pipe, std::chrono::milliseconds limit, QObject *parent);

    // The process has ended: the keeper is looked for and awaited.
    void await();

Q_SIGNALS:
    void ended();

private:
    void found(const QList<ProcessInfo::GroupMember> &readers);
    void end();

    std::optional<ProcessInfo::Pipe> m_pipe;
    QTimer m_limit;
    ProcessWatch *m_keeper = nullptr;
    bool m_awaited = false;
    bool m_ended = false;
};
