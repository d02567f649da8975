// The built plug-in from outside, as a host runs it: each bundle is loaded through its VST3 entry
// and its audio processor's process() is called on stereo blocks of 32, 64 and 512 samples, next
// to plain C++ loops doing the same arithmetic in the same run. Cases: a package without a script
// (the player's load of its default module finds nothing: blocks pass the audio through),
// AngelScript gain, biquad and 8-voice synthesiser scripts and their native twins (modules of the
// same arithmetic), an AngelScript reverb (combs and allpasses over delay lines in arrays), a gain
// that holds a 400,000-key dictionary and looks a key up in each block, the AngelScript gain frame by frame (processSample), and the example package
// the product ships, also with every parameter automated in every block (its script then formats
// its status text on the audio thread, from its real-time pool). The summary sets each AngelScript case against its native twin. In the timed
// region the calls of malloc,
// calloc, realloc, free (and so new and delete) and of blocking locks are counted on the audio
// thread and on the script filter's command thread; there must be none.
//
// Then, unless --paced=0: a paced real-time run, blocks of 64 samples at their period with the
// processing thread at SCHED_FIFO when the system permits it, with the plug-in's own idle timer
// (the output refresh for the editor) running beside it; median, 99th and 99.9th percentiles and
// maximum of process() and the deadline misses (--paced-cases=A,B: only those cases). And the time from loading a module to its first process(),
// the product without a script against the minimal plug-in of the tests, and the example package
// with its script interpreted (CORVEL_SCRIPT_JIT=off) and compiled (=on); and the time a host's scan
// takes (load, factory, class information) in both modes, with whether it mapped a JIT library.
//
// Run pinned, e.g. taskset -c 6,7 build/release/bench/vst3_process_bench [--paced=10] [--paced-cases=ASGain]
// [--no-load-times] [--load-runs=N (7)] [--cases-dir=DIR --product-bundle=BUNDLE] [benchmark options; with
// --benchmark_repetitions=N the summary reads the medians].

#include "support/HeapCalls.h"
#include "support/LockCalls.h"
#include "support/RunSummary.h"
#include "support/SystemCalls.h"
#include "support/VST3BlockRunner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;

constexpr int kChannels = 2;
constexpr int kMaxBlock = 512;
constexpr double kRate = 48000.0;
const char* const kCommandThread = "corvel-command";

struct SCase {
    const char* name;
    std::string bundle;
    // Every automatable parameter changes twice in every block (the example's script then formats its status).
    bool automated = false;
};

// The built cases unless --cases-dir and --product-bundle name others (a copy of the cases with
// another build's module, to compare two builds in one run of the same harness).
std::string g_casesDir = CORVEL_BENCH_CASES_DIR;
std::string g_productBundle = CORVEL_BENCH_PRODUCT_BUNDLE;

std::string g_baselineCasesDir;
// The cases of the paced run (empty: all).
std::string g_pacedCases;
std::string g_baselineProductBundle;

std::string CaseBundle(const char* name, const std::string& dir = g_casesDir)
{
    return dir + "/" + name + "/" + CORVEL_BENCH_BUNDLE_NAME + ".vst3";
}

const std::vector<SCase>& Cases()
{
    static const std::vector<SCase> cases = [] {
        const std::pair<const char*, const char*> folders[] = {
            {"NoScript", "none"},         {"NativeEmpty", "native_empty"}, {"ASEmpty", "as_empty"},
            {"NativeGain", "native_gain"}, {"ASGain", "as_gain"},          {"ASGainPerSample", "as_gain_sample"},
            {"NativeBiquad", "native_biquad"}, {"ASBiquad", "as_biquad"},  {"NativeSynth", "native_synth"},
            {"ASSynth", "as_synth"},           {"ASReverb", "as_reverb"},       {"ASDictionary", "as_dictionary"},
            {"Example", nullptr},              {"ExampleAutomated", nullptr},
        };
        std::vector<SCase> list;
        for (const auto& [name, folder] : folders) {
            const bool automated = std::strcmp(name, "ExampleAutomated") == 0;
            list.push_back({name, folder ? CaseBundle(folder) : g_productBundle, automated});
            if (!g_baselineCasesDir.empty()) {
                static std::vector<std::string> names;
                names.reserve(32);
                names.push_back(std::string(name) + "_before");
                list.push_back({names.back().c_str(),
                                folder ? CaseBundle(folder, g_baselineCasesDir) : g_baselineProductBundle, automated});
            }
        }
        return list;
    }();
    return cases;
}

