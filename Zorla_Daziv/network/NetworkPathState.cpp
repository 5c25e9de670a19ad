/*
 * Condenses one kernel dump of links, addresses and routes into a NetworkPathState: build picks
 * and orders the usable interfaces and works out satisfied and IP-version support, and snapshot
 * copies the result into the published form. The query helpers uses, primaryType and firstNameOf
 * read only the available list, so their answers follow its preference order.
 */
#include "network/NetworkPathState.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// IPv4 counts unless link-local or loopback; IPv6 must also have universe scope, so an fe80:: or
// site-scoped address never satisfies the path.
bool isUsableAddress(const Rtnetlink::Address &a)
{
    if (a.address.protocol() == QAbstractSocket::IPv4Protocol)
        return !a.address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16) && !a.address.isLoopback();
    return a.scope == RT_SCOPE_UNIVERSE && !a.address.isLinkLocal() && !a.address.isLoopback();
}

} // namespace

bool NetworkPathState::uses(InterfaceType type) const
{
    return std::any_of(available.begin(), available.end(), [type](const Interface &i) { return i.type == type; });
}

std::optional<InterfaceType> NetworkPathState::primaryType() const
{
    for (InterfaceType type : {InterfaceType::WiredEthernet, InterfaceType::WiFi, InterfaceType::Cellular,
                               InterfaceType::Loopback, InterfaceType::Other}) {
        if (uses(type))
            return type;
    }
    return std::nullopt;
}

QString NetworkPathState::firstNameOf(InterfaceType type) const
{
    for (const Interface &i : available) {
        if (i.type == type)
            return i.name;
    }
    return {};
}

NetworkPathSnapshot NetworkPathState::snapshot(const QDateTime &observedAt) const
{
    NetworkPathSnapshot s;
    // build never yields requiresConnection, so a state maps only to satisfied or unsatisfied.
    s.status = satisfied ? NetworkPathSnapshot::Status::satisfied : NetworkPathSnapshot::Status::unsatisfied;
    s.isExpensive = isExpensive;
    s.isConstrained = isConstrained;
    s.supportsIPv4 = supportsIPv4;
    s.supportsIPv6 = supportsIPv6;
    s.supportsDNS = supportsDNS;
    s.usesWiFi = uses(InterfaceType::WiFi);
    s.usesWired = uses(InterfaceType::WiredEthernet);
    s.usesCellular = uses(InterfaceType::Cellular);
    for (const Interface &i : available)
        s.interfaceNames.append(i.name);
    s.observedAt = observedAt;
    return s;
}

NetworkPathState NetworkPathState::build(const Rtnetlink::State &kernel, const Classifier &classify, bool hasNameserver)
{
    NetworkPathState state;
    // A failed dump gives the default state: unsatisfied, no interfaces.
    if (!kernel.ok)
        return state;
    QHash<int, int> addressCount;
    QHash<int, bool> usableAddress;
    for (const Rtnetlink::Address &a : kernel.addresses) {
        // Every address counts here, link-local too, so a link holding only fe80:: is still
        // available though it cannot satisfy the path.
        ++addressCount[a.index];
        if (isUsableAddress(a))
            usableAddress[a.index] = true;
    }
    // Links without a default route keep this maximum and sort after all routed ones.
    constexpr quint64 noRoute = std::numeric_limits<quint64>::max();
    QHash<int, quint64> bestMetric;
    for (const Rtnetlink::Route &r : kernel.routes) {
        if (r.isDefault && r.outputIndex > 0)
            bestMetric[r.outputIndex] = std::min<quint64>(bestMetric.value(r.outputIndex, noRoute), r.metric);
    }

    QList<Rtnetlink::Link> links;
    for (const Rtnetlink::Link &l : kernel.links) {
        const bool usable = (l.flags & IFF_UP) && (l.flags & IFF_RUNNING) && !(l.flags & IFF_LOOPBACK)
                            && addressCount.value(l.index) > 0;
        if (usable)
            links.append(l);
    }
    // Example: eth0 (index 2, metric 100), wlan0 (index 3, metric 600) and a routeless veth (index
    // 5) sort as eth0, wlan0, veth; equal metrics fall back to index.
    std::sort(links.begin(), links.end(), [&](const Rtnetlink::Link &a, const Rtnetlink::Link &b) {
        const quint64 ma = bestMetric.value(a.index, noRoute), mb = bestMetric.value(b.index, noRoute);
        return ma != mb ? ma < mb : a.index < b.index;
    });

    QHash<int, bool> isAvailable;
    for (const Rtnetlink::Link &l : links) {
        state.available.append({l.name, classify(l)});
        isAvailable[l.index] = true;
        state.satisfied = state.satisfied || usableAddress.value(l.index);
    }
    for (const Rtnetlink::Route &r : kernel.routes) {
        // A default route with no output index still counts; one through an unavailable link does
        // not.
        if (!r.isDefault || (r.outputIndex > 0 && !isAvailable.value(r.outputIndex)))
            continue;
        state.supportsIPv4 = state.supportsIPv4 || r.family == AF_INET;
        state.supportsIPv6 = state.supportsIPv6 || r.family == AF_INET6;
    }
    state.supportsDNS = hasNameserver;
    return state;
}
