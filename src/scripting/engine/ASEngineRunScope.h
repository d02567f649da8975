#pragma once

// What the engine host's own sources share about a run (not for other modules): the budget of the
// thread's call, a run's scope, and log lines put together without allocating.

#include "scripting/engine/ASEngine.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>

namespace Corvel::AngelScriptEngine {

// In a catch block of code the library calls (a callback, a message): the exception goes no
// further, as the library does not unwind whole; one of the system out of memory counts as its
// refusal, so that the host's step fails on it.
inline void ContainCallbackException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        NoteScriptMemoryRefused();
    } catch (...) {
    }
}

// Puts a call's log in place of the standing one for the duration of the call.
class CASEngine::CScopedLog {
public:
    CScopedLog(CASEngine& host, Core::IMessageLog* log) : m_host(host), m_previous(host.m_log), m_swapped(log != nullptr)
    {
        if (m_swapped)
            m_host.m_log = log;
    }
    ~CScopedLog()
    {
        if (m_swapped)
            m_host.m_log = m_previous;
    }
    CScopedLog(const CScopedLog&) = delete;
    CScopedLog& operator=(const CScopedLog&) = delete;

private:
    CASEngine& m_host;
    Core::IMessageLog* m_previous;
    bool m_swapped;
};

// The library's memory functions and thread manager, installed once for the process (before the
// first engine).
void PrepareEngineLibrary();
// The library's buffer of this thread for declarations made short again, so that it holds no block
// of a pool or an engine's memory (see PrepareLibraryThreadData).
void ShortenLibraryDeclarationBuffer() noexcept;
// A context of an engine of the process's own: the library refuses to prepare it for any function
// of a host's engine. Null without memory.
AngelScript::asIScriptContext* CreateForeignContext();
// Whether there is room to set up an engine or compile (see kScriptCompileHeadroomBytes); when not,
// log (if any) says so.
bool HasRoomForTheLibrary(Core::IMessageLog* log);

// Puts budget in place as the one of the host whose call runs on this thread (null: none) and
// returns the one before.
CASEngine::MemoryBudget* ExchangeScriptBudget(CASEngine::MemoryBudget* budget) noexcept;

// Puts host in place as the one whose objects this thread releases outside a script (null: none)
// and returns the one before: native work there asks it whether to stop.
CASEngine* ExchangeReleasingHost(CASEngine* host) noexcept;

class CReleasingHostScope {
public:
    explicit CReleasingHostScope(CASEngine& host) : m_previous(ExchangeReleasingHost(&host)) {}
    ~CReleasingHostScope() { ExchangeReleasingHost(m_previous); }
    CReleasingHostScope(const CReleasingHostScope&) = delete;
    CReleasingHostScope& operator=(const CReleasingHostScope&) = delete;

private:
    CASEngine* m_previous;
};

// Puts a host's budget in place for this thread for the duration of a call. The outermost makes
// the library's data of the thread the system's first, and leaves none of it in a pool or the
// engine's memory when it ends off the audio thread (see PrepareLibraryThreadData).
class CBudgetScope {
public:
    explicit CBudgetScope(CASEngine::MemoryBudget& budget) : m_previous(ExchangeScriptBudget(&budget))
    {
        if (!m_previous)
            PrepareLibraryThreadData();
    }
    ~CBudgetScope()
    {
        ExchangeScriptBudget(m_previous);
        if (!m_previous && !CRealTimeMemoryScope::OnRealTimeThread())
            ShortenLibraryDeclarationBuffer();
    }
    CBudgetScope(const CBudgetScope&) = delete;
    CBudgetScope& operator=(const CBudgetScope&) = delete;

private:
    CASEngine::MemoryBudget* m_previous;
};

