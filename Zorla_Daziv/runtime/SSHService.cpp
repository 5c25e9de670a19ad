#include "runtime/SSHService.h"

#include "l10n/TextLookup.h"

#include <QTimer>

QString SSHError::description() const
{
    switch (kind) {
    case Kind::commandFailed:
        return localized(QStringLiteral("sshError.commandFailed"), {QVariant::fromValue<qint64>(code), output});
    case Kind::noHost:
        return localized(QStringLiteral("sshError.noHost"));
    case Kind::noPID:
        return localized(QStringLiteral("sshError.noPID"));
    case Kind::healthCheckTimeout:
        return localized(QStringLiteral("sshError.healthCheckTimeout"));
    }
    return {};
}

SSHService::SSHService(QObject *parent) : QObject(parent) {}

SSHError SSHService::unavailable(const ServiceConfig &config)
{
    if (!config.sshHost)
        return {SSHError::Kind::noHost, 0, {}};
    return {SSHError::Kind::commandFailed, -1, QStringLiteral("remote services are not supported by this build")};
}

void SSHService::start(const ServiceConfig &config, std::function<void(const StartResult &)> done)
{
    const SSHError error = unavailable(config);
    QTimer::singleShot(0, this, [done, error] { done({std::nullopt, error}); });
}

void SSHService::stop(const ServiceConfig &config, std::function<void(const std::optional<SSHError> &)> done)
{
    const SSHError error = unavailable(config);
    QTimer::singleShot(0, this, [done, error] { done(error); });
}
