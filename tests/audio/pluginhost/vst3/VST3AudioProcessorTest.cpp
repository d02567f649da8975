// A hosted VST3 plug-in behind the framework's processor interface: its configurations, blocks of
// strided streams, channels beyond the plug-in's, bypass, the flush of parameter changes while no
// block comes, and MIDI reaching the slice of a block it falls in.

#include "audio/dsp/AudioStream.h"
#include "audio/dsp/MIDIEvent.h"
#include "audio/pluginhost/vst3/VST3AudioProcessor.h"
#include "audio/pluginhost/vst3/VST3MIDIInput.h"
#include "audio/pluginhost/vst3/VST3PluginLoader.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace Corvel::Audio;
using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

constexpr double kProcessorRate = 48000.0;

// A loaded Zam plug-in behind a CVST3AudioProcessor, detached before the plug-in goes.
struct SZamProcessor {
    std::unique_ptr<CVST3PluginParts> parts;
    std::unique_ptr<CVST3AudioProcessor> processor;

    bool Load(const char* name)
    {
        const std::string bundle = Zam::Bundle(name);
        if (bundle.empty())
            return false;
        std::string error;
        parts = LoadVST3PluginParts(bundle, Zam::FirstAudioClass(bundle), error);
        EXPECT_TRUE(parts) << error;
        if (!parts)
            return false;
        processor = std::make_unique<CVST3AudioProcessor>(parts->component.Get(), parts->processor.Get(),
                                                          parts->controller.Get());
        return true;
    }
    void Init(int maxBlockSize, int configuration = -1)
    {
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = maxBlockSize;
        settings.ioConfigurationIndex = configuration;
        processor->Init(kProcessorRate, settings);
    }
    ~SZamProcessor()
    {
        processor.reset();
        parts.reset();
    }
};

// Channels of one block, each a view with its own stride into storage of the test's.
struct SBlock {
    CAudioData inputs;
    CAudioData outputs;
    DSP::FilterProcessData data;

    void AddInput(float* samples, int length, int stride)
    {
        inputs.GetStreamArray().Append(DSP::CAudioStream(samples, length, 0, stride));
    }
    void AddOutput(float* samples, int length, int stride)
    {
        outputs.GetStreamArray().Append(DSP::CAudioStream(samples, length, 0, stride));
    }
    const DSP::FilterProcessData& Data(int frames)
    {
        data.inputs = &inputs.GetStreams();
        data.outputs = &outputs.GetStreams();
        data.samplesCount = frames;
        return data;
    }
};

std::vector<float> Noise(std::size_t count)
{
    std::vector<float> samples(count);
    std::uint32_t state = 777;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / float(1 << 25);
    }
    return samples;
}

// Runs a mono signal through the processor in blocks of blockFrames (stride-1 streams, one
// input, as many outputs as asked) and gives every output channel.
std::vector<std::vector<float>> RunThrough(CVST3AudioProcessor& processor, const std::vector<float>& input,
                                           int blockFrames, int outputs)
{
    std::vector<std::vector<float>> result(static_cast<std::size_t>(outputs), std::vector<float>(input.size()));
    for (std::size_t start = 0; start < input.size(); start += static_cast<std::size_t>(blockFrames)) {
        const int frames = static_cast<int>(std::min<std::size_t>(blockFrames, input.size() - start));
        SBlock block;
        block.AddInput(const_cast<float*>(input.data() + start), frames, 1);
        for (auto& channel : result)
            block.AddOutput(channel.data() + start, frames, 1);
        processor.Process(block.Data(frames));
    }
    return result;
}

struct SNoticeCounter {
    int notices = 0;
    void Count() { ++notices; }
};

} // namespace

