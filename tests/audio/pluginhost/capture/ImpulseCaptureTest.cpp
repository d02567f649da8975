/*
 * Runs the impulse capture on a processor whose response each test writes down, and compares the
 * result with block counts and samples worked out by hand. Each run goes through Capture, which
 * copies the processor's counters into an SCaptured beside the captured audio, so a test can check
 * both what was recorded and how the processor was driven. The processor counts the warm-up blocks
 * before the impulse as well, so they are part of each expected count.
 */
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace CaptureTesting;
using Corvel::Audio::CAudioData;
using Corvel::Audio::PluginHost::CaptureImpulseResponse;
using Corvel::Audio::PluginHost::CImpulseCaptureMonitor;
using Corvel::Audio::PluginHost::EImpulseCaptureResult;

struct SCaptured {
    EImpulseCaptureResult result;
    CAudioData data;
    long long blocks = 0;
    int starts = 0;
    int stops = 0;
    int blockSize = 0;
    int hostFlag = 0;
};

// Makes a new processor for each call, so the impulse time and the counters start afresh, and
// copies the counters out before it is destroyed. Block size and host flag are those of the last
// block only.
void Capture(const SResponse& response, double rate, int maxBlockSize, SCaptured& captured,
             CImpulseCaptureMonitor* monitor = nullptr)
{
    CResponseProcessor processor(response);
    captured.result = CaptureImpulseResponse(processor, rate, maxBlockSize, captured.data, monitor);
    captured.blocks = processor.blocks;
    captured.starts = processor.starts;
    captured.stops = processor.stops;
    captured.blockSize = processor.lastBlockSize;
    captured.hostFlag = processor.lastHostFlag;
}

// Copies the channel into a vector that can be compared with ==. The channel must exist; a refused
// or cancelled capture has none.
std::vector<float> Samples(const CAudioData& data, int channel)
{
    const Corvel::Audio::DSP::CAudioStream& stream = data.GetStreamArray()[channel];
    return std::vector<float>(stream.samples, stream.samples + stream.length);
}

} // namespace

// At 44100 Hz in blocks of 512 one second is 86 blocks and thirty seconds 2584.
TEST(ImpulseCapture, StopsAfterASecondOfSilenceOrThirtySeconds)
{
    struct SCase {
        const char* name;
        bool endless;
        int latency;
        long long blocks;     // processed, the warm-up included
        std::int64_t length;  // of the result
    };
    // A second is 44100 / 512 + 0.5 = 86.6, cut to 86 blocks, and is counted once as warm-up and
    // once as closing silence. Latency moves the thirty-second limit out, and the result keeps
    // those extra blocks.
    const SCase cases[] = {
        // The tail dies in the impulse's block: 86 silent blocks follow it.
        {"short tail", false, 0, 86 + 1 + 86, 3},
        {"endless", true, 0, 86 + 2584, 512LL * 2584},
        // (44100 * 30 + 1000) / 512 + 0.5 = 2586.4
        {"endless with latency", true, 1000, 86 + 2586, 512LL * 2586},
    };
    for (const SCase& c : cases) {
        SResponse response;
        response.endless = c.endless;
        response.latency = c.latency;
        SCaptured captured;
        Capture(response, 44100.0, 512, captured);
        ASSERT_EQ(captured.result, EImpulseCaptureResult::kCaptured) << c.name;
        EXPECT_EQ(captured.blocks, c.blocks) << c.name;
        EXPECT_EQ(captured.data.GetLength(), c.length) << c.name;
        EXPECT_EQ(captured.data.GetStreamArray()[0].length, c.length) << c.name;
        EXPECT_EQ(captured.starts, 1) << c.name;
        EXPECT_EQ(captured.stops, 1) << c.name;
        EXPECT_EQ(captured.blockSize, 512) << c.name;
        EXPECT_EQ(captured.hostFlag, -1) << c.name;
        EXPECT_EQ(captured.data.GetSampleRate(), 44100.0) << c.name;
    }
}

