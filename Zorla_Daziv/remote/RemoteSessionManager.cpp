/*
 * Coordinates remote viewing. It owns the peer store, discovery, VNC session and credential store,
 * feeds discovery events into the store, and turns session states into viewer-window actions. A
 * connect stops any running session, records the peer, and then starts the session either at a
 * direct peer's stored address or after resolving the service name. A generation counter, bumped
 * by new requests and by disconnect, makes late asynchronous answers do nothing. An authentication
 * failure forgets the refused login and publishes the peer as auth-failed.
 */
#include "remote/RemoteSessionManager.h"

#include "platform/Diagnostics.h"
#include "remote/PeerDiscovery.h"
#include "remote/PeerStore.h"
#include "remote/RemoteViewerHost.h"
#include "remote/VNCCredentialStore.h"
#include "remote/VNCSession.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace {

constexpr char16_t managerComponent[] = u"RemoteSessionManager";
constexpr double resolveAttemptSeconds = 3.0;
constexpr quint16 defaultVncPort = 5900;

// Labels the calling thread for the logs: the application's main thread by name, any other by its
// id in hex. Without an application instance, every thread gets the id form.
QString threadDescription()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return QStringLiteral("<main thread>");
    return QStringLiteral("<thread %1>").arg(quintptr(QThread::currentThreadId()), 0, 16);
}

// The record a connection to a typed host and port makes.
RemotePeer directPeer(const QString &host, quint16 port)
{
    RemotePeer peer;
    // Example: host "studio" and port 5901 give the name "studio:5901" and an id from deviceId of
    // "direct:studio:5901".
    peer.name = QStringLiteral("%1:%2").arg(host).arg(port);
    peer.id = PeerDiscovery::deviceId(QStringLiteral("direct:") + peer.name);
    peer.hostname = host;
    peer.port = port;
    return peer;
}

// A peer a direct connection made: its name and id are those of its stored
// address. Such a peer is never looked up by name, since anyone on the
// network can advertise a service under that name.
bool isDirect(const RemotePeer &peer)
{
    if (!peer.hostname || !peer.port)
        return false;
    const RemotePeer direct = directPeer(*peer.hostname, *peer.port);
    // Both the name and the id must match what the stored host and port would produce, so a
    // discovered peer that carries a hostname and port under an advertised name fails the name
    // check.
    return peer.name == direct.name && peer.id == direct.id;
}

} // namespace

RemoteSessionManager::Parts::Parts() = default;
RemoteSessionManager::Parts::~Parts() = default;
RemoteSessionManager::Parts::Parts(Parts &&) noexcept = default;
RemoteSessionManager::Parts &RemoteSessionManager::Parts::operator=(Parts &&) noexcept = default;

RemoteSessionManager::Parts RemoteSessionManager::Parts::standard()
{
    Parts parts;
    parts.store = std::make_unique<PeerStore>(PeerStore::defaultFilePath());
    parts.discovery = std::make_unique<PeerDiscovery>();
    parts.session = std::make_unique<VNCSession>();
    parts.credentials = std::make_unique<VNCCredentialStore>();
    // The default resolver wraps the service name in an endpoint and resolves it with a fixed
    // attempt time; Parts lets another resolver take its place.
    parts.resolve = [](const QString &name, QObject *context, ResolveConnect::ResolveHandler done) {
        ResolveConnect::ServiceEndpoint endpoint;
        endpoint.name = name;
        ResolveConnect::resolveEndpoint(endpoint, resolveAttemptSeconds, context, std::move(done));
    };
    return parts;
}

RemoteSessionManager::RemoteSessionManager(Parts parts, QObject *parent)
    : QObject(parent)
    , m_store(std::move(parts.store))
    , m_discovery(std::move(parts.discovery))
    , m_session(std::move(parts.session))
    , m_credentials(std::move(parts.credentials))
    , m_resolve(std::move(parts.resolve))
{
    QObject::connect(m_store.get(), &PeerStore::peersChanged, this, [this] {
        Q_EMIT peersChanged();
        Q_EMIT changed();
    });
    QObject::connect(m_session.get(), &VNCSession::changed, this, &RemoteSessionManager::changed);
    m_session->setOnFramebufferReady([this](int width, int height) { openViewerWindow(width, height); });
    // Through the event loop, as a reaction after the session's own step.
    QObject::connect(m_session.get(), &VNCSession::stateChanged, this, &RemoteSessionManager::handleSessionState,
                     Qt::QueuedConnection);
    // Discovery reports go straight to the store, so discovered peers reach the list without
    // passing through this class.
    QObject::connect(m_discovery.get(), &PeerDiscovery::appeared, m_store.get(), &PeerStore::apply);
    QObject::connect(m_discovery.get(), &PeerDiscovery::updated, m_store.get(), &PeerStore::apply);
    QObject::connect(m_discovery.get(), &PeerDiscovery::disappeared, m_store.get(), &PeerStore::removeDiscovered);
}

