#include "platform/ProcessFamily.h"

#include "platform/ProcNames.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace ProcessFamily {

namespace {

// Which children the program waits for itself, and the spawns under way:
// one process has one set of children, so this is the process's, not an
// object's.
struct Claims {
    QMutex lock;
    QSet<qint32> claimed; // guarded by lock
    std::atomic<int> spawning{0};
    std::atomic<quint64> generation{0};
};

Claims &claims()
{
    // Never destroyed: the pool's threads, which are not waited for at quit,
    // spawn and sweep while the statics are.
    static Claims *const instance = new Claims;
    return *instance;
}

// The whole of a small file, read through `folder` (-1: an absolute path).
QByteArray readSmall(int folder, const char *path)
{
    const int fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > 1024 * 1024)
            break;
    }
    ::close(fd);
    return bytes;
}

// The children every task of the process lists; nothing when the folder
// cannot be read or the kernel keeps no such lists.
std::optional<QList<qint32>> childrenIn(int processFolder)
{
    const int tasksFd = ::openat(processFolder, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasksFd < 0)
        return std::nullopt;
    DIR *tasks = ::fdopendir(tasksFd);
    if (!tasks) {
        ::close(tasksFd);
        return std::nullopt;
    }
    QList<qint32> children;
    bool listed = false;
    while (const dirent *task = ::readdir(tasks)) {
        if (!isProcNumber(task->d_name))
            continue;
        const QByteArray path = QByteArray(task->d_name) + "/children";
        const int fd = ::openat(::dirfd(tasks), path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::close(fd);
        listed = true;
        for (const QByteArray &number : readSmall(::dirfd(tasks), path.constData()).split(' ')) {
            bool ok = false;
            const qint32 pid = number.trimmed().toInt(&ok);
            if (ok && pid > 0)
                children.append(pid);
        }
    }
    ::closedir(tasks);
    if (!listed)
        return std::nullopt;
    return children;
}

struct Stat {
    char state = 0;
    qint32 parent = 0;
    qint32 group = 0;
    qint32 session = 0;
    quint64 startedAt = 0;
};

// State, parent, group, session and start time, read through `folder`
// (-1: `path` is absolute). Without a copy or a list: a walk reads one per
// member of the family.
std::optional<Stat> statAt(int folder, const char *path)
{
    const int fd = ::openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char line[1024];
    ssize_t n;
    while ((n = ::read(fd, line, sizeof line - 1)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    line[n] = 0;
    // The name may hold spaces and parentheses: the fields follow the last.
    const char *at = std::strrchr(line, ')');
    if (!at || at[1] != ' ' || !at[2])
        return std::nullopt;
    at += 2;
    Stat parsed;
    parsed.state = *at;
    // Fields after the state, counted from 1: parent, group, session, …,
    // the start time 19th.
    quint64 values[20] = {};
    for (int field = 1; field < 20; ++field) {
        at = std::strchr(at, ' ');
        if (!at)
            return std::nullopt;
        ++at;
        char *end = nullptr;
        errno = 0;
        const long long value = std::strtoll(at, &end, 10);
        if (end == at || errno != 0)
            return std::nullopt;
        values[field] = quint64(value);
    }
    parsed.parent = qint32(values[1]);
    parsed.group = qint32(values[2]);
    parsed.session = qint32(values[3]);
    parsed.startedAt = values[19];
    return parsed;
}

std::optional<Stat> statIn(int processFolder)
{
    return statAt(processFolder, "stat");
}

int openProcess(qint32 pid)
{
    return ::open(QByteArray("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What a walk passes over, unread below it: a process that started before
// `startedSince`, or (`session` not 0) that is of another session.
struct Bounds {
    quint64 startedSince = 0;
    qint32 session = 0;
};

std::optional<QList<Member>> walk(qint32 root, Bounds bounds)
{
    const std::optional<QList<qint32>> first = childrenOf(root);
    if (!first)
        return std::nullopt;
    QList<Member> found;
    QList<qint32> parents{root};
    QList<QList<qint32>> waiting{*first};
    QSet<qint32> seen{root};
    for (qsizetype at = 0; at < waiting.size(); ++at) {
        const qint32 parent = parents.at(at);
        for (qint32 pid : waiting.at(at)) {
            if (seen.contains(pid))
                continue;
            seen.insert(pid);
            // What the walk passes over costs one small read.
            if (bounds.startedSince || bounds.session) {
                const QByteArray path = "/proc/" + QByteArray::number(pid) + "/stat";
                const std::optional<Stat> first = statAt(-1, path.constData());
                if (!first || first->startedAt < bounds.startedSince
                    || (bounds.session && first->session != bounds.session))
                    continue;
            }
            const int folder = openProcess(pid);
            if (folder < 0)
                continue;
            const std::optional<Stat> stat = statIn(folder);
            // One that has ended, or whose number another process got since
            // it was listed, is not followed.
            if (stat && stat->state != 'Z' && stat->state != 'X' && stat->parent == parent
                && stat->startedAt >= bounds.startedSince && (!bounds.session || stat->session == bounds.session)) {
                found.append({pid, parent, stat->group, stat->startedAt});
                if (std::optional<QList<qint32>> children = childrenIn(folder); children && !children->isEmpty()) {
                    parents.append(pid);
                    waiting.append(std::move(*children));
                }
            }
            ::close(folder);
        }
    }
    return found;
}

} // namespace

bool adoptOrphans()
{
    return childrenOf(qint32(::getpid())) && ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void stopAdopting()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
}

bool adoptsOrphans()
{
    int adopts = 0;
    return ::prctl(PR_GET_CHILD_SUBREAPER, &adopts, 0, 0, 0) == 0 && adopts != 0;
}

std::optional<QList<Member>> groupMembers(qint32 group)
{
    if (!adoptsOrphans())
        return std::nullopt;
    // A group's number goes to no other process while the group has a
    // member: a leader of that number is the group's own, or the group is
    // empty. Its members started after it, in its session (one that left
    // the session, and all below it, can never join the group again).
    Bounds bounds;
    if (const int folder = openProcess(group); folder >= 0) {
        if (const std::optional<Stat> stat = statIn(folder); stat && stat->group == group)
            bounds = {stat->startedAt, stat->session};
        ::close(folder);
    }
    std::optional<QList<Member>> members = walk(qint32(::getpid()), bounds);
    if (members) {
        members->removeIf([group](const Member &member) { return member.group != group; });
        std::sort(members->begin(), members->end(), [](const Member &a, const Member &b) { return a.pid < b.pid; });
    }
    return members;
}

std::optional<QList<qint32>> childrenOf(qint32 pid)
{
    const int folder = openProcess(pid);
    if (folder < 0)
        return std::nullopt;
    std::optional<QList<qint32>> children = childrenIn(folder);
    ::close(folder);
    return children;
}

std::optional<QList<Member>> descendants(qint32 root, quint64 startedSince)
{
    return walk(root, {startedSince, 0});
}

std::optional<QList<Member>> ofThisProgram(quint64 startedSince)
{
    return descendants(qint32(::getpid()), startedSince);
}

QList<qint32> claimedAndBelow()
{
    QList<qint32> children;
    {
        Claims &all = claims();
        QMutexLocker locker(&all.lock);
        children = all.claimed.values();
    }
    std::sort(children.begin(), children.end());
    QList<qint32> pids;
    for (qint32 child : std::as_const(children)) {
        pids.append(child);
        if (const std::optional<QList<Member>> below = descendants(child))
            for (const Member &member : *below)
                pids.append(member.pid);
    }
    return pids;
}

Spawning::Spawning()
{
    ++claims().spawning;
    ++claims().generation;
}

Spawning::~Spawning()
{
    --claims().spawning;
}

void Spawning::claim(qint32 pid)
{
    if (pid <= 0)
        return;
    Claims &all = claims();
    QMutexLocker locker(&all.lock);
    all.claimed.insert(pid);
}

void unclaim(qint32 pid)
{
    Claims &all = claims();
    QMutexLocker locker(&all.lock);
    all.claimed.remove(pid);
}

quint64 spawnGeneration()
{
    return claims().generation.load();
}

Reaping mayReap(qint32 pid, quint64 generation)
{
    Claims &all = claims();
    QMutexLocker locker(&all.lock);
    if (all.claimed.contains(pid))
        return Reaping::claimed;
    return all.spawning.load() == 0 && all.generation.load() == generation ? Reaping::reap : Reaping::later;
}

} // namespace ProcessFamily
