#pragma once

#include "platform/ChildProcess.h"
#include "runtime/GroupEnd.h"
#include "runtime/GroupLeader.h"
#include "runtime/ProcessEnd.h"
#include "runtime/ServiceRecord.h"

#include <QString>
#include <QUuid>

#include <optional>

class ProcessWatch;

// A fix's command while it runs: its shell leads a process group of its
// own, carries the service's mark (ServiceMark) and is named by the
// service's "<id>.fix" record (ServiceRecord) before it runs anything, so a
// later run of the program finds it when this one ended first (killed, or
// quit without stopping) and ends it (takeUp). One started here is kept
// unreaped after its end until this object lets it go, so the group's
// number stays the program's. Once the ask it ran for has ended, end() asks
// the group to end (SIGTERM) and follows it as a stop follows a service's
// group (GroupEnd: SIGKILL after the grace), until nothing of it runs; a
// start of the service waits for that (ServiceLedger::afterFollowedStops).
// The object goes, and the record with it, once its shell has ended by
// itself, or once the group it was asked to end has been judged. Main thread.
class FixCommand : public GroupLeader
{
    Q_OBJECT
public:
    // Null, with why in `error`, when the command could not be started;
    // without `record` (no folder for it) it runs unrecorded.
    static FixCommand *start(ChildProcess::Options options, const QUuid &serviceId, const GroupEnd::Timings &timings,
                             std::optional<ServiceRecord> record, QObject *parent, QString *error);
    // The command a former run of the program left running, as its record
    // names it and while it carries the service's mark; null otherwise (a
    // stale record goes). Its ask ended with that run: end() it.
    static FixCommand *takeUp(ServiceRecord record, const QUuid &serviceId, const GroupEnd::Timings &timings,
                              QObject *parent);

    qint32 pid() const override { return m_recorded.pid; }
    QUuid serviceId() const override { return m_serviceId; }
    bool isRunning() const override;
    bool startedHere() const override { return m_child != nullptr; }
    bool ownsGroupNumber() const override;
    // One started here owns its number until its group has been judged;
    // one taken up only while its shell runs, and then only its marked
    // members are followed.
    std::optional<quint64> groupAskedAt() const override;
    void signalOwnGroup(int signalNumber) override;
    bool isGroupFollowed() const override { return m_followed; }
    void groupJudged(bool ended) override;

    // The ask it ran for is over: its group is ended, unless its shell has
    // ended already.
    void end();

Q_SIGNALS:
    // Its shell has ended: its exit status, or the signal that ended it.
    void finished(const ProcessEnd &end);

private:
    FixCommand(const QUuid &serviceId, const GroupEnd::Timings &timings, std::optional<ServiceRecord> record,
               QObject *parent);
    // Nothing of it is followed any more: the record and the number go.
    void letGo();

    ChildProcess *m_child = nullptr;     // started here
    ProcessWatch *m_watch = nullptr;     // taken up
    QUuid m_serviceId;
    GroupEnd::Timings m_timings;
    std::optional<ServiceRecord> m_record;
    ServiceRecord::Process m_recorded;
    std::optional<quint64> m_askedAt;
    bool m_followed = false;
};