TEST(VST3AudioProcessor, TheDefaultConfigurationIsThePluginsOwnAndAnUnknownIndexChoosesNone)
{
    SZamProcessor zam;
    if (!zam.Load("ZamDelay"))
        GTEST_SKIP() << Zam::kMissingMessage;
    auto& processor = *zam.processor;
    const DSP::IProcessInfo& info = processor.GetProcessInfo();
    ASSERT_GE(info.GetIOConfigurations().GetCount(), 1);
    EXPECT_EQ(info.GetDefaultIOConfigurationIndex(), 0);
    const DSP::IIOConfiguration& defaults = *info.GetIOConfigurations().GetItem(0);
    EXPECT_EQ(defaults.GetInputs().GetCount(), zam.processor->GetCore().GetInputChannelCount());
    EXPECT_EQ(defaults.GetOutputs().GetCount(), zam.processor->GetCore().GetOutputChannelCount());
    EXPECT_GE(defaults.GetOutputBusses().GetCount(), 1);

    zam.Init(256, 0);
    EXPECT_EQ(processor.GetCurrentConfiguration(), 0);
    EXPECT_EQ(&processor.GetIOConfiguration(), info.GetIOConfigurations().GetItem(0));
    // One past the list: no configuration chosen, the plug-in still set up by the lookup's record.
    zam.Init(256, info.GetIOConfigurations().GetCount());
    EXPECT_EQ(processor.GetCurrentConfiguration(), -1);
    EXPECT_EQ(&processor.GetIOConfiguration(), static_cast<const DSP::IIOConfiguration*>(&info));
    EXPECT_GE(processor.GetCore().GetOutputChannelCount(), 1);
    EXPECT_GE(processor.GetLatency(), 0);
}

TEST(VST3AudioProcessor, StridedStreamsGiveTheSamplesOfPlainOnesAndExtraOutputsFollowTheRule)
{
    SZamProcessor plain;
    SZamProcessor strided;
    if (!plain.Load("ZamEQ2") || !strided.Load("ZamEQ2"))
        GTEST_SKIP() << Zam::kMissingMessage;
    for (SZamProcessor* zam : {&plain, &strided}) {
        zam->Init(256);
        auto& params = zam->processor->GetParams();
        ASSERT_GT(params.GetCount(), 13);
        // Boost 1 and the master gain, as plain values through the exposed parameters.
        params.GetItem(3)->SetValue(params.GetItem(3)->GetInfo().GetMax() * 0.5);
        params.GetItem(13)->SetValue(params.GetItem(13)->GetInfo().GetMax() * 0.25);
    }
    const int pluginOutputs = plain.processor->GetCore().GetOutputChannelCount();
    const std::vector<float> input = Noise(3000);
    // 700-frame blocks: longer than the set-up's 256, so the processor cuts them.
    const auto expected = RunThrough(*plain.processor, input, 700, pluginOutputs);

    // The same signal interleaved in one buffer (stride 2), and an output stream beyond the plug-in's.
    const int outputs = pluginOutputs + 1;
    std::vector<float> interleavedIn(input.size() * 2, 0.0f);
    for (std::size_t i = 0; i < input.size(); ++i)
        interleavedIn[2 * i] = input[i];
    std::vector<float> interleavedOut(input.size() * static_cast<std::size_t>(outputs), -9.0f);
    for (std::size_t start = 0; start < input.size(); start += 700) {
        const int frames = static_cast<int>(std::min<std::size_t>(700, input.size() - start));
        SBlock block;
        block.AddInput(interleavedIn.data() + 2 * start, frames, 2);
        for (int c = 0; c < outputs; ++c)
            block.AddOutput(interleavedOut.data() + start * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(c),
                            frames, outputs);
        strided.processor->Process(block.Data(frames));
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        for (int c = 0; c < pluginOutputs; ++c)
            differing += std::memcmp(&interleavedOut[i * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(c)],
                                     &expected[static_cast<std::size_t>(c)][i], sizeof(float)) != 0;
    }
    EXPECT_EQ(differing, 0u) << "samples of strided streams that differ from plain ones";
    EXPECT_NE(std::memcmp(expected[0].data(), input.data(), 1024), 0) << "the equaliser changed nothing";
    // Beyond the plug-in's channels: a copy of a mono plug-in's output, else silence.
    for (std::size_t i = 0; i < input.size(); ++i) {
        const float extra = interleavedOut[i * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(pluginOutputs)];
        ASSERT_EQ(extra, pluginOutputs == 1 ? expected[0][i] : 0.0f) << "at " << i;
    }
}

