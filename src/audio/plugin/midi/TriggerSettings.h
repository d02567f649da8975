#pragma once

// The MIDI message that fires an action (the next and previous preset steps of the MIDI
// controller): enable flag, message type, channel and control number.

#include "core/events/Events.h"
#include "core/events/MTEventProvider.h"
#include "serialization/DataStreams.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

inline constexpr int kMIDITriggerTypeCC = 0;
inline constexpr int kMIDITriggerTypeNoteOn = 1;
inline constexpr int kMIDITriggerTypeCount = 2;

// "CC", "NoteOn"; null outside the list.
const char* GetMIDITriggerTypeName(int type);
// Exact byte comparison; -1 for a null or unknown name.
int FindMIDITriggerType(const char* name);

// The first eight operations are those of IMIDICCSetting, in the same order.
class IMIDIActionTriggerSetting {
public:
    virtual void SetMIDIEnabled(bool enabled) = 0;
    virtual bool IsMIDIEnabled() const = 0;
    virtual int GetType() const = 0;
    virtual void SetType(int type) = 0;
    virtual int GetChannel() const = 0;
    virtual void SetChannel(int channel) = 0;
    virtual int GetControlNumber() const = 0;
    virtual void SetControlNumber(int number) = 0;
    virtual Core::IEventProvider& GetChangedEventProvider() = 0;
    virtual ~IMIDIActionTriggerSetting() = default;
};

// Same rules as CMIDICCSetting: atomic values, notification only on change, and stored channels
// outside 0..16 or control numbers outside 0..127 refused on reading.
class CMIDIActionTriggerSetting : public virtual IMIDIActionTriggerSetting,
                                  public virtual Serialization::ISerializable {
public:
    CMIDIActionTriggerSetting() = default;
    CMIDIActionTriggerSetting(const CMIDIActionTriggerSetting& other);
    // Copies the values; listeners stay, nobody is notified.
    CMIDIActionTriggerSetting& operator=(const CMIDIActionTriggerSetting& other);
    ~CMIDIActionTriggerSetting() override = default;

    void SetMIDIEnabled(bool enabled) override;
    bool IsMIDIEnabled() const override { return m_midiEnabled.load(std::memory_order_relaxed); }
    int GetType() const override { return m_type.load(std::memory_order_relaxed); }
    void SetType(int type) override;
    int GetChannel() const override { return m_channel.load(std::memory_order_relaxed); }
    void SetChannel(int channel) override;
    int GetControlNumber() const override { return m_controlNumber.load(std::memory_order_relaxed); }
    void SetControlNumber(int number) override;
    Core::IEventProvider& GetChangedEventProvider() override { return m_changed; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    template <class T>
    void SetField(std::atomic<T>& field, T value);

    std::atomic<int> m_type{kMIDITriggerTypeCC};
    std::atomic<int> m_channel{0};
    std::atomic<int> m_controlNumber{0};
    std::atomic<bool> m_midiEnabled{false};
    System::CMTEventProvider m_changed;
};

} // namespace Corvel::Audio::Plugin
