#include "scripting/compile/ScriptCompileCeiling.h"

#include "platform/memory/LeakChecker.h"
#include "platform/threads/Clock.h"
#include "platform/modules/ModuleCode.h"
#include "platform/threads/OwnThreads.h"
#include "platform/threads/ThreadCpuAlarm.h"
#include "scripting/engine/ASEngineRunScope.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/compile/ScriptNesting.h"
#include "scripting/limits/ScriptTimeLimit.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace Corvel::AngelScriptEngine {

namespace {

// Besides the alarm, the clock is read every so many allocations of the compile: the library
// allocates all along (some ten thousand times in a millisecond).
constexpr std::uint32_t kAllocationsPerClockRead = 2048;
// Where the alarm found the thread in code it may not leave, it comes again this much later (on the
// steady clock: the thread has used up its time already).
constexpr std::int64_t kAlarmRetryNanoseconds = 50'000;
// The engine's own memory keeps this much past the ceiling free, so that the allocation that
// passes the ceiling is stopped before that memory could refuse it.
constexpr std::int64_t kEngineMemoryMargin = std::int64_t{16} << 20;

std::atomic<std::int64_t> s_cpuCeiling{kScriptCompileCpuCeilingNanoseconds};
std::atomic<std::int64_t> s_byteCeiling{kScriptCompileMemoryCeilingBytes};
std::atomic<std::int64_t> s_allocationCeiling{INT64_MAX};

// The code a stop may leave the compile from: the library's and ours (the same module when the
// library is linked into it), none of it holding a lock or a block of the process between two
// allocations. Not the C library's, whose allocator and buffers a jump would leave half changed.
Platform::CModuleCode& CompilerCode()
{
    static Platform::CModuleCode code;
    static const bool added = [] {
        code.AddModuleOf(reinterpret_cast<const void*>(&RunWatchedCompile));
        code.AddModuleOf(reinterpret_cast<const void*>(&AngelScript::asCreateScriptEngine));
        return true;
    }();
    (void)added;
    return code;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b)
{
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b)
        return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

} // namespace

namespace CompileWatchDetail {

struct SWatch {
    sigjmp_buf jump;
    std::int64_t cpuLimit = 0;
    std::int64_t bytesLimit = 0;
    const CScriptRealTimeMemory* memory = nullptr;
    // What the compile took of ours besides the engine's memory.
    std::int64_t otherBytes = 0;
    std::int64_t allocations = 0;
    std::int64_t allocationLimit = 0;
    std::uint32_t sinceClockRead = 0;
    // Set by the alarm when it could not leave the compile where it found it.
    volatile sig_atomic_t stopDue = 0;
    volatile sig_atomic_t stopped = 0;
    volatile ECompileStop stop = ECompileStop::kNone;
    Platform::CThreadCpuAlarm alarm;
};

constinit thread_local SWatch* t_watch = nullptr;
constinit thread_local int t_ourCode = 0;
constinit thread_local std::int64_t t_lastAllocations = 0;
constinit thread_local std::int64_t t_lastCpuNanoseconds = 0;

namespace {

// Also from the alarm's signal handler: only what a handler may do.
[[noreturn]] void Stop(SWatch& watch, ECompileStop stop)
{
    watch.stopped = 1;
    watch.stop = stop;
    t_lastAllocations = watch.allocations;
    t_watch = nullptr;
    t_ourCode = 0;
    siglongjmp(watch.jump, 1);
}

std::int64_t MemoryBytes(const SWatch& watch)
{
    return static_cast<std::int64_t>(watch.memory->GetPoolBytes()) + watch.otherBytes;
}

void CheckMemory(SWatch& watch, std::size_t bytes)
{
    if (MemoryBytes(watch) + static_cast<std::int64_t>(std::min<std::size_t>(bytes, INT64_MAX / 4)) > watch.bytesLimit)
        Stop(watch, ECompileStop::kMemory);
}

void CheckClock(SWatch& watch)
{
    watch.sinceClockRead = 0;
    if (Platform::GetCurrentThreadCpuNanoseconds() > watch.cpuLimit)
        Stop(watch, ECompileStop::kTime);
}

void OnAlarm(void* context, const void* interruptedCode)
{
    auto& watch = *static_cast<SWatch*>(context);
    if (watch.stopped || t_watch != &watch)
        return;
    // An alarm left over from an earlier watch at the same place may come early.
    const std::int64_t now = Platform::GetCurrentThreadCpuNanoseconds();
    if (now < watch.cpuLimit) {
        watch.alarm.Rearm(watch.cpuLimit - now);
        return;
    }
    watch.stopDue = 1;
    if (t_ourCode == 0 && CompilerCode().Contains(interruptedCode))
        Stop(watch, ECompileStop::kTime);
    watch.alarm.Retry(kAlarmRetryNanoseconds);
}

} // namespace

void Note(std::size_t bytes)
{
    SWatch& watch = *t_watch;
    if (watch.stopDue || ++watch.allocations > watch.allocationLimit)
        Stop(watch, ECompileStop::kTime);
    CheckMemory(watch, bytes);
    // The alarm may be late (the system looks at processor time at its ticks) or held back (a host
    // that blocks signals we cannot unblock): the clock is read here too, now and then.
    if (++watch.sinceClockRead >= kAllocationsPerClockRead)
        CheckClock(watch);
}

void AddMemory(std::size_t bytes) noexcept
{
    t_watch->otherBytes += static_cast<std::int64_t>(std::min<std::size_t>(bytes, INT64_MAX / 4));
}

} // namespace CompileWatchDetail

