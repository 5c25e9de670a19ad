#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <sys/types.h>

// The processes of this machine as /proc shows them, read the way ps and
// lsof show them: one pass for a whole listing, no tool started. Blocking;
// call it off the main thread.
namespace ProcessTable {

struct Process {
    qint32 pid = 0;
    // The kernel's short name, as `ps -o comm` prints it.
    QString name;
    // The arguments joined by blanks, as `ps -o args` prints them: "[name]"
    // when there are none, with " <defunct>" for a process nobody reaped.
    QString command;
    // Processor time over the process's life as a share of it (ps's %cpu).
    double processorShare = 0;
    // The port of its first listening TCP socket in descriptor order (the
    // one lsof names first); nothing when it has none or this user may not
    // look into its descriptors.
    std::optional<quint16> listeningPort;

    friend bool operator==(const Process &, const Process &) = default;
};

// The processes whose effective user is `user`, by pid. `proc` is "/proc"
// but for tests.
QList<Process> processesOf(uid_t user, const QString &proc = QStringLiteral("/proc"));

// One process of any user; nothing when there is no such process.
std::optional<Process> process(qint32 pid, const QString &proc = QStringLiteral("/proc"));

} // namespace ProcessTable
