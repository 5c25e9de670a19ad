#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <utility>

class QTimer;

// One ask of a service while it is carried out: a start, or a stop (a
// restart is a stop with a start waiting for it). The service's ledger
// entry owns its current operation (ServiceLedger::begin): a newer ask ends
// the older one, and every step of an ask runs in its operation's context
// (its timers, looks, workers and judgement take the operation as their
// context object), so what an ended ask still had coming is dropped rather
// than taken for current. What a stop set in motion on the processes
// themselves (the end of a group) is no ask's: it goes on whoever asks next.
// Main thread.
class ServiceOperation : public QObject
{
    Q_OBJECT
public:
    enum class Kind { start, stop };
    // What waits for a stop: a start, carried out once the stop has ended
    // the service; a restart's start, carried out also once the stop failed
    // or ran out of patience.
    enum class Waiting { nothing, start, restart };

    ServiceOperation(const QUuid &serviceId, Kind kind);
    ~ServiceOperation() override;

    const QUuid &serviceId() const { return m_serviceId; }
    Kind kind() const { return m_kind; }

    Waiting waiting() const { return m_waiting; }
    void setWaiting(Waiting waiting) { m_waiting = waiting; }
    // A restart gives its stop `ms`; then `ranOut` (in this operation's
    // context), unless the start is called off first.
    void waitAtMost(int ms, std::function<void()> ranOut);
    // Nothing waits for the stop any more.
    void callOffStart();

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

private:
    QUuid m_serviceId;
    Kind m_kind;
    Waiting m_waiting = Waiting::nothing;
    bool m_retired = false;
    // Not a child: it may be the one telling when the operation is ended.
    QTimer *m_patience = nullptr;
};
