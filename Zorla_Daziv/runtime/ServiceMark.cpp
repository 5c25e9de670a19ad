/*
 * Marks each local service's processes with its id and home and reads the marks back.
 * environment() builds the two NAME=value entries a start command runs with: the service id, and a
 * digest of the configuration folder unless that is empty. of(), processes(), amongFamily() and
 * groupMembers() read both variables from a process's /proc folder through ProcessInfo and pass
 * them to serviceOf. serviceOf accepts a mark only when its home is one of homes(), or when it has
 * no home and Former::believed allows that. clearInherited() takes both variables out of the
 * program's own environment.
 */
#include "runtime/ServiceMark.h"

#include "platform/ConfigPaths.h"
#include "platform/ListeningSockets.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramEnvironment.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

namespace {

constexpr char serviceVariable[] = "ZORLA_VARUV_SERVICE";
constexpr char homeVariable[] = "ZORLA_VARUV_HOME";

// Made for each look rather than kept in a static: the looks run on the
// pool, which is not waited for at quit, while statics are destroyed.
QList<QByteArray> variables()
{
    // fromRawData wraps the constant arrays without copying them, and sizeof minus one drops the
    // terminating NUL, so each name is exactly the variable's name.
    return {QByteArray::fromRawData(serviceVariable, sizeof serviceVariable - 1),
            QByteArray::fromRawData(homeVariable, sizeof homeVariable - 1)};
}

QByteArray digest(const QString &path)
{
    // Keeps the first 32 hex characters (16 bytes) of the SHA-256 of the UTF-8 path; two spellings
    // of one folder give different values, which is why homesOf may add a second one.
    return QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

// The service of a process's mark values, when it is this copy's (or, with
// Former::believed, one of the id alone).
std::optional<QUuid> serviceOf(const QList<QByteArray> &values, const QList<QByteArray> &homes,
                               ServiceMark::Former former)
{
    // Values come in the order of variables(), the id first and the home second; with no id there
    // is no mark.
    if (values.size() < 2 || values.at(0).isEmpty())
        return std::nullopt;
    // A home of another configuration is refused even with Former::believed; an empty home counts
    // only with believed.
    const bool ours = (!values.at(1).isEmpty() && homes.contains(values.at(1)))
        || (values.at(1).isEmpty() && former == ServiceMark::Former::believed);
    if (!ours)
        return std::nullopt;
    // An id value that does not parse gives a null QUuid and is treated as no mark.
    const QUuid id = QUuid::fromString(QLatin1StringView(values.at(0)));
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

namespace ServiceMark {

QByteArray homeOf(const QString &configurationFolder)
{
    // An empty folder gives an empty home, and environment() then leaves out the home entry.
    if (configurationFolder.isEmpty())
        return {};
    // canonicalFilePath is empty when the folder cannot be resolved, for example when it does not
    // exist, so the path as spelled is digested instead.
    const QString canonical = QFileInfo(configurationFolder).canonicalFilePath();
    return digest(canonical.isEmpty() ? configurationFolder : canonical);
}

QByteArray home()
{
    return homeOf(ConfigPaths::configDirectory());
}

QList<QByteArray> homesOf(const QString &configurationFolder)
{
    if (configurationFolder.isEmpty())
        return {};
    QList<QByteArray> homes{homeOf(configurationFolder)};
    // Differs only when resolving changed the path, as when the folder is reached through a link;
    // otherwise the list holds one home.
    if (const QByteArray spelled = digest(configurationFolder); spelled != homes.first())
        homes.append(spelled);
    return homes;
}

QList<QByteArray> homes()
{
    return homesOf(ConfigPaths::configDirectory());
}

QStringList environment(const QUuid &serviceId, const QByteArray &home)
{
    QStringList entries{QLatin1StringView(serviceVariable) + QLatin1Char('=')
                        + serviceId.toString(QUuid::WithoutBraces)};
    if (!home.isEmpty())
        entries.append(QLatin1StringView(homeVariable) + QLatin1Char('=') + QLatin1StringView(home));
    return entries;
}

QStringList environment(const QUuid &serviceId)
{
    return environment(serviceId, home());
}

std::optional<QUuid> of(qint32 pid, Former former)
{
    // A process that has gone or cannot be read gives no values, and so no service.
    const ProcessInfo::Folder folder(pid);
    const std::optional<QList<QByteArray>> values = folder.environmentValues(variables());
    return values ? serviceOf(*values, homes(), former) : std::nullopt;
}

QHash<QUuid, QList<Marked>> processes(const QHash<QUuid, quint16> &ports)
{
    QHash<QUuid, QList<Marked>> found;
    const QList<QByteArray> own = homes();
    // The listening sockets are read only when a marked process may hold one.
    std::optional<QHash<quint64, quint16>> listening;
    const QList<QByteArray> names = variables();
    ProcessInfo::forEachOwnProcess([&](const ProcessInfo::Folder &folder) {
        const std::optional<QList<QByteArray>> values = folder.environmentValues(names);
        // Former::refused: a look over all processes never takes a mark of the id alone.
        const std::optional<QUuid> id = values ? serviceOf(*values, own, Former::refused) : std::nullopt;
        if (!id)
            return;
        const std::optional<ProcessInfo::Folder::Stat> stat = folder.stat();
        if (!stat || stat->ended)
            return;
        // listensOnPort stays false unless the service has a port in `ports`.
        Marked marked{folder.pid(), stat->startedAt, stat->group, stat->group == folder.pid(), false};
        // value() gives 0 for a service without a port, so nothing is read for it.
        if (const quint16 port = ports.value(*id)) {
            // The system's listening sockets, by inode, are read at most once per walk, on the
            // first marked process whose service has a port.
            if (!listening)
                listening = ListeningSockets::listeningPorts();
            const QList<quint64> sockets = ListeningSockets::socketsIn(folder.fd());
            // The process listens when any socket inode it holds is a listening one on the
            // service's port.
            marked.listensOnPort = std::any_of(sockets.cbegin(), sockets.cend(),
                                               [&](quint64 inode) { return listening->value(inode) == port; });
        }
        found[*id].append(marked);
    });
    for (QList<Marked> &marked : found)
        std::sort(marked.begin(), marked.end(), [](const Marked &a, const Marked &b) {
            // Example: a group leader started at 500 and a non-leader started at 100 give the
            // leader first; among leaders, the earlier start comes first.
            return a.leadsGroup != b.leadsGroup ? a.leadsGroup : a.startedAt < b.startedAt;
        });
    return found;
}

QList<Marked> amongFamily(const QList<ProcessFamily::Member> &family, const QUuid &serviceId)
{
    QList<Marked> found;
    const QList<QByteArray> own = homes();
    const QList<QByteArray> names = variables();
    for (const ProcessFamily::Member &member : family) {
        const ProcessInfo::Folder folder(member.pid);
        std::optional<QList<QByteArray>> values = folder.environmentValues(names);
        // One that is running a new program shows its environment again in a
        // moment (a server its shell handed over to, exec'ing as it is told).
        for (int tries = 0; !values && tries < 5 && folder.runsAsThisUser(); ++tries) {
            QThread::msleep(20);
            values = folder.environmentValues(names);
        }
        const std::optional<ProcessInfo::Folder::Stat> stat = folder.stat();
        // Read through the folder: still the member that was listed.
        if (!values || !stat || stat->ended || stat->startedAt != member.startedAt
            || serviceOf(*values, own, Former::refused) != serviceId)
            continue;
        // No port is looked at here, so listensOnPort is false.
        found.append({member.pid, member.startedAt, stat->group, stat->group == member.pid, false});
    }
    return found;
}

QList<ProcessInfo::GroupMember> groupMembers(qint32 group, const QUuid &serviceId)
{
    QList<ProcessInfo::GroupMember> members = ProcessInfo::groupMembers(group);
    // Each member's mark is read from its own /proc folder; a mark of the id alone counts here
    // (Former::believed).
    members.removeIf([&serviceId](const ProcessInfo::GroupMember &member) {
        return of(member.pid, Former::believed) != serviceId;
    });
    return members;
}

void clearInherited()
{
    // Both variables go, so no tool the program starts carries a mark it inherited.
    ProgramEnvironment::unset(serviceVariable);
    ProgramEnvironment::unset(homeVariable);
}

} // namespace ServiceMark
