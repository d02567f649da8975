// Per-sample cost of the filter framework on the audio thread: a pass-through filter, the bypass
// manager in each of its states at latencies 0, 64 and 96000, and the peak meter on normal,
// silent and denormal input. Each case reports ns per sample-channel, the ratio to a plain copy
// of the same buffers, and the heap allocations and frees made in the timed region (which must
// be none).

#include "audio/dsp/BypassManager.h"
#include "audio/dsp/CoreDSPFilter.h"
#include "audio/dsp/PeakMeter.h"
#include "support/HeapCalls.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace Corvel::Audio::DSP;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;

// Channel buffers with strided stream views over them.
struct Buffers {
    // Each stream holds a pointer into its channel's vector, so the vectors must keep their size
    // once the constructor has run, and a copied Buffers would have streams that still point at
    // the first one's samples.
    std::vector<std::vector<float>> data;
    Corvel::Core::Array<CAudioStream> streams;
    Corvel::Containers::TVectorAdapter<CAudioStream, IAudioStream> view{streams};

    // A null fill gives zeros, and a channel count of 0 gives a view with no streams.
    Buffers(int channels, int length, float (*fill)(int, int))
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)))
    {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < length; ++i)
                data[c][i] = fill ? fill(c, i) : 0.0f;
            streams.Append(CAudioStream(data[c].data(), length));
        }
    }
};

float Sine(int c, int i)
{
    // The channel number shifts the phase by one radian each, so no two channels carry the same
    // samples. At 48 kHz a step of 0.05 radians is a tone of about 382 Hz.
    return 0.5f * std::sin(0.05f * static_cast<float>(i) + static_cast<float>(c));
}

float Denormal(int c, int i)
{
    // The smallest normal float is about 1.18e-38, so 1e-41 is denormal. The sign flips from
    // sample to sample and between neighbouring channels: channel 0 starts negative, channel 1
    // positive.
    return ((i + c) % 2 ? 1.0f : -1.0f) * 1e-41f;
}

// Copies its inputs to its outputs.
class CPassThroughFilter : public CBaseCoreDSPFilter {
public:
    // The latency is only a declared figure kept in m_latency; ProcessBlock copies without any
    // delay.
    CPassThroughFilter(int channels, int latency) : m_info(channels, channels) { m_latency = latency; }
    IFilter* Clone() const override { return new CPassThroughFilter(*this); }
    const IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    IProcessInfo* GetProcessInfo() const override { return &m_info; }

protected:
    void ProcessBlock(const FilterProcessData& data) override
    {
        if (data.inputs && data.outputs)
            CopyStreams(*data.inputs, *data.outputs, data.samplesCount);
    }

private:
    // Mutable because GetProcessInfo is const yet returns a pointer through which the info can be
    // changed.
    mutable CProcessInfo m_info;
    CFilterProductInfo m_product{"Bench", "Pass Through"};
};

// ns per sample-channel of a plain copy of the same buffers.
double CopyNanoseconds(int channels, int block)
{
    Buffers in(channels, block, Sine);
    Buffers out(channels, block, nullptr);
    // Aims at 2^22 (4194304) sample-channels in total whatever the buffer size: 32 samples by 1
    // channel gives 131072 rounds, 4096 by 8 gives 128. The floor of 64 takes over only above
    // 65536 sample-channels a round.
    const int rounds = std::max(64, (1 << 22) / (block * channels));
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < channels; ++c)
            std::memcpy(out.data[c].data(), in.data[c].data(), sizeof(float) * static_cast<size_t>(block));
        // Makes the compiler assume the memory is read here, or it could drop copies whose result
        // nobody uses.
        benchmark::ClobberMemory();
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / (static_cast<double>(rounds) * block * channels);
}

// Runs block until the state stops it, counting the heap calls; reports the counters.
template <class F>
void Measure(benchmark::State& state, int channels, int block, F&& body)
{
    // Has to come before the counting starts: the copy allocates buffers of its own, which would
    // count as heap calls of the code under test.
    const double copyNs = CopyNanoseconds(channels, block);
    TestSupport::StartCountingHeapCalls(TestSupport::EHeapCallsScope::kAllThreads, true);
    const auto start = Clock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const auto end = Clock::now();
    // Stops before the counters are filled in, since adding entries to their map allocates.
    const long heapCalls = TestSupport::StopCountingHeapCalls();
    // Total time over total sample-channels: 1000 iterations of 64 samples by 2 channels in 256000
    // ns give 256000 / 128000 = 2 ns.
    const double perSample = std::chrono::duration<double, std::nano>(end - start).count() /
                             (static_cast<double>(state.iterations()) * block * channels);
    state.counters["ns_per_sample_ch"] = perSample;
    state.counters["copy_ratio"] = copyNs > 0.0 ? perSample / copyNs : 0.0;
    state.counters["allocs"] = static_cast<double>(heapCalls);
    state.SetItemsProcessed(state.iterations() * block * channels);
    if (heapCalls != 0)
        state.SkipWithError("heap allocations or frees in the timed region");
}

