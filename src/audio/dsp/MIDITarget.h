#pragma once

// Where MIDI output goes, the views through which arrays of event records travel, and a target
// that buffers events in a fixed-capacity array until its owner delivers them.

#include "audio/dsp/MIDIEvent.h"
#include "core/containers/Array.h"
#include "core/containers/ValueVector.h"

namespace Corvel::Audio::MIDI {

using IConstMIDIEvents = Containers::IConstVector<IConstMIDIEvent>;
using IMIDIEvents = Containers::IVector<IMIDIEvent>;
using CMIDIEventArray = Core::Array<CMIDIEvent>;
// Views over an event array held by reference: appends and clears show through at once.
using CConstMIDIEventsView =
    Containers::TConstVectorAdapter<CMIDIEvent, IConstMIDIEvent, CMIDIEventArray,
                                    Containers::TIdentityConverter<CMIDIEvent, IConstMIDIEvent>>;
using CMIDIEventsView = Containers::TVectorAdapter<CMIDIEvent, IMIDIEvent, CMIDIEventArray,
                                                   Containers::TIdentityConverter<CMIDIEvent, IMIDIEvent>>;

class IMIDITarget {
public:
    // True when the target took the event.
    virtual bool SendEvent(const IConstMIDIEvent& event) = 0;
    // True when the target took every event of the list.
    virtual bool SendEvents(const IConstMIDIEvents& events) = 0;
    virtual ~IMIDITarget() = default;
};

// Every slot is constructed up front, so sending within the capacity never allocates. A full
// buffer refuses further events and keeps what it holds. No lock of its own.
class CBufferMIDITarget : public IMIDITarget {
public:
    explicit CBufferMIDITarget(int capacity);
    CBufferMIDITarget(const CBufferMIDITarget&) = delete;
    CBufferMIDITarget& operator=(const CBufferMIDITarget&) = delete;
    ~CBufferMIDITarget() override = default;

    bool SendEvent(const IConstMIDIEvent& event) override;
    // Stores what fits, in list order; false when some were dropped.
    bool SendEvents(const IConstMIDIEvents& events) override;

    // The buffered events, oldest first.
    const IConstMIDIEvents& GetEvents() const { return m_readView; }
    IMIDIEvents& GetWritableEvents() { return m_writeView; }
    void Clear() { m_events.Resize(0); }
    int GetCapacity() const { return m_events.GetCapacity(); }

private:
    CMIDIEventArray m_events;
    CConstMIDIEventsView m_readView;
    CMIDIEventsView m_writeView;
};

} // namespace Corvel::Audio::MIDI
