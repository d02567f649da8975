/*
 * Converts each MIDI event to its VST3 form and appends it to the host's event list at once, so a
 * batch that fails midway leaves the events before the failure in that list.
 */
#include "vst3/VST3MIDITarget.h"

#include "audio/pluginhost/vst3/VST3EventConversions.h"

using namespace CorvelExt::VST3Interfaces;

bool CVST3MIDITarget::SendEvent(const Corvel::Audio::MIDI::IConstMIDIEvent& event)
{
    if (!m_events)
        return false;
    Event converted;
    if (!Corvel::Audio::VST3Host::ConvertMIDIEventToVST3Event(event, converted))
        return false;
    return m_events->addEvent(converted) == kResultOk;
}

bool CVST3MIDITarget::SendEvents(const Corvel::Audio::MIDI::IConstMIDIEvents& events)
{
    for (int i = 0; i < events.GetCount(); ++i) {
        const Corvel::Audio::MIDI::IConstMIDIEvent* event = events.GetItem(i);
        if (!event || !SendEvent(*event))
            return false;
    }
    return true;
}
