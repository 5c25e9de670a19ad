#pragma once

#include <benchmark/benchmark.h>

// The end of every benchmark's main(), once its application object exists:
// reads the benchmark options, runs the benchmarks they select and prints
// their figures. An option it does not know is an error (1). argc is the
// one the application object was given, as the options leave argv.
inline int runBenchmarks(int &argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
