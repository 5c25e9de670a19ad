#pragma once

#include "remote/RemoteSessionSnapshot.h"
#include "remote/RemoteSessionState.h"
#include "remote/VNCConnection.h"
#include "remote/VNCConnectionEvent.h"
#include "remote/VNCQualitySettings.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The program's one VNC connection at a time: starts it from the stored
// quality settings, hands over the login once when the server asks, and
// publishes the state, the picture's size and the time of connection.
// Reports of a connection it has replaced are dropped: each connection
// carries a generation number, and stopping moves on to the next one.
// Main thread only.
class VNCSession : public QObject
{
    Q_OBJECT
public:
    explicit VNCSession(QObject *parent = nullptr);
    ~VNCSession() override; // stops every connection and joins its thread

    RemoteSessionState state() const { return m_state; }
    std::optional<QString> lastError() const { return m_lastError; }
    bool lastFailureWasAuth() const { return m_lastFailureWasAuth; }
    int framebufferWidth() const { return m_framebufferWidth; }
    int framebufferHeight() const { return m_framebufferHeight; }
    std::optional<QDateTime> connectedAt() const { return m_connectedAt; }
    QString currentPeerName() const { return m_currentPeerName; }
    QString currentHost() const { return m_currentHost; }
    // The quality settings the current (or last) connection started with.
    VNCQualitySettings quality() const { return m_quality; }
    // The picture of the current connection once it exists, else null.
    std::shared_ptr<VNCFramebuffer> framebuffer() const { return m_framebuffer; }
    std::optional<VNCCursor> cursor() const { return m_cursor; }
    quint64 generation() const { return m_generation; }

    // Called with the picture's size when a connection first has one.
    void setOnFramebufferReady(std::function<void(int width, int height)> callback);
    // For tests: the library's dial and read time-outs (15 s each by default).
    void setTimeouts(int connectSeconds, int readSeconds);

    void start(const QString &peerName, const QString &host, quint16 port, const QString &username,
               const QString &password);
    void stop();
    std::optional<RemoteSessionSnapshot> snapshot() const;

    // Input from the viewer for the current connection; dropped without one
    // and in view-only mode.
    void sendPointer(int x, int y, int buttonMask);
    void sendKey(quint32 keysym, bool down);
    // False (and nothing sent) without a connection or when the text holds
    // characters beyond Latin-1, which the protocol cannot carry.
    bool sendClipboardText(const QString &text);

    // A connection's report; those of another generation are stale.
    void handleEvent(const VNCConnectionEvent &event);

Q_SIGNALS:
    void stateChanged(const RemoteSessionState &state);
    // Any published field changed.
    void changed();
    void framebufferUpdated();
    void cursorChanged(const VNCCursor &cursor);
    void serverClipboardChanged(const QString &text);

private:
    void setState(const RemoteSessionState &state);
    void retireConnection();
    void answerCredentials(const VNCConnectionEvent &event);
    bool acceptsInput() const;

    RemoteSessionState m_state;
    std::optional<QString> m_lastError;
    bool m_lastFailureWasAuth = false;
    int m_framebufferWidth = 0;
    int m_framebufferHeight = 0;
    std::optional<QDateTime> m_connectedAt;
    std::unique_ptr<VNCConnection> m_connection;
    std::shared_ptr<VNCFramebuffer> m_framebuffer;
    std::optional<VNCCursor> m_cursor;
    std::function<void(int, int)> m_onFramebufferReady;
    std::optional<QString> m_pendingUsername;
    std::optional<QString> m_pendingPassword;
    QString m_currentPeerName;
    QString m_currentHost;
    VNCQualitySettings m_quality;
    quint64 m_generation = 0;
    int m_connectTimeout = 15;
    int m_readTimeout = 15;
    // Stopped connections whose threads have not ended yet.
    std::vector<std::unique_ptr<VNCConnection>> m_retired;
};

Q_DECLARE_METATYPE(RemoteSessionState)
