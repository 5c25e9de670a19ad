#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A server on 127.0.0.1 that greets every client with fixed bytes and then
// either closes the connection or keeps it open; empty bytes greet nothing.
class LoopbackServer : public QTcpServer
{
public:
    LoopbackServer(QByteArray greeting, bool closeAfter) : m_greeting(std::move(greeting)), m_closeAfter(closeAfter)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection()) {
                m_clients.append(client);
                if (!m_greeting.isEmpty())
                    client->write(m_greeting);
                if (m_closeAfter)
                    client->disconnectFromHost();
            }
        });
    }

    // A port on 127.0.0.1 that nothing listens on.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

private:
    QByteArray m_greeting;
    bool m_closeAfter;
    QList<QPointer<QTcpSocket>> m_clients;
};
