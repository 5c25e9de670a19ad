#include "runtime/ServiceOperation.h"

#include <QTimer>

ServiceOperation::ServiceOperation(const QUuid &serviceId, Kind kind) : m_serviceId(serviceId), m_kind(kind) {}

ServiceOperation::~ServiceOperation()
{
    callOffStart();
}

void ServiceOperation::waitAtMost(int ms, std::function<void()> ranOut)
{
    if (QTimer *earlier = std::exchange(m_patience, nullptr))
        earlier->deleteLater();
    m_patience = new QTimer;
    m_patience->setSingleShot(true);
    connect(m_patience, &QTimer::timeout, this, std::move(ranOut));
    m_patience->start(ms);
}

void ServiceOperation::callOffStart()
{
    m_waiting = Waiting::nothing;
    if (QTimer *patience = std::exchange(m_patience, nullptr)) {
        patience->stop();
        patience->deleteLater();
    }
}

void ServiceOperation::retire()
{
    m_retired = true;
    callOffStart();
    deleteLater();
}
