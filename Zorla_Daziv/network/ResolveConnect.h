#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The resolve and connect steps that connecting and diagnosing build on.
// Each call answers exactly once — the first of its result, its failure and
// its time-out — on the thread of `context` (skipped when that object is
// gone), never during the call itself, and never blocks.
namespace ResolveConnect {

// One mDNS service instance.
struct ServiceEndpoint {
    QString name;
    QString type = QStringLiteral("_rfb._tcp");
    QString domain = QStringLiteral("local");
};

struct Resolved {
    QString host;   // IPv4 text, or IPv6 text with "%<interface>" when link-local
    quint16 port = 0;
    friend bool operator==(const Resolved &, const Resolved &) = default;
};

enum class IpVersion { v4, any };

using ResolveHandler = std::function<void(std::optional<Resolved>)>;

// Resolves the service and connects to the address found; answers the
// address and port once the connection is up, else nothing after at most
// `timeoutSeconds` (resolution and connect together).
void singleResolveOnce(const ServiceEndpoint &endpoint, IpVersion version, double timeoutSeconds, QObject *context,
                       ResolveHandler done);

// An IPv4-only attempt, then, when it gave nothing, one with any IP version;
// each with the full time-out.
void resolveEndpoint(const ServiceEndpoint &endpoint, double timeoutSeconds, QObject *context, ResolveHandler done);

// Whole milliseconds from just before the host's name look-up until the TCP
// connection is up, or nothing (refused, unreachable, bad port, time-out).
void tcpConnectTime(const QString &host, int port, double timeoutSeconds, QObject *context,
                    std::function<void(std::optional<qint64>)> done);

} // namespace ResolveConnect
