// The logs page under a busy service: 100,000 lines appended to one service
// while its LogsView is shown (offscreen) with the error level chosen, in
// bursts as a pipe delivers them, the event loop running between bursts
// (layout, auto-scroll, paint). Optionally with the statistics panel open.
//
// Reported counters:
//   lines/s        appended lines per second, the view's work included
//   max_turn_ms    the longest time the main thread was away from its
//                  event loop (one burst plus the work it caused)
//   max_append_ms  the slowest single append (store, model, trims)

#include "BenchMain.h"
#include "platform/ProgramEnvironment.h"
#include "popover/PopoverViewState.h"
#include "popover/logs/LogsView.h"
#include "state/DazivState.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int totalLines = 100000;

LogEntry line(const QUuid &source, int i)
{
    LogEntry entry;
    entry.id = QUuid::createUuid();
    entry.timestamp = QDateTime::currentDateTime();
    entry.level = LogLevel(i % 3);
    entry.message = QStringLiteral("GET /api/items/%1 200 in %2 ms from 10.0.%3.%4").arg(i).arg(i % 97).arg(i % 7).arg(i % 200);
    entry.serviceId = source;
    return entry;
}

void runLogsView(benchmark::State &state, bool withStatistics)
{
    const int burst = int(state.range(0));
    for (auto _ : state) {
        DazivState store;
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("web");
        store.config().services().append(config);
        PopoverViewState viewState;
        viewState.setSelectedLogServiceId(config.id);
        viewState.setExpanded(withStatistics);
        LogsView view(store, viewState, {});
        view.setSelectedLevel(LogLevel::error);
        view.resize(withStatistics ? 720 : 380, 580);
        view.show();
        QCoreApplication::processEvents();

        QList<LogEntry> lines;
        lines.reserve(totalLines);
        for (int i = 0; i < totalLines; ++i)
            lines.append(line(config.id, i));

        QElapsedTimer total;
        QElapsedTimer turn;
        QElapsedTimer single;
        qint64 maxTurnNs = 0;
        qint64 maxAppendNs = 0;
        total.start();
        for (int i = 0; i < totalLines; i += burst) {
            turn.start();
            for (int j = i; j < std::min(totalLines, i + burst); ++j) {
                single.start();
                store.logs().appendLogEntry(lines.at(j));
                maxAppendNs = std::max(maxAppendNs, single.nsecsElapsed());
            }
            QCoreApplication::processEvents();
            maxTurnNs = std::max(maxTurnNs, turn.nsecsElapsed());
        }
        const double seconds = double(total.nsecsElapsed()) / 1e9;
        state.counters["lines/s"] = double(totalLines) / seconds;
        state.counters["max_turn_ms"] = double(maxTurnNs) / 1e6;
        state.counters["max_append_ms"] = double(maxAppendNs) / 1e6;
        state.counters["shown_rows"] = view.lineCountText().section(QLatin1Char(' '), 0, 0).toDouble();
    }
}

void BM_LogsViewErrorFilter(benchmark::State &state)
{
    runLogsView(state, false);
}

void BM_LogsViewWithStatistics(benchmark::State &state)
{
    runLogsView(state, true);
}

} // namespace

BENCHMARK(BM_LogsViewErrorFilter)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogsViewWithStatistics)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        ProgramEnvironment::set("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
