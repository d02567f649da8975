#pragma once

// The AngelScript engine host: one engine with the framework's registrations, one context, one
// module built through the script builder, compiler messages and script exceptions routed into a
// message log, and short snippets compiled into callable objects.
//
// What an engine takes and how it is bounded, one mechanism in four parts (start here):
// - Its memory (ScriptMemory.h). The engine, what it compiles and what its runs make off the audio
//   thread live in its own memory, a pool that reserves address space as it grows and gives back
//   what it no longer uses (ASEngineLifetime.cpp); the runs on the audio thread take a real-time
//   pool made once (EnableRealTimeMemory). Nothing of the engine lies anywhere else, so that both
//   pools can go whole with it.
// - A compile (ScriptCompileCeiling.h, ScriptNesting.h). Its text is refused when the prediction
//   from it passes the bound; otherwise it runs watched against the ceiling of 3 s of its thread's
//   processor time and 300 MB, in room of the engine's memory reserved before it starts (so that
//   the system can no longer refuse it halfway), and what it builds is charged to it, not to the
//   runs. A compile stopped at the ceiling takes the engine with it.
// - The runs (ASEngineRuns.cpp, ASEngineRunScope.h, ScriptTimeLimit.h). Each call of the host has
//   a time limit on its thread's processor time and the bounds kScriptMemoryLimit (what scripts
//   allocate) and kScriptEngineMemoryLimit (what the engine allocates for the runs, the compiled
//   script not counted); past one the run stops at its next step and the log says which.
// - The release (Shutdown). The script's globals and garbage go first, their destructors within
//   kScriptReleaseTimeLimit; then, where the host keeps nothing of the engine (SetDiscardedWhole),
//   the engine goes whole with its two pools, in time that does not grow with the script; else the
//   library takes it apart, when that fits in the release's time (a line says when it does not).

#include "core/diagnostics/MessageLog.h"
#include "core/objects/RefCount.h"
#include "scripting/engine/ScriptDestructorFaults.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/types/ScriptString.h"
#include "scripting/limits/ScriptTimeLimit.h"

#include <angelscript.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace AngelScript {
class CScriptBuilder;
}

namespace Corvel::AngelScriptEngine {

// A compiled snippet. The engine host that compiled it must outlive it.
class IASScript {
public:
    // True when the snippet ran to its end.
    virtual bool Execute(Core::IMessageLog* log) = 0;
    // Runs the snippet and copies its return value to result (a constructed object for object
    // types); false when it failed or returns another type than typeId.
    virtual bool Evaluate(void* result, int typeId, Core::IMessageLog* log) = 0;
    virtual ~IASScript() = default;
};

// The script type "bytecode": a counted holder of one snippet.
using IASBytecode = Core::IRefCountItem<IASScript&>;
using CASBytecode = Core::RefCountItem<IASScript&, Core::OwnedPtr<IASScript>>;

// MT19937 of Matsumoto and Nishimura.
class CMersenneTwister {
public:
    explicit CMersenneTwister(std::uint32_t seed = 5489u);
    void Seed(std::uint32_t seed);
    std::uint32_t Next();

private:
    static constexpr int kSize = 624;
    std::uint32_t m_state[kSize];
    int m_index = kSize;
};

// Bounds of every engine host's scripts. Memory counts what script arrays and the engine itself
// (script objects, contexts; not the compiled script, which is the compile's) allocate while the
// host's calls run; strings
// and dictionary entries are bounded by length and time instead. An array that would pass its
// bound is refused ("Out of memory" in the script); a run whose engine allocations pass theirs is
// stopped at its next loop step or call. The engine bound also keeps the live objects of a script
// class below the library's limit of a million references to one type (an assertion there).
inline constexpr std::size_t kScriptMemoryLimit = std::size_t{256} << 20;
inline constexpr std::size_t kScriptEngineMemoryLimit = std::size_t{24} << 20;
inline constexpr unsigned kMaxScriptCallDepth = 10000;
inline constexpr unsigned kMaxScriptStackBytes = 8u << 20;
inline constexpr unsigned kInitialScriptStackBytes = 64u << 10;
// The pool of a host's calls on a real-time thread holds its whole memory budget; its first pages
// (the heap's own header and the first small blocks, what a usual script's first block takes) are
// given memory when it is made, the rest when first touched.
inline constexpr std::size_t kScriptRealTimeMemoryBytes = kScriptMemoryLimit + kScriptEngineMemoryLimit;
inline constexpr std::size_t kScriptRealTimePrefaultBytes = std::size_t{64} << 10;
// What the destructors of a script's objects get in all when the host releases the script, and
// each run of destructors the engine starts outside a host's call (a collection the host asks
// for), in the processor time of their thread as every time limit of a run: past it they are stopped, and a released script whose destructors had to be stopped is
// abandoned with the memory it uses rather than asked to run again.
inline constexpr std::chrono::milliseconds kScriptReleaseTimeLimit{1000};
// Address space that must be free before a module is built, besides the room of the compile in the
// engine's own memory: for what the host itself allocates meanwhile (messages, the builder's lists).
inline constexpr std::size_t kScriptCompileHeadroomBytes = std::size_t{64} << 20;
// A compile predicted to take this much processor time (ScriptNesting.h) or more fills the engine's
// memory in bulk, which large pages serve with fewer faults; a smaller one would fault whole large
// pages it barely uses, and pay again to split them before the audio thread runs the script.
inline constexpr double kCompileLargePagesFromMs = 100.0;
// The most the engine's own memory may hold: a compile at its ceiling with what the engine holds
// before it, and the memory of the runs off the audio thread (their bounds). It holds what it uses,
// and only for a compile the room the compile may take.
inline constexpr std::size_t kScriptEngineMemoryCapacity =
    (std::size_t{300} + 64) * (std::size_t{1} << 20) + kScriptMemoryLimit + kScriptEngineMemoryLimit;

// What a script keeps on the system heap outside its pool (files, the dictionary keys it makes
// outside a real-time scope) is counted against the budget of the host whose call runs on this
// thread: kScriptMemoryLimit with its arrays, and the room of its real-time pool when it has one,
// so that such a script is stopped on the audio thread like one whose pool is used up. False when the bytes do not fit (nothing
// counted); outside a host's call nothing is counted.
bool ChargeScriptHeapBytes(std::size_t bytes) noexcept;
void ReleaseScriptHeapBytes(std::size_t bytes) noexcept;

// Registers an on-demand namespace ("OpenGL", "Zq::Graphics", "Zq::GUI") on an engine.
using NamespaceRegistrar = void (*)(AngelScript::asIScriptEngine* engine);

// Installs the registrar of one of the on-demand namespaces for every engine host of the process
// (done by the module that owns those bindings, from a static initialiser). False for another name.
bool SetNamespaceRegistrar(const char* name, NamespaceRegistrar registrar);

enum class ECompileStop : int;
class CScriptCompileTally;

class CASEngine {
public:
    class CASScript;
    struct MemoryBudget;