bool InPacedCases(const SCase& c)
{
    return g_pacedCases.empty() || ("," + g_pacedCases + ",").find("," + std::string(c.name) + ",") != std::string::npos;
}

// One plug-in, loaded, started and ready for blocks of any size up to kMaxBlock.
class CLoadedPlugin : public TestSupport::CVST3BlockRunner {
public:
    bool Open(const std::string& bundle, std::string& error, bool automated = false)
    {
        return CVST3BlockRunner::Open(bundle, kMaxBlock, kRate, automated, error);
    }

    // The calls of this thread and of the command thread count only while process() runs: between
    // blocks the command thread serves the idle timer's calls, which belong to the editor's side,
    // and this thread runs the host's and the benchmark framework's work (whose loop locks as it
    // starts and ends).
    bool Process(int samples)
    {
        Prepare(samples);
        TestSupport::CountThisThread(true);
        TestSupport::CountNamedThreads(true);
        BenchSupport::CountSystemCalls(true);
        const bool ok = ProcessPrepared();
        BenchSupport::CountSystemCalls(false);
        TestSupport::CountNamedThreads(false);
        TestSupport::CountThisThread(false);
        return ok;
    }
};

// The cases' plug-ins, opened once on first use and kept for every block size; closed before the
// program ends, while the modules' own static objects still exist.
std::map<std::string, std::unique_ptr<CLoadedPlugin>>& OpenedCases()
{
    static std::map<std::string, std::unique_ptr<CLoadedPlugin>> opened;
    return opened;
}

void CloseCases()
{
    for (auto& [name, plugin] : OpenedCases())
        plugin->Close();
    OpenedCases().clear();
}

CLoadedPlugin* OpenCase(const SCase& c, std::string& error)
{
    // Only a case that opened is kept: the runs go over every kept one.
    if (const auto found = OpenedCases().find(c.name); found != OpenedCases().end())
        return found->second.get();
    auto plugin = std::make_unique<CLoadedPlugin>();
    if (!plugin->Open(c.bundle, error, c.automated))
        return nullptr;
    // A few blocks first: the script's first block prepares it.
    for (int i = 0; i < 16; ++i)
        plugin->Process(kMaxBlock);
    return OpenedCases().emplace(c.name, std::move(plugin)).first->second.get();
}

// Counts heap and lock calls of the audio path (this thread and the command thread) and the
// system calls of this thread, all inside process(), in a scope.
class CAudioPathCount {
public:
    CAudioPathCount()
    {
        TestSupport::AlsoCountThreadsNamed(kCommandThread);
        TestSupport::CountNamedThreads(false);
        TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, true);
        TestSupport::CountThisThread(false);
        TestSupport::StartCountingLocks();
        BenchSupport::TakeSystemCallCounts();
    }
    void Stop()
    {
        systemCalls = BenchSupport::TakeSystemCallCounts();
        locks = TestSupport::StopCountingLocks();
        heapCalls = TestSupport::StopCountingHeapCalls();
    }
    long heapCalls = 0;
    long locks = 0;
    BenchSupport::SSystemCallCounts systemCalls;
};

void SetCallCounters(benchmark::State& state, const CAudioPathCount& count)
{
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heap_calls"] = static_cast<double>(count.heapCalls);
    state.counters["locks"] = static_cast<double>(count.locks);
    state.counters["syscalls"] = static_cast<double>(count.systemCalls.total);
    state.counters["futex"] = static_cast<double>(count.systemCalls.futex);
}

void BM_VST3(benchmark::State& state, const SCase& c)
{
    std::string error;
    CLoadedPlugin* plugin = OpenCase(c, error);
    if (!plugin) {
        state.SkipWithError(("cannot open " + c.bundle + ": " + error).c_str());
        return;
    }
    const int block = static_cast<int>(state.range(0));
    bool ok = true;
    CAudioPathCount count;
    for (auto _ : state) {
        ok = plugin->Process(block) && ok;
        benchmark::DoNotOptimize(plugin->Output(0)[0]);
    }
    count.Stop();
    if (!ok)
        state.SkipWithError("process() failed");
    SetCallCounters(state, count);
}

