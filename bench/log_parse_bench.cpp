// Per-line cost of what every captured log line goes through: its level by
// words, the unified-log parser, the fingerprint and the analytics.
#include "common/FingerprintSteps.h"
#include "state/LogAnalytics.h"
#include "state/LogEntry.h"
#include "state/ParsedLogFields.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

// What the end-to-end capture bench's service prints, a million times.
const QString captureLine =
    QStringLiteral("2026-12-13T15:00:00.000Z INFO request 123456 handled path=/api/items/321 status=200 took=3ms");

// Lines in many shapes, so the per-line costs average over varied input: timestamps, addresses,
// ids, stack frames, non-ASCII text and one long line. The long one is 40 characters of text plus
// 140 'x', 180 in all. The list is built anew on each call, so the benchmarks call it once, before
// their timed loop.
QStringList plainLines()
{
    QStringList lines = {
        captureLine,
        "GET /api/users/42 200 in 12ms",
        "POST /api/orders 201 in 87ms request_id=3f2b9c1e-8d4a-4b6f-9e21-7c0d5a6b8e90",
        "[nodemon] restarting due to changes...",
        "Error: connect ECONNREFUSED 127.0.0.1:5432",
        "    at TCPConnectWrap.afterConnect [as oncomplete] (node:net:1555:16)",
        "warn: slow query took 15234 ms on db.internal:5432",
        "  VITE v5.0.10  ready in 1234 ms",
        "  ➜  Local:   http://localhost:5173/",
        "2026-12-12T18:00:48.123Z INFO  worker[7] processed job 88213 in 0.42s",
        "Compiled successfully! 🎉",
        "segfault at 0x00007ffd5e8c2a10 ip 0x000055d1c3f0 sp [7ffd:5e8c] error 4",
        "Listening on http://0.0.0.0:3000",
        "redis: reconnecting to 10.0.3.17:6379 (attempt 3)",
        "user=jörg session=9f86d081884c7d65 action=login ok",
        "webpack 5.89.0 compiled with 2 warnings in 4521 ms",
        "\tat com.example.Service.handle(Service.java:214)",
        QStringLiteral("Processing request for café ☕ at 10:30:45 from 192.168.1.20"),
        QString("A long line that goes on and on with details ") + QString(140, u'x'),
    };
    return lines;
}

// Seven lines in one compact layout: date, time, a short level code (Df, E, I, F, Db),
// process[pid:tid], an optional [subsystem:category], then the message. The sixth line has no
// bracketed part.
QStringList compactLines()
{
    return {
        "2026-12-12 18:00:48.123 Df myapp[1234:5678] [com.example.app:network] GET /users 200 in 12ms",
        "2026-12-12 18:00:48.124 E  myapp[1234:5678] [com.example.app:db] query failed after 1500 ms",
        "2026-12-12 18:00:48.125 I  myapp[1234:5679] [com.example.app:ui] window did appear",
        "2026-12-12 18:00:48.126 F  myapp[1234:5680] [com.example.app:core] assertion failed at 0x1a2b3c",
        "2026-12-12 18:00:48.127 Db myapp[1234:5678] [com.example.app:network] socket 10.0.0.4:443 open",
        "2026-12-12 18:00:48.128 Df myapp[1234:5678] plain text without a subsystem",
        QStringLiteral("2026-12-12 18:00:48.129 I  myapp[1234:5678] [com.example.app:ui] 🎉 done ✓"),
    };
}

// Made once when the program starts; every ingest, silenced-set and snapshot call below passes
// this same id.
const QUuid serviceId = QUuid::createUuid();

// Runs `f` over the lines in turn, one line per iteration.
template <typename F>
void overLines(benchmark::State &state, const QStringList &lines, F f)
{
    // The index wraps to 0 after the last line, so any iteration count cycles through the list.
    // With a one-line list, every iteration repeats that line. The list must not be empty, since
    // lines[0] is read on the first iteration.
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f(lines[i]));
        if (++i == lines.size())
            i = 0;
    }
    // One item per iteration, so the reported items per second read as lines per second.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

static void BM_LevelByWords(benchmark::State &state)
{
    overLines(state, plainLines(), [](const QString &line) { return LogEntry::levelByWords(line); });
}
BENCHMARK(BM_LevelByWords);

static void BM_LevelByWordsCaptureLine(benchmark::State &state)
{
    // The capture line alone, repeated, gives the cost of the exact line the capture bench feeds
    // through.
    overLines(state, {captureLine}, [](const QString &line) { return LogEntry::levelByWords(line); });
}
BENCHMARK(BM_LevelByWordsCaptureLine);

static void BM_Parse(benchmark::State &state)
{
    overLines(state, compactLines(), [](const QString &line) { return ParsedLogFields::parse(line); });
}
BENCHMARK(BM_Parse);

static void BM_Fingerprint(benchmark::State &state)
{
    overLines(state, plainLines(), [](const QString &line) { return ParsedLogFields::fingerprintOf(line); });
}
BENCHMARK(BM_Fingerprint);

static void BM_FingerprintCaptureLine(benchmark::State &state)
{
    overLines(state, {captureLine}, [](const QString &line) { return ParsedLogFields::fingerprintOf(line); });
}
BENCHMARK(BM_FingerprintCaptureLine);

