#pragma once

#include "network/DiagnosticReport.h"
#include "network/NetworkPathState.h"
#include "network/ResolveConnect.h"
#include "network/ThroughputProbe.h"
#include "platform/WifiLink.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What a diagnosis measures with, so each source can be replaced in tests.
struct DiagnosisEnvironment {
    // One reading of the network path; `done` on `context`'s thread.
    std::function<void(QObject *context, std::function<void(const NetworkPathState &)> done)> readPath;
    // Resolves a "_rfb._tcp" service name in "local." (IPv4 first, then any
    // address), giving up after timeoutSeconds per attempt.
    std::function<void(const QString &serviceName, double timeoutSeconds, QObject *context,
                       ResolveConnect::ResolveHandler done)>
        resolveService;
    // The association of a Wi-Fi interface; none without one.
    std::function<std::optional<WifiReading>(const QString &interfaceName)> readWifi;
    // How long the greeting is read for.
    ThroughputProbe::Timing throughputTiming = ThroughputProbe::standard;

    // The kernel, NetworkManager on the system bus, Avahi and nl80211.
    static DiagnosisEnvironment system();
};

// Runs the probes of one diagnosis one after the other and hands back the
// report with its verdict. Never fails: every failure shows in the probes.
namespace NetworkDiagnostics {

// `done` runs once on `context`'s thread, unless `context` is gone first.
// An empty but present bonjourName still runs the mDNS probe.
void run(const QString &host, quint16 port, const std::optional<QString> &bonjourName, QObject *context,
         std::function<void(const DiagnosticReport &)> done,
         const DiagnosisEnvironment &environment = DiagnosisEnvironment::system());

// How a view starts a diagnosis: run() on this machine's network, or one
// held back by a test.
using Runner = std::function<void(const QString &host, quint16 port, const std::optional<QString> &bonjourName,
                                  QObject *context, std::function<void(const DiagnosticReport &)> done)>;
Runner systemRunner();

} // namespace NetworkDiagnostics
