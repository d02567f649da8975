#pragma once

// MIDI output of one block into the host's output event list.

#include "audio/dsp/MIDITarget.h"
#include "vst3/interfaces/IEvents.h"

class CVST3MIDITarget : public Corvel::Audio::MIDI::IMIDITarget {
public:
    // events: the host's output list of the block; may be null (every event is then refused).
    explicit CVST3MIDITarget(CorvelExt::VST3Interfaces::IEventList* events) : m_events(events) {}

    // False when there is no list, the event has no VST3 form or the list refused it.
    bool SendEvent(const Corvel::Audio::MIDI::IConstMIDIEvent& event) override;
    // In order, up to the first failure.
    bool SendEvents(const Corvel::Audio::MIDI::IConstMIDIEvents& events) override;

private:
    CorvelExt::VST3Interfaces::IEventList* m_events;
};
