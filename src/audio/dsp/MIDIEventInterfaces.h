#pragma once

// Access to one MIDI event record: up to four message bytes (status byte first), the number of
// bytes that count, and the time stamp in samples from the start of the block.

namespace Corvel::Audio::MIDI {

class IConstMIDIEvent {
public:
    virtual int GetSize() const = 0;
    // May be null.
    virtual const unsigned char* GetData() const = 0;
    virtual double GetTimeStamp() const = 0;
    virtual ~IConstMIDIEvent() = default;
};

class IMIDIEvent : public virtual IConstMIDIEvent {
public:
    using IConstMIDIEvent::GetData;
    virtual void SetSize(int size) = 0;
    // May be null.
    virtual unsigned char* GetData() = 0;
    virtual void SetTimeStamp(double timeStamp) = 0;
};

} // namespace Corvel::Audio::MIDI
