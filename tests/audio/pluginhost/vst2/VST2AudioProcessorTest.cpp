// The VST2 audio processor on the fake module: blocks, slices, channels, bypass, MIDI both ways,
// time information.

#include "HostedVST2.h"
#include "fake/FakeVST2State.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;
using namespace CorvelTest;
using CorvelTest::VST2::BlockSettings;
using CorvelTest::VST2::SBlock;

// Each test gets its own hosted plug-in in m_hosted. Open comes first: Processor and State both
// reach through m_hosted to the effect it loaded, and State reads what the fake plug-in recorded
// about the calls it received.
class VST2AudioProcessor : public ::testing::Test {
protected:
    // Returns nothing because gtest's ASSERT macros need a void function; the id picks one plug-in
    // from the shell module.
    void Open(int id)
    {
        std::string error;
        ASSERT_TRUE(m_hosted.Open(CORVEL_FAKE_VST2_SHELL, id, error)) << error;
    }
    CVST2AudioProcessor& Processor() { return m_hosted.Processor(); }
    FakeVST2::SState& State() { return FakeVST2::StateOf(m_hosted.Effect()); }
    // Copies only the first processCount entries of the record, so the result holds one length for
    // each process call so far, in call order.
    std::vector<int> ProcessLengths()
    {
        return std::vector<int>(State().processLengths, State().processLengths + State().processCount.load());
    }
    // Sample i of channel c becomes (i % 1000) * 0.001 + c, so channel 0 stays below 1 and channel
    // 1 starts at 1: swapped channels show. The period of 1000 divides neither 1024 nor 512, so a
    // slice taken from the wrong offset shows too: frame 1024 holds 0.024, not 0.
    static void Ramp(SBlock& block)
    {
        for (std::size_t c = 0; c < block.inputs.buffers.size(); ++c)
            for (std::size_t i = 0; i < block.inputs.buffers[c].size(); ++i)
                block.inputs.buffers[c][i] = static_cast<float>(i % 1000) * 0.001f + static_cast<float>(c);
    }

    VST2::CHostedVST2 m_hosted;
};

// Blocks longer than the set-up's block size reach the plug-in in slices of it, samples intact
// across the slices' seams.
TEST_F(VST2AudioProcessor, SlicesBlocksLongerThanTheSetUp)
{
    struct SCase {
        int setUpBlock; // -1: no Init
        int frames;
        std::vector<int> slices;
    };
    // The slices of a row add up to its frames: 1024 + 1024 + 952 = 3000, and 5 * 512 + 440 =
    // 3000. A set-up block of 0 and no set-up at all both fall back to slices of 1024.
    const std::vector<SCase> cases = {
        {0, 3000, {1024, 1024, 952}},
        {512, 3000, {512, 512, 512, 512, 512, 440}},
        {512, 300, {300}},
        {-1, 2100, {1024, 1024, 52}},
    };
    for (const SCase& item : cases) {
        // A new instance for each row keeps the recorded lengths of one row out of the next, and
        // the last row needs a processor that was never set up.
        VST2::CHostedVST2 hosted;
        std::string error;
        ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kGainID, error)) << error;
        if (item.setUpBlock >= 0)
            hosted.Processor().Init(48000.0, BlockSettings(item.setUpBlock));
        SBlock block(2, 2, item.frames);
        Ramp(block);
        hosted.Processor().Process(block.data);
        FakeVST2::SState& state = FakeVST2::StateOf(hosted.Effect());
        EXPECT_EQ(std::vector<int>(state.processLengths, state.processLengths + state.processCount.load()),
                  item.slices)
            << "set-up block " << item.setUpBlock << ", " << item.frames << " frames";
        // The gain parameter's default 0.5 makes the plug-in pass its input.
        EXPECT_EQ(block.outputs.buffers, block.inputs.buffers) << "set-up block " << item.setUpBlock;
    }
}

