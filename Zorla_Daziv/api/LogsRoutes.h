#pragma once

#include "api/ApiRouter.h"

#include <QByteArray>
#include <QJsonObject>

class DazivState;
struct LogEntry;

// "/v1/logs/<service>" answers the service's latest entries at once;
// "/v1/logs/<service>/stream" follows them as Server-Sent Events.
namespace LogsRoutes {

// `state` is null while the application is not ready; services are then
// not found.
RouteResult handle(const HTTPRequest &request, const DazivState *state);

// {"time": "HH:mm:ss", "level": "INFO", "message": …}
QJsonObject entryObject(const LogEntry &entry);
// "event: log\ndata: <compact JSON>\n\n"
QByteArray eventText(const LogEntry &entry);

} // namespace LogsRoutes
