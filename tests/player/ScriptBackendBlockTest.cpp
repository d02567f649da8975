/*
 * Checks how parameter values and audio samples pass between the filter's form and the doubles a
 * script works on. The parameter test compares exact scaled values, the channel test covers
 * strides, silence and missing storage, and the last test compares whole-block writes bit for bit
 * with the one-sample flush functions.
 */
#include "audio/dsp/AudioStream.h"
#include "player/ScriptBackend.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

using namespace PluginsFilters::ScriptBackend;

TEST(ScriptBackend, ParameterRowsInScriptUnits)
{
    ScriptParamInfo ranged;
    ranged.min = -24.0;
    ranged.max = 24.0;
    // Values and increments round as the per-sample rows always did.
    EXPECT_EQ(ToScriptRowValue(33.0, ranged, false, false), 48.0 * (33.0 * kPercentFactor) + -24.0);
    // An increment is scaled by the span of 48 but does not get the minimum added: 0.5 becomes
    // about 0.24, where a value of 0.5 would become about -23.76.
    EXPECT_EQ(ToScriptRowValue(0.5, ranged, false, true), 48.0 * (0.5 * kPercentFactor));
    ranged.customRange = true;
    // Setting customRange does not stop the scaling by itself; the value passes through unchanged
    // once the third argument is true as well.
    EXPECT_EQ(ToScriptRowValue(33.0, ranged, false, false), 48.0 * (33.0 * kPercentFactor) + -24.0);
    EXPECT_EQ(ToScriptRowValue(7.25, ranged, true, false), 7.25);
    EXPECT_EQ(ToScriptRowValue(0.5, ranged, true, true), 0.5);
}

TEST(ScriptBackend, BlockChannelsInAndOut)
{
    float interleaved[6] = {1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f};
    // Three samples from offset 1 with stride 2 pick elements 1, 3 and 5, the negative ones.
    Corvel::Audio::DSP::CAudioStream right(interleaved, 3, 1, 2);
    double read[3] = {};
    ReadChannel(right, 3, read);
    EXPECT_EQ(read[0], -1.0);
    EXPECT_EQ(read[2], -3.0);
    // A silent stream reads as zeros although its buffer still holds -2 at this position.
    right.silent = true;
    ReadChannel(right, 3, read);
    EXPECT_EQ(read[1], 0.0);

    const double results[3] = {0.25, 1e-40, std::numeric_limits<double>::infinity()};
    struct Case {
        int stride;
        SampleFlush flush;
        float first;
        float last;
    };
    const Case cases[] = {
        {1, SampleFlush::kScript, 0.25f, 0.0f},
        {1, SampleFlush::kNative, 0.25f, std::numeric_limits<float>::infinity()},
        // A stream of stride 0 holds one value: the last.
        {0, SampleFlush::kNative, std::numeric_limits<float>::infinity(), 7.0f},
    };
    for (const Case& c : cases) {
        // The 7s mark slots that must stay untouched: with stride 0 every write lands in out[0],
        // so out[2] keeps its 7.
        float out[3] = {7.0f, 7.0f, 7.0f};
        Corvel::Audio::DSP::CAudioStream stream(out, 3, 0, c.stride);
        WriteChannel(results, 3, stream, c.flush);
        EXPECT_EQ(out[0], c.first) << c.stride;
        EXPECT_EQ(out[2], c.last) << c.stride;
    }
    // A default-constructed stream must be accepted; the check is that the call returns.
    Corvel::Audio::DSP::CAudioStream none;
    WriteChannel(results, 3, none, SampleFlush::kScript);
}

// Whole blocks go through the vector conversions; every sample must come out as the one-sample
// rules give it, at every position of a block (vector body and the samples after it).
TEST(ScriptBackend, BlockConversionsMatchTheSampleRules)
{
    // The values sit on the edges of float: 0x1p-126 is the smallest normal one, 0x1.fffffe8p+127
    // still rounds down to the largest finite one, and 0x1.ffffffp+127 is the tie that rounds to
    // infinity.
    const double specials[] = {0.0, -0.0, 0.5, -0.75, 1e-40, -1e-45, 1e-300, 0x1p-126, -0x1p-126,
                               0x1.fffffep+127, 0x1.fffffe8p+127, 0x1.ffffffp+127, -0x1.ffffffp+127, 1e300,
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), 1.0000001, -3.0e38, 7.0e-39};
    // An odd length leaves samples over after vectors of any even width, for example five after
    // five groups of eight. The shift then moves each special value to other positions.
    constexpr int kCount = 45;
    for (int shift = 0; shift < 3; ++shift) {
        double results[kCount];
        for (int i = 0; i < kCount; ++i)
            results[i] = specials[(i + shift) % std::size(specials)];
        for (SampleFlush flush : {SampleFlush::kScript, SampleFlush::kNative}) {
            float out[kCount];
            Corvel::Audio::DSP::CAudioStream stream(out, kCount, 0, 1);
            WriteChannel(results, kCount, stream, flush);
            for (int i = 0; i < kCount; ++i) {
                const float expected =
                    flush == SampleFlush::kScript ? FlushScriptSample(results[i]) : FlushNativeSample(results[i]);
                // NaN never equals itself, so it is tested apart. The other results are compared
                // by their bits, which tells -0.0 from 0.0.
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(out[i])) << i;
                else
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(expected))
                        << results[i] << " at " << i;
            }
        }
        float samples[kCount];
        for (int i = 0; i < kCount; ++i)
            samples[i] = static_cast<float>(i) * 0.25f - 3.0f + static_cast<float>(shift);
        double read[kCount] = {};
        Corvel::Audio::DSP::CAudioStream input(samples, kCount, 0, 1);
        ReadChannel(input, kCount, read);
        for (int i = 0; i < kCount; ++i)
            EXPECT_EQ(read[i], static_cast<double>(samples[i])) << i;
    }
}
