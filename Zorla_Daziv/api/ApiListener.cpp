#include "api/ApiListener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>

ApiListener::ApiListener(Handler handler, QObject *parent)
    : QTcpServer(parent)
    , m_handler(std::move(handler))
    , m_turn(new QTimer(this))
{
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

ApiListener::~ApiListener()
{
    // Before QTcpServer closes the descriptor it watches.
    delete m_notifier;
}

bool ApiListener::listen(const QHostAddress &address, quint16 port)
{
    if (!QTcpServer::listen(address, port))
        return false;
    // QTcpServer's own notifier stays off for good.
    QTcpServer::pauseAccepting();
    m_notifier = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ApiListener::acceptWaiting);
    apply();
    return true;
}

void ApiListener::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    QTcpServer::close();
}

void ApiListener::stopAccepting()
{
    m_stoppedByServer = true;
    apply();
}

void ApiListener::release()
{
    m_stoppedByServer = false;
    apply();
}

void ApiListener::resume()
{
    m_failedPause = false;
    apply();
}

void ApiListener::apply()
{
    if (m_notifier)
        m_notifier->setEnabled(!m_stoppedByServer && !m_yielding && !m_failedPause);
}

void ApiListener::acceptWaiting()
{
    const int listening = int(socketDescriptor());
    while (m_notifier && !m_stoppedByServer && !m_yielding && !m_failedPause) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            switch (error) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                return;
            // A client gone before it was taken, or an error of its own
            // connection: the next one may be fine.
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case ENETUNREACH:
                break;
            default:
                // Out of descriptors or memory, or worse: trying again at
                // once fails the same way.
                m_failedPause = true;
                apply();
                if (m_failed)
                    m_failed(error);
                return;
            }
        }
        if (!m_turn->isActive())
            m_turn->start();
        if (fd >= 0)
            m_handler(fd);
        // Clients that were gone count too: the turn stays bounded.
        if (++m_acceptedThisTurn >= acceptsPerTurn) {
            m_yielding = true;
            apply();
        }
    }
}
