#include "scripting/ScriptCompileCeiling.h"

#include "platform/Clock.h"
#include "scripting/ScriptMemory.h"

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

namespace Corvel::AngelScriptEngine {

namespace {

// The clock is a system call: read every so many allocations, or bytes, of the compile. The
// library allocates all along (some ten thousand times in a millisecond), so a compile past the
// ceiling is stopped within a few milliseconds of it.
constexpr std::uint32_t kAllocationsPerClockRead = 2048;
constexpr std::size_t kBytesPerClockRead = std::size_t{1} << 20;
// A compile's stack copied past this is not kept (a stack is far smaller).
constexpr std::size_t kMaxKeptStackBytes = std::size_t{256} << 20;

std::atomic<std::int64_t> s_cpuCeiling{kScriptCompileCpuCeilingNanoseconds};
std::atomic<std::int64_t> s_byteCeiling{kScriptCompileMemoryCeilingBytes};
std::atomic<std::int64_t> s_allocationCeiling{INT64_MAX};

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
    const std::atomic<std::int64_t>* engineBytes = nullptr;
    std::int64_t allocations = 0;
    std::int64_t allocationLimit = 0;
    std::uint32_t sinceClockRead = 0;
    std::size_t bytesSinceClockRead = 0;
    volatile ECompileStop stop = ECompileStop::kNone;
    const void* stackTop = nullptr;
    SKeptCompileStack* stack = nullptr;
};

constinit thread_local SWatch* t_watch = nullptr;
constinit thread_local std::int64_t t_lastAllocations = 0;

namespace {

// Copies the stack from the caller's frame up to where the watch began: the frames about to be
// jumped over, and the registers the caller spilled. Read word by word past the sanitizer, which
// keeps its own marks between our frames' variables.
__attribute__((noinline, no_sanitize_address)) void KeepStack(SWatch& watch)
{
    const auto from = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) & ~std::uintptr_t{7};
    const auto to = reinterpret_cast<std::uintptr_t>(watch.stackTop);
    if (!watch.stack || to <= from || to - from > kMaxKeptStackBytes)
        return;
    const std::size_t count = (to - from) / sizeof(std::uintptr_t);
    std::unique_ptr<std::uintptr_t[]> words(new (std::nothrow) std::uintptr_t[count]);
    if (!words)
        return;
    const volatile std::uintptr_t* source = reinterpret_cast<const volatile std::uintptr_t*>(from);
    for (std::size_t i = 0; i < count; ++i)
        words[i] = source[i];
    watch.stack->words = std::move(words);
    watch.stack->count = count;
}

[[noreturn]] __attribute__((noinline)) void Stop(SWatch& watch, ECompileStop stop)
{
    // The callee-saved registers, which may hold what the frames jumped over point at, go to
    // this frame, which the kept stack holds.
    __builtin_unwind_init();
    KeepStack(watch);
    watch.stop = stop;
    t_lastAllocations = watch.allocations;
    t_watch = nullptr;
    siglongjmp(watch.jump, 1);
}

void Check(SWatch& watch)
{
    watch.sinceClockRead = 0;
    watch.bytesSinceClockRead = 0;
    if (watch.engineBytes->load(std::memory_order_relaxed) > watch.bytesLimit)
        Stop(watch, ECompileStop::kMemory);
    if (Platform::GetCurrentThreadCpuNanoseconds() > watch.cpuLimit)
        Stop(watch, ECompileStop::kTime);
}

} // namespace

void Note(std::size_t bytes)
{
    SWatch& watch = *t_watch;
    if (++watch.allocations > watch.allocationLimit)
        Stop(watch, ECompileStop::kTime);
    watch.bytesSinceClockRead += bytes;
    if (++watch.sinceClockRead < kAllocationsPerClockRead && watch.bytesSinceClockRead < kBytesPerClockRead)
        return;
    Check(watch);
}

} // namespace CompileWatchDetail

using CompileWatchDetail::SWatch;
using CompileWatchDetail::t_lastAllocations;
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

// The watch's frame is where the stack is kept up to; the compile runs in frames below it.
__attribute__((noinline)) ECompileStop RunWatchedCompile(void (*compile)(void* data), void* data,
                                                         const std::atomic<std::int64_t>& engineBytes,
                                                         SKeptCompileStack& stack)
{
    if (t_watch) {
        compile(data);
        return ECompileStop::kNone;
    }
    const SScriptCompileCeiling ceiling = GetScriptCompileCeiling();
    SWatch watch;
    watch.cpuLimit = SaturatingAdd(Platform::GetCurrentThreadCpuNanoseconds(), ceiling.cpuNanoseconds);
    watch.bytesLimit = SaturatingAdd(engineBytes.load(std::memory_order_relaxed), ceiling.bytes);
    watch.engineBytes = &engineBytes;
    watch.allocationLimit = ceiling.allocations;
    watch.stackTop = __builtin_frame_address(0);
    watch.stack = &stack;
    if (sigsetjmp(watch.jump, 0) == 0) {
        t_watch = &watch;
        try {
            compile(data);
        } catch (...) {
            // A compile that throws (out of memory) leaves no watch on a frame that is gone: the
            // thread's next allocation would read it.
            t_watch = nullptr;
            throw;
        }
        t_lastAllocations = watch.allocations;
        t_watch = nullptr;
        return ECompileStop::kNone;
    }
    t_watch = nullptr;
    return watch.stop;
}

void CompileCheckpoint()
{
    if (SWatch* watch = t_watch) {
        if (++watch->allocations > watch->allocationLimit)
            CompileWatchDetail::Stop(*watch, ECompileStop::kTime);
        watch->sinceClockRead = kAllocationsPerClockRead;
        CompileWatchDetail::Check(*watch);
    }
}

namespace {

std::mutex s_abandonedCompilesLock;
std::vector<SAbandonedCompile>* s_abandonedCompiles = nullptr;
std::vector<const void*>* s_keptWithAbandonedCompiles = nullptr;
std::size_t s_abandonedCompileCount = 0;

} // namespace

void KeepAbandonedCompile(SAbandonedCompile abandoned) noexcept
{
    std::lock_guard lock(s_abandonedCompilesLock);
    ++s_abandonedCompileCount;
    try {
        if (!s_abandonedCompiles)
            s_abandonedCompiles = new std::vector<SAbandonedCompile>();
        s_abandonedCompiles->push_back(std::move(abandoned));
    } catch (...) {
        // No room to note it: it is kept all the same, by no one.
        (void)abandoned.jitCompiler.release();
        (void)abandoned.realTimeMemory.release();
        (void)abandoned.stack.words.release();
    }
}

void KeepWithAbandonedCompiles(const void* object) noexcept
{
    std::lock_guard lock(s_abandonedCompilesLock);
    try {
        if (!s_keptWithAbandonedCompiles)
            s_keptWithAbandonedCompiles = new std::vector<const void*>();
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

} // namespace Corvel::AngelScriptEngine
