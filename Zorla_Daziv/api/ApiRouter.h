#pragma once

#include "api/ApiReply.h"
#include "api/HTTPRequest.h"
#include "api/LongRequestSlots.h"
#include "api/ManagementRoutes.h"
#include "api/RouteResult.h"
#include "api/ZorlaAPIServer.h"

#include <QJsonObject>

#include <functional>
#include <optional>

class DazivState;
class NetworkPathObserver;
class RemoteSessionManager;

// Sends each request to the handler of its row of the route table
// (api/ApiRoutes), or answers it itself: service unavailable, preflight, a
// disabled group and unknown routes. The switches are those in force at this
// request. Main thread only.
class ApiRouter
{
public:
    // `state` may be null while the application is not ready (see the route
    // groups); `saveAll` writes the configuration files and answers whether
    // every file was written.
    ApiRouter(DazivState *state, std::function<bool()> saveAll);

    RouteResult route(const HTTPRequest &request, const std::optional<ZorlaAPIServer::Snapshot> &snapshot) const;

    // The remote group's way into remote control; null until the
    // application has made it (the group then answers 503).
    void setRemoteSessionManager(RemoteSessionManager *manager) { m_remote = manager; }
    // What the network group reports as the current path; until it is set
    // the path is the one nothing has been observed of yet.
    void setNetworkPathObserver(const NetworkPathObserver *observer) { m_networkPath = observer; }

    static QJsonObject healthObject(const ZorlaAPIServer::Snapshot &snapshot);
    static ApiReply unknownRoute(const HTTPRequest &request);

    // The handlers the route table names.
    RouteResult health(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;
    RouteResult description(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;
    RouteResult manage(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;
    RouteResult logs(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;
    RouteResult remote(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;
    RouteResult network(const HTTPRequest &request, const ZorlaAPIServer::Snapshot &snapshot) const;

private:
    DazivState *m_state;
    std::function<bool()> m_saveAll;
    // One for the router's life: it keeps the services list's reply
    // between requests.
    ManagementRoutes m_management;
    // Shared by every route that holds its connection during long network work.
    mutable LongRequestSlots m_longRequests;
    RemoteSessionManager *m_remote = nullptr;
    const NetworkPathObserver *m_networkPath = nullptr;
};
