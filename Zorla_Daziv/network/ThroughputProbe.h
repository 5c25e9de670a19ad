#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

// Counts the bytes a server sends of its own accord within the read window
// after the connection is up (an RFB server's greeting). Sends nothing.
// Answers once: at the end of the window, when the server closes the stream
// or the connection fails, or at the grace time-out for a connection that
// never comes up. Deletes itself after answering; runs on the calling thread.
class ThroughputProbe : public QObject
{
    Q_OBJECT
public:
    struct Timing {
        int windowMs;
        int overallMs;
    };
    // A 2 s read window and 2 s of grace for the connect.
    static constexpr Timing standard{2000, 4000};
    static void start(const QString &host, quint16 port, std::function<void(qint64 bytes)> done, Timing timing = standard);

private:
    ThroughputProbe(Timing timing, std::function<void(qint64)> done);
    void finish();

    QTcpSocket m_socket;
    QTimer m_window;
    QTimer m_overall;
    qint64 m_bytes = 0;
    std::function<void(qint64)> m_done;
    bool m_finished = false;
};
