/*
 * Checks a MIDI target that stores events in a buffer of fixed capacity, and the views that expose
 * an event array. MakeEvent puts a tag into the second data byte and Tag reads it back, so a test
 * can tell which events were stored and in what order. Events beyond the capacity are refused with
 * a false return, and those already stored stay until Clear.
 */
#include "audio/dsp/MIDITarget.h"

#include "support/HeapCalls.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvel::Audio::MIDI;

using TestSupport::CountAllocationsIn;

namespace {

// The tag is cut to one byte, so it is unique only from 0 to 255. The fourth byte is set as well,
// to show that it is copied.
CMIDIEvent MakeEvent(int tag, double time = 0.0, int size = 3)
{
    CMIDIEvent e;
    e.GetData()[0] = 0x90;
    e.GetData()[1] = static_cast<unsigned char>(tag);
    e.GetData()[2] = 100;
    e.GetData()[3] = 0x7F;
    e.SetSize(size);
    e.SetTimeStamp(time);
    return e;
}

int Tag(const IConstMIDIEvent& e)
{
    return e.GetData()[1];
}

// A list of events handed to SendEvents.
struct EventList {
    CMIDIEventArray array;
    CConstMIDIEventsView view{array};
    // Stamps fall as tags rise, 10, 9, 8, so storing by time instead of by arrival would show.
    explicit EventList(int count)
    {
        for (int i = 0; i < count; ++i)
            array.Append(MakeEvent(i, 10.0 - i));
    }
};

} // namespace

TEST(MIDITarget, BufferKeepsArrivalOrderAndCopiesAllBytes)
{
    CBufferMIDITarget buffer(8);
    EXPECT_TRUE(buffer.SendEvent(MakeEvent(1, 5.0)));
    EXPECT_TRUE(buffer.SendEvent(MakeEvent(2, 1.0, 1)));
    // The reference is taken once and used after Clear and further sends: it follows the buffer's
    // contents.
    const IConstMIDIEvents& events = buffer.GetEvents();
    ASSERT_EQ(events.GetCount(), 2);
    EXPECT_EQ(Tag(*events.GetItem(0)), 1);
    EXPECT_EQ(events.GetItem(1)->GetSize(), 1);
    EXPECT_EQ(events.GetItem(1)->GetData()[3], 0x7F) << "all four bytes travel, whatever the size";
    EXPECT_EQ(events.GetItem(1)->GetTimeStamp(), 1.0);

    buffer.Clear();
    EXPECT_EQ(events.GetCount(), 0);
    EXPECT_TRUE(buffer.SendEvent(MakeEvent(7)));
    EXPECT_EQ(Tag(*events.GetItem(0)), 7) << "after Clear the next event lands in the first slot";
}

TEST(MIDITarget, FullBufferRefusesAndKeepsItsEvents)
{
    CBufferMIDITarget buffer(2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_TRUE(buffer.SendEvent(MakeEvent(i % 256)));
    EXPECT_FALSE(buffer.SendEvent(MakeEvent(99)));
    ASSERT_EQ(buffer.GetEvents().GetCount(), 2048);
    // The last accepted event has tag 2047 % 256 = 255; a refused event that overwrote it would
    // leave 99.
    EXPECT_EQ(Tag(*buffer.GetEvents().GetItem(2047)), 2047 % 256);

    CBufferMIDITarget none(0);
    EXPECT_FALSE(none.SendEvent(MakeEvent(1)));
    EventList one(1);
    EXPECT_FALSE(none.SendEvents(one.view));
    // A negative capacity behaves like 0.
    CBufferMIDITarget negative(-3);
    EXPECT_FALSE(negative.SendEvent(MakeEvent(1)));
}

TEST(MIDITarget, SendEventsStoresWhatFits)
{
    CBufferMIDITarget buffer(5);
    ASSERT_TRUE(buffer.SendEvent(MakeEvent(100)));
    ASSERT_TRUE(buffer.SendEvent(MakeEvent(101)));
    EventList ten(10);
    // Two of five places are taken, so the first three of the ten events are stored and the call
    // still returns false.
    EXPECT_FALSE(buffer.SendEvents(ten.view));
    const IConstMIDIEvents& events = buffer.GetEvents();
    ASSERT_EQ(events.GetCount(), 5);
    const int expected[5] = {100, 101, 0, 1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Tag(*events.GetItem(i)), expected[i]);

    EventList empty(0);
    // The buffer is full, but an empty list has nothing to refuse, so the call succeeds.
    EXPECT_TRUE(buffer.SendEvents(empty.view));
    EXPECT_EQ(events.GetCount(), 5);

    CBufferMIDITarget roomy(16);
    EXPECT_TRUE(roomy.SendEvents(ten.view));
    EXPECT_EQ(roomy.GetEvents().GetCount(), 10);
    EXPECT_EQ(roomy.GetEvents().GetItem(9)->GetTimeStamp(), 1.0) << "time stamps are not looked at";
}

TEST(MIDITarget, SendingWithinCapacityNeverAllocates)
{
    CBufferMIDITarget buffer(64);
    EventList list(20);
    const long count = CountAllocationsIn([&] {
        // A round sends 20 + 1 + 20 = 41 events into 64 places, and Clear gives the next round an
        // empty buffer.
        for (int round = 0; round < 3; ++round) {
            buffer.SendEvents(list.view);
            buffer.SendEvent(MakeEvent(1));
            buffer.SendEvents(list.view); // overflows: drops the rest
            buffer.Clear();
        }
    });
    EXPECT_EQ(count, 0);
}

TEST(MIDITarget, ViewsFollowTheArray)
{
    CMIDIEventArray array;
    // Both views are made while the array is empty. They read the array itself, so later appends
    // and a stamp written through one view show up in the other.
    CConstMIDIEventsView read(array);
    CMIDIEventsView write(array);
    EXPECT_EQ(read.GetCount(), 0);
    array.Append(MakeEvent(3));
    array.Append(MakeEvent(4));
    ASSERT_EQ(read.GetCount(), 2);
    write.GetItem(1)->SetTimeStamp(8.0);
    EXPECT_EQ(read.GetItem(1)->GetTimeStamp(), 8.0);
}
