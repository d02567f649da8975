/*
 * Exercises single audio streams (offset, stride, buffer ownership, silent flag) and the block
 * operations that copy, mix, crossfade, silence, measure and compare groups of them. A typical
 * test fills buffers with known samples, runs one operation and checks both the samples and the
 * flag. The flag is the state to watch: SetSilent(true) zeroes the samples, and asking for the
 * writable pointer clears the flag again. Checks that must not disturb it therefore read the
 * public fields or the underlying buffers. The last test runs the block operations under an
 * allocation counter.
 */
#include "audio/dsp/AudioStream.h"
#include "audio/dsp/FilterTestSupport.h"

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Corvel::Audio::DSP;

using TestSupport::CountAllocationsIn;

using FilterTesting::Channels;

TEST(AudioStream, CAudioStreamDefaultsAndStridedSilence)
{
    CAudioStream empty;
    EXPECT_EQ(empty.GetSamples(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_EQ(empty.GetStride(), 1);
    EXPECT_FALSE(empty.IsSilent());
    empty.SetSilent(true); // no samples: nothing to zero, no crash
    EXPECT_TRUE(empty.IsSilent());

    // Interleaved buffer: the stream at offset 1, stride 2 owns only the odd slots.
    float buffer[6] = {1, 2, 3, 4, 5, 6};
    // The arguments are buffer, length, offset and stride, so the three samples sit at indices 1,
    // 3 and 5.
    CAudioStream right(buffer, 3, 1, 2);
    EXPECT_EQ(right.GetSamples(), buffer + 1);
    right.SetSilent(true);
    const float expected[6] = {1, 0, 3, 0, 5, 0};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof(buffer)));

    // Clearing the flag keeps the samples; the writable pointer clears it too.
    buffer[1] = 7;
    right.SetSilent(false);
    EXPECT_EQ(buffer[1], 7);
    right.SetSilent(true);
    EXPECT_TRUE(right.IsSilent());
    (void)right.GetSamples();
    EXPECT_FALSE(right.IsSilent());
}

// A stream that owns its buffer must duplicate it on copy and on assignment, or two destructors
// would free the same array. A view only copies the pointer, and its copy owns nothing either.
TEST(AudioStream, OwningStreamCopiesDuplicateTheBuffer)
{
    // With an offset of 1 the stream covers four of the five floats: its sample 0 is the 1 and its
    // sample 3 is the 4.
    float* samples = new float[5]{0, 1, 2, 3, 4};
    CAudioStream owner(samples, 4, 1, 1, true);
    CAudioStream copy(owner);
    ASSERT_NE(copy.samples, owner.samples);
    EXPECT_TRUE(copy.ownsSamples);
    EXPECT_EQ(copy.GetSamples()[3], 4.0f);

    CAudioStream assigned;
    assigned = owner;
    ASSERT_NE(assigned.samples, owner.samples);
    // An assignment that freed its own buffer before copying would read freed memory here.
    assigned = assigned; // self-assignment keeps the buffer
    EXPECT_EQ(static_cast<const CAudioStream&>(assigned).GetSamples()[0], 1.0f);

    float shared[2] = {9, 9};
    CAudioStream view(shared, 2);
    CAudioStream viewCopy(view);
    EXPECT_EQ(viewCopy.samples, shared);
    EXPECT_FALSE(viewCopy.ownsSamples);
}

TEST(AudioStream, DynamicStreamLengthAndSilence)
{
    CDynamicAudioStream stream;
    EXPECT_EQ(stream.GetLength(), 0);
    stream.SetLength(4);
    for (int i = 0; i < 4; ++i)
        stream.GetSamples()[i] = float(i + 1);
    stream.SetSilent(true);
    EXPECT_EQ(stream.samples[2], 0.0f);

    // Growing makes the stream audible and keeps the first samples.
    stream.SetSilent(false);
    stream.GetSamples()[0] = 5;
    stream.SetSilent(true);
    stream.samples[0] = 5; // write behind the flag to see the next zeroing
    // Unlike the plain stream above, which kept the 7 written behind its flag, a dynamic stream
    // zeroes its samples when it leaves silence, so the 5 is lost.
    stream.SetSilent(false);
    EXPECT_EQ(stream.samples[0], 0.0f) << "turning non-silent starts from zeros";
    stream.GetSamples()[1] = 6;
    stream.SetSilent(true);
    stream.SetLength(8);
    EXPECT_FALSE(stream.IsSilent());
    EXPECT_EQ(stream.GetLength(), 8);

    stream.GetSamples()[0] = 3;
    stream.SetLength(16);
    EXPECT_EQ(stream.samples[0], 3.0f);
    // Clear writes zeros but does not raise the flag, so it does not replace SetSilent(true).
    stream.Clear();
    EXPECT_EQ(stream.samples[0], 0.0f);
    EXPECT_FALSE(stream.IsSilent());
}

