// The scripting filter on a stereo sine at several block sizes: without a script (pass-through),
// with an AngelScript gain (block and per-sample forms) and with an AngelScript biquad, each next
// to a plain C++ loop doing the same arithmetic. Allocations in the timed region, on any thread,
// are counted; there must be none.
//
// Around a script the filter's time splits in three. The filter hands each block to its command
// thread and waits; called on that thread itself it runs the block inline, without the hand-off.
// On the command thread, in turns, the filter runs blocks inline and the back-end runs the same
// script directly on the same data: the difference is the filter's own work. The hand-off (the
// invoker round trip) is the rest of the filter's time from the caller's side; an empty command
// through an invoker like the filter's is shown next to it. Times are medians of short batches of
// blocks, which a loaded machine disturbs least; thread wake-ups vary too much for sums.
//
// Three scripts that drop garbage run for a minute each at the real-time pace of blocks of 64: the
// blocks that passed through, and what collecting their garbage cost.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/ValueVectors.h"
#include "core/diagnostics/MessageLog.h"
#include "player/ASBackend.h"
#include "player/QuenvoFilter.h"
#include "platform/threads/Threads.h"
#include "audio/dsp/SingleThreadInvoker.h"
#include "scripting/limits/ScriptTimeLimit.h"
#include "support/HeapCalls.h"
#include "support/LockCalls.h"
#include "support/ResidentMemory.h"
#include "support/RunSummary.h"
#include "support/SystemCalls.h"
#include "support/TextHelpers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using PluginsFilters::CQuenvoFilter;
namespace DSP = Corvel::Audio::DSP;

constexpr int kChannels = 2;
constexpr int kMaxBlock = 1024;
constexpr double kRate = 48000.0;

const char* const kGainSample = R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {-24};
array<double> inputParametersMax = {24};
double gain = 1;
void updateInputParameters() { gain = pow(10.0, inputParameters[0] / 20.0); }
void processSample(array<double>& ioSample)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++)
        ioSample[ch] *= gain;
}
)";

struct BenchScripts {
    std::filesystem::path folder;
    BenchScripts() : folder(std::filesystem::temp_directory_path() / "corvel-script-filter-bench")
    {
        std::filesystem::create_directories(folder);
        // The gain and biquad scripts are those of the tests' and the VST3 benchmark's fixtures.
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(CORVEL_BENCH_GAIN_SCRIPT, folder / "gain_block.cxx", overwrite);
        std::filesystem::copy_file(CORVEL_BENCH_BIQUAD_SCRIPT, folder / "biquad.cxx", overwrite);
        std::ofstream(folder / "gain_sample.cxx") << kGainSample;
    }
    ~BenchScripts()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchScripts& Scripts()
{
    static BenchScripts scripts;
    return scripts;
}

// A stereo block over fixed buffers, its streams built once as a host wrapper keeps them.
struct CBlock {
    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];
    DSP::CAudioStream ins[kChannels];
    DSP::CAudioStream outs[kChannels];
    DSP::CAudioStreams inputs{kChannels, ins};
    DSP::CAudioStreams outputs{kChannels, outs};
    DSP::FilterProcessData data;
    int count;

    explicit CBlock(int blockSize) : count(blockSize)
    {
        for (int c = 0; c < kChannels; ++c) {
            input[c].resize(kMaxBlock);
            output[c].resize(kMaxBlock);
            for (int i = 0; i < kMaxBlock; ++i)
                input[c][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(0.05 * i + c));
            ins[c] = DSP::CAudioStream(input[c].data(), count);
            outs[c] = DSP::CAudioStream(output[c].data(), count);
        }
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = count;
    }
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;
};

// Lends the bench the filter's command thread.
class CInstrumentedFilter : public CQuenvoFilter {
public:
    using CQuenvoFilter::CQuenvoFilter;

    template <class F>
    void OnCommandThread(F&& work)
    {
        RunOnCommandThread(work);
    }
};

