/*
 * Feeds known signals to a peak meter and checks its levels, hold, clip memory, resets, tail and
 * descriptors. The fixture starts a meter with default properties; Feed hands it samples in
 * blocks, SetParam passes on one changed property, and Output has the results updated before it
 * reads one. The meter keeps its state from one Feed to the next, so the order of calls in a test
 * matters. Times are counted in samples at 48 kHz: 480 samples last 10 ms.
 */
#include "FilterTestSupport.h"
#include "audio/dsp/PeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

using namespace FilterTesting;
using Corvel::Audio::DSP::Filters::CPeakMeter;
using Corvel::Audio::DSP::Filters::PeakMeterSettings;
using namespace Corvel::Audio::DSP::Filters;

namespace {

constexpr double kRate = 48000.0;

PeakMeterSettings PlayerSettings(int channels)
{
    PeakMeterSettings settings;
    settings.channelsCount = channels;
    settings.minLevel = -60.0;
    settings.maxLevel = 0.0;
    settings.maxPeakLevel = 0.0;
    // Keeps the results among the public output parameters, where Output reads them.
    settings.privateOutputs = false;
    // Blocks with host flag 0 are then not metered; Feed passes 1 unless told otherwise.
    settings.meterOnlyWithHostFlag = true;
    return settings;
}

// A one- or two-channel meter at 48 kHz with the default ballistics.
struct MeterFixture : ::testing::Test {
    CPeakMeter meter{PlayerSettings(1)};
    CFilterProperties properties;

    void SetUp() override { Start(meter); }
    // Init comes first because the properties are taken from the initialised filter. Clearing the
    // flags afterwards lets SetParam mark its own parameter alone.
    void Start(CPeakMeter& m)
    {
        FilterInitSettings settings;
        settings.applyDefaultProperties = true;
        settings.maxBlockSize = 480;
        m.Init(kRate, settings);
        properties.InitFromFilter(m);
        properties.ClearAllFlags();
    }
    // The dirty flag tells the meter which value to take over, and it is cleared again so that the
    // next call does not pass this one on too. This works on the fixture's own meter, not on
    // another target.
    void SetParam(int index, double value)
    {
        properties.GetParamsValues().SetValue(index, value);
        properties.GetDirtyFlags(0).GetItem(index)->SetDirty();
        meter.SetProperties(properties);
        properties.ClearAllFlags();
    }
    // Feeds count samples of f(i) to every channel, in blocks of 480.
    template <class F>
    void Feed(int count, F f, int hostFlag = 1, CPeakMeter* target = nullptr)
    {
        CPeakMeter& m = target ? *target : meter;
        const int channels = m.GetInputChannelsCount();
        Channels in(channels, 480);
        // The meter has no audio outputs, so the output view is empty.
        Channels out(0, 0);
        FilterProcessData data;
        data.inputs = &in.view;
        data.outputs = &out.view;
        data.hostFlag = hostFlag;
        // The last block may be shorter: 1000 samples run as 480, 480 and 40. f receives done + i,
        // so a signal continues across block borders.
        for (int done = 0; done < count; done += 480) {
            const int n = std::min(480, count - done);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    in.At(c, i) = static_cast<float>(f(done + i));
            in.streams[0].length = n;
            data.samplesCount = n;
            m.Process(data);
        }
    }
    void Silence(int count) { Feed(count, [](int) { return 0.0; }); }
    // Processing alone does not refresh the output values, so UpdateOutputData must run before the
    // read.
    double Output(int index, CPeakMeter* target = nullptr)
    {
        CPeakMeter& m = target ? *target : meter;
        m.UpdateOutputData();
        return m.GetOutputParamsValues().GetValue(index);
    }
    std::string Text(int index)
    {
        const double value = Output(index);
        char* text = nullptr;
        meter.GetOutputParamsInfo().GetItem(index)->GetValueToText()->ValueToText(value, &text);
        std::string result = text ? text : "";
        // The converter allocates the text and the caller frees it with delete[]; a null pointer
        // was already turned into an empty string.
        delete[] text;
        return result;
    }
};

} // namespace

