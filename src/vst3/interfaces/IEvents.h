/*
 * Defines the fixed-layout records in which notes, SysEx data, chords, scales and note expressions
 * pass between host and plug-in. Event is the envelope: its header gives bus, time and a type tag,
 * and the tag tells which union member holds the payload. IEventList hands events out by index and
 * takes new ones through addEvent. Text and SysEx payloads are a pointer plus a length, so copying
 * an Event copies the pointer and not the bytes behind it.
 */
#pragma once

// Note and MIDI-like events exchanged in each processing block, and the list that carries them.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

struct NoteOnEvent {
    int16 channel;
    int16 pitch; // 0 to 127
    float tuning; // cents
    float velocity; // 0 to 1
    int32 length; // samples, 0 when unknown
    int32 noteId; // -1 when not used
};

// The field order differs from NoteOnEvent: velocity sits at offset 4 and tuning at 12, against 8
// and 4 there, so one record cannot be copied over the other.
struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent {
    enum DataTypes : uint32 {
        kMidiSysEx = 0,
    };

    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

// A MIDI message without a dedicated event type, sent by a plug-in: control changes and the
// pseudo controllers of ControllerNumbers (IMidiMapping.h).
struct LegacyMIDICCOutEvent {
    // Unsigned because the pseudo controllers reach 132, above the 127 an int8 can hold.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event {
    enum EventFlags : uint16 {
        kIsLive = 1 << 0,
        kUserReserved1 = 1 << 14,
        kUserReserved2 = 1 << 15,
    };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    // Selects the union member below, as one of EventTypes; set both together, since reading
    // another member would interpret the bytes of a different record.
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 CORVEL_VST3_API getEventCount() = 0;
    virtual tresult CORVEL_VST3_API getEvent(int32 index, Event& e) = 0;
    virtual tresult CORVEL_VST3_API addEvent(Event& e) = 0;

    CORVEL_VST3_DECLARE_IID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

} // namespace CorvelExt::VST3Interfaces
