// A local service that prints one million lines as fast as it can, taken
// end to end: its kept output file, decoding and line splitting, the service manager's
// levelling, and LogStore::appendLogEntry with fingerprint, statistics and
// caps, all on the main thread as in the program.
//
// Reported counters:
//   lines/s          lines stored per second, first line to last
//   max_stall_ms     the longest the event loop went without turning (a 1 ms
//                    timer measures the gaps between its ticks)
//   startup_ms       from the start request to the first line (port check
//                    and the start's fixed waits)

#include "BenchMain.h"
#include "runtime/FixRunner.h"
#include "runtime/PortKiller.h"
#include "runtime/PortScannerService.h"
#include "runtime/ProcessService.h"
#include "runtime/SSHService.h"
#include "runtime/ServiceManager.h"
#include "state/DazivState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr qint64 lineCount = 1'000'000;

void BM_ServiceOutputIntoStore(benchmark::State &state)
{
    for (auto _ : state) {
        DazivState store;
        PortScannerService scanner;
        PortKiller killer(&scanner);
        QTemporaryDir outputs; // the service's kept output
        ProcessService::Files files = ProcessService::standardFiles();
        files.folder = outputs.path();
        // Room for the whole output: what is measured is reading it, not
        // skipping what a reader that falls two files behind has lost.
        files.bytesPerFile = 64 * 1024 * 1024;
        ProcessService processes(&scanner, &killer, ProcessService::Timings(), files);
        SSHService ssh;
        FixRunner fixes(&killer);
        ServiceManager::Parts parts;
        parts.state = &store;
        parts.processes = &processes;
        parts.ssh = &ssh;
        parts.fixes = &fixes;
        ServiceManager manager(parts);

        QTcpServer probe; // a port nothing listens on
        probe.listen(QHostAddress::LocalHost, 0);
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("flood");
        config.port = probe.serverPort();
        probe.close();
        config.workingDirectory = QStringLiteral("~");
        config.startCommand = QStringLiteral("exec seq -f 'GET /api/items/%g 200 in 12ms' %1").arg(lineCount);
        store.config().services().append(config);

        qint64 stored = 0;
        qint64 firstRead = 0;
        QElapsedTimer clock;
        qint64 firstLineNs = -1;
        qint64 lastLineNs = 0;
        QEventLoop loop;
        QObject::connect(&store.logs(), &LogStore::logEntriesAppended, &loop, [&](const QList<LogEntry> &entries, quint64) {
            // Lines arrive a read at a time: the first read's lines were
            // stored before the clock starts, so they are not counted.
            if (firstLineNs < 0) {
                firstLineNs = clock.nsecsElapsed();
                firstRead = entries.size();
            }
            stored += entries.size();
            if (stored >= lineCount && lastLineNs == 0) {
                lastLineNs = clock.nsecsElapsed();
                loop.quit();
            }
        });

        qint64 lastTickNs = 0;
        qint64 maxGapNs = 0;
        qint64 maxStartupGapNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (firstLineNs >= 0)
                maxGapNs = qMax(maxGapNs, now - lastTickNs);
            else
                maxStartupGapNs = qMax(maxStartupGapNs, now - lastTickNs);
            lastTickNs = now;
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);

        clock.start();
        ticker.start();
        manager.startService(config.id);
        loop.exec();
        ticker.stop();

        if (stored < lineCount) {
            state.SkipWithError(QStringLiteral("only %1 of the service's lines arrived").arg(stored).toUtf8().constData());
            return;
        }
        const double seconds = double(lastLineNs - firstLineNs) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["lines/s"] = double(stored - firstRead) / seconds;
        state.counters["max_stall_ms"] = double(maxGapNs) / 1e6;
        state.counters["startup_ms"] = double(firstLineNs) / 1e6;
        state.counters["startup_stall_ms"] = double(maxStartupGapNs) / 1e6;
        manager.stopService(config.id);
    }
}

BENCHMARK(BM_ServiceOutputIntoStore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
