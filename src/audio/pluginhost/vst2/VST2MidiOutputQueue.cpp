#include "audio/pluginhost/vst2/VST2MidiOutputQueue.h"

#include <algorithm>

namespace Corvel::Audio::VSTHost {

// Each slot's sequence tells whose turn it is: equal to a position, the slot is free for the
// producer that claims that position; one more, it holds that position's event for the consumer.

CVST2MidiOutputQueue::CVST2MidiOutputQueue(int capacity)
    : m_slots(std::make_unique<SSlot[]>(static_cast<std::size_t>(std::max(capacity, 1)))),
      m_capacity(static_cast<std::size_t>(std::max(capacity, 1)))
{
    for (std::size_t i = 0; i < m_capacity; ++i)
        m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

CVST2MidiOutputQueue::~CVST2MidiOutputQueue() = default;

bool CVST2MidiOutputQueue::TryPush(const unsigned char (&data)[4], int timeStamp)
{
    std::size_t position = m_tail.load(std::memory_order_relaxed);
    for (;;) {
        SSlot& slot = m_slots[position % m_capacity];
        const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence == position) {
            if (m_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                std::copy(data, data + 4, slot.data);
                slot.timeStamp = timeStamp;
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (sequence < position + 1) {
            return false; // the consumer has not freed this slot yet: full
        } else {
            position = m_tail.load(std::memory_order_relaxed);
        }
    }
}

bool CVST2MidiOutputQueue::IsEmpty() const
{
    const SSlot& slot = m_slots[m_head % m_capacity];
    return slot.sequence.load(std::memory_order_acquire) != m_head + 1;
}

bool CVST2MidiOutputQueue::DrainTo(MIDI::IMIDITarget& target)
{
    bool allTaken = true;
    for (;;) {
        SSlot& slot = m_slots[m_head % m_capacity];
        if (slot.sequence.load(std::memory_order_acquire) != m_head + 1)
            return allTaken;
        MIDI::CMIDIEvent event;
        std::copy(slot.data, slot.data + 4, event.GetData());
        event.SetSize(3);
        event.SetTimeStamp(slot.timeStamp);
        slot.sequence.store(m_head + m_capacity, std::memory_order_release);
        ++m_head;
        allTaken = target.SendEvent(event) && allTaken;
    }
}

} // namespace Corvel::Audio::VSTHost
