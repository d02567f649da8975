// The host's process context read through the transport interface the filter and scripts see.

#include "vst3/VST3TransportInfo.h"

#include <gtest/gtest.h>

#include <vector>

using CorvelExt::VST3Interfaces::FrameRate;
using CorvelExt::VST3Interfaces::ProcessContext;
using CorvelExt::VST3Plugin::CVST3TransportInfo;

namespace {

// Every field set, every validity bit given by state.
ProcessContext MakeContext(CorvelExt::VST3Interfaces::uint32 state)
{
    // Value-initialisation zeroes the fields not assigned below, such as systemTime,
    // continousTimeSamples and samplesToNextClock; a test that depends on those has to fill them
    // itself.
    ProcessContext context{};
    context.state = state;
    context.sampleRate = 48000.0;
    // At the sample rate of 48000 this position is 96000 / 48000 = 2.0 seconds, the value the
    // tests expect from GetPositionInSeconds.
    context.projectTimeSamples = 96000;
    // The four musical positions (4.5, 4.0, 8.0, 16.0) all differ, so a getter that reads its
    // neighbour's field fails its check.
    context.projectTimeMusic = 4.5;
    context.barPositionMusic = 4.0;
    context.cycleStartMusic = 8.0;
    context.cycleEndMusic = 16.0;
    context.tempo = 132.0;
    context.timeSigNumerator = 7;
    context.timeSigDenominator = 8;
    // An SMPTE frame has 80 subframes, so 40 reads back as an offset of 0.5 frames.
    context.smpteOffsetSubframes = 40;
    context.frameRate = FrameRate{25, 0};
    return context;
}

// The bits for system time, continuous time, the clock and the chord are left out: the getters
// checked below give their values without them.
constexpr CorvelExt::VST3Interfaces::uint32 kAllValid =
    ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kRecording |
    ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid | ProcessContext::kBarPositionValid |
    ProcessContext::kCycleValid | ProcessContext::kTimeSigValid | ProcessContext::kSmpteValid;

} // namespace

TEST(VST3TransportInfo, ValidContextGivesEveryValue)
{
    const ProcessContext context = MakeContext(kAllValid);
    const CVST3TransportInfo info(&context);
    EXPECT_EQ(info.GetBPM(), 132.0);
    EXPECT_EQ(info.GetTimeSigTop(), 7);
    EXPECT_EQ(info.GetTimeSigBottom(), 8);
    EXPECT_TRUE(info.IsPlaying());
    EXPECT_TRUE(info.IsLooping());
    EXPECT_TRUE(info.IsRecording());
    EXPECT_EQ(info.GetPositionInSamples(), 96000);
    EXPECT_DOUBLE_EQ(info.GetPositionInSeconds(), 2.0);
    EXPECT_EQ(info.GetPositionInQuarterNotes(), 4.5);
    EXPECT_EQ(info.GetCurrentMeasureDownBeat(), 4.0);
    EXPECT_EQ(info.GetLoopStart(), 8.0);
    EXPECT_EQ(info.GetLoopEnd(), 16.0);
    EXPECT_EQ(info.GetSMPTEFrameRate(), 2);
    EXPECT_DOUBLE_EQ(info.GetSMPTEOffset(), 0.5);
}

TEST(VST3TransportInfo, ClearedValidityBitsHideTheFields)
{
    // Samples and seconds need no validity bit; everything else does.
    const ProcessContext context = MakeContext(0);
    // The fields still hold the values from MakeContext, so each zero expected here comes from a
    // cleared bit and not from an empty field.
    const CVST3TransportInfo info(&context);
    EXPECT_EQ(info.GetBPM(), 0.0);
    EXPECT_EQ(info.GetTimeSigTop(), 0);
    EXPECT_EQ(info.GetTimeSigBottom(), 0);
    EXPECT_FALSE(info.IsPlaying());
    EXPECT_FALSE(info.IsLooping());
    EXPECT_FALSE(info.IsRecording());
    EXPECT_EQ(info.GetPositionInSamples(), 96000);
    EXPECT_DOUBLE_EQ(info.GetPositionInSeconds(), 2.0);
    EXPECT_EQ(info.GetPositionInQuarterNotes(), 0.0);
    EXPECT_EQ(info.GetCurrentMeasureDownBeat(), 0.0);
    EXPECT_EQ(info.GetLoopStart(), 0.0);
    EXPECT_EQ(info.GetLoopEnd(), 0.0);
    // The frame rate and the offset both depend on kSmpteValid; with it clear, 25 fps reads as
    // code 0 and 40 subframes as 0.0.
    EXPECT_EQ(info.GetSMPTEFrameRate(), 0);
    EXPECT_EQ(info.GetSMPTEOffset(), 0.0);
}

