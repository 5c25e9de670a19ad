#include "api/ZorlaAPIServer.h"

#include "api/AccessGuard.h"
#include "api/ApiListener.h"
#include "api/ApiRouter.h"
#include "api/ApiToken.h"
#include "api/HttpConnection.h"
#include "api/LogStreamFeed.h"
#include "api/LogSubscriber.h"
#include "api/ReplyWriter.h"
#include "platform/AppSettings.h"
#include "platform/DescriptorRoom.h"
#include "platform/Diagnostics.h"
#include "platform/SocketOwner.h"
#include "state/DazivState.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <limits>
#include <unistd.h>

namespace {

// How long a refused client has to take its answer.
constexpr std::chrono::milliseconds refusalTimeout{2000};

} // namespace

ZorlaAPIServer::ZorlaAPIServer(DazivState *state, std::function<bool()> saveAll, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_router(std::make_unique<ApiRouter>(state, std::move(saveAll)))
    , m_retryTimer(new QTimer(this))
    , m_acceptRetryTimer(new QTimer(this))
    , m_giveWayTimer(new QTimer(this))
    , m_reapTimer(new QTimer(this))
{
    m_acceptRetryTimer->setSingleShot(true);
    m_acceptRetryTimer->setInterval(std::chrono::seconds(1));
    connect(m_acceptRetryTimer, &QTimer::timeout, this, &ZorlaAPIServer::resumeAccepting);
    m_uptime.start();
    m_reapTimer->setSingleShot(true);
    m_reapTimer->setInterval(0);
    connect(m_reapTimer, &QTimer::timeout, this, &ZorlaAPIServer::reapClosed);
    m_giveWayTimer->setSingleShot(true);
    connect(m_giveWayTimer, &QTimer::timeout, this, &ZorlaAPIServer::serveParked);
    m_logFeed = new LogStreamFeed(state ? &state->logs() : nullptr, this);
    m_retryTimer->setInterval(std::chrono::seconds(5));
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (tryListen())
            m_retryTimer->stop();
    });
}

ZorlaAPIServer::~ZorlaAPIServer()
{
    closeParked();
    reapClosed();
}

void ZorlaAPIServer::setRemoteSessionManager(RemoteSessionManager *manager)
{
    m_router->setRemoteSessionManager(manager);
}

void ZorlaAPIServer::setNetworkPathObserver(const NetworkPathObserver *observer)
{
    m_router->setNetworkPathObserver(observer);
}

void ZorlaAPIServer::setRetryInterval(std::chrono::milliseconds interval)
{
    m_retryTimer->setInterval(interval);
}

ZorlaAPIServer::Snapshot ZorlaAPIServer::readSettings()
{
    Snapshot s;
    const qint64 port = AppSettings::value(Preferences::apiPort);
    // Values beyond int are as invalid as any other bad port.
    s.port = port == 0 ? defaultPort : int(std::clamp<qint64>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    s.manageEnabled = AppSettings::value(Preferences::apiManageEnabled);
    s.logsEnabled = AppSettings::value(Preferences::apiLogsEnabled);
    s.remoteEnabled = AppSettings::value(Preferences::apiRemoteEnabled);
    s.allowedOrigins = AppSettings::value(Preferences::apiAllowedOrigins);
    return s;
}

bool ZorlaAPIServer::isListening() const
{
    return m_listener && m_listener->isListening();
}

void ZorlaAPIServer::applySettings()
{
    const Snapshot s = readSettings();
    // Clients of the local network need the token before their first call.
    if (s.remoteEnabled)
        ApiToken::current();
    if (!s.manageEnabled && !s.logsEnabled && !s.remoteEnabled) {
        if (m_listener)
            stop();
        return;
    }
    if (m_activeSnapshot && *m_activeSnapshot == s && m_listener)
        return;
    if (m_activeSnapshot && m_activeSnapshot->port != s.port) {
        stop();
        startListener(s);
        return;
    }
    if (m_listener) {
        m_activeSnapshot = s;
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("flags updated in place: manage=%1 logs=%2")
                                          .arg(Diagnostics::flag(s.manageEnabled), Diagnostics::flag(s.logsEnabled)));
        if (!s.logsEnabled)
            closeLogStreams();
        return;
    }
    startListener(s);
}

