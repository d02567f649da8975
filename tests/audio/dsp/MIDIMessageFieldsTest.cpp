/*
 * Checks the functions that read and write type, channel, data bytes and pitch bend inside the raw
 * bytes of a MIDI event. The tests set up an event from a size and up to three bytes, call a
 * getter or setter, and inspect the bytes through Bytes(). Short events and events with a null
 * data pointer show what is returned or left alone when a byte is not there.
 */
#include "audio/dsp/MIDIMessageFields.h"

#include <gtest/gtest.h>

using namespace Corvel::Audio::MIDI;

namespace {

// An event whose data pointer can be switched to null while Bytes() still shows the array, so a
// test can see that a setter wrote nothing.
class CFieldsTestEvent : public IMIDIEvent {
public:
    CFieldsTestEvent(int size, unsigned char b0, unsigned char b1 = 0, unsigned char b2 = 0) : m_size(size), m_data{b0, b1, b2, 0} {}
    int GetSize() const override { return m_size; }
    const unsigned char* GetData() const override { return m_null ? nullptr : m_data; }
    double GetTimeStamp() const override { return 0; }
    void SetSize(int size) override { m_size = size; }
    unsigned char* GetData() override { return m_null ? nullptr : m_data; }
    void SetTimeStamp(double) override {}

    void MakeNull() { m_null = true; }
    const unsigned char* Bytes() const { return m_data; }

private:
    int m_size;
    unsigned char m_data[4];
    bool m_null = false;
};

} // namespace

TEST(MIDIMessageFields, MessageTypes)
{
    struct {
        unsigned char status;
        int type;
    } cases[] = {{0x80, kNoteOff}, {0x9F, kNoteOn}, {0xB3, kControlChange}, {0xC0, kProgramChange},
                 {0xE1, kPitchBend}, {0xA2, kPolyAftertouch}, {0xD5, kChannelAftertouch},
                 {0xF8, kOtherMessage}, {0x40, kOtherMessage}};
    for (const auto& c : cases) {
        CFieldsTestEvent event(3, c.status);
        EXPECT_EQ(GetMessageType(event), c.type) << int(c.status);
        // The low nibble 5 must survive the change of type: note-on turns 0x05 into 0x95, while
        // kOtherMessage leaves the byte as it was.
        CFieldsTestEvent written(3, 0x05);
        SetMessageType(written, c.type);
        if (c.type != kOtherMessage)
            EXPECT_EQ(written.Bytes()[0], (c.status & 0xF0) | 0x05);
        else
            EXPECT_EQ(written.Bytes()[0], 0x05);
    }
    // The nibble 0xF is 15, and channels count from 1, hence 16.
    EXPECT_EQ(GetChannel(CFieldsTestEvent(3, 0x9F)), 16);
}

TEST(MIDIMessageFields, PitchBend)
{
    struct {
        unsigned char lsb, msb;
        int value;
    } cases[] = {{0x00, 0x40, 0}, {0x7F, 0x7F, 8191}, {0x00, 0x00, -8192}, {0x01, 0x40, 1}};
    // The value is msb * 128 + lsb - 8192: 0x40 and 0x00 give 0, and 0x7F twice gives 16383 - 8192
    // = 8191.
    for (const auto& c : cases) {
        EXPECT_EQ(GetPitchBend(CFieldsTestEvent(3, 0xE0, c.lsb, c.msb)), c.value);
        CFieldsTestEvent event(3, 0xE0, 0x55, 0x55);
        SetPitchBend(event, c.value);
        EXPECT_EQ(event.Bytes()[1], c.lsb) << c.value;
        EXPECT_EQ(event.Bytes()[2], c.msb) << c.value;
    }
    // With size 2 the high byte is not part of the message, so the bend reads as centred.
    EXPECT_EQ(GetPitchBend(CFieldsTestEvent(2, 0xE0, 0x7F)), 0);
}

TEST(MIDIMessageFields, ShortEventsAndChannels)
{
    // 0x85 has its top bit set; only the lower seven bits, 0x05, are returned.
    CFieldsTestEvent program(2, 0xC0, 0x85);
    EXPECT_EQ(GetData1(program), 0x05);
    EXPECT_EQ(GetData2(program), -1);
    SetData2(program, 9);
    EXPECT_EQ(program.Bytes()[2], 0);
    SetData1(program, 0x1FF);
    EXPECT_EQ(program.Bytes()[1], 0x7F);
    EXPECT_EQ(GetData1(CFieldsTestEvent(1, 0xC0)), -1);

    CFieldsTestEvent event(3, 0x93);
    // 0x93 is channel 4. Writing 17 gives 0x90, channel 1, and the type nibble stays.
    SetChannel(event, 17);
    EXPECT_EQ(event.Bytes()[0], 0x90);
    SetChannel(event, 0);
    EXPECT_EQ(event.Bytes()[0], 0x90);
    SetChannel(event, 16);
    EXPECT_EQ(GetChannel(event), 16);
}

TEST(MIDIMessageFields, EventsWithoutData)
{
    CFieldsTestEvent event(3, 0x90, 1, 2);
    event.MakeNull();
    // 0 is no channel and -1 no data value, so callers can tell missing data from real values; a
    // pitch bend of 0 cannot be told apart.
    EXPECT_EQ(GetChannel(event), 0);
    EXPECT_EQ(GetMessageType(event), kOtherMessage);
    EXPECT_EQ(GetData1(event), -1);
    EXPECT_EQ(GetPitchBend(event), 0);
    SetChannel(event, 3);
    SetMessageType(event, kNoteOff);
    SetData1(event, 5);
    SetPitchBend(event, 100);
    EXPECT_EQ(event.Bytes()[0], 0x90);
    EXPECT_EQ(event.Bytes()[1], 1);
}
