// The audio path of one plug-in instance: the plug-in internals' per-block entry points around a
// gain filter run by the bypass manager, in the order a plug-in format wrapper calls them, with a
// parameter change on every block and a MIDI control change on every fourth. Each case reports
// ns per sample-channel (FilterAlone gives the same filter without the internals) and the heap
// calls made on the audio thread in the timed region (which must be none).

#include "audio/dsp/CoreDSPFilter.h"
#include "audio/plugin/HostParamObjects.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/dsp/MIDIMessageFields.h"
#include "support/HeapCalls.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace Corvel;
using namespace Corvel::Audio;
using namespace TestSupport;

// Samples per channel the buffers hold and the filter is initialised for; it is also the upper end
// of both Range calls below, so no block size can run past a buffer.
constexpr double kRate = 48000.0;
constexpr int kChannels = 2;
constexpr int kMaxBlock = 4096;

// The gain ramps linearly within a block: PreProcessBlock takes the start gain and the step per
// sample, ProcessBlock applies them and adds to the running peak, and UpdateOutputData publishes
// that peak.
class CBenchGainFilter : public DSP::CBaseCoreDSPFilter {
public:
    CBenchGainFilter() : m_info(kChannels, kChannels)
    {
        m_inputParams.Resize(1);
        m_inputParams[0] = DataModel::Objects::CParamInfo(DataModel::kParamTypeReal, 0.0, 2.0, 1.0, "gain");
        m_outputParams.Resize(1);
        m_outputParams[0] = DataModel::Objects::CParamInfo(DataModel::kParamTypeReal, 0.0, 4.0, 0.0, "peak");
        m_outputValues.Resize(1);
    }
    // The copy takes the running gain, step and peak along with the parameters, so a clone made
    // mid-run does not start from the defaults.
    IFilter* Clone() const override { return new CBenchGainFilter(*this); }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    DSP::IProcessInfo* GetProcessInfo() const override { return &m_info; }
    void UpdateOutputData() override
    {
        // Publish first, then reset, so each published peak covers just the samples since the
        // previous update.
        m_outputValues.SetValue(0, m_peak);
        m_peak = 0.0f;
    }
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override { return m_outputValues; }

protected:
    void PreProcessBlock(const DSP::IConstAudioStreams*, DSP::IAudioStreams*, std::int32_t,
                         const DSP::IConstFilterPropertiesVariations* variations) override
    {
        // Cleared before the early return: without variations the gain stays where the last block
        // left it, instead of going on with an old ramp.
        m_step = 0.0f;
        if (!variations)
            return;
        m_gain = static_cast<float>(variations->GetStartProperties().GetParamsValues().GetValue(0));
        const auto& steps = variations->GetVariations(DSP::kFilterValueParams);
        if (steps.GetCount() > 0)
            m_step = static_cast<float>(steps.GetItem(0)->GetValue(0));
    }
    void ProcessBlock(const DSP::FilterProcessData& data) override
    {
        for (int c = 0; c < data.outputs->GetCount(); ++c) {
            const float* in = data.inputs->GetItem(c)->GetSamples();
            float* out = data.outputs->GetItem(c)->GetSamples();
            // Each channel ramps from its own copy of the start gain. Advancing m_gain here would
            // make the second channel begin where the first one ended.
            float gain = m_gain;
            for (int i = 0; i < data.samplesCount; ++i) {
                out[i] = in[i] * gain;
                gain += m_step;
                m_peak = std::max(m_peak, out[i] < 0 ? -out[i] : out[i]);
            }
        }
        // Moves the start gain once per block, after all channels. With gain 0.5, step 0.001 and
        // 256 samples the next block starts at 0.756, unless variations give a new start value.
        m_gain += m_step * static_cast<float>(data.samplesCount);
    }

private:
    mutable DSP::CProcessInfo m_info;
    DSP::CFilterProductInfo m_product{"Maker", "Bench"};
    DSP::CDynamicParamsValues m_outputValues;
    float m_gain = 1.0f;
    float m_step = 0.0f;
    float m_peak = 0.0f;
};

using CParams = Audio::Plugin::CHostParamObjects;

class CNoCommand : public Core::ICommand {
public:
    void Execute() override {}
};

struct Buffers {
    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];
    Buffers()
    {
        for (int c = 0; c < kChannels; ++c) {
            input[c].assign(kMaxBlock, 0.25f);
            output[c].assign(kMaxBlock, 0.0f);
        }
    }
};

