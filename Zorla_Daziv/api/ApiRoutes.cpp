/*
 * Holds the route table and the group table and answers lookups on them. Paths are compared piece
 * by piece after splitting on slashes. Each request path is assigned to at most one group by
 * prefix, and only that group's rows, or the ungrouped rows when no prefix matches, are searched.
 * find and methodsOf need every piece of the path matched. accessOf takes the row matching the
 * most leading pieces, so an unknown subpath inherits its nearest row's access, falling back to
 * the group's.
 */
#include "api/ApiRoutes.h"

#include "api/ApiRouter.h"

#include <QStringList>

#include <algorithm>

namespace ApiRoutes {

namespace {

using G = Group;
using A = Access;
using S = ZorlaAPIServer::Snapshot;
using R = ManagementRoutes::Resource;

// Each row names a method, a path pattern, a group, an access rule, a flag, and the ApiRouter
// member to call. A row's path must start with its group's prefix, because lookups search only the
// rows of the group the request path falls in. find returns the first row that matches.
constexpr Route table[] = {
    {"GET", "/v1/health", G::none, A::anyone, true, &ApiRouter::health},
    {"GET", "/v1/openapi.json", G::none, A::anyone, true, &ApiRouter::description},

    {"GET", "/v1/manage/services", G::manage, A::thisMachine, true, &ApiRouter::manageList<R::services>},
    {"POST", "/v1/manage/services", G::manage, A::thisMachine, true, &ApiRouter::manageCreate<R::services>},
    {"GET", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRead<R::services>},
    {"PUT", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manageReplace<R::services>},
    {"DELETE", "/v1/manage/services/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRemove<R::services>},
    {"GET", "/v1/manage/profiles", G::manage, A::thisMachine, true, &ApiRouter::manageList<R::profiles>},
    {"POST", "/v1/manage/profiles", G::manage, A::thisMachine, true, &ApiRouter::manageCreate<R::profiles>},
    {"GET", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRead<R::profiles>},
    {"PUT", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manageReplace<R::profiles>},
    {"DELETE", "/v1/manage/profiles/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRemove<R::profiles>},
    {"GET", "/v1/manage/commands", G::manage, A::thisMachine, true, &ApiRouter::manageList<R::commands>},
    {"POST", "/v1/manage/commands", G::manage, A::thisMachine, true, &ApiRouter::manageCreate<R::commands>},
    {"GET", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRead<R::commands>},
    {"PUT", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manageReplace<R::commands>},
    {"DELETE", "/v1/manage/commands/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRemove<R::commands>},
    {"GET", "/v1/manage/stream-rules", G::manage, A::thisMachine, true, &ApiRouter::manageList<R::streamRules>},
    {"POST", "/v1/manage/stream-rules", G::manage, A::thisMachine, true, &ApiRouter::manageCreate<R::streamRules>},
    {"GET", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRead<R::streamRules>},
    {"PUT", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manageReplace<R::streamRules>},
    {"DELETE", "/v1/manage/stream-rules/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRemove<R::streamRules>},
    {"GET", "/v1/manage/process-filters", G::manage, A::thisMachine, true, &ApiRouter::manageList<R::processFilters>},
    {"POST", "/v1/manage/process-filters", G::manage, A::thisMachine, true, &ApiRouter::manageCreate<R::processFilters>},
    {"GET", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRead<R::processFilters>},
    {"PUT", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manageReplace<R::processFilters>},
    {"DELETE", "/v1/manage/process-filters/:id", G::manage, A::thisMachine, true, &ApiRouter::manageRemove<R::processFilters>},

    {"GET", "/v1/logs/:service", G::logs, A::thisMachine, true, &ApiRouter::logEntries},
    {"GET", "/v1/logs/:service/stream", G::logs, A::thisMachine, true, &ApiRouter::logStream},

    {"GET", "/v1/remote/identity", G::remote, A::token, false, &ApiRouter::remoteIdentity},
    {"GET", "/v1/remote/peers", G::remote, A::token, false, &ApiRouter::remotePeers},
    {"POST", "/v1/remote/browse/start", G::remote, A::token, false, &ApiRouter::browseStart},
    {"POST", "/v1/remote/browse/stop", G::remote, A::token, false, &ApiRouter::browseStop},
    {"GET", "/v1/remote/session", G::remote, A::token, false, &ApiRouter::remoteSession},
    // These two carry passwords.
    {"POST", "/v1/remote/session/connect", G::remote, A::thisMachine, false, &ApiRouter::sessionConnect},
    {"POST", "/v1/remote/session/connect-direct", G::remote, A::thisMachine, false, &ApiRouter::sessionConnectDirect},
    {"POST", "/v1/remote/session/disconnect", G::remote, A::token, false, &ApiRouter::sessionDisconnect},
    {"POST", "/v1/remote/session/open-native", G::remote, A::token, false, &ApiRouter::sessionOpenNative},
    {"POST", "/v1/remote/optimize", G::remote, A::token, false, &ApiRouter::remoteOptimize},
    {"POST", "/v1/remote/restore", G::remote, A::token, false, &ApiRouter::remoteRestore},

    {"GET", "/v1/network/path", G::network, A::token, false, &ApiRouter::networkPath},
    {"GET", "/v1/network/probe", G::network, A::token, false, &ApiRouter::networkProbe},
    {"POST", "/v1/network/diagnose", G::network, A::token, false, &ApiRouter::networkDiagnose},
};

// Each prefix ends with a slash, so "/v1/manage/" covers "/v1/manage/x" and "/v1/manage/" but not
// "/v1/manage". A row also names the snapshot switch, the disabled message, the default access and
// an optional 404 message. The network group shares the remote switch.
constexpr GroupRow groupTable[] = {
    {G::manage, "/v1/manage/", &S::manageEnabled,
     "Management API is disabled. Enable it in Settings → Developer APIs.", A::thisMachine, nullptr},
    {G::logs, "/v1/logs/", &S::logsEnabled, "Logs API is disabled. Enable it in Settings → Developer APIs.",
     A::thisMachine, nullptr},
    {G::remote, "/v1/remote/", &S::remoteEnabled, "Remote API is disabled. Enable it in Settings → Developer APIs.",
     A::token, "unknown route"},
    {G::network, "/v1/network/", &S::remoteEnabled, "Network API is disabled. Enable it in Settings → Developer APIs.",
     A::token, "unknown route"},
};

// A request's path in decoded pieces, empty ones too: a final slash is a
// path of its own. A table's path holds no escapes, so it splits the same.
QStringList piecesOf(const QString &path)
{
    return HTTPRequest::pathPieces(path);
}

QStringList piecesOf(const char *path)
{
    // Table paths split on the slash directly: "/v1/health" gives "", "v1", "health".
    return QString::fromLatin1(path).split(u'/');
}

// The group whose prefix the pieces start with (its last, empty piece
// standing for at least one more).
const GroupRow *groupOfPieces(const QStringList &pieces)
{
    // The first group whose prefix matches is taken. The shown prefixes do not overlap, so at most
    // one can match.
    for (const GroupRow &group : groupTable) {
        const QStringList prefix = piecesOf(group.prefix);
        // "/v1/manage/" splits into four pieces and its last, empty one is not compared, so named
        // is 3. The path needs more than 3 pieces: "/v1/manage" has 3 and falls in no group.
        const qsizetype named = prefix.size() - 1;
        if (pieces.size() > named && std::equal(prefix.begin(), prefix.begin() + named, pieces.begin()))
            return &group;
    }
    return nullptr;
}

// How many leading pieces of `path` the route's path matches; -1 when it
// does not match them all.
qsizetype matchedPieces(const Route &route, const QStringList &path)
{
    const QStringList pattern = piecesOf(route.path);
    // A shorter pattern may match just the path's first pieces. find and methodsOf want the count
    // to equal the path's length, while accessOf takes the largest count.
    if (pattern.size() > path.size())
        return -1;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // A ":name" piece stands for one piece that is not empty.
        if (pattern.at(i).startsWith(u':') ? path.at(i).isEmpty() : pattern.at(i) != path.at(i))
            return -1;
    }
    return pattern.size();
}

// What the route's ":name" pieces stood for in a path it matches.
QStringList parametersOf(const Route &route, const QStringList &path)
{
    // Values come out in the pattern's order: "/v1/logs/app/stream" gives ["app"].
    const QStringList pattern = piecesOf(route.path);
    QStringList parameters;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i).startsWith(u':'))
            parameters.append(path.at(i));
    }
    return parameters;
}

} // namespace

// A view over the static table, valid for the program's life.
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
    return groupOfPieces(piecesOf(path));
}

