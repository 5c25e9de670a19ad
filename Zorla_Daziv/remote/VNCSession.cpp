/*
 * Drives one VNC connection at a time for the viewer. start checks the host, loads the quality
 * settings and creates a VNCConnection with a fresh generation. Its reports come back through
 * handleEvent, which drops those of another generation and otherwise updates state, size, cursor
 * and connection time, answers the login request from the pending credentials, and re-emits
 * picture and clipboard changes. stop and an ended report move the connection into m_retired until
 * its thread has finished or the session is destroyed.
 */
#include "remote/VNCSession.h"

#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "platform/HostSyntax.h"
#include "platform/LogEscape.h"

#include <QUuid>

#include <algorithm>

namespace {

constexpr char16_t sessionComponent[] = u"VNCSession";
// A server's text may be long or hold anything: shown as a readable start.
constexpr qsizetype maxDetailCharacters = 200;

QString failureText(const VNCConnectionEvent &event)
{
    // An authentication failure gets a fixed text, whatever the server said.
    if (event.authFailure)
        return localized(QStringLiteral("remote.session.authFailed"));
    const QString detail = event.error.value_or(QString());
    // A server's own words are shown as it sent them; its silence in ours.
    return localized(QStringLiteral("remote.session.connectionFailed"),
                     {detail.isEmpty() ? localized(QStringLiteral("remote.diagnose.value.noAnswer"))
                                       : LogEscape::readable(detail, maxDetailCharacters)});
}

QString statusName(VNCConnectionEvent::Kind kind)
{
    switch (kind) {
    case VNCConnectionEvent::Kind::connecting: return QStringLiteral("connecting");
    case VNCConnectionEvent::Kind::connected: return QStringLiteral("connected");
    // Only for the log: ended and every other kind are written as disconnected.
    default: return QStringLiteral("disconnected");
    }
}

} // namespace

VNCSession::VNCSession(QObject *parent)
    : QObject(parent)
{
}

VNCSession::~VNCSession()
{
    // The current connection joins the retired ones so one loop ends them all; clearing the vector
    // then destroys each.
    if (m_connection)
        m_retired.push_back(std::move(m_connection));
    // All are told first, so they end together; each is then joined.
    for (auto &connection : m_retired) {
        connection->detach();
        connection->stop();
    }
    m_retired.clear();
}

void VNCSession::setOnFramebufferReady(std::function<void(int, int)> callback)
{
    m_onFramebufferReady = std::move(callback);
}

void VNCSession::setTimeouts(int connectSeconds, int readSeconds)
{
    m_connectTimeout = connectSeconds;
    m_readTimeout = readSeconds;
}

void VNCSession::setState(const RemoteSessionState &state)
{
    // An unchanged state emits nothing; a new one emits both stateChanged and changed.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
    Q_EMIT changed();
}

void VNCSession::start(const QString &peerName, const QString &host, quint16 port, const QString &username,
                       const QString &password)
{
    // Only the user name is logged here; the password is not.
    Diagnostics::log(sessionComponent, QStringLiteral("start peer=%1 host=%2:%3 user=%4 currentState=%5")
                                    .arg(peerName, host)
                                    .arg(port)
                                    .arg(username, m_state.label()));
    // stop() first ends any previous connection, bumps the generation and clears the old
    // credentials, so the state is set to idle before connecting or error.
    stop();
    // A host that is no host is never dialled: the library would cut it at
    // a NUL or hand it to the resolver as it is.
    if (const QString why = HostSyntax::problem(host); !why.isEmpty()) {
        // No connection is made: the error state is published with the host's problem, and the
        // pending credentials stay cleared by stop().
        m_currentPeerName = peerName;
        m_currentHost = host;
        m_lastError = localized(QStringLiteral("remote.session.connectionFailed"), {why});
        m_lastFailureWasAuth = false;
        setState(RemoteSessionState::error(*m_lastError));
        return;
    }
    m_currentPeerName = peerName;
    m_currentHost = host;
    m_pendingUsername = username;
    m_pendingPassword = password;
    m_lastError.reset();
    m_lastFailureWasAuth = false;
    // Quality is read afresh at every start, so changes made in the Remote pane apply from the
    // next connection on.
    m_quality = VNCQualitySettings::load();
    VNCConnection::Settings settings = VNCConnection::Settings::from(m_quality, host, port);
    settings.connectTimeoutSeconds = m_connectTimeout;
    settings.readTimeoutSeconds = m_readTimeout;
    // Generation example: with connection 3 running, stop() moves to 4 and the new connection gets
    // 5, so any report still carrying 3 fails the check in handleEvent.
    m_connection = std::make_unique<VNCConnection>(settings, ++m_generation, std::make_shared<VNCFramebuffer>(), this,
                                                   [this](const VNCConnectionEvent &event) { handleEvent(event); });
    setState(RemoteSessionState::connecting());
    m_connection->start();
}