// A log line put together without allocating: a run may end on a thread that must not.
class CStackText {
public:
    void Append(std::string_view text)
    {
        const std::size_t count = std::min(text.size(), sizeof m_text - 1 - m_length);
        std::copy(text.data(), text.data() + count, m_text + m_length);
        m_length += count;
        m_text[m_length] = '\0';
    }
    void Append(const char* text) { Append(std::string_view(text ? text : "")); }
    void Append(std::size_t number)
    {
        m_length = static_cast<std::size_t>(std::to_chars(m_text + m_length, m_text + sizeof m_text - 1, number).ptr - m_text);
        m_text[m_length] = '\0';
    }
    const char* Get() const { return m_text; }

private:
    char m_text[1024] = {};
    std::size_t m_length = 0;
};

// What the host does for the log of a run that stops, for the duration of a scope.
class CPhaseScope {
public:
    CPhaseScope(const char*& phase, const char* name) : m_phase(phase), m_previous(phase) { m_phase = name; }
    ~CPhaseScope() { m_phase = m_previous; }
    CPhaseScope(const CPhaseScope&) = delete;
    CPhaseScope& operator=(const CPhaseScope&) = delete;

private:
    const char*& m_phase;
    const char* m_previous;
};

// One call into the host: the memory budget in place and, for the outermost call, the abort,
// deadline and memory state of a new run, and the log of what stopped it.
class CASEngine::CRunScope {
public:
    explicit CRunScope(CASEngine& host) : m_host(host), m_budget(host.m_memory) { Begin(m_host); }
    ~CRunScope() { End(m_host); }
    CRunScope(const CRunScope&) = delete;
    CRunScope& operator=(const CRunScope&) = delete;

    // The halves of a run, for the runs of destructors the engine starts (RequestContext).
    // destructors: a run the engine starts to destroy objects outside the host's calls.
    static void Begin(CASEngine& host, bool destructors = false)
    {
        if (host.m_runDepth++ != 0) {
            host.NoteNestedRun();
            return;
        }
        host.m_firstRun = !host.m_engineRan;
        host.m_engineRan = true;
        if (!destructors)
            host.m_destructorsStopped = false;
        // Destructors stopped at once after one that had to be are not said again.
        host.m_timeOutSaid = host.m_destructorsStopped;
        host.m_abortRequested.store(false, std::memory_order_relaxed);
        host.m_timedOut = false;
        host.m_outOfMemory = false;
        host.m_stopEngineBytes = 0;
        host.m_refusedForBound = false;
        host.m_boundRefusalsAtRunStart = host.m_memory.boundRefusals.load(std::memory_order_relaxed);
        host.m_outOfRealTimeMemory = false;
        host.m_stopRecorded = false;
        // What real-time calls freed of the system's memory is freed now, off their thread.
        CScriptRealTimeMemory* realTime = host.m_realTimeMemory.get();
        if (realTime && !CRealTimeRunScope::IsActive() && CRealTimeMemoryScope::Current() != realTime)
            realTime->ReleaseDeferredFrees();
        host.m_steps = 0;
        // The line callback reads the thread's counter through a pointer: its accessor costs a
        // call per line in compiled scripts.
        host.m_runRefusals = ScriptMemoryRefusalsCounter();
        host.m_refusalsAtRunStart = *host.m_runRefusals;
        // The caller's limit goes on from where the runs before left it (no clock read: scripts
        // per sample run this per frame); the run's own starts now.
        host.m_runUsesDeadline = host.m_hasDeadline;
        auto own = std::chrono::nanoseconds::max();
        if (host.m_runTimeLimit.count() > 0)
            own = std::min(own, host.m_runTimeLimit);
        if (host.m_hasRunBudget)
            own = std::min(own, std::max(host.m_runBudget, std::chrono::nanoseconds::zero()));
        // Once one of the destructors the engine runs on its own had to be stopped, those that
        // follow until the host's next call are stopped at once.
        if (destructors)
            own = std::min(own, host.m_destructorsStopped ? std::chrono::nanoseconds::zero()
                                                          : std::chrono::nanoseconds(kScriptReleaseTimeLimit));
        host.m_runHasOwnLimit = own != std::chrono::nanoseconds::max();
        host.m_runHasDeadline = host.m_runUsesDeadline || host.m_runHasOwnLimit;
        if (host.m_runHasOwnLimit) {
            host.m_runOwnLimit = own;
            host.m_runLimit = StartTimeLimit(own);
        }
        host.m_runLook = std::chrono::steady_clock::time_point::max();
        if (host.m_runUsesDeadline)
            host.m_runLook = host.m_deadline.NextLook();
        if (host.m_runHasOwnLimit)
            host.m_runLook = std::min(host.m_runLook, host.m_runLimit.NextLook());
    }

