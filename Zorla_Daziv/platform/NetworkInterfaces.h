#pragma once

#include <QList>
#include <QString>

#include <optional>

// What the kernel says about this machine's IPv4 interfaces and default
// routes, and the choice of the address that other devices on the local
// network reach it at. The choice is a pure function so it can be tested on
// any layout.
namespace NetworkInterfaces {

struct Address {
    QString interfaceName;
    QString ipv4;            // dotted text
    bool up = false;
    bool loopback = false;
    bool hardware = false;   // backed by a device (/sys/class/net/<name>/device)
};

struct DefaultRoute {
    QString interfaceName;
    quint32 metric = 0;
};

struct Snapshot {
    QList<Address> addresses;      // in the kernel's interface-list order
    QList<DefaultRoute> defaultRoutes;
};

// Reads getifaddrs and /proc/net/route; a failure gives an empty part.
Snapshot snapshot();

// Interfaces of containers, bridges, tunnels and VPNs, whose addresses other
// devices on the local network cannot reach.
bool isVirtualInterfaceName(const QString &name);

// The address of the usable interface that carries the default route with
// the lowest metric; without one, the first up, non-loopback hardware
// interface's. Link-local addresses and virtual interfaces never count.
std::optional<QString> primaryIPv4(const Snapshot &snapshot);

// Parses the text of /proc/net/route into its IPv4 default routes.
QList<DefaultRoute> parseDefaultRoutes(const QByteArray &procNetRoute);

} // namespace NetworkInterfaces
