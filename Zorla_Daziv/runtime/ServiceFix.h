#pragma once

#include "runtime/FixRunner.h"
#include "runtime/ServiceOperation.h"

#include <QPointer>
#include <QString>

// A fix as one ask: a stop of what runs of the service (the one under way
// taken over, or a new one), the fix's command once that stop has ended the
// service (FixRunner, run by whoever handles `commandDue`, in this
// operation's context), and whether the service starts after it: again once
// the command worked, as it ran before the fix (`startAgain`), or whatever
// the command did, a Start having been asked meanwhile (askStart). It ends
// once, with one result (`ended`), whatever ends it: its command's outcome,
// a stop that left something running (not run), or a later ask, a Stop or a
// deleted service calling it off (its command ended with it).
class ServiceFix : public ServiceOperation
{
    Q_OBJECT
public:
    enum class End { ran, notRun, calledOff };
    struct Result {
        End end = End::calledOff;
        FixRunner::Outcome outcome; // when it ran
        // It ran: the command worked and the service ran before (`again`),
        // or a Start was asked meanwhile; either starts it after the fix.
        bool again = false;
        bool startAsked = false;
    };

    // `stop`: none when nothing of the service may run.
    ServiceFix(const QUuid &serviceId, const QString &command, bool startAgain, StopOperation *stop);
    // Ended before it had its result: called off.
    ~ServiceFix() override;

    const QString &command() const { return m_command; }
    // What a fix's command does, as the card names it.
    static QString name(const QString &command);
    // The command at once when there is nothing to stop first.
    void start();
    // A Start asked while the fix is under way: carried out after it.
    void askStart() { m_startAsked = true; }
    StopOperation *stopUnderWay() override { return m_stop.data(); }

    // How the command went; or it was not run (its service is gone).
    void commandRan(const FixRunner::Outcome &outcome);
    void notRun();

Q_SIGNALS:
    // Once: how it ended. The command is due once nothing of the service runs.
    void ended(const ServiceFix::Result &result);
    void commandDue();

private:
    void end(const Result &result);

    QString m_command;
    bool m_startAgain;
    bool m_startAsked = false;
    bool m_ended = false;
    QPointer<StopOperation> m_stop;
};
