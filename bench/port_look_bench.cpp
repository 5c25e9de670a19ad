// What one look at a port costs (ListeningSockets::listeners, as a start's
// judgement asks it) with many connected loopback sockets in the system's
// TCP table beside it, against the same table read whole from /proc/net/tcp
// and tcp6. Goal: a look with 15,000 sockets in the table within 1.5× of
// one without them.
//
// Reported counters:
//   ms_per_look       wall time of one look at a port something listens on
//   table_sockets     sockets the table listed while it ran

#include "platform/ListeningSockets.h"

#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// A listener on a free loopback port and `count` sockets connected to it
// (half of them the accepted side), closed at the end.
class HeldSockets
{
public:
    explicit HeldSockets(int count)
    {
        // As many descriptors as the system lets this process have.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 4096) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        while (int(m_held.size()) < count) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (client < 0 || ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            m_held.push_back(client);
            const int accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                return;
            m_held.push_back(accepted);
        }
        m_ok = true;
    }
    ~HeldSockets()
    {
        // A reset: no TIME_WAIT sockets left for the next run.
        const linger reset{1, 0};
        for (int fd : m_held) {
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    std::vector<int> m_held;
};

qint64 tableSockets()
{
    qint64 count = 0;
    for (const char *name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile table(QString::fromLatin1(name));
        if (table.open(QIODevice::ReadOnly))
            count += table.readAll().count('\n') - 1;
    }
    return count;
}

void BM_LookAtPort(benchmark::State &state)
{
    const HeldSockets held(int(state.range(0)));
    if (!held.ok()) {
        state.SkipWithError("could not hold the sockets open");
        return;
    }
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        timer.start();
        const QHash<quint16, QList<qint32>> found = ListeningSockets::listeners({held.port()});
        nanoseconds += timer.nsecsElapsed();
        if (!found.contains(held.port()))
            state.SkipWithError("the listener was not found");
        benchmark::DoNotOptimize(found);
    }
    state.counters["ms_per_look"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["table_sockets"] = double(tableSockets());
}

// The control: what reading the whole table costs.
void BM_ReadWholeTable(benchmark::State &state)
{
    const HeldSockets held(int(state.range(0)));
    if (!held.ok()) {
        state.SkipWithError("could not hold the sockets open");
        return;
    }
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        timer.start();
        lines = tableSockets();
        nanoseconds += timer.nsecsElapsed();
    }
    state.counters["ms_per_look"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["table_sockets"] = double(lines);
}

} // namespace

BENCHMARK(BM_LookAtPort)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWholeTable)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
