#pragma once

#include <QString>

#include <optional>

// The association of one Wi-Fi interface, read from the kernel's nl80211
// family: network name, the access point's signal in dBm and the channel's
// centre frequency in MHz.
struct WifiReading {
    QString ssid;
    int signalDbm = 0;
    int frequencyMHz = 0;   // 0 when the kernel gave none
};

namespace WifiLink {

// None when the interface is not a Wi-Fi device, is not associated, or has
// no network name or no access-point signal. A local kernel query.
std::optional<WifiReading> read(const QString &interfaceName);

} // namespace WifiLink
