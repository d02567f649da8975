/*
 * Tests the manager that sits in front of a filter and fades between its output and the dry input,
 * delayed by the filter's latency. The mix position is the central state: 1 is fully processed, 0
 * is fully dry, and a switch of the bypass moves it block by block. The fixture feeds a doubling
 * filter a ramp that never repeats, so an output value tells which input sample it came from.
 * Setup has to run before blocks are processed, and a switch made before the first block takes
 * effect without a fade.
 */
#include "FilterTestSupport.h"
#include "audio/dsp/BypassManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace FilterTesting;
using Corvel::Audio::MIDI::CBufferMIDITarget;
using Corvel::Audio::MIDI::CConstMIDIEventsView;
using Corvel::Audio::MIDI::CMIDIEvent;
using Corvel::Audio::MIDI::CMIDIEventArray;

namespace {

// A filter (processed = input * 2) behind a manager, fed a ramp 1, 2, 3 ... in blocks.
struct BypassFixture : ::testing::Test {
    // Declared before the manager, which is given its address, so the filter is destroyed last.
    CTestFilter filter{2, 2};
    CFilterBypassManager manager;
    // Carries on across calls of Run, so successive runs form one ramp. Read before a run, it is
    // the value of that run's first sample.
    float next = 1.0f;

    // The latency is set before the manager's Init, which reserves the delay memory for it. Tests
    // that change the latency afterwards check what happens without a new Init.
    void Setup(int latency, int maxBlock = 64, double fadeMs = 10.0)
    {
        filter.gain = 2.0f;
        filter.SetLatencyValue(latency);
        filter.Init(48000.0, FilterInitSettings{false, maxBlock, 2, -1, -1, -1});
        manager.Init(&filter, 48000.0, maxBlock);
        manager.SetFadeTime(fadeMs);
    }
    // Runs blocks of n over total samples; answers output channel `channel`.
    std::vector<float> Run(int total, int n, int inputs = 2, int outputs = 2, int channel = 0)
    {
        std::vector<float> result;
        Channels in(inputs, n);
        Channels out(outputs, n);
        FilterProcessData data;
        data.inputs = &in.view;
        data.outputs = &out.view;
        data.samplesCount = n;
        // Only whole blocks are run, so a total that is no multiple of n is rounded up: 10 in
        // blocks of 4 gives 12 samples.
        for (int done = 0; done < total; done += n) {
            for (int i = 0; i < n; ++i) {
                for (int c = 0; c < inputs; ++c)
                    in.At(c, i) = next;
                next += 1.0f;
            }
            manager.Process(data);
            result.insert(result.end(), out.buffers[channel].begin(), out.buffers[channel].end());
        }
        return result;
    }
};

} // namespace

TEST_F(BypassFixture, SteadyBypassDelaysByTheLatency)
{
    Setup(64);
    Run(128, 32);
    manager.SetBypass(true);
    // The fade of 10 ms at 48000 Hz is 480 samples, so this run uses it up exactly and the next
    // one is purely dry.
    const std::vector<float> fade = Run(480, 32);
    ASSERT_TRUE(manager.IsSteady());
    const float first = next;
    const std::vector<float> out = Run(256, 32);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(out[i], first + i - 64) << i;
}

TEST_F(BypassFixture, FadeLastsTheFadeTimeOrTheLatency)
{
    struct Case {
        int latency;
        int fadeSamples;
    };
    for (const Case c : {Case{0, 480}, Case{64, 480}, Case{1000, 1000}}) {
        // The manager is reused, and the previous case left it bypassed.
        manager.SetBypass(false);
        Setup(c.latency, 32);
        EXPECT_NEAR(manager.GetMixStep(), 1.0f / c.fadeSamples, 1e-7f) << c.latency;
        Run(32, 32);
        manager.SetBypass(true);
        int fadeBlocks = 0;
        // The bound ends the loop if the fade never settles.
        while (!manager.IsSteady() && fadeBlocks < 1000) {
            Run(32, 32);
            ++fadeBlocks;
        }
        // Whole blocks are counted, so the result may be up to one block too long: a fade of 1000
        // samples takes 32 blocks, or 1024 samples.
        EXPECT_NEAR(fadeBlocks * 32, c.fadeSamples, 32) << c.latency;
        EXPECT_EQ(manager.GetMixPosition(), 0.0f);
    }
}

