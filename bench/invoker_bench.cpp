// Round trip of CSingleThreadInvoker::Invoke: the audio thread hands a block to the worker and
// waits for it. Reports the median and the 99th percentile of single calls, and the heap
// allocations made per call (none expected for a command that is not owned).

#include "audio/dsp/SingleThreadInvoker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace {

std::atomic<bool> g_counting { false };
std::atomic<long> g_allocations { 0 };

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
    g_allocations = 0;
    g_counting = true;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        invoker.Invoke(&command, false);
        const auto end = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    g_counting = false;

    if (!samples.empty()) {
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())))]; };
        state.counters["median_ns"] = at(0.5);
        state.counters["p99_ns"] = at(0.99);
    }
    state.counters["allocs_per_call"] = benchmark::Counter(static_cast<double>(g_allocations.load()), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_SingleThreadInvokerRoundTrip)->UseRealTime()->MinTime(0.5);

// Counts heap allocations while the timed loop runs; every form of new and delete is replaced so
// that they all agree on malloc and free.
namespace {
void* Allocate(std::size_t size, std::size_t alignment)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    size = size ? size : 1;
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                     : std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

BENCHMARK_MAIN();
