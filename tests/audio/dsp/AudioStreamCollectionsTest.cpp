// The two containers of streams that hosted processing relies on: the growable collection of owned
// streams (work buffers) and the channel array of an audio-data object.

#include "audio/dsp/AudioStream.h"

#include <gtest/gtest.h>

using Corvel::Audio::CAudioData;
using Corvel::Audio::DSP::CAudioStream;
using Corvel::Audio::DSP::CDynamicAudioStreams;
using Corvel::Audio::DSP::IAudioStreams;

namespace {

void FillRamp(CDynamicAudioStreams& streams, int index, int length, float start)
{
    streams[index].SetLength(length);
    for (int i = 0; i < length; ++i)
        streams[index].GetSamples()[i] = start + float(i);
}

} // namespace

TEST(AudioStreamCollections, GrowingOneStreamPastTheCapacityKeepsTheOthersContents)
{
    CDynamicAudioStreams streams;
    EXPECT_EQ(streams.GetCount(), 0);
    streams.Resize(2);
    FillRamp(streams, 0, 4, 10.0f);
    FillRamp(streams, 1, 3, 20.0f);
    streams[1].SetSilent(true);
    const float* oldBuffer = streams[0].GetSamples();

    streams.Resize(3);
    EXPECT_EQ(streams.GetStorage().GetCapacity(), 3);
    // Kept streams are copies in the new storage, with their own buffers.
    EXPECT_NE(static_cast<const CDynamicAudioStreams&>(streams)[0].GetSamples(), oldBuffer);
    ASSERT_EQ(streams[0].GetLength(), 4);
    EXPECT_EQ(streams[0].samples[3], 13.0f);
    EXPECT_TRUE(streams[1].IsSilent());
    EXPECT_EQ(streams[1].GetLength(), 3);
    EXPECT_EQ(streams[2].GetLength(), 0);
    EXPECT_FALSE(streams[2].IsSilent());

    // Seen through the interface in the same order.
    IAudioStreams& view = streams;
    EXPECT_EQ(view.GetCount(), 3);
    EXPECT_EQ(view.GetItem(0)->GetSamples()[0], 10.0f);
}

TEST(AudioStreamCollections, ShrinkingWithoutLeaveKeepsTheStorage)
{
    CDynamicAudioStreams streams;
    streams.Resize(3);
    FillRamp(streams, 2, 8, 1.0f);
    const float* third = static_cast<const CDynamicAudioStreams&>(streams)[2].GetSamples();
    streams.Resize(1);
    EXPECT_EQ(streams.GetCount(), 1);
    EXPECT_EQ(streams.GetStorage().GetCapacity(), 3);
    // The stream beyond the count is still there, buffer and all, when the count grows back.
    streams.Resize(3);
    EXPECT_EQ(static_cast<const CDynamicAudioStreams&>(streams)[2].GetSamples(), third);
    EXPECT_EQ(streams[2].samples[7], 8.0f);

    streams.Resize(1, true);
    EXPECT_EQ(streams.GetStorage().GetCapacity(), 1);
}

TEST(AudioStreamCollections, ChannelArrayResizeDropsOnlyTheLastChannels)
{
    CAudioData data;
    float shared[4] = {1, 2, 3, 4};
    data.GetStreamArray().Append(CAudioStream(shared, 4));
    data.GetStreamArray().Append(CAudioStream(new float[2]{5, 6}, 2, 0, 1, true));
    // The owning channel's copy in the array owns a buffer of its own; the temporary freed its.
    data.GetStreamArray().Resize(1);
    ASSERT_EQ(data.GetStreams().GetCount(), 1);
    EXPECT_EQ(data.GetStreams().GetItem(0)->GetSamples(), shared);
    EXPECT_EQ(data.GetStreams().GetItem(0)->GetLength(), 4);

    data.GetStreamArray().Resize(2);
    EXPECT_EQ(data.GetStreams().GetItem(1)->GetSamples(), nullptr);
    EXPECT_EQ(data.GetStreams().GetItem(1)->GetLength(), 0);
    EXPECT_EQ(data.GetStreams().GetItem(0)->GetSamples(), shared);
}