    CASEngine();
    virtual ~CASEngine();
    CASEngine(const CASEngine&) = delete;
    CASEngine& operator=(const CASEngine&) = delete;

    // One incremental step / a full cycle of the garbage collector; nothing without an engine.
    virtual void CollectGarbage();
    virtual void CollectAllGarbage();
    // A full cycle as one of the host's runs: within the caller's limits and budget (a load's),
    // and once stopped, at its bound of time or memory, the destructors left are stopped at once.
    // False when it was stopped.
    bool CollectAllGarbageAsRun();
    // Whether the collector holds objects it has not yet looked at often enough to call them old:
    // what a script dropped since the last collection is among them. Reads the collector's counts
    // only: no lock, no allocation.
    bool HasGarbageCandidates() const;
    // Incremental steps of the collector until time is up (the thread's processor time, as every
    // limit of a run), it holds nothing, or it has gone over what it holds a few times. The
    // destructors of script objects it destroys run in this host's context, under its bounds, and
    // stop when time is up. Not while a script of the host runs.
    void CollectGarbageFor(std::chrono::nanoseconds time);
    // Any thread: a collection under way ends after the step it is taking (one that starts later
    // takes none).
    void StopGarbageCollection() noexcept { m_stopCollection.store(true, std::memory_order_release); }
    // The collector's pace, for collections on a thread whose time is counted: each object the
    // scripts gave the collector since it last looked owes it a few steps, the growth of the
    // real-time pool a share of a pass over what it holds, and once objects stop coming, a pass is
    // owed (up to a share of what came since the last one), so that the last cycles dropped are
    // freed too. Whether steps are owed; reads counts only (no lock, no allocation).
    bool IsGarbageCollectionDue();
    // At most maxSteps of the steps owed, within limit (the collection and the destructors it runs
    // stop there, with the native work they do), and a destructor whose time ran out is stopped at
    // once from then on. The steps taken. Not while a script of the host runs.
    std::size_t CollectDueGarbage(std::size_t maxSteps, std::chrono::nanoseconds limit);
    // The memory a search for cycles over what the collector holds takes of the real-time pool
    // while it runs, so that it can be given pages ahead. Reads counts only (no lock, no
    // allocation).
    std::size_t GetGarbageSearchBytes() const;

    // The standing log of compiler messages, script exceptions and "print". Not owned.
    void SetMessageLog(Core::IMessageLog* log) { m_log = log; }
    Core::IMessageLog* GetMessageLog() const { return m_log; }