using CompileWatchDetail::SWatch;
using CompileWatchDetail::t_lastAllocations;
using CompileWatchDetail::t_lastCpuNanoseconds;
using CompileWatchDetail::t_ourCode;
using CompileWatchDetail::t_watch;

SScriptCompileCeiling GetScriptCompileCeiling()
{
    SScriptCompileCeiling ceiling;
    ceiling.cpuNanoseconds = s_cpuCeiling.load(std::memory_order_relaxed);
    ceiling.bytes = s_byteCeiling.load(std::memory_order_relaxed);
    ceiling.allocations = s_allocationCeiling.load(std::memory_order_relaxed);
    return ceiling;
}

void SetScriptCompileCeiling(const SScriptCompileCeiling& ceiling)
{
    s_cpuCeiling.store(ceiling.cpuNanoseconds, std::memory_order_relaxed);
    s_byteCeiling.store(ceiling.bytes, std::memory_order_relaxed);
    s_allocationCeiling.store(ceiling.allocations, std::memory_order_relaxed);
}

std::string DescribeCompileStop(ECompileStop stop)
{
    const SScriptCompileCeiling ceiling = GetScriptCompileCeiling();
    char text[300];
    const char* const stopped = "the ceiling of a compile: the compile was stopped and the script is not loaded";
    switch (stop) {
    case ECompileStop::kNone:
        return {};
    case ECompileStop::kTime:
        std::snprintf(text, sizeof text, "compiling the script took more than %.3g s of processor time, %s",
                      static_cast<double>(ceiling.cpuNanoseconds) / 1e9, stopped);
        break;
    case ECompileStop::kMemory:
        std::snprintf(text, sizeof text, "compiling the script took more than %lld MB of memory, %s",
                      static_cast<long long>(ceiling.bytes >> 20), stopped);
        break;
    }
    return text;
}

std::int64_t LastWatchedCompileAllocations() noexcept
{
    return t_lastAllocations;
}

std::int64_t LastWatchedCompileCpuNanoseconds() noexcept
{
    return t_lastCpuNanoseconds;
}

