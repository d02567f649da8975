#pragma once

// The last MIDI control-change message, as an observable value: every write announces that a
// message was received; a write that changes anything also announces a change.

#include "core/events/Events.h"
#include "core/events/MTEventProvider.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

class IConstMIDICCMessage {
public:
    virtual int GetChannel() const = 0;
    virtual int GetControlNumber() const = 0;
    virtual int GetValue() const = 0;
    // Notified when a write changes the message (or a forced write).
    virtual Core::IEventProvider& GetChangedEventProvider() const = 0;
    // Notified after every write.
    virtual Core::IEventProvider& GetReceivedEventProvider() const = 0;
    virtual ~IConstMIDICCMessage() = default;
};

class IMIDICCMessage : public IConstMIDICCMessage {
public:
    virtual void SetChannel(int channel) = 0;
    virtual void SetControlNumber(int number) = 0;
    virtual void SetValue(int value) = 0;
    virtual void SetMessage(const IConstMIDICCMessage& message, bool force) = 0;
};

struct MIDICCMessageData {
    int channel;
    int controlNumber;
    int value;
};

// Each field is atomic, so that readers on another thread may poll it while the audio thread
// writes (a reader may see fields of two messages); the listener lists are locked.
class CMIDICCMessage : public IMIDICCMessage {
public:
    CMIDICCMessage() = default;
    CMIDICCMessage(const CMIDICCMessage&) = delete;
    CMIDICCMessage& operator=(const CMIDICCMessage&) = delete;

    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    int GetControlNumber() const override { return m_controlNumber.load(std::memory_order_relaxed); }
    int GetValue() const override { return m_value.load(std::memory_order_relaxed); }
    Core::IEventProvider& GetChangedEventProvider() const override { return m_changed; }
    Core::IEventProvider& GetReceivedEventProvider() const override { return m_received; }

    void SetChannel(int channel) override;
    void SetControlNumber(int number) override;
    void SetValue(int value) override;
    void SetMessage(const IConstMIDICCMessage& message, bool force) override;
    virtual void SetMessage(const MIDICCMessageData& message, bool force);

private:
    void SetField(std::atomic<int>& field, int value);

    std::atomic<int> m_channel{0};
    std::atomic<int> m_controlNumber{0};
    std::atomic<int> m_value{0};
    mutable System::CMTEventProvider m_changed;
    mutable System::CMTEventProvider m_received;
};

} // namespace Corvel::Audio::Plugin
