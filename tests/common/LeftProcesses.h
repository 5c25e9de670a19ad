#pragma once

#include "platform/ProcessInfo.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <utility>

#include <unistd.h>

// Processes a test's fixture started that might outlive it: found by a
// mark in their environment (which survives exec and the loss of a
// parent), then ended with SIGKILL.
namespace LeftProcesses {

inline QList<qint32> allPids()
{
    QList<qint32> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        if (isPid)
            pids << pid;
    }
    return pids;
}

// The parent and the state letter from /proc/<pid>/stat; a parent of 0 when
// the process is gone.
inline std::pair<qint32, char> parentAndState(qint32 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {0, 'X'};
    const QByteArray line = stat.readAll();
    // The name may hold blanks and parentheses: the fields start after the last ")".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return {fields.value(1).toInt(), fields.value(0).isEmpty() ? 'X' : fields.value(0).at(0)};
}

// Whether the process has ended (gone, or a zombie left to its parent).
inline bool ended(qint32 pid)
{
    const char state = parentAndState(pid).second;
    return state == 'X' || state == 'Z';
}

// The live processes whose environment holds `variable` exactly ("NAME=value").
inline QList<qint32> withEnvironment(const QByteArray &variable)
{
    QList<qint32> found;
    for (const qint32 pid : allPids()) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (pid == ::getpid() || !environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(variable) && !ended(pid))
            found << pid;
    }
    return found;
}

// Kills each and waits up to `ms` for all of them to end; whether they did.
inline bool kill(const QList<qint32> &pids, int ms = 10000)
{
    for (const qint32 pid : pids)
        ProcessInfo::signalProcess(pid, SIGKILL);
    const QDeadlineTimer deadline(ms);
    const auto allEnded = [&] { return std::all_of(pids.begin(), pids.end(), ended); };
    while (!allEnded() && !deadline.hasExpired())
        QThread::msleep(20);
    return allEnded();
}

} // namespace LeftProcesses