// x is the fall in decades per sample, so the factor is 10^-x and a decade takes 1 / x samples:
// 0.001 gives 1000, and 0.3 gives 3.33, stored as 3. With x = 0 nothing decays: the factor is 1
// and the sample count 0.
TEST(PeakMeterHoldDecay, SetupFromDecadesPerSample)
{
    struct Case {
        int hold;
        double x;
        int samplesPerDecade;
        double decay;
    };
    const Case cases[] = {{10, 0.0, 0, 1.0}, {0, 0.001, 1000, std::pow(10.0, -0.001)}, {5, 0.3, 3, std::pow(10.0, -0.3)}};
    for (const Case& c : cases) {
        Corvel::Audio::DSP::HoldDecaySettings settings;
        // Set to a value other than 0 so that the check below shows SetupHoldDecay clearing it.
        settings.attackFactor = 7.0;
        Corvel::Audio::DSP::SetupHoldDecay(settings, c.hold, c.x);
        EXPECT_EQ(settings.holdLength, c.hold);
        EXPECT_EQ(settings.samplesPerDecade, c.samplesPerDecade);
        EXPECT_NEAR(settings.decayFactor, c.decay, 1e-12);
        EXPECT_EQ(settings.attackFactor, 0.0);
    }
}

TEST_F(MeterFixture, HalfScaleSineReadsMinusSixDecibels)
{
    // At 48 samples per period, sample 12 falls on the crest, so the largest sample is 0.5 or
    // -6.02 dB, shown as -6.0.
    Feed(48000, [](int i) { return 0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / kRate); });
    EXPECT_EQ(Text(0), "-6.0");
    EXPECT_EQ(Text(1), "-6.0");
    EXPECT_EQ(Text(2), "-6.0");
    EXPECT_EQ(Text(3), "No Clip");
    EXPECT_NEAR(Output(2), 20.0 * std::log10(0.5), 1e-6);
}

TEST_F(MeterFixture, ClipIsSetAboveFullScaleOnlyAndResetOnEveryChange)
{
    // Alternating signs reach exactly 1.0 in magnitude, the largest level that does not count as
    // clipped.
    Feed(4800, [](int i) { return i % 2 ? 1.0 : -1.0; });
    EXPECT_EQ(Output(3), 0.0) << "full scale is no clip";
    Feed(1, [](int) { return 1.0001; });
    EXPECT_EQ(Text(3), "Clip");
    Silence(480);
    EXPECT_EQ(Output(3), 1.0) << "held until reset";
    meter.Reset();
    EXPECT_EQ(Output(3), 1.0) << "Reset keeps it";
    SetParam(kPeakMeterClipReset, 1.0);
    EXPECT_EQ(Output(3), 0.0);
    // A negative sample clips too, since the magnitude counts.
    Feed(1, [](int) { return -1.5; });
    // The parameter is 1 already. Its dirty flag is set, but the value does not change, so the
    // clip memory stays; going back to 0 below is a change and clears it.
    SetParam(kPeakMeterClipReset, 1.0);
    EXPECT_EQ(Output(3), 1.0) << "same value: no reset";
    SetParam(kPeakMeterClipReset, 0.0);
    EXPECT_EQ(Output(3), 0.0);
}

TEST_F(MeterFixture, EnvelopeAttackAndRelease)
{
    Feed(1, [](int) { return 0.5; });
    EXPECT_DOUBLE_EQ(meter.GetEnvelope(0), 0.5) << "attack 0 jumps to the peak";
    Feed(1, [](int) { return 1.0; });
    // 19200 samples are 400 ms, one full release time after a peak at 0 dB.
    Silence(19200);
    EXPECT_NEAR(Output(0), -20.0, 0.01) << "Release 400 ms falls 20 dB in 400 ms";

    // 10 ms are 480 samples, the length of the block fed next. Reset first returns the envelope to
    // 0, so that the rise starts from the bottom.
    SetParam(kPeakMeterAttack, 10.0);
    meter.Reset();
    Feed(480, [](int) { return 1.0; });
    EXPECT_NEAR(meter.GetEnvelope(0), 0.9, 1e-3) << "nine tenths of the way in the attack time";
}

TEST_F(MeterFixture, PeakHoldHoldsThenFalls)
{
    Feed(1, [](int) { return 1.0; });
    // The hold lasts 72000 samples, 1.5 seconds, and this stops 480 samples short of it.
    Silence(72000 - 480);
    EXPECT_NEAR(Output(1), 0.0, 1e-9) << "held for Meter Hold";
    // The first 480 samples use up the hold, and the remaining 48000 are one second of falling.
    Silence(480 + 48000);
    EXPECT_NEAR(Output(1), -15.0, 0.05) << "then 15 dB per second";

    SetParam(kPeakMeterHoldResetSpeed, 0.0);
    meter.Reset();
    Feed(1, [](int) { return 0.5; });
    // Four seconds, well past the hold time, without any fall.
    Silence(96000 * 2);
    EXPECT_NEAR(Output(1), 20.0 * std::log10(0.5), 1e-9) << "speed 0 holds forever";
}

