#pragma once

#include "api/HTTPRequest.h"
#include "api/RouteResult.h"
#include "api/ZorlaAPIServer.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>

class ApiRouter;

// Every route of the local API, written once: its method and path, its group,
// who may call it and what answers it. The router answers a request by its
// row, the access guard decides by the same row who may call it, and tests
// hold the description document (/v1/openapi.json) and the README's list
// against it. A new route is one row here and its own handler; a path no
// row names is answered 404, and a path some row names with a method no row
// gives it 405.
namespace ApiRoutes {

// Each group is switched on by its own setting.
enum class Group { none, manage, logs, remote, network };

enum class Access {
    anyone,      // clients of the local network too, without the token
    thisMachine, // loopback clients only
    token,       // loopback clients, and others with the bearer token
};

// What a handler gets: the request, the settings in force and the pieces
// the route's ":name" pieces stood for, in their order.
struct RouteCall {
    const HTTPRequest &request;
    const ZorlaAPIServer::Snapshot &snapshot;
    QStringList parameters;
};

using Handler = RouteResult (ApiRouter::*)(const RouteCall &) const;

struct Route {
    const char *method;
    const char *path; // "/v1/…"; a piece ":name" stands for any one piece
    Group group;
    Access access;
    bool described; // listed in /v1/openapi.json (the management and log routes, health and itself)
    Handler handler;
};

// A group: the paths it holds (those starting with its prefix), the switch
// that turns it on, who may call a path of it that no route names, and the
// error text of its 404 for such a path (null: the router's list of routes).
struct GroupRow {
    Group group;
    const char *prefix;
    bool ZorlaAPIServer::Snapshot::*enabled;
    const char *disabledMessage;
    Access access;
    const char *unknownRouteMessage;
};

std::span<const Route> routes();
std::span<const GroupRow> groups();

// A request's path is read as its pieces between slashes, each decoded on
// its own (HTTPRequest::pathPieces): "a%2Fb" is one piece, never two.
//
// The group whose prefix the path's pieces start with; null for none.
const GroupRow *groupOf(const QString &path);
// The route of this method whose path the request's path matches piece for
// piece, and the pieces its ":name" pieces stood for, decoded; nothing for none.
struct Match {
    const Route *route = nullptr;
    QStringList parameters;
};
std::optional<Match> find(const QString &method, const QString &path);
// The methods of the routes whose path the request's path matches, in the
// table's order; empty when no route names the path.
QStringList methodsOf(const QString &path);
// Who may call a path, whatever the method: the route of the path (or of the
// longest path above it) of its group, else its group's, else anyone.
Access accessOf(const QString &path);

} // namespace ApiRoutes