RemoteSessionManager::~RemoteSessionManager()
{
    // Cuts the session's signals to this object first, so that a state change emitted while the
    // members are destroyed cannot reach handleSessionState or the viewer host.
    m_session->disconnect(this);
    m_viewerHost = nullptr;
}

void RemoteSessionManager::setViewerHost(RemoteViewerHost *host)
{
    m_viewerHost = host;
}

bool RemoteSessionManager::isDirectPeer(const RemotePeer &peer)
{
    return isDirect(peer);
}

QList<RemotePeer> RemoteSessionManager::peers() const
{
    return m_store->peers();
}

void RemoteSessionManager::setAuthFailedPeer(const std::optional<RemotePeer> &peer)
{
    // Emits only on a real change. std::optional comparison treats two empty values as equal and
    // compares records field by field.
    if (peer == m_authFailedPeer)
        return;
    m_authFailedPeer = peer;
    Q_EMIT authFailedPeerChanged();
    Q_EMIT changed();
}

void RemoteSessionManager::startBrowsing()
{
    // A second start while browsing is ignored. Stopping has no such guard and also drops every
    // discovered entry from the store.
    if (m_browsing)
        return;
    m_browsing = true;
    m_discovery->start();
}

void RemoteSessionManager::stopBrowsing()
{
    m_browsing = false;
    m_discovery->stop();
    m_store->clearDiscovered();
}

void RemoteSessionManager::saveLogin(const RemotePeer &peer, const QString &username, const QString &password,
                                     bool savePassword)
{
    // A password is stored only when asked for and non-empty; leaving savePassword false never
    // removes a stored password here.
    if (savePassword && !password.isEmpty())
        m_credentials->save(peer.id, peer.name, username, password);
}

void RemoteSessionManager::connect(const RemotePeer &peer, const QString &username, const QString &password,
                                   bool savePassword)
{
    Diagnostics::log(managerComponent, QStringLiteral("connect(to: %1) called from %2").arg(peer.name, threadDescription()));
    // The order matters: the old session and window go first, then the peer is remembered and its
    // auth-failed mark cleared. Only then is the generation bumped, so any pending resolve from an
    // earlier request sees that it is outdated.
    m_session->stop();
    closeViewerWindow();
    m_store->rememberConnection(peer, username);
    saveLogin(peer, username, password, savePassword);
    m_lastConnectingPeer = peer;
    m_lastConnectingUser = username;
    setAuthFailedPeer(std::nullopt);
    const quint64 generation = ++m_connectGeneration;
    // A direct peer skips name resolution and uses its stored host and port.
    if (isDirect(peer)) {
        Diagnostics::log(managerComponent, QStringLiteral("starting session to %1:%2 as %3 (stored address)")
                                        .arg(*peer.hostname).arg(*peer.port).arg(username));
        m_session->start(peer.name, *peer.hostname, *peer.port, username, password);
        return;
    }
    m_resolve(peer.name, this, [this, generation, peer, username, password](std::optional<ResolveConnect::Resolved> found) {
        if (generation != m_connectGeneration) {
            Diagnostics::log(managerComponent, QStringLiteral("connect to %1 abandoned: a later request came").arg(peer.name));
            return;
        }
        // When resolution finds nothing, the stored hostname is used as the host, or else the
        // service name itself; the port is the stored port, or else 5900.
        const QString host = found ? found->host : peer.hostname.value_or(peer.name);
        const quint16 port = found ? found->port : peer.port.value_or(defaultVncPort);
        Diagnostics::log(managerComponent, QStringLiteral("starting session to %1:%2 as %3").arg(host).arg(port).arg(username));
        m_session->start(peer.name, host, port, username, password);
    });
}

