/*
 * Reads and writes the parts of a channel message directly in an event's bytes, so nothing is
 * cached between calls. The first byte carries the type in its high four bits and the channel in
 * its low four, and each setter for one half keeps the other. Data bytes are masked to seven bits
 * on the way in and out.
 */
#include "audio/dsp/MIDIMessageFields.h"

namespace Corvel::Audio::MIDI {

namespace {

// The position of each nibble is its EMessageType code, so this order and the enum must change
// together; both the lookup and SetMessageType index by it.
constexpr unsigned char kStatusNibbles[] = {0x80, 0x90, 0xB0, 0xC0, 0xE0, 0xA0, 0xD0};

} // namespace

int GetChannel(const IConstMIDIEvent& event)
{
    const unsigned char* data = event.GetData();
    return data ? (data[0] & 0x0F) + 1 : 0;
}

int GetMessageType(const IConstMIDIEvent& event)
{
    const unsigned char* data = event.GetData();
    if (!data)
        return kOtherMessage;
    const int nibble = data[0] & 0xF0;
    for (int type = 0; type < kOtherMessage; ++type) {
        if (kStatusNibbles[type] == nibble)
            return type;
    }
    return kOtherMessage; // running-status data bytes and system messages
}

int GetData1(const IConstMIDIEvent& event)
{
    const unsigned char* data = event.GetData();
    return data && event.GetSize() >= 2 ? data[1] & 0x7F : -1;
}

int GetData2(const IConstMIDIEvent& event)
{
    const unsigned char* data = event.GetData();
    return data && event.GetSize() >= 3 ? data[2] & 0x7F : -1;
}

int GetPitchBend(const IConstMIDIEvent& event)
{
    const unsigned char* data = event.GetData();
    if (!data || event.GetSize() < 3)
        return 0;
    // The first data byte holds the low seven bits, the second the high seven: bytes 0 and 64 give
    // 0, bytes 127 and 127 give 127 + 63 * 128 = 8191.
    return (data[1] & 0x7F) + ((data[2] & 0x7F) - 64) * 128;
}

void SetChannel(IMIDIEvent& event, int channel)
{
    unsigned char* data = event.GetData();
    // Channels above 16 wrap: 17 is stored as nibble 0 and reads back as 1.
    if (data && channel > 0)
        data[0] = static_cast<unsigned char>((data[0] & 0xF0) | ((channel - 1) & 0x0F));
}

void SetMessageType(IMIDIEvent& event, int type)
{
    unsigned char* data = event.GetData();
    if (data && type >= 0 && type < kOtherMessage)
        data[0] = static_cast<unsigned char>((data[0] & 0x0F) | kStatusNibbles[type]);
}

void SetData1(IMIDIEvent& event, int value)
{
    unsigned char* data = event.GetData();
    if (data && event.GetSize() >= 2)
        data[1] = static_cast<unsigned char>(value & 0x7F);
}

void SetData2(IMIDIEvent& event, int value)
{
    unsigned char* data = event.GetData();
    if (data && event.GetSize() >= 3)
        data[2] = static_cast<unsigned char>(value & 0x7F);
}

void SetPitchBend(IMIDIEvent& event, int value)
{
    unsigned char* data = event.GetData();
    if (!data || event.GetSize() < 3)
        return;
    // Value 0 becomes 8192, stored as bytes 0 and 64. Values past the range wrap: 8192 becomes
    // 16384, stored as 0 and 0, which reads back as -8192.
    const long long v = static_cast<long long>(value) + 8192; // no overflow on wild values
    data[1] = static_cast<unsigned char>(v & 0x7F);
    data[2] = static_cast<unsigned char>((v / 128) & 0x7F);
}

} // namespace Corvel::Audio::MIDI
