// The scripting filter on a stereo sine at several block sizes: without a script (pass-through),
// with an AngelScript gain (block and per-sample forms) and with an AngelScript biquad, each next
// to a plain C++ loop doing the same arithmetic. Allocations in the timed region are counted with
// a global operator new hook; there must be none.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterProperties.h"
#include "audio/dsp/ValueVectors.h"
#include "core/MessageLog.h"
#include "player/ASBackend.h"
#include "player/QuenvoFilter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Allocation counting

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// The hook pairs malloc with free; the compiler cannot see that the new above is the same hook.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using PluginsFilters::CQuenvoFilter;
namespace DSP = Corvel::Audio::DSP;

constexpr int kChannels = 2;
constexpr int kMaxBlock = 1024;
constexpr double kRate = 48000.0;

const char* const kGainBlock = R"(
array<double> inputParameters(1);
array<double> inputParametersMin = {-24};
array<double> inputParametersMax = {24};
double gain = 1;
void updateInputParameters() { gain = pow(10.0, inputParameters[0] / 20.0); }
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ samples = data.samples[ch];
        for (uint i = 0; i < data.samplesToProcess; i++)
            samples[i] *= gain;
    }
}
)";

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

// A low-pass biquad (direct form I) at 1 kHz, Q 0.707.
const char* const kBiquad = R"(
array<double> inputParameters(1);
double b0, b1, b2, a1, a2;
array<double> x1(8), x2(8), y1(8), y2(8);
void initialize()
{
    double w = 2 * 3.14159265358979 * 1000 / sampleRate;
    double alpha = sin(w) / (2 * 0.707);
    double a0 = 1 + alpha;
    b0 = (1 - cos(w)) / 2 / a0;
    b1 = (1 - cos(w)) / a0;
    b2 = b0;
    a1 = -2 * cos(w) / a0;
    a2 = (1 - alpha) / a0;
}
void processBlock(BlockData& data)
{
    for (uint ch = 0; ch < audioOutputsCount; ch++) {
        array<double>@ s = data.samples[ch];
        double px1 = x1[ch], px2 = x2[ch], py1 = y1[ch], py2 = y2[ch];
        for (uint i = 0; i < data.samplesToProcess; i++) {
            double x = s[i];
            double y = b0 * x + b1 * px1 + b2 * px2 - a1 * py1 - a2 * py2;
            px2 = px1; px1 = x; py2 = py1; py1 = y;
            s[i] = y;
        }
        x1[ch] = px1; x2[ch] = px2; y1[ch] = py1; y2[ch] = py2;
    }
}
)";

struct BenchScripts {
    std::filesystem::path folder;
    BenchScripts() : folder(std::filesystem::temp_directory_path() / "corvel-script-filter-bench")
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "gain_block.cxx") << kGainBlock;
        std::ofstream(folder / "gain_sample.cxx") << kGainSample;
        std::ofstream(folder / "biquad.cxx") << kBiquad;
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

// The filter with its stereo block, ready to process.
class CBenchFilter {
public:
    explicit CBenchFilter(const char* script)
    {
        CQuenvoFilter::FilterSetup setup;
        setup.factoryScriptsFolder = Scripts().folder.string();
        setup.defaultScript = script ? script : "none.cxx";
        setup.enableMeters = false;
        filter = std::make_unique<CQuenvoFilter>(setup, kChannels, kChannels);
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = kMaxBlock;
        settings.ioConfigurationIndex = 1;
        filter->Init(kRate, settings);
        DSP::CFilterProperties properties;
        properties.InitFromFilter(*filter);
        const std::string path = script ? (Scripts().folder / script).string() : std::string();
        properties.Strings().Attach(0, DSP::NewStringItem(path.c_str()));
        properties.Params().SetValue(filter->GetReservedCount(), 37.5); // -6 dB
        filter->ApplyProperties(properties);
        for (int c = 0; c < kChannels; ++c) {
            input[c].resize(kMaxBlock);
            output[c].resize(kMaxBlock);
            for (int i = 0; i < kMaxBlock; ++i)
                input[c][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(0.05 * i + c));
        }
    }

    void Process(int count)
    {
        DSP::CAudioStream ins[kChannels] = {{input[0].data(), count}, {input[1].data(), count}};
        DSP::CAudioStream outs[kChannels] = {{output[0].data(), count}, {output[1].data(), count}};
        DSP::CAudioStreams inputs(kChannels, ins);
        DSP::CAudioStreams outputs(kChannels, outs);
        DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = count;
        filter->Process(data);
    }

    std::unique_ptr<CQuenvoFilter> filter;
    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];
};

void Report(benchmark::State& state, int count, long allocations)
{
    const double frames = static_cast<double>(state.iterations()) * count;
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames * kChannels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs"] = static_cast<double>(allocations);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames * kChannels));
}

