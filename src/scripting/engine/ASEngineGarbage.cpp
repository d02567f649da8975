// The engine host's side of the script garbage collector: steps, full cycles, the slices of a
// given time, and the pace of collections whose time is counted (the player's, on the audio
// thread after a block).

#include "scripting/engine/ASEngine.h"

#include "scripting/engine/ASEngineRunScope.h"

#include <algorithm>
#include <chrono>
#include <cstddef>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// A step looks at about one object in each of the collector's passes (the sweeps of the new
// objects and of the old ones, the search for cycles); from its arrival to its end an object
// takes about a dozen looks.
constexpr std::size_t kStepsPerObject = 12;
constexpr std::size_t kStepsPerPass = 64;
// A pass over what the collector holds for each eighth of the real-time pool the script's memory
// grew by: the search for cycles goes over every object it holds, and a script that holds many
// objects and drops cycles of large ones must find them before they fill its pool.
constexpr std::size_t kPoolSharePerPass = 8;
// Once objects stop coming (looks without new ones), a pass over what the collector holds is
// owed, up to this many steps for each object that came since the last pass, so that the last
// cycles dropped are found too; a script that holds many objects and drops a few pays for the few.
constexpr unsigned kQuietLooksBeforePass = 8;
constexpr std::size_t kPassStepsPerObject = 64;
// How often the paced collection reads the clock: only to stop at its deadline should steps over
// very large containers take long.
constexpr unsigned kPacedStepsPerClockRead = 16;
// What the search for cycles takes of the pool for each object the collector holds (the library's
// map of the objects it looks at, with the pool's overhead): measured, 11.1 MB over 100,000.
constexpr std::size_t kSearchBytesPerObject = 112;

} // namespace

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

bool CASEngine::CollectAllGarbageAsRun()
{
    if (!m_engine)
        return true;
    CPhaseScope phase(m_phase, "collecting garbage");
    bool stopped = false;
    RunInScope(
        [](CASEngine& host, void* data) {
            host.CollectGarbageStepwise();
            *static_cast<bool*>(data) = host.m_timedOut || host.m_outOfMemory;
        },
        &stopped, true);
    return !stopped;
}

bool CASEngine::HasGarbageCandidates() const
{
    asUINT fresh = 0;
    if (m_engine)
        m_engine->GetGCStatistics(nullptr, nullptr, nullptr, &fresh);
    return fresh > 0;
}

std::size_t CASEngine::GetGarbageSearchBytes() const
{
    asUINT held = 0;
    if (m_engine)
        m_engine->GetGCStatistics(&held);
    return kSearchBytesPerObject * std::size_t{held};
}

void CASEngine::CollectGarbageFor(std::chrono::nanoseconds time)
{
    asUINT held = 0;
    if (m_engine)
        m_engine->GetGCStatistics(&held);
    // The limit is looked at after each step: one object may be a large container.
    CollectSteps(kStepsPerObject * std::size_t{held} + kStepsPerPass, time, 1);
}

bool CASEngine::IsGarbageCollectionDue()
{
    if (!m_engine)
        return false;
    asUINT held = 0;
    asUINT destroyed = 0;
    m_engine->GetGCStatistics(&held, &destroyed);
    // Every object the collector was given is held or destroyed (the count wraps as its own does).
    const std::uint32_t given = held + destroyed;
    const std::uint32_t fresh = given - m_garbageSeen;
    m_garbageSeen = given;
    const std::size_t fullPass = kStepsPerObject * std::size_t{held} + kStepsPerPass;
    if (m_realTimeMemory) {
        const std::size_t used = m_realTimeMemory->GetUsedBytes();
        const std::size_t share = std::max<std::size_t>(m_realTimeMemory->GetCapacity() / kPoolSharePerPass, 1);
        if (used > m_garbageUsedSeen) {
            const double passes = static_cast<double>(used - m_garbageUsedSeen) / static_cast<double>(share);
            m_garbageOwed += static_cast<std::size_t>(static_cast<double>(fullPass) * passes);
        }
        m_garbageUsedSeen = used;
    }
    if (fresh > 0) {
        m_garbageOwed += kStepsPerObject * fresh;
        m_garbageSincePass += fresh;
        m_garbageQuietLooks = 0;
    } else if (m_garbageSincePass > 0 && ++m_garbageQuietLooks >= kQuietLooksBeforePass) {
        m_garbageOwed = std::max(m_garbageOwed, std::min(fullPass, kPassStepsPerObject * m_garbageSincePass));
        m_garbageSincePass = 0;
    }
    m_garbageOwed = held == 0 ? 0 : std::min(m_garbageOwed, fullPass);
    return m_garbageOwed > 0;
}

std::size_t CASEngine::CollectDueGarbage(std::size_t maxSteps, std::chrono::nanoseconds limit)
{
    const std::size_t taken = CollectSteps(std::min(maxSteps, m_garbageOwed), limit, kPacedStepsPerClockRead);
    m_garbageOwed -= std::min(m_garbageOwed, taken);
    return taken;
}

std::size_t CASEngine::CollectSteps(std::size_t maxSteps, std::chrono::nanoseconds limit, unsigned clockSteps)
{
    if (!m_engine || !m_context || m_runDepth != 0 || maxSteps == 0)
        return 0;
    struct SCollection {
        std::size_t maxSteps;
        unsigned clockSteps;
        std::size_t taken;
    } collection{maxSteps, std::max(clockSteps, 1u), 0};
    // The collection is one run with its own limit, besides the caller's if any.
    const auto previousLimit = m_runTimeLimit;
    const auto own = std::max(limit, std::chrono::nanoseconds(1));
    m_runTimeLimit = previousLimit.count() > 0 ? std::min(previousLimit, own) : own;
    m_destructorRuns = EDestructorRuns::kCollecting;
    RunInScope([](CASEngine& host, void* data) {
        auto& collection = *static_cast<SCollection*>(data);
        host.m_lendContext = true;
        asUINT held = 0;
        host.m_engine->GetGCStatistics(&held);
        const CScriptRealTimeMemory* memory = host.m_realTimeMemory.get();
        while (collection.taken < collection.maxSteps && held > 0) {
            // A destructor that ran out of time ends the collection; a pool that ran short keeps
            // its last reserve for the engine.
            if (host.m_stopCollection.load(std::memory_order_acquire) || host.m_timedOut ||
                (memory && memory->IsExhausted()))
                break;
            host.m_engine->GarbageCollect(asGC_ONE_STEP, 1);
            host.m_engine->GetGCStatistics(&held);
            if (++collection.taken % collection.clockSteps == 0 && host.RunLimitReached())
                break;
        }
        host.m_stopCollection.store(false, std::memory_order_release);
        host.m_lendContext = false;
    }, &collection, true);
    m_destructorRuns = EDestructorRuns::kNone;
    m_runTimeLimit = previousLimit;
    return collection.taken;
}

} // namespace Corvel::AngelScriptEngine