    static void End(CASEngine& host)
    {
        if (--host.m_runDepth != 0)
            return;
        host.m_refusedForBound =
            host.m_memory.boundRefusals.load(std::memory_order_relaxed) != host.m_boundRefusalsAtRunStart;
        // What the run took of the engine's memory and let go of goes back to the system (not on
        // the audio thread), unless the room is kept for what follows.
        host.GiveBackUnusedRoom();
        host.m_runRefusals = nullptr;
        // The budget pays what the run used of it.
        if (host.m_hasRunBudget && host.m_runHasOwnLimit)
            host.m_runBudget -= host.m_runOwnLimit - host.m_runLimit.Left(std::chrono::steady_clock::now());
        if (CScriptRealTimeMemory* realTime = host.m_realTimeMemory.get(); realTime && realTime->IsExhausted()) {
            host.m_outOfRealTimeMemory = true;
            realTime->ClearExhausted();
        }
        // What a stopped run holds on its stack is released now, within the budget.
        if ((host.m_timedOut || host.m_outOfMemory || host.m_outOfRealTimeMemory) && host.m_context &&
            host.m_context->GetState() != AngelScript::asEXECUTION_ACTIVE)
            host.ReleaseStoppedRunStack();
        if (!host.m_log)
            return;
        if (host.m_timedOut)
            host.SayTimeOut();
        if (host.m_outOfMemory)
            LogEngineMemoryUsedUp(host);
        if (host.m_outOfRealTimeMemory)
            LogRealTimeMemoryUsedUp(host);
    }

private:
    // "Error: script ran out of memory: the script's first call needed 30 MB of the engine's
    // memory, past the 24 MB the script's calls may hold", formatted on the stack.
    static void LogEngineMemoryUsedUp(const CASEngine& host)
    {
        CStackText text;
        text.Append("Error: script ran out of memory");
        if (host.m_stopEngineBytes <= 0) {
            text.Append(": the system refused the engine memory");
        } else {
            text.Append(host.m_firstRun ? ": the script's first call needed " : ": the script's calls held ");
            text.Append(static_cast<std::size_t>((host.m_stopEngineBytes + (std::int64_t{1} << 20) - 1) >> 20));
            text.Append(" MB of the engine's memory, past the ");
            text.Append(kScriptEngineMemoryLimit >> 20);
            text.Append(" MB the script's calls may hold");
        }
        // Where, when a step of the script's own was stopped (a native call's is its caller's).
        if (host.m_stopRecorded && (*host.m_stopName || *host.m_stopPlace)) {
            text.Append(" (stopped");
            text.Append(host.m_stopName);
            text.Append(host.m_stopPlace);
            if (host.m_stopPhase) {
                text.Append(" while ");
                text.Append(host.m_stopPhase);
            }
            text.Append(")");
        }
        host.Say(0, text.Get());
    }

    // Formatted on the stack: the thread may be one that must not allocate.
    static void LogRealTimeMemoryUsedUp(const CASEngine& host)
    {
        CStackText text;
        text.Append("Error: script ran out of memory on the audio thread: its real-time pool of ");
        text.Append(host.m_realTimeMemory->GetCapacity() >> 20);
        text.Append(" MB is used up");
        host.Say(0, text.Get());
    }

    CASEngine& m_host;
    CBudgetScope m_budget;
};

} // namespace Corvel::AngelScriptEngine
