#include "network/ProbeResults.h"

#include "l10n/TextLookup.h"

#include <algorithm>

namespace ProbeResults {

namespace {

using Kind = ProbeResult::Kind;
using Status = ProbeResult::Status;

const QString dot = QStringLiteral(" \u00B7 ");
const QString dash = QStringLiteral("\u2014");

QString ms(qint64 value)
{
    return QString::number(value) + QStringLiteral(" ms");
}

DiagnosticVerdict verdictFor(const QString &key, DiagnosticVerdict::Signal signal)
{
    return {localized(key), localized(key + QStringLiteral(".detail")), signal};
}

} // namespace

QString interfaceName(std::optional<InterfaceType> type)
{
    if (!type)
        return dash;
    switch (*type) {
    case InterfaceType::WiredEthernet:
        return QStringLiteral("Ethernet");
    case InterfaceType::WiFi:
        return QStringLiteral("Wi-Fi");
    case InterfaceType::Cellular:
        return QStringLiteral("Cellular");
    case InterfaceType::Loopback:
        return QStringLiteral("Loopback");
    case InterfaceType::Other:
        return QStringLiteral("Other");
    }
    return QStringLiteral("Unknown");
}

ProbeResult path(const PathProbeSnapshot &s)
{
    QStringList parts{interfaceName(s.interface)};
    if (s.isExpensive)
        parts.append(QStringLiteral("expensive"));
    if (s.isConstrained)
        parts.append(QStringLiteral("low-data mode"));
    Status status = Status::ok;
    if (s.status != NetworkPathSnapshot::Status::satisfied)
        status = Status::fail;
    else if (s.isExpensive || s.isConstrained || s.interface == InterfaceType::Cellular)
        status = Status::warning;
    return ProbeResult::make(Kind::path, status, parts.join(QStringLiteral(", ")));
}

ProbeResult mdns(std::optional<qint64> elapsedMs)
{
    if (!elapsedMs)
        return ProbeResult::make(Kind::mdns, Status::fail, QStringLiteral("timeout"));
    return ProbeResult::make(Kind::mdns, *elapsedMs > 2000 ? Status::warning : Status::ok, ms(*elapsedMs));
}

ProbeResult reachability(std::optional<qint64> connectMs)
{
    if (!connectMs)
        return ProbeResult::make(Kind::reachability, Status::fail, QStringLiteral("no answer"));
    return ProbeResult::make(Kind::reachability, Status::ok, ms(*connectMs));
}

ProbeResult latency(QList<qint64> samples)
{
    if (samples.isEmpty())
        return ProbeResult::make(Kind::latency, Status::fail, QStringLiteral("no samples"));
    std::sort(samples.begin(), samples.end());
    const qint64 median = samples.at(samples.size() / 2);
    const qint64 jitter = samples.last() - samples.first();
    Status status = Status::ok;
    if (median > 150)
        status = Status::fail;
    else if (median > 50 || jitter > 80)
        status = Status::warning;
    return ProbeResult::make(Kind::latency, status,
                             QStringLiteral("median ") + ms(median) + dot + QStringLiteral("jitter ") + ms(jitter));
}

ProbeResult throughput(qint64 bytes, bool badPort)
{
    if (badPort)
        return ProbeResult::make(Kind::throughput, Status::fail, QStringLiteral("bad port"));
    // An RFB server's first message, its version, is 12 bytes.
    if (bytes > 11)
        return ProbeResult::make(Kind::throughput, Status::ok, QString::number(bytes) + QStringLiteral(" bytes (handshake ok)"));
    if (bytes > 0)
        return ProbeResult::make(Kind::throughput, Status::warning,
                                 QString::number(bytes) + QStringLiteral(" bytes (partial handshake)"));
    return ProbeResult::make(Kind::throughput, Status::warning, QStringLiteral("no data"));
}

ProbeResult wifi(const std::optional<WifiReading> &reading)
{
    if (!reading || reading->ssid.isEmpty())
        return ProbeResult::make(Kind::wifi, Status::ok, dash);
    const int signal = reading->signalDbm;
    Status status = Status::ok;
    if (signal < -80)
        status = Status::fail;
    else if (signal < -70)
        status = Status::warning;
    const QString value = reading->ssid + dot + QString::number(signal) + QStringLiteral(" dBm") + dot + QStringLiteral("ch ")
                          + QString::number(wifiChannel(reading->frequencyMHz)) + QStringLiteral(" (")
                          + wifiBand(reading->frequencyMHz) + QLatin1Char(')');
    return ProbeResult::make(Kind::wifi, status, value);
}

QString wifiBand(int f)
{
    if (f > 0 && f < 3000)
        return QStringLiteral("2.4 GHz");
    if (f >= 4900 && f <= 5900)
        return QStringLiteral("5 GHz");
    if (f >= 5925)
        return QStringLiteral("6 GHz");
    if (f <= 0)
        return dash;
    return QString::number(f / 1000.0, 'f', 1) + QStringLiteral(" GHz");
}

int wifiChannel(int f)
{
    if (f == 2484)
        return 14;
    if (f >= 2412 && f < 2484)
        return (f - 2407) / 5;
    if (f >= 4910 && f <= 4980)
        return (f - 4000) / 5;
    if (f >= 5000 && f < 5925)
        return (f - 5000) / 5;
    if (f == 5935)
        return 2;
    if (f > 5950 && f <= 7125)
        return (f - 5950) / 5;
    return 0;
}

DiagnosticVerdict verdict(const QList<ProbeResult> &probes, bool portReachable)
{
    using Signal = DiagnosticVerdict::Signal;
    if (!portReachable)
        return verdictFor(QStringLiteral("remote.diagnose.verdict.portDown"), Signal::fail);
    Status worst = Status::ok;
    for (const ProbeResult &p : probes)
        worst = std::max(worst, p.status);
    switch (worst) {
    case Status::ok:
        return verdictFor(QStringLiteral("remote.diagnose.verdict.networkOk"), Signal::ok);
    case Status::warning:
        return verdictFor(QStringLiteral("remote.diagnose.verdict.networkMarginal"), Signal::warning);
    case Status::fail:
        break;
    }
    return verdictFor(QStringLiteral("remote.diagnose.verdict.networkBad"), Signal::fail);
}

} // namespace ProbeResults
