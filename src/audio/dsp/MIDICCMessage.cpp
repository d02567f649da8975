/*
 * Stores the last control-change message field by field in relaxed atomics and fires the changed
 * event, where due, before the received event.
 */
#include "audio/dsp/MIDICCMessage.h"

namespace Corvel::Audio::Plugin {

void CMIDICCMessage::SetField(std::atomic<int>& field, int value)
{
    // The exchange stores the value and returns the old one in a single step, so the comparison
    // cannot miss a write in between.
    if (field.exchange(value, std::memory_order_relaxed) != value) {
        m_changed.Notify();
    }
    m_received.Notify();
}

void CMIDICCMessage::SetChannel(int channel)
{
    SetField(m_channel, channel);
}

void CMIDICCMessage::SetControlNumber(int number)
{
    SetField(m_controlNumber, number);
}

void CMIDICCMessage::SetValue(int value)
{
    SetField(m_value, value);
}

void CMIDICCMessage::SetMessage(const IConstMIDICCMessage& message, bool force)
{
    SetMessage(MIDICCMessageData{message.GetChannel(), message.GetControlNumber(), message.GetValue()}, force);
}

void CMIDICCMessage::SetMessage(const MIDICCMessageData& message, bool force)
{
    if (force || message.channel != GetChannel() || message.controlNumber != GetControlNumber() ||
        message.value != GetValue()) {
        // All three fields are stored before the single change notification, so it is not raised
        // on a half-written message.
        m_channel.store(message.channel, std::memory_order_relaxed);
        m_controlNumber.store(message.controlNumber, std::memory_order_relaxed);
        m_value.store(message.value, std::memory_order_relaxed);
        m_changed.Notify();
    }
    m_received.Notify();
}

} // namespace Corvel::Audio::Plugin