TEST_F(MeterFixture, LevelsAreClampedToTheRange)
{
    // Nothing has been fed yet. Silence has no finite level in decibels, so the lower limit of -60
    // is shown.
    EXPECT_EQ(Output(0), -60.0);
    EXPECT_EQ(Output(1), -60.0);
    EXPECT_EQ(Output(2), -60.0);
    // 2.0 is about +6 dB and is shown as the upper limit, 0.
    Feed(1, [](int) { return 2.0; });
    EXPECT_EQ(Output(0), 0.0);
    EXPECT_EQ(Output(2), 0.0);
    Feed(1, [](int) { return 1e-5; });
    // Two seconds at 20 dB per 400 ms are a fall of 100 dB, from +6 dB to far below the limit.
    Silence(96000);
    EXPECT_EQ(Output(0), -60.0);
}

TEST_F(MeterFixture, MaxPeakResetsOnBothTransitionsAndSurvivesReset)
{
    Feed(1, [](int) { return 0.25; });
    meter.Reset();
    // Reset clears the envelope but keeps the maximum; only a change of the reset parameter, from
    // 0 to 1 or back, clears that.
    EXPECT_EQ(meter.GetMaximum(0), 0.25);
    EXPECT_EQ(meter.GetEnvelope(0), 0.0);
    SetParam(kPeakMeterMaxPeakReset, 1.0);
    EXPECT_EQ(meter.GetMaximum(0), 0.0);
    Feed(1, [](int) { return 0.125; });
    SetParam(kPeakMeterMaxPeakReset, 0.0);
    EXPECT_EQ(meter.GetMaximum(0), 0.0);
}

TEST_F(MeterFixture, WithoutHostFlagOnlyTheDisplaysFall)
{
    Feed(10, [](int) { return 1.25; });
    Feed(10, [](int) { return 0.5; }, 0);
    // One block without the flag drops level and hold to the floor at once, with no release. The
    // maximum and the clip memory stay; 1.25 is above 0 dB and so reads as 0.
    EXPECT_EQ(Output(0), -60.0);
    EXPECT_EQ(Output(1), -60.0);
    EXPECT_EQ(Output(2), 0.0);
    EXPECT_EQ(Output(3), 1.0);
}

// WantsBlock tells whether a block with the given host flag still has an effect. Without the flag
// it has one as long as there are levels to clear, so the first such block must run and later ones
// may be skipped.
TEST_F(MeterFixture, BlocksWithoutHostFlagAreSkippableOnceTheLevelsAreCleared)
{
    EXPECT_TRUE(meter.WantsBlock(0)) << "the levels were never cleared by a block";
    Feed(10, [](int) { return 0.5; });
    EXPECT_TRUE(meter.WantsBlock(0)) << "a metered block left levels to clear";
    EXPECT_TRUE(meter.WantsBlock(1));
    Feed(10, [](int) { return 0.5; }, 0);
    EXPECT_FALSE(meter.WantsBlock(0));
    EXPECT_TRUE(meter.WantsBlock(1)) << "blocks with the flag always meter";
    Feed(10, [](int) { return 0.5; });
    EXPECT_TRUE(meter.WantsBlock(0));

    PeakMeterSettings always = PlayerSettings(1);
    always.meterOnlyWithHostFlag = false;
    CPeakMeter other(always);
    Start(other);
    Feed(10, [](int) { return 0.5; }, 0, &other);
    EXPECT_TRUE(other.WantsBlock(0)) << "a meter that ignores the flag meters every block";
}

TEST_F(MeterFixture, TailCoversHoldAndRelease)
{
    // The hold takes 72000 samples. The fall of 60 dB is three steps of 20 dB, each 64000 samples
    // long at 15 dB per second.
    EXPECT_EQ(meter.GetTailSize(), 72000 + 3 * 64000);
    SetParam(kPeakMeterHoldResetSpeed, 0.0);
    SetParam(kPeakMeterMeterHold, 0.0);
    // With no hold and no fall of the held peak, the release decides: 70 dB are 3.5 steps of 20 dB
    // at 19200 samples each, 67200 in all.
    EXPECT_EQ(meter.GetTailSize(), static_cast<int>(70 * 0.05 * 19200));
    // At 0.01 dB per second the fall would take 6000 seconds, so the limit of 480000 samples
    // applies.
    SetParam(kPeakMeterHoldResetSpeed, 0.01);
    EXPECT_EQ(meter.GetTailSize(), 480000) << "never more than ten seconds";
}