std::optional<Match> find(const QString &method, const QString &path)
{
    const QStringList pieces = piecesOf(path);
    const GroupRow *group = groupOfPieces(pieces);
    // Paths outside every group search only the ungrouped rows, so a grouped row never answers a
    // path outside its prefix.
    const Group within = group ? group->group : Group::none;
    for (const Route &route : table) {
        // The method is compared exactly, so "get" matches no row.
        if (route.group == within && method == QLatin1String(route.method)
            && matchedPieces(route, pieces) == pieces.size())
            return Match{&route, parametersOf(route, pieces)};
    }
    return std::nullopt;
}

QStringList methodsOf(const QString &path)
{
    const QStringList pieces = piecesOf(path);
    const GroupRow *group = groupOfPieces(pieces);
    const Group within = group ? group->group : Group::none;
    QStringList methods;
    for (const Route &route : table) {
        const QString method = QString::fromLatin1(route.method);
        // Each method is kept once, in table order, so a list-and-create path yields "GET",
        // "POST".
        if (route.group == within && matchedPieces(route, pieces) == pieces.size() && !methods.contains(method))
            methods.append(method);
    }
    return methods;
}

Access accessOf(const QString &path)
{
    const QStringList pieces = piecesOf(path);
    const GroupRow *group = groupOfPieces(pieces);
    // Paths under no group, including /v1/health and unknown ones, are open to anyone here.
    if (!group)
        return Access::anyone;
    const Route *closest = nullptr;
    qsizetype closestLength = 0;
    for (const Route &route : table) {
        if (route.group != group->group)
            continue;
        const qsizetype length = matchedPieces(route, pieces);
        // Strictly greater keeps the first row at the longest length.
        // "/v1/remote/session/connect/x" matches the connect row on 5 pieces and the session row
        // on 4, so it is thisMachine. "/v1/remote/session/x" gets the session row's token.
        if (length > closestLength) {
            closest = &route;
            closestLength = length;
        }
    }
    // When no row of the group matches any piece, the group's own access applies.
    return closest ? closest->access : group->access;
}

} // namespace ApiRoutes
