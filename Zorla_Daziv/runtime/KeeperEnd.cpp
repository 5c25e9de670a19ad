/*
 * Waits for the reader of a taken-up process's output pipe to end. outputPipeOf finds the pipe
 * while the process runs; await() starts the limit timer and looks up the pipe's readers on a
 * background thread; found() follows the first reader that can still be watched; end() tells
 * ended() at most once, for whichever comes first: that reader's end, the limit, or finding no
 * reader.
 */
#include "runtime/KeeperEnd.h"

#include "platform/Background.h"
#include "platform/ProcessWatch.h"

#include <unistd.h>

#include <utility>

std::optional<ProcessInfo::Pipe> KeeperEnd::outputPipeOf(qint32 pid, quint64 startedAt)
{
    const ProcessInfo::Folder folder(pid);
    const std::optional<ProcessInfo::Folder::Stat> stat = folder.stat();
    // A differing start time means the pid now belongs to another process, whose pipes say nothing
    // of the keeper.
    if (!stat || stat->startedAt != startedAt)
        return std::nullopt;
    if (std::optional<ProcessInfo::Pipe> pipe = folder.pipeAt(STDOUT_FILENO))
        return pipe;
    return folder.pipeAt(STDERR_FILENO);
}

KeeperEnd::KeeperEnd(std::optional<ProcessInfo::Pipe> pipe, std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_pipe(pipe)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(limit);
    connect(&m_limit, &QTimer::timeout, this, &KeeperEnd::end);
}

void KeeperEnd::await()
{
    // Only the first call looks for the keeper; later calls do nothing.
    if (std::exchange(m_awaited, true))
        return;
    // With no pipe there is no keeper to wait for, so ended() is told at once.
    if (!m_pipe)
        return end();
    m_limit.start();
    runInBackground<QList<ProcessInfo::GroupMember>>(
        this, [pipe = *m_pipe] { return ProcessInfo::readersOf(pipe); },
        [this](const QList<ProcessInfo::GroupMember> &readers) { found(readers); });
}

// The keeper alone reads the pipe: the process got only its writing end.
void KeeperEnd::found(const QList<ProcessInfo::GroupMember> &readers)
{
    // The lookup finished after the limit already ended the wait: its readers are ignored.
    if (m_ended)
        return;
    for (const ProcessInfo::GroupMember &reader : readers) {
        // Null once it has ended (or its number went to another).
        m_keeper = ProcessWatch::open(reader.pid, reader.startedAt, this);
        if (m_keeper) {
            connect(m_keeper, &ProcessWatch::finished, this, &KeeperEnd::end);
            return;
        }
    }
    end();
}

void KeeperEnd::end()
{
    if (std::exchange(m_ended, true))
        return;
    m_limit.stop();
    // Not while it tells of the end.
    if (ProcessWatch *keeper = std::exchange(m_keeper, nullptr))
        keeper->deleteLater();
    Q_EMIT ended();
}