    // (Re)creates the engine with its registrations, its context and its script builder.
    bool Setup(Core::IMessageLog* log = nullptr);
    // Releases what Setup created. Snippets compiled before must be destroyed first. The script's
    // destructors run within kScriptReleaseTimeLimit (the log says where they were stopped).
    void Shutdown();

    AngelScript::asIScriptEngine* GetEngine() const { return m_engine; }
    AngelScript::asIScriptModule* GetModule() const { return m_module; }

    // While one lives, what the engine allocates on this thread comes from the engine's own memory
    // and is the engine's building (registrations made on GetEngine() directly), charged as the
    // compile's is rather than to the runs' bound. Inside a run it changes nothing.
    class COwnMemoryScope {
    public:
        explicit COwnMemoryScope(CASEngine& host);
        ~COwnMemoryScope();
        COwnMemoryScope(const COwnMemoryScope&) = delete;
        COwnMemoryScope& operator=(const COwnMemoryScope&) = delete;

    private:
        CASEngine& m_host;
        CRealTimeMemoryScope m_scope;
        std::int64_t m_engineBefore = 0;
        bool m_charges = false;
    };

    // While one lives, the caller's own calls of GetEngine()'s (or its module's) functions are the
    // host's as its calls are: what the engine makes for them (a template type a declaration names,
    // say) lies in the engine's memory and is counted as the runs' is. For a host that goes whole
    // (SetDiscardedWhole), every such call is made inside one, or inside a COwnMemoryScope.
    class CCallScope {
    public:
        explicit CCallScope(CASEngine& host);
        ~CCallScope();
        CCallScope(const CCallScope&) = delete;
        CCallScope& operator=(const CCallScope&) = delete;

    private:
        MemoryBudget* m_previous;
    };

    // While one lives, the address space a watched compile reserved for its room stays reserved for
    // the host's next compiles and runs: a load compiles its script, then each of the calls it makes
    // (and runs between them), and reserves the room once rather than for each. What the engine's
    // memory does not hold goes back to the system when the last one ends (off a real-time thread).
    class CKeptRoomScope {
    public:
        explicit CKeptRoomScope(CASEngine& host) : m_host(host) { ++host.m_keptRoomScopes; }
        ~CKeptRoomScope();
        CKeptRoomScope(const CKeptRoomScope&) = delete;
        CKeptRoomScope& operator=(const CKeptRoomScope&) = delete;

    private:
        CASEngine& m_host;
    };

    // How many engines went whole with their memory at their release, in the process (for tests).
    static std::size_t ReleasedWholeCount() noexcept;

    // For callers that keep nothing of the engine's (no object, type or function) past a failed
    // build or Shutdown, and make the engine's allocations only through the host or inside a
    // COwnMemoryScope: a compile stopped at its ceiling before any script ran takes the whole engine
    // with it, and Shutdown, once the script's objects are destroyed, lets the engine go whole with
    // its memory instead of taking it apart. Off unless asked for.
    void SetDiscardedWhole(bool discarded) { m_discardWhole = discarded; }
    // How the last watched compile ended: stopped at its ceiling (kTime, kMemory) or not (kNone).
    ECompileStop GetLastCompileStop() const { return m_lastCompileStop; }
    // Since Setup, a compile was refused for what it would cost: its text predicted past the bound,
    // or the compile stopped at its ceiling. A refusal that the same text would meet again.
    bool WasCompileRefused() const { return m_compileRefused; }

    bool AddScriptFile(const char* path, Core::IMessageLog* log = nullptr);
    bool AddScriptSection(const char* name, const char* text, Core::IMessageLog* log = nullptr,
                          int lineOffset = 0);
    // Compiles what was added and runs the global initialisers (Compile, then ResetGlobals).
    bool Build(Core::IMessageLog* log = nullptr);
    // Compiles what was added and runs nothing of it.
    bool Compile(Core::IMessageLog* log = nullptr);
    // The names of the sections the last compile read: those added and the files they include.
    std::vector<std::string> GetCompiledSections() const;
    // Runs the built module's global initialisers, as a run from outside a script: the globals an
    // earlier run made are released first, then made again from their initialisers.
    bool ResetGlobals(Core::IMessageLog* log = nullptr);
    bool RegisterGlobalProperty(const char* declaration, void* address, Core::IMessageLog* log = nullptr);

    // A snippet running code as a function that returns nothing; the caller owns it. Null when
    // it does not compile. A description ("render script of meter") names it in the messages
    // about it, in place of the function the snippet is compiled as.
    IASScript* CompileFunction(const char* code, Core::IMessageLog* log = nullptr,
                               const char* sectionName = nullptr, int lineOffset = 0, const char* description = nullptr);
    // The same for a function returning returnTypeId (the code holds its own "return").
    IASScript* CompileFunctionReturning(const char* code, int returnTypeId, Core::IMessageLog* log = nullptr);

