#pragma once

#include <QTcpServer>

#include <functional>

class QSocketNotifier;
class QTimer;

// The API's TCP listener: hands each accepted descriptor over at once
// instead of queueing sockets, so the server sees every client the moment
// it is accepted, with its address still readable.
//
// It accepts by itself rather than through QTcpServer, which keeps trying
// without pause when the process is out of descriptors: an accept that
// fails for want of descriptors or memory (or for any other lasting reason)
// pauses accepting until resume(), and tells the owner once.
//
// Most clients are answered within their accept, so a steady stream of
// them would keep the listener busy for as long as it lasts, and the
// clients waiting on a notifier (a request in pieces, a live stream) would
// wait with it: after acceptsPerTurn clients the listener gives the rest of
// the loop its turn before it accepts more.
class ApiListener : public QTcpServer
{
public:
    using Handler = std::function<void(int fd)>;
    // The errno of the failed accept.
    using FailureHandler = std::function<void(int error)>;
    static constexpr int acceptsPerTurn = 32;

    explicit ApiListener(Handler handler, QObject *parent = nullptr);
    ~ApiListener() override;

    // Called when an accept failed; accepting has paused until resume().
    void setFailureHandler(FailureHandler handler) { m_failed = std::move(handler); }

    // As QTcpServer's, then accepting is this class's.
    bool listen(const QHostAddress &address, quint16 port);
    void close();

    // Stops accepting at once, also within the current round of accepts:
    // clients wait in the kernel's queue until release().
    void stopAccepting();
    void release();
    // Accepts again after a failed accept (unless stopped by the server).
    void resume();
    bool isPausedByFailure() const { return m_failedPause; }

private:
    void acceptWaiting();
    void apply();

    Handler m_handler;
    FailureHandler m_failed;
    QSocketNotifier *m_notifier = nullptr;  // while listening
    bool m_stoppedByServer = false;        // by the server
    bool m_yielding = false;    // until the loop has turned
    bool m_failedPause = false; // until resume()
    int m_acceptedThisTurn = 0;
    QTimer *m_turn;             // fires once the loop has turned
};