void RemoteSessionManager::connectDirect(const QString &host, quint16 port, const QString &username,
                                         const QString &password, bool savePassword)
{
    // This path goes through apply rather than rememberConnection, stamping the record with the
    // current time and user. It bumps the generation so that any pending resolve or keyring answer
    // is dropped.
    RemotePeer peer = directPeer(host, port);
    peer.lastSeenAt = QDateTime::currentDateTimeUtc();
    peer.lastUsername = username;
    m_store->apply(peer);
    saveLogin(peer, username, password, savePassword);
    m_lastConnectingPeer = peer;
    m_lastConnectingUser = username;
    setAuthFailedPeer(std::nullopt);
    ++m_connectGeneration;
    closeViewerWindow();
    m_session->start(peer.name, host, port, username, password);
}

void RemoteSessionManager::connectUsingStoredCredentials(const RemotePeer &peer, std::function<void(bool)> done)
{
    Diagnostics::log(managerComponent, QStringLiteral("connectUsingStoredCredentials peer.name=%1 peer.id=%2")
                                    .arg(peer.name, peer.id.toString(QUuid::WithoutBraces).toUpper()));
    // The generation is read here, not bumped: only a later connect, connectDirect or disconnect
    // makes the found login stale.
    const quint64 generation = m_connectGeneration;
    m_credentials->anyStoredAccount(peer.id, peer.name, this,
                                    [this, peer, generation, done](std::optional<VNCCredentialStore::Login> login) {
        if (!login) {
            Diagnostics::log(managerComponent, QStringLiteral("→ no stored creds, returning false"));
            if (done)
                done(false);
            return;
        }
        // The keyring may take a while; a request made meanwhile wins.
        if (generation != m_connectGeneration) {
            Diagnostics::log(managerComponent, QStringLiteral("→ found creds, but a later request came; not connecting"));
            if (done)
                done(false);
            return;
        }
        Diagnostics::log(managerComponent, QStringLiteral("→ found creds for user=%1, starting connect").arg(login->username));
        // savePassword is false because the login came from the credential store; connect then
        // bumps the generation itself.
        connect(peer, login->username, login->password, false);
        if (done)
            done(true);
    });
}

void RemoteSessionManager::disconnect()
{
    Diagnostics::log(managerComponent, QStringLiteral("disconnect() called from %1. currentState=%2")
                                    .arg(threadDescription(), m_session->state().label()));
    // Bumping the generation makes any resolve or keyring lookup still in flight do nothing when
    // it answers.
    ++m_connectGeneration;
    m_session->stop();
    closeViewerWindow();
}

void RemoteSessionManager::resolveToIP(const QString &serviceName, QObject *context, ResolveConnect::ResolveHandler done)
{
    m_resolve(serviceName, context, std::move(done));
}

void RemoteSessionManager::handleSessionState(const RemoteSessionState &state)
{
    switch (state.kind()) {
    case RemoteSessionState::Kind::error:
        closeViewerWindow();
        // Only an error that the session marks as an authentication failure, once a connect has
        // set the last peer, removes the stored login of the user last tried.
        if (m_session->lastFailureWasAuth() && m_lastConnectingPeer) {
            // Only the refused login is forgotten; others of the peer stay.
            m_credentials->remove(m_lastConnectingPeer->id, m_lastConnectingPeer->name, m_lastConnectingUser);
            setAuthFailedPeer(m_lastConnectingPeer);
        }
        return;
    case RemoteSessionState::Kind::disconnected:
        closeViewerWindow();
        return;
    default:
        return;
    }
}

void RemoteSessionManager::openViewerWindow(int width, int height)
{
    const bool existing = m_viewerHost && m_viewerHost->isViewerVisible();
    Diagnostics::log(managerComponent, QStringLiteral("openViewerWindow framebuffer=%1x%2 existing=%3 visible=%4")
                                    .arg(width)
                                    .arg(height)
                                    .arg(Diagnostics::flag(existing), Diagnostics::flag(existing)));
    // A viewer that is already visible is kept. The callback lets closing the viewer end the
    // session through disconnect.
    if (existing || !m_viewerHost)
        return;
    m_viewerHost->openViewer(*m_session, width, height, [this] { disconnect(); });
}

void RemoteSessionManager::closeViewerWindow()
{
    Diagnostics::log(managerComponent, QStringLiteral("closeViewerWindow hadController=%1")
                                    .arg(Diagnostics::flag(m_viewerHost && m_viewerHost->isViewerVisible())));
    // With no viewer host set, this only logs.
    if (m_viewerHost)
        m_viewerHost->closeViewer();
}