// All indices answer the same stream, and its stride of 0 lets one float stand for the samples of
// all channels at any length. A write through one item is therefore seen through the others.
TEST(AudioStream, EmptyStreams)
{
    CEmptyStreams silence(4, 256);
    ASSERT_EQ(silence.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(silence.GetItem(i), silence.GetItem(0));
        EXPECT_EQ(silence.GetItem(i)->GetLength(), 256);
        EXPECT_TRUE(silence.GetItem(i)->IsSilent());
        EXPECT_EQ(silence.GetItem(i)->GetStride(), 0);
    }
    *silence.GetItem(0)->GetSamples() = 0.5f;
    // Taking the writable pointer of item 0 cleared the flag that item 3 shares.
    EXPECT_FALSE(silence.GetItem(3)->IsSilent());
    silence.GetItem(0)->SetSilent(true);
    EXPECT_EQ(*static_cast<const IAudioStream*>(silence.GetItem(0))->GetSamples(), 0.0f);
    silence.SetLength(16);
    EXPECT_EQ(silence.GetItem(2)->GetLength(), 16);
}

TEST(AudioStreamOps, CopyStreamSilentSourceShortcut)
{
    Channels src(1, 8);
    src.streams[0].SetSilent(true);

    // Same length: only the flag moves, the destination's samples stay untouched.
    Channels exact(1, 4, 7.0f);
    CopyStream(src.streams[0], exact.streams[0], 4);
    EXPECT_TRUE(exact.streams[0].IsSilent());
    EXPECT_EQ(exact.buffers[0][0], 0.0f) << "SetSilent zeroes the destination";

    // Longer destination: count zeros are copied and the destination is not silent.
    Channels longer(1, 6, 7.0f);
    CopyStream(src.streams[0], longer.streams[0], 4);
    // The flag speaks for the whole stream. Only four of the six samples were zeroed and the last
    // two still hold 7, so it must stay off.
    EXPECT_FALSE(longer.streams[0].IsSilent());
    EXPECT_EQ(longer.buffers[0], (std::vector<float>{0, 0, 0, 0, 7, 7}));
}

// With a stride of 0 each write lands on tail[0]. The 9 in tail[1] is a guard: code that ignored
// the stride and filled a run of floats would overwrite it.
TEST(AudioStreamOps, StrideZeroDestinationGetsOneSample)
{
    Channels src{{1, 2, 3, 4}};
    float tail[2] = {9, 9};
    CAudioStream constant(tail, 4, 0, 0); // stride 0

    CopyStream(src.streams[0], constant, 3);
    // The first source sample is the one kept. A plain loop of three writes to the same slot would
    // leave 3 instead.
    EXPECT_EQ(tail[0], 1.0f);
    EXPECT_EQ(tail[1], 9.0f);

    tail[0] = 5;
    Corvel::Core::Array<CAudioStream> array;
    // The array holds a copy of a view, not of the samples, so operations on it still write to
    // tail.
    array.Append(CAudioStream(tail, 4, 0, 0));
    Corvel::Containers::TVectorAdapter<CAudioStream, IAudioStream> dst(array);
    CEmptyStreams none(0, 0);
    CopyStreams(none, dst, 3); // count differs from the length: one zero written
    EXPECT_EQ(tail[0], 0.0f);
    EXPECT_EQ(tail[1], 9.0f);

    tail[0] = 5;
    SilenceStream(array[0], 2);
    EXPECT_EQ(tail[0], 0.0f);
    EXPECT_EQ(tail[1], 9.0f);
    tail[0] = 5;
    ClearStream(array[0]);
    EXPECT_EQ(tail[0], 0.0f);
    EXPECT_EQ(tail[1], 9.0f);
    EXPECT_TRUE(array[0].IsSilent());
}