// The seven replacements done with regular expressions, for comparison.
static void BM_FingerprintWithRegularExpressions(benchmark::State &state)
{
    overLines(state, plainLines(), [](const QString &s) {
        // The cut keeps the first 120 characters, so only results longer than that, such as the
        // 180-character last line of plainLines, are shortened.
        return FingerprintSteps::apply(s).left(120);
    });
}
BENCHMARK(BM_FingerprintWithRegularExpressions);

// What the store does for each line: fingerprint the message, ingest it,
// look at the silenced set.
static void storePath(LogAnalytics &analytics, const LogEntry &entry)
{
    // The analytics line is built once; its fields serve both the ingest and the subsystem check.
    const LogAnalytics::Line line = LogAnalytics::Line::of(entry);
    analytics.ingest(entry.serviceId, line);
    // The silenced-set lookup runs only when a subsystem was found; otherwise that step is
    // skipped.
    if (!line.fields.subsystem.isEmpty())
        benchmark::DoNotOptimize(analytics.silencedSubsystems(entry.serviceId).contains(line.fields.subsystem));
}

static void BM_StorePathPlainLine(benchmark::State &state)
{
    // The entries are built before timing, so the UUIDs, clock reads and word-based levels stay
    // out of the measured time.
    QList<LogEntry> entries;
    for (const QString &line : plainLines())
        entries.append(LogEntry{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), LogEntry::levelByWords(line), line,
                                serviceId, std::nullopt, std::nullopt, std::nullopt});
    // One analytics object lasts the whole run, so the 19 plain lines come back again and again
    // into the same state.
    LogAnalytics analytics;
    qsizetype i = 0;
    for (auto _ : state) {
        storePath(analytics, entries[i]);
        if (++i == entries.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StorePathPlainLine);

// An attached process's line: parse it, make the entry as its producer does
// (the stored message is the whole line), then the store's path as above.
static void BM_StorePathUnifiedLogLine(benchmark::State &state)
{
    // The id and time are fixed outside the lambda, so each line pays only for parsing and the
    // store path.
    LogAnalytics analytics;
    const QUuid id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    overLines(state, compactLines(), [&](const QString &raw) {
        // Each entry starts as info with the raw line as its message; a successful parse then
        // overwrites the level and the fields.
        LogEntry entry{id, now, LogLevel::info, raw, serviceId, std::nullopt, std::nullopt, std::nullopt};
        if (const std::optional<ParsedLogFields> parsed = ParsedLogFields::parse(raw)) {
            entry.level = LogEntry::levelFor(parsed->osLevel);
            // Subsystem and category are set only when non-empty, so an empty parse result leaves
            // the optional at nullopt.
            if (!parsed->subsystem.isEmpty())
                entry.subsystem = parsed->subsystem;
            if (!parsed->category.isEmpty())
                entry.category = parsed->category;
            entry.osLevel = parsed->osLevel;
        } else {
            // A line the parser rejects still gets a level, from its words.
            entry.level = LogEntry::unifiedLogLevelByWords(raw);
        }
        storePath(analytics, entry);
        // The level is returned so that overLines has a value to keep from being optimized away.
        return entry.level;
    });
}
BENCHMARK(BM_StorePathUnifiedLogLine);

// Every line a new message group (as unified-log lines whose stored text
// starts with a millisecond timestamp): the table is cut back every 51 lines.
static void BM_IngestDistinctGroups(benchmark::State &state)
{
    // The lines are prepared before timing. Each message carries i after the seconds, so i = 7
    // gives "18:00:48.7" and i = 4095 gives "18:00:48.4095", and all 4096 texts differ.
    QList<LogAnalytics::Line> lines;
    for (int i = 0; i < 4096; ++i) {
        ParsedLogFields f;
        f.osLevel = OsLogLevel::dfault;
        f.subsystem = QStringLiteral("com.example.app");
        f.category = QStringLiteral("network");
        f.message = QStringLiteral("2026-12-12 18:00:48.%1 Df myapp[1:2] [com.example.app:network] tick").arg(i);
        f.fingerprint = ParsedLogFields::fingerprintOf(f.message);
        lines.append(LogAnalytics::Line{f, f.message});
    }
    LogAnalytics analytics;
    qsizetype i = 0;
    for (auto _ : state) {
        analytics.ingest(serviceId, lines[i]);
        if (++i == lines.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IngestDistinctGroups);

static void BM_Snapshot(benchmark::State &state)
{
    LogAnalytics analytics;
    // Group i gets i % 17 + 1 lines, from 1 to 17. For example, group 20 gets 4 lines, under sub6
    // and cat2. That makes 240 groups and 2145 lines in all: 14 full cycles of 153, plus 1 and 2
    // for i = 238 and 239.
    for (int i = 0; i < 240; ++i) {
        ParsedLogFields f;
        f.fingerprint = QStringLiteral("group %1").arg(i);
        f.subsystem = QStringLiteral("sub%1").arg(i % 7);
        f.category = QStringLiteral("cat%1").arg(i % 3);
        for (int k = 0; k <= i % 17; ++k)
            analytics.ingest(serviceId, LogAnalytics::Line{f, f.fingerprint});
    }
    // Only the snapshot is timed; the filled state stays the same across iterations.
    for (auto _ : state)
        benchmark::DoNotOptimize(analytics.snapshot(serviceId));
}
BENCHMARK(BM_Snapshot);

// Supplies main, which runs every benchmark registered in this file.
BENCHMARK_MAIN();
