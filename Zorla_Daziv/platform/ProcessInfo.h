#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

// What the runtime asks the kernel about other processes, and the signals it
// sends them. Signals never go to this program's own process or group.
namespace ProcessInfo {

// Kernel start time of the process (clock ticks after boot) from
// /proc/<pid>/stat; with the pid it names one process for good.
std::optional<quint64> startTime(qint32 pid);
// That start time on the wall clock (UTC); nothing when it is past now.
std::optional<QDateTime> wallClockTime(quint64 startTime);
// The process group, or nothing when there is no such process.
std::optional<qint32> processGroup(qint32 pid);
// The value of one variable of the environment the process was started
// with (/proc/<pid>/environ); nothing when it has none, runs as another
// user, or has gone.
std::optional<QByteArray> environmentValue(qint32 pid, const char *name);
// The processes of this user, this program's own left out, whose
// environment sets `name`, each with its value. Walks /proc: call it off
// the main thread.
QList<std::pair<qint32, QByteArray>> environmentValues(const char *name);

// A pipe, named as the kernel names it (the device of pipes and its node):
// the same for both its ends and for every process that holds one.
struct Pipe {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Pipe &) const = default;
};

// One process read through its own /proc folder, held open: should the
// process end and its number go to another, nothing more can be read, so
// everything read here is of the one process.
class Folder
{
public:
    explicit Folder(qint32 pid);
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    bool isOpen() const { return m_fd >= 0; }
    qint32 pid() const { return m_pid; }
    int fd() const { return m_fd; }
    struct Stat {
        qint32 group = 0;
        quint64 startedAt = 0;
        bool ended = false; // a zombie
    };
    std::optional<Stat> stat() const;
    bool runsAsThisUser() const;
    // The values of the named variables of the environment it was started
    // with, in the order asked (empty where unset); nothing for another
    // user's process, or while none can be read (an exec under way).
    std::optional<QList<QByteArray>> environmentValues(const QList<QByteArray> &names) const;
    // The pipe its descriptor `descriptor` is an end of; nothing for anything
    // else (a file, a terminal), or where its descriptors cannot be looked
    // at (another user's process).
    std::optional<Pipe> pipeAt(int descriptor) const;

private:
    qint32 m_pid;
    int m_fd;
};
// `each` with every process of this user but this program, opened (walks
// /proc: off the main thread).
void forEachOwnProcess(const std::function<void(const Folder &)> &each);
// Whether the process runs as this program's user (real and effective);
// false when it has gone.
bool runsAsThisUser(qint32 pid);
// kill(pid, 0): EPERM means it exists but is not ours to signal.
bool isAlive(qint32 pid);
// Process numbers as the program's log lines name them: "12 34".
QString listed(const QList<qint32> &pids, QLatin1StringView separator = QLatin1StringView(" "));
// kill(-pgid, 0): whether any process (a zombie too) is in the group.
bool isGroupAlive(qint32 pgid);
struct GroupMember {
    qint32 pid = 0;
    quint64 startedAt = 0; // see startTime: with the pid, one process for good
    bool operator==(const GroupMember &) const = default;
};
// The processes of this user that read `pipe` as their standard input, each
// with its start time. Walks /proc: off the main thread.
QList<GroupMember> readersOf(const Pipe &pipe);
// The processes of the group that have not ended (zombies left out), by
// pid. Walks /proc: call it off the main thread.
QList<GroupMember> groupMembers(qint32 pgid);
QList<qint32> liveGroupMembers(qint32 pgid);
// Those of `members` that are still in the group and have not ended: one
// small file of /proc each, no walk; a member that joined since is not
// among them.
QList<GroupMember> stillInGroup(qint32 pgid, const QList<GroupMember> &members);
// Those of `processes` that still run (zombies left out) with the start
// time they had: one small file of /proc each.
QList<GroupMember> stillRunning(const QList<GroupMember> &processes);
// The kernel's clock of start times now (clock ticks after boot).
std::optional<quint64> ticksNow();
// What tells this boot from every other (/proc/sys/kernel/random/boot_id):
// start times and ticks compare only within one boot.
std::optional<QByteArray> bootId();

bool isOwnProcess(qint32 pid);
bool isOwnGroup(qint32 pgid);

enum class SignalOutcome { sent, noSuchProcess, refused, failed };
// To the process alone; refused for this program's own process and for pids
// below 2.
SignalOutcome signalProcess(qint32 pid, int signalNumber);
// To the whole group; refused for this program's own group and for groups
// below 2.
SignalOutcome signalGroup(qint32 pgid, int signalNumber);
// To the process alone when it is the one that started at `startedAt`
// (through a pidfd, so a pid reused meanwhile is not reached).
SignalOutcome signalProcessStartedAt(qint32 pid, quint64 startedAt, int signalNumber);

} // namespace ProcessInfo
