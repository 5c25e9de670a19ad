/*
 * Accepts loopback connections, gathers each socket's bytes until a blank line ends a request
 * head, records that head and then answers on the same socket with a bodyless status line. The
 * answer is written at once or after the set delay. Status, delay and extra headers are read when
 * each answer is made, so a change between requests applies to the next one.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A small HTTP server on 127.0.0.1 for health probes: every request gets the
// set status (after an optional delay), or no answer at all with status 0.
// It keeps the head of every request it was sent.
class HttpTestServer
{
public:
    explicit HttpTestServer(int status = 204) : m_status(status)
    {
        // Listens on a port the system picks; port() and url() report it, and isListening() is
        // false if the listen failed.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path = QStringLiteral("/health")) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    void setStatus(int status) { m_status = status; }
    void setDelay(int ms) { m_delayMs = ms; }
    void setExtraHeaders(const QByteArray &headers) { m_extraHeaders = headers; }
    const QList<QByteArray> &requests() const { return m_requests; }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto *head = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Each socket's head buffer is on the heap and is freed when the socket is destroyed,
            // which deleteLater brings after a disconnect.
            QObject::connect(socket, &QObject::destroyed, [head] { delete head; });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                head->append(socket->readAll());
                // Keep-alive: one socket may carry several requests.
                qsizetype end;
                // A head split over several reads waits here until its blank line arrives; the + 4
                // drops the blank line itself, so the next head starts clean.
                while ((end = head->indexOf("\r\n\r\n")) >= 0) {
                    m_requests.append(head->left(end));
                    head->remove(0, end + 4);
                    answer(socket);
                }
            });
        }
    }

    void answer(QTcpSocket *socket)
    {
        // With status 0 the request is still recorded but the client is left waiting with no
        // reply.
        if (m_status == 0)
            return;
        const QByteArray reply = "HTTP/1.1 " + QByteArray::number(m_status) + " Status\r\n" + m_extraHeaders
            + "Content-Length: 0\r\n\r\n";
        if (m_delayMs == 0)
            socket->write(reply);
        else
            QTimer::singleShot(m_delayMs, socket, [socket, reply] { socket->write(reply); });
    }

    QTcpServer m_server;
    int m_status;
    int m_delayMs = 0;
    QByteArray m_extraHeaders;
    QList<QByteArray> m_requests;
};
