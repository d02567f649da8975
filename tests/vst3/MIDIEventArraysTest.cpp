// The event buffer and views the VST3 wrapper and processor keep per instance: a 2048-record
// array built up front, filled and emptied every block.

#include "audio/dsp/CircularBuffer.h"
#include "audio/dsp/MIDITarget.h"

#include <gtest/gtest.h>

using namespace Corvel::Audio::MIDI;
using Corvel::Core::TCircularBuffer;

namespace {

CMIDIEvent MakeEvent(double timeStamp)
{
    CMIDIEvent event;
    event.SetTimeStamp(timeStamp);
    return event;
}

} // namespace

TEST(MIDIEventArrays, BlockBufferNeverReallocatesWithinItsCapacity)
{
    CMIDIEventArray events(false); // every slot constructed up front
    events.SetCapacity(2048);
    const CMIDIEvent* storage = events.GetItems();
    for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 2048; ++i)
            events.Append(MakeEvent(i));
        EXPECT_EQ(events.GetItems(), storage);
        EXPECT_EQ(events.GetCapacity(), 2048);
        events.Resize(0); // emptied after each block; the capacity stays
        EXPECT_EQ(events.GetCapacity(), 2048);
    }
    events.Append(MakeEvent(1)); // a 2049th event of one block grows it
    for (int i = 0; i < 2048; ++i)
        events.Append(MakeEvent(i));
    EXPECT_GT(events.GetCapacity(), 2048);
    EXPECT_EQ(events.GetSize(), 2049);
}

TEST(MIDIEventArrays, ViewsOverTheBufferFollowItsSize)
{
    CMIDIEventArray events(false);
    events.SetCapacity(16);
    CConstMIDIEventsView all(events);
    CConstMIDIEventsView window(events, 1, 2);
    events.Resize(5);
    EXPECT_EQ(all.GetCount(), 5);
    EXPECT_EQ(window.GetCount(), 2);
    events[2].SetTimeStamp(9.0);
    EXPECT_EQ(window.GetItem(1)->GetTimeStamp(), 9.0);
    events.Resize(1);
    EXPECT_EQ(all.GetCount(), 1);
}

TEST(MIDIEventArrays, DelayLineSizing)
{
    TCircularBuffer<float> ring(64);
    ring.Fill(0.5f);
    float* storage = ring.m_samples;
    ring.SetCount(64);
    EXPECT_EQ(ring.m_samples, storage);
    EXPECT_EQ(ring.m_samples[63], 0.5f);
    ring.SetCount(65);
    EXPECT_EQ(ring.GetCount(), 128);
    EXPECT_EQ(ring.m_mask, 127);
}
