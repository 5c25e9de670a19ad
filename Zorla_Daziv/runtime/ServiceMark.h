#pragma once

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
// mark, is not ours to read, or has gone. Reads /proc: off the main thread.
std::optional<QUuid> of(qint32 pid);
// A mark this program inherited (it was started from a service's shell)
// would be handed to every tool it starts: it goes at the start, before any
// thread runs (ProgramEnvironment).
void clearInherited();

} // namespace ServiceMark
