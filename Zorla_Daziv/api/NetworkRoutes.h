#pragma once

#include "api/RouteResult.h"
#include "network/DiagnosticReport.h"
#include "network/NetworkPathSnapshot.h"

#include <QByteArray>
#include <QJsonObject>

#include <functional>
#include <optional>

class LongRequestSlots;
class NetworkPathObserver;

// The "/v1/network/" routes: the current path, its "probe" variant and an
// on-demand diagnosis. Keeps nothing between requests. Main thread.
class NetworkRoutes
{
public:
    using Runner = std::function<void(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                                      QObject *context, std::function<void(const DiagnosticReport &)> done)>;
    struct Sources {
        std::function<NetworkPathSnapshot()> currentPath;
        Runner diagnose;
        // The snapshot of `observer` (not owned; null: nothing observed yet)
        // and NetworkDiagnostics::run.
        static Sources system(const NetworkPathObserver *observer);
    };

    // `slots` bounds the diagnoses running at once; it must outlive the routes.
    NetworkRoutes(Sources sources, LongRequestSlots *slots);

    // One for each route.
    RouteResult path() const;
    RouteResult probe() const;
    RouteResult diagnose(const QByteArray &body) const;

    static QJsonObject pathJSON(const NetworkPathSnapshot &snapshot);
    static QJsonObject reportJSON(const DiagnosticReport &report);

private:
    Sources m_sources;
    LongRequestSlots *m_slots;
};
