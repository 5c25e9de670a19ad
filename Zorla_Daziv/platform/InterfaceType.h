#pragma once

#include <QString>

// The kind of a network interface, as the path and the diagnosis name it.
enum class InterfaceType { WiredEthernet, WiFi, Cellular, Loopback, Other };

namespace InterfaceTypes {

// What a link is, from its flags and its folder under `sysClassNet`
// (/sys/class/net): a "wireless" folder or DEVTYPE=wlan is Wi-Fi,
// DEVTYPE=wwan cellular, other Ethernet hardware (a "device" link) wired,
// the loopback flag loopback; everything else (bridges, tunnels, veth) other.
InterfaceType classify(const QString &name, unsigned linkFlags, unsigned short linkType,
                       const QString &sysClassNet = QStringLiteral("/sys/class/net"));

} // namespace InterfaceTypes
