#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <utility>

class StopOperation;

// One ask of a service while it is carried out, or one step of an ask made
// of several (a restart, a fix: RestartOperation, ServiceFix), which owns its
// steps as children. The service's ledger entry owns its current ask
// (ServiceLedger::begin): a newer ask ends the older one, its steps with it,
// and every step runs in its operation's context (its timers, looks, workers
// and judgement take the operation as their context object), so what an
// ended ask still had coming is dropped rather than taken for current. What
// a stop set in motion on the processes themselves (the end of a group) is
// no ask's: it goes on whoever asks next. A start is a plain operation.
// Main thread.
class ServiceOperation : public QObject
{
    Q_OBJECT
public:
    explicit ServiceOperation(const QUuid &serviceId, QObject *parent = nullptr);

    const QUuid &serviceId() const { return m_serviceId; }
    // The ask this is a step of, or this one.
    ServiceOperation *ask();
    // The stop of the service this ask is waiting for; none by default.
    virtual StopOperation *stopUnderWay() { return nullptr; }

    // It has answered (ServiceLedger::finish): nothing more of it or of its
    // steps runs, and it goes from the event loop (its answer may still be
    // on the stack).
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
    bool m_retired = false;
};

// A stop, and what follows it once it has ended: given by whoever waits for
// it (a start asked meanwhile, a restart, a fix), called once with whether
// the stop ended the service.
class StopOperation : public ServiceOperation
{
    Q_OBJECT
public:
    using Then = std::function<void(bool stopped)>;
    using ServiceOperation::ServiceOperation;

    StopOperation *stopUnderWay() override { return this; }
    void setThen(Then then) { m_then = std::move(then); }
    // Something waits for it.
    bool hasThen() const { return static_cast<bool>(m_then); }
    // Nothing waits for it any more.
    void callOff() { m_then = nullptr; }
    // It has ended: what waited for it, taken once.
    Then takeThen() { return std::exchange(m_then, nullptr); }

private:
    Then m_then;
};