TEST_F(VST2AudioProcessor, FeedsEveryInputFromOneStreamAndSilenceFromNone)
{
    Open(FakeVST2::kGainID);
    Processor().Init(48000.0, BlockSettings(256));
    // One stream meets a plug-in with two inputs. As the default gain passes the input, both
    // outputs must equal that single stream.
    SBlock mono(1, 2, 256);
    Ramp(mono);
    Processor().Process(mono.data);
    EXPECT_EQ(mono.outputs.buffers[0], mono.inputs.buffers[0]);
    EXPECT_EQ(mono.outputs.buffers[1], mono.inputs.buffers[0]);

    SBlock none(0, 2, 256);
    // The leftover 3.0 proves that the outputs are really written: a Process that merely skipped
    // the work would leave it standing.
    none.outputs.At(0, 10) = 3.0f;
    Processor().Process(none.data);
    EXPECT_EQ(none.outputs.buffers[0], std::vector<float>(256, 0.0f));
    EXPECT_EQ(none.outputs.buffers[1], std::vector<float>(256, 0.0f));
}

// Strided and shared buffers go through copies; outputs the plug-in lacks become silent.
TEST_F(VST2AudioProcessor, CopiesStridedAndInPlaceStreams)
{
    Open(FakeVST2::kGainID);
    Processor().Init(48000.0, BlockSettings(128));
    m_hosted.Effect()->setParameter(m_hosted.Effect(), 0, 0.75f); // gain 1.5

    // With a set-up block of 128, the 200 frames run as slices of 128 and 72, so the copies in and
    // out must also resume at the right frame of a strided stream.
    constexpr int kFrames = 200;
    std::vector<float> interleaved(2 * kFrames);
    for (int i = 0; i < 2 * kFrames; ++i)
        interleaved[static_cast<std::size_t>(i)] = static_cast<float>(i) * 0.01f;
    const std::vector<float> original = interleaved;
    Corvel::Core::Array<Corvel::Audio::DSP::CAudioStream> streams;
    // Both streams look into the same vector with a stride of 2: the first takes the even samples,
    // the second starts one float later and takes the odd ones.
    streams.Append(Corvel::Audio::DSP::CAudioStream(interleaved.data(), kFrames, 0, 2));
    streams.Append(Corvel::Audio::DSP::CAudioStream(interleaved.data() + 1, kFrames, 0, 2));
    // A third stream for a plug-in with two outputs. The 9.0 makes it visible whether its output
    // was cleared.
    std::vector<float> extra(kFrames, 9.0f);
    streams.Append(Corvel::Audio::DSP::CAudioStream(extra.data(), kFrames));
    Corvel::Containers::TVectorAdapter<Corvel::Audio::DSP::CAudioStream, Corvel::Audio::DSP::IAudioStream> view{
        streams};
    Corvel::Audio::DSP::FilterProcessData data;
    data.inputs = &view;
    data.outputs = &view; // in place
    data.samplesCount = kFrames;
    Processor().Process(data);
    // Each sample must be scaled exactly once. Sample 10 goes from 0.1 to 0.15; reading back an
    // already written output as input would give 0.225 instead.
    for (int i = 0; i < 2 * kFrames; ++i)
        ASSERT_FLOAT_EQ(interleaved[static_cast<std::size_t>(i)], original[static_cast<std::size_t>(i)] * 1.5f) << i;
    EXPECT_EQ(extra, std::vector<float>(kFrames, 0.0f));
}

