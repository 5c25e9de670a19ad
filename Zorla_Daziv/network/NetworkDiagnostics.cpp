/*
 * Runs one network diagnosis as a chain of asynchronous steps: the path reading, an optional mDNS
 * resolve, and a TCP reachability check. Latency samples and a throughput read follow when the
 * target is reachable, then the Wi-Fi link. Each step is started from the previous step's
 * callback. Results collect in optional probe fields, which finish() turns into a report and
 * verdict before the run deletes itself. DiagnosisEnvironment::system() supplies the real sources,
 * and run() parents each run to the caller's context.
 */
#include "network/NetworkDiagnostics.h"

#include "network/PathReader.h"
#include "network/ProbeResults.h"
#include "network/ThroughputProbe.h"
#include "platform/MeteredReader.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

// If no path reading arrives within this time, the run goes on with the default path snapshot.
constexpr int pathWaitMs = 500;
constexpr double resolveTimeoutSeconds = 5.0;
constexpr double reachTimeoutSeconds = 3.0;
constexpr double sampleTimeoutSeconds = 2.0;
constexpr int latencySamples = 5;
constexpr int samplePauseMs = 80;

// One diagnosis, step by step; a child of the caller's context, so it ends
// with it. Each step starts the next from its own answer.
class DiagnosisRun : public QObject
{
public:
    DiagnosisRun(const QString &host, quint16 port, const std::optional<QString> &bonjourName, QObject *context,
                 std::function<void(const DiagnosticReport &)> done, DiagnosisEnvironment environment)
        : QObject(context)
        , m_target(host)
        , m_port(port)
        , m_bonjourName(bonjourName)
        , m_done(std::move(done))
        , m_env(std::move(environment))
    {
    }

    void start()
    {
        // The timer and the reader race; takePath keeps whichever comes first and ignores the
        // other.
        QTimer::singleShot(pathWaitMs, this, [this] { takePath(nullptr); });
        m_env.readPath(this, [this](const NetworkPathState &state) { takePath(&state); });
    }

private:
    void takePath(const NetworkPathState *state)
    {
        if (m_pathTaken)
            return;
        m_pathTaken = true;
        // A timed-out reading leaves the snapshot at its defaults, with no Wi-Fi interface name.
        if (state) {
            m_path.interface = state->primaryType();
            m_path.isExpensive = state->isExpensive;
            m_path.isConstrained = state->isConstrained;
            m_path.status = state->satisfied ? NetworkPathSnapshot::Status::satisfied
                                             : NetworkPathSnapshot::Status::unsatisfied;
            m_wifiInterface = state->firstNameOf(InterfaceType::WiFi);
        }
        // Let the caller's stack unwind before the network steps begin.
        QTimer::singleShot(0, this, [this] { resolveName(); });
    }

    void resolveName()
    {
        // Without a name the mDNS probe is left out of the report.
        if (!m_bonjourName) {
            reach();
            return;
        }
        m_clock.start();
        m_env.resolveService(*m_bonjourName, resolveTimeoutSeconds, this,
                             [this](std::optional<ResolveConnect::Resolved> resolved) {
                                 // A found host replaces the target, so the TCP probes and the
                                 // report's host use the resolved address.
                                 const bool found = resolved && !resolved->host.isEmpty();
                                 m_mdns = ProbeResults::mdns(found ? std::optional<qint64>(m_clock.elapsed()) : std::nullopt);
                                 if (found)
                                     m_target = resolved->host;
                                 reach();
                             });
    }

    void connectTime(double timeoutSeconds, std::function<void(std::optional<qint64>)> then)
    {
        ResolveConnect::tcpConnectTime(m_target, m_port, timeoutSeconds, this, std::move(then));
    }

    void reach()
    {
        connectTime(reachTimeoutSeconds, [this](std::optional<qint64> ms) {
            m_reach = ProbeResults::reachability(ms);
            // An unreachable target skips latency and throughput.
            if (ms)
                sample();
            else
                wifi();
        });
    }

    void sample()
    {
        // Counts attempts, not answers: with two of five timing out, latency gets three samples.
        if (m_sampled == latencySamples) {
            m_latency = ProbeResults::latency(m_samples);
            throughput();
            return;
        }
        ++m_sampled;
        connectTime(sampleTimeoutSeconds, [this](std::optional<qint64> ms) {
            if (ms)
                m_samples.append(*ms);
            // The pause follows every attempt, failed ones included.
            QTimer::singleShot(samplePauseMs, this, [this] { sample(); });
        });
    }