TEST_F(BypassFixture, FadeCurveMixesProcessedAndDry)
{
    Setup(0, 480);
    Run(480, 480);
    manager.SetBypass(true);
    const float first = next;
    const std::vector<float> out = Run(480, 480);
    for (int i : {0, 100, 240, 479}) {
        // The processed path is faded twice, before and after the filter, so its weight is p * p
        // and the dry path gets the rest. At i = 240, p is 0.5 and x is 721: 360.5 from the filter
        // plus 540.75 dry makes 901.25.
        const float p = 1.0f - i / 480.0f;
        const float x = first + i;
        // The filter saw the input already faded by p.
        EXPECT_NEAR(out[i], p * 2.0f * p * x + (1.0f - p * p) * x, 0.01f * x) << i;
    }
    EXPECT_TRUE(manager.IsSteady());
    const float after = next;
    EXPECT_EQ(Run(4, 4)[0], after) << "dry after the fade";
}

TEST_F(BypassFixture, SwitchBeforeAudioIsImmediate)
{
    Setup(0);
    // No block has been processed yet, so there is nothing to fade from.
    manager.SetBypass(true);
    EXPECT_TRUE(manager.IsSteady());
    EXPECT_FALSE(manager.IsEnabled());
    const std::vector<float> out = Run(4, 4);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_TRUE(filter.IsBypassed());
}

TEST_F(BypassFixture, ReversalContinuesFromTheCurrentPosition)
{
    Setup(0, 32);
    Run(32, 32);
    manager.SetBypass(true);
    Run(96, 32);
    const float position = manager.GetMixPosition();
    EXPECT_NEAR(position, 1.0f - 96.0f / 480.0f, 1e-4f);
    manager.SetBypass(false);
    EXPECT_FALSE(manager.IsSteady());
    Run(32, 32);
    EXPECT_NEAR(manager.GetMixPosition(), position + 32.0f / 480.0f, 1e-4f);
    // From 0.8, four blocks upwards would lead to 0.8 + 128 / 480, about 1.07; the position stops
    // at exactly 1.
    Run(96, 32);
    EXPECT_TRUE(manager.IsSteady());
    EXPECT_EQ(manager.GetMixPosition(), 1.0f);
}

TEST_F(BypassFixture, BypassedFilterIsCutOffFromMIDI)
{
    Setup(0);
    filter.sendMIDI = true;
    filter.wantsSilence = true;
    manager.SetBypass(true);
    CMIDIEventArray events;
    events.Append(CMIDIEvent());
    events.Append(CMIDIEvent());
    CConstMIDIEventsView view(events);
    CBufferMIDITarget target(8);
    Channels in(2, 16, 0.5f);
    Channels out(2, 16);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = 16;
    data.midiInput = &view;
    data.midiOutput = &target;
    manager.Process(data);
    EXPECT_EQ(target.GetEvents().GetCount(), 2) << "incoming events only";
    // The filter was still called, but with an empty event list, and the event it sent did not
    // reach the target.
    EXPECT_EQ(filter.lastData.midiInput->GetCount(), 0);
    manager.SetBypass(false);
    target.Clear();
    manager.Process(data);
    // From the first block after the switch the manager no longer passes the two incoming events
    // on itself.
    EXPECT_EQ(target.GetEvents().GetCount(), 1) << "the filter's own event";
}