TEST_F(VST2AudioProcessor, BypassesWithTheLatencyWhenThePluginCannot)
{
    Open(FakeVST2::kGainID);
    // The latency is set before Init, and the value Init leaves behind is the one checked and used
    // for the bypass delay below.
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kSetLatency, 64);
    Processor().Init(48000.0, BlockSettings(256));
    EXPECT_EQ(Processor().GetLatency(), 64);
    ASSERT_NE(Processor().GetBypassChangedEventProvider(), nullptr);
    // The watch has to exist before the first SetBypass, or it would miss the change it counts.
    TestSupport::CWatch bypassEvents(*Processor().GetBypassChangedEventProvider());

    SBlock first(2, 2, 256);
    Ramp(first);
    Processor().Process(first.data);
    Processor().SetBypass(true);
    // Setting the same state again is no change and must not raise a second event.
    Processor().SetBypass(true);
    EXPECT_EQ(bypassEvents.Count(), 1);
    const int calls = State().processCount.load();

    SBlock second(2, 2, 256);
    Ramp(second);
    // Adding 10 separates the two blocks: the first holds 0 to 0.255 in channel 0, the second
    // starts at 10, so each output sample reveals which block it came from.
    for (auto& channel : second.inputs.buffers)
        for (float& sample : channel)
            sample += 10.0f;
    Processor().Process(second.data);
    EXPECT_EQ(State().processCount.load(), calls) << "a bypassed plug-in is not called";
    // With a latency of 64, output frame 0 is the first block's frame 192, frame 63 its frame 255,
    // and frame 64 the second block's frame 0. The delay must therefore keep the input of blocks
    // processed before the bypass was switched on; otherwise the first 64 frames would not join
    // up.
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(second.outputs.At(c, i), first.inputs.At(c, 256 - 64 + i)) << c << ":" << i;
        for (int i = 64; i < 256; ++i)
            ASSERT_EQ(second.outputs.At(c, i), second.inputs.At(c, i - 64)) << c << ":" << i;
    }
    EXPECT_EQ(State().lastBypassValue, -1) << "the plug-in was not asked to bypass";
}

TEST_F(VST2AudioProcessor, LetsAPluginThatCanBypassDoItItself)
{
    Open(FakeVST2::kSynthID);
    EXPECT_TRUE(Processor().HasPluginBypass());
    // A plug-in that bypasses itself gets no event provider, so callers must check for null before
    // listening.
    EXPECT_EQ(Processor().GetBypassChangedEventProvider(), nullptr);
    Processor().Init(48000.0, BlockSettings(64));
    Processor().SetBypass(true);
    EXPECT_EQ(State().lastBypassValue, 1);
    EXPECT_TRUE(Processor().IsBypassed());
    SBlock block(2, 2, 64);
    Processor().Process(block.data);
    // Even while bypassed, the plug-in still receives the block, because it does the passing
    // through itself.
    EXPECT_EQ(ProcessLengths(), std::vector<int>{64});
}

TEST_F(VST2AudioProcessor, MapsTailSizesAndSetsUpSpeakers)
{
    Open(FakeVST2::kGainID);
    EXPECT_EQ(Processor().GetTailSize(), -1) << "answer 0: none given";
    Corvel::Audio::DSP::FilterInitSettings settings = BlockSettings(64);
    // Asks for one input on a plug-in with two, leaving the outputs as BlockSettings gave them, so
    // the two arrangements must differ.
    settings.inputChannelsCount = 1;
    Processor().Init(44100.0, settings);
    EXPECT_EQ(State().inputArrangementChannels, 1);
    EXPECT_EQ(State().outputArrangementChannels, 2);
    EXPECT_EQ(Processor().GetIOConfiguration().GetInputs().GetCount(), 1);
    // The I/O configuration follows the one channel asked for, while the process info still
    // describes the plug-in's own inputs, including the second.
    EXPECT_STREQ(Processor().GetProcessInfo().GetInputs().GetItem(1)->GetName(), "In R");

    VST2::CHostedVST2 synth;
    std::string error;
    ASSERT_TRUE(synth.Open(CORVEL_FAKE_VST2_SHELL, FakeVST2::kSynthID, error)) << error;
    EXPECT_EQ(synth.Processor().GetTailSize(), 0) << "answer 1: no tail";
}