    void throughput()
    {
        // With port 0 nothing is read; the throughput probe is made directly.
        if (m_port == 0) {
            m_throughput = ProbeResults::throughput(0, true);
            wifi();
            return;
        }
        // The throughput probe is given no context, so its callback checks that the run still
        // exists before touching it.
        QPointer<DiagnosisRun> self(this);
        ThroughputProbe::start(m_target, m_port, [self](qint64 bytes) {
            if (!self)
                return;
            self->m_throughput = ProbeResults::throughput(bytes);
            self->wifi();
        }, m_env.throughputTiming);
    }

    void wifi()
    {
        // The Wi-Fi link is read only on a Wi-Fi path, using the interface name from the path
        // reading.
        if (m_path.interface == InterfaceType::WiFi)
            m_wifi = ProbeResults::wifi(m_env.readWifi(m_wifiInterface));
        finish();
    }

    void finish()
    {
        DiagnosticReport report;
        report.host = m_target;
        report.port = m_port;
        report.probes.append(ProbeResults::path(m_path));
        // The path comes first, then the steps that ran, in order; steps that did not run are left
        // out.
        for (const std::optional<ProbeResult> *p : {&m_mdns, &m_reach, &m_latency, &m_throughput, &m_wifi}) {
            if (*p)
                report.probes.append(**p);
        }
        const bool reachable = m_reach && m_reach->status == ProbeResult::Status::ok;
        report.verdict = ProbeResults::verdict(report.probes, reachable);
        // Stamped in UTC when the report is assembled.
        report.startedAt = QDateTime::currentDateTimeUtc();
        // The callback is moved into a local before deleteLater, which deletes only once control
        // is back in the event loop, so done runs while the run is still alive.
        const auto done = std::move(m_done);
        deleteLater();
        if (done)
            done(report);
    }

    // Starts as the given host; replaced by the mDNS result when one is found.
    QString m_target;
    quint16 m_port;
    std::optional<QString> m_bonjourName;
    std::function<void(const DiagnosticReport &)> m_done;
    DiagnosisEnvironment m_env;
    bool m_pathTaken = false;
    ProbeResults::PathProbeSnapshot m_path;
    QString m_wifiInterface;
    QElapsedTimer m_clock;
    std::optional<ProbeResult> m_mdns, m_reach, m_latency, m_throughput, m_wifi;
    QList<qint64> m_samples;
    int m_sampled = 0;
};

} // namespace

DiagnosisEnvironment DiagnosisEnvironment::system()
{
    DiagnosisEnvironment env;
    env.readPath = [](QObject *context, std::function<void(const NetworkPathState &)> done) {
        // The reader lives until its answer (or the context) is gone.
        auto metered = std::make_shared<MeteredReader>(QDBusConnection::systemBus());
        auto reader = std::make_shared<PathReader>(PathReader::systemSources(), metered.get());
        reader->read(context, [metered, reader, done](const NetworkPathState &state) { done(state); });
    };
    env.resolveService = [](const QString &name, double timeoutSeconds, QObject *context,
                            ResolveConnect::ResolveHandler done) {
        // Only the name is set; the rest of the endpoint keeps its defaults.
        ResolveConnect::ServiceEndpoint endpoint;
        endpoint.name = name;
        ResolveConnect::resolveEndpoint(endpoint, timeoutSeconds, context, std::move(done));
    };
    env.readWifi = &WifiLink::read;
    return env;
}

namespace NetworkDiagnostics {

// The run is parented to context and frees itself in finish(), or goes with context.
void run(const QString &host, quint16 port, const std::optional<QString> &bonjourName, QObject *context,
         std::function<void(const DiagnosticReport &)> done, const DiagnosisEnvironment &environment)
{
    (new DiagnosisRun(host, port, bonjourName, context, std::move(done), environment))->start();
}

Runner systemRunner()
{
    return [](const QString &host, quint16 port, const std::optional<QString> &bonjourName, QObject *context,
              std::function<void(const DiagnosticReport &)> done) {
        // Uses the default system environment.
        run(host, port, bonjourName, context, std::move(done));
    };
}

} // namespace NetworkDiagnostics
