/*
 * Buffers events by copying them into an array that grows only up to the capacity set at
 * construction, and reports through the return value whether everything fitted.
 */
#include "audio/dsp/MIDITarget.h"

namespace Corvel::Audio::MIDI {

CBufferMIDITarget::CBufferMIDITarget(int capacity)
    : m_events(false), m_readView(m_events, 0, -1), m_writeView(m_events, 0, -1)
{
    m_events.SetCapacity(capacity > 0 ? capacity : 0);
}

bool CBufferMIDITarget::SendEvent(const IConstMIDIEvent& event)
{
    const int size = m_events.GetSize();
    if (size >= m_events.GetCapacity())
        return false;
    m_events.Resize(size + 1);
    m_events[size].Assign(event);
    return true;
}

bool CBufferMIDITarget::SendEvents(const IConstMIDIEvents& events)
{
    const int size = m_events.GetSize();
    const int count = events.GetCount();
    // Summed in 64 bits so that a huge count cannot overflow. With capacity 8, 6 held and 5
    // offered, wanted is 11 and accepted 8: two are stored and the result is false.
    const long long wanted = static_cast<long long>(size) + (count > 0 ? count : 0);
    const int accepted = wanted < m_events.GetCapacity() ? static_cast<int>(wanted) : m_events.GetCapacity();
    if (accepted > size) {
        m_events.Resize(accepted);
        for (int i = size; i < accepted; ++i)
            m_events[i].Assign(*events.GetItem(i - size));
    }
    return accepted == wanted;
}

} // namespace Corvel::Audio::MIDI
