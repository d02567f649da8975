#include "audio/dsp/MIDICCMessage.h"

namespace Corvel::Audio::Plugin {

void CMIDICCMessage::SetField(int& field, int value)
{
    if (field != value) {
        field = value;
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
    if (force || message.channel != m_channel || message.controlNumber != m_controlNumber ||
        message.value != m_value) {
        m_channel = message.channel;
        m_controlNumber = message.controlNumber;
        m_value = message.value;
        m_changed.Notify();
    }
    m_received.Notify();
}

} // namespace Corvel::Audio::Plugin
