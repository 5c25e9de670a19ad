// What the program's many adopted orphans cost a service and the reaper:
// N `sleep` processes that a shell left behind (a browser's, a terminal's,
// a rule's command's, started before the service), adopted by the program,
// each with an environment of 32 KiB.
//
//   BM_GroupLook      one look at the members of a service's group, as a
//                     stop follows it (ProcessFamily::groupMembers)
//   BM_StopLook       one look for what a service's start left outside its
//                     group, as a stop before the start was judged makes it
//                     (the service's part of the family, its mark read)
//   BM_ReapOneOrphan  the program's CPU to reap one more orphan that ends
//   BM_PortLook       the first look at which processes listen on a
//                     service's port, as its start's judgement and the
//                     freeing of its port make it (PortScannerService::
//                     listeners): the listener is below the service's shell
//                     (second argument 0), or its shell handed over to it
//                     in a session of its own and ended (1)
//
// Reported counters:
//   ms_per_look       wall time of one look
//   found             processes the look found (the service's, not the N;
//                     the listeners of the port for BM_PortLook)
//   cpu_ms_per_reap   the program's CPU (all its threads) per reaped orphan

#include "BenchMain.h"
#include "platform/OrphanReaper.h"
#include "platform/ProcessFamily.h"
#include "platform/ProcessInfo.h"
#include "runtime/PortScannerService.h"
#include "runtime/ServiceMark.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Runs `script` through /bin/sh with `environment` (nothing: this one's),
// in a group of its own when asked; claimed, so the reaper leaves it to us.
pid_t spawnShell(const std::string &script, const std::vector<std::string> &environment = {}, bool ownGroup = false)
{
    std::vector<char *> envp;
    for (const std::string &entry : environment)
        envp.push_back(const_cast<char *>(entry.c_str()));
    envp.push_back(nullptr);
    char program[] = "/bin/sh";
    char option[] = "-c";
    char *arguments[] = {program, option, const_cast<char *>(script.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    ProcessFamily::Spawning spawning;
    const int failed =
        posix_spawn(&pid, program, nullptr, &attributes, arguments, environment.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0)
        return 0;
    spawning.claim(pid);
    return pid;
}

void reapOwn(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ProcessFamily::unclaim(pid);
}

QList<qint32> ownChildren()
{
    return ProcessFamily::childrenOf(qint32(::getpid())).value_or(QList<qint32>());
}

// Turns the loop (for the reaper) until `done`, asleep in between: the
// program's CPU is the reaper's, not the wait's.
void turnUntil(const std::function<bool()> &done)
{
    QTimer look;
    look.start(1);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void waitUntilGone(qint32 pid)
{
    turnUntil([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

// N sleeping orphans the program adopted; killed at the end (the reaper
// reaps them).
class Orphans
{
public:
    explicit Orphans(int count)
    {
        const QList<qint32> before = ownChildren();
        std::vector<std::string> environment{"PATH=/usr/bin:/bin", "FILLER=" + std::string(32 * 1024, 'x')};
        const pid_t shell = spawnShell("i=0; while [ $i -lt " + std::to_string(count)
                                           + " ]; do sleep 300 & i=$((i+1)); done",
                                       environment);
        if (shell == 0)
            return;
        reapOwn(shell);
        for (qint32 pid : ownChildren())
            if (!before.contains(pid))
                m_pids.push_back(pid);
    }
    ~Orphans()
    {
        for (qint32 pid : m_pids)
            ::kill(pid, SIGKILL);
        for (qint32 pid : m_pids)
            waitUntilGone(pid);
    }
    Orphans(const Orphans &) = delete;
    Orphans &operator=(const Orphans &) = delete;

    int count() const { return int(m_pids.size()); }

private:
    std::vector<qint32> m_pids;
};

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_GroupLook(benchmark::State &state)
{
    const Orphans orphans(int(state.range(0)));
    if (orphans.count() < state.range(0))
        return state.SkipWithError("could not leave the orphans");
    // The service: its shell leads its group, two members below it.
    const pid_t leader = spawnShell("sleep 300 & sleep 300 & wait", {}, true);
    turnUntil([leader] { return ProcessInfo::groupMembers(leader).size() == 3; });
    std::optional<QList<ProcessFamily::Member>> members;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        timer.start();
        members = ProcessFamily::groupMembers(leader);
        nanoseconds += timer.nsecsElapsed();
        benchmark::DoNotOptimize(members);
    }
    ::kill(-leader, SIGKILL);
    reapOwn(leader);
    state.counters["ms_per_look"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["found"] = double(members ? members->size() : -1);
}

void BM_StopLook(benchmark::State &state)
{
    const Orphans orphans(int(state.range(0)));
    if (orphans.count() < state.range(0))
        return state.SkipWithError("could not leave the orphans");
    // The service: its shell leads its group and leaves a server in a
    // session of its own, both with the service's mark.
    const QUuid id = QUuid::createUuid();
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    for (const QString &entry : ServiceMark::environment(id))
        environment.push_back(entry.toStdString());
    const quint64 since = ProcessInfo::ticksNow().value_or(0);
    const pid_t leader = spawnShell("setsid sleep 300 & wait", environment, true);
    QList<ServiceMark::Marked> marked;
    while (marked.size() < 2) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
        marked = ServiceMark::amongFamily(ProcessFamily::ofThisProgram(since).value_or(QList<ProcessFamily::Member>()), id);
    }
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        timer.start();
        marked = ServiceMark::amongFamily(ProcessFamily::ofThisProgram(since).value_or(QList<ProcessFamily::Member>()), id);
        nanoseconds += timer.nsecsElapsed();
        benchmark::DoNotOptimize(marked);
    }
    for (const ServiceMark::Marked &process : marked)
        ::kill(process.pid, SIGKILL);
    reapOwn(leader);
    state.counters["ms_per_look"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["found"] = double(marked.size());
}

void BM_PortLook(benchmark::State &state)
{
    const Orphans orphans(int(state.range(0)));
    if (orphans.count() < state.range(0))
        return state.SkipWithError("could not leave the orphans");
    // The service: its shell leads its group, its server listens below it
    // (or in a session of its own, the shell ended) and writes the port it
    // got and its pid.
    const bool handedOver = state.range(1) != 0;
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("port")).toStdString();
    const pid_t leader = spawnShell(
        std::string(handedOver ? "setsid " : "") + "python3 -c \"import os, socket, time\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen()\n"
        "open('" + file + ".tmp', 'w').write(str(s.getsockname()[1]) + ' ' + str(os.getpid()))\n"
        "os.rename('" + file + ".tmp', '" + file + "')\n"
        "time.sleep(300)\" & " + (handedOver ? "exit 0" : "wait"),
        {}, true);
    qint64 port = 0;
    qint32 server = 0;
    turnUntil([&file, &port, &server] {
        QFile written(QString::fromStdString(file));
        const QList<QByteArray> words = written.open(QIODevice::ReadOnly) ? written.readAll().split(' ') : QList<QByteArray>();
        port = words.size() == 2 ? words.first().toLongLong() : 0;
        server = words.size() == 2 ? words.last().toInt() : 0;
        return port > 0;
    });
    if (handedOver)
        reapOwn(leader);
    QObject context;
    QList<qint32> found;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (auto _ : state) {
        bool answered = false;
        // A scanner of its own: none found before.
        const PortScannerService scanner;
        timer.start();
        scanner.listeners(port, &context, [&found, &answered](const QList<qint32> &pids) {
            found = pids;
            answered = true;
        });
        turnUntil([&answered] { return answered; });
        nanoseconds += timer.nsecsElapsed();
    }
    if (handedOver) {
        ::kill(server, SIGKILL);
        waitUntilGone(server);
    } else {
        ::kill(-leader, SIGKILL);
        reapOwn(leader);
    }
    state.counters["ms_per_look"] = double(nanoseconds) / 1e6 / double(state.iterations());
    state.counters["found"] = double(found.size());
}

void BM_ReapOneOrphan(benchmark::State &state)
{
    const Orphans orphans(int(state.range(0)));
    if (orphans.count() < state.range(0))
        return state.SkipWithError("could not leave the orphans");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("orphan"));
    double cpu = 0;
    for (auto _ : state) {
        const double started = cpuSeconds();
        // A shell that leaves one short-lived orphan behind.
        const pid_t shell = spawnShell("sleep 0.05 & echo $! > '" + file.toStdString() + "'");
        reapOwn(shell);
        QFile written(file);
        const qint32 orphan = written.open(QIODevice::ReadOnly) ? written.readAll().trimmed().toInt() : 0;
        if (orphan > 0)
            waitUntilGone(orphan);
        cpu += cpuSeconds() - started;
    }
    state.counters["cpu_ms_per_reap"] = cpu * 1e3 / double(state.iterations());
}

} // namespace

BENCHMARK(BM_GroupLook)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StopLook)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortLook)->ArgsProduct({{0, 2000}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReapOneOrphan)->Arg(0)->Arg(2000)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // As the program: it adopts its descendants' orphans and reaps them.
    const OrphanReaper reaper;
    return runBenchmarks(argc, argv);
}
