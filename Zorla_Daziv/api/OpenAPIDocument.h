#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The OpenAPI 3.0.3 description served at /v1/openapi.json, built for the
// port and route switches in force. It never lists the remote or network
// routes.
QByteArray openAPIDocument(quint16 port, bool manageEnabled, bool logsEnabled);

// {"application/json": {"schema": {"type": "object"}, "example": example}}
QJsonObject openAPIJSONContent(const QJsonValue &example);
// The "get" and "post" operations of a collection path.
QJsonObject openAPICollectionOperations(const QString &name, const QString &shape);
// The "get", "put" and "delete" operations of an item path.
QJsonObject openAPIItemOperations(const QString &name, const QString &shape);
