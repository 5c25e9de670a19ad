#include "runtime/RestartOperation.h"

#include <QTimer>

RestartOperation::RestartOperation(const QUuid &serviceId, StopOperation *stop, int patienceMs, StartDue startDue)
    : ServiceOperation(serviceId), m_stop(stop), m_startDue(std::move(startDue)), m_patience(new QTimer)
{
    if (stop) {
        stop->setParent(this);
        // A restart's start goes on after a failed stop too: the starter
        // refuses it while what outlived the stop still runs, and says so.
        stop->setThen([this](bool) { stopOver(false); });
    }
    m_patience->setSingleShot(true);
    connect(m_patience, &QTimer::timeout, this, [this] { stopOver(true); });
    m_patience->start(patienceMs);
}

RestartOperation::~RestartOperation()
{
    m_patience->stop();
    m_patience->deleteLater();
}

void RestartOperation::stopOver(bool ranOut)
{
    m_patience->stop();
    if (StopOperation *stop = m_stop.data(); stop && ranOut) {
        stop->callOff();
        stop->retire();
    }
    m_stop = nullptr;
    // A copy: the start may end the restart (a service deleted meanwhile).
    const StartDue startDue = m_startDue;
    startDue(this, ranOut);
}
