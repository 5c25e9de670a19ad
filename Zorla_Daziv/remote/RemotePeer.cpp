/*
 * Converts one peer record to and from its JSON object, and converts dates between QDateTime and
 * seconds from the 2001 reference date. toJson leaves out every unset optional. fromJson reads
 * through JsonCodec::Reader, which gathers failures so that result() yields either the peer or no
 * record together with the error text.
 */
#include "remote/RemotePeer.h"

#include "state/JsonCodec.h"

#include <cmath>

namespace PeerDates {

namespace {
constexpr qint64 referenceEpochMs = 978307200000; // 2001-01-01T00:00:00Z in Unix milliseconds
}

double toReferenceSeconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

QDateTime fromReferenceSeconds(double seconds)
{
    // Seconds are rounded to the nearest millisecond: 0.0016 becomes 1.6 and then 2 ms after the
    // reference epoch, and the result is a UTC date.
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

} // namespace PeerDates

QJsonObject RemotePeer::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), JsonCodec::uuidText(id));
    o.insert(QStringLiteral("name"), name);
    JsonCodec::putOptional(o, QStringLiteral("hostname"), hostname);
    if (port)
        o.insert(QStringLiteral("port"), int(*port));
    if (lastSeenAt)
        o.insert(QStringLiteral("lastSeenAt"), PeerDates::toReferenceSeconds(*lastSeenAt));
    JsonCodec::putOptional(o, QStringLiteral("lastUsername"), lastUsername);
    return o;
}

std::optional<RemotePeer> RemotePeer::fromJson(const QJsonObject &object, QString *error)
{
    JsonCodec::Reader r(object);
    RemotePeer peer;
    peer.id = r.uuid(QStringLiteral("id"));
    peer.name = r.string(QStringLiteral("name"));
    peer.hostname = r.optionalString(QStringLiteral("hostname"));
    if (const std::optional<qint64> port = r.optionalInt64(QStringLiteral("port"))) {
        // A port outside the range records the failure and leaves port unset; the whole record
        // then fails through result().
        if (*port < 0 || *port > 65535)
            r.fail(QStringLiteral("port"), QStringLiteral("outside 0–65535"));
        else
            peer.port = quint16(*port);
    }
    // The date is set only when the number passes both checks; otherwise the failure is recorded
    // and lastSeenAt stays unset.
    if (const std::optional<double> seconds = r.optionalNumber(QStringLiteral("lastSeenAt"))) {
        // A finite number of seconds within the range a date can hold.
        if (!std::isfinite(*seconds) || std::fabs(*seconds) > 1e14)
            r.fail(QStringLiteral("lastSeenAt"), QStringLiteral("not a usable date"));
        else
            peer.lastSeenAt = PeerDates::fromReferenceSeconds(*seconds);
    }
    peer.lastUsername = r.optionalString(QStringLiteral("lastUsername"));
    return r.result(std::move(peer), error);
}
