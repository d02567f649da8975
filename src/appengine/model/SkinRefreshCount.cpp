/*
 * Walks the objects of a model for the longest refresh period among them and keeps one timer of
 * that period on the model's timer provider for as long as the count lives; each tick only raises
 * the counter that HasRefreshed reads.
 */
#include "appengine/model/SkinRefreshCount.h"

#include "core/threads/MessageLoop.h"
#include "datamodel/proxies/TimerProxy.h"

#include <algorithm>

namespace Corvel::AppEngine {

std::unique_ptr<CSkinRefreshCount> CSkinRefreshCount::Start(const ISkinModel& model)
{
    System::ITimerProvider* timers = model.GetTimerProvider();
    if (!timers)
        return nullptr;
    // A proxy whose value stands still ticks at the quiet period.
    int slowest = DataModel::Detail::kQuietRefreshTimeMs;
    std::unique_ptr<Containers::IConstIterator<Runtime::IDynamicObject>> it(model.GetObjects().CreateIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
        const auto* refresh = static_cast<const System::IRefreshTime*>(it->GetValue()->GetInterface(kIRefreshTimeId));
        if (refresh)
            slowest = std::max(slowest, refresh->GetRefreshTime());
    }
    return std::unique_ptr<CSkinRefreshCount>(new CSkinRefreshCount(*timers, System::CTimerSerializer::RoundPeriod(slowest)));
}

CSkinRefreshCount::CSkinRefreshCount(System::ITimerProvider& timers, int periodMs) : m_timers(timers)
{
    m_timers.AddTimer(periodMs, this);
}

CSkinRefreshCount::~CSkinRefreshCount()
{
    // The provider was given a plain pointer to this object, so the timer has to go before the
    // memory does.
    m_timers.RemoveTimer(this, false);
}

} // namespace Corvel::AppEngine
