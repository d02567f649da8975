#pragma once

// The events of one processing block, in a list of fixed capacity that never allocates once made.

#include "vst3/interfaces/IEvents.h"
#include "audio/pluginhost/vst3/VST3RefCounted.h"

#include <vector>

namespace Corvel::Audio::VST3Host {

class CEventList : public TRefCounted<CorvelExt::VST3Interfaces::IEventList> {
public:
    using int32 = CorvelExt::VST3Interfaces::int32;

    static CEventList* Create(int32 capacity) { return new CEventList(capacity); }

    void Clear() { m_events.clear(); }

    int32 getEventCount() override { return static_cast<int32>(m_events.size()); }
    CorvelExt::VST3Interfaces::tresult getEvent(int32 index, CorvelExt::VST3Interfaces::Event& e) override;
    // Refused once the list is full.
    CorvelExt::VST3Interfaces::tresult addEvent(CorvelExt::VST3Interfaces::Event& e) override;

private:
    explicit CEventList(int32 capacity);
    ~CEventList() override = default;

    std::vector<CorvelExt::VST3Interfaces::Event> m_events;
    std::size_t m_capacity;
};

} // namespace Corvel::Audio::VST3Host