TEST_F(BypassFixture, ChannelMappingWhileBypassed)
{
    struct Case {
        int inputs, outputs;
        bool dropBusses;
        std::vector<float> expectedFirst; // first sample of each output, input ramp starts at 1
    };
    const Case cases[] = {
        {1, 2, false, {0.0f, 0.0f}},
        {2, 4, true, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        CTestFilter f(c.inputs, c.outputs);
        if (c.dropBusses) {
            f.Info().GetInputBusList().Resize(0, true);
            f.Info().GetOutputBusList().Resize(0, true);
        }
        f.SetLatencyValue(8);
        f.Init(48000.0, FilterInitSettings{false, 16, 2, -1, -1, -1});
        CFilterBypassManager m;
        m.Init(&f, 48000.0, 16);
        m.SetFadeTime(10.0);
        m.SetBypass(true);
        Channels in(c.inputs, 16);
        // Filled with 9, so that an output the manager forgets to write is noticed.
        Channels out(c.outputs, 16, 9.0f);
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < c.inputs; ++ch)
                in.At(ch, i) = static_cast<float>(i + 1);
        FilterProcessData data;
        data.inputs = &in.view;
        data.outputs = &out.view;
        data.samplesCount = 16;
        m.Process(data);
        for (int ch = 0; ch < c.outputs; ++ch) {
            // A mono input feeds both outputs. Otherwise channels map by index, and outputs
            // without an input get silence.
            const bool fed = c.inputs == 1 || ch < c.inputs;
            EXPECT_EQ(out.At(ch, 7), 0.0f) << c.inputs << "x" << c.outputs << " ch " << ch;
            // With a latency of 8, sample 7 still comes from the empty delay, sample 8 is the
            // first input value and sample 15 the eighth.
            EXPECT_EQ(out.At(ch, 8), fed ? 1.0f : 0.0f) << c.inputs << "x" << c.outputs << " ch " << ch;
            EXPECT_EQ(out.At(ch, 15), fed ? 8.0f : 0.0f) << c.inputs << "x" << c.outputs << " ch " << ch;
        }
    }
}

TEST_F(BypassFixture, FilterHandlingBypassGetsEveryBlockUnchanged)
{
    Setup(16);
    // Such a filter is given the caller's own stream sets, and the manager adds neither delay nor
    // dry signal: the output is the doubled 1 at once, despite the latency of 16.
    filter.handlesBypass = true;
    manager.SetBypass(true);
    Channels in(2, 8, 1.0f);
    Channels out(2, 8);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = 8;
    manager.Process(data);
    EXPECT_EQ(filter.lastData.inputs, data.inputs);
    EXPECT_EQ(filter.lastData.outputs, data.outputs);
    EXPECT_EQ(out.At(0, 0), 2.0f);
    filter.wantsSilence = true;
    EXPECT_TRUE(manager.ProcessSilence(data));
}

TEST_F(BypassFixture, AdditiveFilterAddsItsOutputToTheDry)
{
    Setup(0);
    filter.additive = true;
    filter.offset = 0.25f;
    filter.wantsSilence = true;
    manager.SetBypass(true);
    // The filter hears silence, so it adds only its offset. Had it been given the input, the first
    // sample would be 1 + 2 + 0.25 = 3.25.
    const std::vector<float> out = Run(4, 4);
    EXPECT_EQ(out[0], 1.25f) << "dry plus the filter's output on silence";
}

TEST_F(BypassFixture, SilentBlocksCarryTheDelayedTail)
{
    Setup(8, 16);
    manager.SetBypass(true);
    Run(16, 16);
    Channels silent(2, 16);
    Channels out(2, 16, 9.0f);
    FilterProcessData data;
    data.inputs = &silent.view;
    data.outputs = &out.view;
    data.samplesCount = 16;
    // The ramp's samples 9 to 16 are still in the delay. They must come out during the silent
    // block, and zeros follow from index 8 on.
    manager.ProcessSilence(data);
    EXPECT_EQ(out.At(0, 0), 9.0f);
    EXPECT_EQ(out.At(0, 7), 16.0f);
    EXPECT_EQ(out.At(0, 8), 0.0f);
}

