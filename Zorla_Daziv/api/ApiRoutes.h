#pragma once

#include "api/HTTPRequest.h"
#include "api/RouteResult.h"
#include "api/ZorlaAPIServer.h"

#include <QString>

#include <span>

class ApiRouter;

// Every route of the local API, written once: its method and path, its group,
// who may call it and what answers it. The router answers a request by its
// row, the access guard decides by the same row who may call it, and tests
// hold the description document (/v1/openapi.json) and the README's list
// against it. A new route is one row here and, where it needs one, its
// handler.
namespace ApiRoutes {

// Each group is switched on by its own setting.
enum class Group { none, manage, logs, remote, network };

enum class Access {
    anyone,      // clients of the local network too, without the token
    thisMachine, // loopback clients only
    token,       // loopback clients, and others with the bearer token
};

using Handler = RouteResult (ApiRouter::*)(const HTTPRequest &, const ZorlaAPIServer::Snapshot &) const;

struct Route {
    const char *method;
    const char *path; // "/v1/…"; a piece ":name" stands for any one piece
    Group group;
    Access access;
    bool described; // listed in /v1/openapi.json (the management and log routes, health and itself)
    Handler handler;
};

// A group: the paths it holds (those starting with its prefix), the switch
// that turns it on and who may call it where no route says otherwise. Its
// handler also answers a path of the group that matches no route, with the
// group's own 404 or 405.
struct GroupRow {
    Group group;
    const char *prefix;
    bool ZorlaAPIServer::Snapshot::*enabled;
    const char *disabledMessage;
    Access access;
    Handler handler;
};

std::span<const Route> routes();
std::span<const GroupRow> groups();

// The group whose prefix the path starts with; null for none.
const GroupRow *groupOf(const QString &path);
// The route of this method whose path the request's path matches piece for
// piece; null for none.
const Route *find(const QString &method, const QString &path);
// Who may call a path, whatever the method: the route of the path (or of the
// longest path above it) of its group, else its group's, else anyone.
Access accessOf(const QString &path);

} // namespace ApiRoutes