void ZorlaAPIServer::startListener(const Snapshot &s)
{
    if (s.port < 1 || s.port > 65535) {
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("invalid port: %1").arg(s.port));
        return;
    }
    // Connections are taken as they come; while every slot is taken the
    // rest wait in the kernel's queue, not accepted.
    auto *listener = new ApiListener([this](int fd) { accept(fd); }, this);
    listener->setListenBacklogSize(listenBacklog);
    listener->setFailureHandler([this, listener](int error) { acceptFailed(listener, error); });
    delete m_listener;
    m_listener = listener;
    m_activeSnapshot = s;
    m_waitingLogged = false;
    Diagnostics::log(u"ZorlaAPI", QStringLiteral("startListener invoked on port %1").arg(s.port));
    if (!tryListen() && m_listener)
        m_retryTimer->start();
}

bool ZorlaAPIServer::tryListen()
{
    if (!m_listener || !m_activeSnapshot)
        return false;
    const Snapshot s = *m_activeSnapshot;
    // Every interface: clients of the local network reach the remote and
    // network routes.
    if (m_listener->listen(QHostAddress::Any, quint16(s.port))) {
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("✅ listening on http://127.0.0.1:%1/v1 (manage=%2 logs=%3 remote=%4)")
                                          .arg(s.port)
                                          .arg(Diagnostics::flag(s.manageEnabled), Diagnostics::flag(s.logsEnabled), Diagnostics::flag(s.remoteEnabled)));
        return true;
    }
    if (m_listener->serverError() == QAbstractSocket::AddressInUseError) {
        // Keep the settings and try again until the port is free.
        if (!m_waitingLogged)
            Diagnostics::log(u"ZorlaAPI", QStringLiteral("⚠️ waiting (port may be in use): %1").arg(m_listener->errorString()));
        m_waitingLogged = true;
        return false;
    }
    // Any other failure: forget the listener so the next apply starts anew.
    Diagnostics::log(u"ZorlaAPI", QStringLiteral("❌ listener failed: %1").arg(m_listener->errorString()));
    m_listener->deleteLater();
    m_listener = nullptr;
    m_activeSnapshot.reset();
    m_retryTimer->stop();
    return false;
}

void ZorlaAPIServer::stop()
{
    m_retryTimer->stop();
    m_acceptRetryTimer->stop();
    const bool hadListener = m_listener != nullptr;
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    m_activeSnapshot.reset();
    closeLogStreams();
    closeParked();
    // Requests still in flight are answered 503 by the router.
    Diagnostics::log(u"ZorlaAPI", QStringLiteral("stopped"));
    if (hadListener)
        Diagnostics::log(u"ZorlaAPI", QStringLiteral("listener cancelled"));
}

void ZorlaAPIServer::closeLogStreams()
{
    const QList<LogSubscriber *> subscribers = m_logSubscribers.values();
    m_logSubscribers.clear();
    for (LogSubscriber *subscriber : subscribers) {
        m_logFeed->remove(subscriber);
        subscriber->close();
        subscriber->deleteLater();
    }
}

void ZorlaAPIServer::accept(int fd)
{
    // Read now: once the client has gone its address cannot be read.
    const std::optional<SocketOwner::Endpoints> ends = SocketOwner::endpointsOf(fd);
    if (!ends) {
        ::close(fd);
        return;
    }
    const bool loopback = AccessGuard::isLoopback(ends->peerAddress);
    // Every account of this machine reaches loopback; only this user's
    // own programs may use it.
    if (loopback
        && m_owners.ownerOf(ends->peerAddress, ends->peerPort, ends->localAddress, ends->localPort) != ::geteuid()) {
        refuse(fd, ApiReply::error(403, QStringLiteral("connection from another user refused")));
        return;
    }
    if (!DescriptorRoom::atLeast(descriptorReserve, fd)) {
        acceptShortOfDescriptors(fd, *ends, loopback);
        return;
    }
    m_shortOfDescriptors = false;
    // A full table gives up its oldest connection that has sent nothing.
    if (m_connections.size() >= maxConnections && (loopback || m_connections.lanCount() < maxLanConnections))
        makeRoomFor(!loopback);
    if (!loopback && m_connections.lanCount() >= maxLanConnections) {
        refuse(fd, ApiReply::error(503, QStringLiteral("too many connections")), "Retry-After: 1\r\n");
        return;
    }
    if (m_connections.size() >= maxConnections) {
        // No connection could give way yet: this client waits here for the
        // next free slot, further ones in the kernel's queue.
        if (m_parked.size() < maxParked) {
            m_parked.push_back({fd, *ends, loopback});
            updateListener();
            return;
        }
        if (m_listener)
            m_listener->stopAccepting();
        refuse(fd, ApiReply::error(503, QStringLiteral("too many connections")), "Retry-After: 1\r\n");
        return;
    }
    open(fd, *ends, loopback);
}

