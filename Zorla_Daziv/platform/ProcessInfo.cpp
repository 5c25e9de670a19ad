#include "platform/ProcessInfo.h"

#include "platform/ProcNames.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessInfo {

namespace {

SignalOutcome outcomeOf(int result)
{
    if (result == 0)
        return SignalOutcome::sent;
    return errno == ESRCH ? SignalOutcome::noSuchProcess : SignalOutcome::failed;
}

// The fields of /proc/<pid>/stat after the command's name, from the state
// (field 3) on, at least up to the start time (field 22, here 19); nothing
// when the process has gone. The name in parentheses may hold blanks and
// ")", so the fields begin after the last ")".
std::optional<QList<QByteArray>> statFields(const QByteArray &pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(QLatin1StringView(pid)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = file.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    return fields;
}

} // namespace

std::optional<quint64> startTime(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    const std::optional<QList<QByteArray>> fields = statFields(QByteArray::number(pid));
    if (!fields)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields->at(19).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<quint64> ticksNow()
{
    struct timespec sinceBoot {};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    return quint64(sinceBoot.tv_sec) * quint64(ticksPerSecond)
        + quint64(sinceBoot.tv_nsec) * quint64(ticksPerSecond) / 1000000000u;
}

std::optional<QByteArray> bootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray id = file.read(64).trimmed();
    return id.isEmpty() ? std::nullopt : std::optional<QByteArray>(id);
}

std::optional<QDateTime> wallClockTime(quint64 startTime)
{
    // Start times count from boot with the time suspended (CLOCK_BOOTTIME),
    // in clock ticks.
    struct timespec sinceBoot {};
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot) != 0)
        return std::nullopt;
    const qint64 nowMs = qint64(sinceBoot.tv_sec) * 1000 + sinceBoot.tv_nsec / 1000000;
    const qint64 startMs = qint64(startTime * 1000 / quint64(ticksPerSecond));
    if (startMs > nowMs)
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(startMs - nowMs);
}

std::optional<qint32> processGroup(qint32 pid)
{
    if (pid < 1)
        return std::nullopt;
    const pid_t group = ::getpgid(pid);
    return group < 0 ? std::nullopt : std::optional<qint32>(group);
}

namespace {

// The whole of a small /proc file opened relative to the process's folder.
QByteArray readAt(int folder, const char *name, qint64 largest)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    QByteArray bytes;
    if (file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        bytes = file.read(largest);
    else
        ::close(fd);
    return bytes;
}

// Whether the "Uid:" line names `uid` as the real and the effective user.
bool runsAs(const QByteArray &status, uid_t uid)
{
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        return ids.size() >= 2 && ids.at(0) == QByteArray::number(uid) && ids.at(1) == QByteArray::number(uid);
    }
    return false;
}

// The process's folder under /proc (close it), or -1 when it has gone.
int openProcessFolder(qint32 pid)
{
    return pid < 1 ? -1
                   : ::open(QByteArray("/proc/" + QByteArray::number(pid)).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// `each` with the number of every process /proc lists, as its name there.
void forEachProcess(const std::function<void(const char *pid)> &each)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return;
    while (const dirent *entry = ::readdir(proc))
        if (isProcNumber(entry->d_name))
            each(entry->d_name);
    ::closedir(proc);
}

} // namespace

std::optional<QByteArray> environmentValue(qint32 pid, const char *name)
{
    // Both files are read through the one folder: should the process end
    // and its number be given to another, they can no longer be read.
    const int folder = openProcessFolder(pid);
    if (folder < 0)
        return std::nullopt;
    // Only this user's own processes are believed.
    const bool own = runsAs(readAt(folder, "status", 64 * 1024), ::geteuid());
    // An environment is bounded by what exec takes; more than this is not
    // one a start command was given.
    const QByteArray entries = own ? readAt(folder, "environ", 4 * 1024 * 1024) : QByteArray();
    ::close(folder);
    const QByteArray prefix = QByteArray(name) + '=';
    for (qsizetype begin = 0; begin < entries.size();) {
        qsizetype end = entries.indexOf('\0', begin);
        if (end < 0)
            end = entries.size();
        const QByteArrayView entry(entries.constData() + begin, end - begin);
        if (entry.startsWith(prefix))
            return entry.sliced(prefix.size()).toByteArray();
        begin = end + 1;
    }
    return std::nullopt;
}

