#pragma once

#include <QTcpServer>

#include <functional>

class QTcpSocket;

// The API's TCP listener: hands each accepted descriptor over at once
// instead of queueing sockets, so the server sees every client the moment
// it is accepted, with its address still readable.
class ApiListener : public QTcpServer
{
public:
    using Handler = std::function<void(int fd)>;

    explicit ApiListener(Handler handler, QObject *parent = nullptr);

    // Stops accepting at once, also within the current round of accepts:
    // clients wait in the kernel's queue until release().
    void holdBack();
    void release();

protected:
    void incomingConnection(qintptr fd) override;

private:
    Handler m_handler;
    // A socket-less placeholder in the pending list: Qt accepts no further
    // connection while that list is full.
    QTcpSocket *m_stopper = nullptr;
};
