#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// A flat picture of the current VNC connection, made on demand by the
// session. Coded to and from JSON with the field names as keys; absent
// optionals are left out and may be missing when read.
struct RemoteSessionSnapshot {
    QUuid peerId;
    QString peerName;
    QString hostname;    // the address actually dialled
    int port = 0;
    QString stateLabel;
    std::optional<int> width;   // only when at least 1
    std::optional<int> height;  // only when at least 1
    std::optional<QString> username; // until the credentials are handed over
    QDateTime startedAt;

    friend bool operator==(const RemoteSessionSnapshot &, const RemoteSessionSnapshot &) = default;

    // "startedAt" as seconds since 2001-01-01 00:00:00 UTC, like the peers file.
    QJsonObject toJson() const;
    static std::optional<RemoteSessionSnapshot> fromJson(const QJsonObject &object, QString *error = nullptr);
};
