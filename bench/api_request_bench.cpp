// Two costs of an API request that the server no longer pays each time:
// the owner check of a loopback client (a fresh socket-diagnostics socket
// per check against one kept open) and the 50-service list (made afresh
// against kept until the list changes).

#include "BenchMain.h"
#include "api/ManagementRoutes.h"
#include "platform/SocketOwner.h"
#include "state/DazivState.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

namespace {

// A loopback connection within this process, so the owner checks have a real socket to look up;
// `ends` holds the client socket's endpoints.
struct Connection {
    QTcpServer server;
    QTcpSocket client;
    SocketOwner::Endpoints ends;

    Connection()
    {
        // Port 0 lets the system choose a free port, which serverPort() then reports to the
        // client.
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        client.waitForConnected(30000);
        ends = *SocketOwner::endpointsOf(int(client.socketDescriptor()));
    }
};

// Same connection and arguments as the kept-socket case, so the two results differ only in whether
// a Lookup object is reused.
void BM_OwnerCheckFreshSocket(benchmark::State &state)
{
    const Connection c;
    for (auto _ : state)
        benchmark::DoNotOptimize(SocketOwner::ownerOf(c.ends.peerAddress, c.ends.peerPort, c.ends.localAddress, c.ends.localPort));
}

void BM_OwnerCheckKeptSocket(benchmark::State &state)
{
    const Connection c;
    // Made once, outside the timed loop, and reused by every iteration.
    SocketOwner::Lookup lookup;
    for (auto _ : state)
        benchmark::DoNotOptimize(lookup.ownerOf(c.ends.peerAddress, c.ends.peerPort, c.ends.localAddress, c.ends.localPort));
}

// Fifty services are loaded once. editEachTime chooses whether an edit comes before each timed
// list call or no edit happens at all.
void serviceList(benchmark::State &state, bool editEachTime)
{
    DazivState store;
    QList<ServiceConfig> services;
    for (int i = 0; i < 50; ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("service-%1").arg(i);
        config.port = 3000 + i;
        config.order = i;
        config.startCommand = QStringLiteral("npm start");
        config.workingDirectory = QStringLiteral("~/src/service-%1").arg(i);
        config.healthCheckInterval = 30;
        services.append(config);
    }
    store.config().loadServices(services);
    // The callback given to the routes returns true on every call.
    ManagementRoutes routes(&store.config(), [] { return true; });
    for (auto _ : state) {
        if (editEachTime) {
            state.PauseTiming();
            // The edit writes service 0 back over itself; timing is paused, so only the list call
            // that follows is measured.
            store.config().services().setAt(0, store.config().services().at(0));
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(routes.list(ManagementRoutes::Resource::services));
    }
}

void BM_ServiceListMadeAfresh(benchmark::State &state)
{
    serviceList(state, true);
}

void BM_ServiceListKept(benchmark::State &state)
{
    serviceList(state, false);
}

} // namespace

// Each case reports its time in microseconds, with the iteration count left to the library.
BENCHMARK(BM_OwnerCheckFreshSocket)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OwnerCheckKeptSocket)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceListMadeAfresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServiceListKept)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The application object must exist before runBenchmarks, which strips its own options from
    // the same argc and argv.
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
