#pragma once

#include "state/ServiceConfig.h"
#include "state/ServiceStatus.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class HealthCheckService;

// Why a remote operation failed; its description is what users see.
struct SSHError {
    enum class Kind { commandFailed, noHost, noPID, healthCheckTimeout };
    Kind kind = Kind::commandFailed;
    qint32 code = 0;  // commandFailed: ssh's exit status (-1: it did not run or was ended)
    QString output;   // commandFailed: ssh's error output, or why it did not run

    QString description() const;
};

// Runs remote services through the system's ssh client with connection
// sharing: starts a service's command detached on its host and waits until
// something listens on its port there (or its health address answers), stops
// it with its stop command or by freeing its port there, and at quit closes
// the sharing masters and removes their stale sockets.
//
// Host and user are checked before anything runs (see SshCommandLine), "--"
// precedes the destination, and the remote lookups and the by-port stop
// count listeners only, never clients of the port. Every command has a time
// limit (a launch 30 s, a lookup 15 s, a stop 60 s) and a bound on what is
// read of its answer (64 KiB): a host that answers more or not in time
// fails the command and its ssh is ended. Main thread; every answer comes on
// the next turns of the event loop, never after this object is gone.
class SSHService : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString program = QStringLiteral("/usr/bin/ssh");
        int pollIntervalMs = 500;
        int pidAttempts = 20;
        int healthAttempts = 30;
        int healthPauseMs = 1000;
        int stopLimitMs = 60000;
        int launchLimitMs = 30000;
        int lookupLimitMs = 15000;
        int controlExitLimitMs = 5000;
        qsizetype answerLimitBytes = 64 * 1024;
    };

    struct StartResult {
        std::optional<qint32> pid;  // the remote listener, when known
        std::optional<SSHError> error;
    };
    struct RunResult {
        QString output; // standard output on success
        std::optional<SSHError> error;
    };
    struct ControlMaster {
        QString host;
        std::optional<QString> user;
        std::optional<QString> keyPath;
    };

    explicit SSHService(QObject *parent = nullptr);
    SSHService(const Options &options, QObject *parent = nullptr);
    ~SSHService() override;

    void start(const ServiceConfig &config, std::function<void(const StartResult &)> done);
    void stop(const ServiceConfig &config, std::function<void(const std::optional<SSHError> &)> done);

    // The first remote listener on the service's port; nothing when none.
    void remotePID(const ServiceConfig &config,
                   std::function<void(std::optional<qint32> pid, const std::optional<SSHError> &error)> done);
    // One remote command after the environment preamble, ended after
    // `limitMs` (0: no limit, which no command here uses).
    void run(const QString &host, const std::optional<QString> &user, const std::optional<QString> &keyPath,
             const QString &command, int limitMs, std::function<void(const RunResult &)> done);

    // Asks each entry's sharing master to exit, one after the other, each
    // bounded; `done` runs when all have answered.
    void closeControlMasters(const QList<ControlMaster> &entries, std::function<void()> done);
    // Deletes the sharing sockets left in the home folder ssh uses (the
    // password database's, which is what "~" means to ssh). Only sockets
    // are removed. Answers how many went.
    static int removeStaleControlSockets();
    static int removeStaleControlSockets(const QString &home);
    static QString sshHomeFolder();
    // One entry per remote service with a host, in list order.
    static QList<ControlMaster> controlMastersFor(const QList<ServiceStatus> &services);

    // The option list of every command, key options included (a missing key
    // file is logged and left out).
    static QStringList baseArguments(const std::optional<QString> &keyPath);
    // The remote text that starts the command detached.
    static QString detachedStartCommand(const QString &startCommand);
    // Frees the port from its listeners: TERM to their groups, then KILL.
    static QString stopByPortScript(qint64 port);
    static QString listenerLookupCommand(qint64 port);

private:
    void pollListener(const ServiceConfig &config, int attempt, std::function<void(const StartResult &)> done);
    void waitForHealth(const ServiceConfig &config, int attempt, std::function<void(const StartResult &)> done);
    void closeNext(QList<ControlMaster> entries, std::function<void()> done);

    Options m_options;
    HealthCheckService *m_health;
};