QList<std::pair<qint32, QByteArray>> environmentValues(const char *name)
{
    QList<std::pair<qint32, QByteArray>> found;
    forEachProcess([&found, name](const char *number) {
        const qint32 pid = QByteArray(number).toInt();
        // The program's own entry is the environment it was started with,
        // not the one it lives with.
        if (isOwnProcess(pid))
            return;
        if (std::optional<QByteArray> value = environmentValue(pid, name))
            found.append({pid, std::move(*value)});
    });
    return found;
}

Folder::Folder(qint32 pid) : m_pid(pid), m_fd(openProcessFolder(pid)) {}

Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<Folder::Stat> Folder::stat() const
{
    if (m_fd < 0)
        return std::nullopt;
    const QByteArray stat = readAt(m_fd, "stat", 4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 20)
        return std::nullopt;
    bool groupOk = false, startOk = false;
    Stat parsed{fields.at(2).toInt(&groupOk), fields.at(19).toULongLong(&startOk),
                fields.at(0) == "Z" || fields.at(0) == "X"};
    if (!groupOk || !startOk)
        return std::nullopt;
    return parsed;
}

bool Folder::runsAsThisUser() const
{
    return m_fd >= 0 && runsAs(readAt(m_fd, "status", 64 * 1024), ::geteuid());
}

std::optional<QList<QByteArray>> Folder::environmentValues(const QList<QByteArray> &names) const
{
    if (!runsAsThisUser())
        return std::nullopt;
    const QByteArray entries = readAt(m_fd, "environ", 4 * 1024 * 1024);
    // A process in the middle of an exec shows no environment for a moment.
    if (entries.isEmpty())
        return std::nullopt;
    QList<QByteArray> values(names.size());
    for (qsizetype begin = 0; begin < entries.size();) {
        qsizetype end = entries.indexOf('\0', begin);
        if (end < 0)
            end = entries.size();
        const QByteArrayView entry(entries.constData() + begin, end - begin);
        for (qsizetype i = 0; i < names.size(); ++i)
            if (values.at(i).isEmpty() && entry.size() > names.at(i).size() && entry.startsWith(names.at(i))
                && entry.at(names.at(i).size()) == '=')
                values[i] = entry.sliced(names.at(i).size() + 1).toByteArray();
        begin = end + 1;
    }
    return values;
}

std::optional<Pipe> Folder::pipeAt(int descriptor) const
{
    if (m_fd < 0 || descriptor < 0)
        return std::nullopt;
    // The link in fd/ is followed to what the descriptor holds.
    const QByteArray name = "fd/" + QByteArray::number(descriptor);
    struct stat info {};
    if (::fstatat(m_fd, name.constData(), &info, 0) != 0 || !S_ISFIFO(info.st_mode))
        return std::nullopt;
    return Pipe{quint64(info.st_dev), quint64(info.st_ino)};
}

QList<GroupMember> readersOf(const Pipe &pipe)
{
    QList<GroupMember> readers;
    forEachOwnProcess([&readers, &pipe](const Folder &folder) {
        if (folder.pipeAt(STDIN_FILENO) != pipe || !folder.runsAsThisUser())
            return;
        if (const std::optional<Folder::Stat> stat = folder.stat(); stat && !stat->ended)
            readers.append({folder.pid(), stat->startedAt});
    });
    return readers;
}

