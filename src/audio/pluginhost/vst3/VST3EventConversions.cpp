/*
 * Translates single events between MIDI messages and VST3 events in both directions, and picks a
 * speaker arrangement for a channel count. Notes and poly pressure have VST3 events of their own
 * with values from 0 to 1; controllers, program change, pitch bend and channel aftertouch travel
 * as legacy CC events with raw bytes. Channels count from 1 on the MIDI side and from 0 on the
 * VST3 side. Both converters return false for what they cannot express, and the caller must then
 * not use the output.
 */
#include "audio/pluginhost/vst3/VST3EventConversions.h"

#include "audio/dsp/MIDIMessageFields.h"

#include <cstdint>
#include <cstring>

namespace Corvel::Audio::VST3Host {

namespace V3 = CorvelExt::VST3Interfaces;

namespace {

constexpr float kByteToUnit = 0.007874016f; // 1 / 127

// Arrangements with a named layout, indexed by channel count.
constexpr V3::SpeakerArrangement kNamedArrangements[] = {
    0x0,      0x80000,  0x3,      0x7,      0x107,    0x37,     0x3F,     0x13F,
    0xFF,     0x2D037,  0x2D03F,  0x2D83F,  0x2F83F,  0x2FE37,  0x2FE3F,
};
constexpr V3::SpeakerArrangement k24Channels = 0x7307FFFF;

// A sample offset from a time stamp: truncated, and kept inside int32 (NaN gives 0).
V3::int32 ToSampleOffset(double timeStamp)
{
    // The comparison is negated so that NaN comes in here too. Casting a double outside the int32
    // range is undefined, so both ends are cut off before the cast: 12.9 gives 12, 1e10 gives
    // INT32_MAX.
    if (!(timeStamp > -2147483648.0))
        return timeStamp < 0.0 ? INT32_MIN : 0;
    if (timeStamp >= 2147483647.0)
        return INT32_MAX;
    return static_cast<V3::int32>(timeStamp);
}

// A missing data byte reads as 0.
int DataByte(int value)
{
    return value < 0 ? 0 : value;
}

// unit × 127 limited to 0..127 and rounded; NaN gives 0.
int UnitToByte(float unit)
{
    const float scaled = unit * 127.0f;
    // Negated for the same reason: NaN fails the comparison and ends as 0. In range, 0.5 becomes
    // 63.5 and rounds to 64, and a byte sent out as a unit value comes back as itself.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 127.0f)
        return 127;
    return static_cast<int>(scaled + 0.5f);
}

// A plug-in's pitch is an int16 and may lie outside what a MIDI data byte holds: -1 becomes 0 and
// 200 becomes 127.
int ClampPitch(V3::int16 pitch)
{
    return pitch < 0 ? 0 : (pitch > 127 ? 127 : pitch);
}

// Values are stored in signed bytes, so one above 127 turns negative here; the way back reads them
// through uint8 to undo that. The control number is unsigned, as the special codes for aftertouch,
// pitch bend and the like lie above 127.
void SetLegacy(V3::Event& event, int controlNumber, int value, int value2, int channel)
{
    event.type = V3::Event::kLegacyMIDICCOutEvent;
    event.midiCCOut.controlNumber = static_cast<V3::uint8>(controlNumber);
    event.midiCCOut.channel = static_cast<V3::int8>(channel);
    event.midiCCOut.value = static_cast<V3::int8>(value);
    event.midiCCOut.value2 = static_cast<V3::int8>(value2);
}

} // namespace

// Counts 0 to 14 come from the table and 24 has its own constant. Other counts below 64 set one
// bit for each channel from the lowest up: 16 gives 0xFFFF. From 64 on all bits are set, because
// shifting a 64-bit value by 64 is undefined.
V3::SpeakerArrangement GetDefaultSpeakerArrangement(int channels)
{
    if (channels <= 0)
        return 0;
    constexpr int kNamedCount = static_cast<int>(sizeof(kNamedArrangements) / sizeof(kNamedArrangements[0]));
    if (channels < kNamedCount)
        return kNamedArrangements[channels];
    if (channels == 24)
        return k24Channels;
    if (channels >= 64)
        return ~V3::SpeakerArrangement(0);
    return (V3::SpeakerArrangement(1) << channels) - 1;
}

bool ConvertMIDIEventToVST3Event(const MIDI::IConstMIDIEvent& midiEvent, V3::Event& event)
{
    // Clears the whole union, so fields that no case below sets read as zero instead of old
    // memory.
    std::memset(&event, 0, sizeof(event));
    event.sampleOffset = ToSampleOffset(midiEvent.GetTimeStamp());
    const int channel = MIDI::GetChannel(midiEvent) - 1;
    const int data1 = DataByte(MIDI::GetData1(midiEvent));
    const int data2 = DataByte(MIDI::GetData2(midiEvent));
    switch (MIDI::GetMessageType(midiEvent)) {
    case MIDI::kNoteOff:
        event.type = V3::Event::kNoteOffEvent;
        event.noteOff.channel = static_cast<V3::int16>(channel);
        event.noteOff.pitch = static_cast<V3::int16>(data1);
        event.noteOff.velocity = static_cast<float>(data2) * kByteToUnit;
        return true;
    case MIDI::kNoteOn:
        event.type = V3::Event::kNoteOnEvent;
        event.noteOn.channel = static_cast<V3::int16>(channel);
        event.noteOn.pitch = static_cast<V3::int16>(data1);
        event.noteOn.velocity = static_cast<float>(data2) * kByteToUnit;
        return true;
    case MIDI::kPolyAftertouch:
        event.type = V3::Event::kPolyPressureEvent;
        event.polyPressure.channel = static_cast<V3::int16>(channel);
        event.polyPressure.pitch = static_cast<V3::int16>(data1);
        event.polyPressure.pressure = static_cast<float>(data2) * kByteToUnit;
        return true;
    case MIDI::kControlChange:
        SetLegacy(event, data1, data2, 0, channel);
        return true;
    case MIDI::kProgramChange:
        SetLegacy(event, V3::kCtrlProgramChange, data1, 0, channel);
        return true;
    case MIDI::kPitchBend:
        // A bend needs both data bytes. Refused when shorter, leaving the event zeroed apart from
        // its sample offset.
        if (midiEvent.GetSize() <= 2)
            return false;
        // Both 7-bit halves keep their MIDI order, low part in value and high part in value2; the
        // way back relies on it.
        SetLegacy(event, V3::kPitchBend, data1, data2, channel);
        return true;
    case MIDI::kChannelAftertouch:
        SetLegacy(event, V3::kAfterTouch, data1, 0, channel);
        return true;
    default:
        return false;
    }
}

bool ConvertVST3EventToMIDIEvent(const V3::Event& event, MIDI::IMIDIEvent& midiEvent)
{
    // No initial value for type and rawChannel: each path that reaches the writes below has set
    // both, and the others return false.
    int type;
    int data1 = -1; // -1: leave the byte as it is
    int data2 = -1;
    unsigned rawChannel;
    switch (event.type) {
    case V3::Event::kNoteOnEvent:
        type = MIDI::kNoteOn;
        data1 = ClampPitch(event.noteOn.pitch);
        data2 = UnitToByte(event.noteOn.velocity);
        // Through uint16, a negative channel becomes a large number (-1 gives 65535), so the
        // single test against 16 at the end catches both sides.
        rawChannel = static_cast<V3::uint16>(event.noteOn.channel);
        break;
    case V3::Event::kNoteOffEvent:
        type = MIDI::kNoteOff;
        data1 = ClampPitch(event.noteOff.pitch);
        data2 = UnitToByte(event.noteOff.velocity);
        rawChannel = static_cast<V3::uint16>(event.noteOff.channel);
        break;
    case V3::Event::kPolyPressureEvent:
        type = MIDI::kPolyAftertouch;
        data1 = ClampPitch(event.polyPressure.pitch);
        data2 = UnitToByte(event.polyPressure.pressure);
        rawChannel = static_cast<V3::uint16>(event.polyPressure.channel);
        break;
    case V3::Event::kLegacyMIDICCOutEvent: {
        const V3::LegacyMIDICCOutEvent& cc = event.midiCCOut;
        rawChannel = static_cast<V3::uint8>(cc.channel);
        if (cc.controlNumber <= 127) {
            // Numbers up to 127 are ordinary controllers; those above are told apart by the
            // special codes.
            type = MIDI::kControlChange;
            data1 = cc.controlNumber;
            data2 = static_cast<V3::uint8>(cc.value);
        } else if (cc.controlNumber == V3::kAfterTouch) {
            type = MIDI::kChannelAftertouch;
            data1 = static_cast<V3::uint8>(cc.value);
        } else if (cc.controlNumber == V3::kPitchBend) {
            type = MIDI::kPitchBend;
            data1 = static_cast<V3::uint8>(cc.value);
            data2 = static_cast<V3::uint8>(cc.value2);
        } else if (cc.controlNumber == V3::kCtrlProgramChange) {
            type = MIDI::kProgramChange;
            data1 = static_cast<V3::uint8>(cc.value);
        } else if (cc.controlNumber == V3::kCtrlPolyPressure) {
            type = MIDI::kPolyAftertouch;
            data1 = static_cast<V3::uint8>(cc.value);
            data2 = static_cast<V3::uint8>(cc.value2);
        } else {
            return false;
        }
        break;
    }
    default:
        return false;
    }
    // First write to midiEvent: an event refused above leaves it untouched.
    midiEvent.SetTimeStamp(event.sampleOffset);
    // Three bytes for each type, also for program change and channel aftertouch. These have one
    // data byte, so data2 stays -1 and the third byte keeps what it held.
    midiEvent.SetSize(3);
    MIDI::SetMessageType(midiEvent, type); // keeps the status byte's channel
    if (data1 >= 0)
        MIDI::SetData1(midiEvent, data1);
    if (data2 >= 0)
        MIDI::SetData2(midiEvent, data2);
    // Back to counting from 1: 9 becomes channel 10, while 16 and above fall back to channel 1
    // rather than losing the event.
    MIDI::SetChannel(midiEvent, rawChannel < 16 ? static_cast<int>(rawChannel) + 1 : 1);
    return true;
}

} // namespace Corvel::Audio::VST3Host
