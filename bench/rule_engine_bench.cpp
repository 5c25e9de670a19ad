// Throughput of the rule engine on live log lines: evaluateLogLine with 20
// enabled rules of every kind over realistic lines, with 0 % and 5 % of the
// lines matching a rule (the matches run a timeline action). The engine's
// console lines (one per activity entry) go to a file, as they would when the
// program's output is redirected, once per turn of the event loop (here every
// 256 lines). BM_EvaluateCapturedLine takes the path of a captured log's
// lines. BM_CapturedLineByRuleCount does the
// same with 0, 1, 20 and 100 rules (the twenty kinds over again) and no match:
// the cost of one more rule on a line is the slope between them.
// BM_EvaluatePreparedLines takes a started service's kept output as the
// program does: reads of a 64 KiB block's lines, prepared beforehand as the
// capture thread would, then evaluatePreparedLines with the shipped rules,
// the console going to /dev/null through the program's writer thread; one
// line in `errors_per_1000` thousand is an error line (the rest match no
// rule). BM_PrepareLines is what the capture thread does for the rules with
// those reads beforehand.
//
// Reported counters:
//   lines/s          evaluated lines per second on one core
//   console_MiB      console output written during the run
//   s/line           main-thread time per prepared line (BM_PrepareLines:
//                    the capture thread's)

#include "BenchMain.h"
#include "platform/Diagnostics.h"
#include "rules/RuleActionServices.h"
#include "rules/StreamRuleEngine.h"
#include "state/DazivState.h"

#include <QCoreApplication>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace {

using Trigger = StreamTrigger::TriggerType;
using Type = StreamAction::ActionType;

class QuietActions : public RuleActionServices
{
public:
    Asks asks(const QUuid &) const override { return {}; }
    bool restartService(const QUuid &, quint64) override { return true; }
    bool stopService(const QUuid &, quint64) override { return true; }
    void killPort(const QUuid &, quint16, std::function<void()>) override {}
    void notifyDiagnosis(const QString &, const QString &) override {}
    std::optional<QString> launchCommand(const CommandLaunch &) override { return std::nullopt; }
    void openUrl(const QUrl &) override {}
    void copyToClipboard(const QString &) override {}
    bool playSound(const QString &) override { return true; }
};

StreamRule makeRule(Trigger type, const char *pattern, QList<StreamAction> actions = {})
{
    StreamRule r;
    r.id = QUuid::createUuid();
    r.name = QStringLiteral("bench ") + QString::fromLatin1(pattern);
    r.trigger = StreamTrigger{type, QString::fromLatin1(pattern)};
    r.actions = std::move(actions);
    r.maxExecutionsPerHour = std::numeric_limits<qint32>::max();
    return r;
}

// Twenty rules as a user might have them; only the first can match the
// lines below, through the marker the matching lines carry.
QList<StreamRule> rules()
{
    const StreamAction timeline{QUuid::createUuid(), Type::captureToTimeline, {}};
    return {
        makeRule(Trigger::logContains, "EADDRINUSE", {timeline}),
        makeRule(Trigger::logContains, "compiled successfully"),
        makeRule(Trigger::logContains, "heap out of memory"),
        makeRule(Trigger::logContains, "ECONNREFUSED"),
        makeRule(Trigger::logContains, "deprecated"),
        makeRule(Trigger::logContains, "segmentation fault"),
        makeRule(Trigger::logRegex, R"((?:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\s+\S+\s+\d{3}(?:\s+in)?\s+(\d{4,})ms)"),
        makeRule(Trigger::logRegex, "DEBUG:(.*)"),
        makeRule(Trigger::logRegex, R"(status=(5\d\d))"),
        makeRule(Trigger::logRegex, R"(took (\d+)s)"),
        makeRule(Trigger::logLevel, "error"),
        makeRule(Trigger::logLevel, "warn"),
        makeRule(Trigger::frequency, "5:60"),
        makeRule(Trigger::frequency, "20:300"),
        makeRule(Trigger::absence, ":5"),
        makeRule(Trigger::absence, "heartbeat:2"),
        makeRule(Trigger::healthCheckFailed, "3"),
        makeRule(Trigger::healthCheckFailed, "5"),
        makeRule(Trigger::processExited, ""),
        makeRule(Trigger::processExited, "1"),
    };
}

// `count` rules, the twenty above over and over, each with its own id and name.
QList<StreamRule> rules(int count)
{
    const QList<StreamRule> kinds = rules();
    QList<StreamRule> list;
    for (int i = 0; i < count; ++i) {
        StreamRule rule = kinds.at(i % kinds.size());
        rule.id = QUuid::createUuid();
        rule.name += QStringLiteral(" %1").arg(i);
        list.append(rule);
    }
    return list;
}

QStringList lines(int matchPercent)
{
    std::mt19937 rng(20261212);
    const QStringList paths = {"/api/users", "/api/orders", "/api/cart", "/health", "/static/app.js", "/graphql"};
    QStringList list;
    for (int i = 0; i < 4096; ++i) {
        const bool match = int(rng() % 100) < matchPercent;
        QString line = QStringLiteral("[12:%1:%2.%3] INFO  %4 %5 %6 %7ms req=%8")
                           .arg(rng() % 60, 2, 10, QLatin1Char('0'))
                           .arg(rng() % 60, 2, 10, QLatin1Char('0'))
                           .arg(rng() % 1000, 3, 10, QLatin1Char('0'))
                           .arg(rng() % 2 ? QStringLiteral("GET") : QStringLiteral("POST"))
                           .arg(paths.at(int(rng() % paths.size())))
                           .arg(rng() % 10 ? 200 : 304)
                           .arg(rng() % 900)
                           .arg(QString::number(rng(), 16));
        if (match)
            line += QStringLiteral(" listen EADDRINUSE :::3000");
        list.append(line);
    }
    return list;
}

