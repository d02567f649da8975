/*
 * Checks what the filter base class decides around a block: which channels and settings Init
 * adopts, and whether a silent block is run or skipped. The tests call Init, Process and
 * ProcessSilence, and read the outcome from the counters of CTestFilter, whose hooks the base
 * class calls. ProcessSilence answers true when the block was run. That depends on whether audio
 * came before, on the silent samples counted since then and the tail, and on the filter's wish for
 * silence or MIDI events.
 */
#include "FilterTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace FilterTesting;

namespace {

// The value -1 means no request: the filter then takes its channel counts from its own process
// info.
FilterInitSettings Settings(int maxBlock = 64, int index = -1, int inputs = -1, int outputs = -1)
{
    FilterInitSettings settings;
    settings.maxBlockSize = maxBlock;
    settings.ioConfigurationIndex = index;
    settings.inputChannelsCount = inputs;
    settings.outputChannelsCount = outputs;
    return settings;
}

// A filter after Init with blocks of n samples over two channels.
struct BaseFixture : ::testing::Test {
    CTestFilter filter;
    Channels in{2, 64, 0.5f};
    // The fill of 7 is neither silence nor a copy of the 0.5 input, so it shows whether an output
    // was written.
    Channels out{2, 64, 7.0f};
    FilterProcessData data;

    void SetUp() override
    {
        filter.Init(48000.0, Settings());
        data.inputs = &in.view;
        data.outputs = &out.view;
        data.samplesCount = 64;
    }
    bool Silent() { return filter.ProcessSilence(data); }
};

} // namespace

TEST_F(BaseFixture, ZeroSampleBlockResetsSilenceButIsNotAudio)
{
    Silent();
    EXPECT_EQ(filter.GetSilentSamples(), 64);
    data.samplesCount = 0;
    // Process runs the block and ends the silence even with no samples, but with nothing heard
    // there is no tail to play out later.
    filter.Process(data);
    EXPECT_EQ(filter.GetSilentSamples(), 0);
    EXPECT_FALSE(filter.HasProcessedAudio());
    EXPECT_EQ(filter.processBlockCalls, 1);
}

TEST_F(BaseFixture, SilenceBeforeAudioIsSkippedAndOutputsSilenced)
{
    // Even an endless tail (-1) does not run the filter before the first audio, as there is
    // nothing to ring out. The skipped samples are still reported and the outputs zeroed.
    filter.SetTail(-1);
    EXPECT_FALSE(Silent());
    EXPECT_EQ(filter.processBlockCalls, 0);
    EXPECT_EQ(filter.skipCalls, 1);
    EXPECT_EQ(filter.skippedSamples, 64);
    EXPECT_EQ(out.At(0, 10), 0.0f);
    EXPECT_EQ(out.At(1, 63), 0.0f);
}

TEST_F(BaseFixture, WantsSilenceOrAcceptedMIDIRunsSilentBlocks)
{
    filter.wantsSilence = true;
    EXPECT_TRUE(Silent());
    EXPECT_EQ(filter.lastInputCount, 2); // silent streams stand in for the inputs
    filter.wantsSilence = false;

    Corvel::Audio::MIDI::CMIDIEventArray events;
    Corvel::Audio::MIDI::CConstMIDIEventsView view(events);
    data.midiInput = &view;
    filter.acceptsMIDI = true;
    EXPECT_FALSE(Silent()) << "no event, no run";
    // The view reads the array as it is now, so the event added after the view was made is seen.
    // It counts only while the filter accepts MIDI.
    events.Append(Corvel::Audio::MIDI::CMIDIEvent());
    EXPECT_TRUE(Silent());
    filter.acceptsMIDI = false;
    EXPECT_FALSE(Silent());
}

