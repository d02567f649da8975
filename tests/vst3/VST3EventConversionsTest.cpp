/*
 * Tests the translation between raw MIDI messages and VST3 events in both directions, along with
 * the speaker mask chosen for a channel count. Builder functions make the input records, a
 * VST3Host converter turns them into the other form, and the tests compare the result field by
 * field or byte by byte. Some output records are filled with marker values first, so that a byte
 * the converter leaves alone can be told from one it writes. The last test chains both converters
 * and expects the original bytes back.
 */
#include "audio/pluginhost/vst3/VST3EventConversions.h"

#include "audio/dsp/MIDIEvent.h"
#include "vst3/interfaces/IMidiMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

using namespace Corvel::Audio;
using namespace CorvelExt::VST3Interfaces;
using Corvel::Audio::MIDI::CMIDIEvent;

namespace {

// Takes the size from the number of bytes given, so a deliberately short message such as {0xE0,
// 0x10} gets size 2. The list must fit the event's buffer, because the loop writes without looking
// at its capacity.
CMIDIEvent MakeMIDI(std::initializer_list<unsigned char> bytes, double timeStamp = 0.0)
{
    CMIDIEvent event;
    int i = 0;
    for (unsigned char b : bytes)
        event.GetData()[i++] = b;
    event.SetSize(i);
    event.SetTimeStamp(timeStamp);
    return event;
}

// Narrows the plain ints to the field types: 255 fits the unsigned controller number, while a
// channel of -2 stays negative in its signed field. The fixed offset 7 is what the tests later
// expect back as time stamp 7.0.
Event MakeLegacy(int controlNumber, int channel, int value, int value2)
{
    Event event{};
    event.type = Event::kLegacyMIDICCOutEvent;
    event.sampleOffset = 7;
    event.midiCCOut.controlNumber = static_cast<uint8>(controlNumber);
    event.midiCCOut.channel = static_cast<int8>(channel);
    event.midiCCOut.value = static_cast<int8>(value);
    event.midiCCOut.value2 = static_cast<int8>(value2);
    return event;
}

// Any type other than note on or note off fills the poly pressure member, with velocity serving as
// the pressure. The offset 33 reappears as time stamp 33.0 in the Notes test.
Event MakeNote(uint16 type, int channel, int pitch, float velocity)
{
    Event event{};
    event.type = type;
    event.sampleOffset = 33;
    if (type == Event::kNoteOnEvent) {
        event.noteOn.channel = static_cast<int16>(channel);
        event.noteOn.pitch = static_cast<int16>(pitch);
        event.noteOn.velocity = velocity;
    } else if (type == Event::kNoteOffEvent) {
        event.noteOff.channel = static_cast<int16>(channel);
        event.noteOff.pitch = static_cast<int16>(pitch);
        event.noteOff.velocity = velocity;
    } else {
        event.polyPressure.channel = static_cast<int16>(channel);
        event.polyPressure.pitch = static_cast<int16>(pitch);
        event.polyPressure.pressure = velocity;
    }
    return event;
}

} // namespace

// Up to 64 channels the mask must have one bit set per channel, for example 5 channels give 0x37,
// binary 110111. Larger counts saturate to all 64 bits and negative counts give an empty mask.
TEST(VST3SpeakerArrangement, DefaultArrangements)
{
    const struct {
        int channels;
        SpeakerArrangement arrangement;
    } cases[] = {
        {0, 0},          {1, 0x80000},    {2, 0x3},        {3, 0x7},        {4, 0x107},     {5, 0x37},
        {6, 0x3F},       {7, 0x13F},      {8, 0xFF},       {9, 0x2D037},    {10, 0x2D03F},  {11, 0x2D83F},
        {12, 0x2F83F},   {13, 0x2FE37},   {14, 0x2FE3F},   {15, 0x7FFF},    {16, 0xFFFF},   {24, 1929904127},
        {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {63, 0x7FFFFFFFFFFFFFFF},
        {64, ~0ull},     {100, ~0ull},    {-3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const SpeakerArrangement arrangement = VST3Host::GetDefaultSpeakerArrangement(c.channels);
        EXPECT_EQ(arrangement, c.arrangement);
        // The bit count can match only inside 0 to 64: the request for 100 channels yields 64
        // bits, and the one for -3 yields none.
        if (c.channels >= 0 && c.channels <= 64) {
            EXPECT_EQ(GetChannelCount(arrangement), c.channels);
        }
    }
}

TEST(VST3EventFromMIDI, ChannelMessages)
{
    Event event;

    // Status 0x92 splits into message kind 9 (note on) and channel 2. The fractional time 12.9 is
    // cut to sample 12, not rounded to 13.
    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x92, 60, 127}, 12.9), event));
    EXPECT_EQ(event.type, Event::kNoteOnEvent);
    EXPECT_EQ(event.sampleOffset, 12);
    EXPECT_EQ(event.busIndex, 0);
    EXPECT_EQ(event.ppqPosition, 0.0);
    EXPECT_EQ(event.noteOn.channel, 2);
    EXPECT_EQ(event.noteOn.pitch, 60);
    EXPECT_FLOAT_EQ(event.noteOn.velocity, 1.0f);
    EXPECT_EQ(event.noteOn.noteId, 0);
    EXPECT_EQ(event.noteOn.length, 0);

    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x90, 64, 0}), event));
    EXPECT_EQ(event.type, Event::kNoteOnEvent) << "velocity 0 stays a note on";
    EXPECT_EQ(event.noteOn.velocity, 0.0f);

    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x8F, 61, 64}), event));
    EXPECT_EQ(event.type, Event::kNoteOffEvent);
    EXPECT_EQ(event.noteOff.channel, 15);
    EXPECT_EQ(event.noteOff.pitch, 61);
    // The factor is about 1/127, which maps the 7-bit range onto 0 to 1; 64 becomes roughly 0.504.
    EXPECT_FLOAT_EQ(event.noteOff.velocity, 64 * 0.007874016f);

    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0xA1, 62, 100}), event));
    EXPECT_EQ(event.type, Event::kPolyPressureEvent);
    EXPECT_EQ(event.polyPressure.channel, 1);
    EXPECT_EQ(event.polyPressure.pitch, 62);
    EXPECT_FLOAT_EQ(event.polyPressure.pressure, 100 * 0.007874016f);
}