// Plain loops over the same buffers as a host's: float in, float out, double arithmetic.
struct SPlainBuffers {
    std::vector<float> in[kChannels];
    std::vector<float> out[kChannels];
    SPlainBuffers()
    {
        for (int c = 0; c < kChannels; ++c) {
            in[c].assign(kMaxBlock, 0.25f);
            out[c].assign(kMaxBlock, 0.0f);
        }
    }
};

__attribute__((noinline)) void PlainCopy(SPlainBuffers& b, int n)
{
    for (int c = 0; c < kChannels; ++c)
        std::memcpy(b.out[c].data(), b.in[c].data(), sizeof(float) * static_cast<std::size_t>(n));
}

__attribute__((noinline)) void PlainGain(SPlainBuffers& b, int n, double gain)
{
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < n; ++i)
            b.out[c][i] = static_cast<float>(b.in[c][i] * gain);
}

struct SBiquadState {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

__attribute__((noinline)) void PlainBiquad(SPlainBuffers& b, int n, SBiquadState* states)
{
    const double w = 2 * M_PI * 1000 / kRate;
    const double alpha = std::sin(w) / (2 * 0.707);
    const double a0 = 1 + alpha;
    const double b0 = (1 - std::cos(w)) / 2 / a0, b1 = (1 - std::cos(w)) / a0, b2 = b0;
    const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    for (int c = 0; c < kChannels; ++c) {
        SBiquadState& s = states[c];
        for (int i = 0; i < n; ++i) {
            const double x = b.in[c][i];
            const double y = b0 * x + b1 * s.x1 + b2 * s.x2 - a1 * s.y1 - a2 * s.y2;
            s.x2 = s.x1;
            s.x1 = x;
            s.y2 = s.y1;
            s.y1 = y;
            b.out[c][i] = static_cast<float>(y);
        }
    }
}

enum EPlain { kCopy, kGain, kBiquad };

void BM_Plain(benchmark::State& state, EPlain kind)
{
    SPlainBuffers buffers;
    SBiquadState states[kChannels];
    const int block = static_cast<int>(state.range(0));
    CAudioPathCount count;
    for (auto _ : state) {
        if (kind == kCopy)
            PlainCopy(buffers, block);
        else if (kind == kGain)
            PlainGain(buffers, block, 0.501);
        else
            PlainBiquad(buffers, block, states);
        benchmark::DoNotOptimize(buffers.out[0][0]);
    }
    count.Stop();
    SetCallCounters(state, count);
}

const int kBlocks[] = {32, 64, 512};

void RegisterBenchmarks()
{
    const std::pair<const char*, EPlain> plains[] = {{"Plain_Copy", kCopy}, {"Plain_Gain", kGain}, {"Plain_Biquad", kBiquad}};
    for (const auto& [name, kind] : plains) {
        auto* b = benchmark::RegisterBenchmark(name, BM_Plain, kind);
        for (int block : kBlocks)
            b->Arg(block);
    }
    for (const SCase& c : Cases()) {
        auto* b = benchmark::RegisterBenchmark(("VST3_" + std::string(c.name)).c_str(), BM_VST3, c);
        for (int block : kBlocks)
            b->Arg(block);
        b->UseRealTime();
    }
}

// The console's report, then a table and the targets' verdicts.
class CSummaryReporter : public BenchSupport::CSummarizingReporter {
public:
    CSummaryReporter() : CSummarizingReporter({"heap_calls", "locks", "syscalls", "futex"}) {}

