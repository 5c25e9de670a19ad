#pragma once

#include "remote/RemotePeer.h"

#include <QByteArray>
#include <QList>
#include <QUuid>

#include <optional>

// The form of "remote-peers.json": {"version": 3, "favorites": [peer…],
// "pinnedIds": ["UUID"…]}, compact UTF-8.
namespace PeersFile {

struct Contents {
    QList<RemotePeer> favorites;  // file order
    QList<QUuid> pinnedIds;       // file order, duplicates kept
};

QByteArray encode(const Contents &contents);
// "version" must be an integer (any value), "favorites" an array of peers,
// "pinnedIds" missing, null or an array of ids; any other form fails whole.
std::optional<Contents> decode(const QByteArray &bytes, QString *error = nullptr);

} // namespace PeersFile