    // Compile the code on each call and run it once.
    bool Execute(const char* code, Core::IMessageLog* log = nullptr);
    bool Evaluate(const char* code, void* result, int typeId, Core::IMessageLog* log = nullptr);
    // text becomes a new[] copy of the returned string, null on failure.
    bool EvaluateToText(const char* code, char*& text, Core::IMessageLog* log = nullptr);

    // Registers an on-demand namespace once per set-up engine; the exact names are "OpenGL",
    // "Zq::Graphics" and "Zq::GUI". False for other names, without an engine, or when no
    // registrar is installed for the name.
    bool ImportNamespace(const char* name);

    // Runs a shell command line (the script function "system").
    static int RunSystemCommand(const char* command, std::string* output);

    // Asks the script running in the context to stop; callable from another thread while the
    // owner's thread runs a script (loops remain abortable). The run then answers false.
    void Abort();

    // Runs started until ClearDeadline stop once they have used limit of their thread's processor
    // time in all ("script timed out" in the log; the run answers false), which neither a busy
    // machine nor a stopped process spends. Inside a CRealTimeRunScope the processor clock is not
    // read unless a run gets near its limit (see ScriptTimeLimit.h). Only from the thread that runs
    // the scripts.
    void SetTimeLimit(std::chrono::nanoseconds limit) { SetTimeLimit(StartTimeLimit(limit)); }
    // The same with the limit the clock has left until deadline.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    // A limit started before and kept between runs that others come between (the frames of a
    // block): GetTimeLimit, once they end, gives it back with what they used.
    void SetTimeLimit(const CScriptTimeLimit& limit)
    {
        m_deadline = limit;
        m_hasDeadline = true;
    }
    const CScriptTimeLimit& GetTimeLimit() const { return m_deadline; }
    void ClearDeadline() { m_hasDeadline = false; }
    // A limit of the thread's processor time from now, read now unless this thread is inside a
    // CRealTimeRunScope.
    static CScriptTimeLimit StartTimeLimit(std::chrono::nanoseconds limit);
    // For native functions that may run long (searches, drawings, loads): true once the script
    // running in context is past its run's time limit. The run then stops as if the script's own
    // code had timed out, so a native call checks this as it goes, or after its bounded work.
    // Without a context of an engine host, or outside a run with a limit, false.
    static bool PastTimeLimit(AngelScript::asIScriptContext* context);
    // Native work done in chunks (ScriptNativeWork.h) asks the host of the script it runs for:
    // context's, or for work the engine does outside a script (a release), the host that releases
    // on this thread; null when there is none.
    static CASEngine* NativeWorkHost(AngelScript::asIScriptContext* context);
    // True once native work is to stop, and from then on until the run ends: the run is past its
    // time limit (as PastTimeLimit), or it was stopped and what its stack held is being released.
    // building: work that makes objects for a script (context), which also stops once the
    // engine's memory is past its bound, as the script's next step would. In a collection, the
    // natives its destructors call stop with the collection's limit.
    bool NativeWorkStops(AngelScript::asIScriptContext* context, bool building);
    // Bytes of native work since the clock was last read, shared by the native calls of a run (a
    // container's release counts the releases of the containers it holds).
    std::size_t& NativeWorkPending() { return m_nativeWorkPending; }
    // Keeps a container whose release native work stopped (its last reference, with what it still
    // holds) until the script is released, so that a stopped run frees no more on its thread.
    // False when there is no room: the caller finishes the release.
    bool KeepForRelease(void* object, AngelScript::asITypeInfo* type);
    // Each run started from outside a script stops when it has used limit of its thread's processor
    // time (zero: no limit).
    void SetRunTimeLimit(std::chrono::nanoseconds limit) { m_runTimeLimit = limit; }
    // The runs started from outside a script until ClearRunBudget share budget: each stops when
    // the runs before it and itself have used budget of their thread's processor time in all (the
    // time between runs, compiling say, does not count).
    void SetRunBudget(std::chrono::nanoseconds budget)
    {
        m_runBudget = budget;
        m_hasRunBudget = true;
    }
    void ClearRunBudget() { m_hasRunBudget = false; }
    // A pool for the host's calls that a real-time thread makes inside
    // CRealTimeMemoryScope(GetRealTimeMemory()): their memory never comes from the system. After
    // Setup; Shutdown releases it. False when the system refuses the address space (those calls
    // then allocate from the system).
    bool EnableRealTimeMemory(std::size_t capacity = kScriptRealTimeMemoryBytes,
                              std::size_t prefault = kScriptRealTimePrefaultBytes);
    CScriptRealTimeMemory* GetRealTimeMemory() const { return m_realTimeMemory.get(); }
    // Before a real-time thread first runs the engine, on the thread that built it: the engine's own
    // memory, large pages while compiles filled it, keeps to small pages from now on (see
    // CScriptRealTimeMemory::KeepSmallPages), so that no large page is faulted, split, collapsed or
    // moved under that thread.
    void KeepSmallPages()
    {
        if (m_engineMemory)
            m_engineMemory->KeepSmallPages();
    }