// A controller change keeps its number and puts the data in value. Program change, pitch bend and
// channel pressure have no controller number of their own, so a special constant takes that place.
// Pitch bend is the one that needs both values: low byte 0x11 in value, high byte 0x40 in value2.
TEST(VST3EventFromMIDI, LegacyControllerForms)
{
    const struct {
        CMIDIEvent midi;
        int controlNumber, channel, value, value2;
    } cases[] = {
        {MakeMIDI({0xB3, 7, 99}), 7, 3, 99, 0},
        {MakeMIDI({0xC4, 12, 0}), kCtrlProgramChange, 4, 12, 0},
        {MakeMIDI({0xE5, 0x11, 0x40}), kPitchBend, 5, 0x11, 0x40},
        {MakeMIDI({0xD6, 90, 0}), kAfterTouch, 6, 90, 0},
    };
    for (const auto& c : cases) {
        Event event;
        ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(c.midi, event));
        EXPECT_EQ(event.type, Event::kLegacyMIDICCOutEvent);
        EXPECT_EQ(event.midiCCOut.controlNumber, c.controlNumber);
        EXPECT_EQ(event.midiCCOut.channel, c.channel);
        EXPECT_EQ(event.midiCCOut.value, c.value);
        EXPECT_EQ(event.midiCCOut.value2, c.value2);
    }
}

// Refusal covers system messages (0xF0 and up), a first byte below 0x80, which is data and not a
// status, and a pitch bend too short to hold both of its data bytes.
TEST(VST3EventFromMIDI, MessagesWithoutAVST3Form)
{
    Event event;
    EXPECT_FALSE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0xE0, 0x10}), event)) << "2-byte pitch bend";
    EXPECT_FALSE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0xF8}), event));
    EXPECT_FALSE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0xF0, 1, 2}), event));
    EXPECT_FALSE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x40, 1, 2}), event)) << "running status";
}

// Casting a NaN or an out-of-range double to an integer is undefined in C++, so the converter has
// to deal with these before the cast: NaN becomes 0 and huge values stop at the int32 limits.
TEST(VST3EventFromMIDI, WildTimeStampsStayInRange)
{
    Event event;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x90, 60, 1}, nan), event));
    EXPECT_EQ(event.sampleOffset, 0);
    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x90, 60, 1}, 1e12), event));
    EXPECT_EQ(event.sampleOffset, INT32_MAX);
    ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(MakeMIDI({0x90, 60, 1}, -1e12), event));
    EXPECT_EQ(event.sampleOffset, INT32_MIN);
}

