#pragma once

#include "remote/RemotePeer.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <optional>

// Every VNC peer the program knows: those discovered or typed in this run,
// and the remembered ones (favourites: every peer a connection was started
// to from the list, and every pinned peer), which it keeps with the pins in
// "remote-peers.json". It publishes one merged list sorted by name.
// Main thread only.
class PeerStore : public QObject
{
    Q_OBJECT
public:
    // Loads `filePath` (creating its folder when missing) and builds the list.
    explicit PeerStore(const QString &filePath, QObject *parent = nullptr);

    // remote-peers.json in the configuration folder.
    static QString defaultFilePath();

    QList<RemotePeer> peers() const { return m_peers; }
    QSet<QUuid> pinnedIds() const { return m_pinnedIds; }
    QString filePath() const { return m_filePath; }

    // Writes the favourites and the pins; false (and logged) on failure.
    bool save();
    void rebuild();

    // A peer that discovery reported (appeared or updated) or that a direct
    // connection made; refreshes the address of the favourite with its id
    // and exactly its name (ids are a fold of the name and can be shared).
    void apply(const RemotePeer &peer);
    void removeDiscovered(const QUuid &id);
    void clearDiscovered();
    // A connection to this peer starts: remember it with the user name.
    void rememberConnection(const RemotePeer &peer, const QString &username);
    // Pins the peer and keeps it as a favourite; never removes anything.
    void pin(const RemotePeer &peer);
    // Removes the pin; the favourite stays.
    void unpin(const QUuid &id);

    // The raw discovered entry with this id (unless a favourite holds the id
    // under another name), else the favourite, else none.
    std::optional<RemotePeer> peer(const QUuid &id) const;
    // The merged records whose ids are pinned, in list order.
    QList<RemotePeer> pinnedPeers() const;

Q_SIGNALS:
    // Emitted on every publication, also when nothing changed.
    void peersChanged();
    void pinnedIdsChanged();

private:
    void load();

    QList<RemotePeer> m_peers;
    QSet<QUuid> m_pinnedIds;
    QMap<QUuid, RemotePeer> m_discovered;
    QMap<QUuid, RemotePeer> m_favorites;
    QString m_filePath;
    // Set when an undecodable file could not be moved aside: saving would destroy it.
    bool m_fileUnreadable = false;
};