// Outputs beyond the sources repeat the last source. Sources beyond the outputs are dropped, not
// summed: {1, 2} stays as it is and does not become {4, 6}. Without a source nothing is written,
// so the 4s remain.
TEST(AudioStreamOps, CopyStreamsRepeatLast)
{
    {
        Channels mono{{1, 2, 3}};
        Channels stereo(2, 3);
        CopyStreamsRepeatLast(mono.view, stereo.view, 3);
        EXPECT_EQ(stereo.buffers[0], mono.buffers[0]);
        EXPECT_EQ(stereo.buffers[1], mono.buffers[0]);
    }
    {
        Channels stereo{{1, 2}, {3, 4}};
        Channels mono(1, 2);
        CopyStreamsRepeatLast(stereo.view, mono.view, 2);
        EXPECT_EQ(mono.buffers[0], (std::vector<float>{1, 2}));
    }
    {
        CEmptyStreams none(0, 0);
        Channels out(2, 2, 4.0f);
        CopyStreamsRepeatLast(none, out.view, 2);
        EXPECT_EQ(out.buffers[1], (std::vector<float>{4, 4}));
    }
    // CopyStreams silences the extra outputs instead.
    {
        Channels mono{{1, 2}};
        Channels stereo(2, 2, 4.0f);
        CopyStreams(mono.view, stereo.view, 2);
        EXPECT_TRUE(stereo.streams[1].IsSilent());
        EXPECT_EQ(stereo.buffers[1], (std::vector<float>{0, 0}));
    }
}

