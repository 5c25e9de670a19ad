#pragma once

#include "state/ServiceConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Why a remote operation failed; its description is what users see.
struct SSHError {
    enum class Kind { commandFailed, noHost, noPID, healthCheckTimeout };
    Kind kind = Kind::commandFailed;
    qint32 code = 0;  // commandFailed: ssh's exit status
    QString output;   // commandFailed: ssh's error output

    QString description() const;
};

// Remote services. Until SSH support lands, every start and stop fails:
// without a host with "sshError.noHost", otherwise with "sshError.commandFailed"
// saying that nothing was run. Nothing is pretended to have happened.
class SSHService : public QObject
{
    Q_OBJECT
public:
    explicit SSHService(QObject *parent = nullptr);

    struct StartResult {
        std::optional<qint32> pid;  // the remote listener, when known
        std::optional<SSHError> error;
    };

    // Both answer on the next turn of the event loop, never after this
    // object is gone.
    void start(const ServiceConfig &config, std::function<void(const StartResult &)> done);
    void stop(const ServiceConfig &config, std::function<void(const std::optional<SSHError> &)> done);

private:
    static SSHError unavailable(const ServiceConfig &config);
};
