#pragma once

#include <QTcpServer>

#include <functional>

// The API's TCP listener: hands each accepted descriptor over at once
// instead of queueing sockets, so the server sees every client the moment
// it is accepted, with its address still readable.
class ApiListener : public QTcpServer
{
public:
    using Handler = std::function<void(int fd)>;

    explicit ApiListener(Handler handler, QObject *parent = nullptr)
        : QTcpServer(parent)
        , m_handler(std::move(handler))
    {
    }

protected:
    void incomingConnection(qintptr fd) override { m_handler(int(fd)); }

private:
    Handler m_handler;
};