// The filter with its block, ready to process.
class CBenchFilter {
public:
    CBenchFilter(const char* script, int count, int maxBlock = kMaxBlock) : block(count)
    {
        CQuenvoFilter::FilterSetup setup;
        setup.factoryScriptsFolder = Scripts().folder.string();
        // Without a script nothing is named: a missing file would measure the failed-load state.
        setup.defaultScript = script ? script : "";
        setup.enableMeters = false;
        filter = std::make_unique<CInstrumentedFilter>(setup, kChannels, kChannels);
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = maxBlock;
        settings.ioConfigurationIndex = 1;
        filter->Init(kRate, settings);
        DSP::CFilterProperties properties;
        properties.InitFromFilter(*filter);
        const std::string path = script ? (Scripts().folder / script).string() : std::string();
        properties.Strings().Attach(0, DSP::NewStringItem(path.c_str()));
        properties.Params().SetValue(filter->GetReservedCount(), 37.5); // -6 dB
        filter->ApplyProperties(properties);
    }

    void Process() { filter->Process(block.data); }

    CBlock block;
    std::unique_ptr<CInstrumentedFilter> filter;
};

// The back-end alone on the calling thread, on the same kind of block: the script's own time.
class CBenchBackend {
public:
    // On the thread that runs it, as the filter loads its own.
    template <class Thread>
    CBenchBackend(const char* script, int count, Thread&& onThread) : block(count)
    {
        context.audioInputsCount = context.audioOutputsCount = kChannels;
        context.maxBlockSize = context.blockAllocationSize = kMaxBlock;
        context.sampleRate = kRate;
        context.inputParameters.resize(48);
        context.outputParameters.resize(32);
        context.inputStringNames.resize(16);
        context.outputStringNames.resize(16);
        row.assign(48, -6.0);
        context.inputParameterValues = row.data();
        const std::string path = (Scripts().folder / script).string();
        onThread([&] {
            backend = std::make_unique<PluginsFilters::CASImpl>(&context, "");
            loaded = backend->Load(path.c_str(), &log) && backend->UpdateInputs();
            perSample = loaded && backend->HasProcessSample();
        });
        for (int c = 0; c < kChannels; ++c) {
            inputPointers[c] = block.input[c].data();
            outputPointers[c] = block.output[c].data();
        }
        frame.inputs = inputPointers;
        frame.inputCount = kChannels;
        frame.inputStrides = strides;
        frame.inputPositions = positions;
        frame.outputs = outputPointers;
        frame.outputCount = kChannels;
        frame.outputStrides = strides;
        frame.outputPositions = positions;
    }

    void Process()
    {
        if (perSample) {
            backend->ClearSampleIO();
            for (int i = 0; i < block.count; ++i) {
                positions[0] = positions[1] = i;
                backend->ProcessSample(frame);
            }
        } else {
            backend->ProcessBlock(block.data);
        }
    }

    CBlock block;
    PluginsFilters::ScriptBackend::ScriptContext context;
    std::vector<double> row;
    Corvel::CoreUtilities::CMemMessageLog log;
    std::unique_ptr<PluginsFilters::CASImpl> backend;
    bool loaded = false;
    bool perSample = false;
    const float* inputPointers[kChannels] = {};
    float* outputPointers[kChannels] = {};
    std::int32_t strides[kChannels] = {1, 1};
    std::int32_t positions[kChannels] = {0, 0};
    PluginsFilters::ScriptBackend::SampleFrame frame;
};

// The hand-off alone: an empty command through an invoker built as the filter builds its own.
class CRoundTrip {
public:
    CRoundTrip() { Process(); }
    void Process() { m_invoker.Invoke(&m_command, false); }

private:
    struct CEmpty {
        void operator()() const {}
    } m_empty;
    PluginsFilters::Detail::TCallCommand<CEmpty> m_command{m_empty};
    Corvel::System::CSingleThreadInvoker m_invoker{1.0f};
};

// Median time of batches of blocks, less the cost of reading the clock; the storage is reserved up
// front so that timing allocates nothing.
class CBatchTimer {
public:
    CBatchTimer() { m_batches.reserve(kCapacity); }

