#pragma once

#include <QTcpServer>

#include <functional>

class QTcpSocket;
class QTimer;

// The API's TCP listener: hands each accepted descriptor over at once
// instead of queueing sockets, so the server sees every client the moment
// it is accepted, with its address still readable.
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
    static constexpr int acceptsPerTurn = 32;

    explicit ApiListener(Handler handler, QObject *parent = nullptr);

    // Stops accepting at once, also within the current round of accepts:
    // clients wait in the kernel's queue until release().
    void holdBack();
    void release();

protected:
    void incomingConnection(qintptr fd) override;

private:
    void apply();

    Handler m_handler;
    // A socket-less placeholder in the pending list: Qt accepts no further
    // connection while that list is full.
    QTcpSocket *m_stopper = nullptr;
    bool m_held = false;      // by the server
    bool m_yielding = false;  // until the loop has turned
    int m_acceptedThisTurn = 0;
    QTimer *m_turn;           // fires once the loop has turned
};
