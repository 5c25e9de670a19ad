#pragma once

#include "network/ResolveConnect.h"
#include "remote/RemotePeer.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class PeerDiscovery;
class PeerStore;
class RemoteSessionState;
class RemoteViewerHost;
class VNCCredentialStore;
class VNCSession;

// The one way into remote control: owns the peer store, the discovery and
// the VNC session, mirrors the peer list, browses while asked, connects
// (to a listed peer, a typed host or with a stored login), opens the viewer
// on the first picture and closes it when the session ends, and remembers
// the peer whose login was refused. Main thread only.
class RemoteSessionManager : public QObject
{
    Q_OBJECT
public:
    // Answers a service name with an address and port, or nothing.
    using Resolver = std::function<void(const QString &serviceName, QObject *context,
                                        ResolveConnect::ResolveHandler done)>;

    struct Parts {
        Parts();
        ~Parts();
        Parts(Parts &&) noexcept;
        Parts &operator=(Parts &&) noexcept;

        std::unique_ptr<PeerStore> store;
        std::unique_ptr<PeerDiscovery> discovery;
        std::unique_ptr<VNCSession> session;
        std::unique_ptr<VNCCredentialStore> credentials;
        Resolver resolve;
        // The peers file in the configuration folder, Avahi and two
        // resolution tries of 3 s (IPv4, then any).
        static Parts standard();
    };

    explicit RemoteSessionManager(Parts parts, QObject *parent = nullptr);
    ~RemoteSessionManager() override;

    // Not owned; null (headless) shows no window.
    void setViewerHost(RemoteViewerHost *host);

    QList<RemotePeer> peers() const;
    // Whether a direct connection made this peer (its name and id are those
    // of its stored address): such a peer is reached at that address and
    // never looked up by name, which anyone on the network could advertise.
    static bool isDirectPeer(const RemotePeer &peer);
    std::optional<RemotePeer> authFailedPeer() const { return m_authFailedPeer; }
    std::optional<RemotePeer> lastConnectingPeer() const { return m_lastConnectingPeer; }
    bool isBrowsing() const { return m_browsing; }

    PeerStore &peerStore() const { return *m_store; }
    VNCSession &session() const { return *m_session; }
    VNCCredentialStore &credentials() const { return *m_credentials; }

    void startBrowsing();
    void stopBrowsing();

    void connect(const RemotePeer &peer, const QString &username, const QString &password, bool savePassword);
    void connectDirect(const QString &host, quint16 port, const QString &username, const QString &password,
                       bool savePassword);
    // Looks the peer's login up in the keyring and connects with it; `done`
    // gets whether one was found (the caller then asks for one).
    void connectUsingStoredCredentials(const RemotePeer &peer, std::function<void(bool)> done = {});
    void disconnect();

    // The peer's current address through its service name, or nothing
    // within two tries.
    void resolveToIP(const QString &serviceName, QObject *context, ResolveConnect::ResolveHandler done);

Q_SIGNALS:
    void peersChanged();
    void authFailedPeerChanged();
    // Anything of the manager, its store or its session changed.
    void changed();

private:
    void handleSessionState(const RemoteSessionState &state);
    void openViewerWindow(int width, int height);
    void closeViewerWindow();
    void setAuthFailedPeer(const std::optional<RemotePeer> &peer);
    void saveLogin(const RemotePeer &peer, const QString &username, const QString &password, bool savePassword);

    std::unique_ptr<PeerStore> m_store;
    std::unique_ptr<PeerDiscovery> m_discovery;
    std::unique_ptr<VNCSession> m_session;
    std::unique_ptr<VNCCredentialStore> m_credentials;
    Resolver m_resolve;
    RemoteViewerHost *m_viewerHost = nullptr;

    std::optional<RemotePeer> m_authFailedPeer;
    std::optional<RemotePeer> m_lastConnectingPeer;
    QString m_lastConnectingUser;
    bool m_browsing = false;
    // Every connect, direct connect and disconnect takes the next number; a
    // connect still resolving starts nothing once a later one came.
    quint64 m_connectGeneration = 0;
};