    // What stopped the last run started from outside a script.
    bool TimedOut() const { return m_timedOut; }
    bool RanOutOfMemory() const { return m_outOfMemory; }
    // The script itself asked the last run for more than a script may have: it passed
    // kScriptEngineMemoryLimit, or was refused memory for kScriptMemoryLimit (not the system's
    // refusals). A run that would do so again.
    bool RanPastItsMemoryBound() const { return (m_outOfMemory && m_stopEngineBytes > 0) || m_refusedForBound; }
    // The real-time pool had no room for what the run asked (the run was stopped).
    bool RanOutOfRealTimeMemory() const { return m_outOfRealTimeMemory; }
    // Bytes counted against kScriptMemoryLimit and kScriptEngineMemoryLimit.
    std::int64_t GetArrayMemoryUsed() const { return m_memory.arrays.load(std::memory_order_relaxed); }
    std::int64_t GetHeapMemoryUsed() const { return m_memory.heap.load(std::memory_order_relaxed); }
    std::int64_t GetEngineMemoryUsed() const { return m_memory.RunEngineBytes(); }
    // The address space the engine's own memory holds now (0 without an engine).
    std::size_t GetEngineReservedBytes() const { return m_engineMemory ? m_engineMemory->GetReservedBytes() : 0; }

    CMersenneTwister& GetRandomGenerator() { return m_random; }
    int GetAnyTypeId() const { return m_anyTypeId; }
    int GetStringTypeId() const { return m_stringTypeId; }

    // Compiles code as "<return type> _LocalScript_() {\n<code>\n;}" into module (or the module
    // "_LocalScript_"); the function (one reference) or null.
    static AngelScript::asIScriptFunction* CompileLocalFunction(AngelScript::asIScriptEngine* engine,
                                                                const char* code, int returnTypeId,
                                                                AngelScript::asIScriptModule* module);
    // Compiles and runs code; copies the return value to result by typeId. The context's state
    // is saved when a script of that context calls back. 0 when the run finished.
    static int ExecuteString(AngelScript::asIScriptEngine* engine, const char* code, void* result, int typeId,
                             AngelScript::asIScriptModule* module, AngelScript::asIScriptContext* context);

    // What one host's script runs have allocated (see kScriptMemoryLimit).
    struct MemoryBudget {
        std::atomic<std::int64_t> arrays{0};
        std::atomic<std::int64_t> engine{0};
        // Of engine, what the engine's building holds (registrations, compiled code): not the runs'.
        std::atomic<std::int64_t> built{0};
        // What the runs hold of the engine's memory (see kScriptEngineMemoryLimit).
        std::int64_t RunEngineBytes() const
        {
            return engine.load(std::memory_order_relaxed) - built.load(std::memory_order_relaxed);
        }
        // Allocated since the clock was last read: costly steps read it sooner.
        std::atomic<std::int64_t> sinceClockRead{0};
        // Held on the system heap for the scripts (see ChargeScriptHeapBytes).
        std::atomic<std::int64_t> heap{0};
        // The host's real-time memory, whose room such bytes take too.
        std::atomic<CScriptRealTimeMemory*> realTime{nullptr};
        // The engine's own memory, where the engine's allocations of the host's calls go when no
        // pool of the thread serves them (AllocateEngineMemory).
        std::atomic<CScriptRealTimeMemory*> own{nullptr};
        // Allocations refused for kScriptMemoryLimit so far.
        std::atomic<std::uint32_t> boundRefusals{0};
        // The engine's pools are gone (released, discarded or abandoned): nothing more is charged
        // to them.
        void LetPoolsGo()
        {
            realTime.store(nullptr, std::memory_order_relaxed);
            own.store(nullptr, std::memory_order_relaxed);
        }
    };

private:
    friend class CASScript;
    class CScopedLog;
    class CRunScope;