void ZorlaAPIServer::acceptShortOfDescriptors(int fd, const SocketOwner::Endpoints &ends, bool loopback)
{
    if (!m_shortOfDescriptors)
        tellShortOfDescriptors(m_fewToldAt,
                               QStringLiteral("⚠️ few descriptors left: keeping %1 for the rest of the program, "
                                              "idle connections give way to new clients")
                                   .arg(descriptorReserve));
    m_shortOfDescriptors = true;
    // The oldest connection that has sent nothing makes room at once.
    if (makeRoomFor(!loopback, true)) {
        open(fd, ends, loopback);
        return;
    }
    // None can: the client is answered if its request is here already,
    // else closed, and the next one in the queue is looked at.
    HttpConnection *connection = open(fd, ends, loopback);
    if (m_connections.contains(connection))
        connection->abort();
}

HttpConnection *ZorlaAPIServer::open(int fd, const SocketOwner::Endpoints &ends, bool loopback)
{
    auto *connection = new HttpConnection(fd, ends.peerAddress, ends.peerPort, m_requestTimeout, this);
    m_connections.add(connection, !loopback, m_uptime.elapsed());
    connect(connection, &HttpConnection::closed, this, &ZorlaAPIServer::connectionFinished);
    connect(connection, &HttpConnection::requestReceived, this, &ZorlaAPIServer::handleRequest);
    connect(connection, &HttpConnection::requestBegun, this, &ZorlaAPIServer::requestBegun);
    updateListener();
    // A request that came with the connection is answered here and now.
    connection->start();
    return connection;
}

void ZorlaAPIServer::reapClosed()
{
    // Closed connections are deleted together once the loop turns: not
    // within their own signals, and without an event posted for each.
    for (HttpConnection *connection : std::exchange(m_closed, {}))
        delete connection;
}

void ZorlaAPIServer::closeParked()
{
    for (const ParkedClient &parked : m_parked)
        ::close(parked.fd);
    m_parked.clear();
}

void ZorlaAPIServer::updateListener()
{
    // Further clients wait in the kernel's queue while clients are parked
    // here, or while every slot is busy with a connection that has begun
    // its request; a connection that has sent nothing may give way to the next.
    // Only a full table asks its connections, and only those that have not
    // begun, until one is silent.
    if (!m_listener || !isListening())
        return;
    const auto silent = [](const HttpConnection *open) { return open->hasSentNothing(); };
    const bool wait = !m_parked.empty()
        || (m_connections.size() >= maxConnections && !m_connections.oldestSilent(false, silent).first);
    if (wait)
        m_listener->stopAccepting();
    else
        m_listener->release();
}

void ZorlaAPIServer::requestBegun(HttpConnection *connection)
{
    m_connections.markBegun(connection);
    updateListener();
}

bool ZorlaAPIServer::makeRoomFor(bool lanClient, bool atOnce)
{
    // The oldest connection that has sent nothing for the grace time gives
    // way; one younger may be a client about to send (many connect first and
    // send after). A client of the local network only displaces another one.
    const qint64 now = m_uptime.elapsed();
    const auto [oldest, oldestEntry] =
        m_connections.oldestSilent(lanClient, [](const HttpConnection *open) { return open->hasSentNothing(); });
    if (!oldest)
        return false;
    const qint64 silentFor = now - oldestEntry->acceptedAtMs;
    if (!atOnce && silentFor < m_idleGrace.count()) {
        // Asked again once it has been silent long enough.
        if (!m_giveWayTimer->isActive())
            m_giveWayTimer->start(std::chrono::milliseconds(m_idleGrace.count() - silentFor));
        return false;
    }
    // Closing emits `closed` at once, which takes it out of the table.
    oldest->abort();
    return true;
}

void ZorlaAPIServer::serveParked()
{
    // Each connection that gives way lets the first parked client in.
    while (!m_parked.empty() && m_connections.size() >= maxConnections) {
        if (!makeRoomFor(!m_parked.front().loopback))
            break;
    }
    updateListener();
}

void ZorlaAPIServer::refuse(int fd, const ApiReply &reply, const QByteArray &extraLines)
{
    if (m_refusals >= maxRefusals || m_shortOfDescriptors) {
        ::close(fd);
        return;
    }
    ++m_refusals;
    auto *writer = new ReplyWriter(fd, HttpConnection::replyBytes(reply, {}, extraLines), refusalTimeout, this);
    connect(writer, &ReplyWriter::finished, this, [this] { --m_refusals; });
}

