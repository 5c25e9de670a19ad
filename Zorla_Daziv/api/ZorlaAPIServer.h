#pragma once

#include "api/ConnectionTable.h"
#include "platform/Preferences.h"
#include "platform/SocketOwner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiListener;
class ApiRouter;
class DazivState;
struct ApiReply;
class HttpConnection;
class LogStreamFeed;
class LogSubscriber;
class NetworkPathObserver;
class QTimer;
class RemoteSessionManager;
struct HTTPRequest;

// The local HTTP API: one listener on every interface, the settings in force
// and the open connections. Everything runs on the main thread; sockets are
// non-blocking, so nothing here waits on a client. Each loopback client's
// owner is asked of the kernel when it is accepted (a quick local query).
class ZorlaAPIServer : public QObject
{
    Q_OBJECT
public:
    // The API settings in force.
    struct Snapshot {
        int port = defaultPort;          // a stored value outside 1…65535 is refused when starting
        bool manageEnabled = false;
        bool logsEnabled = false;
        bool remoteEnabled = false;
        QStringList allowedOrigins;      // browser origins allowed to call the API
        bool operator==(const Snapshot &) const = default;
    };

    static constexpr int defaultPort = int(Preferences::apiPort.defaultValue());
    static constexpr int maxConnections = 64;
    // Clients of the local network may not take every slot from this user.
    static constexpr int maxLanConnections = 16;
    static constexpr int maxLogStreams = 16;
    // Clients waiting for a slot in the kernel's queue.
    static constexpr int listenBacklog = 256;
    // Refusals being written at once; beyond that a client is just closed.
    static constexpr int maxRefusals = 64;
    // Clients taken from the kernel's queue while no slot could be freed,
    // parked until one is (beyond that they are refused).
    static constexpr int maxParked = 16;
    // Descriptors the connections leave to the rest of the program: each
    // thread it starts needs one, each service it starts a few. Short of
    // them, connections that have sent nothing give way at once, and a new
    // client is kept only in place of one.
    static constexpr int descriptorReserve = 16;

    // `state` and `saveAll` are what the routes work on (see ApiRouter); the
    // application shell makes the one server and keeps it.
    ZorlaAPIServer(DazivState *state, std::function<bool()> saveAll, QObject *parent = nullptr);
    ~ZorlaAPIServer() override;

    // What the remote routes drive; until it is set they answer 503. Not owned.
    void setRemoteSessionManager(RemoteSessionManager *manager);
    // What the network routes report as the current path. Not owned.
    void setNetworkPathObserver(const NetworkPathObserver *observer);

    static Snapshot readSettings();
    // Brings the listener in line with the stored settings.
    void applySettings();
    // Closes the listener and every connection; safe to call when nothing runs.
    void stop();

    std::optional<Snapshot> activeSnapshot() const { return m_activeSnapshot; }
    bool isListening() const;
    int openConnectionCount() const { return m_connections.size(); }
    int lanConnectionCount() const { return m_connections.lanCount(); }
    int logStreamCount() const { return int(m_logSubscribers.size()); }

    // Long timers, settable so tests need not sleep through them.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }
    void setRetryInterval(std::chrono::milliseconds interval);
    // How long a live log stream may stay far behind (for streams opened later).
    void setLogStreamDrainBudget(std::chrono::milliseconds budget) { m_logStreamDrainBudget = budget; }

private:
    void startListener(const Snapshot &snapshot);
    bool tryListen();
    void accept(int fd);
    void refuse(int fd, const ApiReply &reply, const QByteArray &extraLines = {});
    void acceptFailed(ApiListener *listener, int error);
    void resumeAccepting();
    void acceptShortOfDescriptors(int fd, const SocketOwner::Endpoints &ends, bool loopback);
    void tellShortOfDescriptors(qint64 &toldAt, const QString &message);
    HttpConnection *open(int fd, const SocketOwner::Endpoints &ends, bool loopback);
    void closeParked();
    // `atOnce`: without the idle grace, when descriptors are short.
    bool makeRoomFor(bool lanClient, bool atOnce = false);
    void serveParked();
    void updateListener();
    void requestBegun(HttpConnection *connection);
    void connectionFinished(HttpConnection *connection);
    void reapClosed();
    void handleRequest(HttpConnection *connection, const HTTPRequest &request);
    void startLogStream(HttpConnection *connection, const QUuid &serviceId, const QByteArray &allowedOrigin);
    void closeLogStreams();

    DazivState *m_state;
    std::unique_ptr<ApiRouter> m_router;
    ApiListener *m_listener = nullptr;
    std::optional<Snapshot> m_activeSnapshot;
    QTimer *m_retryTimer = nullptr;
    bool m_waitingLogged = false;
    // Until a client is accepted with room to spare, a refusal is a plain
    // close. Each way of being short is told at most once in
    // `shortageRetellMs`.
    bool m_shortOfDescriptors = false;
    static constexpr qint64 shortageRetellMs = 60'000;
    qint64 m_fewToldAt = -1;     // on m_uptime
    qint64 m_pausedToldAt = -1;  // on m_uptime
    QTimer *m_acceptRetryTimer = nullptr;
    SocketOwner::Lookup m_owners;       // one diagnostics socket for every loopback client
    ConnectionTable<HttpConnection> m_connections;  // accepted at, on m_uptime
    struct ParkedClient {
        int fd = -1;
        SocketOwner::Endpoints ends;
        bool loopback = true;
    };
    std::deque<ParkedClient> m_parked;
    int m_refusals = 0;
    QHash<QUuid, LogSubscriber *> m_logSubscribers;
    LogStreamFeed *m_logFeed = nullptr;
    std::chrono::milliseconds m_logStreamDrainBudget{5000};
    std::chrono::milliseconds m_requestTimeout{10000};
    std::chrono::milliseconds m_idleGrace{500};
    QElapsedTimer m_uptime;
    QTimer *m_giveWayTimer = nullptr;
    std::vector<HttpConnection *> m_closed;  // to be deleted once the loop turns
    QTimer *m_reapTimer = nullptr;
};
