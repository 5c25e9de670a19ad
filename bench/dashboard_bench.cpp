// The dashboard with 200 services, shown offscreen at the popover's size.
//
// BM_DashboardStatusChanges: 20 status changes a second for 2 × 5 s, each a
//   run-state step of one service (stopped → starting → running → stopping
//   → stopped), so badges start and stop pulsing meanwhile.
// BM_DashboardAtRest: the page shown for 2 × 5 s with nothing changing; a
//   third of the services are running with health checks waiting, so their
//   badges pulse.
// BM_DashboardHidden: the page built, then hidden for 2 × 3 s.
// CPU is taken over the first span, turns over the second.
//
// Reported counters:
//   build_ms      making and showing the page with its 200 cards
//   max_turn_ms   the longest time the main thread was away from its event
//                 loop (a 1 ms timer's longest gap, less 1 ms)
//   cpu_percent   process CPU time over wall time while it ran, in % of one core
//   active_timers timers of the page running at the end (hidden: none may)

#include "BenchMain.h"
#include "platform/ProgramEnvironment.h"
#include "popover/dashboard/DashboardView.h"
#include "state/DazivState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

constexpr int serviceCount = 200;

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QList<QUuid> loadServices(DazivState &store)
{
    QList<ServiceConfig> configs;
    for (int i = 0; i < serviceCount; ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("service %1").arg(i);
        config.iconEmoji = QStringLiteral("🚀");
        config.port = 3000 + i;
        config.order = i;
        config.healthCheckEnabled = i % 2 == 0;
        configs.append(config);
    }
    store.config().loadServices(configs);
    QList<QUuid> ids;
    for (int i = 0; i < serviceCount; ++i) {
        ids.append(configs.at(i).id);
        store.runs().setRunState(configs.at(i).id, i % 3 == 0 ? ServiceRunState::running : ServiceRunState::stopped);
    }
    return ids;
}

// The longest the main thread stayed away from its event loop, seen as
// the longest gap between the ticks of a 1 ms precise timer, less 1 ms.
class TurnMeter
{
public:
    TurnMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            if (m_last.isValid())
                m_maxNs = std::max(m_maxNs, m_last.nsecsElapsed());
            m_last.start();
        });
        m_tick.start();
    }
    double maxMs() const { return std::max(0.0, double(m_maxNs) / 1e6 - 1.0); }

private:
    QTimer m_tick;
    QElapsedTimer m_last;
    qint64 m_maxNs = 0;
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int activeTimers(const QObject &root)
{
    int active = 0;
    for (const QTimer *timer : root.findChildren<QTimer *>())
        active += timer->isActive() ? 1 : 0;
    return active;
}

enum class Mode { changes, rest, hidden };

void runDashboard(benchmark::State &state, Mode mode)
{
    for (auto _ : state) {
        DazivState store;
        const QList<QUuid> ids = loadServices(store);
        DashboardView::Options options;
        options.reduceMotion = [] { return false; };
        options.lanHost = [] { return std::optional<QString>(QStringLiteral("192.0.2.1")); };
        QElapsedTimer build;
        build.start();
        DashboardView view(store, {}, options);
        view.resize(380, 540);
        view.show();
        QCoreApplication::processEvents();
        state.counters["build_ms"] = double(build.nsecsElapsed()) / 1e6;
        runFor(200); // the look-ups and first paints settle
        if (mode == Mode::hidden)
            view.hide();

        QTimer changes;
        int step = 0;
        if (mode == Mode::changes) {
            changes.setInterval(50);
            QObject::connect(&changes, &QTimer::timeout, [&] {
                static const ServiceRunState cycle[] = {ServiceRunState::starting, ServiceRunState::running,
                                                        ServiceRunState::stopping, ServiceRunState::stopped};
                const QUuid &id = ids.at((step * 37) % serviceCount);
                store.runs().setRunState(id, cycle[step % 4], step % 4 == 1 ? std::optional<qint32>(1000 + step) : std::nullopt);
                ++step;
            });
            changes.start();
        }
        const int seconds = mode == Mode::hidden ? 3 : 5;
        // CPU first, without the meter, whose own timer would count.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runFor(seconds * 1000);
        const double cpu = cpuSeconds() - cpuBefore;
        state.counters["cpu_percent"] = 100.0 * cpu / (double(wall.nsecsElapsed()) / 1e9);
        {
            TurnMeter meter;
            runFor(seconds * 1000);
            state.counters["max_turn_ms"] = meter.maxMs();
        }
        changes.stop();
        state.counters["active_timers"] = activeTimers(view);
        state.counters["changes"] = step;
    }
}

void BM_DashboardStatusChanges(benchmark::State &state)
{
    runDashboard(state, Mode::changes);
}

void BM_DashboardAtRest(benchmark::State &state)
{
    runDashboard(state, Mode::rest);
}

void BM_DashboardHidden(benchmark::State &state)
{
    runDashboard(state, Mode::hidden);
}

} // namespace

BENCHMARK(BM_DashboardStatusChanges)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DashboardHidden)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ProgramEnvironment::set("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
