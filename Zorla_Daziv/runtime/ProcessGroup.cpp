#include "runtime/ProcessGroup.h"

#include "platform/ProcessInfo.h"
#include "runtime/ServiceMark.h"

void ProcessGroup::endAsked()
{
    m_lives = true;
    m_followed = true;
    if (!m_askedAt)
        m_askedAt = ProcessInfo::ticksNow();
}

void ProcessGroup::leftByStop(std::optional<quint64> askedAt)
{
    m_lives = true;
    m_askedAt = askedAt;
}

void ProcessGroup::judged(bool ended)
{
    m_lives = !ended;
    m_followed = false;
}

void ProcessGroup::signalMarkedMembers(qint32 group, const QUuid &serviceId, int signalNumber)
{
    // Its start time names each member for the signal, so a pid reused since
    // the look is not reached.
    for (const ProcessInfo::GroupMember &member : ServiceMark::groupMembers(group, serviceId))
        ProcessInfo::signalProcessStartedAt(member.pid, member.startedAt, signalNumber);
}