TEST(ImpulseCapture, ResponseStartsAtTheImpulseAndLosesOnlyTrailingSilence)
{
    SResponse response;
    // Quiet samples inside the response stay; the ones at its end go, the one at 1e-10 included.
    response.kernels = {{0.0f, 0.8f, 1e-12f, -0.3f, 1e-10f, 0.0f}};
    // Blocks marked silent have no samples written to them, so the warm-up and the blocks after
    // the tail reach the capture by their mark alone.
    response.markSilent = true;
    SCaptured captured;
    Capture(response, 8000.0, 64, captured);
    ASSERT_EQ(captured.result, EImpulseCaptureResult::kCaptured);
    EXPECT_EQ(Samples(captured.data, 0), (std::vector<float>{0.0f, 0.8f, 1e-12f, -0.3f}));
}

TEST(ImpulseCapture, ChannelsFoldWhenAllAreEqual)
{
    struct SCase {
        const char* name;
        std::vector<std::vector<float>> kernels;
        int channels;
        std::int64_t length;
    };
    // Folding needs every channel equal: an empty kernel is an all-zero output and still counts as
    // different, and the third of three is enough to keep them all. The length is that of the
    // longest channel. A processor without outputs gives one empty channel, not a failure.
    const SCase cases[] = {
        {"identical stereo", {{1.0f, 0.5f}, {1.0f, 0.5f}}, 1, 2},
        {"different stereo", {{1.0f, 0.5f}, {1.0f, 0.25f, 0.1f}}, 2, 3},
        {"silent right", {{1.0f, 0.5f}, {}}, 2, 2},
        {"three, last differs", {{1.0f}, {1.0f}, {0.5f}}, 3, 1},
        {"mono", {{0.25f}}, 1, 1},
        {"no output", {}, 1, 0},
    };
    for (const SCase& c : cases) {
        SResponse response;
        response.kernels = c.kernels;
        SCaptured captured;
        Capture(response, 8000.0, 64, captured);
        ASSERT_EQ(captured.result, EImpulseCaptureResult::kCaptured) << c.name;
        EXPECT_EQ(captured.data.GetStreamArray().GetSize(), c.channels) << c.name;
        EXPECT_EQ(captured.data.GetLength(), c.length) << c.name;
    }
}

TEST(ImpulseCapture, BlockSizeWithoutALargestBlock)
{
    SResponse response;
    SCaptured captured;
    Capture(response, 44100.0, 0, captured);
    ASSERT_EQ(captured.result, EImpulseCaptureResult::kCaptured);
    EXPECT_EQ(captured.blockSize, 4096);
    // 44100 / 4096 + 0.5 = 11 blocks of warm-up, the impulse, 11 silent ones.
    EXPECT_EQ(captured.blocks, 23);
}

TEST(ImpulseCapture, RefusesRatesItCannotUse)
{
    // NaN makes every ordered comparison false, so a test for rate <= 0 alone would let it
    // through. At 1e12 Hz thirty seconds are about 5.9e10 blocks of 512, more than a 32-bit int
    // holds.
    for (double rate : {0.0, -44100.0, std::nan(""), 1e12}) {
        SResponse response;
        SCaptured captured;
        Capture(response, rate, 512, captured);
        EXPECT_EQ(captured.result, EImpulseCaptureResult::kFailed) << rate;
        EXPECT_EQ(captured.starts, 0) << rate;
        EXPECT_EQ(captured.data.GetStreamArray().GetSize(), 0) << rate;
    }
}

TEST(ImpulseCapture, CancelStopsProcessingAndLeavesNoResult)
{
    CImpulseCaptureMonitor monitor;
    SResponse response;
    // Must not end by itself: the default response would be done after 86 + 1 + 86 = 173 blocks,
    // before the cancel at 200.
    response.endless = true;
    float progressAtCancel = 0.0f;
    response.onBlock = [&](long long block) {
        if (block == 200) {
            progressAtCancel = monitor.GetProgress();
            monitor.Cancel();
        }
    };
    SCaptured captured;
    Capture(response, 44100.0, 512, captured, &monitor);
    EXPECT_EQ(captured.result, EImpulseCaptureResult::kCancelled);
    // The callback gets the number of blocks already processed, so the cancel comes inside the
    // 201st, which is still finished. Processing is stopped once all the same.
    EXPECT_EQ(captured.blocks, 201);
    EXPECT_EQ(captured.stops, 1);
    EXPECT_EQ(captured.data.GetStreamArray().GetSize(), 0);
    // 200 of 86 + 2584 blocks.
    EXPECT_NEAR(progressAtCancel, 200.0 / 2670.0, 1e-6);
}
