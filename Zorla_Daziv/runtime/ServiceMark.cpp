#include "runtime/ServiceMark.h"

#include "platform/ProcessInfo.h"
#include "platform/ProgramEnvironment.h"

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

void clearInherited()
{
    ProgramEnvironment::unset(variable);
}

} // namespace ServiceMark