    template <class F>
    void Time(int blocks, F&& process)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            process();
        const auto end = std::chrono::steady_clock::now();
        if (m_batches.size() < kCapacity)
            m_batches.push_back((std::chrono::duration<double, std::nano>(end - start).count() - ClockCost()) /
                                blocks);
    }

    // Nanoseconds per block.
    double Median()
    {
        if (m_batches.empty())
            return 0.0;
        const auto middle = m_batches.begin() + static_cast<std::ptrdiff_t>(m_batches.size() / 2);
        std::nth_element(m_batches.begin(), middle, m_batches.end());
        return *middle;
    }

private:
    static double ClockCost()
    {
        static const double cost = [] {
            std::vector<double> reads(4096);
            for (double& read : reads) {
                const auto start = std::chrono::steady_clock::now();
                const auto end = std::chrono::steady_clock::now();
                read = std::chrono::duration<double, std::nano>(end - start).count();
            }
            std::nth_element(reads.begin(), reads.begin() + 2048, reads.end());
            return reads[2048];
        }();
        return cost;
    }

    static constexpr std::size_t kCapacity = 1 << 18;
    std::vector<double> m_batches;
};

// Batches long enough that reading the clock costs little next to them.
int BlocksPerBatch(int count) { return std::max(1, 8192 / count); }

double PerSample(double nsPerBlock, int count) { return nsPerBlock / (static_cast<double>(count) * kChannels); }

void Report(benchmark::State& state, double nsPerSample, long allocations)
{
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["allocs"] = static_cast<double>(allocations);
}

void RunFilter(benchmark::State& state, const char* script)
{
    const int count = static_cast<int>(state.range(0));
    CBenchFilter bench(script, count);
    if (script && !bench.filter->IsRunning()) {
        state.SkipWithError("the script did not load");
        return;
    }
    auto onCommandThread = [&bench](auto&& work) { bench.filter->OnCommandThread(work); };
    std::unique_ptr<CBenchBackend> backend;
    std::unique_ptr<CRoundTrip> roundTrip;
    if (script) {
        backend = std::make_unique<CBenchBackend>(script, count, onCommandThread);
        if (!backend->loaded) {
            state.SkipWithError("the script did not load in the back-end");
            return;
        }
        roundTrip = std::make_unique<CRoundTrip>();
    }
    for (int i = 0; i < 8; ++i)
        bench.Process();
    CBatchTimer filterTimer, inlineTimer, scriptTimer, roundTripTimer;
    // Around a script the parts take turns in short batches, so that they see the same machine.
    const int blocks = backend ? std::max(1, 1024 / count) : BlocksPerBatch(count);
    TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kAllThreads, false);
    for (auto _ : state) {
        filterTimer.Time(blocks, [&] { bench.Process(); });
        benchmark::DoNotOptimize(bench.block.output[0].data());
        benchmark::ClobberMemory();
        if (backend) {
            roundTripTimer.Time(blocks, [&] { roundTrip->Process(); });
            onCommandThread([&] {
                inlineTimer.Time(blocks, [&] { bench.Process(); });
                benchmark::DoNotOptimize(bench.block.output[0].data());
                benchmark::ClobberMemory();
                scriptTimer.Time(blocks, [&] { backend->Process(); });
                benchmark::DoNotOptimize(backend->block.output[0].data());
                benchmark::ClobberMemory();
            });
        }
    }
    const long allocations = TestSupport::StopCountingHeapCalls();
    const double total = PerSample(filterTimer.Median(), count);
    Report(state, total, allocations);
    if (backend) {
        const double inlineTime = PerSample(inlineTimer.Median(), count);
        const double scriptTime = PerSample(scriptTimer.Median(), count);
        const double own = inlineTime - scriptTime;
        state.counters["script_ns"] = scriptTime;
        state.counters["own_ns"] = own;
        state.counters["own_per_script"] = scriptTime > 0 ? own / scriptTime : 0.0;
        state.counters["handoff_ns"] = total - inlineTime;
        state.counters["empty_invoke_ns"] = PerSample(roundTripTimer.Median(), count);
    }
    if (backend)
        onCommandThread([&] { backend.reset(); });
}

void BM_Filter_PassThrough(benchmark::State& state) { RunFilter(state, nullptr); }
void BM_Filter_GainBlock(benchmark::State& state) { RunFilter(state, "gain_block.cxx"); }
void BM_Filter_GainSample(benchmark::State& state) { RunFilter(state, "gain_sample.cxx"); }
void BM_Filter_Biquad(benchmark::State& state) { RunFilter(state, "biquad.cxx"); }

