#pragma once

#include "api/HTTPRequest.h"
#include "api/RouteResult.h"

#include <QByteArray>
#include <QJsonObject>

class DazivState;
struct LogEntry;

// "/v1/logs/<service>" answers the service's latest entries at once;
// "/v1/logs/<service>/stream" follows them as Server-Sent Events.
class LogsRoutes
{
public:
    // `state` is null while the application is not ready; services are then
    // not found.
    explicit LogsRoutes(const DazivState *state);

    RouteResult handle(const HTTPRequest &request) const;

    // {"time": "HH:mm:ss", "level": "INFO", "message": …}
    static QJsonObject entryObject(const LogEntry &entry);
    // "event: log\ndata: <compact JSON>\n\n"
    static QByteArray eventText(const LogEntry &entry);

private:
    const DazivState *m_state;
};
