#pragma once

// The main of a benchmark program with options of its own: each argument that takeOption accepts
// ("--name=value" it understood) is taken out, the rest goes to Google Benchmark, and the
// registered benchmarks run, reported to reporter when one is given.

#include <benchmark/benchmark.h>

#include <vector>

namespace BenchSupport {

template <class F>
int RunBenchmarksWithOptions(int argc, char** argv, F&& takeOption, benchmark::BenchmarkReporter* reporter = nullptr)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
        if (!takeOption(argv[i]))
            rest.push_back(argv[i]);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace BenchSupport
