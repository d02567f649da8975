// What instances of the product cost while a host idles: transport stopped, no editor open, and
// one audio thread of the harness calling every instance's process() with silent blocks (1,024
// samples unless --block says otherwise) at their period, as a DAW's engine does. Counted over the
// run: the wake-ups of the plug-in's own threads (the times each was put to sleep, from its
// voluntary context switches, every thread of the process but the harness's), the sleeps
// (nanosleep and clock_nanosleep, interposed by this program, which exports them to the module)
// of those threads, those of the audio thread inside process(), the processor time of the process
// beside the audio thread's, and the process's resident memory after the run. And how long a
// program chosen by a host that gives the plug-in no way to its UI thread (no run loop, no GLib
// main loop, no call after the choice) takes to reach the host's values (restartComponent), from
// the call that chose it.
//
// host_idle_bench [--product-bundle=BUNDLE] [--seconds=5] [--block=1024] [benchmark options]

#include "support/BenchMain.h"
#include "support/FirstPlugin.h"
#include "support/ResidentMemory.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"
#include "vst3/interfaces/IEditController.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel::Tools::VST3Host;

std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;
double g_seconds = 5.0;
int g_block = 1024;

constexpr double kRate = 48000.0;
constexpr long kMaxSleeps = 250; // in 5 s, whatever the count of instances
// The plug-in's threads may wake twice a second per instance.
constexpr double kMaxWakeupsPerSecond = 2.0;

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

// The harness's own threads (the main one and the audio one), which are not the plug-in's.
std::mutex g_harnessLock;
std::set<std::string> g_harnessTasks;

void MarkHarnessThread()
{
    std::lock_guard lock(g_harnessLock);
    g_harnessTasks.insert(std::to_string(static_cast<long>(::syscall(SYS_gettid))));
}

// The voluntary context switches of each thread of the process but the harness's: each is a time
// the thread went to sleep, so that the next change is a wake-up.
std::map<std::string, long> PluginThreadSwitches()
{
    std::map<std::string, long> switches;
    std::error_code error;
    std::set<std::string> harness;
    {
        std::lock_guard lock(g_harnessLock);
        harness = g_harnessTasks;
    }
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string id = task.path().filename().string();
        if (harness.count(id) != 0)
            continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                switches[id] = std::atol(line.c_str() + 24);
    }
    return switches;
}

// Wake-ups between two readings, over the threads that were there at both, and how many threads
// woke at all.
long WakeupsBetween(const std::map<std::string, long>& before, const std::map<std::string, long>& after,
                    int& threadsWoken)
{
    long total = 0;
    threadsWoken = 0;
    for (const auto& [task, count] : after) {
        const auto found = before.find(task);
        if (found == before.end() || count == found->second)
            continue;
        total += count - found->second;
        ++threadsWoken;
    }
    return total;
}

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
        settings.blockSize = g_block;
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
            MarkHarnessThread();
            const auto period = std::chrono::nanoseconds(std::lround(g_block / kRate * 1e9));
            const int blocks = static_cast<int>(seconds * kRate / g_block);
            const double cpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            g_counting.store(counting, std::memory_order_release);
            auto next = std::chrono::steady_clock::now();
            std::string error;
            for (int b = 0; b < blocks; ++b) {
                next += period;
                std::this_thread::sleep_until(next);
                t_inProcess = true;
                for (auto& instance : m_instances)
                    instance->driver->Render(g_block, nullptr, nullptr, error);
                t_inProcess = false;
                if (std::chrono::steady_clock::now() > next + period)
                    ++run.misses;
            }
            g_counting.store(false, std::memory_order_release);
            run.audioCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
        });
        audio.join();
        {
            // Thread ids come back: the next run's audio thread may take this one's.
            std::lock_guard lock(g_harnessLock);
            g_harnessTasks.clear();
        }
        MarkHarnessThread();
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
    MarkHarnessThread();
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
    long wakeups = 0;
    int threadsWoken = 0;
    double otherCpu = 0;
    int misses = 0;
    for (auto _ : state) {
        g_pluginSleeps.store(0);
        g_audioSleeps.store(0);
        const double processStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        // The audio thread is not there yet: every thread read here is the plug-in's.
        const std::map<std::string, long> before = PluginThreadSwitches();
        const CInstances::SRun run = instances.RunBlocks(g_seconds, true);
        int woken = 0;
        wakeups += WakeupsBetween(before, PluginThreadSwitches(), woken);
        threadsWoken = std::max(threadsWoken, woken);
        state.SetIterationTime(g_seconds);
        otherCpu += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart - run.audioCpu;
        pluginSleeps += g_pluginSleeps.load();
        audioSleeps += g_audioSleeps.load();
        misses += run.misses;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double wakeupRate = static_cast<double>(wakeups) / iterations / g_seconds;
    state.counters["plugin_wakeups_per_s"] = wakeupRate;
    state.counters["plugin_wakeups_per_s_per_instance"] = wakeupRate / count;
    state.counters["plugin_threads_woken"] = threadsWoken;
    state.counters["plugin_sleeps"] = static_cast<double>(pluginSleeps) / iterations;
    state.counters["audio_sleeps"] = static_cast<double>(audioSleeps) / iterations;
    state.counters["other_threads_core_percent"] = otherCpu / (g_seconds * iterations) * 100;
    state.counters["misses"] = misses / iterations;
    // What the instances hold once their blocks ran, the module's own share in the first case; run
    // one case alone (--benchmark_filter) for the process's whole.
    const double resident = BenchSupport::ResidentMB();
    state.counters["rss_MB"] = resident;
    state.counters["rss_added_MB_per_instance"] = (resident - residentBefore) / count;
    std::printf("%d instance(s), %.0f s of blocks of %d: the plug-in's threads woke %.1f times a second (%d of them "
                "woke), %ld sleeps on them, %ld on the audio thread in process(), other threads %.2f %% of a core; at "
                "most %.0f wake-ups a second per instance and %ld sleeps: %s\n",
                count, g_seconds, g_block, wakeupRate, threadsWoken, pluginSleeps / state.iterations(),
                audioSleeps / state.iterations(), otherCpu / (g_seconds * iterations) * 100, kMaxWakeupsPerSecond,
                kMaxSleeps,
                wakeupRate <= kMaxWakeupsPerSecond * count &&
                        pluginSleeps / state.iterations() * 5.0 / g_seconds <= kMaxSleeps && audioSleeps == 0
                    ? "met"
                    : "NOT met");
}
BENCHMARK(BM_IdleHostBlocks)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A component handler that notes when the host is told to read the values again.
class CRestartHandler : public CorvelExt::VST3Interfaces::IComponentHandler {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;
    tresult CORVEL_VST3_API queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override
    {
        if (CorvelExt::VST3Interfaces::AnswerInterface<CorvelExt::VST3Interfaces::IComponentHandler>(this, iid, obj))
            return CorvelExt::VST3Interfaces::kResultOk;
        *obj = nullptr;
        return CorvelExt::VST3Interfaces::kNoInterface;
    }
    CorvelExt::VST3Interfaces::uint32 CORVEL_VST3_API addRef() override { return 1; }
    CorvelExt::VST3Interfaces::uint32 CORVEL_VST3_API release() override { return 1; }
    tresult CORVEL_VST3_API beginEdit(CorvelExt::VST3Interfaces::ParamID) override { return CorvelExt::VST3Interfaces::kResultOk; }
    tresult CORVEL_VST3_API performEdit(CorvelExt::VST3Interfaces::ParamID, double) override
    {
        return CorvelExt::VST3Interfaces::kResultOk;
    }
    tresult CORVEL_VST3_API endEdit(CorvelExt::VST3Interfaces::ParamID) override { return CorvelExt::VST3Interfaces::kResultOk; }
    tresult CORVEL_VST3_API restartComponent(CorvelExt::VST3Interfaces::int32) override
    {
        restarts.fetch_add(1, std::memory_order_release);
        return CorvelExt::VST3Interfaces::kResultOk;
    }
    std::atomic<int> restarts{0};
};

