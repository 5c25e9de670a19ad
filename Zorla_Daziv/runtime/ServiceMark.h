#pragma once

#include "platform/ProcessInfo.h"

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
    qint32 group = 0;
    bool leadsGroup = false;
    bool listensOnPort = false; // on the port `processes` was given for its service
};
// The live processes of this user that carry a service's mark, by service,
// each service's in the order to take them up: those that lead a group of
// their own first (a start command's shell, a server that left it for a
// session of its own), the longest running first. With a service's port in
// `ports`, each says whether it listens there. Walks /proc: off the main
// thread.
QHash<QUuid, QList<Marked>> processes(const QHash<QUuid, quint16> &ports = {});

// The live members of process group `group` that carry the mark of
// `serviceId`. Walks /proc: off the main thread.
QList<ProcessInfo::GroupMember> groupMembers(qint32 group, const QUuid &serviceId);

// A mark this program inherited (it was started from a service's shell)
// would be handed to every tool it starts: it goes at the start, before any
// thread runs (ProgramEnvironment).
void clearInherited();

} // namespace ServiceMark
