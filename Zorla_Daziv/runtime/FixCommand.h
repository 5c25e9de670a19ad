#pragma once

#include "platform/ChildProcess.h"
#include "runtime/GroupEnd.h"
#include "runtime/GroupLeader.h"

#include <QString>
#include <QUuid>

// A fix's command while it runs: its shell leads a process group of its
// own and is kept unreaped after its end until this object lets it go, so
// the group's number stays the program's. Once the ask it ran for has
// ended, end() asks the group to end (SIGTERM) and follows it as a stop
// follows a service's group (GroupEnd: SIGKILL after the grace), until
// nothing of it runs; a start of the service waits for that
// (ServiceLedger::afterFollowedStops). The object goes once its shell has
// ended by itself, or once the group it was asked to end has been judged.
// Main thread.
class FixCommand : public GroupLeader
{
    Q_OBJECT
public:
    // Null, with why in `error`, when the command could not be started.
    static FixCommand *start(ChildProcess::Options options, const QUuid &serviceId, const GroupEnd::Timings &timings,
                             QObject *parent, QString *error);

    qint32 pid() const override { return m_child->pid(); }
    QUuid serviceId() const override { return m_serviceId; }
    bool isRunning() const override { return m_child->isRunning(); }
    bool startedHere() const override { return true; }
    bool ownsGroupNumber() const override { return m_child->ownsPid(); }
    // Its number is its own until its group has been judged.
    std::optional<quint64> groupAskedAt() const override { return std::nullopt; }
    void signalOwnGroup(int signalNumber) override;
    bool isGroupFollowed() const override { return m_followed; }
    void groupJudged(bool ended) override;

    // The ask it ran for is over: its group is ended, unless its shell has
    // ended already.
    void end();

Q_SIGNALS:
    // Its shell has ended: its exit code, or the signal that ended it.
    void finished(int terminationStatus);

private:
    FixCommand(const QUuid &serviceId, const GroupEnd::Timings &timings, QObject *parent);

    ChildProcess *m_child;
    QUuid m_serviceId;
    GroupEnd::Timings m_timings;
    bool m_followed = false;
};
