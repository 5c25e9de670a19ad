// Throughput and memory of the store's log path: LogStore::appendLogEntry
// with its fingerprint, statistics and caps, fed realistic mixed lines the
// way the producers build them (plain output levelled by words, compact
// unified-log lines parsed into their fields).
//
// BM_ProducerAppend makes each entry the way the runtime does (new id, the
// line's level), so it also carries the cost of making an entry.
//
// Reported counters:
//   lines/s              appends per second on one core
//   maxrss_MiB_*         peak resident set (getrusage ru_maxrss) after that many lines
//   rss_MiB_*            current resident set (/proc/self/statm) after that many lines
//   growth_MiB_1M_to_end how much the peak grew once the caps were long reached

#include "BenchMain.h"
#include "platform/FreshId.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"
#include "state/LogAnalytics.h"
#include "state/LogEntry.h"
#include "state/ParsedLogFields.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double maxRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

double currentRssMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return double(fields.at(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A pool of entries as the producers would hand them over: several local
// services, two attached processes whose lines come from the unified log,
// a mix of info, warning and error lines, stack traces, and some lines
// with free text that makes new fingerprint groups keep coming.
class LinePool
{
public:
    static constexpr qsizetype size = 16384; // a power of two

    LinePool()
    {
        std::mt19937 rng(20261212);
        const auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
        const auto number = [&rng](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
        const QStringList words = {"alpha", "bravo", "cache", "delta", "ember", "forge", "gamma", "harbor",
                                   "indigo", "jolt", "kepler", "lumen", "mosaic", "nimbus", "orbit", "pixel"};
        const QStringList paths = {"/api/users", "/api/orders", "/api/cart", "/health", "/static/app.js",
                                   "/graphql", "/api/search", "/login"};
        const QStringList subsystems = {"com.example.app", "com.example.net", "com.example.db", ""};
        const QStringList categories = {"network", "ui", "storage", ""};

        QList<QUuid> services;
        for (int i = 0; i < 6; ++i)
            services << QUuid::createUuid();
        const QList<QUuid> attached = {QUuid::createUuid(), QUuid::createUuid()};

        m_entries.reserve(size);
        for (qsizetype i = 0; i < size; ++i) {
            const int kind = pick(100);
            QString line;
            QUuid serviceId = services.at(pick(services.size()));
            bool unified = false;
            if (kind < 45) {
                line = QStringLiteral("[%1:%2:%3.%4] INFO  %5 %6/%7 %8 %9ms req=%10")
                           .arg(number(0, 23), 2, 10, QLatin1Char('0'))
                           .arg(number(0, 59), 2, 10, QLatin1Char('0'))
                           .arg(number(0, 59), 2, 10, QLatin1Char('0'))
                           .arg(number(0, 999), 3, 10, QLatin1Char('0'))
                           .arg(pick(2) ? QStringLiteral("GET") : QStringLiteral("POST"))
                           .arg(paths.at(pick(paths.size())))
                           .arg(number(1, 99999))
                           .arg(pick(10) ? 200 : 304)
                           .arg(number(1, 900))
                           .arg(QString::number(rng(), 16));
            } else if (kind < 55) {
                line = QStringLiteral("webpack %1 compiled successfully in %2 ms (%3 modules)")
                           .arg(QStringLiteral("5.%1.0").arg(number(60, 90)))
                           .arg(number(100, 9000))
                           .arg(number(200, 4000));
            } else if (kind < 63) {
                line = QStringLiteral("warn: slow query on %1 took %2ms (threshold 500ms) user=%3")
                           .arg(words.at(pick(words.size())))
                           .arg(number(500, 20000))
                           .arg(words.at(pick(words.size())) + QString::number(number(1, 50)));
            } else if (kind < 71) {
                line = QStringLiteral("Error: connect ECONNREFUSED 127.0.0.1:%1 while talking to %2")
                           .arg(number(3000, 9999))
                           .arg(words.at(pick(words.size())));
            } else if (kind < 76) {
                line = QStringLiteral("    at %1.%2 (/home/dev/src/%3/server.js:%4:%5)")
                           .arg(words.at(pick(words.size())))
                           .arg(words.at(pick(words.size())))
                           .arg(words.at(pick(words.size())))
                           .arg(number(1, 400))
                           .arg(number(1, 80));
            } else if (kind < 80) {
                // Free text: new groups keep arriving, so the fingerprint
                // table is cut back now and then, as in real use.
                line = QStringLiteral("job %1-%2-%3 finished for %4")
                           .arg(words.at(pick(words.size())))
                           .arg(words.at(pick(words.size())))
                           .arg(words.at(pick(words.size())))
                           .arg(words.at(pick(words.size())));
            } else {
                unified = true;
                serviceId = attached.at(pick(attached.size()));
                static const char *const types[] = {"Df", "I", "E", "Db", "F"};
                const int type = pick(100) < 70 ? 0 : 1 + pick(4);
                const QString subsystem = subsystems.at(pick(subsystems.size()));
                const QString category = categories.at(pick(categories.size()));
                const QString bracket = subsystem.isEmpty() && category.isEmpty()
                    ? QString()
                    : QStringLiteral("[%1:%2] ").arg(subsystem, category);
                line = QStringLiteral("2026-12-12 10:%1:%2.%3 %4 MyApp[%5:%6] %7Task <%8> finished with status %9 "
                                      "in 0x%10 cycles")
                           .arg(number(0, 59), 2, 10, QLatin1Char('0'))
                           .arg(number(0, 59), 2, 10, QLatin1Char('0'))
                           .arg(number(0, 999), 3, 10, QLatin1Char('0'))
                           .arg(QLatin1String(types[type]))
                           .arg(number(100, 99999))
                           .arg(number(100, 999999))
                           .arg(bracket)
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                           .arg(number(0, 3))
                           .arg(QString::number(rng(), 16));
            }

            LogEntry entry;
            entry.id = QUuid::createUuid();
            entry.timestamp = QDateTime::currentDateTimeUtc();
            entry.message = line;
            entry.serviceId = serviceId;
            if (unified) {
                if (const std::optional<ParsedLogFields> fields = ParsedLogFields::parse(line)) {
                    entry.level = LogEntry::levelFor(fields->osLevel);
                    if (!fields->subsystem.isEmpty())
                        entry.subsystem = fields->subsystem;
                    if (!fields->category.isEmpty())
                        entry.category = fields->category;
                    entry.osLevel = fields->osLevel;
                    ++m_parsedUnified;
                } else {
                    entry.level = LogEntry::unifiedLogLevelByWords(line);
                }
            } else {
                entry.level = LogEntry::levelByWords(line);
            }
            m_entries.append(entry);
        }
    }

    const LogEntry &at(qsizetype i) const { return m_entries.at(i & (size - 1)); }
    qsizetype parsedUnified() const { return m_parsedUnified; }

private:
    QList<LogEntry> m_entries;
    qsizetype m_parsedUnified = 0;
};

const LinePool &pool()
{
    static const LinePool instance;
    return instance;
}

// Ten million lines through one store. Memory is sampled along the way: the
// caps are reached after 10,000 lines, so from the first million on the
// peak must stay where it is.
void BM_AppendMixedLines(benchmark::State &state)
{
    const LinePool &lines = pool();
    DazivState store;
    const int observers = int(state.range(0));
    quint64 seen = 0;
    for (int i = 0; i < observers; ++i) {
        // Observers as the views and the live log stream attach them.
        QObject::connect(&store.logs(), &LogStore::logEntriesChanged, &store, [&store, &seen] {
            seen += quint64(store.logs().logEntries().size());
        });
        QObject::connect(&store.logs(), &LogStore::logEntryAppended, &store,
                         [&seen](const LogEntry &entry, quint64 sequence) {
                             seen += sequence + quint64(entry.message.size());
                         });
    }

    double maxRssAt1M = 0, rssAt1M = 0, maxRssAt5M = 0;
    qsizetype appended = 0;
    for (auto _ : state) {
        store.logs().appendLogEntry(lines.at(appended));
        if (++appended == 1'000'000) {
            maxRssAt1M = maxRssMiB();
            rssAt1M = currentRssMiB();
        } else if (appended == 5'000'000) {
            maxRssAt5M = maxRssMiB();
        }
    }
    benchmark::DoNotOptimize(seen);

    state.counters["lines/s"] = benchmark::Counter(double(appended), benchmark::Counter::kIsRate);
    state.counters["stored"] = double(store.logs().logEntries().size());
    state.counters["pool_unified_parsed"] = double(lines.parsedUnified());
    state.counters["maxrss_MiB_end"] = maxRssMiB();
    state.counters["rss_MiB_end"] = currentRssMiB();
    if (appended >= 1'000'000) {
        state.counters["maxrss_MiB_1M"] = maxRssAt1M;
        state.counters["rss_MiB_1M"] = rssAt1M;
        state.counters["growth_MiB_1M_to_end"] = maxRssMiB() - maxRssAt1M;
    }
    if (appended >= 5'000'000)
        state.counters["maxrss_MiB_5M"] = maxRssAt5M;
}

// The same lines as a producer hands them over one by one: each made into
// an entry with a new id and time, then appended.
void BM_ProducerAppend(benchmark::State &state)
{
    const LinePool &lines = pool();
    DazivState store;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    qsizetype appended = 0;
    for (auto _ : state) {
        const LogEntry &line = lines.at(appended++);
        ServiceLog::append(&store.logs(), line.serviceId, line.level, line.message, now);
    }
    state.counters["lines/s"] = benchmark::Counter(double(appended), benchmark::Counter::kIsRate);
}

// A service that prints fast, as the capture path hands its lines over: one
// batch per read of its output (about 700 lines of 64 KiB), every line a
// request line whose path makes about a thousand message groups in turn, so
// the group table is cut back all the time.
void BM_AppendReadBatches(benchmark::State &state)
{
    constexpr qsizetype batchSize = 700;
    const QUuid serviceId = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QList<LogEntry>> batches;
    qint64 number = 0;
    for (int b = 0; b < 64; ++b) {
        QList<LogEntry> batch;
        for (qsizetype i = 0; i < batchSize; ++i) {
            ++number;
            const QString line =
                QStringLiteral("2026-12-13T15:00:00.000Z INFO request %1 handled path=/api/items/%2 status=200 took=3ms")
                    .arg(number)
                    .arg(number % 977);
            batch.append(ServiceLog::entry(serviceId, LogEntry::levelByWords(line), line, now));
        }
        batches.append(batch);
    }
    DazivState store;
    qsizetype appended = 0;
    for (auto _ : state) {
        store.logs().appendLogEntries(batches.at((appended / batchSize) % batches.size()));
        appended += batchSize;
    }
    state.counters["lines/s"] = benchmark::Counter(double(appended), benchmark::Counter::kIsRate);
}

// What one entry id costs: the kernel's random source against the
// process's own generator.
void BM_KernelRandomId(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QUuid::createUuid());
}

void BM_FreshId(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FreshId::make());
}

} // namespace

BENCHMARK(BM_KernelRandomId);
BENCHMARK(BM_FreshId);
BENCHMARK(BM_AppendReadBatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProducerAppend)->Iterations(2'000'000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_AppendMixedLines)->Arg(0)->Iterations(10'000'000)->Unit(benchmark::kNanosecond)->ArgName("observers");
BENCHMARK(BM_AppendMixedLines)->Arg(16)->Iterations(2'000'000)->Unit(benchmark::kNanosecond)->ArgName("observers");

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pool(); // build the lines before anything is timed or measured
    return runBenchmarks(argc, argv);
}
