#pragma once

// A ceiling on one compile of the library, whatever the shape of the script: the processor time
// the compiling thread spends in it and the memory it takes.
//
// A watched compile runs on a thread of the plug-in's own, kept for the next, while the caller's
// thread waits: a stack of known size for the compiler's recursion, and a signal mask of ours
// (Platform/OwnThreads.h), so that the alarm below never opens a signal on a host's thread. What the
// compile's code reads of the caller's thread comes along (the memory scope and budget of the
// engine host's call, essential allocations, the refusals counted), and an exception it throws is
// thrown again on the caller's thread.
//
// The library's compiler has no hook of its own and cannot be stopped from outside. While a compile
// is watched, an alarm on the thread's own processor time comes at the ceiling, wherever the
// compiler is, and leaves the compile for good: it jumps back to where the watch began, over the
// library's frames. No C++ exception can do this: the library's destructors allocate (its pools of
// nodes and instructions grow as they are given back), and an exception thrown there ends the
// process. The alarm jumps only from the library's own code: where the thread is in code of ours
// the library called (its allocator, its message callback, the JIT compiler, the string factory:
// each marks itself with a CCompileCallbackScope) or in a shared library (the C library's
// allocator, say, whose locks the jump would leave taken), it comes again a moment later, and the
// engine's allocator stops the compile at its next allocation too. Memory is checked at every
// allocation of the engine.
//
// The frames jumped over hold no lock of the process (the library's locks are its engine's, and its
// thread manager's is held only while engines are made and destroyed) and nothing of ours: all the
// engine made lives in its own memory (ScriptMemory.h, a pool of the engine host's), so that an
// engine that had not yet run a script can go whole with that memory (when its host keeps nothing
// of it); any other is kept, untouched, as what it handed out may still point into it.
//
// Where the alarm cannot be had (no thread could be made, the system gives no signal to take, a
// host's signal came to the compile's thread), the clock reads at allocations and checkpoints stop
// the compile; only a stretch of the library's own code that neither allocates nor passes a
// checkpoint then runs on unbounded.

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

class CScriptCompileTally;
class CScriptRealTimeMemory;

// What the text bounds predict a compile may take at most (ScriptNesting.h), measured on the thread
// itself: a script they let pass stops here only where the prediction missed.
inline constexpr std::int64_t kScriptCompileCpuCeilingNanoseconds = 3'000'000'000;
inline constexpr std::int64_t kScriptCompileMemoryCeilingBytes = std::int64_t{300} << 20;
// The address space of an engine's own memory: a compile at its ceiling, and what the engine made
// before it (its registrations, a module built before a snippet).
inline constexpr std::size_t kScriptEngineMemoryBytes = (std::size_t{300} + 64) << 20;
// The stack of a compile's thread: the compiler recurses as deep as the text nests (ScriptNesting.h
// bounds it); as much as a process's first thread usually has, twice that for the sanitizer's
// larger frames. Pages are given only as the recursion reaches them.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kScriptCompileStackBytes = std::size_t{16} << 20;
#else
inline constexpr std::size_t kScriptCompileStackBytes = std::size_t{8} << 20;
#endif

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

// The allocations and checkpoints of the last compile watched for this thread (for tests that stop
// one at each), and the processor time it took on the thread it ran on.
std::int64_t LastWatchedCompileAllocations() noexcept;
std::int64_t LastWatchedCompileCpuNanoseconds() noexcept;

// Runs compile(data) watched against the ceiling, on a thread of its own while this one waits, the
// memory counted in memory (the engine's own, whose scope the caller is in). kNone when compile
// returned; otherwise it was stopped. A compile already watched runs unwatched inside it (the outer
// watch goes on). compile must hold nothing of ours across the library's calls: a stop leaves its
// frame too. A real-time thread, which waits for no other, and a caller no thread could be made
// for, run it themselves, watched by the clock reads alone.
ECompileStop RunWatchedCompile(void (*compile)(void* data), void* data, const CScriptRealTimeMemory& memory);

namespace CompileWatchDetail {
struct SWatch;
extern thread_local SWatch* t_watch;
// How deep the thread is in code of ours that the library called during a watched compile.
extern thread_local int t_ourCode;
void Note(std::size_t bytes);
void AddMemory(std::size_t bytes) noexcept;
} // namespace CompileWatchDetail

// The engine's allocator calls this on each allocation: a watched compile past its ceiling does
// not come back.
inline void NoteCompileAllocation(std::size_t bytes)
{
    if (CompileWatchDetail::t_watch)
        CompileWatchDetail::Note(bytes);
}

// Memory of ours that a watched compile takes besides the engine's (the JIT compiler's code and its
// scratch buffers): counted against the ceiling, which acts on it at the compile's next allocation
// or checkpoint.
inline void NoteCompileMemory(std::size_t bytes) noexcept
{
    if (CompileWatchDetail::t_watch)
        CompileWatchDetail::AddMemory(bytes);
}

// A place between two steps of the compile where the library does not allocate (the JIT compiler
// begins each function it translates here): past the ceiling, the compile stops here.
void CompileCheckpoint();

// Marks code of ours that the library calls while it compiles: the ceiling's alarm does not leave
// the compile while the thread is inside it (see above).
class CCompileCallbackScope {
public:
    CCompileCallbackScope() noexcept { ++CompileWatchDetail::t_ourCode; }
    ~CCompileCallbackScope() { --CompileWatchDetail::t_ourCode; }
    CCompileCallbackScope(const CCompileCallbackScope&) = delete;
    CCompileCallbackScope& operator=(const CCompileCallbackScope&) = delete;
};

// What a stopped compile leaves of an engine that had run scripts: kept by the process for good,
// reachable, never touched.
struct SAbandonedCompile {
    AngelScript::asIScriptEngine* engine = nullptr;
    AngelScript::asIScriptContext* context = nullptr;
    AngelScript::CScriptBuilder* builder = nullptr;
    std::unique_ptr<AngelScript::asIJITCompiler> jitCompiler;
    std::unique_ptr<CScriptRealTimeMemory> realTimeMemory;
    std::unique_ptr<CScriptRealTimeMemory> engineMemory;
    std::unique_ptr<CScriptCompileTally> tally;
};
void KeepAbandonedCompile(SAbandonedCompile abandoned) noexcept;
// Something of ours that holds parts of an abandoned engine (proxies of its scripts' objects): kept
// with it, never released.
void KeepWithAbandonedCompiles(const void* object) noexcept;
// How many stopped compiles left an engine kept for good, and how many went whole with their
// memory, in the process (for tests).
std::size_t AbandonedCompileCount() noexcept;
std::size_t DiscardedCompileCount() noexcept;
void NoteDiscardedCompile() noexcept;

} // namespace Corvel::AngelScriptEngine
