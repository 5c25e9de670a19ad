// The bug report's diagnostic bundle: how long building it takes with a
// full store (the log at its cap of entries, every message searched for
// secrets), and the redaction of single log lines, ordinary and long.
//
// Reported counters:
//   bundles/s    whole bundles built per second on one core
//   lines/s      log lines redacted per second

#include "BenchMain.h"
#include "state/DazivState.h"
#include "support/DiagnosticBundle.h"
#include "support/SecretRedaction.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

const QStringList sampleLines{
    QStringLiteral("GET /api/users?page=2 200 in 12 ms"),
    QStringLiteral("connecting to postgres://app:s3cr3t@db.internal:5432/main"),
    QStringLiteral(R"({"level":"info","msg":"login","user":"ann","token":"eyJhbGciOiJIUzI1NiJ9.e30.abc"})"),
    QStringLiteral("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl"),
    QStringLiteral("webpack compiled successfully in 2315 ms (hash 9f8e7d6c5b4a)"),
    QStringLiteral("WARN slow query (412 ms): SELECT * FROM orders WHERE customer_id = $1"),
};

void fill(DazivState &state)
{
    for (int i = 0; i < 40; ++i) {
        ServiceConfig config;
        config.id = QUuid::createUuid();
        config.name = QStringLiteral("service-%1").arg(i);
        config.port = 3000 + i;
        state.config().services().append(config);
    }
    for (int i = 0; i < 40; ++i) {
        StreamRule rule;
        rule.id = QUuid::createUuid();
        rule.name = QStringLiteral("rule %1").arg(i);
        state.config().streamRules().append(rule);
    }
    const QUuid service = state.config().services().at(0).id;
    for (qsizetype i = 0; i < LogStore::maxLogEntries; ++i) {
        LogEntry entry;
        entry.id = QUuid::createUuid();
        entry.timestamp = QDateTime::currentDateTimeUtc();
        entry.message = sampleLines.at(i % sampleLines.size());
        entry.serviceId = service;
        state.logs().appendLogEntry(entry);
    }
}

void BM_BuildBundle(benchmark::State &bench)
{
    DazivState state;
    fill(state);
    const auto facts = DiagnosticBundle::SystemFacts::current(QStringLiteral("1.0"), QStringLiteral("1"));
    for (auto _ : bench)
        benchmark::DoNotOptimize(DiagnosticBundle::build(state, facts));
    bench.counters["bundles/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildBundle)->Unit(benchmark::kMillisecond);

void BM_RedactLine(benchmark::State &bench)
{
    SecretRedaction redaction;
    qsizetype i = 0;
    for (auto _ : bench)
        benchmark::DoNotOptimize(redaction.redact(sampleLines.at(i++ % sampleLines.size()), 4096));
    bench.counters["lines/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedactLine);

// A minified line of 400 000 characters, of which only the start is shown.
void BM_RedactLongLine(benchmark::State &bench)
{
    const QString line = QStringLiteral("password=abcdefgh ") + QString(QStringLiteral("a.b-")).repeated(100000);
    SecretRedaction redaction;
    for (auto _ : bench)
        benchmark::DoNotOptimize(redaction.redact(line, 4096));
    bench.counters["lines/s"] = benchmark::Counter(double(bench.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RedactLongLine)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
