/*
 * Builds the JSON replies that routes return. json serialises an object or an array as indented
 * text, error wraps a message as {"error": message}, and busy makes that a 503 carrying a
 * Retry-After value.
 */
#include "api/ApiReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

ApiReply ApiReply::json(int status, const QJsonValue &value)
{
    QByteArray body;
    // Only an object or an array can be a QJsonDocument's root. Any other value yields a fixed 500
    // body instead of the requested status.
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    else
        return {500, QByteArrayLiteral("{\"error\":\"serialization failed\"}")};
    return {status, body};
}

ApiReply ApiReply::busy(const QString &message, int retryAfterSeconds)
{
    ApiReply reply = error(503, message);
    reply.retryAfterSeconds = retryAfterSeconds;
    return reply;
}

ApiReply ApiReply::error(int status, const QString &message)
{
    return json(status, QJsonObject{{QStringLiteral("error"), message}});
}
