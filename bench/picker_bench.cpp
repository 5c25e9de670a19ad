// The process picker with 1,000 scanned processes and three filter rules
// (path, expression, build folder), shown offscreen at its window's size.
//
// BM_PickerFilterKeystroke: typing "node server" into the text filter, one
//   character a step, each step working out the tab counts and the shown
//   list on the main thread as a keystroke does.
// BM_PickerScanResult: the answer of a scan taken in (counts, tabs, list).
//
// Reported counters:
//   ms_per_keystroke  main-thread time of one keystroke (goal: under 16 ms)
//   ms_per_result     main-thread time of one scan answer

#include "BenchMain.h"
#include "platform/ProgramEnvironment.h"
#include "common/RecordBuilders.h"
#include "picker/ProcessPickerSheet.h"
#include "state/DazivState.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int processCount = 1000;

QList<AttachedProcess> processes()
{
    QList<AttachedProcess> list;
    for (int i = 0; i < processCount; ++i) {
        AttachedProcess p;
        p.id = QUuid::createUuid();
        p.pid = 10000 + i;
        p.name = i % 3 == 0 ? QStringLiteral("/usr/bin/node") : QStringLiteral("python3");
        p.command = i % 3 == 0 ? QStringLiteral("node /home/dev/projects/app-%1/server.js --port %2").arg(i).arg(3000 + i)
                               : QStringLiteral("python3 -m worker --queue jobs-%1 --concurrency 4").arg(i);
        if (i % 10 == 0)
            p.port = 3000 + i;
        p.category = classifyProcess(p.command);
        list.append(p);
    }
    return list;
}

struct Picker {
    DazivState state;
    std::function<void(const QList<AttachedProcess> &)> answer;
    std::unique_ptr<ProcessPickerSheet> sheet;

    Picker()
    {
        using RecordBuilders::filterRule;
        state.config().processFilterRules().assign(
            {filterRule(QStringLiteral("Projects"), ProcessFilterRule::FilterType::pathContains, QStringLiteral("/projects/"), 0),
             filterRule(QStringLiteral("Servers"), ProcessFilterRule::FilterType::regex, QStringLiteral("node .*server"), 1),
             filterRule(QStringLiteral("Builds"), ProcessFilterRule::FilterType::derivedData, {}, 2)});
        PickerContext context;
        context.state = &state;
        context.list = [this](QObject *, std::function<void(const QList<AttachedProcess> &)> done) { answer = std::move(done); };
        sheet = std::make_unique<ProcessPickerSheet>(context, [] {});
        sheet->resize(540, 450);
        sheet->show();
        answer(processes());
        sheet->selectTab(PickerTab::all());
        QCoreApplication::processEvents();
    }
};

void BM_PickerFilterKeystroke(benchmark::State &state)
{
    Picker picker;
    const QString typed = QStringLiteral("node server");
    qint64 nanoseconds = 0;
    qint64 keystrokes = 0;
    for (auto _ : state) {
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            QElapsedTimer timer;
            timer.start();
            picker.sheet->setFilter(typed.left(i));
            nanoseconds += timer.nsecsElapsed();
            ++keystrokes;
        }
        picker.sheet->setFilter({});
    }
    state.counters["ms_per_keystroke"] = double(nanoseconds) / 1e6 / double(keystrokes);
}
BENCHMARK(BM_PickerFilterKeystroke)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PickerScanResult(benchmark::State &state)
{
    Picker picker;
    const QList<AttachedProcess> list = processes();
    qint64 nanoseconds = 0;
    qint64 results = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        picker.sheet->applyScanResult(list);
        nanoseconds += timer.nsecsElapsed();
        ++results;
    }
    state.counters["ms_per_result"] = double(nanoseconds) / 1e6 / double(results);
}
BENCHMARK(BM_PickerScanResult)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char **argv)
{
    ProgramEnvironment::set("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
