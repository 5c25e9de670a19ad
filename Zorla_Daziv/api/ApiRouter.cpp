/*
 * Routes each request. It first checks that a snapshot of the server's switches exists, then
 * whether the request is a preflight, then whether the path's group is switched on, and only then
 * asks ApiRoutes for a matching row and calls that row's member handler. With no matching row it
 * answers 405 with the path's methods, the group's own 404 message, or a 404 listing endpoints.
 * Management calls share one long-lived ManagementRoutes. Remote and network handlers build a
 * fresh route object per request around the shared LongRequestSlots.
 */
#include "api/ApiRouter.h"

#include "api/LogsRoutes.h"
#include "api/NetworkRoutes.h"
#include "api/OpenAPIDocument.h"
#include "api/RemoteRoutes.h"
#include "state/DazivState.h"

#include <QJsonArray>

// m_management takes m_saveAll rather than the parameter, which has already been moved from. This
// relies on m_saveAll being declared before m_management. A null state gives it a null config
// pointer.
ApiRouter::ApiRouter(DazivState *state, std::function<bool()> saveAll)
    : m_state(state)
    , m_saveAll(std::move(saveAll))
    , m_management(state ? &state->config() : nullptr, m_saveAll)
{
}

// Mirrors the snapshot's group switches; version is the fixed string "1".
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
    // This list is hard-coded rather than drawn from the route table, and it names only the
    // health, openapi, manage and logs routes.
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
    // Without a snapshot every request, preflights included, gets 503.
    if (!snapshot)
        return RouteResult::answer(ApiReply::error(503, QStringLiteral("API server not active")));
    // A browser's preflight, for a path some row names.
    if (request.method == QLatin1String("OPTIONS") && !ApiRoutes::methodsOf(request.path).isEmpty())
        return {RouteResult::Kind::Preflight, {}, {}};
    const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(request.path);
    // group->enabled points to a bool member of Snapshot, so the network group reads remoteEnabled
    // just as the remote group does. A disabled group refuses every path under its prefix, known
    // or not, before any matching.
    if (group && !((*snapshot).*(group->enabled)))
        return RouteResult::answer(ApiReply::error(403, QString::fromUtf8(group->disabledMessage)));
    // The row's handler is a pointer to an ApiRouter member, called on this router with the
    // request, the snapshot and the values of the ":name" pieces.
    if (const std::optional<ApiRoutes::Match> match = ApiRoutes::find(request.method, request.path))
        return (this->*(match->route->handler))({request, *snapshot, match->parameters});
    // Reached when the path matches rows but not with this method: PATCH /v1/manage/services gives
    // 405 with Allow "GET, POST".
    if (const QStringList methods = ApiRoutes::methodsOf(request.path); !methods.isEmpty())
        return RouteResult::answer(methodNotAllowed(methods));
    // In the shown table only the remote and network groups set this message, so their unknown
    // paths get a short 404 rather than the endpoint list.
    if (group && group->unknownRouteMessage)
        return RouteResult::answer(ApiReply::error(404, QString::fromUtf8(group->unknownRouteMessage)));
    return RouteResult::answer(unknownRoute(request));
}

ApiReply ApiRouter::methodNotAllowed(const QStringList &methods)
{
    ApiReply reply = ApiReply::error(405, QStringLiteral("method not allowed"));
    // Latin-1 is enough because the methods come from the table's ASCII strings.
    reply.allowedMethods = methods.join(QStringLiteral(", ")).toLatin1();
    return reply;
}

RemoteRoutes ApiRouter::remoteRoutes() const
{
    // A new RemoteRoutes on each call. m_longRequests is mutable so that this const method can
    // hand out a pointer to it.
    return RemoteRoutes(m_remote, &m_longRequests);
}

NetworkRoutes ApiRouter::networkRoutes() const
{
    // The observer may still be null here; Sources::system receives it as it is.
    return NetworkRoutes(NetworkRoutes::Sources::system(m_networkPath), &m_longRequests);
}

RouteResult ApiRouter::health(const ApiRoutes::RouteCall &call) const
{
    return RouteResult::answer(ApiReply::json(200, healthObject(call.snapshot)));
}

RouteResult ApiRouter::description(const ApiRoutes::RouteCall &call) const
{
    const ZorlaAPIServer::Snapshot &snapshot = call.snapshot;
    // The OpenAPI document depends on the port and on the manage and logs switches.
    return RouteResult::answer({200, openAPIDocument(quint16(snapshot.port), snapshot.manageEnabled, snapshot.logsEnabled)});
}

RouteResult ApiRouter::logEntries(const ApiRoutes::RouteCall &call) const
{
    // parameters.at(0) is the ":service" piece, and the query is passed on for the limit.
    return LogsRoutes(m_state).entries(call.parameters.at(0), call.request.query);
}

RouteResult ApiRouter::logStream(const ApiRoutes::RouteCall &call) const
{
    return LogsRoutes(m_state).stream(call.parameters.at(0));
}

RouteResult ApiRouter::remoteIdentity(const ApiRoutes::RouteCall &) const
{
    return remoteRoutes().identity();
}

RouteResult ApiRouter::remotePeers(const ApiRoutes::RouteCall &) const
{
    return remoteRoutes().peers();
}

RouteResult ApiRouter::browseStart(const ApiRoutes::RouteCall &) const
{
    // Start and stop share one browse method, told apart by the flag.
    return remoteRoutes().browse(true);
}

RouteResult ApiRouter::browseStop(const ApiRoutes::RouteCall &) const
{
    return remoteRoutes().browse(false);
}

RouteResult ApiRouter::remoteSession(const ApiRoutes::RouteCall &) const
{
    return remoteRoutes().session();
}

RouteResult ApiRouter::sessionConnect(const ApiRoutes::RouteCall &call) const
{
    return remoteRoutes().connect(call.request.body);
}

RouteResult ApiRouter::sessionConnectDirect(const ApiRoutes::RouteCall &call) const
{
    return remoteRoutes().connectDirect(call.request.body);
}

RouteResult ApiRouter::sessionDisconnect(const ApiRoutes::RouteCall &) const
{
    return remoteRoutes().disconnect();
}

RouteResult ApiRouter::sessionOpenNative(const ApiRoutes::RouteCall &call) const
{
    return remoteRoutes().openNative(call.request.body);
}

RouteResult ApiRouter::remoteOptimize(const ApiRoutes::RouteCall &call) const
{
    // Optimize and restore share displayChange: false for optimize, true for restore.
    return remoteRoutes().displayChange(call.request.body, false);
}

RouteResult ApiRouter::remoteRestore(const ApiRoutes::RouteCall &call) const
{
    return remoteRoutes().displayChange(call.request.body, true);
}

RouteResult ApiRouter::networkPath(const ApiRoutes::RouteCall &) const
{
    return networkRoutes().path();
}

RouteResult ApiRouter::networkProbe(const ApiRoutes::RouteCall &) const
{
    return networkRoutes().probe();
}

RouteResult ApiRouter::networkDiagnose(const ApiRoutes::RouteCall &call) const
{
    return networkRoutes().diagnose(call.request.body);
}
