#include "api/ApiRouter.h"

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
    const QString &method = request.method;
    const QString &path = request.path;
    if (method == QLatin1String("OPTIONS"))
        return {RouteResult::Kind::Preflight, {}, {}};
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/openapi.json")) {
        const quint16 port = quint16(snapshot->port);
        return RouteResult::answer({200, openAPIDocument(port, snapshot->manageEnabled, snapshot->logsEnabled)});
    }
    if (method == QLatin1String("GET") && path == QLatin1String("/v1/health"))
        return RouteResult::answer(ApiReply::json(200, healthObject(*snapshot)));
    if (path.startsWith(QLatin1String("/v1/manage/"))) {
        if (!snapshot->manageEnabled)
            return RouteResult::answer(ApiReply::error(403, QStringLiteral(
                "Management API is disabled. Enable it in Settings → Developer APIs.")));
        return RouteResult::answer(m_management.handle(request));
    }
    if (path.startsWith(QLatin1String("/v1/logs/"))) {
        if (!snapshot->logsEnabled)
            return RouteResult::answer(ApiReply::error(403, QStringLiteral(
                "Logs API is disabled. Enable it in Settings → Developer APIs.")));
        return LogsRoutes(m_state).handle(request);
    }
    if (path.startsWith(QLatin1String("/v1/remote/"))) {
        if (!snapshot->remoteEnabled)
            return RouteResult::answer(ApiReply::error(403, QStringLiteral(
                "Remote API is disabled. Enable it in Settings → Developer APIs.")));
        return RemoteRoutes(m_remote, &m_longRequests).handle(request);
    }
    if (path.startsWith(QLatin1String("/v1/network/"))) {
        if (!snapshot->remoteEnabled)
            return RouteResult::answer(ApiReply::error(403, QStringLiteral(
                "Network API is disabled. Enable it in Settings → Developer APIs.")));
        return NetworkRoutes(NetworkRoutes::Sources::system(m_networkPath), &m_longRequests).handle(request);
    }
    return RouteResult::answer(unknownRoute(request));
}
