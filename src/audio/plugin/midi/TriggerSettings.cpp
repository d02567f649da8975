/*
 * Holds the name table for the trigger types and the setting that stores one MIDI trigger as four
 * separate atomics. Changes through the setters and through reading from a stream end in the same
 * changed event, raised when a value differs, while copying raises none. Streams carry the type as
 * its name, so saving and loading both go through the lookups at the top.
 */
#include "audio/plugin/midi/TriggerSettings.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

namespace {
constexpr const char* kTriggerTypeNames[kMIDITriggerTypeCount] = {"CC", "NoteOn"};
}

const char* GetMIDITriggerTypeName(int type)
{
    return type >= 0 && type < kMIDITriggerTypeCount ? kTriggerTypeNames[type] : nullptr;
}

int FindMIDITriggerType(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < kMIDITriggerTypeCount; ++i)
        if (std::strcmp(kTriggerTypeNames[i], name) == 0)
            return i;
    return -1;
}

// Atomics can't be copied, so the values are read through the getters. The event provider is left
// out of the list: the copy starts with a fresh one and none of the other's listeners.
CMIDIActionTriggerSetting::CMIDIActionTriggerSetting(const CMIDIActionTriggerSetting& other)
    : IMIDIActionTriggerSetting(), ISerialize(), IDeSerialize(), ISerializable(),
      m_type(other.GetType()), m_channel(other.GetChannel()), m_controlNumber(other.GetControlNumber()),
      m_midiEnabled(other.IsMIDIEnabled())
{
}

CMIDIActionTriggerSetting& CMIDIActionTriggerSetting::operator=(const CMIDIActionTriggerSetting& other)
{
    m_type.store(other.GetType(), std::memory_order_relaxed);
    m_channel.store(other.GetChannel(), std::memory_order_relaxed);
    m_controlNumber.store(other.GetControlNumber(), std::memory_order_relaxed);
    m_midiEnabled.store(other.IsMIDIEnabled(), std::memory_order_relaxed);
    return *this;
}

template <class T>
void CMIDIActionTriggerSetting::SetField(std::atomic<T>& field, T value)
{
    if (field.load(std::memory_order_relaxed) == value)
        return;
    // The value is stored before the event is raised, so a listener that reads the setting back
    // sees the new value.
    field.store(value, std::memory_order_relaxed);
    m_changed.Notify();
}

void CMIDIActionTriggerSetting::SetMIDIEnabled(bool enabled)
{
    SetField(m_midiEnabled, enabled);
}

void CMIDIActionTriggerSetting::SetType(int type)
{
    SetField(m_type, type);
}

void CMIDIActionTriggerSetting::SetChannel(int channel)
{
    SetField(m_channel, channel);
}

void CMIDIActionTriggerSetting::SetControlNumber(int number)
{
    SetField(m_controlNumber, number);
}

bool CMIDIActionTriggerSetting::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("channel", GetChannel());
    // The write stands left of "&& ok", so it still runs after an earlier one failed.
    ok = stream.WriteInt("number", GetControlNumber()) && ok;
    ok = stream.WriteBool("midiEnabled", IsMIDIEnabled()) && ok;
    const char* type = GetMIDITriggerTypeName(GetType());
    // A type outside the table has no name: nothing is written for it and the result is false.
    ok = (type && stream.WriteString("type", type)) && ok;
    return ok;
}

bool CMIDIActionTriggerSetting::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    int channel = GetChannel();
    int number = GetControlNumber();
    bool enabled = IsMIDIEnabled();
    int type = GetType();
    bool ok = true;

    int read = 0;
    // A missing or out-of-range value keeps the current one and turns the result false, but the
    // fields that were good are still applied. With channel 5 and number 200 the channel becomes
    // 5, the number stays and false is returned.
    if (stream.ReadInt("channel", read) && read >= 0 && read <= 16)
        channel = read;
    else
        ok = false;
    if (stream.ReadInt("number", read) && read >= 0 && read <= 127)
        number = read;
    else
        ok = false;
    ok = stream.ReadBool("midiEnabled", enabled) && ok;
    char* text = nullptr;
    if (stream.ReadString("type", text)) {
        const int found = FindMIDITriggerType(text);
        if (found >= 0)
            type = found;
        else
            ok = false;
    } else {
        ok = false;
    }
    // The text belongs to this method after the read; deleting null does nothing.
    delete[] text;

    const bool changed = channel != GetChannel() || number != GetControlNumber() || enabled != IsMIDIEnabled() ||
                         type != GetType();
    m_channel.store(channel, std::memory_order_relaxed);
    m_controlNumber.store(number, std::memory_order_relaxed);
    m_midiEnabled.store(enabled, std::memory_order_relaxed);
    m_type.store(type, std::memory_order_relaxed);
    // One event for the whole read, raised after all four stores, so listeners don't meet a
    // half-loaded setting.
    if (changed)
        m_changed.Notify();
    return ok;
}

} // namespace Corvel::Audio::Plugin
