// The engine host's side of native work done in chunks (ScriptNativeWork.h): when it stops, the
// containers whose release it left, and the release of a script step by step.

#include "scripting/engine/ASEngine.h"

#include "scripting/engine/ASEngineRunScope.h"
#include "scripting/compile/ScriptCompileCeiling.h"

#include <cstddef>
#include <cstdint>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

thread_local CASEngine* t_releasingHost = nullptr;

// The collector's steps between two looks at what it holds and at the clock: each looks at about
// one object, and one that destroys a large container checks the clock itself as it goes.
constexpr asUINT kGarbageStepsPerLook = 64;

} // namespace

CASEngine* ExchangeReleasingHost(CASEngine* host) noexcept
{
    CASEngine* previous = t_releasingHost;
    t_releasingHost = host;
    return previous;
}

CASEngine* CASEngine::NativeWorkHost(asIScriptContext* context)
{
    if (context)
        return static_cast<CASEngine*>(context->GetUserData(kEngineHostUserData));
    return t_releasingHost;
}

bool CASEngine::NativeWorkStops(asIScriptContext* context, bool building)
{
    // The natives a destructor calls in a collection count too: the collection's limit is the
    // block's on the audio thread.
    if (m_releasingStoppedStack)
        return true;
    if (m_runDepth == 0)
        return false;
    if (m_timedOut)
        return true;
    if (building && context) {
        if (m_outOfMemory)
            return true;
        // The objects a native call makes for the script count as the engine's memory: the call
        // stops where the script's next step would.
        if (const std::int64_t held = m_memory.RunEngineBytes(); held > static_cast<std::int64_t>(kScriptEngineMemoryLimit)) {
            m_stopEngineBytes = held;
            m_outOfMemory = true;
            context->Abort();
            return true;
        }
    }
    return m_runHasDeadline && PastDeadline(context);
}

bool CASEngine::KeepForRelease(void* object, asITypeInfo* type)
{
    // A release stopped past its time abandons the script with all it holds: the container too,
    // whose storage may be the system's (kept where a leak checker sees it held).
    if (m_releasing && m_timedOut) {
        KeepWithAbandonedCompiles(object);
        return true;
    }
    if (m_keptCount == m_kept.size())
        return false;
    m_kept[m_keptCount++] = {object, type};
    return true;
}

void CASEngine::ReleaseKeptContainers()
{
    // A release stopped again keeps its container again: the loop then ends with the release.
    while (m_keptCount > 0 && !m_timedOut) {
        const SKeptContainer kept = m_kept[--m_keptCount];
        m_engine->ReleaseScriptObject(kept.object, kept.type);
    }
}

void CASEngine::ReleaseStoppedRunStack()
{
    CReleasingHostScope releasing(*this);
    const bool before = m_releasingStoppedStack;
    m_releasingStoppedStack = true;
    m_context->Unprepare();
    m_releasingStoppedStack = before;
}

// A full cycle of the collector goes over all it holds again after each object it destroys: a
// chain of a hundred thousand nested dictionaries took it half a minute. Its steps are taken until
// it holds nothing, or has gone over what it holds a dozen times (the sweeps, the passes of the
// cycle detection and the destruction) without destroying anything, or a run with a deadline (the
// release) is stopped.
void CASEngine::CollectGarbageStepwise()
{
    asUINT held = 0;
    m_engine->GetGCStatistics(&held);
    std::size_t idleSteps = 0;
    const bool timed = m_runDepth != 0 && m_runHasDeadline;
    while (held > 0 && idleSteps <= 12 * std::size_t{held} + 64) {
        m_engine->GarbageCollect(asGC_ONE_STEP, kGarbageStepsPerLook);
        asUINT now = 0;
        m_engine->GetGCStatistics(&now);
        idleSteps = now < held ? 0 : idleSteps + kGarbageStepsPerLook;
        held = now;
        if (timed && (m_timedOut || PastDeadline(nullptr)))
            return;
    }
}

} // namespace Corvel::AngelScriptEngine