TEST(VST3TransportInfo, EachValidityBitGuardsOnlyItsOwnFields)
{
    // The context still holds a 7/8 time signature, but with only the tempo bit set its numerator
    // must read as 0.
    const ProcessContext tempoOnly = MakeContext(ProcessContext::kTempoValid);
    EXPECT_EQ(CVST3TransportInfo(&tempoOnly).GetBPM(), 132.0);
    EXPECT_EQ(CVST3TransportInfo(&tempoOnly).GetTimeSigTop(), 0);

    // kCycleActive says that the loop is on, kCycleValid that its bounds can be used. With only
    // the first set, IsLooping is true while the end, 16.0 in the field, stays hidden.
    const ProcessContext cycleActiveOnly = MakeContext(ProcessContext::kCycleActive);
    EXPECT_TRUE(CVST3TransportInfo(&cycleActiveOnly).IsLooping());
    EXPECT_EQ(CVST3TransportInfo(&cycleActiveOnly).GetLoopEnd(), 0.0);
}

TEST(VST3TransportInfo, NullContextAndZeroSampleRateGiveZero)
{
    // A reader built on a null context must answer with zeros and false, without dereferencing the
    // pointer.
    const CVST3TransportInfo none(nullptr);
    EXPECT_EQ(none.GetBPM(), 0.0);
    EXPECT_FALSE(none.IsPlaying());
    EXPECT_EQ(none.GetPositionInSamples(), 0);
    EXPECT_EQ(none.GetPositionInSeconds(), 0.0);
    EXPECT_EQ(none.GetSMPTEFrameRate(), 0);
    EXPECT_EQ(none.GetSMPTEOffset(), 0.0);

    ProcessContext context = MakeContext(kAllValid);
    // Every bit stays valid here, so the rate alone decides the result: dividing 96000 by 0.0
    // would give infinity, and the getter must return 0.0 instead.
    context.sampleRate = 0.0;
    EXPECT_EQ(CVST3TransportInfo(&context).GetPositionInSeconds(), 0.0);
}

TEST(VST3TransportInfo, FrameRateCodes)
{
    struct SCase {
        CorvelExt::VST3Interfaces::uint32 framesPerSecond;
        CorvelExt::VST3Interfaces::uint32 flags;
        std::int32_t code;
    };
    // At 30 fps the drop flag alone moves the code from 5 to 6. A rate without a code of its own,
    // such as 48, gives 0, the same answer as an invalid SMPTE field.
    const SCase cases[] = {
        {24, 0, 1},
        {25, 0, 2},
        {30, 0, 5},
        {30, FrameRate::kPullDownRate, 5}, // 29.97: the pull-down flag is not consulted
        {30, FrameRate::kDropRate, 6},
        {30, FrameRate::kDropRate | FrameRate::kPullDownRate, 6},
        {60, 0, 10},
        {48, 0, 0},
        {0, 0, 0},
    };
    for (const SCase& test : cases) {
        // kAllValid includes kSmpteValid, so a 0 in this loop comes from the rate and not from a
        // hidden field.
        ProcessContext context = MakeContext(kAllValid);
        context.frameRate = FrameRate{test.framesPerSecond, test.flags};
        EXPECT_EQ(CVST3TransportInfo(&context).GetSMPTEFrameRate(), test.code)
            << test.framesPerSecond << " fps, flags " << test.flags;
    }
}

