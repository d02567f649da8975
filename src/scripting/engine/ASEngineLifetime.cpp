// Where an engine host's engine lives and how it goes (see ASEngine.h for the whole mechanism): its
// own memory and the real-time pool, the room and the watch of each compile, and the release that
// lets the engine go whole with its memory, or has the library take it apart where that fits.

#include "scripting/engine/ASEngine.h"

#include "platform/memory/ReservedMemory.h"
#include "scripting/engine/ASEngineRunScope.h"
#include "scripting/types/ScriptArrayRegistration.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/compile/ScriptNesting.h"

#include <angelscript/scriptbuilder.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// Besides the ceiling's bytes, the room of a compile keeps what the ceiling keeps free past them.
constexpr std::size_t kCompileRoomMargin = std::size_t{16} << 20;

// The library takes an engine apart in time that grows with the square of the script functions it
// holds (each that was the first of its signature is looked for among all the others): measured,
// some 8 ns for each pair. A release takes it apart only within its own time.
constexpr double kTeardownSecondsPerFunctionPair = 8e-9;

// The script functions of module: its own, its types' methods and behaviours, and its types'
// virtual stubs, as the library holds them.
std::size_t CountScriptFunctions(asIScriptModule* module)
{
    std::size_t count = module->GetFunctionCount() + module->GetGlobalVarCount();
    for (asUINT i = 0; i < module->GetObjectTypeCount(); ++i) {
        const asITypeInfo* type = module->GetObjectTypeByIndex(i);
        count += 2 * std::size_t{type->GetMethodCount()} + type->GetBehaviourCount() + type->GetFactoryCount();
    }
    return count;
}

std::atomic<std::size_t> s_releasedWhole{0};

} // namespace

std::size_t CASEngine::ReleasedWholeCount() noexcept
{
    return s_releasedWhole.load(std::memory_order_relaxed);
}

