#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

// The leader of a process group the program made, as GroupEnd follows the
// group once it was asked to end: a service's process (HeldProcess) or a
// fix's command (FixCommand). Main thread.
class GroupLeader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Its pid, which is also its group's number.
    virtual qint32 pid() const = 0;
    // The service it runs for: whose mark a member carries.
    virtual QUuid serviceId() const = 0;
    virtual bool isRunning() const = 0;
    // Started by this run: its group's members are among the program's family.
    virtual bool startedHere() const = 0;
    // Not yet reaped, so its group's number cannot have gone to another process.
    virtual bool ownsGroupNumber() const = 0;
    // When its group was asked to end (the kernel's clock of start times):
    // only the members that carry the service's mark are followed once the
    // number is no longer its own; none, nothing is.
    virtual std::optional<quint64> groupAskedAt() const = 0;
    // To what of its group is its own.
    virtual void signalOwnGroup(int signalNumber) = 0;
    // A group asked to end and not yet judged.
    virtual bool isGroupFollowed() const = 0;
    // Nothing of the group runs any more, or what outlived SIGKILL still
    // does; told by groupSettled().
    virtual void groupJudged(bool ended) = 0;

Q_SIGNALS:
    // The group asked to end has been judged (see groupJudged).
    void groupSettled();
};
