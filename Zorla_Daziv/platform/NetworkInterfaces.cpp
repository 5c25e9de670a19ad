/*
 * Gathers IPv4 addresses from getifaddrs and default routes from /proc/net/route into a Snapshot,
 * and picks from it the address other local devices can reach. primaryIPv4 walks the default
 * routes by rising metric and takes the first usable address on each route's interface. With none,
 * it takes the first usable address on an interface backed by a device. usable() is the filter
 * both passes share.
 */
#include "platform/NetworkInterfaces.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

namespace NetworkInterfaces {

namespace {

// The "up" bit of the Flags column; routes without it are skipped.
constexpr unsigned routeUp = 0x1; // RTF_UP

bool usable(const Address &a)
{
    // Addresses that are down, loopback, empty, link-local (169.254.x.x) or on a virtual interface
    // are refused.
    return a.up && !a.loopback && !a.ipv4.isEmpty() && !a.ipv4.startsWith(QLatin1String("169.254."))
           && !isVirtualInterfaceName(a.interfaceName);
}

std::optional<QString> firstUsableOn(const Snapshot &snapshot, const QString &interfaceName)
{
    for (const Address &a : snapshot.addresses) {
        if (a.interfaceName == interfaceName && usable(a))
            return a.ipv4;
    }
    return std::nullopt;
}

} // namespace

bool isVirtualInterfaceName(const QString &name)
{
    // Matched as name prefixes, so "wg0" and "docker0" count as virtual, as does any other name
    // that starts with these letters.
    static const char *const prefixes[] = {"docker", "br-",    "veth",  "virbr",  "tun",  "tap",       "wg",
                                           "vboxnet", "vmnet", "lxcbr", "lxdbr",  "podman", "cni", "tailscale"};
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char *p) { return name.startsWith(QLatin1String(p)); });
}

std::optional<QString> primaryIPv4(const Snapshot &snapshot)
{
    QList<DefaultRoute> routes = snapshot.defaultRoutes;
    // Stable, so routes with equal metrics keep the route table's order: with eth0 at 100 and
    // wlan0 at 600, eth0's address is tried first.
    std::stable_sort(routes.begin(), routes.end(),
                     [](const DefaultRoute &a, const DefaultRoute &b) { return a.metric < b.metric; });
    for (const DefaultRoute &route : routes) {
        if (auto address = firstUsableOn(snapshot, route.interfaceName))
            return address;
    }
    for (const Address &a : snapshot.addresses) {
        if (a.hardware && usable(a))
            return a.ipv4;
    }
    return std::nullopt;
}

QList<DefaultRoute> parseDefaultRoutes(const QByteArray &procNetRoute)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask …, hex fields.
    QList<DefaultRoute> routes;
    const QList<QByteArray> lines = procNetRoute.split('\n');
    // Starts at 1 because the first line is the column header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified() turns the tab separators into single spaces before the split.
        const QList<QByteArray> f = lines.at(i).simplified().split(' ');
        if (f.size() < 8)
            continue;
        bool flagsOk = false, metricOk = false;
        const unsigned flags = f.at(3).toUInt(&flagsOk, 16);
        // Metric is decimal, unlike the hex Destination, Flags and Mask columns.
        const quint32 metric = f.at(6).toUInt(&metricOk, 10);
        if (!flagsOk || !metricOk || !(flags & routeUp))
            continue;
        if (f.at(1) != "00000000" || f.at(7) != "00000000")
            continue;
        routes.append({QString::fromLocal8Bit(f.at(0)), metric});
    }
    return routes;
}

Snapshot snapshot()
{
    Snapshot result;
    struct ifaddrs *list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
                continue;
            char host[NI_MAXHOST] = {};
            // The sockaddr_in size matches the AF_INET filter above; NI_NUMERICHOST gives dotted
            // text without any name lookup.
            if (::getnameinfo(entry->ifa_addr, sizeof(struct sockaddr_in), host, sizeof host, nullptr, 0,
                              NI_NUMERICHOST)
                != 0)
                continue;
            Address a;
            a.interfaceName = QString::fromLocal8Bit(entry->ifa_name);
            a.ipv4 = QString::fromLatin1(host);
            a.up = entry->ifa_flags & IFF_UP;
            a.loopback = entry->ifa_flags & IFF_LOOPBACK;
            // True when sysfs has a device entry for the interface; virtual interfaces such as
            // loopback or bridges usually have none.
            a.hardware = QFileInfo::exists(QStringLiteral("/sys/class/net/%1/device").arg(a.interfaceName));
            result.addresses.append(a);
        }
        ::freeifaddrs(list);
    }
    QFile routes(QStringLiteral("/proc/net/route"));
    // An unreadable route file leaves defaultRoutes empty, so primaryIPv4 goes straight to its
    // hardware pass.
    if (routes.open(QIODevice::ReadOnly))
        result.defaultRoutes = parseDefaultRoutes(routes.readAll());
    return result;
}

} // namespace NetworkInterfaces