    void PrintSummary() const
    {
        std::printf("\nper process() call, stereo, %s; heap and lock calls of the audio path and system calls of\n"
                    "the audio thread inside process() (worst run; heap and locks less those of the benchmark's\n"
                    "own loop, measured on the plain copy), in all; \"x before\": this build's time over the\n"
                    "baseline build's in the same run\n",
                    m_runs.AnyMedian() ? "medians of the repetitions" : "single runs");
        std::printf("%-22s %6s %12s %9s %9s %10s %8s %9s %7s\n", "case", "block", "ns/call", "x plain", "x before",
                    "heap calls", "locks", "syscalls", "futex");
        bool clean = true;
        for (const SCase& c : Cases()) {
            const bool baseline = std::string(c.name).find("_before") != std::string::npos;
            for (int block : kBlocks) {
                const SEntry* entry = Find("VST3_" + std::string(c.name), block);
                if (!entry)
                    continue;
                const SEntry* plain = Find(PlainFor(c.name), block);
                const SEntry* harness = Find("Plain_Copy", block);
                const double ns = Value(*entry, "ns_per_call");
                const double plainNs = plain ? Value(*plain, "ns_per_call") : 0.0;
                const double beforeNs = baseline ? 0.0 : Ns("VST3_" + std::string(c.name) + "_before", block);
                const double heap = std::max(0.0, Worst(entry, "heap_calls") - Worst(harness, "heap_calls"));
                const double locks = std::max(0.0, Worst(entry, "locks") - Worst(harness, "locks"));
                const double syscalls = Worst(entry, "syscalls");
                const double futex = Worst(entry, "futex");
                char ratio[32] = "";
                if (beforeNs > 0)
                    std::snprintf(ratio, sizeof ratio, "%.3f", ns / beforeNs);
                std::printf("%-22s %6d %12.1f %9.2f %9s %10.0f %8.0f %9.0f %7.0f\n", c.name, block, ns,
                            plainNs > 0 ? ns / plainNs : 0.0, ratio, heap, locks, syscalls, futex);
                if (!baseline)
                    clean = clean && heap == 0 && locks == 0 && syscalls == 0;
            }
        }
        for (const char* plain : {"Plain_Copy", "Plain_Gain", "Plain_Biquad"})
            for (int block : kBlocks)
                if (const SEntry* entry = Find(plain, block))
                    std::printf("%-22s %6d %12.1f\n", plain, block, Value(*entry, "ns_per_call"));

        std::printf("\ntargets (this build)\n");
        std::printf("  no heap, lock or system call on the audio path in any case: %s\n", clean ? "met" : "NOT met");
        const double noScript = Ns("VST3_NoScript", 64), copy = Ns("Plain_Copy", 64);
        if (noScript > 0 && copy > 0)
            Verdict("no script at 64: %.0f ns against 3 x %.0f + 150 = %.0f ns", noScript, copy, 3 * copy + 150,
                    noScript <= 3 * copy + 150);
        const double asEmpty = Ns("VST3_ASEmpty", 64), nativeEmpty = Ns("VST3_NativeEmpty", 64);
        if (asEmpty > 0 && nativeEmpty > 0)
            Verdict("empty AngelScript block at 64: %.0f ns against 10 x empty native %.0f = %.0f ns", asEmpty,
                    nativeEmpty, 10 * nativeEmpty, asEmpty <= 10 * nativeEmpty);
        const double native = Ns("VST3_NativeGain", 512), gain = Ns("Plain_Gain", 512);
        if (native > 0 && gain > 0)
            Verdict("native gain at 512: %.0f ns against 2 x plain %.0f = %.0f ns", native, gain, 2 * gain,
                    native <= 2 * gain);
        const double asGain = Ns("VST3_ASGain", 512);
        if (asGain > 0 && native > 0)
            Verdict("AngelScript gain at 512: %.0f ns against 8 x native %.0f = %.0f ns", asGain, native, 8 * native,
                    asGain <= 8 * native);
        const double asBiquad = Ns("VST3_ASBiquad", 512), nativeBiquad = Ns("VST3_NativeBiquad", 512);
        if (asBiquad > 0 && nativeBiquad > 0)
            Verdict("AngelScript biquad at 512: %.0f ns against 8 x native %.0f = %.0f ns", asBiquad, nativeBiquad,
                    8 * nativeBiquad, asBiquad <= 8 * nativeBiquad);
        PrintNativeRatios();
    }

    // Each AngelScript case over its native twin: within 3x at 512 samples, 4x at 64.
    void PrintNativeRatios() const
    {
        std::printf("\nAngelScript over the same DSP as a native module (ns per sample and channel)\n");
        std::printf("%-8s %6s %12s %12s %8s %7s\n", "dsp", "block", "AngelScript", "native", "ratio", "target");
        for (const char* dsp : {"Gain", "Biquad", "Synth"}) {
            for (const auto& [block, target] : {std::pair{512, 3.0}, std::pair{64, 4.0}}) {
                const double as = Ns(std::string("VST3_AS") + dsp, block);
                const double native = Ns(std::string("VST3_Native") + dsp, block);
                if (as <= 0 || native <= 0)
                    continue;
                const double perSample = 1.0 / (block * kChannels);
                std::printf("%-8s %6d %12.2f %12.2f %8.2f %6.0fx: %s\n", dsp, block, as * perSample, native * perSample,
                            as / native, target, as <= target * native ? "met" : "NOT met");
            }
        }
    }

private:
    using SEntry = BenchSupport::CRunSummary::SEntry;

