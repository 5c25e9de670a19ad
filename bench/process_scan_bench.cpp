// What one scan of this user's processes for the process picker costs: pid,
// name, command line and listening TCP port of each, read from /proc. The
// bench starts N `sleep` children, each holding a listening loopback socket
// of its own, on top of whatever else runs; goal: under 150 ms with 1,000.
//
// Reported counters:
//   ms_per_scan       wall time of one scan
//   processes         processes the scan found (this user's, all of them)
//   with_port         of those, processes with a listening port

#include "platform/ProcessTable.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// A listening socket on a free loopback port; -1 when none could be made.
int loopbackListener()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// N sleeping children in one process group, each listening on its own port
// (the socket on its descriptor 3); all killed and reaped at the end.
class Sleepers
{
public:
    explicit Sleepers(int count)
    {
        char program[] = "sleep";
        char duration[] = "300"; // ends by itself should the bench die
        char *arguments[] = {program, duration, nullptr};
        for (int i = 0; i < count; ++i) {
            const int listener = loopbackListener();
            if (listener < 0)
                break;
            posix_spawn_file_actions_t actions;
            posix_spawnattr_t attributes;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, listener, 3); // dup2 clears close-on-exec
            posix_spawnattr_init(&attributes);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, m_group);
            pid_t pid = 0;
            const int failed = posix_spawnp(&pid, program, &actions, &attributes, arguments, environ);
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            ::close(listener);
            if (failed != 0)
                break;
            if (m_group == 0)
                m_group = pid;
            m_pids.push_back(pid);
        }
    }
    ~Sleepers()
    {
        if (m_group > 0)
            ::kill(-m_group, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    Sleepers(const Sleepers &) = delete;
    Sleepers &operator=(const Sleepers &) = delete;

    int count() const { return int(m_pids.size()); }

private:
    pid_t m_group = 0;
    std::vector<pid_t> m_pids;
};

void BM_ScanUserProcesses(benchmark::State &state)
{
    const Sleepers sleepers(int(state.range(0)));
    if (sleepers.count() < state.range(0)) {
        state.SkipWithError("could not start the children");
        return;
    }
    QList<ProcessTable::Process> processes;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        timer.start();
        processes = ProcessTable::processesOf(::geteuid());
        nanoseconds += timer.nsecsElapsed();
        benchmark::DoNotOptimize(processes);
    }
    qsizetype withPort = 0;
    for (const ProcessTable::Process &process : processes)
        withPort += process.listeningPort ? 1 : 0;
    state.counters["ms_per_scan"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["processes"] = double(processes.size());
    state.counters["with_port"] = double(withPort);
}

} // namespace

BENCHMARK(BM_ScanUserProcesses)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
