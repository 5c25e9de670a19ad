#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

// What the kernel's routing socket says about links, addresses and routes.
// dump() asks once on a fresh socket; it is a local kernel query that
// answers at once, so it may run on any thread.
namespace Rtnetlink {

struct Link {
    int index = 0;
    QString name;
    unsigned flags = 0;        // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, …
    unsigned short type = 0;   // ARPHRD_*
};

struct Address {
    int index = 0;             // of the link
    QHostAddress address;
    unsigned char scope = 0;   // RT_SCOPE_*
};

struct Route {
    int family = 0;            // AF_INET or AF_INET6
    int outputIndex = 0;       // the link, 0 when the route names none
    quint32 metric = 0;
    bool isDefault = false;    // destination prefix length 0
};

struct State {
    bool ok = false;           // false when the socket could not be read
    QList<Link> links;
    QList<Address> addresses;
    QList<Route> routes;       // main table, unicast only
};

State dump();

// The multicast groups a monitor joins: links, IPv4/IPv6 addresses, routes.
unsigned monitorGroups();

} // namespace Rtnetlink
