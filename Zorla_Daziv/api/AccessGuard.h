#pragma once

#include "api/ApiReply.h"
#include "api/HTTPRequest.h"

#include <QHostAddress>
#include <QStringList>

#include <optional>

// Who may call what, decided before any route runs: browsers only from
// allowed origins, Host names that belong to this machine, the management
// and log routes only from this machine, the remote and network routes from
// the local network only with the bearer token.
class AccessGuard
{
public:
    explicit AccessGuard(QStringList allowedOrigins);

    // 127.0.0.0/8 and ::1, also in the IPv4-mapped form a dual-stack socket
    // reports: every one of them is this machine.
    static bool isLoopback(const QHostAddress &address);
    // Address and port of a client for log lines, IPv4-mapped shown as IPv4.
    static QString endpointText(const QHostAddress &address, quint16 port);

    struct Decision {
        std::optional<ApiReply> refusal;     // absent: the request may be routed
        QByteArray allowedOrigin;            // echoed in Access-Control headers when not empty
    };
    Decision check(const HTTPRequest &request, const QHostAddress &peer, quint16 peerPort) const;

private:
    bool hostAllowed(const QString &host, bool loopbackClient) const;

    QStringList m_allowedOrigins;
};