void forEachOwnProcess(const std::function<void(const Folder &)> &each)
{
    forEachProcess([&each](const char *number) {
        const qint32 pid = QByteArray(number).toInt();
        if (isOwnProcess(pid))
            return;
        const Folder folder(pid);
        if (folder.isOpen())
            each(folder);
    });
}

bool runsAsThisUser(qint32 pid)
{
    const int folder = openProcessFolder(pid);
    if (folder < 0)
        return false;
    const bool own = runsAs(readAt(folder, "status", 64 * 1024), ::geteuid());
    ::close(folder);
    return own;
}

QString listed(const QList<qint32> &pids, QLatin1StringView separator)
{
    QStringList texts;
    texts.reserve(pids.size());
    for (qint32 pid : pids)
        texts.append(QString::number(pid));
    return texts.join(separator);
}

bool isAlive(qint32 pid)
{
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool isGroupAlive(qint32 pgid)
{
    return pgid > 1 && (::kill(-pgid, 0) == 0 || errno == EPERM);
}

namespace {

// What /proc/<pid>/stat says of a process's group and start; nothing when it
// has gone or ended (a zombie).
std::optional<std::pair<qint32, quint64>> liveGroupAndStart(const QByteArray &pid)
{
    // State, ppid, pgrp, …, start time.
    const std::optional<QList<QByteArray>> fields = statFields(pid);
    if (!fields || fields->at(0) == "Z" || fields->at(0) == "X")
        return std::nullopt;
    bool groupOk = false, startOk = false;
    const qint32 group = fields->at(2).toInt(&groupOk);
    const quint64 start = fields->at(19).toULongLong(&startOk);
    if (!groupOk || !startOk)
        return std::nullopt;
    return std::pair{group, start};
}

} // namespace

QList<GroupMember> groupMembers(qint32 pgid)
{
    QList<GroupMember> members;
    if (pgid < 2)
        return members;
    forEachProcess([&members, pgid](const char *number) {
        const std::optional<std::pair<qint32, quint64>> found = liveGroupAndStart(QByteArray(number));
        if (found && found->first == pgid)
            members.append({QByteArray(number).toInt(), found->second});
    });
    std::sort(members.begin(), members.end(), [](const GroupMember &a, const GroupMember &b) { return a.pid < b.pid; });
    return members;
}

QList<qint32> liveGroupMembers(qint32 pgid)
{
    QList<qint32> pids;
    for (const GroupMember &member : groupMembers(pgid))
        pids.append(member.pid);
    return pids;
}

QList<GroupMember> stillInGroup(qint32 pgid, const QList<GroupMember> &members)
{
    QList<GroupMember> still;
    for (const GroupMember &member : members) {
        const std::optional<std::pair<qint32, quint64>> found = liveGroupAndStart(QByteArray::number(member.pid));
        if (found && found->first == pgid && found->second == member.startedAt)
            still.append(member);
    }
    return still;
}

QList<GroupMember> stillRunning(const QList<GroupMember> &processes)
{
    QList<GroupMember> still;
    for (const GroupMember &process : processes) {
        const std::optional<std::pair<qint32, quint64>> found = liveGroupAndStart(QByteArray::number(process.pid));
        if (found && found->second == process.startedAt)
            still.append(process);
    }
    return still;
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

SignalOutcome signalProcessStartedAt(qint32 pid, quint64 startedAt, int signalNumber)
{
    if (pid < 2 || isOwnProcess(pid))
        return SignalOutcome::refused;
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return errno == ESRCH ? SignalOutcome::noSuchProcess : SignalOutcome::failed;
    // Checked while the pidfd is held: the pid cannot be reused from here on.
    SignalOutcome outcome = SignalOutcome::noSuchProcess;
    if (startTime(pid) == startedAt)
        outcome = outcomeOf(int(::syscall(SYS_pidfd_send_signal, fd, signalNumber, nullptr, 0)));
    ::close(fd);
    return outcome;
}

} // namespace ProcessInfo
