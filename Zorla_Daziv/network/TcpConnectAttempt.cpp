/*
 * Runs one timed TCP connect per heap object. start() makes the attempt, whose constructor arms a
 * single-shot time-out and wires the socket's connected and error signals; begin() then either
 * dials or, with nothing to dial, queues a failure. Every path ends in finish(), which answers
 * with the outcome and elapsed time, closes the socket and schedules the object's deletion; its
 * done flag makes the first answer the only one.
 */
#include "network/TcpConnectAttempt.h"

#include <algorithm>
#include <cmath>

namespace {

// Non-finite, zero or negative seconds give 0 ms, so the single-shot timer fires on the next
// event-loop pass; longer waits are capped at one day. For example, 1.5 s gives 1500 and 1e9 s
// gives 86,400,000, which still fits an int.
int timeoutMs(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return int(std::min(seconds * 1000.0, 24.0 * 3600 * 1000));
}

} // namespace

TcpConnectAttempt::TcpConnectAttempt(double timeoutSeconds, Handler handler) : m_handler(std::move(handler))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs(timeoutSeconds));
    connect(&m_timer, &QTimer::timeout, this, [this] { finish(false); });
    connect(&m_socket, &QTcpSocket::connected, this, [this] { finish(true); });
    // Refused, unreachable, look-up failed: all the same "no" at once.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { finish(false); });
    // The clock starts here, before any name look-up, so elapsedMs includes resolution.
    m_clock.start();
    m_timer.start();
}

template <typename Host>
void TcpConnectAttempt::begin(const Host &host, bool dialable, quint16 port, double timeoutSeconds, Handler handler)
{
    auto *attempt = new TcpConnectAttempt(timeoutSeconds, std::move(handler));
    if (!dialable || port == 0) {
        // Nothing to dial; still answer later, like every other path.
        QTimer::singleShot(0, attempt, [attempt] { attempt->finish(false); });
        return;
    }
    attempt->m_socket.connectToHost(host, port);
}

void TcpConnectAttempt::start(const QString &host, quint16 port, double timeoutSeconds, Handler handler)
{
    begin(host, !host.isEmpty(), port, timeoutSeconds, std::move(handler));
}

void TcpConnectAttempt::start(const QHostAddress &address, quint16 port, double timeoutSeconds, Handler handler)
{
    begin(address, !address.isNull(), port, timeoutSeconds, std::move(handler));
}

void TcpConnectAttempt::finish(bool connected)
{
    // A late time-out or socket signal finds the answer already given.
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    Outcome outcome;
    outcome.connected = connected;
    outcome.elapsedMs = m_clock.elapsed();
    if (connected) {
        outcome.peerAddress = m_socket.peerAddress();
        outcome.peerPort = m_socket.peerPort();
    }
    // Cutting the connections before abort keeps any signal abort emits from reaching finish
    // again.
    m_socket.disconnect(this);
    m_socket.abort();
    // The handler is moved out so the object no longer holds it; deleteLater only deletes on a
    // later event-loop pass, so the call below still runs on a live object.
    const Handler handler = std::move(m_handler);
    deleteLater();
    if (handler)
        handler(outcome);
}
