#pragma once

#include "api/RouteResult.h"
#include "remote/RemoteOptimization.h"
#include "remote/RemotePeer.h"

#include <QByteArray>
#include <QJsonObject>

#include <optional>

class LongRequestSlots;
class RemoteSessionManager;

// The "/v1/remote/" routes: this machine's identity, the peers, browsing,
// the VNC session (connect, direct connect, disconnect, hand-off to the
// desktop's viewer) and the remote display optimisation over ssh. Keeps
// nothing between requests. Main thread.
class RemoteRoutes
{
public:
    // `manager` null: the application is not ready (503). `slots` bounds the
    // optimisations running at once and must outlive the routes.
    RemoteRoutes(RemoteSessionManager *manager, LongRequestSlots *slots, RemoteOptimization optimizer = {});

    // One for each route; each answers 503 while there is no manager.
    RouteResult identity() const;
    RouteResult peers() const;
    RouteResult browse(bool start) const;
    RouteResult session() const;
    RouteResult connect(const QByteArray &body) const;
    RouteResult connectDirect(const QByteArray &body) const;
    RouteResult disconnect() const;
    RouteResult openNative(const QByteArray &body) const;
    // Optimise, or with `restore` put the native display back.
    RouteResult displayChange(const QByteArray &body, bool restore) const;

    static QJsonObject identityJSON();
    static QJsonObject peerJSON(const RemotePeer &peer);
    static QJsonObject sessionJSON(const RemoteSessionManager &manager);

private:
    std::optional<RouteResult> notReady() const;

    RemoteSessionManager *m_manager;
    LongRequestSlots *m_slots;
    RemoteOptimization m_optimizer;
};