// A transport that never moves, with values that agree: at 48000 Hz, sample 48000 is second 1, and
// at 120 BPM that is quarter note 2. Because nothing changes between blocks, any difference in the
// plug-in's flags comes from the processor.
class CTransport : public Corvel::Audio::DSP::ITransportInfo {
public:
    double GetBPM() const override { return 120.0; }
    std::int32_t GetTimeSigTop() const override { return 3; }
    std::int32_t GetTimeSigBottom() const override { return 4; }
    bool IsPlaying() const override { return true; }
    bool IsLooping() const override { return true; }
    bool IsRecording() const override { return false; }
    std::int64_t GetPositionInSamples() const override { return 48000; }
    double GetPositionInSeconds() const override { return 1.0; }
    double GetPositionInQuarterNotes() const override { return 2.0; }
    double GetCurrentMeasureDownBeat() const override { return 0.0; }
    double GetLoopStart() const override { return 0.0; }
    double GetLoopEnd() const override { return 8.0; }
    std::int32_t GetSMPTEFrameRate() const override { return 2; }
    double GetSMPTEOffset() const override { return 0.5; }
};

TEST_F(VST2AudioProcessor, FillsTimeInformationOnceAsked)
{
    Open(FakeVST2::kGainID);
    Processor().Init(48000.0, BlockSettings(128));
    // Must precede Process: it makes the fake plug-in ask for the time from inside its process
    // call, and the answer is kept in lastTime.
    m_hosted.Dispatch(effVendorSpecific, FakeVST2::kAskTimeInProcess);
    SBlock block(2, 2, 128);
    Processor().Process(block.data);
    ASSERT_TRUE(State().timeAnswered);
    VstTimeInfo time = State().lastTime;
    // Without a transport, tempo and time signature hold the fallbacks 100 and 4/4 but are not
    // flagged valid; the positions and the nanoseconds are.
    EXPECT_EQ(time.tempo, 100.0);
    EXPECT_EQ(time.flags & kVstTempoValid, 0);
    EXPECT_EQ(time.flags & kVstTimeSigValid, 0);
    EXPECT_EQ(time.flags & (kVstPpqPosValid | kVstBarsValid | kVstNanosValid),
              kVstPpqPosValid | kVstBarsValid | kVstNanosValid);
    EXPECT_EQ(time.timeSigNumerator, 4);
    EXPECT_EQ(time.timeSigDenominator, 4);
    EXPECT_EQ(time.sampleRate, 48000.0);

    CTransport transport;
    block.data.transport = &transport;
    // The first round changes from no transport to a playing one, so kVstTransportChanged is set.
    // The second repeats the same state and must differ in that flag alone.
    for (int round = 0; round < 2; ++round) {
        Processor().Process(block.data);
        time = State().lastTime;
        EXPECT_EQ(time.samplePos, 48000.0);
        EXPECT_EQ(time.tempo, 120.0);
        EXPECT_EQ(time.timeSigNumerator, 3);
        EXPECT_EQ(time.cycleEndPos, 8.0);
        // The transport's frame rate 2 reaches the plug-in as 1, a different numbering. Its offset
        // 0.5 becomes 40, as VST2 counts eightieths of a frame: 0.5 * 80.
        EXPECT_EQ(time.smpteFrameRate, 1);
        EXPECT_EQ(time.smpteOffset, 40);
        const int expected = kVstTransportPlaying | kVstTransportCycleActive | kVstCyclePosValid | kVstSmpteValid |
                             kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid | kVstBarsValid |
                             kVstNanosValid | (round == 0 ? kVstTransportChanged : 0);
        EXPECT_EQ(time.flags, expected) << "round " << round;
    }
}