void ZorlaAPIServer::acceptFailed(ApiListener *listener, int error)
{
    // The listener has paused: trying again at once would fail the same
    // way (no descriptor left, no memory) for as long as that lasts.
    if (listener != m_listener)
        return;
    if (!m_shortOfDescriptors)
        tellShortOfDescriptors(m_pausedToldAt, QStringLiteral("⚠️ accepting paused: %1").arg(qt_error_string(error)));
    m_shortOfDescriptors = true;
    // A connection that has sent nothing gives its descriptor at once;
    // else accepting resumes when one ends, or after a while.
    if (makeRoomFor(false, true))
        resumeAccepting();
    else
        m_acceptRetryTimer->start();
}

void ZorlaAPIServer::tellShortOfDescriptors(qint64 &toldAt, const QString &message)
{
    // A shortage comes and goes with every idle client that times out or
    // gives way; the log hears of it once in a while, not at each turn.
    const qint64 now = m_uptime.elapsed();
    if (toldAt >= 0 && now - toldAt < shortageRetellMs)
        return;
    toldAt = now;
    Diagnostics::log(u"ZorlaAPI", message);
}

void ZorlaAPIServer::resumeAccepting()
{
    // A listener still waiting for its port has nothing to resume (and Qt
    // may have no socket behind it yet).
    updateListener();
    if (m_listener && m_listener->isPausedByFailure()) {
        m_acceptRetryTimer->stop();
        m_listener->resume();
    }
}

void ZorlaAPIServer::connectionFinished(HttpConnection *connection)
{
    if (m_connections.remove(connection)) {
        m_closed.push_back(connection);
        if (!m_reapTimer->isActive())
            m_reapTimer->start();
    }
    // Clients parked while every slot was busy come first, in their order.
    while (!m_parked.empty() && m_connections.size() < maxConnections) {
        const ParkedClient next = m_parked.front();
        m_parked.pop_front();
        if (!next.loopback && m_connections.lanCount() >= maxLanConnections)
            refuse(next.fd, ApiReply::error(503, QStringLiteral("too many connections")), "Retry-After: 1\r\n");
        else
            open(next.fd, next.ends, next.loopback);
    }
    resumeAccepting();
}

void ZorlaAPIServer::handleRequest(HttpConnection *connection, const HTTPRequest &request)
{
    const AccessGuard guard(m_activeSnapshot ? m_activeSnapshot->allowedOrigins : QStringList());
    const AccessGuard::Decision decision = guard.check(request, connection->peerAddress(), connection->peerPort());
    if (decision.refusal) {
        connection->sendReply(*decision.refusal);
        return;
    }
    const RouteResult result = m_router->route(request, m_activeSnapshot);
    switch (result.kind) {
    case RouteResult::Kind::Reply:
        connection->sendReply(result.reply, decision.allowedOrigin);
        return;
    case RouteResult::Kind::Preflight:
        connection->sendPreflight(decision.allowedOrigin);
        return;
    case RouteResult::Kind::LogStream:
        startLogStream(connection, result.serviceId, decision.allowedOrigin);
        return;
    case RouteResult::Kind::Deferred: {
        // A client that went away meanwhile gets nothing.
        const QPointer<HttpConnection> target(connection);
        const QByteArray origin = decision.allowedOrigin;
        result.deferred(connection, [target, origin](const ApiReply &reply) {
            if (target)
                target->sendReply(reply, origin);
        });
        return;
    }
    }
}

void ZorlaAPIServer::startLogStream(HttpConnection *connection, const QUuid &serviceId, const QByteArray &allowedOrigin)
{
    if (m_logSubscribers.size() >= maxLogStreams) {
        connection->sendReply(ApiReply::error(503, QStringLiteral("too many log streams")), allowedOrigin);
        return;
    }
    auto *subscriber = new LogSubscriber(connection, m_state ? &m_state->logs() : nullptr, serviceId, allowedOrigin,
                                         m_logStreamDrainBudget, this);
    if (subscriber->hasEnded()) {
        subscriber->deleteLater();
        return;
    }
    m_logSubscribers.insert(subscriber->token(), subscriber);
    m_logFeed->add(subscriber);
    connect(subscriber, &LogSubscriber::finished, this, [this](LogSubscriber *ended) {
        m_logFeed->remove(ended);
        m_logSubscribers.remove(ended->token());
        ended->deleteLater();
    });
}