// Plain C++ loops with the same arithmetic (the script's doubles included).
template <class F>
void RunPlain(benchmark::State& state, F&& process)
{
    const int count = static_cast<int>(state.range(0));
    const int blocks = BlocksPerBatch(count);
    CBlock b(count);
    CBatchTimer timer;
    TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kAllThreads, false);
    for (auto _ : state) {
        timer.Time(blocks, [&] {
            process(b);
            benchmark::DoNotOptimize(b.output[0].data());
            benchmark::ClobberMemory();
        });
    }
    const long allocations = TestSupport::StopCountingHeapCalls();
    Report(state, PerSample(timer.Median(), count), allocations);
}

void BM_Plain_PassThrough(benchmark::State& state)
{
    RunPlain(state, [](CBlock& b) {
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(b.output[c].data(), b.input[c].data(), sizeof(float) * static_cast<std::size_t>(b.count));
    });
}

void BM_Plain_GainBlock(benchmark::State& state)
{
    double gain = std::pow(10.0, -6.0 / 20.0);
    benchmark::DoNotOptimize(gain);
    RunPlain(state, [gain](CBlock& b) {
        for (int c = 0; c < kChannels; ++c) {
            const float* in = b.input[c].data();
            float* out = b.output[c].data();
            for (int i = 0; i < b.count; ++i)
                out[i] = static_cast<float>(static_cast<double>(in[i]) * gain);
        }
    });
}

void BM_Plain_GainSample(benchmark::State& state) { BM_Plain_GainBlock(state); }

void BM_Plain_Biquad(benchmark::State& state)
{
    const double w = 2 * 3.14159265358979 * 1000 / kRate;
    const double alpha = std::sin(w) / (2 * 0.707);
    const double a0 = 1 + alpha;
    const double b0 = (1 - std::cos(w)) / 2 / a0, b1 = (1 - std::cos(w)) / a0, b2 = b0;
    const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double history[kChannels][4] = {};
    RunPlain(state, [&](CBlock& b) {
        for (int c = 0; c < kChannels; ++c) {
            const float* in = b.input[c].data();
            float* out = b.output[c].data();
            double x1 = history[c][0], x2 = history[c][1], y1 = history[c][2], y2 = history[c][3];
            for (int i = 0; i < b.count; ++i) {
                const double x = in[i];
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                out[i] = static_cast<float>(y);
            }
            history[c][0] = x1;
            history[c][1] = x2;
            history[c][2] = y1;
            history[c][3] = y2;
        }
    });
}

// Real time: the script runs on the filter's command thread while the caller waits.
#define BLOCK_SIZES ->Arg(32)->Arg(64)->Arg(256)->Arg(1024)->UseRealTime()
// The tests' script that drops a cycle every block beside what it keeps, with its constants changed.
std::string GarbageScript(std::initializer_list<std::pair<std::string, std::string>> changes)
{
    return TestSupport::WithChanges(TestSupport::FileText(CORVEL_BENCH_GARBAGE_SCRIPT), changes);
}

// CPU time (ns) and times put on a CPU, summed over this process's threads of one name.
struct SThreadUse {
    std::uint64_t cpuNs = 0;
    std::uint64_t slices = 0;
};

// The instance's command thread, as the system names it.
const std::string kCommandThreadName =
    std::string(Corvel::Platform::kThreadNamePrefix) + Corvel::System::CSingleThreadInvoker::kCommandThreadRole;

SThreadUse ReadThreadsNamed(const char* name)
{
    SThreadUse use;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t cpu = 0, waited = 0, slices = 0;
        if (comm == name && stat >> cpu >> waited >> slices) {
            use.cpuNs += cpu;
            use.slices += slices;
        }
    }
    return use;
}

constexpr double kGarbageSeconds = 60.0;

