#include "runtime/ServiceMark.h"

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

QHash<QUuid, QList<Marked>> processes()
{
    QHash<QUuid, QList<Marked>> found;
    for (const auto &[pid, value] : ProcessInfo::environmentValues(variable)) {
        const QUuid id = QUuid::fromString(QLatin1StringView(value));
        const std::optional<quint64> startedAt = ProcessInfo::startTime(pid);
        if (id.isNull() || !startedAt)
            continue;
        found[id].append({pid, *startedAt, ProcessInfo::processGroup(pid) == pid});
    }
    for (QList<Marked> &marked : found)
        std::sort(marked.begin(), marked.end(), [](const Marked &a, const Marked &b) {
            return a.leadsGroup != b.leadsGroup ? a.leadsGroup : a.startedAt < b.startedAt;
        });
    return found;
}

void clearInherited()
{
    ProgramEnvironment::unset(variable);
}

} // namespace ServiceMark