TEST_F(MeterFixture, SilentBlocksRunWhileTheTailLasts)
{
    Feed(480, [](int) { return 0.5; });
    Channels in(1, 480);
    Channels out(0, 0);
    FilterProcessData data;
    data.inputs = &in.view;
    data.outputs = &out.view;
    data.samplesCount = 480;
    data.hostFlag = 1;
    // The tail after the 0.5 signal is far longer than one block, so the silent block is still
    // processed.
    EXPECT_TRUE(meter.ProcessSilence(data));
    // Ten more silent blocks must run without touching the heap while the envelope keeps falling.
    const long allocations = CountAllocationsIn([&] {
        for (int i = 0; i < 10; ++i)
            meter.ProcessSilence(data);
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_LT(meter.GetEnvelope(0), 0.5);
}

TEST(PeakMeter, DescriptorsAndNames)
{
    CPeakMeter one(PlayerSettings(1));
    const char* oneNames[] = {"Peak", "Peak Hold", "Peak Max", "Clipped"};
    ASSERT_EQ(one.GetOutputParamsInfo().GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(one.GetOutputParamsInfo().GetItem(i)->GetName(), oneNames[i]);
    EXPECT_STREQ(one.GetOutputParamsInfo().GetItem(0)->GetUnit(), "dB");
    EXPECT_EQ(one.GetOutputParamsInfo().GetItem(3)->GetType(), 0);

    CPeakMeter two(PlayerSettings(2));
    const char* twoNames[] = {"Peak(1)", "Peak Hold(1)", "Peak Max(1)", "Clipped(1)",
                              "Peak(2)", "Peak Hold(2)", "Peak Max(2)", "Clipped(2)"};
    // Outputs are grouped by channel, so the second channel starts at index 4. The channel number,
    // counted from 1, is added to the names only when there is more than one channel.
    ASSERT_EQ(two.GetOutputParamsInfo().GetCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(two.GetOutputParamsInfo().GetItem(i)->GetName(), twoNames[i]);

    const auto& inputs = one.GetInputParamsInfo();
    ASSERT_EQ(inputs.GetCount(), 7);
    EXPECT_STREQ(inputs.GetItem(kPeakMeterRelease)->GetName(), "Release");
    EXPECT_EQ(inputs.GetItem(kPeakMeterRelease)->GetDefaultValue(), 400.0);
    EXPECT_EQ(inputs.GetItem(kPeakMeterMaxPeakReset)->GetType(), 3);
    EXPECT_STREQ(inputs.GetItem(kPeakMeterClipReset)->GetComment(), "Resets the Clip Memory when value changes");
    EXPECT_EQ(one.GetProcessInfo()->GetInputs().GetCount(), 1);
    EXPECT_EQ(one.GetProcessInfo()->GetOutputs().GetCount(), 0);
    EXPECT_STREQ(one.GetProductInfo().GetName(), "Peak Meter");
    EXPECT_EQ(one.GetProductInfo().GetCategory(), 13);

    // With private outputs the same four values still exist, but they move out of the public
    // lists.
    PeakMeterSettings hidden = PlayerSettings(1);
    hidden.privateOutputs = true;
    CPeakMeter privateMeter(hidden);
    EXPECT_EQ(privateMeter.GetOutputParamsInfo().GetCount(), 0);
    EXPECT_EQ(privateMeter.GetOutputParamsValues().GetCount(), 0);
    EXPECT_EQ(privateMeter.GetPrivateOutputParamsValues().GetCount(), 4);
}

TEST_F(MeterFixture, CloneContinuesFromTheSameState)
{
    Feed(1, [](int) { return 0.75; });
    // The cast turns the pointer from Clone back into a CPeakMeter, and the unique_ptr takes
    // ownership of it.
    std::unique_ptr<CPeakMeter> clone(static_cast<CPeakMeter*>(dynamic_cast<CPeakMeter*>(meter.Clone())));
    EXPECT_EQ(clone->GetEnvelope(0), 0.75);
    EXPECT_EQ(clone->GetMaximum(0), 0.75);
    // Silence feeds the original and the next line gives the clone the same 4800 zeros. Equal
    // state and equal input must give exactly equal levels, so no tolerance is used.
    Silence(4800);
    Feed(4800, [](int) { return 0.0; }, 1, clone.get());
    EXPECT_EQ(Output(0), Output(0, clone.get()));
}