    static const char* PlainFor(const std::string& name)
    {
        if (name.find("Biquad") != std::string::npos)
            return "Plain_Biquad";
        if (name.find("Gain") != std::string::npos || name.rfind("Example", 0) == 0)
            return "Plain_Gain";
        return "Plain_Copy";
    }
    static void Verdict(const char* format, double a, double b, double limit, bool met)
    {
        std::printf("  ");
        std::printf(format, a, b, limit);
        std::printf(": %s\n", met ? "met" : "NOT met");
    }
    const SEntry* Find(const std::string& prefix, int block) const
    {
        return m_runs.Find(prefix + "/" + std::to_string(block));
    }
    double Ns(const std::string& prefix, int block) const
    {
        const SEntry* entry = Find(prefix, block);
        return entry ? Value(*entry, "ns_per_call") : 0.0;
    }
    static double Value(const SEntry& entry, const char* key) { return BenchSupport::CRunSummary::Value(entry.values, key); }
    static double Worst(const SEntry* entry, const char* key)
    {
        return entry ? BenchSupport::CRunSummary::Value(entry->worst, key) : 0.0;
    }

};

// ---------------------------------------------------------------------------------------------
// Paced run

double Seconds(const timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void AddNanoseconds(timespec& t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
}

struct SPacedResult {
    bool realTime = false;
    bool traced = false;
    int blocks = 0;
    int misses = 0;
    double median = 0, p99 = 0, p999 = 0, max = 0; // µs
    long heapCalls = 0, locks = 0;
    BenchSupport::SSystemCallCounts systemCalls;
};


// Blocks on this thread before anything is counted: the script engine's per-thread state is made
// on a thread's first call.
constexpr int kWarmUpBlocks = 16;

SPacedResult RunPaced(CLoadedPlugin& plugin, int block, double seconds)
{
    SPacedResult result;
    BenchSupport::RunOnTracedThread([&] {
        sched_param parameter{};
        parameter.sched_priority = 80;
        result.realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
        const long period = static_cast<long>(std::llround(block / kRate * 1e9));
        const int count = static_cast<int>(seconds * kRate / block);
        std::vector<double> times(static_cast<std::size_t>(count));
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < kWarmUpBlocks; ++i) {
            AddNanoseconds(next, period);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            plugin.Process(block);
        }
        CAudioPathCount counts;
        for (int i = 0; i < count; ++i) {
            AddNanoseconds(next, period);
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
            }
            timespec start{}, end{};
            clock_gettime(CLOCK_MONOTONIC, &start);
            plugin.Process(block);
            clock_gettime(CLOCK_MONOTONIC, &end);
            times[static_cast<std::size_t>(i)] = (Seconds(end) - Seconds(start)) * 1e6;
            // The deadline: the end of the period the block was due in.
            timespec deadline = next;
            AddNanoseconds(deadline, period);
            if (Seconds(end) > Seconds(deadline))
                ++result.misses;
        }
        counts.Stop();
        result.heapCalls = counts.heapCalls;
        result.locks = counts.locks;
        result.systemCalls = counts.systemCalls;
        result.blocks = count;
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            result.median = times[times.size() / 2];
            result.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
            result.p999 = times[std::min(times.size() - 1, times.size() * 999 / 1000)];
            result.max = times.back();
        }
    }, result.traced);
    return result;
}

