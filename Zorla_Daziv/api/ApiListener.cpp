#include "api/ApiListener.h"

#include <QTcpSocket>

ApiListener::ApiListener(Handler handler, QObject *parent)
    : QTcpServer(parent)
    , m_handler(std::move(handler))
{
    setMaxPendingConnections(1);
}

void ApiListener::holdBack()
{
    pauseAccepting();
    if (m_stopper)
        return;
    m_stopper = new QTcpSocket(this);
    addPendingConnection(m_stopper);
}

void ApiListener::release()
{
    if (m_stopper) {
        // The placeholder is the only entry of the pending list.
        delete nextPendingConnection();
        m_stopper = nullptr;
    }
    resumeAccepting();
}

void ApiListener::incomingConnection(qintptr fd)
{
    m_handler(int(fd));
}
