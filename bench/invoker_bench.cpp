// Round trip of CSingleThreadInvoker::Invoke: the audio thread hands a block to the worker and
// waits for it. Reports the median and the 99th percentile of single calls, and the heap
// allocations made per call (none expected for a command that is not owned).

#include "audio/dsp/SingleThreadInvoker.h"
#include "support/HeapCalls.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace {

class CCountCommand : public Corvel::Core::ICommand {
public:
    void Execute() override { benchmark::DoNotOptimize(++m_runs); }
    long m_runs = 0;
};

void BM_SingleThreadInvokerRoundTrip(benchmark::State& state)
{
    // The script filter builds its invoker at the highest priority.
    Corvel::System::CSingleThreadInvoker invoker(1.0f);
    CCountCommand command;
    invoker.Invoke(&command, false); // worker warmed up

    std::vector<double> samples;
    samples.reserve(1 << 20);
    TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kAllThreads, false);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        invoker.Invoke(&command, false);
        const auto end = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    const long allocations = TestSupport::StopCountingHeapCalls();

    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())))]; };
        state.counters["median_ns"] = at(0.5);
        state.counters["p99_ns"] = at(0.99);
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_SingleThreadInvokerRoundTrip)->UseRealTime()->MinTime(0.5);

BENCHMARK_MAIN();
