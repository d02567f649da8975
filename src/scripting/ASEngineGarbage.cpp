// The engine host's side of the script garbage collector: steps, full cycles, and the collection
// slices the player gives it between blocks.

#include "scripting/ASEngine.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

void CASEngine::CollectGarbage()
{
    RunInScope([](CASEngine& host, void*) {
        if (host.m_engine)
            host.m_engine->GarbageCollect(asGC_ONE_STEP, 1);
    }, nullptr, false);
}

void CASEngine::CollectAllGarbage()
{
    RunInScope([](CASEngine& host, void*) {
        if (host.m_engine)
            host.CollectGarbageStepwise();
    }, nullptr, false);
}

bool CASEngine::HasGarbageCandidates() const
{
    asUINT fresh = 0;
    if (m_engine)
        m_engine->GetGCStatistics(nullptr, nullptr, nullptr, &fresh);
    return fresh > 0;
}

void CASEngine::CollectGarbageFor(std::chrono::nanoseconds time)
{
    if (!m_engine || !m_context || m_runDepth != 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + time;
    const bool hadDeadline = m_hasDeadline;
    const auto previousDeadline = m_deadline;
    SetDeadline(hadDeadline ? std::min(previousDeadline, deadline) : deadline);
    RunInScope([](CASEngine& host, void* data) {
        const auto deadline = *static_cast<const std::chrono::steady_clock::time_point*>(data);
        host.m_lendContext = true;
        asUINT held = 0;
        host.m_engine->GetGCStatistics(&held);
        // A step looks at about one object: three sweeps of the new objects, the passes of the
        // cycle detection and the destruction go over each a dozen times in all. The clock (the
        // vDSO's, no system call) is read after each: one object may be a large container.
        const std::size_t maxSteps = 12 * std::size_t{held} + 64;
        for (std::size_t step = 1; step <= maxSteps && held > 0; ++step) {
            if (host.m_stopCollection.load(std::memory_order_acquire))
                break;
            host.m_engine->GarbageCollect(asGC_ONE_STEP, 1);
            host.m_engine->GetGCStatistics(&held);
            if (std::chrono::steady_clock::now() >= deadline)
                break;
        }
        host.m_stopCollection.store(false, std::memory_order_release);
        host.m_lendContext = false;
    }, &deadline, true);
    m_deadline = previousDeadline;
    m_hasDeadline = hadDeadline;
}

} // namespace Corvel::AngelScriptEngine
