/*
 * Decides, before any route runs, whether a request may go on. check tests in a fixed order: an
 * Origin header must be in the configured list, a Host header must name this machine, loopback
 * peers then pass outright, and everyone else gets the route table's access rule for the path. The
 * helpers turn IPv4-mapped IPv6 addresses into plain IPv4, so loopback detection, log text and
 * interface comparison all see one form. A refusal carries a ready JSON error reply. An allowed
 * cross-origin call carries the origin to echo back.
 */
#include "api/AccessGuard.h"

#include "api/ApiRoutes.h"
#include "api/ApiToken.h"
#include "platform/LogEscape.h"
#include "platform/Diagnostics.h"

#include <QHostInfo>
#include <QNetworkInterface>

namespace {

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// The host of a Host header without its port; empty when the text is not a
// host with an optional decimal port. IPv6 literals keep their brackets.
QString hostPart(const QString &header)
{
    QString host = header;
    QString port;
    // Bracketed IPv6 literal: the host runs through the closing bracket, and anything after it
    // must be a colon and a port. "[::1]:8080" gives host "[::1]" and port "8080", while "[::1]x"
    // is rejected.
    if (header.startsWith(QLatin1Char('['))) {
        const qsizetype close = header.indexOf(QLatin1Char(']'));
        if (close < 0)
            return {};
        host = header.left(close + 1);
        const QString rest = header.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return {};
            port = rest.mid(1);
        }
    } else {
        // Otherwise the first colon splits host from port, so "localhost:8080" gives "localhost".
        // An unbracketed "::1" gives an empty host and port ":1", and the non-digit in that port
        // rejects it.
        const qsizetype colon = header.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            host = header.left(colon);
            port = header.mid(colon + 1);
        }
    }
    // An empty port, as in "localhost:", passes this loop, so the host is still returned.
    for (QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    // Lower-cased so that hostAllowed compares names case-insensitively. An empty host before the
    // colon comes back empty, which hostAllowed refuses.
    return host.toLower();
}

// Method and path come from the client, so both go through LogEscape::escaped before they reach
// the log line.
void logRejected(const HTTPRequest &request, const QHostAddress &peer, quint16 peerPort)
{
    Diagnostics::log(u"ZorlaAPI", QStringLiteral("rejected non-loopback %1 %2 from %3")
                                      .arg(LogEscape::escaped(request.method), LogEscape::escaped(request.path),
                                           AccessGuard::endpointText(peer, peerPort)));
}

} // namespace

AccessGuard::AccessGuard(QStringList allowedOrigins)
    : m_allowedOrigins(std::move(allowedOrigins))
{
}

bool AccessGuard::isLoopback(const QHostAddress &address)
{
    const QHostAddress plain = plainAddress(address);
    if (plain.protocol() == QAbstractSocket::IPv4Protocol)
        return plain.isInSubnet(QHostAddress(QHostAddress::LocalHost), 8);
    return plain == QHostAddress(QHostAddress::LocalHostIPv6);
}

QString AccessGuard::endpointText(const QHostAddress &address, quint16 port)
{
    const QHostAddress plain = plainAddress(address);
    if (plain.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(plain.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(plain.toString()).arg(port);
}

bool AccessGuard::hostAllowed(const QString &header, bool loopbackClient) const
{
    const QString host = hostPart(header);
    if (host.isEmpty())
        return false;
    if (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("[::1]"))
        return true;
    // A loopback client must use one of the three names above. The machine's hostname and its
    // interface addresses are accepted only from other hosts.
    if (loopbackClient)
        return false;
    // A client of the local network may name this machine by its name or by
    // one of its addresses.
    const QString name = QHostInfo::localHostName().toLower();
    if (!name.isEmpty() && (host == name || host == name + QLatin1String(".local")))
        return true;
    // Brackets are stripped so that QHostAddress can parse "[fe80::1]" as fe80::1. Text that is
    // not an address literal is refused.
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    QHostAddress address;
    if (!address.setAddress(literal))
        return false;
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &candidate : own) {
        // Both sides are unmapped before comparing, so the mapped and plain forms of the same IPv4
        // address match.
        if (plainAddress(candidate).isEqual(plainAddress(address), QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

AccessGuard::Decision AccessGuard::check(const HTTPRequest &request, const QHostAddress &peer, quint16 peerPort) const
{
    Decision decision;
    const bool loopback = isLoopback(peer);
    const QString &path = request.path;

    // A web page can reach this port from the user's browser; only origins
    // the user listed may call, and only they get Access-Control headers.
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    // A request without an Origin passes this step. With one, the value must equal a listed origin
    // exactly, because QStringList::contains is case-sensitive by default.
    if (origin != request.headers.constEnd()) {
        if (!m_allowedOrigins.contains(*origin)) {
            decision.refusal = ApiReply::error(403, QStringLiteral("cross-origin requests are not allowed"));
            return decision;
        }
        decision.allowedOrigin = origin->toUtf8();
    }

    // Guards against names rebound to this machine's addresses.
    const auto host = request.headers.constFind(QStringLiteral("host"));
    // A missing Host header is not refused here; only a present one must pass hostAllowed.
    if (host != request.headers.constEnd() && !hostAllowed(*host, loopback)) {
        decision.refusal = ApiReply::error(403, QStringLiteral("invalid Host header"));
        return decision;
    }

    // Once Origin and Host have passed, loopback clients skip the per-path rules, so every
    // thisMachine and token route is open to them.
    if (loopback)
        return decision;

    // Who may call the path is the route table's word (api/ApiRoutes).
    const ApiRoutes::GroupRow *group = ApiRoutes::groupOf(path);
    switch (ApiRoutes::accessOf(path)) {
    case ApiRoutes::Access::anyone:
        break;
    case ApiRoutes::Access::thisMachine:
        // Only thisMachine refusals are logged here; a token refusal is not.
        logRejected(request, peer, peerPort);
        // A whole group kept to this machine says what the network may reach.
        decision.refusal = ApiReply::error(
            403, group && group->access == ApiRoutes::Access::thisMachine
                     ? QStringLiteral("This endpoint is loopback-only. Only /v1/remote/*, /v1/network/* and /v1/health "
                                      "are reachable over the LAN.")
                     : QStringLiteral("This endpoint is loopback-only."));
        break;
    case ApiRoutes::Access::token: {
        // The scheme is matched case-insensitively, so "bearer abc " yields "abc". Any other
        // scheme, or no header, leaves presented empty, and that empty value is still handed to
        // ApiToken::matches.
        const QString authorization = request.headers.value(QStringLiteral("authorization"));
        const QLatin1String scheme("Bearer ");
        const QByteArray presented = authorization.startsWith(scheme, Qt::CaseInsensitive)
            ? authorization.mid(scheme.size()).trimmed().toUtf8()
            : QByteArray();
        if (!ApiToken::matches(presented))
            decision.refusal = ApiReply::error(401, QStringLiteral("missing or invalid token"));
        break;
    }
    }
    // A Decision with no refusal lets the caller route the request.
    return decision;
}