void PacedRuns(double seconds)
{
    const double period = 64 / kRate * 1e6;
    std::printf("\npaced run: blocks of 64 at their period (%.3f ms), %.0f s each, the plug-in's idle timer running\n"
                "(system calls of the audio thread inside process(): all, futex, those that may sleep, the most\n"
                "frequent)\n",
                period * 1e-3, seconds);
    std::printf("%-22s %6s %9s %9s %9s %9s %7s %5s %5s %8s %6s %6s %-14s %s\n", "case", "blocks", "median us", "p99 us",
                "p99.9 us", "max us", "misses", "heap", "locks", "syscalls", "futex", "sleep", "most", "class");
    std::map<std::string, SPacedResult> results;
    for (const SCase& c : Cases()) {
        if (!InPacedCases(c))
            continue;
        std::string error;
        CLoadedPlugin* plugin = OpenCase(c, error);
        if (!plugin) {
            std::printf("%-22s cannot open: %s\n", c.name, error.c_str());
            continue;
        }
        const SPacedResult r = RunPaced(*plugin, 64, seconds);
        results[c.name] = r;
        char most[48] = "-";
        if (r.systemCalls.mostFrequent >= 0)
            std::snprintf(most, sizeof most, "%s x%ld", BenchSupport::SystemCallName(r.systemCalls.mostFrequent),
                          r.systemCalls.mostFrequentCount);
        std::printf("%-22s %6d %9.1f %9.1f %9.1f %9.1f %7d %5ld %5ld %8ld %6ld %6ld %-14s %s%s\n", c.name, r.blocks,
                    r.median, r.p99, r.p999, r.max, r.misses, r.heapCalls, r.locks, r.systemCalls.total, r.systemCalls.futex,
                    r.systemCalls.blocking, most, r.realTime ? "SCHED_FIFO 80" : "normal (SCHED_FIFO not permitted)",
                    r.traced ? "" : ", system calls not counted");
    }
    const auto asGain = results.find("ASGain");
    const auto nativeGain = results.find("NativeGain");
    if (asGain != results.end() && nativeGain != results.end()) {
        const SPacedResult& a = asGain->second;
        const SPacedResult& n = nativeGain->second;
        std::printf("\ntargets, paced (this build)\n");
        std::printf("  AngelScript gain misses no more deadlines than the native gain: %d against %d: %s\n", a.misses,
                    n.misses, a.misses <= n.misses ? "met" : "NOT met");
        std::printf("  AngelScript gain p99 under 5 %% of the period (%.1f us): %.1f us: %s\n", 0.05 * period, a.p99,
                    a.p99 < 0.05 * period ? "met" : "NOT met");
        bool quiet = true;
        for (const auto& [name, r] : results)
            if (name.find("_before") == std::string::npos)
                quiet = quiet && r.traced && r.systemCalls.blocking == 0 && r.systemCalls.futex == 0 && r.heapCalls == 0;
        std::printf("  no futex or other sleeping system call and no heap call on the audio thread in any case: %s\n",
                    quiet ? "met" : "NOT met");
    }
}

// ---------------------------------------------------------------------------------------------
// Load time

// The processor time of every thread of the process so far.
double ProcessCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// cpuMs: the processor time the load took on all threads, which a busy machine disturbs less than
// the time that passed.
double LoadToFirstProcessMs(const std::string& bundle, std::string& error, double* cpuMs = nullptr)
{
    const double cpuStart = ProcessCpuMs();
    const auto start = std::chrono::steady_clock::now();
    CLoadedPlugin plugin;
    if (!plugin.Open(bundle, error) || !plugin.Process(64))
        return -1.0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (cpuMs)
        *cpuMs = ProcessCpuMs() - cpuStart;
    plugin.Close();
    return ms;
}

// CORVEL_SCRIPT_JIT for the loads in its scope; the value before comes back afterwards.
class CScopedJITEnvironment {
public:
    explicit CScopedJITEnvironment(const char* value)
    {
        if (const char* previous = std::getenv(kName)) {
            m_previous = previous;
            m_hadPrevious = true;
        }
        setenv(kName, value, 1);
    }
    ~CScopedJITEnvironment()
    {
        if (m_hadPrevious)
            setenv(kName, m_previous.c_str(), 1);
        else
            unsetenv(kName);
    }
    CScopedJITEnvironment(const CScopedJITEnvironment&) = delete;
    CScopedJITEnvironment& operator=(const CScopedJITEnvironment&) = delete;

private:
    static constexpr const char* kName = "CORVEL_SCRIPT_JIT";
    std::string m_previous;
    bool m_hadPrevious = false;
};

