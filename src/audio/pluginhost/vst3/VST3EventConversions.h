#pragma once

// Conversions between the framework's audio types and those of the VST 3 interface, shared by
// the plug-in wrapper (towards its host) and the VST3 host (towards hosted plug-ins).

#include "audio/dsp/MIDIEventInterfaces.h"
#include "vst3/interfaces/IAudioProcessor.h"
#include "vst3/interfaces/IEvents.h"
#include "vst3/interfaces/IMidiMapping.h"

namespace Corvel::Audio::VST3Host {

// The usual arrangement of a bus of that many channels; counts without a named layout set the
// lowest bits (all 64 from 64 channels on). 0 or less gives the empty arrangement.
CorvelExt::VST3Interfaces::SpeakerArrangement GetDefaultSpeakerArrangement(int channels);

// Note on/off, poly pressure, control change, program change, 3-byte pitch bend and channel
// pressure have a VST3 form; false for anything else (event then undefined).
bool ConvertMIDIEventToVST3Event(const MIDI::IConstMIDIEvent& midiEvent, CorvelExt::VST3Interfaces::Event& event);

// Note on/off, poly pressure and legacy controller events up to number 131 have a MIDI form;
// false for anything else, leaving midiEvent untouched.
bool ConvertVST3EventToMIDIEvent(const CorvelExt::VST3Interfaces::Event& event, MIDI::IMIDIEvent& midiEvent);

} // namespace Corvel::Audio::VST3Host
