#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "l10n/TextTemplate.h"

#include <benchmark/benchmark.h>

// The lookup runs for every text a view draws: a hit in the selected table,
// a miss that falls through to English, and a filled template.
static void lookupSelectedHit(benchmark::State &state)
{
    Localization::installTable(LanguageManager::bundle(QStringLiteral("de")));
    const QString key = QStringLiteral("service.running");
    for (auto _ : state)
        benchmark::DoNotOptimize(localized(key));
}
BENCHMARK(lookupSelectedHit);

static void lookupEnglishFallback(benchmark::State &state)
{
    Localization::installTable(LanguageManager::bundle(QStringLiteral("de")));
    const QString key = QStringLiteral("defaultRule.serviceSilent.body");
    for (auto _ : state)
        benchmark::DoNotOptimize(localized(key));
}
BENCHMARK(lookupEnglishFallback);

static void fillTemplate(benchmark::State &state)
{
    const QString text = QStringLiteral("%1$@: would kill port %2$lld");
    const QList<QVariant> args{QStringLiteral("step 2/4 [killPort]"), 3000};
    for (auto _ : state)
        benchmark::DoNotOptimize(TextTemplate::fill(text, args));
}
BENCHMARK(fillTemplate);

BENCHMARK_MAIN();
