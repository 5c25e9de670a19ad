#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace ProcessInfo {

namespace {

SignalOutcome outcomeOf(int result)
{
    if (result == 0)
        return SignalOutcome::sent;
    return errno == ESRCH ? SignalOutcome::noSuchProcess : SignalOutcome::failed;
}

} // namespace

std::optional<quint64> startTime(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold blanks and ")"; the fields
    // after the last ")" start with the state (field 3); start time is 22.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<qint32> processGroup(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    const pid_t group = ::getpgid(pid);
    return group < 0 ? std::nullopt : std::optional<qint32>(group);
}

bool isAlive(qint32 pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool isOwnProcess(qint32 pid)
{
    return pid == ::getpid();
}

bool isOwnGroup(qint32 pgid)
{
    return pgid == ::getpgrp();
}

SignalOutcome signalProcess(qint32 pid, int signalNumber)
{
    if (pid < 2 || isOwnProcess(pid))
        return SignalOutcome::refused;
    return outcomeOf(::kill(pid, signalNumber));
}

SignalOutcome signalGroup(qint32 pgid, int signalNumber)
{
    if (pgid < 2 || isOwnGroup(pgid))
        return SignalOutcome::refused;
    return outcomeOf(::kill(-pgid, signalNumber));
}

} // namespace ProcessInfo