    bool StartModule();
    bool SetUpEngine();
    // compile(data)'s answer, run under the ceiling of a compile (ScriptCompileCeiling.h) unless a
    // script runs on the thread. A compile stopped there leaves the engine abandoned, with a line
    // at the section (its line) saying why, and answers -1. predictedMs: what the text's bounds
    // predict the compile costs (ScriptNesting.h).
    int WatchedCompile(int (*compile)(void* data), void* data, const char* section, int line, double predictedMs);
    void NoteFirstSection(const char* name, int line);
    void AbandonStoppedCompile(ECompileStop stop, const char* section, int line, bool inOwnMemory);
    // Returns everything of an engine no one holds anything of (see SetDiscardedWhole), at once.
    void DiscardWholeEngine();
    // The room a compile may take of the engine's memory, reserved before it, on large pages for a
    // compile predicted to take kCompileLargePagesFromMs or more (false: refused, said).
    bool ReserveCompileRoom(double predictedMs);
    // Takes note of a text refused on this thread for the compile's cost (WasCompileRefused).
    void NoteRefusedText();
    // The memory the engine's allocations come from on this thread now (see COwnMemoryScope).
    CScriptRealTimeMemory* OwnMemoryHere() const;
    // What the host knew of the engine it no longer has (its module, registrations, collector counts).
    void ForgetEngineState();
    // A snippet compiled into the module under the ceiling; null when it did not compile.
    AngelScript::asIScriptFunction* CompileWatchedSnippet(const char* code, int returnTypeId, const char* sectionName,
                                                          int lineOffset);
    // passed, unless the system refused the engine memory since it had refused refusals times
    // (ScriptMemoryRefusals): then false, and the log says so for step ("compiling the script").
    bool PassedWithMemory(std::uint64_t refusals, const char* step, bool passed);
    // A snippet of function (null: it did not compile), compiled since refusals.
    IASScript* WrapCompiled(AngelScript::asIScriptFunction* function, std::uint64_t refusals, const char* description);
    // Runs work under the host's memory budget, as a run from outside a script (its bounds, and the
    // log of what stopped it) when asRun.
    void RunInScope(void (*work)(CASEngine& host, void* data), void* data, bool asRun);
    bool RegisterGlobals();
    void OnScriptMessage(const AngelScript::asSMessageInfo* message);
    void OnScriptException(AngelScript::asIScriptContext* context);
    static void MessageCallback(const AngelScript::asSMessageInfo* message, void* host);
    static void ExceptionCallback(AngelScript::asIScriptContext* context, void* host);
    static void LineCallback(AngelScript::asIScriptContext* context, void* host);

    static void TranslateException(AngelScript::asIScriptContext* context, void* host);
    // The context the engine asks for to run a destructor outside a script: during a collection
    // ours, otherwise one with the same callbacks. Either way the destructor runs under a run's
    // bounds: the caller's run, or one of its own (kScriptReleaseTimeLimit) when the engine starts
    // it outside the host's calls.
    static AngelScript::asIScriptContext* RequestContext(AngelScript::asIScriptEngine* engine, void* host);
    static void ReturnContext(AngelScript::asIScriptEngine* engine, AngelScript::asIScriptContext* context, void* host);
    // The exception and line callbacks and the host's user data on a context of the engine.
    void SetUpContext(AngelScript::asIScriptContext* context);
    // Where a run stopped past its time: the script function and line it was in.
    void RecordStop(AngelScript::asIScriptContext* context);
    // True once the run (with a deadline) is past it: the run stops, and context (if any) is
    // named in the log and aborted.
    bool PastDeadline(AngelScript::asIScriptContext* context);
    // Whether the run has used up one of its limits; reads the processor clock only once the steady
    // clock passes the run's next look.
    bool RunLimitReached();
    void LogTimeOut() const;
    void SayTimeOut();
    // A line in the log, if any, from code the library calls or a destructor: nothing leaves it (a
    // line the system had no memory for counts as its refusal, see NoteScriptMemoryRefused).
    void Say(int type, const char* text) const noexcept;
    // The script's globals and garbage destroyed within the release time (Shutdown); false when
    // they had to be stopped. keepModules: the globals are released and the modules kept, for an
    // engine that goes whole afterwards.
    bool ReleaseScriptObjects(bool keepModules);
    // Whether the library takes the engine apart within the release's time (its cost grows with
    // the square of the script's functions); when not, a line says so.
    bool LibraryTeardownFits();
    // The collector's objects destroyed step by step until it holds nothing or finds nothing more
    // to destroy, or the run (with a deadline) is stopped; a full cycle, in time linear in them.
    void CollectGarbageStepwise();
    // What the stack of a stopped run holds, released at its end: native work sees the run stopped
    // and keeps large containers for the script's release.
    void ReleaseStoppedRunStack();
    // The containers kept by KeepForRelease, released in turn (Shutdown).
    void ReleaseKeptContainers();
    // Collector steps until maxSteps, nothing held, or limit (looked at every clockSteps steps).
    std::size_t CollectSteps(std::size_t maxSteps, std::chrono::nanoseconds limit, unsigned clockSteps);
    // A fault of a destructor the host runs on its own (a collection, a release), or an exception
    // of one the scripts run: counted by kind, the first of a kind logged at once (at the end of a
    // release), the counts when the script is released. exception: the exception's text, null for
    // a time-out. False for other faults.
    bool CountDestructorFault(AngelScript::asIScriptContext* context, const char* exception);
    // Whether the destructor context runs was stopped for time before: it is then stopped at once.
    bool StopsDestructorAtOnce(AngelScript::asIScriptContext* context);
    // See m_deepNesting.
    void NoteNestedRun();
    // Keeps a script that had to be stopped while it was released (destructorsStopped, said in the
    // log), or that the library could not take apart in time, with the memory it uses, for good;
    // its real-time pool and the room it does not use go back.
    void AbandonEngine(bool destructorsStopped);