void RunFilter(benchmark::State& state, const char* script)
{
    const int count = static_cast<int>(state.range(0));
    CBenchFilter bench(script);
    if (script && !bench.filter->IsRunning()) {
        state.SkipWithError("the script did not load");
        return;
    }
    for (int i = 0; i < 8; ++i)
        bench.Process(count);
    const long before = g_allocations.load();
    for (auto _ : state) {
        bench.Process(count);
        benchmark::DoNotOptimize(bench.output[0].data());
        benchmark::ClobberMemory();
    }
    Report(state, count, g_allocations.load() - before);
}

void BM_Filter_PassThrough(benchmark::State& state) { RunFilter(state, nullptr); }
void BM_Filter_GainBlock(benchmark::State& state) { RunFilter(state, "gain_block.cxx"); }
void BM_Filter_GainSample(benchmark::State& state) { RunFilter(state, "gain_sample.cxx"); }
void BM_Filter_Biquad(benchmark::State& state) { RunFilter(state, "biquad.cxx"); }

// The back-end alone on the calling thread: the script's own time, without the filter around it.
void RunBackend(benchmark::State& state, const char* script, bool perSample)
{
    const int count = static_cast<int>(state.range(0));
    PluginsFilters::ScriptBackend::ScriptContext context;
    context.audioInputsCount = context.audioOutputsCount = kChannels;
    context.maxBlockSize = context.blockAllocationSize = kMaxBlock;
    context.sampleRate = kRate;
    context.inputParameters.resize(48);
    context.outputParameters.resize(32);
    context.inputStringNames.resize(16);
    context.outputStringNames.resize(16);
    std::vector<double> row(48, -6.0);
    context.inputParameterValues = row.data();
    Corvel::CoreUtilities::CMemMessageLog log;
    PluginsFilters::CASImpl backend(&context, "");
    if (!backend.Load((Scripts().folder / script).string().c_str(), &log)) {
        state.SkipWithError("the script did not load");
        return;
    }
    backend.UpdateInputs();
    CBenchFilter buffers(nullptr);
    DSP::CAudioStream ins[kChannels] = {{buffers.input[0].data(), count}, {buffers.input[1].data(), count}};
    DSP::CAudioStream outs[kChannels] = {{buffers.output[0].data(), count}, {buffers.output[1].data(), count}};
    DSP::CAudioStreams inputs(kChannels, ins);
    DSP::CAudioStreams outputs(kChannels, outs);
    DSP::FilterProcessData data;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.samplesCount = count;
    const float* inputPointers[kChannels] = {buffers.input[0].data(), buffers.input[1].data()};
    float* outputPointers[kChannels] = {buffers.output[0].data(), buffers.output[1].data()};
    std::int32_t strides[kChannels] = {1, 1};
    std::int32_t positions[kChannels] = {0, 0};
    PluginsFilters::ScriptBackend::SampleFrame frame;
    frame.inputs = inputPointers;
    frame.inputCount = kChannels;
    frame.inputStrides = strides;
    frame.inputPositions = positions;
    frame.outputs = outputPointers;
    frame.outputCount = kChannels;
    frame.outputStrides = strides;
    frame.outputPositions = positions;
    const long before = g_allocations.load();
    for (auto _ : state) {
        if (perSample) {
            backend.ClearSampleIO();
            for (int i = 0; i < count; ++i) {
                positions[0] = positions[1] = i;
                backend.ProcessSample(frame);
            }
        } else {
            backend.ProcessBlock(data);
        }
        benchmark::DoNotOptimize(buffers.output[0].data());
        benchmark::ClobberMemory();
    }
    Report(state, count, g_allocations.load() - before);
}

void BM_Backend_GainBlock(benchmark::State& state) { RunBackend(state, "gain_block.cxx", false); }
void BM_Backend_GainSample(benchmark::State& state) { RunBackend(state, "gain_sample.cxx", true); }
void BM_Backend_Biquad(benchmark::State& state) { RunBackend(state, "biquad.cxx", false); }

// Plain C++ loops with the same arithmetic (the script's doubles included).
struct PlainBlock {
    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];
    PlainBlock()
    {
        for (int c = 0; c < kChannels; ++c) {
            input[c].resize(kMaxBlock);
            output[c].resize(kMaxBlock);
            for (int i = 0; i < kMaxBlock; ++i)
                input[c][static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(0.05 * i + c));
        }
    }
};

void BM_Plain_PassThrough(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PlainBlock b;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            std::memcpy(b.output[c].data(), b.input[c].data(), sizeof(float) * static_cast<std::size_t>(count));
        benchmark::DoNotOptimize(b.output[0].data());
        benchmark::ClobberMemory();
    }
    Report(state, count, 0);
}

