#pragma once

#include "common/HttpClient.h"

#include <QProcess>
#include <QString>
#include <QStringList>

// The remote tests' own network: this process enters a private network
// namespace (only loopback up) and may add a veth pair there whose first end
// holds an address from 192.0.2.0/24. Nothing answers on that link, so a
// connect to another address of the range goes unanswered and ends only at
// its time-out; no packet leaves the namespace.
namespace TestNetwork {

// Runs `ip` quietly; true when it succeeded.
inline bool ip(const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Empty on success, else why not (the caller skips).
inline QString enter()
{
    return ApiTest::enterPrivateNetwork();
}

// Adds the pair "zv0"/"zv1" (once) with 192.0.2.10/24 on zv0, both up.
inline QString addLink()
{
    if (ip({QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("zv0")}))
        return {};
    if (!ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("zv0"), QStringLiteral("type"),
             QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("zv1")}))
        return QStringLiteral("cannot add a veth pair");
    if (!ip({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.10/24"), QStringLiteral("dev"),
             QStringLiteral("zv0")})
        || !ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("zv0"), QStringLiteral("up")})
        || !ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("zv1"), QStringLiteral("up")}))
        return QStringLiteral("cannot set up the veth pair");
    return {};
}

// Gives the link's far end zv1 the address 192.0.2.11/24 too, so services
// on this machine are seen on two interfaces.
inline bool addFarAddress()
{
    return ip({QStringLiteral("addr"), QStringLiteral("replace"), QStringLiteral("192.0.2.11/24"), QStringLiteral("dev"),
               QStringLiteral("zv1")});
}

inline bool setDefaultRoute(bool on)
{
    return ip({QStringLiteral("route"), on ? QStringLiteral("replace") : QStringLiteral("del"), QStringLiteral("default"),
               QStringLiteral("dev"), QStringLiteral("zv0"), QStringLiteral("metric"), QStringLiteral("50")});
}

} // namespace TestNetwork