// Velocities are clamped to 0 to 1, scaled by 127 and rounded to the nearest integer: 0.5 gives
// 63.5 and so 64, 0.25 gives 31.75 and so 32, 0.75 gives 95.25 and so 95. NaN ends up as 0. A
// channel outside 0 to 15 falls back to channel 0, whereas pitch is clamped to 0 to 127.
TEST(VST3EventToMIDI, Notes)
{
    const struct {
        Event event;
        unsigned char status, data1, data2;
    } cases[] = {
        {MakeNote(Event::kNoteOnEvent, 0, 60, 1.0f), 0x90, 60, 127},
        {MakeNote(Event::kNoteOnEvent, 15, 60, 0.5f), 0x9F, 60, 64},
        {MakeNote(Event::kNoteOnEvent, 20, 60, 0.5f), 0x90, 60, 64},  // channel out of range
        {MakeNote(Event::kNoteOnEvent, -1, 60, 0.5f), 0x90, 60, 64},  // negative reads as unsigned
        {MakeNote(Event::kNoteOnEvent, 3, 200, 2.0f), 0x93, 127, 127}, // clamped
        {MakeNote(Event::kNoteOnEvent, 3, -5, -1.0f), 0x93, 0, 0},
        {MakeNote(Event::kNoteOnEvent, 3, 64, std::nanf("")), 0x93, 64, 0},
        {MakeNote(Event::kNoteOffEvent, 9, 48, 0.25f), 0x89, 48, 32},
        {MakeNote(Event::kPolyPressureEvent, 1, 50, 0.75f), 0xA1, 50, 95},
    };
    for (const auto& c : cases) {
        CMIDIEvent midi = MakeMIDI({0, 0, 0, 0xAA});
        // Shrinking the size to 1 proves that the 3 read below was set by the converter and not
        // left over.
        midi.SetSize(1);
        ASSERT_TRUE(VST3Host::ConvertVST3EventToMIDIEvent(c.event, midi));
        const MIDI::IConstMIDIEvent& view = midi;
        EXPECT_EQ(view.GetSize(), 3);
        EXPECT_EQ(view.GetTimeStamp(), 33.0);
        EXPECT_EQ(view.GetData()[0], c.status);
        EXPECT_EQ(view.GetData()[1], c.data1);
        EXPECT_EQ(view.GetData()[2], c.data2);
    }
}

TEST(VST3EventToMIDI, LegacyControllers)
{
    const struct {
        int controlNumber, channel, value, value2;
        unsigned char status, data1, data2;
    } cases[] = {
        {7, 2, 100, 0, 0xB2, 7, 100},
        {kAfterTouch, 2, 80, 5, 0xD2, 80, 0x55},      // the second byte is left alone
        {kPitchBend, 2, 0x11, 0x40, 0xE2, 0x11, 0x40},
        {kCtrlProgramChange, 2, 9, 5, 0xC2, 9, 0x55}, // likewise
        {kCtrlPolyPressure, 2, 60, 70, 0xA2, 60, 70},
        {7, 16, 1, 0, 0xB0, 7, 1},                    // channel out of range
        {7, -2, 1, 0, 0xB0, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controlNumber);
        // The 0x55 filler makes an unwritten data byte visible. Program change and channel
        // pressure have a single data byte, so their value2 of 5 must not show up in data[2].
        CMIDIEvent midi = MakeMIDI({0x00, 0x55, 0x55});
        ASSERT_TRUE(VST3Host::ConvertVST3EventToMIDIEvent(MakeLegacy(c.controlNumber, c.channel, c.value, c.value2), midi));
        const unsigned char* data = static_cast<const MIDI::IConstMIDIEvent&>(midi).GetData();
        EXPECT_EQ(data[0], c.status);
        EXPECT_EQ(data[1], c.data1);
        EXPECT_EQ(data[2], c.data2);
        EXPECT_EQ(static_cast<const MIDI::IConstMIDIEvent&>(midi).GetTimeStamp(), 7.0);
    }
}

// A caller may keep using its record after a refusal, so the converter must decide before it
// writes anything. The prefilled status 0x91 and time 5.0 would reveal a partial write.
TEST(VST3EventToMIDI, UnconvertibleEventsLeaveTheRecordAlone)
{
    Event data{};
    data.type = Event::kDataEvent;
    const Event refused[] = {MakeLegacy(kCtrlQuarterFrame, 0, 1, 0), MakeLegacy(255, 0, 1, 0), data};
    for (const Event& event : refused) {
        CMIDIEvent midi = MakeMIDI({0x91, 1, 2}, 5.0);
        EXPECT_FALSE(VST3Host::ConvertVST3EventToMIDIEvent(event, midi));
        const MIDI::IConstMIDIEvent& view = midi;
        EXPECT_EQ(view.GetData()[0], 0x91);
        EXPECT_EQ(view.GetTimeStamp(), 5.0);
    }
}

// Scaling to float and back must lose nothing for 7-bit data: 0x33 is 51, becomes about 0.4016,
// and times 127 rounds to 51 again. Only the three message bytes are compared, not the time stamp.
TEST(VST3EventConversions, PitchBendAndNotesRoundTrip)
{
    for (const CMIDIEvent& original :
         {MakeMIDI({0xE7, 0x00, 0x7F}, 4), MakeMIDI({0x95, 0x3C, 0x7F}, 4), MakeMIDI({0x85, 0x3C, 0x01}, 4),
          MakeMIDI({0xB0, 0x40, 0x7F}, 4), MakeMIDI({0xAF, 0x10, 0x33}, 4)}) {
        Event event;
        ASSERT_TRUE(VST3Host::ConvertMIDIEventToVST3Event(original, event));
        CMIDIEvent back;
        ASSERT_TRUE(VST3Host::ConvertVST3EventToMIDIEvent(event, back));
        const MIDI::IConstMIDIEvent& a = original;
        const MIDI::IConstMIDIEvent& b = back;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.GetData()[i], b.GetData()[i]) << "byte " << i << " of status " << int(a.GetData()[0]);
    }
}