void BM_PassThroughFilter(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    CPassThroughFilter filter(channels, 0);
    FilterInitSettings settings;
    settings.maxBlockSize = block;
    filter.Init(kRate, settings);
    Buffers in(channels, block, Sine);
    Buffers out(channels, block, nullptr);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = block;
    Measure(state, channels, block, [&] { filter.Process(data); });
}

// The values travel as benchmark arguments, index kStateNames and bound the loop in
// BypassArguments, so a new state needs a name at the same position and must lie between kSteady
// and kToggled.
enum EBypassState { kSteady, kBypassed, kFading, kToggled };
const char* const kStateNames[] = {"steady", "bypassed", "fading", "toggled"};

void BM_BypassManager(benchmark::State& state)
{
    const int latency = static_cast<int>(state.range(0));
    const auto mode = static_cast<EBypassState>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    const int channels = static_cast<int>(state.range(3));
    state.SetLabel(kStateNames[mode]);

    CPassThroughFilter filter(channels, latency);
    FilterInitSettings settings;
    settings.maxBlockSize = block;
    filter.Init(kRate, settings);
    CFilterBypassManager manager;
    manager.Init(&filter, kRate, block);
    // A fade that outlasts the run keeps the fading case fading.
    manager.SetFadeTime(mode == kFading ? 600000.0 : 10.0);
    if (mode == kBypassed)
        manager.SetBypass(true); // before any audio: at once, no fade

    Buffers in(channels, block, Sine);
    Buffers out(channels, block, nullptr);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = block;
    // One block goes through before the timing, so that the fading case below switches bypass
    // after audio has run and gets a fade, unlike the bypassed case above.
    manager.Process(data);
    // Mirrors the last value given to SetBypass, so that the timed body can flip it.
    bool bypassed = mode == kBypassed;
    if (mode == kFading) {
        bypassed = true;
        manager.SetBypass(true);
    }

    Measure(state, channels, block, [&] {
        // The toggled case flips bypass before every block. The fading case flips it only if the
        // fade has ended after all, which starts one the other way; the steady and bypassed cases
        // only process.
        if (mode == kToggled || (mode == kFading && manager.IsSteady())) {
            bypassed = !bypassed;
            manager.SetBypass(bypassed);
        }
        manager.Process(data);
    });
}

// These values index kInputNames, so both lists must keep the same order.
enum EMeterInput { kNormal, kSilent, kDenormal };
const char* const kInputNames[] = {"normal", "silent", "denormal"};

void BM_PeakMeter(benchmark::State& state)
{
    const auto input = static_cast<EMeterInput>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int channels = static_cast<int>(state.range(2));
    state.SetLabel(kInputNames[input]);

    Filters::PeakMeterSettings meterSettings;
    meterSettings.channelsCount = channels;
    Filters::CPeakMeter meter(meterSettings);
    FilterInitSettings settings;
    settings.maxBlockSize = block;
    settings.applyDefaultProperties = true;
    meter.Init(kRate, settings);

    Buffers in(channels, block, input == kNormal ? Sine : (input == kDenormal ? Denormal : nullptr));
    // The samples are zero already from the null fill; this also sets the silent flag on each
    // stream.
    if (input == kSilent) {
        for (int c = 0; c < channels; ++c)
            in.streams[c].SetSilent(true);
    }
    // The meter gets an output view without channels rather than a null pointer.
    Buffers out(0, 0, nullptr);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = block;
    Measure(state, channels, block, [&] { meter.Process(data); });
}

void BypassArguments(benchmark::internal::Benchmark* b)
{
    // 3 latencies, 4 states, 4 block sizes and 3 channel counts make 144 cases. The order in Args
    // must match the state.range indices in BM_BypassManager and the names given at its
    // registration.
    for (int latency : {0, 64, 96000})
        for (int mode = kSteady; mode <= kToggled; ++mode)
            for (int block : {32, 64, 256, 4096})
                for (int channels : {1, 2, 8})
                    b->Args({latency, mode, block, channels});
}

} // namespace

BENCHMARK(BM_PassThroughFilter)
    ->ArgNames({"block", "channels"})
    ->ArgsProduct({{32, 64, 256, 4096}, {1, 2, 8}})
    ->MinTime(0.05);
// The short minimum time keeps the whole set bearable: 144 cases at 0.05 s are at least 7.2 s of
// measuring.
BENCHMARK(BM_BypassManager)->ArgNames({"latency", "state", "block", "channels"})->Apply(BypassArguments)->MinTime(0.05);
// The products follow the order in which BM_PeakMeter reads its ranges: input, block, channels, 36
// cases in all.
BENCHMARK(BM_PeakMeter)
    ->ArgNames({"input", "block", "channels"})
    ->ArgsProduct({{kNormal, kSilent, kDenormal}, {32, 64, 256, 4096}, {1, 2, 8}})
    ->MinTime(0.05);

BENCHMARK_MAIN();
