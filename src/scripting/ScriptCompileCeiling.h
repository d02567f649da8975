#pragma once

// A ceiling on one compile of the library, whatever the shape of the script: the processor time
// the compiling thread spends in it and the engine memory it holds.
//
// The library's compiler has no hook of its own and cannot be stopped from outside, but it takes
// its memory from the engine host's allocator all along. While a compile is watched, that allocator
// reads the thread's processor time every so many allocations, and past the ceiling it leaves the
// compile for good: it jumps back to where the watch began, over the library's frames. No C++
// exception can do this: the library's destructors allocate (its pools of nodes and instructions
// grow as they are given back), and an exception thrown there ends the process. The frames jumped
// over hold no lock of the process (the library's locks are its engine's, and its thread manager's
// is held only while engines are made and destroyed), but they hold the engine half made: the
// engine, its context, its builder and its JIT compiler are abandoned, never used nor released
// again, and a copy of the stack the compile had reached is kept with them, so that what only those
// frames pointed at stays held rather than leaked.
//
// Code of ours the library calls while it compiles holds no lock of the process across the
// library's allocations either: the message callback writes to the host's log, which takes no
// engine memory, the template callbacks hold nothing, the string factory takes script memory, not
// the engine's, and the JIT compiler belongs to the engine and is abandoned with it (it reads the
// ceiling as each function's translation begins, where the library's allocations are few).

#include <angelscript.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace AngelScript {
class CScriptBuilder;
}

namespace Corvel::AngelScriptEngine {

class CScriptRealTimeMemory;

// What the text bounds predict a compile may take at most (ScriptNesting.h), measured on the thread
// itself: a script they let pass stops here only where the prediction missed.
inline constexpr std::int64_t kScriptCompileCpuCeilingNanoseconds = 3'000'000'000;
inline constexpr std::int64_t kScriptCompileMemoryCeilingBytes = std::int64_t{300} << 20;

struct SScriptCompileCeiling {
    std::int64_t cpuNanoseconds = kScriptCompileCpuCeilingNanoseconds;
    std::int64_t bytes = kScriptCompileMemoryCeilingBytes;
    // For tests: the compile stops at its allocation (or checkpoint) past this many, as past its
    // time, wherever that falls.
    std::int64_t allocations = INT64_MAX;
};

// The ceiling of the compiles from now on (tests lower it to stop a compile early, or lift it).
SScriptCompileCeiling GetScriptCompileCeiling();
void SetScriptCompileCeiling(const SScriptCompileCeiling& ceiling);

enum class ECompileStop : int { kNone, kTime, kMemory };

// The line that tells why a compile was stopped ("the compile passed 3 s of processor time, ...").
std::string DescribeCompileStop(ECompileStop stop);

// The allocations and checkpoints of the last compile watched on this thread (for tests that stop
// one at each).
std::int64_t LastWatchedCompileAllocations() noexcept;

// The stack a stopped compile had reached, kept for what its frames pointed at.
struct SKeptCompileStack {
    std::unique_ptr<std::uintptr_t[]> words;
    std::size_t count = 0;
};

// Runs compile(data) watched on this thread against the ceiling, the memory counted by
// engineBytes (the engine host's count of its engine's bytes). kNone when compile returned;
// otherwise it was stopped, and stack holds the stack it had reached. A compile already watched on
// the thread runs unwatched inside it (the outer watch goes on).
ECompileStop RunWatchedCompile(void (*compile)(void* data), void* data, const std::atomic<std::int64_t>& engineBytes,
                               SKeptCompileStack& stack);

namespace CompileWatchDetail {
struct SWatch;
extern thread_local SWatch* t_watch;
void Note(std::size_t bytes);
} // namespace CompileWatchDetail

// The engine's allocator calls this on each allocation: a watched compile past its ceiling does
// not come back.
inline void NoteCompileAllocation(std::size_t bytes)
{
    if (CompileWatchDetail::t_watch)
        CompileWatchDetail::Note(bytes);
}

// A place between two steps of the compile where the library does not allocate (the JIT compiler
// begins each function it translates here): past the ceiling, the compile stops here.
void CompileCheckpoint();

// What a stopped compile leaves: kept by the process for good, reachable, never touched.
struct SAbandonedCompile {
    AngelScript::asIScriptEngine* engine = nullptr;
    AngelScript::asIScriptContext* context = nullptr;
    AngelScript::CScriptBuilder* builder = nullptr;
    std::unique_ptr<AngelScript::asIJITCompiler> jitCompiler;
    std::unique_ptr<CScriptRealTimeMemory> realTimeMemory;
    SKeptCompileStack stack;
};
void KeepAbandonedCompile(SAbandonedCompile abandoned) noexcept;
// Something of ours that holds parts of an abandoned engine (proxies of its scripts' objects): kept
// with it, never released.
void KeepWithAbandonedCompiles(const void* object) noexcept;
// How many compiles were abandoned in the process (for tests).
std::size_t AbandonedCompileCount() noexcept;

} // namespace Corvel::AngelScriptEngine