// A thread that refreshes the filter's output strings every 50 ms, as a host's idle tick does
// (which also hands the pages the script's pool gives next to the command thread), while it lives.
class CIdleTick {
public:
    explicit CIdleTick(CQuenvoFilter& filter)
        : m_thread([this, &filter] {
              while (!m_done.load(std::memory_order_acquire)) {
                  filter.UpdateOutputStrings();
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~CIdleTick()
    {
        m_done.store(true, std::memory_order_release);
        m_thread.join();
    }
    CIdleTick(const CIdleTick&) = delete;
    CIdleTick& operator=(const CIdleTick&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A script that drops garbage, on blocks of 64 at their real-time period on a thread whose system
// calls, blocking locks and heap calls inside process() are counted (0 expected), for 60 s after
// a second of warm-up, while another thread refreshes the outputs every 50 ms as a host's idle
// tick does. Shown: the blocks that passed through (the script halves its input: a block equal
// to it did not run the script), what the collector took on the audio thread after the blocks
// (steps, time, share of a core), and what the filter's command thread took meanwhile (its time
// and the times it was woken).
void RunGarbage(benchmark::State& state, const char* label, const std::string& text)
{
    const std::string name = std::string("garbage_") + label + ".cxx";
    std::ofstream(Scripts().folder / name) << text;
    constexpr int kBlock = 64;
    CBenchFilter bench(name.c_str(), kBlock);
    if (!bench.filter->IsRunning()) {
        state.SkipWithError("the script did not load");
        return;
    }
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * kBlock / kRate));
    long blocks = 0, passed = 0, heapCalls = 0, locks = 0;
    std::uint64_t clockReads = 0;
    BenchSupport::SSystemCallCounts calls;
    CQuenvoFilter::SGarbageCollections before, after;
    SThreadUse commandBefore, commandAfter;
    std::chrono::steady_clock::duration elapsed{};
    bool traced = false;
    std::optional<CIdleTick> idleTick(std::in_place, *bench.filter);
    for (auto _ : state) {
        BenchSupport::RunOnTracedThread([&] {
            auto next = std::chrono::steady_clock::now();
            auto run = [&](double seconds, bool counting) {
                const long count = static_cast<long>(seconds * kRate / kBlock);
                for (long b = 0; b < count; ++b) {
                    std::this_thread::sleep_until(next);
                    next += period;
                    BenchSupport::CountSystemCalls(counting);
                    bench.Process();
                    BenchSupport::CountSystemCalls(false);
                    if (counting) {
                        ++blocks;
                        passed += bench.block.output[0][10] == bench.block.input[0][10] ? 1 : 0;
                    }
                }
            };
            run(1.0, false);
            // Read outside the counts: reading the threads' files allocates.
            commandBefore = ReadThreadsNamed(kCommandThreadName.c_str());
            before = bench.filter->GetGarbageCollections();
            BenchSupport::TakeSystemCallCounts();
            TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kThisThread, true);
            TestSupport::StartCountingLocks();
            const std::uint64_t readsBefore = Corvel::AngelScriptEngine::CScriptTimeLimit::ProcessorClockReads();
            const auto start = std::chrono::steady_clock::now();
            run(kGarbageSeconds, true);
            elapsed = std::chrono::steady_clock::now() - start;
            clockReads = Corvel::AngelScriptEngine::CScriptTimeLimit::ProcessorClockReads() - readsBefore;
            locks = TestSupport::StopCountingLocks();
            heapCalls = TestSupport::StopCountingHeapCalls();
            calls = BenchSupport::TakeSystemCallCounts();
            after = bench.filter->GetGarbageCollections();
            commandAfter = ReadThreadsNamed(kCommandThreadName.c_str());
        }, traced);
    }
    idleTick.reset();
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double collectorNs = static_cast<double>(after.nanoseconds - before.nanoseconds);
    const double steps = static_cast<double>(after.steps - before.steps);
    const double commandNs = static_cast<double>(commandAfter.cpuNs - commandBefore.cpuNs);
    const double wakeUps = static_cast<double>(commandAfter.slices - commandBefore.slices);
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["passed_through"] = static_cast<double>(passed);
    state.counters["collector_core_pct"] = seconds > 0 ? collectorNs / (seconds * 1e9) * 100.0 : 0.0;
    state.counters["collector_us_per_block"] = blocks > 0 ? collectorNs / 1e3 / static_cast<double>(blocks) : 0.0;
    state.counters["steps_per_block"] = blocks > 0 ? steps / static_cast<double>(blocks) : 0.0;
    state.counters["command_core_pct"] = seconds > 0 ? commandNs / (seconds * 1e9) * 100.0 : 0.0;
    state.counters["command_wakeups_per_min"] = seconds > 0 ? wakeUps * 60.0 / seconds : 0.0;
    state.counters["system_calls"] = traced ? static_cast<double>(calls.total) : -1.0;
    state.counters["futex"] = traced ? static_cast<double>(calls.futex) : -1.0;
    state.counters["locks"] = TestSupport::AreLockCallsCounted() ? static_cast<double>(locks) : -1.0;
    state.counters["heap_calls"] = static_cast<double>(heapCalls);
    state.counters["cpu_clock_reads"] = static_cast<double>(clockReads);
    std::printf("garbage, %s: %ld blocks of %d in %.0f s, %ld passed through; collector on the audio thread: %.0f "
                "steps and %.1f us a block, %.2f%% of a core; command thread: %.3f%% of a core, %.0f wake-ups a "
                "minute; audio thread: %ld system calls (%ld futex, most: %s x%ld; %llu reads of its processor "
                "clock), %ld locks, %ld heap calls\n",
                label, blocks, kBlock, seconds, passed, state.counters["steps_per_block"].value,
                state.counters["collector_us_per_block"].value, state.counters["collector_core_pct"].value,
                state.counters["command_core_pct"].value, state.counters["command_wakeups_per_min"].value, calls.total,
                calls.futex, calls.mostFrequent >= 0 ? BenchSupport::SystemCallName(calls.mostFrequent) : "-",
                calls.mostFrequentCount, static_cast<unsigned long long>(clockReads), locks, heapCalls);
}

// Two objects of 32 KB a block; the same beside a dictionary of 400,000 keys; two of half a kilobyte.
void BM_Filter_GarbageCycles(benchmark::State& state)
{
    RunGarbage(state, "cycles", GarbageScript({{"kPairs = 50000", "kPairs = 0"}}));
}
void BM_Filter_GarbageBesideDictionary(benchmark::State& state)
{
    RunGarbage(state, "dictionary", GarbageScript({{"kPairs = 50000", "kPairs = 200000"}}));
}
void BM_Filter_GarbageLight(benchmark::State& state)
{
    RunGarbage(state, "light", GarbageScript({{"kPairs = 50000", "kPairs = 0"}, {"kPayload = 4096", "kPayload = 64"}}));
}
BENCHMARK(BM_Filter_GarbageCycles)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter_GarbageBesideDictionary)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter_GarbageLight)->Iterations(1)->Unit(benchmark::kMillisecond);

