#pragma once

#include "network/NetworkPathSnapshot.h"
#include "platform/InterfaceType.h"
#include "platform/Rtnetlink.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One reading of the network path: the usable interfaces in the order the
// path prefers them and what they can carry. Both the published snapshot and
// the diagnosis's path probe are made from it.
struct NetworkPathState {
    struct Interface {
        QString name;
        InterfaceType type = InterfaceType::Other;
    };

    bool satisfied = false;
    QList<Interface> available;
    bool supportsIPv4 = false;
    bool supportsIPv6 = false;
    bool supportsDNS = false;
    bool isExpensive = false;
    bool isConstrained = false;   // no low-data mode on this platform

    bool uses(InterfaceType type) const;
    // First of wired, Wi-Fi, cellular, loopback, other that the path uses.
    std::optional<InterfaceType> primaryType() const;
    // The name of the first available interface of that type.
    QString firstNameOf(InterfaceType type) const;

    NetworkPathSnapshot snapshot(const QDateTime &observedAt) const;

    // Available interfaces are up, running, not loopback and hold an address;
    // they are ordered by their lowest default-route metric (those without a
    // default route last), then by index. The path is satisfied when one of
    // them holds an IPv4 address outside 169.254/16 or a global IPv6 address.
    using Classifier = std::function<InterfaceType(const Rtnetlink::Link &)>;
    static NetworkPathState build(const Rtnetlink::State &kernel, const Classifier &classify, bool hasNameserver);
};