TEST(AudioStreamOps, MixStreams)
{
    Channels src{{1, 2, 3}};
    Channels dst(2, 3, 1.0f);
    MixStreamsRepeatLast(src.view, dst.view, 3);
    EXPECT_EQ(dst.buffers[0], (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(dst.buffers[1], (std::vector<float>{2, 3, 4}));

    src.streams[0].SetSilent(true);
    dst.streams[0].SetSilent(true);
    // Mixing through the writable pointer would have cleared the destination's flag even though
    // only zeros were added.
    MixStream(src.streams[0], dst.streams[0], 3);
    EXPECT_TRUE(dst.streams[0].IsSilent()) << "a silent source is skipped entirely";
}

TEST(AudioStreamOps, CrossfadeRampsAndStoresPosition)
{
    Channels a{{1, 1, 1, 1}};
    Channels b{{5, 5, 5, 5}, {8, 8, 8, 8}};
    Channels out(2, 4);
    float position = 0.0f;
    // Each sample is a * (1 - p) + b * p, with p taken before the step is added. p runs 0, 0.25,
    // 0.5, 0.75, so 1 to 5 gives 1, 2, 3, 4 and the end value is not reached inside the block. The
    // position then arrives at 1, and false says that the fade is over.
    EXPECT_FALSE(CrossfadeStreams(a.view, b.view, out.view, 4, position, 0.25f));
    EXPECT_EQ(position, 1.0f);
    EXPECT_EQ(out.buffers[0], (std::vector<float>{1, 2, 3, 4}));
    // a has one channel: the second fades from silence.
    EXPECT_EQ(out.buffers[1], (std::vector<float>{0, 2, 4, 6}));

    // Fading back down half way: still fading, position stored once for all channels.
    position = 1.0f;
    // Two samples at -0.25 lead from 1 to 0.5. If each of the two channels moved the position, it
    // would arrive at 0 and the fade would count as finished.
    EXPECT_TRUE(CrossfadeStreams(a.view, b.view, out.view, 2, position, -0.25f));
    EXPECT_EQ(position, 0.5f);

    // Nothing processed: position unchanged.
    position = 0.3f;
    // The last argument of 0 keeps the fade from moving although the length is 4.
    CrossfadeStreams(a.view, b.view, out.view, 4, position, 0.25f, 0);
    EXPECT_EQ(position, 0.3f);
}

TEST(AudioStreamOps, CrossfadeFlushesDenormals)
{
    const float tiny = 1e-39f; // denormal
    ASSERT_EQ(std::fpclassify(tiny), FP_SUBNORMAL);
    Channels a{{tiny, tiny}};
    Channels b{{0, 0}};
    Channels out(1, 2, 1.0f);
    float position = 0.0f;
    // At position 0 with no step the result is the first source alone, so the denormal itself
    // would reach the output. The output starts at 1, so a skipped write would also fail.
    CrossfadeStreams(a.view, b.view, out.view, 2, position, 0.0f);
    EXPECT_EQ(out.buffers[0][0], 0.0f);
    EXPECT_EQ(out.buffers[0][1], 0.0f);
}

TEST(AudioStreamOps, SilenceStreams)
{
    Channels ch(2, 4, 3.0f);
    SilenceStreams(ch.view, 4);
    EXPECT_TRUE(ch.streams[0].IsSilent());
    EXPECT_EQ(ch.buffers[1], (std::vector<float>(4, 0.0f)));

    Channels part(1, 4, 3.0f);
    // Silencing part of a stream zeroes just that part; the flag is raised only when the whole
    // stream is covered, as in the call above.
    SilenceStreams(part.view, 2);
    EXPECT_FALSE(part.streams[0].IsSilent());
    EXPECT_EQ(part.buffers[0], (std::vector<float>{0, 0, 3, 3}));
}

TEST(AudioStreamOps, LevelTests)
{
    struct Case {
        std::vector<float> samples;
        float threshold;
        bool below;
    };
    // Magnitudes are compared, so -0.6 fails a threshold of 0.5. A stream without samples has
    // nothing that could exceed it.
    const Case cases[] = {
        {{0.1f, -0.5f, 0.25f}, 0.5f, true}, // largest magnitude equals the threshold: passes
        {{0.1f, -0.6f}, 0.5f, false},
        {{}, 0.5f, true},
    };
    for (const Case& c : cases) {
        Channels ch{c.samples};
        EXPECT_EQ(AreStreamsBelow(ch.view, c.threshold), c.below);
    }
    // Stride 0 with the value equal to the threshold fails.
    CEmptyStreams constant(1, 8);
    *constant.GetItem(0)->GetSamples() = 0.5f;
    EXPECT_FALSE(AreStreamsBelow(constant, 0.5f));
    CEmptyStreams none(0, 8);
    EXPECT_TRUE(AreStreamsBelow(none, 0.5f));

    // Silent streams pass whatever their buffer holds.
    Channels loud{{9, 9}};
    // The field is set directly because SetSilent(true) would zero the 9s, and the test needs a
    // loud buffer under a raised flag.
    loud.streams[0].silent = true;
    EXPECT_TRUE(AreStreamsBelow(loud.view, 0.1f));
}

TEST(AudioStreamOps, AudibleLength)
{
    std::vector<float> samples(150, 0.0f);
    samples[10] = 1.0f;
    samples[99] = -0.2f;
    samples[120] = 0.05f;
    Channels ch{samples, {1, 0, 0}};
    // The answer is one past the last sample above the threshold in any stream. The -0.2 at index
    // 99 counts by magnitude and gives 100, while the 0.05 at index 120 is too quiet to extend it.
    EXPECT_EQ(GetAudibleLength(ch.view, 0.1f), 100);

    CEmptyStreams constant(1, 64);
    *constant.GetItem(0)->GetSamples() = 0.1f;
    EXPECT_EQ(GetAudibleLength(constant, 0.1f), 64) << "stride 0 counts a value equal to the threshold";
    EXPECT_EQ(GetAudibleLength(constant, 0.2f), 0);
    ch.streams[0].SetSilent(true);
    // With the first stream silent, only the 1 at index 0 of the second is left.
    EXPECT_EQ(GetAudibleLength(ch.view, 0.1f), 1);
}

TEST(AudioStreamOps, StreamsEqual)
{
    // With an explicit length, both streams must run past it or neither. At 3 the first stream
    // ends while the second goes on, so they differ; at 2 the first and third both go on, and
    // their third samples, 3 and 4, are not compared.
    Channels ch{{1, 2, 3}, {1, 2, 3, 4}, {1, 2, 4}};
    // Automatic length: the common prefix of streams of different lengths.
    EXPECT_TRUE(StreamsEqual(ch.streams[0], ch.streams[1], -1));
    // Only one of them runs past the length.
    EXPECT_FALSE(StreamsEqual(ch.streams[0], ch.streams[1], 3));
    EXPECT_FALSE(StreamsEqual(ch.streams[0], ch.streams[2]));
    EXPECT_TRUE(StreamsEqual(ch.streams[0], ch.streams[2], 2)) << "streams longer than length on both sides";
    EXPECT_TRUE(StreamsEqual(ch.streams[2], ch.streams[2]));
}

TEST(AudioStreamOps, NothingAllocatesOnTheBlockPath)
{
    Channels a(2, 64, 0.5f);
    Channels b(2, 64, 0.25f);
    // Sized before counting starts, since giving a stream its length may allocate.
    CDynamicAudioStreams dynamic;
    dynamic.Resize(2);
    dynamic[0].SetLength(64);
    dynamic[1].SetLength(64);
    const long count = CountAllocationsIn([&] {
        CopyStreams(a.view, dynamic, 64);
        MixStreamsRepeatLast(b.view, dynamic, 64);
        float position = 0.0f;
        CrossfadeStreams(a.view, b.view, dynamic, 64, position, 0.01f);
        SilenceStreams(dynamic, 32);
        ClearStreams(dynamic);
        CopyStreamsRepeatLast(a.view, b.view, 64);
        (void)AreStreamsBelow(a.view, 1e-10f);
        // Built inside the counted part on purpose: creating a set of empty streams must not use
        // the heap either.
        CEmptyStreams silence(2, 64);
        CopyStreams(silence, a.view, 64);
    });
    EXPECT_EQ(count, 0);
}