void Report(benchmark::State& state, int count, long heapCalls)
{
    // Samples times channels over the whole run: 1,000 iterations of 32 samples give 64,000 items.
    const double items = static_cast<double>(state.iterations()) * count * kChannels;
    // The rate flag divides the items by the elapsed time and the invert flag turns that into
    // seconds per item, which the library prints with an SI suffix (2n is 2 ns).
    state.counters["ns_per_sample"] =
        benchmark::Counter(items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A total for the run, not an average, so even a single stray allocation shows.
    state.counters["allocs"] = static_cast<double>(heapCalls);
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}

// The filter alone, for the ratio.
void FilterAlone(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Buffers buffers;
    CBenchGainFilter filter;
    DSP::FilterInitSettings settings;
    settings.maxBlockSize = kMaxBlock;
    filter.Init(kRate, settings);
    DSP::CAudioStream ins[kChannels] = {{buffers.input[0].data(), count}, {buffers.input[1].data(), count}};
    DSP::CAudioStream outs[kChannels] = {{buffers.output[0].data(), count}, {buffers.output[1].data(), count}};
    DSP::CAudioStreams inputs(kChannels, ins);
    DSP::CAudioStreams outputs(kChannels, outs);
    DSP::FilterProcessData data;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.samplesCount = count;
    // Only this thread's calls: the shared timer thread may allocate meanwhile.
    StartCountingHeapCalls(EHeapCallsScope::kThisThread, true);
    for (auto _ : state) {
        filter.Process(data);
        benchmark::ClobberMemory();
    }
    // The argument is evaluated before Report's body runs, so the counters Report adds are not
    // counted as heap calls.
    Report(state, count, StopCountingHeapCalls());
}

void Internals(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Buffers buffers;
    Plugin::CAudioPluginCreateParams params;
    params.filter = new CBenchGainFilter();
    params.options.cpuMeter = true;
    Plugin::CAudioPluginInternals internals(params, "VST3");
    // Built from the internals' own parameter lists, so the internals must exist first; being
    // declared later, these objects are also destroyed first.
    CParams inputParams(internals.GetInputParamsInfo());
    CParams outputParams(internals.GetOutputParamsInfo());
    CNoCommand notify;
    CNoCommand refresh;
    internals.SetHostConnections(&inputParams, &outputParams, &notify, &refresh);
    internals.SetConnected(true);
    // Item 1 is the input the loop also sets through inputParams, and control number 7 must match
    // the second byte of cc below.
    auto& setting = *internals.GetMIDIController().GetInputSettings().GetItem(1);
    setting.SetMIDIEnabled(true);
    setting.SetType(0);
    setting.SetControlNumber(7);
    auto& output = *internals.GetMIDIController().GetOutputSettings().GetItem(0);
    output.SetMIDIEnabled(true);
    output.SetType(0);

    Plugin::CProcessSetup setup;
    setup.applyDefaultProperties = true;
    setup.maxBlockSize = kMaxBlock;
    setup.variationsCapacity = 2;
    internals.SetupProcessing(kRate, setup);

    DSP::CAudioStream ins[kChannels] = {{buffers.input[0].data(), count}, {buffers.input[1].data(), count}};
    DSP::CAudioStream outs[kChannels] = {{buffers.output[0].data(), count}, {buffers.output[1].data(), count}};
    DSP::CAudioStreams inputs(kChannels, ins);
    DSP::CAudioStreams outputs(kChannels, outs);
    MIDI::CMIDIEvent cc;
    cc.GetData()[0] = 0xB0;
    cc.GetData()[1] = 7;
    MIDI::CMIDIEvent outEvent;
    // Incremented before use, so the first control change goes out on block 4.
    long blocks = 0;

    StartCountingHeapCalls(EHeapCallsScope::kThisThread, true);
    for (auto _ : state) {
        ++blocks;
        internals.BeginProcess();
        // A block gets either the control change or a host value. The host values cycle through
        // 0.75, 1.0 and 0.5, and two successive ones always differ, even across a control change
        // block.
        const bool sendsControlChange = blocks % 4 == 0;
        if (sendsControlChange)
            cc.GetData()[2] = static_cast<unsigned char>(blocks % 128);
        else
            inputParams.GetItem(1)->SetValue(0.5 + 0.25 * static_cast<double>(blocks % 3));
        DSP::FilterProcessData data;
        data.inputs = &inputs;
        data.outputs = &outputs;
        data.samplesCount = count;
        internals.ProcessBlock(data, false, &cc, sendsControlChange ? 1 : 0, nullptr);
        // The peak and its MIDI event are fetched only when an output step is due; EndOutputStep
        // is called either way.
        if (internals.BeginOutputStep(count)) {
            outputParams.GetItem(0)->SetValue(internals.GetFilter()->GetOutputParamsValues().GetValue(0));
            internals.GetOutputParamMIDIEvent(0, outEvent);
        }
        internals.EndOutputStep();
        internals.EndProcess(count);
        benchmark::ClobberMemory();
    }
    Report(state, count, StopCountingHeapCalls());
    // Done while the host parameters and commands still exist, since they go out of scope before
    // the internals.
    internals.Disconnect();
}

} // namespace

// The library fills the range with powers of the multiplier: 32, 64, 256, 1024 and 4096 samples.
// Both cases use the same sizes so their figures can be compared pairwise.
BENCHMARK(FilterAlone)->RangeMultiplier(4)->Range(32, kMaxBlock);
BENCHMARK(Internals)->RangeMultiplier(4)->Range(32, kMaxBlock);

BENCHMARK_MAIN();
