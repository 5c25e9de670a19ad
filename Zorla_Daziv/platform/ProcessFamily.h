#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// This program's descendants: what it started and what those started in
// turn. While the program adopts the orphans of its descendants (it is
// their subreaper, see OrphanReaper), a server that its start command's
// shell left behind, or that put itself in a session of its own, stays below
// the program while it runs: a service's processes are found among a few of
// the program's own, never by reading every process of the machine. What
// the program launches detached (a browser, a terminal, a rule's command)
// and what those leave behind are its family too. The children it waits
// for itself (ChildProcess) are claimed here, so that the reaper leaves
// them alone.
namespace ProcessFamily {

// Makes the program the subreaper of its descendants (prctl); for the
// reaper of orphans alone. False where the kernel refuses it or does not
// list children (/proc/<pid>/task/<tid>/children), without which an orphan
// could be neither found nor told from the program's own children: orphans
// then go to init and are found only by a walk through all processes.
bool adoptOrphans();
// Orphans go to init again from now on.
void stopAdopting();
// Whether it is: only then does its family hold all that its descendants
// started.
bool adoptsOrphans();

struct Member {
    qint32 pid = 0;
    qint32 parent = 0;
    qint32 group = 0;
    quint64 startedAt = 0; // the kernel's clock of start times
    bool operator==(const Member &) const = default;
};
// The live descendants of `root` (itself left out; zombies left out, their
// children not), parents before their children. Reads a small file of /proc
// per task of each descendant, nothing of other processes. Nothing when the
// kernel does not list children (/proc/<pid>/task/<tid>/children).
// With `startedSince` (the kernel's clock of start times), a process that
// started before it is passed over with all below it, unread: everything
// that started from a process since then, and was adopted by the program
// once its parent ended, is still found (a process starts after its
// parent, and an orphan goes to the program alone).
// Blocking: off the main thread where the family may be large.
std::optional<QList<Member>> descendants(qint32 root, quint64 startedSince = 0);
// The program's own: descendants(getpid(), startedSince).
std::optional<QList<Member>> ofThisProgram(quint64 startedSince = 0);
// The children the program waits for itself (claimed: a service's shell, a
// command it runs) and their live descendants, each child before what is
// below it; what it adopted (and what those started) is passed over,
// unread. Blocking: off the main thread.
QList<qint32> claimedAndBelow();
// The live members of a group one of the program's children was made the
// leader of, as its family holds them: all of them while the program adopts
// orphans (a process can join only a group of its own session). While the
// leader is there (running, or ended and not reaped), only what started
// since it in its session is read: what the program launched detached
// before it, or in a session of its own, is passed over. Nothing when the
// program does not adopt orphans, or the kernel lists no children: the
// caller walks /proc then.
std::optional<QList<Member>> groupMembers(qint32 group);

// The direct children of `pid`, of all its threads; zombies included.
std::optional<QList<qint32>> childrenOf(qint32 pid);

// A child the program waits for itself (spawned and watched by pid): the
// reaper never reaps it. Held for the spawn, so that a child that ends
// before it is claimed is not taken for an orphan meanwhile.
class Spawning
{
public:
    Spawning();
    ~Spawning();
    Spawning(const Spawning &) = delete;
    Spawning &operator=(const Spawning &) = delete;
    void claim(qint32 pid);
};
// The child is no longer waited for by whoever claimed it (reaped, or left
// to the reaper).
void unclaim(qint32 pid);

// For the reaper: whether `pid`, a child of the program that has ended, is
// an orphan it may reap. `generation` is what spawnGeneration() said before
// the children were listed: a spawn since (or under way) leaves an unclaimed
// child to a later look, as that spawn may be about to claim it.
quint64 spawnGeneration();
enum class Reaping { reap, claimed, later };
Reaping mayReap(qint32 pid, quint64 generation);

} // namespace ProcessFamily
