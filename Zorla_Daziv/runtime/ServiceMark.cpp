#include "runtime/ServiceMark.h"

#include "platform/ListeningSockets.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramEnvironment.h"

#include <algorithm>

namespace {

constexpr char variable[] = "ZORLA_VARUV_SERVICE";

} // namespace

namespace ServiceMark {

QString environmentEntry(const QUuid &serviceId)
{
    return QLatin1StringView(variable) + QLatin1Char('=') + serviceId.toString(QUuid::WithoutBraces);
}

std::optional<QUuid> of(qint32 pid)
{
    const std::optional<QByteArray> value = ProcessInfo::environmentValue(pid, variable);
    if (!value)
        return std::nullopt;
    const QUuid id = QUuid::fromString(QLatin1StringView(*value));
    if (id.isNull())
        return std::nullopt;
    return id;
}

QHash<QUuid, QList<Marked>> processes(const QHash<QUuid, quint16> &ports)
{
    QHash<QUuid, QList<Marked>> found;
    for (const auto &[pid, value] : ProcessInfo::environmentValues(variable)) {
        const QUuid id = QUuid::fromString(QLatin1StringView(value));
        const std::optional<quint64> startedAt = ProcessInfo::startTime(pid);
        const std::optional<qint32> group = ProcessInfo::processGroup(pid);
        if (id.isNull() || !startedAt || !group)
            continue;
        found[id].append({pid, *startedAt, *group, *group == pid, false});
    }
    // The listening sockets are read only when a marked process may hold one.
    std::optional<QHash<quint64, quint16>> listening;
    for (auto service = found.begin(); service != found.end(); ++service) {
        const quint16 port = ports.value(service.key());
        if (port == 0)
            continue;
        if (!listening)
            listening = ListeningSockets::listeningPorts();
        for (Marked &marked : *service) {
            const QList<quint64> sockets = ListeningSockets::socketsOf(marked.pid);
            marked.listensOnPort = std::any_of(sockets.cbegin(), sockets.cend(),
                                               [&](quint64 inode) { return listening->value(inode) == port; });
        }
    }
    for (QList<Marked> &marked : found)
        std::sort(marked.begin(), marked.end(), [](const Marked &a, const Marked &b) {
            return a.leadsGroup != b.leadsGroup ? a.leadsGroup : a.startedAt < b.startedAt;
        });
    return found;
}

QList<ProcessInfo::GroupMember> groupMembers(qint32 group, const QUuid &serviceId)
{
    QList<ProcessInfo::GroupMember> members = ProcessInfo::groupMembers(group);
    members.removeIf([&serviceId](const ProcessInfo::GroupMember &member) { return of(member.pid) != serviceId; });
    return members;
}

void clearInherited()
{
    ProgramEnvironment::unset(variable);
}

} // namespace ServiceMark
