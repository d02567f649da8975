// What refused compiles leave in the process, in a row of them, and what each costs.
//
// Stopped/...: engines of the player's kind compile scripts of several shapes under a ceiling
// lowered to 20 ms of processor time (or 256 KB of memory), so that every compile is stopped where
// it is, as a script the prediction misses is at 3 s. Refused/...: instances of the built plug-in
// are made as a host makes them (createInstance to the first block at 48 kHz, blocks of 256) with a
// script of one of the shapes that held hosts for seconds (900 derived classes, defaults nested 20
// deep, 1,500 globals built from the next one), each a text of its own, so that none is refused
// only because an earlier one was.
//
// Each prints the processor time a refusal took (cpu_ms) and how the process grew from after the
// first to after the last: resident memory and address space (rss_MB, vsz_MB), threads and open
// descriptors; and that a script of the usual kind still loads and runs after them (loads_after).
// The plug-in's refusals are timed in the process's processor time (its script loads on a thread of
// its own).
//
//   refused_compile_bench [--benchmark_filter=Stopped]

#include "platform/threads/Clock.h"
#include "scripting/engine/ASEngine.h"
#include "scripting/compile/CompileShapes.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include "core/diagnostics/MessageLog.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace Corvel::AngelScriptEngine;
namespace fs = std::filesystem;

constexpr int kRefusals = 200;

struct SProcessSize {
    double residentMegabytes = 0;
    double addressMegabytes = 0;
    long threads = 0;
    long descriptors = 0;
};

SProcessSize ProcessSize()
{
    SProcessSize size;
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    size.addressMegabytes = pages * 4096 / (1 << 20);
    size.residentMegabytes = resident * 4096 / (1 << 20);
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
        ++size.threads;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++size.descriptors;
    return size;
}

void ReportGrowth(benchmark::State& state, const SProcessSize& first, const SProcessSize& last, double cpuMilliseconds,
                  int refusals, bool loadsAfter)
{
    state.counters["cpu_ms"] = refusals > 0 ? cpuMilliseconds / refusals : 0;
    state.counters["rss_MB"] = last.residentMegabytes - first.residentMegabytes;
    state.counters["vsz_MB"] = last.addressMegabytes - first.addressMegabytes;
    state.counters["threads"] = static_cast<double>(last.threads - first.threads);
    state.counters["descriptors"] = static_cast<double>(last.descriptors - first.descriptors);
    state.counters["refused"] = refusals;
    state.counters["loads_after"] = loadsAfter ? 1 : 0;
}

// The shapes a lowered ceiling stops (each takes well past 20 ms to compile), with a comment that
// makes each text one of its own.
std::string StoppedShape(int i)
{
    const std::string mark = "// " + std::to_string(i) + "\n";
    switch (i % 3) {
    case 0: return mark + CompileShapes::Synth(60);
    case 1: return mark + CompileShapes::GlobalsReversed(300);
    default: return mark + CompileShapes::DerivedChain(120);
    }
}

bool SmallScriptLoadsAndRuns()
{
    Corvel::CoreUtilities::CMemMessageLog log;
    CASEngine host;
    host.SetMessageLog(&log);
    int answer = 0;
    return host.Setup() && host.AddScriptSection("small.cxx", "int Answer() { return 42; }\n") && host.Build() &&
           host.Evaluate("return Answer();", &answer, AngelScript::asTYPEID_INT32) && answer == 42;
}

double ProcessCpuMilliseconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) * 1e3 + static_cast<double>(used.tv_nsec) / 1e6;
}

void BM_StoppedCompilesInARow(benchmark::State& state, bool byMemory)
{
    const SScriptCompileCeiling lifted = GetScriptCompileCeiling();
    SScriptCompileCeiling lowered = lifted;
    if (byMemory)
        lowered.bytes = std::int64_t{256} << 10;
    else
        lowered.cpuNanoseconds = 20'000'000;
    SProcessSize first;
    double cpu = 0;
    int refusals = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRefusals; ++i) {
            const std::string text = StoppedShape(i);
            Corvel::CoreUtilities::CMemMessageLog log;
            CASEngine host;
            host.SetMessageLog(&log);
            host.SetDiscardedWhole(true);
            if (!host.Setup() || !host.EnableRealTimeMemory() || !host.AddScriptSection("row.cxx", text.c_str())) {
                state.SkipWithError("the engine could not be set up");
                return;
            }
            SetScriptCompileCeiling(lowered);
            // The compile runs on a thread of its own.
            const double start = ProcessCpuMilliseconds();
            const bool built = host.Compile();
            cpu += ProcessCpuMilliseconds() - start;
            SetScriptCompileCeiling(lifted);
            refusals += built ? 0 : 1;
            host.Shutdown();
            if (i == 0)
                first = ProcessSize();
        }
    }
    ReportGrowth(state, first, ProcessSize(), cpu, refusals, SmallScriptLoadsAndRuns());
}