void BM_Plain_GainBlock(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PlainBlock b;
    double gain = std::pow(10.0, -6.0 / 20.0);
    benchmark::DoNotOptimize(gain);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < count; ++i)
                b.output[c][static_cast<std::size_t>(i)] =
                    static_cast<float>(static_cast<double>(b.input[c][static_cast<std::size_t>(i)]) * gain);
        benchmark::DoNotOptimize(b.output[0].data());
        benchmark::ClobberMemory();
    }
    Report(state, count, 0);
}

void BM_Plain_GainSample(benchmark::State& state) { BM_Plain_GainBlock(state); }

void BM_Plain_Biquad(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    PlainBlock b;
    const double w = 2 * 3.14159265358979 * 1000 / kRate;
    const double alpha = std::sin(w) / (2 * 0.707);
    const double a0 = 1 + alpha;
    const double b0 = (1 - std::cos(w)) / 2 / a0, b1 = (1 - std::cos(w)) / a0, b2 = b0;
    const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
    double state1[kChannels][4] = {};
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            double x1 = state1[c][0], x2 = state1[c][1], y1 = state1[c][2], y2 = state1[c][3];
            for (int i = 0; i < count; ++i) {
                const double x = b.input[c][static_cast<std::size_t>(i)];
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = x;
                y2 = y1;
                y1 = y;
                b.output[c][static_cast<std::size_t>(i)] = static_cast<float>(y);
            }
            state1[c][0] = x1;
            state1[c][1] = x2;
            state1[c][2] = y1;
            state1[c][3] = y2;
        }
        benchmark::DoNotOptimize(b.output[0].data());
        benchmark::ClobberMemory();
    }
    Report(state, count, 0);
}

// Real time: the script runs on the filter's command thread while the caller waits.
#define BLOCK_SIZES ->Arg(32)->Arg(64)->Arg(256)->Arg(1024)->UseRealTime()
BENCHMARK(BM_Plain_PassThrough) BLOCK_SIZES;
BENCHMARK(BM_Filter_PassThrough) BLOCK_SIZES;
BENCHMARK(BM_Plain_GainBlock) BLOCK_SIZES;
BENCHMARK(BM_Filter_GainBlock) BLOCK_SIZES;
BENCHMARK(BM_Backend_GainBlock) BLOCK_SIZES;
BENCHMARK(BM_Plain_GainSample) BLOCK_SIZES;
BENCHMARK(BM_Filter_GainSample) BLOCK_SIZES;
BENCHMARK(BM_Backend_GainSample) BLOCK_SIZES;
BENCHMARK(BM_Plain_Biquad) BLOCK_SIZES;
BENCHMARK(BM_Filter_Biquad) BLOCK_SIZES;
BENCHMARK(BM_Backend_Biquad) BLOCK_SIZES;

// Collects the runs to print the comparison table at the end.
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const auto ns = run.counters.find("ns_per_sample");
            const auto allocs = run.counters.find("allocs");
            std::string name = run.run_name.str();
            const std::size_t suffix = name.find("/real_time");
            if (suffix != std::string::npos)
                name.erase(suffix);
            Entry& entry = m_entries[name];
            entry.nsPerSample = ns != run.counters.end() ? static_cast<double>(ns->second) * 1e9 : 0.0;
            entry.allocations = allocs != run.counters.end() ? static_cast<double>(allocs->second) : 0.0;
        }
    }

    void PrintSummary() const
    {
        std::printf("\n%-12s %6s %10s %13s %9s %14s %7s\n", "case", "block", "ns/sample", "core@48k st.",
                    "x plain", "filter/script", "allocs");
        for (const char* kind : {"PassThrough", "GainBlock", "GainSample", "Biquad"}) {
            for (int block : {32, 64, 256, 1024}) {
                const std::string suffix = "/" + std::to_string(block);
                const auto filter = m_entries.find(std::string("BM_Filter_") + kind + suffix);
                const auto plain = m_entries.find(std::string("BM_Plain_") + kind + suffix);
                if (filter == m_entries.end() || plain == m_entries.end())
                    continue;
                const double ns = filter->second.nsPerSample;
                // Share of one core for 48000 stereo frames a second.
                const double share = ns * 1e-9 * 48000.0 * kChannels * 100.0;
                const auto backend = m_entries.find(std::string("BM_Backend_") + kind + suffix);
                char overhead[32] = "-";
                if (backend != m_entries.end() && backend->second.nsPerSample > 0)
                    std::snprintf(overhead, sizeof overhead, "%+.1f%%",
                                  (ns / backend->second.nsPerSample - 1.0) * 100.0);
                std::printf("%-12s %6d %10.2f %12.3f%% %9.2f %14s %7.0f\n", kind, block, ns, share,
                            plain->second.nsPerSample > 0 ? ns / plain->second.nsPerSample : 0.0, overhead,
                            filter->second.allocations);
            }
        }
    }

private:
    struct Entry {
        double nsPerSample = 0.0;
        double allocations = 0.0;
    };
    std::map<std::string, Entry> m_entries;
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
