/*
 * Measures a process's recent CPU share. readTimes parses utime, stime and starttime from
 * /proc/<pid>/stat. sample reads them before and after sleeping for the window, converts the tick
 * difference to seconds, and divides it by the steady-clock time that actually elapsed.
 */
#include "platform/ProcessCpuUsage.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <thread>
#include <unistd.h>

namespace ProcessCpuUsage {

namespace {

struct Times {
    quint64 cpuTicks = 0;  // user + system
    quint64 startTime = 0; // since boot, tells a reused id apart
};

std::optional<Times> readTimes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name in parentheses may hold blanks and ")"; the fields
    // after the last ")" start with the state (field 3).
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    // Indices are field numbers minus 3, because the split list starts at the state, which is
    // field 3; starttime, field 22, lands at index 19.
    constexpr qsizetype utime = 14 - 3, stime = 15 - 3, starttime = 22 - 3;
    if (fields.size() <= starttime)
        return std::nullopt;
    bool ok1 = false, ok2 = false, ok3 = false;
    Times times;
    times.cpuTicks = fields[utime].toULongLong(&ok1) + fields[stime].toULongLong(&ok2);
    times.startTime = fields[starttime].toULongLong(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    return times;
}

} // namespace

std::optional<double> sample(qint64 pid, std::chrono::milliseconds window)
{
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (pid <= 0 || ticksPerSecond <= 0)
        return std::nullopt;
    const auto before = readTimes(pid);
    if (!before)
        return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = readTimes(pid);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A changed start time means the id now belongs to another process, so the two readings cannot
    // be compared.
    if (!after || after->startTime != before->startTime || after->cpuTicks < before->cpuTicks
        || elapsed.count() <= 0.0)
        return std::nullopt;
    // Example: at 100 ticks per second, 150 ticks used over 1.0 seconds gives 1.5 CPU seconds,
    // reported as 150 percent.
    const double cpuSeconds = double(after->cpuTicks - before->cpuTicks) / double(ticksPerSecond);
    return cpuSeconds / elapsed.count() * 100.0;
}

} // namespace ProcessCpuUsage
