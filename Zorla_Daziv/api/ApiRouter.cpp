#include "api/ApiRouter.h"

#include "api/ApiRoutes.h"
#include "api/LogsRoutes.h"
#include "api/NetworkRoutes.h"
#include "api/OpenAPIDocument.h"
#include "api/RemoteRoutes.h"
#include "state/DazivState.h"

#include <QJsonArray>

ApiRouter::ApiRouter(DazivState *state, std::function<bool()> saveAll)
    : m_state(state)
    , m_saveAll(std::move(saveAll))
    , m_management(state ? &state->config() : nullptr, m_saveAll)
{
}

QJsonObject ApiRouter::healthObject(const ZorlaAPIServer::Snapshot &snapshot)
{
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("version"), QStringLiteral("1")},
        {QStringLiteral("manage"), snapshot.manageEnabled},
        {QStringLiteral("logs"), snapshot.logsEnabled},
        {QStringLiteral("remote"), snapshot.remoteEnabled},
    };
}

ApiReply ApiRouter::unknownRoute(const HTTPRequest &request)
{
    const QJsonArray endpoints{
        QStringLiteral("GET  /v1/health"),
        QStringLiteral("GET  /v1/openapi.json"),
        QStringLiteral("GET  /v1/manage/services"),
        QStringLiteral("POST /v1/manage/services"),
        QStringLiteral("PUT  /v1/manage/services/:id"),
        QStringLiteral("DELETE /v1/manage/services/:id"),
        QStringLiteral("(same shape for /v1/manage/{profiles,commands,stream-rules,process-filters})"),
        QStringLiteral("GET  /v1/logs/:service?limit=N"),
        QStringLiteral("GET  /v1/logs/:service/stream  (Server-Sent Events)"),
    };
    return ApiReply::json(404, QJsonObject{
        {QStringLiteral("error"), QStringLiteral("Unknown route: %1 %2").arg(request.method, request.path)},
        {QStringLiteral("endpoints"), endpoints},
    });
}

RouteResult ApiRouter::route(const HTTPRequest &request, const std::optional<ZorlaAPIServer::Snapshot> &snapshot) const
{
    if (!snapshot)
        return RouteResult::answer(ApiReply::error(503, QStringLiteral("API server not active")));
    if (request.method == QLatin1String("OPTIONS"))
        return {RouteResult::Kind::Preflight, {}, {}};
    const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(request.path);
    if (group && !((*snapshot).*(group->enabled)))
        return RouteResult::answer(ApiReply::error(403, QString::fromUtf8(group->disabledMessage)));
    if (const ApiRoutes::Route *route = ApiRoutes::find(request.method, request.path))
        return (this->*(route->handler))(request, *snapshot);
    // The group tells what is wrong with a path of its own.
    if (group)
        return (this->*(group->handler))(request, *snapshot);
    return RouteResult::answer(unknownRoute(request));
}

RouteResult ApiRouter::health(const HTTPRequest &, const ZorlaAPIServer::Snapshot &snapshot) const
{
    return RouteResult::answer(ApiReply::json(200, healthObject(snapshot)));
}

RouteResult ApiRouter::description(const HTTPRequest &, const ZorlaAPIServer::Snapshot &snapshot) const
{
    return RouteResult::answer({200, openAPIDocument(quint16(snapshot.port), snapshot.manageEnabled, snapshot.logsEnabled)});
}

RouteResult ApiRouter::manage(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &) const
{
    return RouteResult::answer(m_management.handle(request));
}

RouteResult ApiRouter::logs(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &) const
{
    return LogsRoutes(m_state).handle(request);
}

RouteResult ApiRouter::remote(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &) const
{
    return RemoteRoutes(m_remote, &m_longRequests).handle(request);
}

RouteResult ApiRouter::network(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &) const
{
    return NetworkRoutes(NetworkRoutes::Sources::system(m_networkPath), &m_longRequests).handle(request);
}