TEST_F(BypassFixture, FadeWithoutOutputChannelsStillEnds)
{
    CTestFilter meterLike(1, 0);
    meterLike.Init(48000.0, FilterInitSettings{false, 32, 2, -1, -1, -1});
    manager.Init(&meterLike, 48000.0, 32);
    manager.SetFadeTime(1.0);
    // The filter has no outputs, but Run answers an output channel and so needs one to read.
    Run(32, 32, 1, 0 + 1);
    manager.SetBypass(true);
    for (int i = 0; i < 4; ++i)
        Run(32, 32, 1, 1);
    // The fade of 1 ms is 48 samples, so four blocks of 32 are ample. The position has to advance
    // even with no filter output to mix.
    EXPECT_TRUE(manager.IsSteady());
}

TEST_F(BypassFixture, NoAllocationInAnyState)
{
    Setup(96000, 64);
    Channels in(2, 64, 0.5f);
    Channels out(2, 64);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = 64;
    // Run before counting, so audio has already passed and the first switch starts a fade instead
    // of jumping.
    manager.Process(data);
    const long allocations = CountAllocationsIn([&] {
        for (int block = 0; block < 40; ++block) {
            // Switches on at blocks 0, 14 and 28 and off at 7, 21 and 35. The fade lasts at least
            // the latency of 96000 samples, so each later switch reverses one that is still under
            // way.
            if (block % 7 == 0)
                manager.SetBypass(block % 14 == 0);
            manager.Process(data);
            manager.ProcessSilence(data);
        }
        data.samplesCount = 13;
        manager.Process(data);
    });
    EXPECT_EQ(allocations, 0);
}

TEST_F(BypassFixture, LatencyGrowthWithinTheReserveNeedsNoReallocation)
{
    Setup(10, 32);
    manager.SetBypass(true);
    Run(64, 32);
    filter.SetLatencyValue(20);
    // The delay needs room for the latency plus one full block, 52 samples here, and has it
    // although Init saw a latency of 10.
    EXPECT_GE(manager.GetLatencyCapacity(), 20 + 32);
    Channels in(2, 32, 1.0f);
    Channels out(2, 32);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = 32;
    const long allocations = CountAllocationsIn([&] { manager.Process(data); });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(manager.GetLatency(), 20);
    EXPECT_EQ(out.At(0, 0), 45.0f) << "64 fed before, 20 back: the 45th sample";
}

TEST_F(BypassFixture, LatencyAppearingWithoutInitDelaysSilenceFirst)
{
    // While the latency is 0 no dry history is kept; a latency that appears later starts from
    // silence, as it does after the Init a latency change brings. No fade: the output is the dry.
    Setup(0, 32, 0.0);
    Run(64, 32);
    filter.SetLatencyValue(20);
    manager.SetBypass(true);
    const float first = next;
    const std::vector<float> out = Run(64, 32);
    // If history had been kept, the values 45 to 64 from the first run would appear here.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], 0.0f) << i;
    for (int i = 20; i < 64; ++i)
        EXPECT_EQ(out[i], first + static_cast<float>(i - 20)) << i;
}

TEST_F(BypassFixture, OversizedBlocksAndLatenciesStayExactOrBounded)
{
    Setup(64, 32);
    manager.SetBypass(true);
    Run(64, 32);
    float first = next;
    // Cutting the block into pieces must leave no seam: the delay stays at 64 across all 400
    // samples.
    std::vector<float> out = Run(400, 200); // longer than Init announced: goes through in pieces
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(out[i], first + i - 64) << i;

    // More than the reserve can hold. The delay is then limited to the capacity, so the last
    // output lies exactly that many samples back.
    filter.SetLatencyValue(1 << 20);
    first = next;
    out = Run(64, 32);
    const int held = manager.GetLatencyCapacity();
    EXPECT_LT(held, 1 << 20);
    EXPECT_EQ(out[63], first + 63 - held) << "held at the capacity until the next Init";
}