// A script that drops, in its first block, garbage whose collection takes long, on blocks of 64
// (set up for 64: a block's limit of 250 ms) at their real-time period, while another thread
// refreshes the outputs every 50 ms as a host's idle tick does, until the collector has taken no
// step for 200 blocks: the longest block with the collection after it (longest_block_ms, the limit
// of the collection counted in the thread's processor time), the blocks until then, the audio
// thread's minor page faults meanwhile (pages of the script's pool it touched first, which the
// command thread is to give memory ahead of it), whether the script still runs and whether a
// destructor was stopped.
void RunDroppedAtOnce(benchmark::State& state, const char* label, const std::string& text)
{
    const std::string name = std::string("dropped_") + label + ".cxx";
    std::ofstream(Scripts().folder / name) << text;
    constexpr int kBlock = 64;
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 * kBlock / kRate));
    double longest = 0.0;
    long blocks = 0;
    long faults = 0;
    bool running = false;
    bool stopped = false;
    bool freed = false;
    for (auto _ : state) {
        state.PauseTiming();
        CBenchFilter bench(name.c_str(), kBlock, kBlock);
        if (!bench.filter->IsRunning()) {
            state.SkipWithError("the script did not load");
            return;
        }
        std::optional<CIdleTick> idleTick(std::in_place, *bench.filter);
        state.ResumeTiming();
        std::uint64_t steps = bench.filter->GetGarbageCollections().steps;
        const long faultsBefore = BenchSupport::ThreadMinorFaults();
        auto next = std::chrono::steady_clock::now();
        for (int quiet = 0; quiet < 200 && blocks < 1000000; ++blocks) {
            std::this_thread::sleep_until(next);
            next += period;
            const auto start = std::chrono::steady_clock::now();
            bench.Process();
            const auto took = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, std::chrono::duration<double, std::milli>(took).count());
            const std::uint64_t now = bench.filter->GetGarbageCollections().steps;
            quiet = now == steps ? quiet + 1 : 0;
            steps = now;
        }
        faults += BenchSupport::ThreadMinorFaults() - faultsBefore;
        state.PauseTiming();
        idleTick.reset();
        running = bench.filter->IsRunning();
        bench.filter->GetLog().GetLog().Flush();
        std::ifstream file(bench.filter->GetLogFilePath());
        const std::string log{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        stopped = log.find("timed out") != std::string::npos;
        freed = log.find("all freed") != std::string::npos;
        state.ResumeTiming();
    }
    state.counters["longest_block_ms"] = longest;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["audio_minor_faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
    state.counters["running"] = running ? 1 : 0;
    state.counters["destructor_stopped"] = stopped ? 1 : 0;
    state.counters["all_freed"] = freed ? 1 : 0;
}