void VNCSession::stop()
{
    Diagnostics::log(sessionComponent, QStringLiteral("stop() called. hadConnection=%1 currentState=%2")
                                    .arg(Diagnostics::flag(m_connection != nullptr), m_state.label()));
    if (m_connection) {
        // A new generation: whatever the old connection still reports is stale.
        ++m_generation;
        m_connection->stop();
        retireConnection();
    }
    // The picture, cursor, size, connection time and credentials are cleared; lastError, peer
    // name, host and quality stay readable.
    m_framebuffer.reset();
    m_cursor.reset();
    m_framebufferWidth = 0;
    m_framebufferHeight = 0;
    m_connectedAt.reset();
    m_pendingUsername.reset();
    m_pendingPassword.reset();
    setState(RemoteSessionState::idle());
    // Emitted even when the state was already idle, since the cleared fields changed.
    Q_EMIT changed();
    Diagnostics::log(sessionComponent, QStringLiteral("stop() done. state set to .idle"));
}

void VNCSession::retireConnection()
{
    // Ended threads are joined now; the rest are kept until they end.
    std::erase_if(m_retired, [](const std::unique_ptr<VNCConnection> &c) { return c->isFinished(); });
    // After this, m_connection is null, so any later report fails the check in handleEvent.
    if (m_connection)
        m_retired.push_back(std::move(m_connection));
}

std::optional<RemoteSessionSnapshot> VNCSession::snapshot() const
{
    // No snapshot without a live connection, including after an ended report.
    if (!m_connection)
        return std::nullopt;
    RemoteSessionSnapshot s;
    // Nothing reads it; the session is not told which peer it serves.
    s.peerId = QUuid::createUuid();
    s.peerName = m_currentPeerName;
    s.hostname = m_connection->settings().host;
    s.port = m_connection->settings().port;
    s.stateLabel = m_state.label();
    if (m_framebufferWidth >= 1)
        s.width = m_framebufferWidth;
    if (m_framebufferHeight >= 1)
        s.height = m_framebufferHeight;
    // Present only until the server has asked for the login, since answerCredentials clears it.
    s.username = m_pendingUsername;
    // Before the first connected or picture report, the snapshot's start time is the moment of
    // asking.
    s.startedAt = m_connectedAt.value_or(QDateTime::currentDateTimeUtc());
    return s;
}

bool VNCSession::acceptsInput() const
{
    // A connection alone is not enough: input waits for the picture, so pointer and key events
    // before framebufferCreated are dropped.
    return m_connection && m_framebuffer && m_quality.inputMode != VNCQualitySettings::InputMode::viewOnly;
}

void VNCSession::sendPointer(int x, int y, int buttonMask)
{
    if (acceptsInput())
        m_connection->sendPointer(x, y, buttonMask);
}

void VNCSession::sendKey(quint32 keysym, bool down)
{
    if (acceptsInput())
        m_connection->sendKey(keysym, down);
}

bool VNCSession::sendClipboardText(const QString &text)
{
    if (!m_connection)
        return false;
    // E.g. "café" passes (é is U+00E9) but "€" (U+20AC) does not; an empty text passes and is sent
    // empty.
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xff; });
    if (!latin1) {
        Diagnostics::log(sessionComponent, QStringLiteral("clipboard not sent: text beyond Latin-1 length=%1").arg(text.size()));
        return false;
    }
    m_connection->sendClipboard(text.toLatin1());
    return true;
}