TEST(VST3TransportInfo, ReadsTheContextAtEachCall)
{
    ProcessContext context = MakeContext(kAllValid);
    // The reader works on the caller's context and not on a snapshot, so the context must outlive
    // it and later changes show through.
    const CVST3TransportInfo info(&context);
    EXPECT_EQ(info.GetBPM(), 132.0);
    context.tempo = 90.0;
    // Negative offsets keep their sign: -80 / 80 = -1.0 frames.
    context.smpteOffsetSubframes = -80;
    EXPECT_EQ(info.GetBPM(), 90.0);
    EXPECT_DOUBLE_EQ(info.GetSMPTEOffset(), -1.0);
}

namespace {

// Everything the reader answers, to compare two contexts.
std::vector<double> ReadAll(const ProcessContext& context)
{
    // Flags and integers become doubles so that one vector comparison covers all the answers. A
    // getter added to the reader belongs in this list too, or the requirements test cannot see
    // that its field is read.
    const CVST3TransportInfo info(&context);
    return {info.GetBPM(),
            double(info.GetTimeSigTop()),
            double(info.GetTimeSigBottom()),
            double(info.IsPlaying()),
            double(info.IsLooping()),
            double(info.IsRecording()),
            double(info.GetPositionInSamples()),
            info.GetPositionInSeconds(),
            info.GetPositionInQuarterNotes(),
            info.GetCurrentMeasureDownBeat(),
            info.GetLoopStart(),
            info.GetLoopEnd(),
            double(info.GetSMPTEFrameRate()),
            info.GetSMPTEOffset()};
}

} // namespace

// The host is asked for exactly the fields that change what the reader answers.
TEST(VST3TransportInfo, RequirementsNameExactlyTheFieldsRead)
{
    using Req = CorvelExt::VST3Interfaces::IProcessContextRequirements;
    // Each row pairs a request to the host with the state bits that make its fields usable. The
    // transport state has three bits, cleared together because one request covers them.
    const struct {
        CorvelExt::VST3Interfaces::uint32 requirement;
        CorvelExt::VST3Interfaces::uint32 stateBits;
    } fields[] = {
        {Req::kNeedSystemTime, ProcessContext::kSystemTimeValid},
        {Req::kNeedContinousTimeSamples, ProcessContext::kContTimeValid},
        {Req::kNeedProjectTimeMusic, ProcessContext::kProjectTimeMusicValid},
        {Req::kNeedBarPositionMusic, ProcessContext::kBarPositionValid},
        {Req::kNeedCycleMusic, ProcessContext::kCycleValid},
        {Req::kNeedSamplesToNextClock, ProcessContext::kClockValid},
        {Req::kNeedTempo, ProcessContext::kTempoValid},
        {Req::kNeedTimeSignature, ProcessContext::kTimeSigValid},
        {Req::kNeedChord, ProcessContext::kChordValid},
        {Req::kNeedFrameRate, ProcessContext::kSmpteValid},
        {Req::kNeedTransportState, ProcessContext::kPlaying | ProcessContext::kCycleActive | ProcessContext::kRecording},
    };
    // All bits start set, so clearing one row's bits is the only difference between the two
    // contexts compared.
    const CorvelExt::VST3Interfaces::uint32 everything = ~0u;
    for (const auto& field : fields) {
        ProcessContext all = MakeContext(everything);
        // MakeContext leaves these three at zero, where a hidden field and a readable one would
        // look alike; non-zero values let a difference show.
        all.systemTime = 123;
        all.continousTimeSamples = 456;
        all.samplesToNextClock = 7;
        ProcessContext without = all;
        without.state &= ~field.stateBits;
        // Clearing kTempoValid turns the BPM from 132.0 to 0.0, so the tempo counts as read; a bit
        // whose clearing changes no answer counts as not read.
        const bool read = ReadAll(all) != ReadAll(without);
        const bool asked = (CorvelExt::VST3Plugin::kTransportContextRequirements & field.requirement) != 0;
        // The equality works both ways: it fails for a field that is read but not requested, and
        // for one requested but not read.
        EXPECT_EQ(asked, read) << "requirement bit " << field.requirement;
    }
}