void BM_ProgramWithoutAWayToTheUIThread(benchmark::State& state)
{
    using namespace CorvelExt::VST3Interfaces;
    t_role = EThreadRole::kHarness;
    std::string error;
    CVST3Module module;
    CPluginInstance plugin;
    if (!BenchSupport::CreateFirstPlugin(g_productBundle, module, plugin, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    IEditController* controller = plugin.GetController();
    ParamID program = 0;
    int32 steps = 0;
    for (const auto& parameter : plugin.DescribeParameters())
        if ((parameter.flags & ParameterInfo::kIsProgramChange) != 0) {
            program = parameter.id;
            steps = parameter.stepCount;
        }
    if (steps < 1) {
        state.SkipWithError("no factory programs");
        return;
    }
    CRestartHandler handler;
    controller->setComponentHandler(&handler);
    double worst = 0;
    double total = 0;
    int index = 0;
    for (auto _ : state) {
        // Each choice changes the values: programs one after another.
        index = (index + 1) % (steps + 1);
        const int before = handler.restarts.load(std::memory_order_acquire);
        const auto start = std::chrono::steady_clock::now();
        controller->setParamNormalized(program, static_cast<double>(index) / steps);
        while (handler.restarts.load(std::memory_order_acquire) == before &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        worst = std::max(worst, seconds);
        total += seconds;
    }
    controller->setComponentHandler(nullptr);
    plugin.Terminate();
    state.counters["latency_ms"] = total / static_cast<double>(state.iterations()) * 1000;
    state.counters["worst_ms"] = worst * 1000;
    std::printf("a program reached a host without a way to its UI thread in %.0f ms (worst %.0f ms); at most 1000 "
                "ms: %s\n",
                total / static_cast<double>(state.iterations()) * 1000, worst * 1000, worst <= 1.0 ? "met" : "NOT met");
}
BENCHMARK(BM_ProgramWithoutAWayToTheUIThread)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return BenchSupport::RunBenchmarksWithOptions(argc, argv, [](const char* argument) {
        if (std::strncmp(argument, "--product-bundle=", 17) == 0)
            g_productBundle = argument + 17;
        else if (std::strncmp(argument, "--seconds=", 10) == 0)
            g_seconds = std::max(0.5, std::atof(argument + 10));
        else if (std::strncmp(argument, "--block=", 8) == 0)
            g_block = std::clamp(std::atoi(argument + 8), 16, 8192);
        else
            return false;
        return true;
    });
}
