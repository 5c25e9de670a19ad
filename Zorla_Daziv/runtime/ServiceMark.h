#pragma once

#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Which service a process was started for, as the process itself carries
// it: every local service's start command runs with the service's id and
// the identity of the configuration it belongs to (its home) in its
// environment, and whatever it starts inherits both (a server that puts
// itself in a session of its own, or that its shell left behind, too). A
// process found later on a port is the service's only when it carries the
// mark of this copy's configuration: the port alone never says so, and
// another copy of the program run with the same services (a second home, a
// copied configuration) never ends this one's processes, nor this one
// that copy's.
//
// A mark of the id alone, with no home, is what builds before the home was
// marked (0.1.0 build 1 and earlier) gave: it is believed only where a record
// of this copy names the process (an upgrade over running services keeps
// taking them up), never found by a look.
namespace ServiceMark {

// What tells this copy's configuration from another's: a digest of the
// configuration folder's canonical path, so that the folder reached
// through a link (a linked XDG_CONFIG_HOME, /home on /var/home) is the same
// copy's. Where the folder cannot be resolved, its path as spelled.
QByteArray home();
QByteArray homeOf(const QString &configurationFolder);
// The homes a mark of this copy may carry: home(), and, while the folder is
// reached through a link, the digest of the path as spelled, which builds
// up to 0.1.0 build 1 gave and which names this same folder.
QList<QByteArray> homes();
QList<QByteArray> homesOf(const QString &configurationFolder);
// The "NAME=value" entries a service's start command runs with.
QStringList environment(const QUuid &serviceId);
QStringList environment(const QUuid &serviceId, const QByteArray &home);

// Whether a mark of the id alone (builds before the home was marked) counts.
enum class Former { refused, believed };
// The service the process was started for by this copy; nothing when it
// carries no such mark, runs as another user, or has gone. Reads two small
// files of /proc: one process's on the main thread at most, never many.
std::optional<QUuid> of(qint32 pid, Former former = Former::refused);

struct Marked {
    qint32 pid = 0;
    quint64 startedAt = 0; // the kernel's clock of start times
    qint32 group = 0;
    bool leadsGroup = false;
    bool listensOnPort = false; // on the port `processes` was given for its service
};
// The live processes of this user that carry a service's mark of this
// copy, by service, each service's in the order to take them up: those that
// lead a group of their own first (a start command's shell, a server that
// left it for a session of its own), the longest running first. With a
// service's port in `ports`, each says whether it listens there. Each
// process is read through its own /proc folder, so what is said of it is
// of one process. Walks /proc: off the main thread, once at the launch.
QHash<QUuid, QList<Marked>> processes(const QHash<QUuid, quint16> &ports = {});

// Those of the program's family (ProcessFamily) that carry the mark of
// `serviceId`: a service's processes that this run started, found without
// reading any other process. Off the main thread.
QList<Marked> amongFamily(const QList<ProcessFamily::Member> &family, const QUuid &serviceId);

// The live members of process group `group` that carry the mark of
// `serviceId` (a former one too: the group is a record's). Walks /proc: off
// the main thread.
QList<ProcessInfo::GroupMember> groupMembers(qint32 group, const QUuid &serviceId);

// A mark this program inherited (it was started from a service's shell)
// would be handed to every tool it starts: it goes at the start, before any
// thread runs (ProgramEnvironment).
void clearInherited();

} // namespace ServiceMark
