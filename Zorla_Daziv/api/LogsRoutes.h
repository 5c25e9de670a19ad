#pragma once

#include "api/RouteResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

class DazivState;
struct LogEntry;
struct ServiceConfig;

// "/v1/logs/<service>" answers the service's latest entries at once;
// "/v1/logs/<service>/stream" follows them as Server-Sent Events.
class LogsRoutes
{
public:
    // `state` is null while the application is not ready; services are then
    // not found.
    explicit LogsRoutes(const DazivState *state);

    // `name` is the path's piece as decoded once: the service's name as
    // written, else in any case. `query` may hold "limit".
    RouteResult entries(const QString &name, const QMap<QString, QString> &query) const;
    RouteResult stream(const QString &name) const;

    // {"time": "HH:mm:ss", "level": "INFO", "message": …}
    static QJsonObject entryObject(const LogEntry &entry);
    // "event: log\ndata: <compact JSON>\n\n"
    static QByteArray eventText(const LogEntry &entry);

private:
    const ServiceConfig *service(const QString &name) const;
    static RouteResult notFound(const QString &name);

    const DazivState *m_state;
};