    // Script functions.
    void ScriptPrint(const CScriptString& text);
    double ScriptRand(double min, double max);
    int ScriptSystem(const CScriptString& command);
    int ScriptSystemCapture(const CScriptString& command, CScriptString& output);
    bool ScriptExec(const CScriptString& code);
    bool ScriptExecBytecode(const IASBytecode& code);
    IASBytecode* ScriptCompile(const CScriptString& code);
    void* ScriptEval(const CScriptString& code);
    void* ScriptEvalBytecode(const IASBytecode& code);
    IASBytecode* ScriptCompileEval(const CScriptString& code);

    std::unique_ptr<AngelScript::asIJITCompiler> m_jitCompiler;
    AngelScript::asIScriptEngine* m_engine = nullptr;
    AngelScript::asIScriptContext* m_context = nullptr;
    AngelScript::asIScriptModule* m_module = nullptr;
    AngelScript::CScriptBuilder* m_builder = nullptr;
    Core::IMessageLog* m_log = nullptr;
    // The module's first section and the line it begins on: where a compile stopped at its
    // ceiling is reported.
    std::string m_firstSection;
    int m_firstSectionLine = 1;
    // What the snippet being compiled is called in messages (empty: its function's name).
    std::string m_compiledDescription;
    bool m_openGLRegistered = false;
    bool m_graphicsRegistered = false;
    bool m_guiRegistered = false;
    int m_anyTypeId = 0;
    int m_stringTypeId = 0;
    CMersenneTwister m_random;
    MemoryBudget m_memory;
    std::atomic<bool> m_abortRequested{false};
    int m_runDepth = 0;
    // A collection runs: the engine's requests for a context get ours, once at a time.
    bool m_lendContext = false;
    // The host's own runs of destructors whose faults are counted by kind.
    enum class EDestructorRuns { kNone, kCollecting, kReleasing };
    EDestructorRuns m_destructorRuns = EDestructorRuns::kNone;
    CDestructorFaults m_destructorFaults;
    // The object whose destructor was last stopped at once, until its run ends.
    const void* m_objectStoppedAtOnce = nullptr;
    // The collector's pace: the objects it was given and the real-time pool's bytes in use as last
    // seen, the steps owed, the objects that came since the last pass over what it holds, and the
    // looks since the last that came.
    std::uint32_t m_garbageSeen = 0;
    std::size_t m_garbageUsedSeen = 0;
    std::size_t m_garbageOwed = 0;
    std::size_t m_garbageSincePass = 0;
    unsigned m_garbageQuietLooks = 0;
    std::atomic<bool> m_stopCollection{false};
    bool m_contextLent = false;
    // The engine's contexts lent out for destructors, and the run the first of them began when
    // no call of the host ran.
    int m_requestedContexts = 0;
    bool m_destructorRun = false;
    // A destructor run since the host's last call had to be stopped; a time-out was logged.
    bool m_destructorsStopped = false;
    bool m_timeOutSaid = false;
    MemoryBudget* m_budgetBeforeDestructors = nullptr;
    // What the host does while its own runs are not the script's calls ("releasing the script"),
    // for the log; and where the last run past its time stopped.
    const char* m_phase = nullptr;
    // (copied: a snippet's function may be gone when the run ends).
    bool m_stopRecorded = false;
    char m_stopPlace[512] = {};
    char m_stopName[256] = {};
    const char* m_stopPhase = nullptr;
    bool m_hasDeadline = false;
    // The run has a limit: the caller's (m_deadline), its own (m_runLimit: the least of the run
    // time limit, the budget and a run of destructors' limit, all from its start), or both.
    bool m_runHasDeadline = false;
    bool m_runUsesDeadline = false;
    bool m_runHasOwnLimit = false;
    CScriptTimeLimit m_runLimit;
    std::chrono::nanoseconds m_runOwnLimit{0};
    // When the steady clock must next be compared with the processor clock.
    std::chrono::steady_clock::time_point m_runLook;
    std::chrono::nanoseconds m_runTimeLimit{0};
    bool m_hasRunBudget = false;
    std::chrono::nanoseconds m_runBudget{0};
    bool m_timedOut = false;
    bool m_outOfMemory = false;
    bool m_outOfRealTimeMemory = false;
    std::unique_ptr<CScriptRealTimeMemory> m_realTimeMemory;
    // Where the engine and what it builds live (see COwnMemoryScope).
    std::unique_ptr<CScriptRealTimeMemory> m_engineMemory;
    // The module's compile tally, which the engine deletes with the module (ours to delete when the
    // engine is discarded).
    CScriptCompileTally* m_compileTally = nullptr;
    bool m_discardWhole = false;
    // The CKeptRoomScopes that live: until the last ends, the engine's memory keeps its room.
    int m_keptRoomScopes = 0;
    // What the engine's memory does not hold goes back to the system, unless a CKeptRoomScope
    // keeps the room for what follows; only outside every memory scope (never on the audio thread).
    void GiveBackUnusedRoom();
    // How deep the thread is in the engine's building (COwnMemoryScope).
    int m_buildDepth = 0;
    // The run is the first since Setup: what stops it is told as the first call's.
    bool m_firstRun = false;
    // Runs nested deeper than the library's data of a thread has room for: that data may have grown
    // into the engine's memory or a pool (see PrepareLibraryThreadData), which then cannot go whole.
    bool m_deepNesting = false;
    // The engine memory the runs held when one was stopped past kScriptEngineMemoryLimit (0: the
    // system refused memory instead).
    std::int64_t m_stopEngineBytes = 0;
    // The budget's refusals when the outermost run began, and whether it saw any.
    std::uint32_t m_boundRefusalsAtRunStart = 0;
    bool m_refusedForBound = false;
    bool m_compileRefused = false;
    // The sections of the last compile, kept past an engine it took with it.
    std::vector<std::string> m_compiledSections;
    ECompileStop m_lastCompileStop{};
    // A script of the engine ran since Setup; snippets of it are held.
    bool m_engineRan = false;
    std::size_t m_heldSnippets = 0;
    unsigned m_steps = 0;
    // The thread's refusals of engine memory when the outermost run began (ScriptMemoryRefusals).
    std::uint64_t m_refusalsAtRunStart = 0;
    // That thread's counter while the run lasts (null between runs).
    const std::uint64_t* m_runRefusals = nullptr;
    CScriptTimeLimit m_deadline;
    std::size_t m_nativeWorkPending = 0;
    // The script is being released (ReleaseScriptObjects): a stop there abandons it.
    bool m_releasing = false;
    bool m_releasingStoppedStack = false;
    // Containers whose release a stopped run left (KeepForRelease): a stopped run keeps one per
    // container it was releasing, the containers that hold it among them.
    struct SKeptContainer {
        void* object;
        AngelScript::asITypeInfo* type;
    };
    static constexpr std::size_t kMaxKeptContainers = 64;
    std::array<SKeptContainer, kMaxKeptContainers> m_kept{};
    std::size_t m_keptCount = 0;
};

// The module and section of compiled snippets; messages name the snippet instead.
inline constexpr const char* kLocalScriptName = "_LocalScript_";

// The file of a section: a section "file#3" (the third script of a skin file, each compiled on its
// own) is a place in file. section: not null.
std::string_view ScriptFileOfSection(const char* section);

// The level of context's call stack that runs the script's own code: the first whose function has
// a place in a file (not one of the library's stubs, such as "$fact", an array type's factory, nor
// the registered function that called a nested run); the stack's size when there is none.
AngelScript::asUINT ScriptCodeLevel(AngelScript::asIScriptContext* context);

// The user data slot of an engine host's contexts that holds the host (a CASEngine).
inline constexpr AngelScript::asPWORD kEngineHostUserData = 0xC0DE5C18;

// The user data slot of a snippet's function that holds its description (a std::string).
inline constexpr AngelScript::asPWORD kScriptDescriptionUserData = 0xC0DE5C17;

// The compiled snippet of a CASEngine.
class CASEngine::CASScript : public IASScript {
public:
    // Takes over one reference to function; a description (may be null) names it in messages.
    CASScript(AngelScript::asIScriptFunction* function, CASEngine& host, const char* description = nullptr)
        : m_function(function), m_host(&host), m_description(description ? description : "")
    {
        ++host.m_heldSnippets;
        if (m_function && !m_description.empty())
            m_function->SetUserData(&m_description, kScriptDescriptionUserData);
    }
    ~CASScript() override;
    CASScript(const CASScript&) = delete;
    CASScript& operator=(const CASScript&) = delete;

    bool Execute(Core::IMessageLog* log) override;
    bool Evaluate(void* result, int typeId, Core::IMessageLog* log) override;

    AngelScript::asIScriptFunction* GetFunction() const { return m_function; }

private:
    int Run(bool& statePushed);

    AngelScript::asIScriptFunction* m_function;
    CASEngine* m_host;
    std::string m_description;
};

// Wraps an "eval" text: unchanged when it contains "return", else "return any(<text>);" without
// a final ';' of the text.
std::string WrapEvalText(std::string_view text);

} // namespace Corvel::AngelScriptEngine
