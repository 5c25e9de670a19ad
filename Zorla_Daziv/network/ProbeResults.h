#pragma once

#include "network/DiagnosticReport.h"
#include "network/NetworkPathSnapshot.h"
#include "platform/InterfaceType.h"
#include "platform/WifiLink.h"

#include <QList>

#include <optional>

// Turns each probe's measurement into its result: status by the thresholds,
// value in the fixed English texts the API returns, and the raw figures the
// window writes in the language shown. Pure functions.
namespace ProbeResults {

// The diagnosis's view of the path.
struct PathProbeSnapshot {
    std::optional<InterfaceType> interface;
    bool isExpensive = false;
    bool isConstrained = false;
    NetworkPathSnapshot::Status status = NetworkPathSnapshot::Status::requiresConnection;
};

// "Ethernet", "Wi-Fi", "Cellular", "Loopback", "Other"; "—" for none.
QString interfaceName(std::optional<InterfaceType> type);

ProbeResult path(const PathProbeSnapshot &snapshot);
// Milliseconds of the resolution, none when nothing resolved.
ProbeResult mdns(std::optional<qint64> elapsedMs);
ProbeResult reachability(std::optional<qint64> connectMs);
// The kept connect times, in any order.
ProbeResult latency(QList<qint64> samplesMs);
// Bytes the server sent by itself; `badPort` when the port could not be dialled.
ProbeResult throughput(qint64 bytes, bool badPort = false);
// None: no Wi-Fi device or no association.
ProbeResult wifi(const std::optional<WifiReading> &reading);

// The band of a centre frequency: below 3,000 MHz "2.4 GHz", 4,900–5,900 MHz
// "5 GHz", 5,925 MHz and up "6 GHz"; a frequency between the bands in GHz
// with one decimal ("3.7 GHz"); "—" for none.
QString wifiBand(int frequencyMHz);
// The band as the current language writes it: "2,4 GHz" in German.
QString shownBand(int frequencyMHz);
// A result's value for the window, in the current language: its unit words,
// decimal sign and grouping ("Median 8 ms · Jitter 1.204 ms").
QString shown(const ProbeResult &probe);

// The IEEE 802.11 channel number of a centre frequency; 0 when unknown.
int wifiChannel(int frequencyMHz);

// Port-down whenever the port is not reachable; otherwise the worst status
// over every result (none counts as ok) decides.
DiagnosticVerdict verdict(const QList<ProbeResult> &probes, bool portReachable);

} // namespace ProbeResults