// Each slice hears the events of its own frames, counted from its own start.
TEST_F(VST2AudioProcessor, HandsMidiToTheSliceItBelongsTo)
{
    Open(FakeVST2::kGainID);
    // A set-up block of 0 means slices of 1024, starting at frames 0, 1024 and 2048.
    Processor().Init(48000.0, BlockSettings(0));
    SBlock block(2, 2, 3000);
    block.AddEvent(0x90, 60, 100, 5.0);
    // Falls in the second slice, at its frame 2000 - 1024 = 976.
    block.AddEvent(0x80, 60, 0, 2000.0);
    block.AddEvent(0x90, 64, 90, 1e9); // beyond the block: its last frame
    Processor().Process(block.data);
    // The last call of effProcessEvents is the third slice's, from frame 2048.
    EXPECT_EQ(State().lastEventCount, 1);
    EXPECT_EQ(State().lastEventFrames[0], 2999 - 2048);
    EXPECT_EQ(State().lastEventData[0][1], 64);
    // One call for each slice, as each of the three has one event.
    EXPECT_EQ(State().CountOf(effProcessEvents), 3);
}

TEST_F(VST2AudioProcessor, PassesAtMostTheEventCapacityInABlock)
{
    Open(FakeVST2::kGainID);
    Processor().Init(48000.0, BlockSettings(64));
    SBlock block(2, 2, 64);
    // Adds 500 events more than fit, all at frame 0. The remainder by 128 keeps the note a valid
    // MIDI data byte.
    for (int i = 0; i < CVST2AudioProcessor::kMaxEvents + 500; ++i)
        block.AddEvent(0x90, static_cast<unsigned char>(i % 128), 1, 0.0);
    Processor().Process(block.data);
    EXPECT_EQ(State().lastEventCount, CVST2AudioProcessor::kMaxEvents);
}

// MIDI the plug-in sends from process reaches the block's output at once; MIDI it sends from
// another thread waits for the next block with an output.
TEST_F(VST2AudioProcessor, DeliversMidiFromThePluginInsideAndOutsideBlocks)
{
    Open(FakeVST2::kSynthID);
    Processor().Init(48000.0, BlockSettings(64));
    Corvel::Audio::MIDI::CBufferMIDITarget output(16);
    SBlock block(0, 2, 64);
    block.data.midiOutput = &output;
    // The fake synth sends this note back from inside process, so it must be in the output when
    // Process returns, at the same time stamp.
    block.AddEvent(0x90, 67, 100, 12.0);
    Processor().Process(block.data);
    ASSERT_EQ(output.GetEvents().GetCount(), 1);
    EXPECT_EQ(output.GetEvents().GetItem(0)->GetData()[1], 67);
    EXPECT_EQ(output.GetEvents().GetItem(0)->GetTimeStamp(), 12.0);

    // Joining before the next Process makes the order certain: the event is already waiting, sent
    // from a thread that is not the one processing.
    std::thread editor([&] { m_hosted.Dispatch(effVendorSpecific, FakeVST2::kSendMidiNow, 72); });
    editor.join();
    // Removes the first event, so that the count of 1 below can only be the waiting one.
    output.Clear();
    SBlock silent(0, 2, 64);
    Processor().Process(silent.data); // no MIDI output: the event waits
    EXPECT_EQ(output.GetEvents().GetCount(), 0);
    silent.data.midiOutput = &output;
    Processor().Process(silent.data);
    ASSERT_EQ(output.GetEvents().GetCount(), 1);
    EXPECT_EQ(output.GetEvents().GetItem(0)->GetData()[0], 0x90);
    EXPECT_EQ(output.GetEvents().GetItem(0)->GetData()[1], 72);
    EXPECT_EQ(output.GetEvents().GetItem(0)->GetTimeStamp(), 7.0);
}

TEST_F(VST2AudioProcessor, SetParameterIgnoresIndicesOutsideThePlugin)
{
    Open(FakeVST2::kGainID);
    Processor().SetParameter(1, 0.25);
    // One past the last index, and then one before the first. Neither may reach the plug-in:
    // parameter 2 keeps its 1.0.
    Processor().SetParameter(FakeVST2::kParameterCount, 0.75);
    Processor().SetParameter(-1, 0.75);
    EXPECT_EQ(State().parameters[1], 0.25f);
    EXPECT_EQ(State().parameters[2], 1.0f);
}

} // namespace
