/*
 * A single-threaded HTTP/1.1 test server on the loopback address, driven by the Qt event loop of
 * the thread that owns it. Each connection's bytes collect in a buffer until a full head and a
 * body of Content-Length bytes have arrived. serve then records the request, looks up a reply by
 * its path with the query stripped, writes the reply and closes the connection. A reply with
 * dripMs set goes out one byte per timer tick. Replies are read when a request arrives, so
 * setReply must come first; requests and count read what was recorded.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A small HTTP/1.1 server on 127.0.0.1 standing in for the hosted services
// and the update feed. Each path answers what was set for it (404 else);
// every request is recorded: method, path with query, headers, body.
class FakeBackend
{
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // "Name: value\r\n" lines
        int dripMs = 0;          // above 0: the body goes one byte every dripMs
    };

    FakeBackend()
    {
        // No port is given, so the system picks a free one, which port() reports.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }
    void setReply(const QByteArray &path, Reply reply) { m_replies.insert(path, std::move(reply)); }
    const QList<Request> &requests() const { return m_requests; }
    // Matches the path without its query string, adding each bool comparison as 0 or 1.
    qsizetype count(const QByteArray &path) const
    {
        qsizetype n = 0;
        for (const Request &r : m_requests)
            n += r.target.split('?').first() == path;
        return n;
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // The buffer lives as long as its socket: it is freed when the socket is destroyed,
            // which deleteLater brings about after the disconnect.
            auto *buffer = new QByteArray;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                serve(socket, *buffer);
            });
        }
    }

    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        // Until the blank line that ends the head arrives, this waits for more bytes on the next
        // readyRead.
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        // trimmed strips the '\r' left over from splitting on '\n'.
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // Waits for the whole body: a head ending at offset 100 with Content-Length 10 needs 114
        // bytes buffered.
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.clear();
        // The request is recorded before a reply is chosen, so unanswered paths still show up in
        // requests and count.
        m_requests.append(request);
        // Paths without a reply get a 404 with an empty body.
        const Reply reply = m_replies.value(request.target.split('?').first(), Reply{404, {}, {}});
        socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\nConnection: close\r\n"
                      + reply.extraHeaders + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n");
        if (reply.dripMs <= 0) {
            socket->write(reply.body);
            socket->disconnectFromHost();
            return;
        }
        // A slow peer: never idle, never done in time.
        auto *drip = new QTimer(socket);
        // The lambda keeps its own copy of the body and a running offset: a 3-byte body at 100 ms
        // sends bytes at 100, 200 and 300 ms, then disconnects at 400 ms.
        QObject::connect(drip, &QTimer::timeout, socket, [socket, drip, body = reply.body, sent = qsizetype(0)]() mutable {
            if (sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid(sent++, 1));
        });
        drip->start(reply.dripMs);
    }

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_replies;
    QList<Request> m_requests;
};
