#pragma once

#include "remote/RemotePeer.h"

#include <QString>

#include <optional>

// What a diagnosis started from the Remote pane probes, and the keys that
// tell its Diagnose buttons which of them started the run in progress.
struct DiagnoseTarget {
    QString host;
    quint16 port = 0;
    std::optional<QString> bonjourName;
    QString displayName;

    // A peer is probed at its host name (else its name) and port (else 5900).
    static DiagnoseTarget forPeer(const RemotePeer &peer);
    // A typed host (trimmed) and port text (5900 when it is no port).
    static DiagnoseTarget direct(const QString &host, const QString &portText);

    // The data of the Remote pane pickers' entry for a typed host and port.
    static QString directChoice();

    static QString peerKey(const RemotePeer &peer);
    static QString directKey(const QString &trimmedHost, const QString &portText);
    QString tabKey() const;
};