// A cycle whose destructor makes an array of 160 MB.
void BM_Filter_DroppedDestructorOf160MB(benchmark::State& state)
{
    RunDroppedAtOnce(state, "destructor160mb",
                     "class Big { Big@ self; ~Big() { array<double> a(20000000); } }\n"
                     "bool dropped = false;\n"
                     "void processBlock(BlockData& data) { if (!dropped) { dropped = true; Big b; @b.self = b; } }\n");
}
// A graph of 100,000 nodes, each linked to the next and to another (a ring with chords), dropped
// at once.
void BM_Filter_DroppedGraphOf100000Nodes(benchmark::State& state)
{
    RunDroppedAtOnce(state, "graph100000",
                     "int destroyed = 0;\n"
                     "class Node { Node@ next; Node@ other; ~Node() { if (++destroyed == 100000) print(\"all freed\"); } }\n"
                     "Node@ graph = Graph(100000);\n"
                     "Node@ Graph(int count) {\n"
                     "    array<Node@> all(count);\n"
                     "    for (int i = 0; i < count; i++) @all[i] = Node();\n"
                     "    for (int i = 0; i < count; i++) {\n"
                     "        @all[i].next = all[(i + 1) % count];\n"
                     "        @all[i].other = all[(i * 7) % count];\n"
                     "    }\n"
                     "    return all[0];\n"
                     "}\n"
                     "void processBlock(BlockData& data) { @graph = null; }\n");
}
// The same nodes held by one array of them all, which each node points back to.
void BM_Filter_DroppedGraphOf100000NodesInAnArray(benchmark::State& state)
{
    RunDroppedAtOnce(state, "graphinarray100000",
                     "int destroyed = 0;\n"
                     "class Graph { array<Node@> nodes; }\n"
                     "class Node { Graph@ graph; Node@ next; ~Node() { if (++destroyed == 100000) print(\"all freed\"); } }\n"
                     "Graph@ graph = Make(100000);\n"
                     "Graph@ Make(int count) {\n"
                     "    Graph g;\n"
                     "    g.nodes.resize(count);\n"
                     "    for (int i = 0; i < count; i++) { Node n; @n.graph = g; @g.nodes[i] = n; }\n"
                     "    for (int i = 0; i < count; i++) @g.nodes[i].next = g.nodes[(i + 1) % count];\n"
                     "    return g;\n"
                     "}\n"
                     "void processBlock(BlockData& data) { @graph = null; }\n");
}
BENCHMARK(BM_Filter_DroppedDestructorOf160MB)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter_DroppedGraphOf100000Nodes)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter_DroppedGraphOf100000NodesInAnArray)->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Plain_PassThrough) BLOCK_SIZES;
BENCHMARK(BM_Filter_PassThrough) BLOCK_SIZES;
BENCHMARK(BM_Plain_GainBlock) BLOCK_SIZES;
BENCHMARK(BM_Filter_GainBlock) BLOCK_SIZES;
BENCHMARK(BM_Plain_GainSample) BLOCK_SIZES;
BENCHMARK(BM_Filter_GainSample) BLOCK_SIZES;
BENCHMARK(BM_Plain_Biquad) BLOCK_SIZES;
BENCHMARK(BM_Filter_Biquad) BLOCK_SIZES;

