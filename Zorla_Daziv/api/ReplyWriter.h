#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>

class QSocketNotifier;
class QTimer;

// Writes one whole reply on a connected socket descriptor it owns, then
// ends our side and closes once the client hangs up or after a while.
// A client that half-closes after its request still gets every byte: the
// socket is read only to drain it, and its end of input ends nothing.
class ReplyWriter : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds lingerTime{2000};

    // Takes `fd` (non-blocking or not; it is made non-blocking). A client
    // that has not taken the whole reply after `timeout` is cut off.
    ReplyWriter(int fd, QByteArray bytes, std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~ReplyWriter() override;

    // Takes what a client sent that nobody will read, so the kernel does not
    // reset the connection over unread bytes: a bounded amount per call, so
    // a client that keeps sending cannot hold the loop. Tells whether the
    // client may still send (`open`), has sent all it will, or the socket
    // failed.
    enum class UnreadInput { open, ended, failed };
    static UnreadInput discardUnread(int fd);

Q_SIGNALS:
    // The descriptor is closed; the writer deletes itself later.
    void finished();

private:
    void writeMore();
    void drain();
    void linger();
    void finish();

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    bool m_inputEnded = false;
    bool m_lingering = false;
    QSocketNotifier *m_readNotifier;
    QSocketNotifier *m_writeNotifier;
    QTimer *m_timer;
};
