#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Which service a process was started for, as the process itself carries
// it: every local service's start command runs with the service's id in its
// environment, and whatever it starts inherits it (a server that puts
// itself in a session of its own, or that its shell left behind, too). A
// process found later on a port is the service's only when it carries the
// mark: the port alone never says so.
namespace ServiceMark {

// The "NAME=value" entry a service's start command runs with.
QString environmentEntry(const QUuid &serviceId);
// The service the process was started for; nothing when it carries no
// mark, runs as another user, or has gone. Reads two small files of /proc:
// one process's on the main thread at most, never many.
std::optional<QUuid> of(qint32 pid);

struct Marked {
    qint32 pid = 0;
    quint64 startedAt = 0; // the kernel's clock of start times
    bool leadsGroup = false;
};
// The live processes of this user that carry a service's mark, by service,
// each service's in the order to take them up: those that lead a group of
// their own first (a start command's shell, a server that left it for a
// session of its own), the longest running first. Walks /proc: off the main
// thread.
QHash<QUuid, QList<Marked>> processes();

// A mark this program inherited (it was started from a service's shell)
// would be handed to every tool it starts: it goes at the start, before any
// thread runs (ProgramEnvironment).
void clearInherited();

} // namespace ServiceMark