bool HasRoomForTheLibrary(Core::IMessageLog* log)
{
    if (Platform::CReservedMemory::CanReserve(kScriptCompileHeadroomBytes) && PrepareScriptMemoryReserve())
        return true;
    if (log)
        log->LogMessage(0, "Error: not enough memory left to compile the script", 0);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The engine's own memory

CASEngine::COwnMemoryScope::COwnMemoryScope(CASEngine& host) : m_host(host), m_scope(host.OwnMemoryHere())
{
    // Only the outermost scope outside a run: a compile a script asks for is the script's doing.
    m_charges = host.m_runDepth == 0 && host.m_buildDepth == 0;
    if (m_charges) {
        host.m_buildDepth = 1;
        m_engineBefore = host.m_memory.engine.load(std::memory_order_relaxed);
    }
}

CASEngine::COwnMemoryScope::~COwnMemoryScope()
{
    if (!m_charges)
        return;
    m_host.m_buildDepth = 0;
    const std::int64_t grown = m_host.m_memory.engine.load(std::memory_order_relaxed) - m_engineBefore;
    m_host.m_memory.built.fetch_add(grown, std::memory_order_relaxed);
}

void CASEngine::NoteNestedRun()
{
    // A margin below the room PrepareLibraryThreadData makes: the destructors a run starts nest too.
    constexpr int kDeepNesting = 128;
    if (m_runDepth + m_requestedContexts > kDeepNesting)
        m_deepNesting = true;
}

CASEngine::CCallScope::CCallScope(CASEngine& host) : m_previous(ExchangeScriptBudget(&host.m_memory))
{
    if (!m_previous)
        PrepareLibraryThreadData();
}

CASEngine::CCallScope::~CCallScope()
{
    ExchangeScriptBudget(m_previous);
    if (!m_previous && !CRealTimeMemoryScope::OnRealTimeThread())
        ShortenLibraryDeclarationBuffer();
}

CScriptRealTimeMemory* CASEngine::OwnMemoryHere() const
{
    // A run's memory is the run's (its thread's pool on the audio thread, the engine's elsewhere).
    CScriptRealTimeMemory* current = CRealTimeMemoryScope::Current();
    return current ? current : m_engineMemory.get();
}

bool CASEngine::EnableRealTimeMemory(std::size_t capacity, std::size_t prefault)
{
    m_memory.realTime.store(nullptr, std::memory_order_relaxed);
    m_realTimeMemory = CScriptRealTimeMemory::Create(capacity, prefault);
    m_memory.realTime.store(m_realTimeMemory.get(), std::memory_order_relaxed);
    return m_realTimeMemory != nullptr;
}

bool CASEngine::Setup(Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    Shutdown();
    m_compileRefused = false;
    m_compiledSections.clear();
    // The library's first entry allocates its thread manager: the reserve serves what the system
    // refuses there, as everywhere in the library.
    PrepareScriptMemoryReserve();
    PrepareEngineLibrary();
    CBudgetScope budget(m_memory);
    if (!HasRoomForTheLibrary(m_log))
        return false;
    m_engineMemory = CScriptRealTimeMemory::CreateForEngine(kScriptEngineMemoryCapacity);
    m_memory.own.store(m_engineMemory.get(), std::memory_order_relaxed);
    if (!m_engineMemory) {
        if (m_log)
            m_log->LogMessage(0, "Error: the system ran out of memory while setting up the script engine", 0);
        return false;
    }
    COwnMemoryScope own(*this);
    const std::uint64_t refusals = ScriptMemoryRefusals();
    return PassedWithMemory(refusals, "setting up the script engine", SetUpEngine());
}

// ---------------------------------------------------------------------------------------------
// A compile

bool CASEngine::ReserveCompileRoom(double predictedMs)
{
    if (predictedMs >= kCompileLargePagesFromMs)
        m_engineMemory->TakeLargePages();
    // What the ceiling lets the compile take, with its margin, within what the memory may hold.
    const auto ceiling = static_cast<std::size_t>(std::max<std::int64_t>(GetScriptCompileCeiling().bytes, 0));
    const std::size_t capacity = m_engineMemory->GetCapacity();
    const std::size_t room = std::min(ceiling, capacity) + kCompileRoomMargin;
    if (m_engineMemory->ReserveRoom(std::min(room, capacity)))
        return true;
    if (m_log)
        m_log->LogMessage(0, "Error: not enough memory left to compile the script", 0);
    return false;
}

int CASEngine::WatchedCompile(int (*compile)(void* data), void* data, const char* section, int line, double predictedMs)
{
    // A compile a running script asked for is not stopped: the script's engine would be abandoned
    // under it. The script's own bounds hold that one.
    if (m_runDepth != 0 || asGetActiveContext() || !m_engineMemory)
        return compile(data);
    struct SCall {
        int (*compile)(void* data);
        void* data;
        int result;
    } call{compile, data, -1};
    ECompileStop stop = ECompileStop::kNone;
    bool inOwnMemory = false;
    {
        // Only for the compile: a stopped one may take this memory with it, and no scope of the
        // thread may be left pointing at it then.
        COwnMemoryScope own(*this);
        inOwnMemory = CRealTimeMemoryScope::Current() == m_engineMemory.get();
        // The room first, so that the system cannot refuse the compile what the ceiling allows.
        if (inOwnMemory && !ReserveCompileRoom(predictedMs))
            return -1;
        stop = RunWatchedCompile(
            [](void* pending) {
                auto& call = *static_cast<SCall*>(pending);
                call.result = call.compile(call.data);
            },
            &call, *m_engineMemory);
        // What the compile did not keep goes back to the system, the room with it (when the room is
        // not kept for what follows).
        if (stop == ECompileStop::kNone && inOwnMemory && m_keptRoomScopes == 0)
            m_engineMemory->GiveBackUnused();
    }
    m_lastCompileStop = stop;
    if (stop == ECompileStop::kNone)
        return call.result;
    m_compileRefused = true;
    AbandonStoppedCompile(stop, section, line, inOwnMemory);
    return -1;
}

void CASEngine::AbandonStoppedCompile(ECompileStop stop, const char* section, int line, bool inOwnMemory)
{
    asSMessageInfo message{};
    message.section = section ? section : "";
    message.row = line;
    message.col = 1;
    message.type = asMSGTYPE_ERROR;
    const std::string said = DescribeCompileStop(stop);
    message.message = said.c_str();
    OnScriptMessage(&message);
    // The engine is left as the compile left it, its locks perhaps held: nothing of it is called
    // again, not even to release it. A fresh engine (Setup) serves the next load.
    if (m_discardWhole && !m_engineRan && m_heldSnippets == 0 && inOwnMemory &&
        CRealTimeMemoryScope::Current() != m_engineMemory.get()) {
        DiscardWholeEngine();
        NoteDiscardedCompile();
    } else {
        // Kept with what it holds, and no more: the room the compile did not reach goes back.
        if (inOwnMemory && CRealTimeMemoryScope::Current() != m_engineMemory.get())
            m_engineMemory->GiveBackUnused();
        SAbandonedCompile abandoned;
        abandoned.engine = m_engine;
        abandoned.context = m_context;
        abandoned.builder = m_builder;
        abandoned.jitCompiler = std::move(m_jitCompiler);
        abandoned.realTimeMemory = std::move(m_realTimeMemory);
        abandoned.engineMemory = std::move(m_engineMemory);
        abandoned.tally.reset(m_compileTally);
        KeepAbandonedCompile(std::move(abandoned));
    }
    m_engine = nullptr;
    m_context = nullptr;
    m_builder = nullptr;
    m_keptCount = 0;
    m_memory.LetPoolsGo();
    m_memory.engine.store(0, std::memory_order_relaxed);
    m_memory.built.store(0, std::memory_order_relaxed);
    m_memory.arrays.store(0, std::memory_order_relaxed);
    m_memory.heap.store(0, std::memory_order_relaxed);
    ForgetEngineState();
}

// ---------------------------------------------------------------------------------------------
// The release

void CASEngine::Shutdown()
{
    // Whole only where nothing of the engine is held outside it, and no scope of this thread uses
    // its memory.
    bool whole = m_engine && m_discardWhole && m_heldSnippets == 0 && m_engineMemory && !m_deepNesting &&
                 !asGetActiveContext() && !CRealTimeMemoryScope::Current();
    bool taken = false;
    {
        CBudgetScope budget(m_memory);
        // The library's way takes the modules apart with their globals: a script too large for it
        // keeps them, its globals released as a whole engine's are.
        const bool libraryFits = !m_engine || whole || LibraryTeardownFits();
        if (m_engine && !ReleaseScriptObjects(whole || !libraryFits))
            AbandonEngine(true);
        // What the add-ons keep of the engine's types outside its memory goes back first.
        if (m_engine && whole)
            whole = ReleaseArrayCaches(m_engine);
        if (m_engine && !whole && !libraryFits)
            AbandonEngine(false);
        if (m_engine && whole) {
            DiscardWholeEngine();
            s_releasedWhole.fetch_add(1, std::memory_order_relaxed);
            taken = true;
        }
        if (m_context) {
            m_context->Release();
            m_context = nullptr;
        }
        if (m_engine) {
            m_engine->Release();
            m_engine = nullptr;
        }
    }
    if (!taken) {
        // Only now: the engine released its functions' code through the compiler.
        m_jitCompiler.reset();
        // And its memory: what is still in the pools was the engine's.
        m_memory.LetPoolsGo();
        m_realTimeMemory.reset();
        m_engineMemory.reset();
        delete m_builder;
        m_builder = nullptr;
    }
    m_memory.heap.store(0, std::memory_order_relaxed);
    m_memory.engine.store(0, std::memory_order_relaxed);
    m_memory.built.store(0, std::memory_order_relaxed);
    ForgetEngineState();
    CleanupLibraryThreadData();
}

bool CASEngine::LibraryTeardownFits()
{
    std::size_t functions = 0;
    for (asUINT i = 0; i < m_engine->GetModuleCount(); ++i)
        if (asIScriptModule* module = m_engine->GetModuleByIndex(i))
            functions += CountScriptFunctions(module);
    const double seconds = kTeardownSecondsPerFunctionPair * static_cast<double>(functions) * static_cast<double>(functions);
    if (seconds <= std::chrono::duration<double>(kScriptReleaseTimeLimit).count())
        return true;
    CStackText text;
    text.Append("Error: the script's ");
    text.Append(functions);
    text.Append(" functions would take the script library longer than the release's time to take apart: the "
                "script is kept with its memory");
    Say(0, text.Get());
    return false;
}

void CASEngine::DiscardWholeEngine()
{
    // The context first, as any release of it: it frees its stack and holds the engine no more.
    if (m_context) {
        m_context->Release();
        m_context = nullptr;
    }
    // What is ours goes as ours always does: none of it calls the engine as it goes (the builder
    // and the tally only point at it; the JIT compiler frees its own code, which nothing runs).
    delete m_builder;
    m_builder = nullptr;
    delete m_compileTally;
    m_compileTally = nullptr;
    m_jitCompiler.reset();
    // The engine's hold on the library's thread manager, which its destructor would give back.
    asUnprepareMultithread();
    m_engine = nullptr;
    // The library's data of this thread is the system's (PrepareLibraryThreadData); what it grew
    // past that since, should it lie in the engine's memory, goes first.
    CleanupLibraryThreadData();
    // And everything the engine made, at once: the real-time pool holds only the engine's.
    m_memory.LetPoolsGo();
    CScriptRealTimeMemory::Discard(std::move(m_realTimeMemory));
    CScriptRealTimeMemory::Discard(std::move(m_engineMemory));
}

void CASEngine::ForgetEngineState()
{
    m_deepNesting = false;
    m_module = nullptr;
    m_compileTally = nullptr;
    m_engineRan = false;
    m_openGLRegistered = false;
    m_graphicsRegistered = false;
    m_guiRegistered = false;
    // A new engine counts its collector's objects from nothing.
    m_garbageSeen = 0;
    m_garbageUsedSeen = 0;
    m_garbageOwed = 0;
    m_garbageSincePass = 0;
    m_garbageQuietLooks = 0;
    m_destructorFaults.Clear();
}

} // namespace Corvel::AngelScriptEngine