TEST(VST3AudioProcessor, AnImpulseThroughZamDelayEchoesAtTheTimeSetAsAPlainValue)
{
    SZamProcessor zam;
    if (!zam.Load("ZamDelay"))
        GTEST_SKIP() << Zam::kMissingMessage;
    zam.Init(512);
    auto& params = zam.processor->GetParamsAdapter();
    // Time in ms, feedback off, all wet, no tempo sync: plain values, as a skin sets them.
    const double delayMs = 250.0;
    const int time = params.FindAutomatableIndex(4);
    ASSERT_GE(time, 0);
    params.GetAdapter(time)->SetValue(delayMs);
    EXPECT_NEAR(params.GetAdapter(time)->GetValue(), delayMs, 0.5);
    params.GetAdapter(params.FindAutomatableIndex(5))->SetValue(0.0);
    params.GetAdapter(params.FindAutomatableIndex(9))->SetValue(params.GetAdapter(params.FindAutomatableIndex(9))->GetInfo().GetMax());
    params.GetAdapter(params.FindAutomatableIndex(10))->SetValue(0.0);
    RunThrough(*zam.processor, std::vector<float>(24000, 0.0f), 512, 1);

    std::vector<float> impulse(24000, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> output = RunThrough(*zam.processor, impulse, 512, 1)[0];
    const auto peak = std::max_element(output.begin(), output.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const long expectedAt = std::lround(delayMs / 1000.0 * kProcessorRate);
    EXPECT_NEAR(peak - output.begin(), expectedAt, 8) << "the echo's peak";
    EXPECT_GT(std::fabs(*peak), 0.05f);
}

TEST(VST3AudioProcessor, BypassFollowsTheBypassParameterOrDelaysTheInputByTheLatency)
{
    SZamProcessor zam;
    if (!zam.Load("ZamDelay"))
        GTEST_SKIP() << Zam::kMissingMessage;
    zam.Init(256);
    auto& processor = *zam.processor;
    SNoticeCounter counter;
    Corvel::Core::TCommand<SNoticeCounter> count(&counter, &SNoticeCounter::Count);
    processor.GetBypassChangedEventProvider()->AddListener(count);
    const int& notices = counter.notices;

    processor.SetBypass(true);
    EXPECT_TRUE(processor.IsBypassed());
    EXPECT_EQ(notices, 1);
    processor.SetBypass(true);
    EXPECT_EQ(notices, 1) << "no change, no notice";
    const std::vector<float> input = Noise(1024);
    const std::vector<float> output = RunThrough(processor, input, 256, 1)[0];
    if (processor.GetBypassParameterIndex() >= 0) {
        // The plug-in bypasses itself: its parameter is at its maximum.
        EXPECT_GT(processor.GetCore().GetParameterNormalized(processor.GetBypassParameterIndex()), 0.5);
    } else {
        const int latency = processor.GetLatency();
        for (std::size_t i = static_cast<std::size_t>(latency); i < input.size(); ++i)
            ASSERT_EQ(output[i], input[i - static_cast<std::size_t>(latency)]) << "at " << i;
        // A parameter moved meanwhile still reaches the plug-in, in a short block of silence.
        const long flushed = processor.GetCore().GetFlushedChangeSets();
        auto& params = processor.GetParamsAdapter();
        params.GetAdapter(params.FindAutomatableIndex(4))->SetValue(500.0); // the delay time
        RunThrough(processor, input, 256, 1);
        EXPECT_EQ(processor.GetCore().GetFlushedChangeSets(), flushed + 1);
    }
    processor.SetBypass(false);
    EXPECT_FALSE(processor.IsBypassed());
    EXPECT_EQ(notices, 2);
    processor.GetBypassChangedEventProvider()->RemoveListener(&count);
}

TEST(VST3AudioProcessor, WithoutBlocksTheTimerHandsParameterChangesOverAfterTheIdlePeriod)
{
    SZamProcessor zam;
    if (!zam.Load("ZamEQ2"))
        GTEST_SKIP() << Zam::kMissingMessage;
    zam.Init(256);
    auto& processor = *zam.processor;
    auto& gain = *processor.GetParams().GetItem(13);
    gain.SetValue(gain.GetInfo().GetMax() * 0.75);
    // The ticks come from this thread; the shared timer's own ticks only ever add idle time.
    const long before = processor.GetCore().GetFlushedChangeSets();
    RunThrough(processor, std::vector<float>(256, 0.0f), 256, 1);
    processor.OnFlushTimer();
    EXPECT_EQ(processor.GetCore().GetFlushedChangeSets(), before) << "a block came: nothing to flush";
    for (int tick = 0; tick <= CVST3AudioProcessor::kIdleTicksBeforeFlushing; ++tick)
        processor.OnFlushTimer();
    const std::vector<unsigned char> stored = Zam::ComponentState(zam.parts->component.Get());
    gain.SetValue(gain.GetInfo().GetMax() * 0.5);
    processor.OnFlushTimer();
    EXPECT_GE(processor.GetCore().GetFlushedChangeSets(), before + 1) << "idle: the change went over";
    // Zam's plug-ins take changes only with audio: without any, the project would keep the old value.
    EXPECT_NE(Zam::ComponentState(zam.parts->component.Get()), stored) << "the plug-in stores the change";
    const long flushed = processor.GetCore().GetFlushedChangeSets();
    processor.OnFlushTimer();
    EXPECT_EQ(processor.GetCore().GetFlushedChangeSets(), flushed) << "nothing changed since";
}

TEST(VST3MIDIInput, EventsReachTheSliceTheyFallInWithOffsetsFromItsStart)
{
    CVST3MIDIInput midi; // no controller: notes only
    auto events = TInterfacePtr<CEventList>::Adopt(CEventList::Create(16));
    auto changes = TInterfacePtr<CParameterChanges>::Adopt(CParameterChanges::Create(4, 4));
    MIDI::CMIDIEventArray array;
    auto add = [&](double stamp, unsigned char status, unsigned char data1) {
        MIDI::CMIDIEvent event;
        event.SetSize(3);
        event.GetData()[0] = status;
        event.GetData()[1] = data1;
        event.GetData()[2] = 100;
        event.SetTimeStamp(stamp);
        array.Append(event);
    };
    add(10, 0x90, 60);   // first slice
    add(1500, 0x91, 62); // second slice, offset 476
    add(-1, 0x90, 64);   // before the block: dropped
    add(2048, 0x80, 60); // at the block's end: dropped
    add(1600, 0xB0, 7);  // a controller without mapping: dropped
    const MIDI::CConstMIDIEventsView view(array);

    EXPECT_FALSE(midi.AddSlice(view, 0, 1024, 2048, *events.Get(), *changes.Get()));
    ASSERT_EQ(events->getEventCount(), 1);
    Event event{};
    ASSERT_EQ(events->getEvent(0, event), kResultOk);
    EXPECT_EQ(event.sampleOffset, 10);
    EXPECT_EQ(event.noteOn.pitch, 60);

    events->Clear();
    EXPECT_FALSE(midi.AddSlice(view, 1024, 1024, 2048, *events.Get(), *changes.Get()));
    ASSERT_EQ(events->getEventCount(), 1);
    ASSERT_EQ(events->getEvent(0, event), kResultOk);
    EXPECT_EQ(event.sampleOffset, 476);
    EXPECT_EQ(event.type, Event::kNoteOnEvent);
    EXPECT_EQ(event.noteOn.channel, 1);
    EXPECT_EQ(changes->getParameterCount(), 0);
}
