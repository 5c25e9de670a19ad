#pragma once

#include "runtime/ServiceOperation.h"

#include <QPointer>

#include <functional>

class QTimer;

// A restart as one ask: its stop (the one under way, or a new one), which
// has `patienceMs` to end the service, then its start, carried out once the
// stop has ended, failed, or run out of patience. The restart is the
// ledger's current ask throughout, so a restart under way is known by what
// the current ask is; it ends as a whole (ServiceLedger::finish once its
// start has answered), or its stop goes on alone when a Stop calls it off.
class RestartOperation : public ServiceOperation
{
    Q_OBJECT
public:
    // `ranOut`: the stop had its patience and has not ended; its end is no
    // longer awaited (what it ends goes on ending).
    using StartDue = std::function<void(RestartOperation *restart, bool ranOut)>;

    // `stop`: none when there is nothing to stop (the patience alone, then
    // the start, which finds nothing to start and ends the restart).
    RestartOperation(const QUuid &serviceId, StopOperation *stop, int patienceMs, StartDue startDue);
    ~RestartOperation() override;

    StopOperation *stopUnderWay() override { return m_stop.data(); }

private:
    void stopOver(bool ranOut);

    QPointer<StopOperation> m_stop;
    StartDue m_startDue;
    // Not a child: it may be the one telling when the restart is ended.
    QTimer *m_patience = nullptr;
};
