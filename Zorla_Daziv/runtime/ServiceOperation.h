#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <utility>

class QTimer;

// One ask of a service while it is carried out: a start, a stop (a
// restart is a stop with a start waiting for it) or a fix (its command,
// run once a stop has ended what ran of the service, then the start). The
// service's ledger entry owns its current operation (ServiceLedger::begin):
// a newer ask ends the older one, and every step of an ask runs in its
// operation's context (its timers, looks, workers and judgement take the
// operation as their context object), so what an ended ask still had coming
// is dropped rather than taken for current. What a stop set in motion on the
// processes themselves (the end of a group) is no ask's: it goes on whoever
// asks next. Main thread.
class ServiceOperation : public QObject
{
    Q_OBJECT
public:
    enum class Kind { start, stop, fix };
    // What waits for a stop: a start, carried out once the stop has ended
    // the service; a restart's start, carried out also once the stop failed
    // or ran out of patience; a fix, run once the stop has ended the service.
    enum class Waiting { nothing, start, restart, fix };
    // What a Fix asked: its command, and whether the service starts after
    // it: again once the command worked, as it ran before the fix
    // (`startAgain`), or whatever the command did, a Start having been asked
    // while the fix was under way (`startAsked`).
    struct Fix {
        QString command;
        bool startAgain = false;
        bool startAsked = false;
    };

    ServiceOperation(const QUuid &serviceId, Kind kind);
    ~ServiceOperation() override;

    const QUuid &serviceId() const { return m_serviceId; }
    Kind kind() const { return m_kind; }

    Waiting waiting() const { return m_waiting; }
    void setWaiting(Waiting waiting) { m_waiting = waiting; }
    // A restart gives its stop `ms`; then `ranOut` (in this operation's
    // context), unless the start is called off first.
    void waitAtMost(int ms, std::function<void()> ranOut);
    // Nothing waits for the stop any more: a fix waiting is called off too
    // (fixCalledOff).
    void callOffWaiting();

    // A fix waits for this stop (Waiting::fix), or this is the fix's own
    // operation; `fix` is what was asked.
    void setFix(const Fix &fix);
    bool carriesFix() const { return m_kind == Kind::fix || m_waiting == Waiting::fix; }
    const Fix &fix() const { return m_fix; }
    // A Start asked while the fix is under way: carried out after it.
    void startAfterFix() { m_fix.startAsked = true; }

    // Part of a restart: its stop, with the start waiting, or the start
    // carried out for it. A restart under way is known here only.
    bool isRestart() const { return m_waiting == Waiting::restart || m_restartsStart; }
    // This start is carried out for a restart.
    void markRestartsStart() { m_restartsStart = true; }

    // It has answered (ServiceLedger::finish): nothing more of it runs, and
    // it goes from the event loop (its answer may still be on the stack).
    void retire();

    // `step` for an object that outlives the operation to call back (a
    // launch landing, a group judged): it runs only while the operation
    // lives and has not answered, as a step in its context would.
    template <typename... Args>
    std::function<void(Args...)> step(std::function<void(Args...)> step)
    {
        return [self = QPointer<ServiceOperation>(this), step = std::move(step)](Args... args) {
            if (self && !self->m_retired)
                step(std::forward<Args>(args)...);
        };
    }

Q_SIGNALS:
    // The fix it carried will not be run, or not to its end: a later ask
    // ended it or called it off.
    void fixCalledOff();

private:
    void dropPatience();

    QUuid m_serviceId;
    Kind m_kind;
    Waiting m_waiting = Waiting::nothing;
    Fix m_fix;
    bool m_restartsStart = false;
    bool m_retired = false;
    // Not a child: it may be the one telling when the operation is ended.
    QTimer *m_patience = nullptr;
};
