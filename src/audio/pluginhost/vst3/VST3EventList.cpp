/*
 * Keeps one block's events in a vector whose storage is reserved at construction, so adding copies
 * into existing memory until the capacity is reached.
 */
#include "audio/pluginhost/vst3/VST3EventList.h"

#include <algorithm>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

// A capacity of 0 or less becomes 1.
CEventList::CEventList(int32 capacity) : m_capacity(static_cast<std::size_t>(std::max(capacity, 1)))
{
    m_events.reserve(m_capacity);
}

tresult CEventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= getEventCount())
        return kInvalidArgument;
    e = m_events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult CEventList::addEvent(Event& e)
{
    if (m_events.size() >= m_capacity)
        return kOutOfMemory;
    m_events.push_back(e);
    return kResultOk;
}

} // namespace Corvel::Audio::VST3Host