// The first code-generator library mapped into the process, or empty.
std::string MappedJITLibrary()
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return "?";
    std::string found;
    char line[1024];
    while (found.empty() && std::fgets(line, sizeof line, maps))
        for (const char* name : {"libLLVM", "libasmjit", "libgccjit", "libjit.so", "liblightning", "libmir"})
            if (std::strstr(line, name))
                found = std::strrchr(line, ' ') ? std::strrchr(line, ' ') + 1 : line;
    std::fclose(maps);
    if (!found.empty() && found.back() == '\n')
        found.pop_back();
    return found;
}

// A host's scan: load, factory, class information. jitLibrary: what it mapped of a code generator.
double ScanMs(const std::string& bundle, std::string& jitLibrary, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    CVST3Module module;
    SFactoryDescription factory;
    if (!module.Load(bundle, error) || !DescribeFactory(module.GetFactory(), factory, error))
        return -1.0;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    jitLibrary = MappedJITLibrary();
    module.Unload();
    return ms;
}

struct SSpread {
    double median = 0, min = 0, max = 0;
};

SSpread Spread(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times.empty() ? SSpread{} : SSpread{times[times.size() / 2], times.front(), times.back()};
}

// What a scan and then a load to the first block take in a process of their own, which reads the
// JIT setting afresh (the module reads it once, and an unloaded module may stay mapped). Negative
// times: the child failed.
struct SChildLoad {
    double scanMs = -1.0;
    double loadMs = -1.0;
    double loadCpuMs = -1.0;
    char jitMappedByScan[160] = {}; // the code generator's library a scan mapped, if any
};

SChildLoad ScanAndLoadInChild(const char* jitSetting)
{
    int fds[2];
    SChildLoad result;
    if (pipe(fds) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        CScopedJITEnvironment environment(jitSetting);
        std::string library, error;
        SChildLoad measured;
        measured.scanMs = ScanMs(g_productBundle, library, error);
        std::snprintf(measured.jitMappedByScan, sizeof measured.jitMappedByScan, "%s", library.c_str());
        measured.loadMs = LoadToFirstProcessMs(g_productBundle, error, &measured.loadCpuMs);
        if (!error.empty())
            std::fprintf(stderr, "example package: %s\n", error.c_str());
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result))
            result = SChildLoad{};
        waitpid(child, nullptr, 0);
    }
    close(fds[0]);
    return result;
}

// The example package loaded to its first block, and the bundle scanned, with the script JIT off
// and on; the two modes alternate so that a drift of the machine falls on both.
void JITLoadTimes(int runs)
{
    const char* const modes[] = {"off", "on"};
    std::vector<double> loads[2], loadsCpu[2], scans[2];
    std::string jitLibrary[2];
    for (int i = 0; i < runs; ++i) {
        for (int m = 0; m < 2; ++m) {
            const SChildLoad child = ScanAndLoadInChild(modes[m]);
            if (child.scanMs < 0 || child.loadMs < 0) {
                std::printf("  example package cannot load\n");
                return;
            }
            scans[m].push_back(child.scanMs);
            loads[m].push_back(child.loadMs);
            loadsCpu[m].push_back(child.loadCpuMs);
            if (child.jitMappedByScan[0])
                jitLibrary[m] = child.jitMappedByScan;
        }
    }
    SSpread load[2], loadCpu[2], scan[2];
    for (int m = 0; m < 2; ++m) {
        load[m] = Spread(loads[m]);
        loadCpu[m] = Spread(loadsCpu[m]);
        scan[m] = Spread(scans[m]);
        std::printf("  example, JIT %-4s %8.2f ms (min %.2f, max %.2f), processor %.2f ms; scan %.2f ms (min %.2f, "
                    "max %.2f)%s%s\n",
                    modes[m], load[m].median, load[m].min, load[m].max, loadCpu[m].median, scan[m].median, scan[m].min,
                    scan[m].max, jitLibrary[m].empty() ? "" : "; the scan mapped ", jitLibrary[m].c_str());
    }
    std::printf("  the JIT's cost in processor time, all threads: %+.2f ms\n", loadCpu[1].median - loadCpu[0].median);
    std::printf("  target, the example loads within 50 ms of the interpreter's load: %+.2f ms: %s\n",
                load[1].median - load[0].median, load[1].median <= load[0].median + 50 ? "met" : "NOT met");
    // A scan makes no engine, so the setting cannot matter but for noise: the fastest scans compare.
    std::printf("  target, the scan costs nothing more and maps no JIT library: fastest %+.2f ms, %s: %s\n",
                scan[1].min - scan[0].min, jitLibrary[1].empty() ? "none mapped" : jitLibrary[1].c_str(),
                jitLibrary[1].empty() && scan[1].min <= 1.1 * scan[0].min + 0.5 ? "met" : "NOT met");
}

