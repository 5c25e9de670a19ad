// What one reconcile pass costs to find the listener of every local service:
// a look per service, one after the other, against one read of the socket
// tables for all of them; and the looks of a Start All (two per service,
// asked in one turn of the loop). N services are defined, of which one in
// twenty listens (real listeners of this process on loopback).
//
// Reported counters:
//   cpu_ms_per_pass   CPU of this process and its children per pass
//   core_%_at_30s     that CPU as a share of one core with a pass every 30 s

#include "BenchMain.h"
#include "runtime/PortScannerService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <memory>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    const auto seconds = [](const rusage &u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self {}, children {};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

struct Ports {
    std::vector<std::unique_ptr<QTcpServer>> listeners;
    QList<qint64> ports;

    explicit Ports(int services)
    {
        for (int i = 0; i < services; ++i) {
            auto server = std::make_unique<QTcpServer>();
            server->listen(QHostAddress::LocalHost, 0);
            ports.append(server->serverPort());
            if (i % 20 == 0)
                listeners.push_back(std::move(server)); // stays listening
        }
    }
};

void report(benchmark::State &state, double cpu, qint64 passes)
{
    const double perPass = cpu / double(passes);
    state.counters["cpu_ms_per_pass"] = perPass * 1000.0;
    state.counters["core_%_at_30s"] = perPass / 30.0 * 100.0;
}

// Asks through `ask` (which quits the loop once all is answered) once per
// iteration, against N services' ports.
template <typename Ask>
void measurePasses(benchmark::State &state, Ask ask)
{
    const Ports ports(int(state.range(0)));
    const PortScannerService scanner;
    QObject context;
    qint64 passes = 0;
    const double before = cpuSeconds();
    for (auto _ : state) {
        QEventLoop loop;
        ask(ports.ports, scanner, &context, loop);
        loop.exec();
        ++passes;
    }
    report(state, cpuSeconds() - before, passes);
}

void BM_LookPerService(benchmark::State &state)
{
    measurePasses(state, [](const QList<qint64> &ports, const PortScannerService &scanner, QObject *context,
                            QEventLoop &loop) {
        auto next = std::make_shared<std::function<void(qsizetype)>>();
        *next = [&, context, next](qsizetype index) {
            scanner.pidListening(ports.at(index), context, [&, next, index](std::optional<qint32>) {
                if (index + 1 == ports.size()) {
                    *next = nullptr; // it holds itself until now
                    loop.quit();
                } else
                    (*next)(index + 1);
            });
        };
        (*next)(0);
    });
}

void BM_OnePass(benchmark::State &state)
{
    qsizetype found = 0;
    measurePasses(state, [&found](const QList<qint64> &ports, const PortScannerService &scanner, QObject *context,
                                  QEventLoop &loop) {
        scanner.firstListeners(ports, context, [&](const QHash<qint64, PortScannerService::Listener> &listeners) {
            found = listeners.size();
            loop.quit();
        });
    });
    state.counters["listening"] = double(found);
}

// A Start All: every service's port asked twice in one turn, all answered.
void BM_StartAllLooks(benchmark::State &state)
{
    measurePasses(state, [](const QList<qint64> &ports, const PortScannerService &scanner, QObject *context,
                            QEventLoop &loop) {
        auto left = std::make_shared<qsizetype>(2 * ports.size());
        for (int look = 0; look < 2; ++look)
            for (qint64 port : ports)
                scanner.listeners(port, context, [&loop, left](const QList<qint32> &) {
                    if (--*left == 0)
                        loop.quit();
                });
    });
}

} // namespace

BENCHMARK(BM_LookPerService)->Arg(20)->ArgName("services")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OnePass)->Arg(50)->Arg(1000)->ArgName("services")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartAllLooks)->Arg(50)->ArgName("services")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