namespace {

// The watch itself, on the thread that compiles.
ECompileStop WatchHere(void (*compile)(void* data), void* data, const CScriptRealTimeMemory& memory)
{
    const SScriptCompileCeiling ceiling = GetScriptCompileCeiling();
    SWatch watch;
    const std::int64_t cpuNow = Platform::GetCurrentThreadCpuNanoseconds();
    watch.cpuLimit = SaturatingAdd(cpuNow, ceiling.cpuNanoseconds);
    const auto capacity = static_cast<std::int64_t>(memory.GetCapacity());
    watch.bytesLimit = std::min(SaturatingAdd(static_cast<std::int64_t>(memory.GetPoolBytes()), ceiling.bytes),
                                 capacity - kEngineMemoryMargin);
    watch.memory = &memory;
    watch.allocationLimit = ceiling.allocations;
    // The alarm's handler reads these: made on this thread before it can come.
    t_ourCode = 0;
    CompilerCode();
    if (sigsetjmp(watch.jump, 1) == 0) {
        t_watch = &watch;
        // Without an alarm (the system gives none) the clock reads of the allocations stop it.
        if (ceiling.cpuNanoseconds < INT64_MAX)
            watch.alarm.Start(std::max<std::int64_t>(watch.cpuLimit - cpuNow, 1), &CompileWatchDetail::OnAlarm, &watch);
        try {
            compile(data);
        } catch (...) {
            // A compile that throws (out of memory) leaves no watch on a frame that is gone: the
            // thread's next allocation would read it.
            t_watch = nullptr;
            watch.alarm.Stop();
            throw;
        }
        t_watch = nullptr;
        watch.alarm.Stop();
        t_lastAllocations = watch.allocations;
        t_lastCpuNanoseconds = Platform::GetCurrentThreadCpuNanoseconds() - cpuNow;
        return ECompileStop::kNone;
    }
    watch.alarm.Stop();
    t_watch = nullptr;
    t_ourCode = 0;
    t_lastCpuNanoseconds = Platform::GetCurrentThreadCpuNanoseconds() - cpuNow;
    return watch.stop;
}

// A compile handed to a thread of its own: what it reads of the caller's thread, and what it
// gives back.
struct SHandedCompile {
    void (*compile)(void* data) = nullptr;
    void* data = nullptr;
    const CScriptRealTimeMemory* memory = nullptr;
    CScriptRealTimeMemory* memoryScope = nullptr;
    bool essential = false;
    CASEngine::MemoryBudget* budget = nullptr;
    CASEngine* releasingHost = nullptr;

    ECompileStop stop = ECompileStop::kNone;
    std::int64_t allocations = 0;
    std::int64_t cpuNanoseconds = 0;
    std::uint64_t refusals = 0;
    std::exception_ptr exception;
};

void CompileOnItsThread(void* pending)
{
    auto& handed = *static_cast<SHandedCompile*>(pending);
    const std::uint64_t refusalsBefore = ScriptMemoryRefusals();
    {
        const CRealTimeMemoryScope memoryScope(handed.memoryScope);
        std::optional<CEssentialScriptMemoryScope> essential;
        if (handed.essential)
            essential.emplace();
        CASEngine::MemoryBudget* const budgetBefore = ExchangeScriptBudget(handed.budget);
        CASEngine* const releasingBefore = ExchangeReleasingHost(handed.releasingHost);
        try {
            handed.stop = WatchHere(handed.compile, handed.data, *handed.memory);
        } catch (...) {
            handed.exception = std::current_exception();
        }
        ExchangeReleasingHost(releasingBefore);
        ExchangeScriptBudget(budgetBefore);
    }
    handed.allocations = t_lastAllocations;
    handed.cpuNanoseconds = t_lastCpuNanoseconds;
    handed.refusals = ScriptMemoryRefusals() - refusalsBefore;
    // The library's data of this thread (made outside every scope, from the system) goes after
    // each compile: the thread is kept for the next, perhaps another engine's.
    CleanupLibraryThreadData();
}

} // namespace