void LoadTimes(int runs)
{
    std::printf("\nload to first process(), median of %d loads\n", runs);
    double medians[2] = {};
    const std::pair<const char*, std::string> bundles[] = {{"player, no script", CaseBundle("none")},
                                                           {"minimal plug-in", CORVEL_BENCH_MINIMAL_BUNDLE}};
    for (int b = 0; b < 2; ++b) {
        std::vector<double> times;
        std::string error;
        for (int i = 0; i < runs; ++i) {
            const double ms = LoadToFirstProcessMs(bundles[b].second, error);
            if (ms < 0)
                break;
            times.push_back(ms);
        }
        if (times.empty()) {
            std::printf("  %-18s cannot load: %s\n", bundles[b].first, error.c_str());
            continue;
        }
        std::sort(times.begin(), times.end());
        medians[b] = times[times.size() / 2];
        std::printf("  %-18s %8.2f ms (min %.2f, max %.2f)\n", bundles[b].first, medians[b], times.front(), times.back());
    }
    if (medians[0] > 0 && medians[1] > 0)
        std::printf("  target, within 2x the minimal plug-in: %.2fx: %s\n", medians[0] / medians[1],
                    medians[0] <= 2 * medians[1] ? "met" : "NOT met");
    JITLoadTimes(runs);
}

} // namespace

int main(int argc, char** argv)
{
    double pacedSeconds = 10.0;
    bool loads = true;
    int loadRuns = 7;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--paced=", 8) == 0)
            pacedSeconds = std::atof(argv[i] + 8);
        else if (std::strncmp(argv[i], "--cases-dir=", 12) == 0)
            g_casesDir = argv[i] + 12;
        else if (std::strncmp(argv[i], "--product-bundle=", 17) == 0)
            g_productBundle = argv[i] + 17;
        else if (std::strncmp(argv[i], "--baseline-cases-dir=", 21) == 0)
            g_baselineCasesDir = argv[i] + 21;
        else if (std::strncmp(argv[i], "--baseline-product-bundle=", 26) == 0)
            g_baselineProductBundle = argv[i] + 26;
        else if (std::strncmp(argv[i], "--paced-cases=", 14) == 0)
            g_pacedCases = argv[i] + 14;
        else if (std::strncmp(argv[i], "--load-runs=", 12) == 0)
            loadRuns = std::max(1, std::atoi(argv[i] + 12));
        else if (std::strcmp(argv[i], "--no-load-times") == 0)
            loads = false;
        else
            rest.push_back(argv[i]);
    }
    int count = static_cast<int>(rest.size());
    // Loads first, before any copy of the modules stays loaded.
    if (loads)
        LoadTimes(loadRuns);
    benchmark::Initialize(&count, rest.data());
    RegisterBenchmarks();
    // The plug-ins are made here, on a thread without the system call filter (their own threads
    // would inherit it); the blocks run on a thread of their own that has it, as a host's audio
    // thread, after a few blocks of every case there.
    for (const SCase& c : Cases()) {
        // Only the paced run's cases, when it names them (a benchmark of another opens its own).
        if (!InPacedCases(c))
            continue;
        std::string error;
        if (!OpenCase(c, error))
            std::fprintf(stderr, "cannot open %s: %s\n", c.bundle.c_str(), error.c_str());
    }
    CSummaryReporter reporter;
    bool traced = false;
    BenchSupport::RunOnTracedThread([&reporter] {
        for (auto& [name, plugin] : OpenedCases())
            for (int i = 0; i < kWarmUpBlocks; ++i)
                plugin->Process(64);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }, traced);
    if (!traced)
        std::fprintf(stderr, "system calls are not counted: the seccomp filter was refused\n");
    reporter.PrintSummary();
    if (pacedSeconds > 0)
        PacedRuns(pacedSeconds);
    CloseCases();
    benchmark::Shutdown();
    return 0;
}
