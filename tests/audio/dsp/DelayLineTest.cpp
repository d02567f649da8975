/*
 * Checks the power-of-two ring buffer and the per-channel delay lines that use it to play a
 * bypassed signal back late by a set number of samples. Several tests send a rising ramp through
 * one channel, so the value of an output sample tells which input sample it came from. Setup fixes
 * the channels and the largest delay, SetDelay picks the current one, and then blocks run, with
 * the lines carrying their history from block to block.
 */
#include "FilterTestSupport.h"
#include "audio/dsp/DelayLine.h"
#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <new>

using namespace FilterTesting;
using Corvel::Core::TCircularBuffer;

namespace {

// Runs a ramp 1, 2, 3 ... through one bypassed channel in blocks of n; answers the outputs.
std::vector<float> RunBypassed(CBypassDelayLines& lines, int total, int n, float& next)
{
    std::vector<float> result;
    Channels in(1, n);
    Channels out(1, n);
    FilterProcessData block;
    block.inputs = &in.view;
    block.outputs = &out.view;
    block.samplesCount = n;
    // Whole blocks are run, so a total that is not a multiple of n rounds up: 10 in blocks of 4
    // would give 12 outputs. The caller keeps the ramp position, so successive calls form one
    // unbroken signal.
    for (int done = 0; done < total; done += n) {
        for (int i = 0; i < n; ++i)
            in.At(0, i) = next++;
        lines.ProcessBypassed(block);
        result.insert(result.end(), out.buffers[0].begin(), out.buffers[0].end());
    }
    return result;
}

} // namespace

TEST(CircularBuffer, SizesArePowersOfTwo)
{
    // Sizes round up to a power of two and are at least 1, even for zero or negative requests, so
    // that size - 1 can serve as an index mask: 5 gives size 8 and mask 7.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {600, 1024}, {-3, 1}};
    for (auto [n, size] : cases) {
        TCircularBuffer<float> buffer(n);
        EXPECT_EQ(buffer.GetCount(), size) << n;
        EXPECT_EQ(buffer.m_mask, size - 1);
    }
    TCircularBuffer<float> buffer(4);
    buffer.m_samples[3] = 9.0f;
    float* before = buffer.m_samples;
    buffer.SetCount(3);
    EXPECT_EQ(buffer.m_samples, before) << "same size keeps the samples";
    EXPECT_EQ(buffer.m_samples[3], 9.0f);
    TCircularBuffer<float> copy(buffer);
    EXPECT_EQ(copy.m_samples[3], 9.0f);
    EXPECT_NE(copy.m_samples, buffer.m_samples);
    TCircularBuffer<float> single(0);
    single.m_samples[0] = 3.0f;
    TCircularBuffer<float> singleCopy(single);
    EXPECT_EQ(singleCopy.GetCount(), 1) << "a copy keeps the one-sample size";
    EXPECT_EQ(singleCopy.m_samples[0], 3.0f);
}

TEST(CircularBuffer, AResizeThatFindsNoMemoryKeepsTheRing)
{
    TCircularBuffer<float> buffer(4);
    buffer.m_samples[3] = 9.0f;
    TestSupport::FailOneNewOnThisThread(0);
    // 1000 rounds up to 1024, so this resize needs new memory. It must be obtained before the old
    // samples or the size are touched, or the checks below would fail.
    EXPECT_THROW(buffer.SetCount(1000), std::bad_alloc);
    TestSupport::FailOneNewOnThisThread(-1);
    EXPECT_EQ(buffer.GetCount(), 4);
    EXPECT_EQ(buffer.m_samples[3], 9.0f);
}

TEST(BypassDelayLines, DelaysByExactlyTheDelay)
{
    for (int delay : {1, 4, 5, 64}) {
        CBypassDelayLines lines(1);
        lines.Setup(delay, 1);
        lines.SetDelay(delay);
        float next = 1.0f;
        const std::vector<float> out = RunBypassed(lines, 256, 32, next);
        // With a delay of 5, outputs 0 to 4 are silent and output 5 is 1, the first input. A delay
        // of 64 spans two blocks of 32.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(out[i], i < delay ? 0.0f : static_cast<float>(i - delay + 1)) << delay << " " << i;
    }
}

TEST(BypassDelayLines, DelayZeroCopiesAndClearsOnce)
{
    CBypassDelayLines lines(1);
    lines.Setup(8, 1);
    lines.SetDelay(4);
    float next = 1.0f;
    RunBypassed(lines, 16, 8, next);
    EXPECT_FALSE(lines.GetLine(0).cleared);
    lines.SetDelay(0);
    std::vector<float> out = RunBypassed(lines, 8, 8, next);
    EXPECT_EQ(out[0], 17.0f);
    EXPECT_TRUE(lines.GetLine(0).cleared);
    // Inputs 25 to 32 follow. Had delay zero not cleared the ring, old ramp samples would come out
    // here before 25.
    lines.SetDelay(3);
    out = RunBypassed(lines, 8, 8, next);
    EXPECT_EQ(out[0], 0.0f) << "a positive delay starts from silence";
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 25.0f);
}

