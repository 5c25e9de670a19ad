#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The remote pointer's picture: ARGB32 words, fully opaque or fully clear.
struct VNCCursor {
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    QByteArray argb;
};

// What one connection reports to the main thread. Every event names the
// generation of the connection that sent it, so the session can drop the
// reports of a connection it has already replaced.
struct VNCConnectionEvent {
    enum class Kind {
        connecting,           // the thread began to dial
        connected,            // the handshake is done; a framebuffer follows
        ended,                // the connection is over (error absent: closed cleanly)
        credentialsRequested, // the server asks for a login; answer through the connection
        framebufferCreated,
        framebufferResized,
        framebufferUpdated,   // a framebuffer update has been copied in whole
        cursorChanged,
        serverClipboard,
    };
    enum class CredentialKind { password, usernameAndPassword };

    Kind kind = Kind::connecting;
    quint64 generation = 0;
    int width = 0;                       // framebuffer created / resized
    int height = 0;
    // ended: present when the connection failed, with what the library or
    // the server said (empty when nothing was said); the session words it.
    std::optional<QString> error;
    bool authFailure = false;            // ended: the server refused the login
    CredentialKind credentialKind = CredentialKind::password;
    VNCCursor cursor;                    // cursorChanged
    QString text;                        // serverClipboard
};
