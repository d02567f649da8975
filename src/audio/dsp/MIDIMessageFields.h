#pragma once

// Fields of a channel MIDI message held in a MIDI event. Channels are 1 to 16, data bytes 7-bit,
// pitch bend signed from -8192 to 8191 (0 is the centre).

#include "audio/dsp/MIDIEventInterfaces.h"

namespace Corvel::Audio::MIDI {

// Message type codes.
enum EMessageType {
    kNoteOff = 0,
    kNoteOn = 1,
    kControlChange = 2,
    kProgramChange = 3,
    kPitchBend = 4,
    kPolyAftertouch = 5,
    kChannelAftertouch = 6,
    kOtherMessage = 7,
};

int GetChannel(const IConstMIDIEvent& event);     // 0 without data
int GetMessageType(const IConstMIDIEvent& event); // kOtherMessage without data
int GetData1(const IConstMIDIEvent& event);       // -1 when shorter than 2 bytes
int GetData2(const IConstMIDIEvent& event);       // -1 when shorter than 3 bytes
int GetPitchBend(const IConstMIDIEvent& event);   // 0 when shorter than 3 bytes

// None of the setters changes the size; each does nothing without data.
void SetChannel(IMIDIEvent& event, int channel);  // channel <= 0 leaves the status
void SetMessageType(IMIDIEvent& event, int type); // codes 0 to 6 only
void SetData1(IMIDIEvent& event, int value);
void SetData2(IMIDIEvent& event, int value);
void SetPitchBend(IMIDIEvent& event, int value);

} // namespace Corvel::Audio::MIDI