// The store's one service, "api", and its rules.
ServiceConfig serviceWithRules(DazivState &store, const QList<StreamRule> &ruleList)
{
    ServiceConfig api;
    api.id = QUuid::createUuid();
    api.name = QStringLiteral("api");
    api.port = 3000;
    store.config().loadServices({api});
    store.config().streamRules().assign(ruleList);
    return api;
}

void evaluate(benchmark::State &state, bool captured, const QList<StreamRule> &ruleList, int matchPercent)
{
    DazivState store;
    const ServiceConfig api = serviceWithRules(store, ruleList);
    const QStringList pool = lines(matchPercent);

    QTemporaryFile console;
    console.open();
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(console.handle(), STDOUT_FILENO);

    QuietActions actions;
    StreamRuleEngine engine(&store, &actions);
    qint64 evaluated = 0;
    for (auto _ : state) {
        if (captured)
            engine.evaluateCapturedLine(pool.at(evaluated % pool.size()), api.id);
        else
            engine.evaluateLogLine(pool.at(evaluated % pool.size()), api.id, false, false);
        if (++evaluated % 256 == 0)
            QCoreApplication::processEvents(); // the started action runs
    }
    QCoreApplication::processEvents();

    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    state.counters["lines/s"] = benchmark::Counter(double(evaluated), benchmark::Counter::kIsRate);
    state.counters["console_MiB"] = double(console.size()) / (1024.0 * 1024.0);
    state.counters["timeline"] = double(store.logs().timelineEntries().size());
}

void BM_EvaluateLogLine(benchmark::State &state)
{
    evaluate(state, false, rules(), int(state.range(0)));
}

void BM_EvaluateCapturedLine(benchmark::State &state)
{
    evaluate(state, true, rules(), int(state.range(0)));
}

void BM_CapturedLineByRuleCount(benchmark::State &state)
{
    evaluate(state, true, rules(int(state.range(0))), 0);
}

// A service's kept output as bench/program_bench.py writes it, cut into the
// reads of 64 KiB blocks; one line in `errorsPerMille` thousand an error.
QList<QStringList> reads(int errorsPerMille)
{
    constexpr qsizetype blockBytes = 64 * 1024;
    QList<QStringList> list;
    QStringList read;
    qsizetype bytes = 0;
    for (int i = 1; i <= 64 * 1024; ++i) {
        const bool error = errorsPerMille > 0 && i % (1000 / errorsPerMille) == 0;
        const QString line = error
            ? QStringLiteral("2026-12-13T15:00:00.000Z ERROR request %1 failed path=/api/items/%2 status=500")
                  .arg(i)
                  .arg(i % 977)
            : QStringLiteral("2026-12-13T15:00:00.000Z INFO request %1 handled path=/api/items/%2 status=200 took=3ms")
                  .arg(i)
                  .arg(i % 977);
        if (bytes + line.size() + 1 > blockBytes) {
            list.append(read);
            read.clear();
            bytes = 0;
        }
        read.append(line);
        bytes += line.size() + 1;
    }
    if (!read.isEmpty())
        list.append(read);
    return list;
}

void BM_EvaluatePreparedLines(benchmark::State &state)
{
    DazivState store;
    const ServiceConfig api = serviceWithRules(store, StreamRule::defaultRules());
    const QList<QStringList> pool = reads(int(state.range(0)));

    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    qint64 evaluated = 0;
    {
        const Diagnostics::OutputThread writer;
        QuietActions actions;
        StreamRuleEngine engine(&store, &actions);
        QList<PreparedRuleLines> prepared;
        for (const QStringList &read : pool)
            prepared.append(engine.linePreparation()(read));
        qsizetype next = 0;
        for (auto _ : state) {
            engine.evaluatePreparedLines(pool.at(next), api.id, prepared.at(next));
            evaluated += pool.at(next).size();
            next = (next + 1) % pool.size();
            QCoreApplication::processEvents(); // a read per turn of the loop, as the taker hands them on
        }
        QCoreApplication::processEvents();
    }

    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    state.counters["lines/s"] = benchmark::Counter(double(evaluated), benchmark::Counter::kIsRate);
    state.counters["s/line"] =
        benchmark::Counter(double(evaluated), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["timeline"] = double(store.logs().timelineEntries().size());
}

// What the capture thread does for the rules with each read of that output:
// its lines' levels, previews and matches against the shipped rules.
void BM_PrepareLines(benchmark::State &state)
{
    DazivState store;
    serviceWithRules(store, StreamRule::defaultRules());
    const QList<QStringList> pool = reads(0);
    QuietActions actions;
    StreamRuleEngine engine(&store, &actions);
    const auto prepare = engine.linePreparation();
    qint64 prepared = 0;
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(prepare(pool.at(next)));
        prepared += pool.at(next).size();
        next = (next + 1) % pool.size();
    }
    state.counters["lines/s"] = benchmark::Counter(double(prepared), benchmark::Counter::kIsRate);
    state.counters["s/line"] =
        benchmark::Counter(double(prepared), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_PrepareLines)->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluatePreparedLines)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("errors_per_1000")
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateLogLine)->Arg(0)->Arg(5)->ArgName("match%")->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateCapturedLine)->Arg(0)->Arg(5)->ArgName("match%")->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CapturedLineByRuleCount)->Arg(0)->Arg(1)->Arg(20)->Arg(100)->ArgName("rules")->MinTime(2.0)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
