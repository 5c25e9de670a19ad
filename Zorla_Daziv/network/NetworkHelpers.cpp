/*
 * Answers the header's network questions by passing them to platform helpers; localServiceURL
 * builds on the other two, preferring the IPv4 address and falling back to the host name.
 */
#include "network/NetworkHelpers.h"

#include "network/TcpConnectAttempt.h"
#include "platform/LocalHostName.h"
#include "platform/NetworkInterfaces.h"

#include <QObject>
#include <QPointer>

namespace NetworkHelpers {

void probeTCP(const QString &host, int port, double timeoutSeconds, QObject *context, std::function<void(bool)> done)
{
    QPointer<QObject> guard(context);
    // An out-of-range port becomes 0 instead of wrapping in quint16, where 70000 would turn into
    // 4464.
    const quint16 wirePort = (port >= 1 && port <= 65535) ? quint16(port) : 0;
    TcpConnectAttempt::start(host, wirePort, timeoutSeconds,
                             [guard, done = std::move(done)](const TcpConnectAttempt::Outcome &outcome) {
                                 // Checked only when the attempt answers, so done is skipped if
                                 // context was destroyed meanwhile.
                                 if (guard && done)
                                     done(outcome.connected);
                             });
}

std::optional<QString> primaryIPv4Address()
{
    return NetworkInterfaces::primaryIPv4(NetworkInterfaces::snapshot());
}

std::optional<QString> localHostName()
{
    return LocalHostName::current();
}

std::optional<QString> localServiceURL(int port)
{
    std::optional<QString> host = primaryIPv4Address();
    if (!host)
        host = localHostName();
    if (!host)
        return std::nullopt;
    return QStringLiteral("http://%1:%2").arg(*host).arg(port);
}

} // namespace NetworkHelpers