ECompileStop RunWatchedCompile(void (*compile)(void* data), void* data, const CScriptRealTimeMemory& memory)
{
    if (t_watch) {
        compile(data);
        return ECompileStop::kNone;
    }
    if (CRealTimeRunScope::IsActive())
        return WatchHere(compile, data, memory);
    SHandedCompile handed;
    handed.compile = compile;
    handed.data = data;
    handed.memory = &memory;
    handed.memoryScope = CRealTimeMemoryScope::Current();
    handed.essential = CEssentialScriptMemoryScope::IsActive();
    // Read by putting them back as they were.
    handed.budget = ExchangeScriptBudget(nullptr);
    ExchangeScriptBudget(handed.budget);
    handed.releasingHost = ExchangeReleasingHost(nullptr);
    ExchangeReleasingHost(handed.releasingHost);
    // The compile's own thread is of ours from its start; this one's signal mask is never touched.
    if (!Platform::RunOnOwnThread(&CompileOnItsThread, &handed, kScriptCompileStackBytes, "compile"))
        return WatchHere(compile, data, memory);
    t_lastAllocations = handed.allocations;
    t_lastCpuNanoseconds = handed.cpuNanoseconds;
    for (std::uint64_t i = 0; i < handed.refusals; ++i)
        NoteScriptMemoryRefused();
    if (handed.exception)
        std::rethrow_exception(handed.exception);
    return handed.stop;
}

void CompileCheckpoint()
{
    if (SWatch* watch = t_watch) {
        if (watch->stopDue || ++watch->allocations > watch->allocationLimit)
            CompileWatchDetail::Stop(*watch, ECompileStop::kTime);
        CompileWatchDetail::CheckMemory(*watch, 0);
        CompileWatchDetail::CheckClock(*watch);
    }
}

namespace {

std::mutex s_abandonedCompilesLock;
std::vector<SAbandonedCompile>* s_abandonedCompiles = nullptr;
std::vector<const void*>* s_keptWithAbandonedCompiles = nullptr;
std::size_t s_abandonedCompileCount = 0;
std::atomic<std::size_t> s_discardedCompileCount{0};

} // namespace

void KeepAbandonedCompile(SAbandonedCompile abandoned) noexcept
{
    if (abandoned.engineMemory)
        abandoned.engineMemory->KeepForGood();
    std::lock_guard lock(s_abandonedCompilesLock);
    ++s_abandonedCompileCount;
    try {
        if (!s_abandonedCompiles) {
            s_abandonedCompiles = new std::vector<SAbandonedCompile>();
            Platform::AddLeakCheckerRootBlock(s_abandonedCompiles);
        }
        s_abandonedCompiles->push_back(std::move(abandoned));
    } catch (...) {
        // No room to note it: it is kept all the same, by no one.
        (void)abandoned.jitCompiler.release();
        (void)abandoned.realTimeMemory.release();
        (void)abandoned.engineMemory.release();
        (void)abandoned.tally.release();
    }
}

void KeepWithAbandonedCompiles(const void* object) noexcept
{
    std::lock_guard lock(s_abandonedCompilesLock);
    try {
        if (!s_keptWithAbandonedCompiles) {
            s_keptWithAbandonedCompiles = new std::vector<const void*>();
            Platform::AddLeakCheckerRootBlock(s_keptWithAbandonedCompiles);
        }
        s_keptWithAbandonedCompiles->push_back(object);
    } catch (...) {
        // Kept all the same, by no one.
    }
}

std::size_t AbandonedCompileCount() noexcept
{
    std::lock_guard lock(s_abandonedCompilesLock);
    return s_abandonedCompileCount;
}

std::size_t DiscardedCompileCount() noexcept
{
    return s_discardedCompileCount.load(std::memory_order_relaxed);
}

void NoteDiscardedCompile() noexcept
{
    s_discardedCompileCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Corvel::AngelScriptEngine
