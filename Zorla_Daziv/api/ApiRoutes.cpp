#include "api/ApiRoutes.h"

#include "api/ApiRouter.h"

#include <QStringList>

namespace ApiRoutes {

namespace {

using G = Group;
using A = Access;
using S = ZorlaAPIServer::Snapshot;

constexpr Route table[] = {
    {"GET", "/v1/health", G::none, A::anyone, true, &ApiRouter::health},
    {"GET", "/v1/openapi.json", G::none, A::anyone, true, &ApiRouter::description},

    {"GET", "/v1/manage/services", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"POST", "/v1/manage/services", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"PUT", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"DELETE", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/profiles", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"POST", "/v1/manage/profiles", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"PUT", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"DELETE", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/commands", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"POST", "/v1/manage/commands", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"PUT", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"DELETE", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/stream-rules", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"POST", "/v1/manage/stream-rules", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"PUT", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"DELETE", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/process-filters", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"POST", "/v1/manage/process-filters", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"GET", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"PUT", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},
    {"DELETE", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manage},

    {"GET", "/v1/logs/:service", G::logs, A::thisMachine, true, &ApiRouter::logs},
    {"GET", "/v1/logs/:service/stream", G::logs, A::thisMachine, true, &ApiRouter::logs},

    {"GET", "/v1/remote/identity", G::remote, A::token, false, &ApiRouter::remote},
    {"GET", "/v1/remote/peers", G::remote, A::token, false, &ApiRouter::remote},
    {"POST", "/v1/remote/browse/start", G::remote, A::token, false, &ApiRouter::remote},
    {"POST", "/v1/remote/browse/stop", G::remote, A::token, false, &ApiRouter::remote},
    {"GET", "/v1/remote/session", G::remote, A::token, false, &ApiRouter::remote},
    // These two carry passwords.
    {"POST", "/v1/remote/session/connect", G::remote, A::thisMachine, false, &ApiRouter::remote},
    {"POST", "/v1/remote/session/connect-direct", G::remote, A::thisMachine, false, &ApiRouter::remote},
    {"POST", "/v1/remote/session/disconnect", G::remote, A::token, false, &ApiRouter::remote},
    {"POST", "/v1/remote/session/open-native", G::remote, A::token, false, &ApiRouter::remote},
    {"POST", "/v1/remote/optimize", G::remote, A::token, false, &ApiRouter::remote},
    {"POST", "/v1/remote/restore", G::remote, A::token, false, &ApiRouter::remote},

    {"GET", "/v1/network/path", G::network, A::token, false, &ApiRouter::network},
    {"GET", "/v1/network/probe", G::network, A::token, false, &ApiRouter::network},
    {"POST", "/v1/network/diagnose", G::network, A::token, false, &ApiRouter::network},
};

constexpr GroupRow groupTable[] = {
    {G::manage, "/v1/manage/", &S::manageEnabled,
     "Management API is disabled. Enable it in Settings → Developer APIs.", A::thisMachine, &ApiRouter::manage},
    {G::logs, "/v1/logs/", &S::logsEnabled, "Logs API is disabled. Enable it in Settings → Developer APIs.",
     A::thisMachine, &ApiRouter::logs},
    {G::remote, "/v1/remote/", &S::remoteEnabled, "Remote API is disabled. Enable it in Settings → Developer APIs.",
     A::token, &ApiRouter::remote},
    {G::network, "/v1/network/", &S::remoteEnabled, "Network API is disabled. Enable it in Settings → Developer APIs.",
     A::token, &ApiRouter::network},
};

// Pieces as written, empty ones too: a final slash is a path of its own.
QStringList piecesOf(QStringView path)
{
    QStringList pieces;
    for (const QStringView piece : path.split(u'/'))
        pieces.append(piece.toString());
    return pieces;
}

// How many leading pieces of `path` the route's path matches; -1 when it
// does not match them all.
qsizetype matchedPieces(const Route &route, const QStringList &path)
{
    const QStringList pattern = piecesOf(QString::fromLatin1(route.path));
    if (pattern.size() > path.size())
        return -1;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A ":name" piece stands for one piece that is not empty.
        if (pattern.at(i).startsWith(u':') ? path.at(i).isEmpty() : pattern.at(i) != path.at(i))
            return -1;
    }
    return pattern.size();
}

} // namespace

std::span<const Route> routes()
{
    return table;
}

std::span<const GroupRow> groups()
{
    return groupTable;
}

const GroupRow *groupOf(const QString &path)
{
    for (const GroupRow &group : groupTable) {
        if (path.startsWith(QLatin1String(group.prefix)))
            return &group;
    }
    return nullptr;
}

const Route *find(const QString &method, const QString &path)
{
    const QStringList pieces = piecesOf(path);
    const GroupRow *group = groupOf(path);
    const Group within = group ? group->group : Group::none;
    for (const Route &route : table) {
        if (route.group == within && method == QLatin1String(route.method)
            && matchedPieces(route, pieces) == pieces.size())
            return &route;
    }
    return nullptr;
}

Access accessOf(const QString &path)
{
    const GroupRow *group = groupOf(path);
    if (!group)
        return Access::anyone;
    const QStringList pieces = piecesOf(path);
    const Route *closest = nullptr;
    qsizetype closestLength = 0;
    for (const Route &route : table) {
        if (route.group != group->group)
            continue;
        const qsizetype length = matchedPieces(route, pieces);
        if (length > closestLength) {
            closest = &route;
            closestLength = length;
        }
    }
    return closest ? closest->access : group->access;
}

} // namespace ApiRoutes
