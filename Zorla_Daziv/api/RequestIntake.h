#pragma once

#include "api/ApiReply.h"
#include "api/HTTPRequest.h"

#include <QByteArray>
#include <QByteArrayView>

// Collects one request from the bytes of a connection as they arrive: the
// header block up to its blank line, then exactly Content-Length body bytes.
class RequestIntake
{
public:
    enum class State { Reading, Complete, Failed };

    static constexpr qsizetype maxHeaderBytes = 16 * 1024;
    static constexpr qsizetype maxBodyBytes = 1024 * 1024;

    // Adds received bytes; bytes after a complete request are ignored.
    State feed(QByteArrayView bytes);
    bool hasReceivedBytes() const { return m_received; }
    // Complete, with bytes after the request (a pipelined one, say): the
    // client may still be sending.
    bool hasSurplus() const { return m_surplus; }

    // True once, when the client waits for "100 Continue" before its body.
    bool takeContinueRequest();

    // Valid when Complete.
    const HTTPRequest &request() const { return m_request; }
    // Valid when Failed: the reply that tells the client why.
    const ApiReply &failure() const { return m_failure; }

private:
    State fail(int status, const QString &message);
    State readHead();
    State readBody();

    State m_state = State::Reading;
    QByteArray m_buffer;
    bool m_received = false;
    qsizetype m_headLength = -1;     // bytes up to and including the blank line
    qsizetype m_bodyLength = 0;
    bool m_continueWanted = false;
    bool m_surplus = false;
    HTTPRequest m_request;
    ApiReply m_failure;
};
