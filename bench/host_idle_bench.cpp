// What instances of the product cost while a host idles: transport stopped, no editor open, and
// one audio thread of the harness calling every instance's process() with silent blocks of 1,024
// samples at their period, as a DAW's engine does. Counted over the run: the sleeps (nanosleep and
// clock_nanosleep, interposed by this program, which exports them to the module) of the plug-in's
// own threads, those of the audio thread inside process(), and the processor time of the process
// beside the audio thread's; and the process's resident memory after the run.
//
// host_idle_bench [--product-bundle=BUNDLE] [--seconds=5] [benchmark options]

#include "support/BenchMain.h"
#include "support/ResidentMemory.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;
double g_seconds = 5.0;

constexpr int kBlock = 1024;
constexpr double kRate = 48000.0;
constexpr long kMaxSleeps = 250; // in 5 s, whatever the count of instances

enum class EThreadRole { kPlugin, kHarness, kAudio };
thread_local EThreadRole t_role = EThreadRole::kPlugin;
std::atomic<bool> g_counting{false};
std::atomic<long> g_pluginSleeps{0};
std::atomic<long> g_audioSleeps{0};
thread_local bool t_inProcess = false;

void CountSleep()
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    if (t_role == EThreadRole::kPlugin)
        g_pluginSleeps.fetch_add(1, std::memory_order_relaxed);
    else if (t_role == EThreadRole::kAudio && t_inProcess)
        g_audioSleeps.fetch_add(1, std::memory_order_relaxed);
}

template <class F>
F NextFunction(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int nanosleep(const struct timespec* requested, struct timespec* remaining)
{
    using F = int (*)(const struct timespec*, struct timespec*);
    static const F next = NextFunction<F>("nanosleep");
    CountSleep();
    return next(requested, remaining);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* requested, struct timespec* remaining)
{
    using F = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
    static const F next = NextFunction<F>("clock_nanosleep");
    CountSleep();
    return next(clock, flags, requested, remaining);
}

namespace {

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct SInstance {
    CPluginInstance plugin;
    std::unique_ptr<CProcessorDriver> driver;
};

class CInstances {
public:
    CInstances(int count, std::string& error)
    {
        SFactoryDescription factory;
        const SClassDescription* selected = nullptr;
        if (!m_module.Load(g_productBundle, error) || !DescribeFactory(m_module.GetFactory(), factory, error) ||
            !(selected = SelectClass(factory, "", error)))
            return;
        SProcessSettings settings;
        settings.blockSize = kBlock;
        settings.sampleRate = kRate;
        for (int i = 0; i < count; ++i) {
            auto instance = std::make_unique<SInstance>();
            if (!instance->plugin.Create(m_module, selected->classId, error))
                return;
            instance->driver = std::make_unique<CProcessorDriver>(instance->plugin);
            if (!instance->driver->Start(settings, error))
                return;
            m_instances.push_back(std::move(instance));
        }
        m_ready = true;
    }
    ~CInstances()
    {
        for (auto& instance : m_instances) {
            instance->driver.reset();
            instance->plugin.Terminate();
        }
    }
    bool IsReady() const { return m_ready; }

    struct SRun {
        double audioCpu = 0;
        int misses = 0;
    };
    // Blocks at their period on a thread of the harness for seconds; counting: whether sleeps count.
    SRun RunBlocks(double seconds, bool counting)
    {
        SRun run;
        std::thread audio([&] {
            t_role = EThreadRole::kAudio;
            const auto period = std::chrono::nanoseconds(std::lround(kBlock / kRate * 1e9));
            const int blocks = static_cast<int>(seconds * kRate / kBlock);
            const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            g_counting.store(counting, std::memory_order_release);
            auto next = std::chrono::steady_clock::now();
            std::string error;
            for (int b = 0; b < blocks; ++b) {
                next += period;
                std::this_thread::sleep_until(next);
                t_inProcess = true;
                for (auto& instance : m_instances)
                    instance->driver->Render(kBlock, nullptr, nullptr, error);
                t_inProcess = false;
                if (std::chrono::steady_clock::now() > next + period)
                    ++run.misses;
            }
            g_counting.store(false, std::memory_order_release);
            run.audioCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        });
        audio.join();
        return run;
    }

private:
    CVST3Module m_module;
    std::vector<std::unique_ptr<SInstance>> m_instances;
    bool m_ready = false;
};

void BM_IdleHostBlocks(benchmark::State& state)
{
    t_role = EThreadRole::kHarness;
    const int count = static_cast<int>(state.range(0));
    const double residentBefore = BenchSupport::ResidentMB();
    std::string error;
    CInstances instances(count, error);
    if (!instances.IsReady()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The scripts load and the refresh timers settle.
    instances.RunBlocks(1.0, false);
    long pluginSleeps = 0;
    long audioSleeps = 0;
    double otherCpu = 0;
    int misses = 0;
    for (auto _ : state) {
        g_pluginSleeps.store(0);
        g_audioSleeps.store(0);
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const CInstances::SRun run = instances.RunBlocks(g_seconds, true);
        state.SetIterationTime(g_seconds);
        otherCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - run.audioCpu;
        pluginSleeps += g_pluginSleeps.load();
        audioSleeps += g_audioSleeps.load();
        misses += run.misses;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["plugin_sleeps"] = static_cast<double>(pluginSleeps) / iterations;
    state.counters["audio_sleeps"] = static_cast<double>(audioSleeps) / iterations;
    state.counters["other_threads_core_percent"] = otherCpu / (g_seconds * iterations) * 100;
    state.counters["misses"] = misses / iterations;
    // What the instances hold once their blocks ran, the module's own share in the first case; run
    // one case alone (--benchmark_filter) for the process's whole.
    const double resident = BenchSupport::ResidentMB();
    state.counters["rss_MB"] = resident;
    state.counters["rss_added_MB_per_instance"] = (resident - residentBefore) / count;
    std::printf("%d instance(s), %.0f s of blocks of %d: %ld sleeps on the plug-in's threads, %ld on the audio thread "
                "in process(), other threads %.2f %% of a core; at most %ld sleeps: %s\n",
                count, g_seconds, kBlock, pluginSleeps / state.iterations(), audioSleeps / state.iterations(),
                otherCpu / (g_seconds * iterations) * 100, kMaxSleeps,
                pluginSleeps / state.iterations() * 5.0 / g_seconds <= kMaxSleeps && audioSleeps == 0 ? "met"
                                                                                                         : "NOT met");
}
BENCHMARK(BM_IdleHostBlocks)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunBenchmarksWithOptions(argc, argv, [](const char* argument) {
        if (std::strncmp(argument, "--product-bundle=", 17) == 0)
            g_productBundle = argument + 17;
        else if (std::strncmp(argument, "--seconds=", 10) == 0)
            g_seconds = std::max(0.5, std::atof(argument + 10));
        else
            return false;
        return true;
    });
}
