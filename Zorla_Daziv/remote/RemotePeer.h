#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One machine that can be controlled over VNC: found by mDNS discovery,
// typed in as host and port, or remembered in the peers file. A plain value;
// two records are equal when all six fields are.
struct RemotePeer {
    QUuid id;
    QString name;                       // display name and sort key
    std::optional<QString> hostname;
    std::optional<quint16> port;
    std::optional<QDateTime> lastSeenAt;
    std::optional<QString> lastUsername;

    friend bool operator==(const RemotePeer &, const RemotePeer &) = default;

    // "id" and "name" always, each optional only when present; "id" in upper
    // case, "lastSeenAt" as seconds since 2001-01-01 00:00:00 UTC.
    QJsonObject toJson() const;
    // Strict: "id" and "name" required; optionals may be missing or null;
    // a wrong type, a port outside 0–65535 or a malformed id fails the record.
    static std::optional<RemotePeer> fromJson(const QJsonObject &object, QString *error = nullptr);
};

// Dates in the peers file count seconds from 2001-01-01 00:00:00 UTC.
namespace PeerDates {
double toReferenceSeconds(const QDateTime &date);
QDateTime fromReferenceSeconds(double seconds);
} // namespace PeerDates
