#pragma once

// The fixed-layout MIDI event record and the stable time-ordering sort used on the audio thread.

#include "audio/dsp/MIDIEventInterfaces.h"

namespace Corvel::Audio::MIDI {

// Four message bytes (status first; only size of them count), the size and the time stamp in
// samples from the block's first sample. Copies carry exactly these three fields.
class CMIDIEvent : public virtual IMIDIEvent {
public:
    CMIDIEvent() = default;
    CMIDIEvent(const CMIDIEvent& other);
    // All four bytes are taken, whatever the size says.
    explicit CMIDIEvent(const IConstMIDIEvent& other);
    CMIDIEvent& operator=(const CMIDIEvent& other);
    // Same as construction from the interface.
    void Assign(const IConstMIDIEvent& other);

    int GetSize() const override { return m_size; }
    const unsigned char* GetData() const override { return m_data; }
    double GetTimeStamp() const override { return m_timeStamp; }
    void SetSize(int size) override { m_size = size; }
    unsigned char* GetData() override { return m_data; }
    void SetTimeStamp(double timeStamp) override { m_timeStamp = timeStamp; }

private:
    unsigned char m_data[4] = {0, 0, 0, 0};
    int m_size = 3;
    double m_timeStamp = 0.0;
};

// Puts the first count records into non-decreasing time-stamp order, stably and in place, without
// heap allocation (a cache of records lives on the stack). Records are assigned between slots,
// never moved as raw memory. A null array or a count below 2 is left alone.
void SortEventsByTime(CMIDIEvent* events, int count);

} // namespace Corvel::Audio::MIDI