BENCHMARK_CAPTURE(BM_StoppedCompilesInARow, Time, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_StoppedCompilesInARow, Memory, true)->Unit(benchmark::kMillisecond)->Iterations(1);

// A copy of the built bundle whose script the bench writes: the module is copied, so that it is
// another module than the product's, with a data folder of its own.
class CBundleCopy {
public:
    CBundleCopy()
        : m_folder(fs::temp_directory_path() / ("refused-compile-bench-" + std::to_string(getpid()))),
          m_bundle(m_folder / fs::path(CORVEL_BENCH_PRODUCT_BUNDLE).filename())
    {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy(CORVEL_BENCH_PRODUCT_BUNDLE, m_bundle, fs::copy_options::recursive);
    }
    ~CBundleCopy() { fs::remove_all(m_folder); }
    std::string Bundle() const { return m_bundle.string(); }
    void WriteScript(const std::string& text) const
    {
        std::ofstream(m_bundle / "Contents" / "x86_64-linux" / (m_bundle.stem().string() + " data") / "Resources" /
                          "dsp-scripts" / "default.cxx",
                      std::ios::trunc)
            << text;
    }

private:
    fs::path m_folder;
    fs::path m_bundle;
};

// Silences what it is given: a script that runs turns the bench's ones into zeros, one that was
// refused passes them through.
constexpr const char* kSilencer =
    "void processSample(array<double>& ioSample) { for (uint c = 0; c < ioSample.length(); c++) ioSample[c] = 0; }\n";

class COnes : public Corvel::Tools::VST3Host::IAudioSource {
public:
    int Read(float* const* channels, int numChannels, int frames) override
    {
        for (int c = 0; c < numChannels; ++c)
            std::fill(channels[c], channels[c] + frames, 1.0f);
        return frames;
    }
};

class CSilenceCheck : public Corvel::Tools::VST3Host::IAudioSink {
public:
    bool Write(const float* const* channels, int numChannels, int frames) override
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < frames; ++i)
                silent = silent && channels[c][i] == 0.0f;
        return true;
    }
    bool silent = true;
};


std::string RefusedShape(int i)
{
    const std::string body = std::string(kSilencer) + "// " + std::to_string(i) + "\n";
    switch (i % 3) {
    case 0: return body + CompileShapes::DerivedChain(900);
    case 1: return body + CompileShapes::NestedDefaults(20);
    default: return body + CompileShapes::ConstructedGlobalsReversed(1500);
    }
}

// One instance to its first block; whether its script runs.
bool RunInstance(Corvel::Tools::VST3Host::CVST3Module& module, const CorvelExt::VST3Interfaces::CUniqueID& classId,
                 bool& scriptRuns)
{
    using namespace Corvel::Tools::VST3Host;
    CPluginInstance plugin;
    std::string error;
    if (!plugin.Create(module, classId, error))
        return false;
    auto driver = std::make_unique<CProcessorDriver>(plugin);
    SProcessSettings settings;
    settings.blockSize = 256;
    settings.sampleRate = 48000;
    COnes ones;
    CSilenceCheck check;
    const bool ran = driver->Start(settings, error) && driver->Render(256, &ones, &check, error);
    scriptRuns = ran && check.silent;
    driver->Stop();
    driver.reset();
    plugin.Terminate();
    return ran;
}

void BM_RefusedInstancesInARow(benchmark::State& state)
{
    using namespace Corvel::Tools::VST3Host;
    CBundleCopy copy;
    CVST3Module module;
    SFactoryDescription factory;
    std::string error;
    const SClassDescription* description = nullptr;
    if (!module.Load(copy.Bundle(), error) || !DescribeFactory(module.GetFactory(), factory, error) ||
        !(description = SelectClass(factory, "", error))) {
        state.SkipWithError(("cannot load the bundle: " + error).c_str());
        return;
    }
    SProcessSize first;
    double cpu = 0;
    int refusals = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRefusals; ++i) {
            copy.WriteScript(RefusedShape(i));
            bool runs = false;
            // The script loads on the plug-in's own thread: the process's time.
            const double start = ProcessCpuMilliseconds();
            RunInstance(module, description->classId, runs);
            cpu += ProcessCpuMilliseconds() - start;
            refusals += runs ? 0 : 1;
            if (i == 0)
                first = ProcessSize();
        }
    }
    copy.WriteScript(kSilencer);
    bool runs = false;
    const bool ran = RunInstance(module, description->classId, runs);
    ReportGrowth(state, first, ProcessSize(), cpu, refusals, ran && runs);
    module.Unload();
}

BENCHMARK(BM_RefusedInstancesInARow)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
