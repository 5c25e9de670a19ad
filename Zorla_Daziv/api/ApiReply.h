#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// What a route answers: the status and the body. The server adds the status
// line, the headers and the connection handling.
struct ApiReply {
    int status = 200;
    QByteArray body;   // always JSON
    // Sent as Retry-After: a busy answer tells the client when to come back.
    int retryAfterSeconds = 0;
    // Sent as Allow: the methods a 405's path is served with ("GET, POST").
    QByteArray allowedMethods = {};

    // The value pretty-printed with sorted keys.
    static ApiReply json(int status, const QJsonValue &value);
    // The error body {"error": message}.
    static ApiReply error(int status, const QString &message);
    // 503 with the error body and a Retry-After.
    static ApiReply busy(const QString &message, int retryAfterSeconds);
};
