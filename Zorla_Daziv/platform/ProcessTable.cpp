#include "platform/ProcessTable.h"

#include "platform/ListeningSockets.h"
#include "platform/ProcNames.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ProcessTable {

namespace {

// Threads one listing may use, and processes enough to keep one busy.
constexpr unsigned maxThreads = 4;
constexpr size_t processesPerThread = 64;


// What a file under /proc holds; nothing when it cannot be read (the
// process ended, or it is not ours to read). A read that comes back short
// has reached the end, as procps takes it: saves a call per file.
std::optional<QByteArray> readFile(int proc, const QByteArray &path)
{
    const UniqueFd file(::openat(proc, path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    QByteArray text(4096, Qt::Uninitialized);
    qsizetype used = 0;
    for (;;) {
        const ssize_t length = ::read(file.get(), text.data() + used, size_t(text.size() - used));
        if (length < 0 && errno == EINTR)
            continue;
        if (length < 0)
            return std::nullopt;
        used += length;
        if (length == 0 || used < text.size()) {
            text.truncate(used);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The number after `key` (a line start such as "Uid:") in a status file,
// counting `skip` numbers first.
std::optional<quint64> statusField(const QByteArray &status, QByteArrayView key, int skip = 0)
{
    const qsizetype at = status.startsWith(key) ? 0 : status.indexOf('\n' + key.toByteArray());
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + (at == 0 ? 0 : 1) + key.size();
    qsizetype end = status.indexOf('\n', start);
    if (end < 0)
        end = status.size();
    const QList<QByteArray> numbers = status.mid(start, end - start).simplified().split(' ');
    if (skip >= numbers.size())
        return std::nullopt;
    bool ok = false;
    const quint64 value = numbers.at(skip).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

// The effective user of process `pid`. Its folder belongs to it, except
// for a process that may not dump its core, whose folder is root's; its
// status file says then.
std::optional<uid_t> effectiveUser(int proc, const QByteArray &pid)
{
    struct stat info {};
    if (::fstatat(proc, pid.constData(), &info, 0) != 0)
        return std::nullopt;
    if (info.st_uid != 0)
        return info.st_uid;
    const std::optional<QByteArray> status = readFile(proc, pid + "/status");
    if (!status)
        return std::nullopt;
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    const std::optional<quint64> user = statusField(*status, "Uid:", 1);
    return user ? std::optional<uid_t>(uid_t(*user)) : std::nullopt;
}

// As ps prints text: control characters as "?"; in an argument list the
// separating NULs and line breaks as blanks.
QString printable(QByteArray bytes, bool argumentList)
{
    for (char &c : bytes) {
        if (argumentList && (c == '\0' || c == '\n'))
            c = ' ';
        else if (uchar(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return QString::fromUtf8(bytes);
}

// What one scan needs once, not once per process.
struct Machine {
    QString proc;
    QByteArray procPath;
    QHash<quint64, quint16> listening; // port by socket inode
    double uptimeSeconds = 0;
    long ticksPerSecond = 0;
};

Machine machine(const QString &proc)
{
    Machine m;
    m.proc = proc;
    m.procPath = QFile::encodeName(proc);
    m.listening = ListeningSockets::listeningPorts(proc + QStringLiteral("/net"));
    m.ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    QFile uptime(proc + QStringLiteral("/uptime"));
    if (uptime.open(QIODevice::ReadOnly))
        m.uptimeSeconds = uptime.readLine().split(' ').value(0).toDouble();
    return m;
}

// Process `pid`, its files read relative to the open /proc `proc`; nothing
// when it ended.
std::optional<Process> readProcess(const Machine &m, int proc, qint32 pid, const QByteArray &name)
{
    const std::optional<QByteArray> stat = readFile(proc, name + "/stat");
    if (!stat)
        return std::nullopt;
    // "pid (name) state ..."; the name may hold blanks and ")": the fields
    // after the last ")" start with the state (field 3).
    const qsizetype open = stat->indexOf('(');
    const qsizetype close = stat->lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    constexpr qsizetype state = 3 - 3, utime = 14 - 3, stime = 15 - 3, starttime = 22 - 3;
    if (fields.size() <= starttime)
        return std::nullopt;

    Process process;
    process.pid = pid;
    process.name = printable(stat->mid(open + 1, close - open - 1), false);
    const std::optional<QByteArray> arguments = readFile(proc, name + "/cmdline");
    process.command = arguments ? printable(*arguments, true).trimmed() : QString();
    if (process.command.isEmpty()) {
        process.command = QLatin1Char('[') + process.name + QLatin1Char(']');
        if (fields.at(state) == "Z")
            process.command += QStringLiteral(" <defunct>");
    }

    const double age = m.uptimeSeconds - fields.at(starttime).toDouble() / double(m.ticksPerSecond);
    if (m.ticksPerSecond > 0 && age > 0) {
        const double cpuSeconds = (fields.at(utime).toDouble() + fields.at(stime).toDouble()) / double(m.ticksPerSecond);
        process.processorShare = cpuSeconds / age;
    }

    for (quint64 inode : ListeningSockets::socketsOf(pid, m.proc)) {
        const auto port = m.listening.constFind(inode);
        if (port != m.listening.cend()) {
            process.listeningPort = *port;
            break;
        }
    }
    return process;
}

// The names of the processes' folders (their pids); only the main thread
// of each process has one here.
std::vector<QByteArray> processFolders(int proc)
{
    std::vector<QByteArray> names;
    const int listing = ::dup(proc); // closedir closes it, not `proc`
    DIR *folders = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!folders) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(folders))
        if (isProcNumber(entry->d_name))
            names.emplace_back(entry->d_name);
    ::closedir(folders);
    return names;
}

} // namespace

QList<Process> processesOf(uid_t user, const QString &proc)
{
    const Machine m = machine(proc);
    const UniqueFd procFolder(::open(m.procPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (procFolder.get() < 0)
        return {};
    const std::vector<QByteArray> names = processFolders(procFolder.get());

    // Nearly all the time goes to the kernel answering for one process after
    // another (a descriptor's link costs as much as a file): several threads
    // share the processes, each taking the next one not yet taken.
    std::vector<std::optional<Process>> found(names.size());
    std::atomic<size_t> next = 0;
    const auto work = [&] {
        for (size_t i = next++; i < names.size(); i = next++) {
            bool ok = false;
            const qint32 pid = names[i].toInt(&ok);
            if (ok && effectiveUser(procFolder.get(), names[i]) == user)
                found[i] = readProcess(m, procFolder.get(), pid, names[i]);
        }
    };
    const size_t helpers = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, maxThreads) - 1,
                                            names.size() / processesPerThread);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i)
        threads.emplace_back(work);
    work();
    threads.clear(); // joins

    QList<Process> processes;
    for (std::optional<Process> &process : found)
        if (process)
            processes.append(std::move(*process));
    std::sort(processes.begin(), processes.end(), [](const Process &a, const Process &b) { return a.pid < b.pid; });
    return processes;
}

std::optional<Process> process(qint32 pid, const QString &proc)
{
    if (pid < 1)
        return std::nullopt;
    const Machine m = machine(proc);
    const UniqueFd procFolder(::open(m.procPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (procFolder.get() < 0)
        return std::nullopt;
    // Every thread has a folder too, but a thread is no process.
    const QByteArray name = QByteArray::number(pid);
    const std::optional<QByteArray> status = readFile(procFolder.get(), name + "/status");
    if (!status || statusField(*status, "Tgid:") != quint64(pid))
        return std::nullopt;
    return readProcess(m, procFolder.get(), pid, name);
}

} // namespace ProcessTable