TEST(BypassDelayLines, DelayChangeWithinTheBufferKeepsHistory)
{
    CBypassDelayLines lines(1);
    lines.Setup(16, 1);
    lines.SetDelay(8);
    float next = 1.0f;
    // The last 16 samples are now 17 to 32. Delay 4 turns input 33 into 29; after 36 is stored, 21
    // to 36 remain, so delay 12 still finds 25 for input 37.
    RunBypassed(lines, 32, 32, next); // 1..32
    lines.SetDelay(4);
    std::vector<float> out = RunBypassed(lines, 4, 4, next); // 33..36
    EXPECT_EQ(out[0], 29.0f);
    lines.SetDelay(12);
    out = RunBypassed(lines, 4, 4, next); // 37..40
    EXPECT_EQ(out[0], 25.0f);
}

TEST(BypassDelayLines, WithoutMaximumTheBufferFollowsTheDelay)
{
    CBypassDelayLines lines(1);
    // A maximum of 0 lets each SetDelay size the ring: 5 and 6 both need 8 samples, 9 needs 16 and
    // starts cleared, and 2 shrinks it to 2.
    lines.Setup(0, 1);
    lines.SetDelay(5);
    EXPECT_EQ(lines.GetLine(0).buffer.GetCount(), 8);
    float next = 1.0f;
    RunBypassed(lines, 16, 16, next);
    lines.SetDelay(6);
    EXPECT_FALSE(lines.GetLine(0).cleared) << "5 and 6 share the size 8";
    EXPECT_EQ(RunBypassed(lines, 1, 1, next)[0], 11.0f);
    lines.SetDelay(9);
    EXPECT_EQ(lines.GetLine(0).buffer.GetCount(), 16);
    EXPECT_TRUE(lines.GetLine(0).cleared);
    lines.SetDelay(2);
    EXPECT_EQ(lines.GetLine(0).buffer.GetCount(), 2);
}

TEST(BypassDelayLines, ChannelsBeyondInputsAreSilentAndBeyondLinesUntouched)
{
    CBypassDelayLines lines(1);
    // Three lines serve one input and four outputs: output 0 is delayed, 1 and 2 have a line but
    // no input and turn silent, and 3 has no line, so it keeps its fill.
    lines.Setup(2, 3);
    lines.SetDelay(2);
    Channels in(1, 8, 1.0f);
    Channels out(4, 8, 5.0f);
    FilterProcessData block;
    block.inputs = &in.view;
    block.outputs = &out.view;
    block.samplesCount = 8;
    lines.ProcessBypassed(block);
    EXPECT_EQ(out.At(0, 1), 0.0f);
    EXPECT_EQ(out.At(0, 2), 1.0f);
    EXPECT_EQ(out.At(1, 4), 0.0f);
    EXPECT_EQ(out.At(2, 4), 0.0f);
    EXPECT_EQ(out.At(3, 4), 5.0f);
}

TEST(BypassDelayLines, RecordThenTailWithoutInputs)
{
    CBypassDelayLines lines(2);
    lines.Setup(3, -1);
    EXPECT_EQ(lines.GetChannelsCount(), 2);
    lines.SetDelay(3);
    Channels in(2, 4);
    for (int i = 0; i < 4; ++i)
        in.At(0, i) = static_cast<float>(i + 1);
    FilterProcessData block;
    block.inputs = &in.view;
    block.samplesCount = 4;
    lines.Record(block);
    Channels out(2, 4, 9.0f);
    block.inputs = nullptr;
    block.outputs = &out.view;
    // Missing inputs count as silence: after 1 to 4 were recorded, a delay of 3 gives 2, 3, 4 and
    // then the first silent sample.
    lines.ProcessBypassed(block);
    EXPECT_EQ(out.buffers[0], (std::vector<float>{2.0f, 3.0f, 4.0f, 0.0f}));
    EXPECT_EQ(out.buffers[1], (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(BypassDelayLines, HugeDelaysAreBoundedAndBlocksAllocateNothing)
{
    CBypassDelayLines lines(2);
    lines.Setup(1 << 30, 2);
    EXPECT_EQ(lines.GetMaximumDelay(), CBypassDelayLines::kMaxDelay);
    lines.Setup(4096, 2);
    Channels in(2, 256, 0.25f);
    Channels out(2, 256);
    FilterProcessData block;
    block.inputs = &in.view;
    block.outputs = &out.view;
    block.samplesCount = 256;
    const long allocations = CountAllocationsIn([&] {
        for (int delay : {4096, 100, 0, 3000}) {
            lines.SetDelay(delay);
            lines.Record(block);
            lines.ProcessBypassed(block);
        }
    });
    EXPECT_EQ(allocations, 0);
}
