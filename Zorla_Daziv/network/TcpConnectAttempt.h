#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

// One timed TCP connect that answers exactly once: connected, refused or
// failed, or silent until the time-out. It runs on the thread that makes it
// (name look-up included, in Qt's resolver threads), never blocks, and
// deletes itself after answering. The socket is closed with the answer.
class TcpConnectAttempt : public QObject
{
    Q_OBJECT
public:
    struct Outcome {
        bool connected = false;
        qint64 elapsedMs = 0;      // from just before the look-up to the answer
        QHostAddress peerAddress;  // the address that accepted, when connected
        quint16 peerPort = 0;
    };
    using Handler = std::function<void(const Outcome &)>;

    // Starts at once. `handler` runs on this thread, after start() returned.
    static void start(const QString &host, quint16 port, double timeoutSeconds, Handler handler);
    static void start(const QHostAddress &address, quint16 port, double timeoutSeconds, Handler handler);

private:
    TcpConnectAttempt(double timeoutSeconds, Handler handler);
    template <typename Host>
    static void begin(const Host &host, bool dialable, quint16 port, double timeoutSeconds, Handler handler);
    void finish(bool connected);

    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_clock;
    Handler m_handler;
    bool m_done = false;
};