TEST_F(BaseFixture, TailDecidesHowManySilentBlocksRun)
{
    struct Case {
        int tail;
        std::vector<bool> runs;
    };
    // A block runs while the silent samples before it are fewer than the tail. With blocks of 64
    // and a tail of 100, the counts 0 and 64 run and 128 does not; a tail of 64 runs just the
    // first. A tail of -1 has no end.
    const Case cases[] = {
        {100, {true, true, false, false}},
        {0, {false, false}},
        {-1, {true, true, true, true}},
        {64, {true, false}},
    };
    for (const Case& c : cases) {
        filter.Init(48000.0, Settings());
        filter.SetTail(c.tail);
        filter.Process(data);
        for (size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(Silent(), c.runs[i]) << "tail " << c.tail << " block " << i;
    }
}

TEST_F(BaseFixture, ResetDoesNotRestartTheTail)
{
    filter.SetTail(100);
    filter.Process(data);
    EXPECT_TRUE(Silent());
    // 64 silent samples are counted by now. They must survive the reset: the next block still runs
    // because 64 < 100, and the one after it stops at 128. A count restarted at 0 would let both
    // run.
    filter.Reset();
    EXPECT_TRUE(Silent());
    EXPECT_FALSE(Silent());
    EXPECT_TRUE(filter.HasProcessedAudio());
}

TEST_F(BaseFixture, ProcessSilenceWithoutOutputsDoesNothing)
{
    data.outputs = nullptr;
    filter.wantsSilence = true;
    // Without outputs the call returns before it runs, skips or counts anything, even though the
    // filter wants silence.
    EXPECT_FALSE(Silent());
    EXPECT_EQ(filter.processBlockCalls + filter.skipCalls, 0);
    EXPECT_EQ(filter.GetSilentSamples(), 0);
}

TEST_F(BaseFixture, SkippedBlockAppliesStartThenEndProperties)
{
    filter.AddInputParam(1.0);
    CFilterPropertiesVariations variations;
    variations.Init(filter, 2);
    variations.GetEnd().GetParamsValues().SetValue(0, 3.0);
    variations.GetEnd().GetDirtyFlags(0).GetItem(0)->SetDirty();
    variations.GetStart().GetDirtyFlags(0).GetItem(0)->SetDirty();
    data.propertiesVariations = &variations;
    filter.paramUpdates.clear();
    EXPECT_FALSE(Silent());
    // A skipped block still delivers both sets, start first, so that the filter is left with the
    // end values, as after a block that ran.
    ASSERT_EQ(filter.paramUpdates.size(), 2u);
    EXPECT_EQ(filter.paramUpdates[0], 1.0);
    EXPECT_EQ(filter.paramUpdates[1], 3.0);
}

TEST(CoreDSPFilter, InitChoosesChannelsAndConfiguration)
{
    CTestFilter filter(2, 2);
    const CIOConfiguration configurations[3] = {CIOConfiguration(1, 1), CIOConfiguration(4, 3), CIOConfiguration(2, 6)};
    CTestFilter multi;
    multi.Info() = CProcessInfo(3, configurations, -1);

    struct Case {
        CTestFilter* filter;
        int index, inputs, outputs;
        int expectedInputs, expectedOutputs;
    };
    // A request can lower a channel count but not raise it: 8 inputs become 2, while 1 output and
    // even 0 inputs are kept. An index picks its configuration; without a valid one (-1 or 5 of 3)
    // the largest counts over all of them apply, here 4 inputs and 6 outputs.
    const Case cases[] = {
        {&filter, -1, -1, -1, 2, 2}, {&filter, -1, 8, 1, 2, 1},   {&filter, -1, 0, 8, 0, 2},
        {&multi, 1, -1, -1, 4, 3},   {&multi, 2, 1, -1, 1, 6},    {&multi, 5, -1, -1, 4, 6},
        {&multi, -1, -1, -1, 4, 6},
    };
    for (const Case& c : cases) {
        c.filter->Init(44100.0, Settings(64, c.index, c.inputs, c.outputs));
        EXPECT_EQ(c.filter->GetInputChannelsCount(), c.expectedInputs) << c.index << " " << c.inputs;
        EXPECT_EQ(c.filter->GetOutputChannelsCount(), c.expectedOutputs) << c.index << " " << c.outputs;
    }
    // The last case chose no configuration, so the process info itself stands in for one.
    EXPECT_EQ(multi.GetIOConfiguration(), static_cast<IIOConfiguration*>(multi.GetProcessInfo()));
}

TEST(CoreDSPFilter, InitReportsWhetherTheSetupChanged)
{
    CTestFilter filter;
    filter.Init(48000.0, Settings(64));
    EXPECT_TRUE(filter.lastChanged);
    filter.Init(48000.0, Settings(64));
    EXPECT_FALSE(filter.lastChanged);
    filter.Init(48000.0, Settings(128));
    EXPECT_TRUE(filter.lastChanged);
    filter.Init(44100.0, Settings(128));
    EXPECT_TRUE(filter.lastChanged);
    // One input instead of the filter's two also counts as a change of setup.
    filter.Init(44100.0, Settings(128, -1, 1));
    EXPECT_TRUE(filter.lastChanged);
    EXPECT_EQ(filter.initCalls, 5);
    EXPECT_EQ(filter.resetCalls, 5) << "every Init ends like a Reset";
}

TEST(CoreDSPFilter, InitAppliesDefaultPropertiesWhenAsked)
{
    CTestFilter filter;
    filter.AddInputParam(4.5);
    filter.Init(48000.0, Settings());
    EXPECT_TRUE(filter.paramUpdates.empty());
    FilterInitSettings settings = Settings();
    settings.applyDefaultProperties = true;
    // The setup is the same as before, yet the defaults are applied, so this does not depend on a
    // change.
    filter.Init(48000.0, settings);
    ASSERT_EQ(filter.paramUpdates.size(), 1u);
    EXPECT_EQ(filter.paramUpdates[0], 4.5);
}

TEST(CoreDSPFilter, BaseAnswersAndEmptyOutputs)
{
    CTestFilter filter;
    FilterProcessData data;
    EXPECT_EQ(filter.GetTailSize(), 0);
    EXPECT_EQ(filter.GetLatency(), 0);
    // The qualified call gets past the override in CTestFilter and reaches the answer of the base
    // class.
    EXPECT_FALSE(static_cast<CBaseCoreDSPFilter&>(filter).CBaseCoreDSPFilter::HandlesBypass(data));
    EXPECT_EQ(filter.GetInternalDSPState(), nullptr);
    EXPECT_EQ(filter.GetOutputDataSync(), nullptr);
    EXPECT_EQ(filter.GetOutputParamsValues().GetCount(), 0);
    EXPECT_EQ(filter.GetPrivateOutputParamsValues().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputStringsValues().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputCurvesValues().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputSurfacesValues().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputCustomPropertiesValues().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputStringsDirtyFlags().GetCount(), 0);
    EXPECT_EQ(filter.GetOutputCustomPropertiesDirtyFlags().GetCount(), 0);
    CTestFilter other;
    EXPECT_EQ(&filter.GetOutputParamsValues(), &other.GetOutputParamsValues()) << "shared empty vectors";
}

TEST(CoreDSPFilter, CloneCopiesDescriptorsAndSettings)
{
    CTestFilter filter;
    filter.AddInputParam(2.0);
    filter.AddInputString("abc");
    filter.SetTail(77);
    filter.Init(32000.0, Settings(256, -1, 1, 2));
    std::unique_ptr<IFilter> clone(filter.Clone());
    auto& copy = dynamic_cast<CTestFilter&>(*clone);
    EXPECT_EQ(copy.GetInputParamsInfo().GetCount(), 1);
    EXPECT_EQ(copy.GetInputParamsInfo().GetItem(0)->GetDefaultValue(), 2.0);
    EXPECT_STREQ(copy.GetInputStringsInfo().GetItem(0)->GetDefaultValue(), "abc");
    // The copy must own its descriptors, or a change in one filter would show in the other.
    EXPECT_NE(copy.GetInputParamsInfo().GetItem(0), filter.GetInputParamsInfo().GetItem(0));
    EXPECT_EQ(copy.GetTailSize(), 77);
    EXPECT_EQ(copy.GetSampleRate(), 32000.0);
    EXPECT_EQ(copy.GetInputChannelsCount(), 1);
    EXPECT_EQ(copy.GetMaxBlockSize(), 256);
}

TEST_F(BaseFixture, BlocksAllocateNothing)
{
    filter.SetTail(64);
    const long allocations = CountAllocationsIn([&] {
        // Each round takes all three paths: audio, a silent block inside the tail of 64, and one
        // past it that is skipped. The data carries no property variations, as recording those in
        // CTestFilter would allocate.
        for (int i = 0; i < 4; ++i) {
            filter.Process(data);
            Silent();
            Silent();
        }
    });
    EXPECT_EQ(allocations, 0);
}