void VNCSession::answerCredentials(const VNCConnectionEvent &event)
{
    const QString username = m_pendingUsername.value_or(QString());
    const QString password = m_pendingPassword.value_or(QString());
    // Handed over once: a second request of this connection gets empty texts.
    m_pendingUsername.reset();
    m_pendingPassword.reset();
    const bool both = event.credentialKind == VNCConnectionEvent::CredentialKind::usernameAndPassword;
    // The user name is logged only when the server asks for one; the password only as its length.
    Diagnostics::log(sessionComponent, QStringLiteral("credentials requested scheme=%1 user=%2 pwLen=%3")
                                    .arg(both ? QStringLiteral("usernameAndPassword") : QStringLiteral("password"),
                                         both ? username : QStringLiteral("-"))
                                    .arg(password.size()));
    m_connection->answerCredentials(VNCConnection::Credentials{username, password});
    Q_EMIT changed();
}

void VNCSession::handleEvent(const VNCConnectionEvent &event)
{
    using Kind = VNCConnectionEvent::Kind;
    const bool isStateReport = event.kind == Kind::connecting || event.kind == Kind::connected || event.kind == Kind::ended;
    // Logged before the generation check, so stale reports still appear in the log.
    if (isStateReport)
        Diagnostics::log(sessionComponent, QStringLiteral("stateDidChange status=%1 err=%2 wasAuth=%3")
                                        .arg(statusName(event.kind), event.error ? failureText(event) : QStringLiteral("nil"),
                                             Diagnostics::flag(event.authFailure)));
    // This also drops every report after an ended one, since retireConnection has left
    // m_connection null.
    if (!m_connection || event.generation != m_connection->generation()) {
        if (isStateReport)
            Diagnostics::log(sessionComponent, QStringLiteral("stateDidChange IGNORED — stale connection"));
        // A replaced connection's login request ends with its stop.
        return;
    }
    switch (event.kind) {
    case Kind::connecting:
        setState(RemoteSessionState::connecting());
        return;
    case Kind::connected:
        // Without a picture yet the state reads authenticating; framebufferCreated later moves it
        // to connected with the size.
        setState(m_framebuffer ? RemoteSessionState::connected(m_framebufferWidth, m_framebufferHeight)
                               : RemoteSessionState::authenticating());
        // Set once per connection, by whichever of connected or framebufferCreated comes first.
        if (!m_connectedAt)
            m_connectedAt = QDateTime::currentDateTimeUtc();
        Q_EMIT changed();
        return;
    case Kind::ended:
        if (event.error) {
            m_lastError = failureText(event);
            m_lastFailureWasAuth = event.authFailure;
            setState(RemoteSessionState::error(*m_lastError));
        } else {
            m_lastFailureWasAuth = false;
            setState(RemoteSessionState::disconnected(QStringLiteral("session ended")));
        }
        // The ended connection is retired and its picture dropped, but the last width and height
        // stay.
        retireConnection();
        m_framebuffer.reset();
        Q_EMIT changed();
        return;
    case Kind::credentialsRequested:
        answerCredentials(event);
        return;
    case Kind::framebufferCreated:
        // Taken from the connection only now, so acceptsInput fails and framebuffer() stays null
        // until the first picture.
        m_framebuffer = m_connection->framebuffer();
        m_framebufferWidth = event.width;
        m_framebufferHeight = event.height;
        setState(RemoteSessionState::connected(event.width, event.height));
        if (!m_connectedAt)
            m_connectedAt = QDateTime::currentDateTimeUtc();
        Q_EMIT changed();
        if (m_onFramebufferReady)
            m_onFramebufferReady(event.width, event.height);
        return;
    case Kind::framebufferResized:
        m_framebufferWidth = event.width;
        m_framebufferHeight = event.height;
        setState(RemoteSessionState::connected(event.width, event.height));
        Q_EMIT changed();
        return;
    case Kind::framebufferUpdated:
        Q_EMIT framebufferUpdated();
        return;
    case Kind::cursorChanged:
        m_cursor = event.cursor;
        Q_EMIT cursorChanged(event.cursor);
        return;
    case Kind::serverClipboard:
        Q_EMIT serverClipboardChanged(event.text);
        return;
    }
}
