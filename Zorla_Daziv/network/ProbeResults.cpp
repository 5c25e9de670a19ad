/*
 * Maps each diagnostic measurement to a ProbeResult carrying a status from fixed thresholds, an
 * English value, and a localization key with arguments; shown later renders that key in the
 * current language, and verdict folds all results into one DiagnosticVerdict. Band and channel
 * helpers turn a Wi-Fi centre frequency into the texts the wifi result uses.
 */
#include "network/ProbeResults.h"

#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"

#include <algorithm>

namespace ProbeResults {

namespace {

using Kind = ProbeResult::Kind;
using Status = ProbeResult::Status;

// Separator between the parts of a latency or Wi-Fi value, a middle dot with spaces.
const QString dot = QStringLiteral(" \u00B7 ");
const QString dash = QStringLiteral("\u2014");

QString ms(qint64 value)
{
    return QString::number(value) + QStringLiteral(" ms");
}

QString valueKey(const char *name)
{
    return QStringLiteral("remote.diagnose.value.") + QLatin1String(name);
}

// The key of an interface's name in the window.
QString interfaceKey(std::optional<InterfaceType> type)
{
    // An empty key, which shown renders as a dash.
    if (!type)
        return {};
    switch (*type) {
    case InterfaceType::WiredEthernet:
        return valueKey("ethernet");
    case InterfaceType::WiFi:
        return valueKey("wifiInterface");
    case InterfaceType::Cellular:
        return valueKey("cellular");
    case InterfaceType::Loopback:
        return valueKey("loopback");
    case InterfaceType::Other:
        break;
    }
    return valueKey("otherInterface");
}

// A fixed word of the API and its key for the window.
ProbeResult word(Kind kind, Status status, const QString &english, const char *name)
{
    return ProbeResult::make(kind, status, english, valueKey(name));
}

// The verdict's title comes from key and its detail from key plus ".detail".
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
    // Reached only for a value outside the listed enumerators.
    return QStringLiteral("Unknown");
}

ProbeResult path(const PathProbeSnapshot &s)
{
    // parts holds the English words for the API value and shownParts the matching keys for the
    // window, appended in step.
    QStringList parts{interfaceName(s.interface)};
    // The window joins the words of these keys; none stands for "—".
    QList<QVariant> shownParts{interfaceKey(s.interface)};
    if (s.isExpensive) {
        parts.append(QStringLiteral("expensive"));
        shownParts.append(valueKey("expensive"));
    }
    if (s.isConstrained) {
        parts.append(QStringLiteral("low-data mode"));
        shownParts.append(valueKey("lowData"));
    }
    // A failing path beats everything; otherwise an expensive, constrained or cellular path only
    // warns.
    Status status = Status::ok;
    if (s.status != NetworkPathSnapshot::Status::satisfied)
        status = Status::fail;
    else if (s.isExpensive || s.isConstrained || s.interface == InterfaceType::Cellular)
        status = Status::warning;
    return ProbeResult::make(Kind::path, status, parts.join(QStringLiteral(", ")), valueKey("parts"), shownParts);
}

ProbeResult mdns(std::optional<qint64> elapsedMs)
{
    if (!elapsedMs)
        return word(Kind::mdns, Status::fail, QStringLiteral("timeout"), "timeout");
    // Over 2000 ms warns: 2300 ms gives warning, 800 ms ok.
    return ProbeResult::make(Kind::mdns, *elapsedMs > 2000 ? Status::warning : Status::ok, ms(*elapsedMs),
                             valueKey("milliseconds"), {*elapsedMs});
}

ProbeResult reachability(std::optional<qint64> connectMs)
{
    if (!connectMs)
        return word(Kind::reachability, Status::fail, QStringLiteral("no answer"), "noAnswer");
    // A connect time is ok whatever its length.
    return ProbeResult::make(Kind::reachability, Status::ok, ms(*connectMs), valueKey("milliseconds"), {*connectMs});
}

ProbeResult latency(QList<qint64> samples)
{
    if (samples.isEmpty())
        return word(Kind::latency, Status::fail, QStringLiteral("no samples"), "noSamples");
    // The sorted copy gives the upper median and the spread: {10, 12, 30, 40} has median 30 (index
    // 2) and jitter 30.
    std::sort(samples.begin(), samples.end());
    const qint64 median = samples.at(samples.size() / 2);
    const qint64 jitter = samples.last() - samples.first();
    Status status = Status::ok;
    // Median 160 fails; median 40 with jitter 90 warns.
    if (median > 150)
        status = Status::fail;
    else if (median > 50 || jitter > 80)
        status = Status::warning;
    return ProbeResult::make(Kind::latency, status,
                             QStringLiteral("median ") + ms(median) + dot + QStringLiteral("jitter ") + ms(jitter),
                             valueKey("latency"), {median, jitter});
}

ProbeResult throughput(qint64 bytes, bool badPort)
{
    if (badPort)
        return word(Kind::throughput, Status::fail, QStringLiteral("bad port"), "badPort");
    // An RFB server's first message, its version, is 12 bytes.
    if (bytes > 11)
        return ProbeResult::make(Kind::throughput, Status::ok, QString::number(bytes) + QStringLiteral(" bytes (handshake ok)"),
                                 valueKey("handshakeOk"), {bytes});
    // 1 to 11 bytes means the version message was cut short.
    if (bytes > 0)
        return ProbeResult::make(Kind::throughput, Status::warning,
                                 QString::number(bytes) + QStringLiteral(" bytes (partial handshake)"),
                                 valueKey("handshakePartial"), {bytes});
    return word(Kind::throughput, Status::warning, QStringLiteral("no data"), "noData");
}

ProbeResult wifi(const std::optional<WifiReading> &reading)
{
    // Having no Wi-Fi reading is ok, not a failure, so a wired machine's verdict is not lowered by
    // it.
    if (!reading || reading->ssid.isEmpty())
        return ProbeResult::make(Kind::wifi, Status::ok, dash);
    const int signal = reading->signalDbm;
    Status status = Status::ok;
    // -85 dBm fails, -75 warns, -65 is ok.
    if (signal < -80)
        status = Status::fail;
    else if (signal < -70)
        status = Status::warning;
    // Example: SSID Home at 5180 MHz and -62 dBm gives "Home · -62 dBm · ch 36 (5 GHz)".
    const QString value = reading->ssid + dot + QString::number(signal) + QStringLiteral(" dBm") + dot + QStringLiteral("ch ")
                          + QString::number(wifiChannel(reading->frequencyMHz)) + QStringLiteral(" (")
                          + wifiBand(reading->frequencyMHz) + QLatin1Char(')');
    // The fourth argument stays the raw frequency; shown swaps it for shownBand's text.
    return ProbeResult::make(Kind::wifi, status, value, valueKey("wifi"),
                             {reading->ssid, signal, wifiChannel(reading->frequencyMHz), reading->frequencyMHz});
}

QString shownBand(int f)
{
    const QLocale numbers = NumberTexts::current();
    QString figure;
    // Same ranges as wifiBand, with the figure written by the current locale's number rules.
    if (f > 0 && f < 3000)
        figure = NumberTexts::decimal(numbers, 2.4);
    else if (f >= 4900 && f <= 5900)
        figure = NumberTexts::integer(numbers, 5);
    else if (f >= 5925)
        figure = NumberTexts::integer(numbers, 6);
    else if (f <= 0)
        return dash;
    else
        figure = NumberTexts::decimal(numbers, f / 1000.0);
    return localized(valueKey("gigahertz"), {figure});
}

QString shown(const ProbeResult &probe)
{
    if (probe.shownKey.isEmpty())
        return probe.value;
    if (probe.shownKey == valueKey("parts")) {
        QStringList words;
        // Each argument is a key; an empty one, from no interface, becomes a dash.
        for (const QVariant &key : probe.shownArgs)
            words.append(key.toString().isEmpty() ? dash : localized(key.toString()));
        return words.join(localized(valueKey("separator")));
    }
    QList<QVariant> args = probe.shownArgs;
    // Only a wifi result with its four arguments has a band to localize.
    if (probe.kind == Kind::wifi && args.size() == 4)
        args[3] = shownBand(args.at(3).toInt());
    return localized(probe.shownKey, args);
}

QString wifiBand(int f)
{
    // Frequencies between bands fall through to the decimal form: 3700 gives "3.7 GHz", and 5910
    // gives "5.9 GHz".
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
    // 2.4 GHz band: 2437 MHz gives (2437 - 2407) / 5 = 6.
    if (f >= 2412 && f < 2484)
        return (f - 2407) / 5;
    // 4.9 GHz range: 4920 MHz gives 184.
    if (f >= 4910 && f <= 4980)
        return (f - 4000) / 5;
    // 5 GHz band: 5180 MHz gives 36.
    if (f >= 5000 && f < 5925)
        return (f - 5000) / 5;
    if (f == 5935)
        return 2;
    // 6 GHz band: 5955 MHz gives 1; other frequencies from 5925 to 5950 give 0.
    if (f > 5950 && f <= 7125)
        return (f - 5950) / 5;
    return 0;
}

DiagnosticVerdict verdict(const QList<ProbeResult> &probes, bool portReachable)
{
    using Signal = DiagnosticVerdict::Signal;
    // A closed port decides the verdict before any probe is looked at.
    if (!portReachable)
        return verdictFor(QStringLiteral("remote.diagnose.verdict.portDown"), Signal::fail);
    Status worst = Status::ok;
    // std::max takes the highest Status by declared order; an empty list leaves ok.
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
    // fail, or any value outside the switch, ends here as networkBad.
    return verdictFor(QStringLiteral("remote.diagnose.verdict.networkBad"), Signal::fail);
}

} // namespace ProbeResults