// Collects the runs to print the comparison table at the end.
class CSummaryReporter : public BenchSupport::CSummarizingReporter {
public:
    void PrintSummary() const
    {
        std::printf("\nns per sample (one channel), medians; core share for 48 kHz stereo. Around a script: the "
                    "script alone, the\nfilter's own work, the hand-off to the command thread (and an empty "
                    "invoke next to it), in ns per sample.\n");
        std::printf("%-12s %5s %10s %8s %9s %10s %10s %10s %10s %10s %7s\n", "case", "block", "ns/sample", "core %",
                    "x plain", "script", "own", "own/script", "handoff", "empty inv.", "allocs");
        for (const char* kind : {"PassThrough", "GainBlock", "GainSample", "Biquad"}) {
            for (int block : {32, 64, 256, 1024}) {
                const Entry* filter = Find("BM_Filter_", kind, block);
                const Entry* plain = Find("BM_Plain_", kind, block);
                if (!filter || !plain)
                    continue;
                const double ns = Value(*filter, "ns_per_sample");
                const double plainNs = Value(*plain, "ns_per_sample");
                const double share = ns * 1e-9 * kRate * kChannels * 100.0;
                char script[16] = "-", own[16] = "-", ratio[16] = "-", handOff[16] = "-", empty[16] = "-";
                if (filter->count("script_ns")) {
                    std::snprintf(script, sizeof script, "%.2f", Value(*filter, "script_ns"));
                    std::snprintf(own, sizeof own, "%.2f", Value(*filter, "own_ns"));
                    std::snprintf(ratio, sizeof ratio, "%.1f%%", Value(*filter, "own_per_script") * 100.0);
                    std::snprintf(handOff, sizeof handOff, "%.2f", Value(*filter, "handoff_ns"));
                    std::snprintf(empty, sizeof empty, "%.2f", Value(*filter, "empty_invoke_ns"));
                }
                std::printf("%-12s %5d %10.2f %7.3f%% %9.2f %10s %10s %10s %10s %10s %7.0f\n", kind, block, ns, share,
                            plainNs > 0 ? ns / plainNs : 0.0, script, own, ratio, handOff, empty,
                            Value(*filter, "allocs"));
            }
        }
        if (const Entry* filter = Find("BM_Filter_", "PassThrough", 64)) {
            if (const Entry* plain = Find("BM_Plain_", "PassThrough", 64)) {
                const double ratio = Value(*filter, "ns_per_sample") / Value(*plain, "ns_per_sample");
                std::printf("pass-through at 64 vs a plain copy: %.2fx (target 2x): %s\n", ratio,
                            ratio <= 2.0 ? "met" : "NOT met");
            }
        }
        for (const char* kind : {"GainBlock", "GainSample"}) {
            double worst = 0.0;
            bool any = false;
            for (int block : {32, 64, 256, 1024}) {
                if (const Entry* filter = Find("BM_Filter_", kind, block); filter && filter->count("own_per_script")) {
                    worst = std::max(worst, Value(*filter, "own_per_script"));
                    any = true;
                }
            }
            if (any)
                std::printf("%s: filter's own work at most %.1f%% of the script's time (target 10%%): %s\n", kind,
                            worst * 100.0, worst < 0.10 ? "met" : "NOT met");
        }
    }

private:
    // A run's counters: the median's with repetitions.
    using Entry = std::map<std::string, double>;

    const Entry* Find(const char* prefix, const char* kind, int block) const
    {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s/%d", prefix, kind, block);
        const BenchSupport::CRunSummary::SEntry* entry = m_runs.Find(name);
        return entry ? &entry->values : nullptr;
    }
    static double Value(const Entry& entry, const char* key)
    {
        const auto found = entry.find(key);
        return found != entry.end() ? found->second : 0.0;
    }

};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
