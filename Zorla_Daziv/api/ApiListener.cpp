#include "api/ApiListener.h"

#include <QTcpSocket>
#include <QTimer>

ApiListener::ApiListener(Handler handler, QObject *parent)
    : QTcpServer(parent)
    , m_handler(std::move(handler))
    , m_turn(new QTimer(this))
{
    setMaxPendingConnections(1);
    m_turn->setSingleShot(true);
    m_turn->setInterval(0);
    connect(m_turn, &QTimer::timeout, this, [this] {
        m_acceptedThisTurn = 0;
        if (m_yielding) {
            m_yielding = false;
            apply();
        }
    });
}

void ApiListener::holdBack()
{
    m_held = true;
    apply();
}

void ApiListener::release()
{
    m_held = false;
    apply();
}

void ApiListener::apply()
{
    if (m_held || m_yielding) {
        pauseAccepting();
        if (!m_stopper) {
            m_stopper = new QTcpSocket(this);
            addPendingConnection(m_stopper);
        }
        return;
    }
    if (m_stopper) {
        // The placeholder is the only entry of the pending list.
        delete nextPendingConnection();
        m_stopper = nullptr;
    }
    resumeAccepting();
}

void ApiListener::incomingConnection(qintptr fd)
{
    if (!m_turn->isActive())
        m_turn->start();
    m_handler(int(fd));
    if (++m_acceptedThisTurn >= acceptsPerTurn && !m_yielding) {
        m_yielding = true;
        apply();
    }
}
