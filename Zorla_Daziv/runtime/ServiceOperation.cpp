#include "runtime/ServiceOperation.h"

#include <QTimer>

ServiceOperation::ServiceOperation(const QUuid &serviceId, Kind kind) : m_serviceId(serviceId), m_kind(kind) {}

ServiceOperation::~ServiceOperation()
{
    // Ended before it answered: a fix it carried goes with it.
    if (!m_retired && carriesFix())
        Q_EMIT fixCalledOff();
    dropPatience();
}

void ServiceOperation::waitAtMost(int ms, std::function<void()> ranOut)
{
    dropPatience();
    m_patience = new QTimer;
    m_patience->setSingleShot(true);
    connect(m_patience, &QTimer::timeout, this, std::move(ranOut));
    m_patience->start(ms);
}

void ServiceOperation::callOffWaiting()
{
    const bool fix = m_waiting == Waiting::fix;
    m_waiting = Waiting::nothing;
    dropPatience();
    if (fix)
        Q_EMIT fixCalledOff();
}

void ServiceOperation::setFix(const Fix &fix)
{
    m_fix = fix;
    if (m_kind == Kind::stop)
        m_waiting = Waiting::fix;
}

void ServiceOperation::retire()
{
    m_retired = true;
    m_waiting = Waiting::nothing;
    dropPatience();
    deleteLater();
}

void ServiceOperation::dropPatience()
{
    if (QTimer *patience = std::exchange(m_patience, nullptr)) {
        patience->stop();
        patience->deleteLater();
    }
}
