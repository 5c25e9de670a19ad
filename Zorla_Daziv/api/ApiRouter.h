#pragma once

#include "api/ApiReply.h"
#include "api/ApiRoutes.h"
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
class NetworkRoutes;
class RemoteRoutes;
class RemoteSessionManager;

// Sends each request to the handler of its row of the route table
// (api/ApiRoutes), or answers it itself: service unavailable, preflight, a
// disabled group, a method the path's rows do not serve and unknown routes. The switches are those in force at this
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
    // 405 naming the methods the path is served with.
    static ApiReply methodNotAllowed(const QStringList &methods);

    // The handlers the route table names, one for each row.
    RouteResult health(const ApiRoutes::RouteCall &call) const;
    RouteResult description(const ApiRoutes::RouteCall &call) const;

    template <ManagementRoutes::Resource R>
    RouteResult manageList(const ApiRoutes::RouteCall &) const
    {
        return RouteResult::answer(m_management.list(R));
    }
    template <ManagementRoutes::Resource R>
    RouteResult manageCreate(const ApiRoutes::RouteCall &call) const
    {
        return RouteResult::answer(m_management.create(R, call.request.body));
    }
    template <ManagementRoutes::Resource R>
    RouteResult manageRead(const ApiRoutes::RouteCall &call) const
    {
        return RouteResult::answer(m_management.read(R, call.parameters.at(0)));
    }
    template <ManagementRoutes::Resource R>
    RouteResult manageReplace(const ApiRoutes::RouteCall &call) const
    {
        return RouteResult::answer(m_management.replace(R, call.parameters.at(0), call.request.body));
    }
    template <ManagementRoutes::Resource R>
    RouteResult manageRemove(const ApiRoutes::RouteCall &call) const
    {
        return RouteResult::answer(m_management.remove(R, call.parameters.at(0)));
    }

    RouteResult logEntries(const ApiRoutes::RouteCall &call) const;
    RouteResult logStream(const ApiRoutes::RouteCall &call) const;

    RouteResult remoteIdentity(const ApiRoutes::RouteCall &call) const;
    RouteResult remotePeers(const ApiRoutes::RouteCall &call) const;
    RouteResult browseStart(const ApiRoutes::RouteCall &call) const;
    RouteResult browseStop(const ApiRoutes::RouteCall &call) const;
    RouteResult remoteSession(const ApiRoutes::RouteCall &call) const;
    RouteResult sessionConnect(const ApiRoutes::RouteCall &call) const;
    RouteResult sessionConnectDirect(const ApiRoutes::RouteCall &call) const;
    RouteResult sessionDisconnect(const ApiRoutes::RouteCall &call) const;
    RouteResult sessionOpenNative(const ApiRoutes::RouteCall &call) const;
    RouteResult remoteOptimize(const ApiRoutes::RouteCall &call) const;
    RouteResult remoteRestore(const ApiRoutes::RouteCall &call) const;

    RouteResult networkPath(const ApiRoutes::RouteCall &call) const;
    RouteResult networkProbe(const ApiRoutes::RouteCall &call) const;
    RouteResult networkDiagnose(const ApiRoutes::RouteCall &call) const;

private:
    RemoteRoutes remoteRoutes() const;
    NetworkRoutes networkRoutes() const;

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
