#include "scripting/engine/ASEngine.h"

#include "platform/files/Files.h"
#include "platform/memory/LeakChecker.h"
#include "platform/memory/ReservedMemory.h"
#include "scripting/library/ASEngineMath.h"
#include "scripting/engine/ASEngineRunScope.h"
#include "scripting/types/ScriptArrayRegistration.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/types/ScriptDictionaryRegistration.h"
#include "scripting/library/ScriptFileAddOn.h"
#include "scripting/memory/ScriptMemory.h"
#include "scripting/compile/ScriptNesting.h"
#include "scripting/types/ScriptString.h"
#include "scripting/types/ScriptStringSplit.h"
#include "scripting/memory/ScriptThreadData.h"
#include "scripting/types/ScriptUTF8.h"
#include "scripting/library/ScriptXmlNode.h"
#include "scripting/jit/ScriptJIT.h"

#include <algorithm>

#include <angelscript/datetime.h>
#include <angelscript/scriptany.h>
#include <angelscript/scriptarray.h>
#include <angelscript/scriptbuilder.h>
#include <angelscript/scripthandle.h>
#include <angelscript/scripthelper.h>
#include <angelscript/scriptstdstring.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// The budget of the engine host whose call runs on this thread, if any.
thread_local CASEngine::MemoryBudget* t_budget = nullptr;

// The library's and the array add-on's allocations (ScriptMemory.h: on a real-time thread from its
// pool). They keep no header: memory allocated before these were installed, by another user of the
// library or after unload is plain malloc memory all the same. Only allocations and frees on a
// thread inside a host's call are counted, so the count is approximate; it never lets a host's
// scripts go far past the bound.
std::int64_t UsableSize(void* memory)
{
    return static_cast<std::int64_t>(ScriptMemorySize(memory));
}

// A context's stack is a block of whole pages (kInitialScriptStackBytes, doubled as it grows): taken
// aligned to a page, the frame of a run, at the top of the block, sits at the top of a page, so that
// none of its variables straddles two pages, where each store of compiled code would stall.
constexpr std::size_t kPageBytes = 4096;
static_assert(kInitialScriptStackBytes % kPageBytes == 0);

void* EngineAlloc(std::size_t size)
{
    // Before the block is made: a compile stopped here leaves none behind.
    NoteCompileAllocation(size);
    CCompileCallbackScope ours;
    const bool wholePages = size >= kPageBytes && size % kPageBytes == 0;
    // Inside a host's call the engine's own memory serves it where no pool of the thread does.
    void* memory = AllocateEngineMemory(size, wholePages ? kPageBytes : alignof(std::max_align_t),
                                        t_budget ? t_budget->own.load(std::memory_order_relaxed) : nullptr);
    if (memory && t_budget) {
        t_budget->engine.fetch_add(UsableSize(memory), std::memory_order_relaxed);
        t_budget->sinceClockRead.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    }
    return memory;
}

void EngineFree(void* memory)
{
    CCompileCallbackScope ours;
    if (memory && t_budget)
        t_budget->engine.fetch_sub(UsableSize(memory), std::memory_order_relaxed);
    FreeEngineMemory(memory, t_budget ? t_budget->own.load(std::memory_order_relaxed) : nullptr);
}

std::int64_t ClampedLoad(const std::atomic<std::int64_t>& counter)
{
    return std::max<std::int64_t>(counter.load(std::memory_order_relaxed), 0);
}

// Arrays can be refused: the add-on raises "Out of memory" in the script.
void* ArrayAlloc(std::size_t size)
{
    if (t_budget && !CEssentialScriptMemoryScope::IsActive()) {
        const std::int64_t used = ClampedLoad(t_budget->arrays) + ClampedLoad(t_budget->heap);
        if (used > static_cast<std::int64_t>(kScriptMemoryLimit) ||
            size > kScriptMemoryLimit - static_cast<std::size_t>(used)) {
            t_budget->boundRefusals.fetch_add(1, std::memory_order_relaxed);
            return nullptr;
        }
    }
    void* memory = AllocateScriptMemory(size, alignof(std::max_align_t), EScriptSystemHeap::kMalloc,
                                        EScriptPoolUse::kRefusable);
    if (memory && t_budget) {
        t_budget->arrays.fetch_add(UsableSize(memory), std::memory_order_relaxed);
        t_budget->sinceClockRead.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
    }
    return memory;
}

void ArrayFree(void* memory)
{
    if (memory && t_budget)
        t_budget->arrays.fetch_sub(UsableSize(memory), std::memory_order_relaxed);
    FreeScriptMemory(memory, EScriptSystemHeap::kMalloc);
}

} // namespace

bool ChargeScriptHeapBytes(std::size_t bytes) noexcept
{
    CASEngine::MemoryBudget* budget = t_budget;
    if (!budget)
        return true;
    const auto used = static_cast<std::size_t>(ClampedLoad(budget->arrays) + ClampedLoad(budget->heap));
    if (used > kScriptMemoryLimit || bytes > kScriptMemoryLimit - used) {
        budget->boundRefusals.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    CScriptRealTimeMemory* realTime = budget->realTime.load(std::memory_order_relaxed);
    if (realTime && !realTime->ChargeHeapBytes(bytes))
        return false;
    budget->heap.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
    budget->sinceClockRead.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
    return true;
}

CASEngine::MemoryBudget* ExchangeScriptBudget(CASEngine::MemoryBudget* budget) noexcept
{
    CASEngine::MemoryBudget* previous = t_budget;
    t_budget = budget;
    return previous;
}

void ReleaseScriptHeapBytes(std::size_t bytes) noexcept
{
    CASEngine::MemoryBudget* budget = t_budget;
    if (!budget || bytes == 0)
        return;
    budget->heap.fetch_sub(static_cast<std::int64_t>(bytes), std::memory_order_relaxed);
    if (CScriptRealTimeMemory* realTime = budget->realTime.load(std::memory_order_relaxed))
        realTime->ReleaseHeapBytes(bytes);
}

namespace {

void PlainFree(void* memory)
{
    std::free(memory);
}

std::atomic<bool> s_engineLibraryReady{false};

// AngelScript's memory functions and thread manager are installed once, before the first engine,
// and let go at unload (the library may stay loaded for another user). With them comes a bare
// engine of the process's own, made outside every host's memory, whose contexts the library refuses
// to prepare for any other engine's functions (see ReleaseGlobalsOf).
struct CEngineLibraryPreparation {
    CEngineLibraryPreparation()
    {
        asSetGlobalMemoryFunctions(&EngineAlloc, &EngineFree);
        CScriptArray::SetMemoryFunctions(&ArrayAlloc, &ArrayFree);
        asPrepareMultithread();
        CRealTimeMemoryScope system(nullptr);
        CASEngine::MemoryBudget* budget = ExchangeScriptBudget(nullptr);
        foreign = asCreateScriptEngine(ANGELSCRIPT_VERSION);
        ExchangeScriptBudget(budget);
        s_engineLibraryReady.store(foreign != nullptr, std::memory_order_release);
    }
    ~CEngineLibraryPreparation()
    {
        s_engineLibraryReady.store(false, std::memory_order_release);
        if (foreign)
            foreign->ShutDownAndRelease();
        // The library frees the data of this thread alone as its thread manager goes; the threads
        // that ran scripts live on in the host.
        CleanupLibraryThreadData();
        ReleaseOtherThreadsLibraryData();
        asUnprepareMultithread();
        // An engine kept for good holds the thread manager still, which only the library's data
        // (gone with the module) points at.
        Platform::AddLeakCheckerRootBlock(asGetThreadManager());
        CScriptArray::SetMemoryFunctions(&std::malloc, &PlainFree);
        asResetGlobalMemoryFunctions();
    }
    asIScriptEngine* foreign = nullptr;
};

CEngineLibraryPreparation& EngineLibrary()
{
    static CEngineLibraryPreparation preparation;
    return preparation;
}

// Copies the return value of a prepared and executed context to result (see ExecuteString).
int CopyReturnValue(asIScriptEngine* engine, asIScriptContext* context, void* result, int typeId)
{
    void* address = context->GetAddressOfReturnValue();
    if (typeId & asTYPEID_OBJHANDLE) {
        if (!address)
            return -1;
        void* object = *static_cast<void**>(address);
        *static_cast<void**>(result) = object;
        if (object)
            engine->AddRefScriptObject(object, engine->GetTypeInfoById(typeId));
        return 0;
    }
    if (typeId & asTYPEID_MASK_OBJECT) {
        if (!address)
            return -1;
        return engine->AssignScriptObject(result, address, engine->GetTypeInfoById(typeId));
    }
    if (!address)
        return -1;
    const int size = engine->GetSizeOfPrimitiveType(typeId);
    if (size <= 0)
        return -1;
    std::memcpy(result, address, static_cast<std::size_t>(size));
    return 0;
}

// Each module holds the tally of the compile its sections share (ScriptNesting.h); the engine
// deletes it with the module.
constexpr asPWORD kCompileTallyUserData = 0xC0DE5C19;

void DeleteCompileTally(asIScriptModule* module)
{
    delete static_cast<CScriptCompileTally*>(module->GetUserData(kCompileTallyUserData));
}

CScriptCompileTally* CompileTallyOf(asIScriptModule* module)
{
    return module ? static_cast<CScriptCompileTally*>(module->GetUserData(kCompileTallyUserData)) : nullptr;
}

// The module's tally, or for a module made elsewhere one of the caller's that bounds this section.
CScriptCompileTally& CompileTallyOr(asIScriptModule* module, CScriptCompileTally& alone)
{
    CScriptCompileTally* tally = CompileTallyOf(module);
    return tally ? *tally : alone;
}

// The bound the last text refused on this thread passed: a refusal for the compile's cost is
// remembered by the host that asked.
thread_local EScriptTextBound t_lastRefusedBound = EScriptTextBound::kNone;

void ReportTextExcess(asIScriptEngine* engine, const char* section, const SScriptTextExcess& excess)
{
    t_lastRefusedBound = excess.bound;
    const std::string where = excess.section.empty() ? std::string(section) : excess.section;
    engine->WriteMessage(where.c_str(), excess.line, excess.column, asMSGTYPE_ERROR,
                         DescribeScriptTextBound(excess.bound).c_str());
}

// Refuses text past what the compiler can follow or get through in time, with an error where it
// passes the bound.
bool WithinCompileBounds(asIScriptEngine* engine, CScriptCompileTally& tally, const char* section,
                         std::string_view text, int lineOffset)
{
    const SScriptTextExcess excess = tally.AddSection(section, text, lineOffset);
    if (excess.bound == EScriptTextBound::kNone)
        return true;
    ReportTextExcess(engine, section, excess);
    return false;
}

// Script files, the first and every one it includes, are read through one bounded reader that takes
// only regular files: a script naming a FIFO or a device must not stall the load.
constexpr std::int64_t kMaxScriptFileSize = 16 << 20;

int AddScriptFileSection(CScriptBuilder& builder, const std::string& path)
{
    std::string text;
    const char* problem = nullptr;
    switch (Platform::ReadRegularFile(path.c_str(), kMaxScriptFileSize, text)) {
    case Platform::EFileReadResult::kRead: {
        CScriptCompileTally alone;
        CScriptCompileTally& tally = CompileTallyOr(builder.GetModule(), alone);
        if (!WithinCompileBounds(builder.GetEngine(), tally, path.c_str(), text, 0))
            return -1;
        return builder.AddSectionFromMemory(path.c_str(), text.c_str(), static_cast<unsigned>(text.size()));
    }
    case Platform::EFileReadResult::kMissing: problem = "script file not found"; break;
    case Platform::EFileReadResult::kNotRegular: problem = "not a regular file, not read"; break;
    case Platform::EFileReadResult::kTooLarge: problem = "script file larger than 16 MB, not read"; break;
    case Platform::EFileReadResult::kFailed: problem = "script file could not be read"; break;
    }
    builder.GetEngine()->WriteMessage(path.c_str(), 0, 0, asMSGTYPE_ERROR, problem);
    return -1;
}

// An include names a file relative to the folder of the file that includes it.
int IncludeScriptFile(const char* include, const char* from, CScriptBuilder* builder, void*)
{
    std::string path = include ? include : "";
    if (!path.empty() && path[0] != '/' && from) {
        const std::string including = from;
        const std::size_t slash = including.find_last_of("/\\");
        if (slash != std::string::npos)
            path = including.substr(0, slash + 1) + path;
    }
    return AddScriptFileSection(*builder, path);
}

} // namespace

void PrepareEngineLibrary()
{
    EngineLibrary();
}

void ShortenLibraryDeclarationBuffer() noexcept
{
    // Declarations of 11 characters or fewer go in the buffer's own bytes, and a longer buffer of
    // before goes back to where it came from.
    if (!s_engineLibraryReady.load(std::memory_order_acquire))
        return;
    if (asIScriptEngine* foreign = EngineLibrary().foreign) {
        CSystemMemoryScope system;
        foreign->GetTypeDeclaration(asTYPEID_INT32);
    }
}

asIScriptContext* CreateForeignContext()
{
    asIScriptEngine* foreign = EngineLibrary().foreign;
    return foreign ? foreign->CreateContext() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// CASEngine


CASEngine::CASEngine()
{
    // Calendar seconds modulo 4294967295 (not 2^32).
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    m_random.Seed(static_cast<std::uint32_t>(now % 4294967295ull));
}

CASEngine::~CASEngine()
{
    Shutdown();
}

void CASEngine::RunInScope(void (*work)(CASEngine& host, void* data), void* data, bool asRun)
{
    if (asRun) {
        CRunScope run(*this);
        work(*this, data);
        return;
    }
    // The collector's own lists are the engine's, in its memory off the audio thread.
    CBudgetScope budget(m_memory);
    work(*this, data);
}

bool CASEngine::PassedWithMemory(std::uint64_t refusals, const char* step, bool passed)
{
    if (ScriptMemoryRefusals() == refusals)
        return passed;
    // The engine had what it asked for, from the reserve: it is whole, but the step is not done.
    if (m_log) {
        const std::string text = std::string("Error: the system ran out of memory while ") + step;
        m_log->LogMessage(0, text.c_str(), 0);
    }
    return false;
}

bool CASEngine::SetUpEngine()
{
    if (std::strstr(asGetLibraryOptions(), "AS_MAX_PORTABILITY")) {
        // The registrations below use the native calling conventions of this platform.
        if (m_log)
            m_log->LogMessage(0, "Error: the script library has no native calling conventions", 0);
        return false;
    }

    m_engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!m_engine)
        return false;
    if (m_engine->SetMessageCallback(asFUNCTION(MessageCallback), this, asCALL_CDECL) < 0)
        return false;
    m_engine->SetTranslateAppExceptionCallback(asFUNCTION(TranslateException), this, asCALL_CDECL);

    m_engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, false);
    m_engine->SetEngineProperty(asEP_ALLOW_UNSAFE_REFERENCES, true);
    m_engine->SetEngineProperty(asEP_BUILD_WITHOUT_LINE_CUES, true);
    m_engine->SetEngineProperty(asEP_OPTIMIZE_BYTECODE, true);
    m_engine->SetEngineProperty(asEP_USE_CHARACTER_LITERALS, true);
    // Global initialisers run in our context (Build), under its callbacks and bounds.
    m_engine->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
    // Endless recursion ends in a script exception instead of taking the process's memory.
    m_engine->SetEngineProperty(asEP_MAX_CALL_STACK_SIZE, kMaxScriptCallDepth);
    m_engine->SetEngineProperty(asEP_MAX_STACK_SIZE, kMaxScriptStackBytes);
    // The context's first stack block is made with its first run (a load's): room enough that
    // later calls, a DSP script's blocks on the audio thread among them, do not add blocks.
    m_engine->SetEngineProperty(asEP_INIT_STACK_SIZE, kInitialScriptStackBytes);
    const int accessorMode = m_engine->SetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE, 2);
    if (accessorMode < 0)
        return false;
    // Scripts run as machine code unless the interpreter is asked for; the compiler translates each
    // function as it is built and hands what it does not translate back to the virtual machine.
    m_jitCompiler = CreateScriptJITCompiler(GetScriptJITMode());
    if (m_jitCompiler) {
        m_engine->SetEngineProperty(asEP_INCLUDE_JIT_INSTRUCTIONS, true);
        m_engine->SetJITCompiler(m_jitCompiler.get());
    }

    if (!RegisterScriptString(m_engine))
        return false;
    if (!RegisterBoundedScriptArray(m_engine, &ArrayAlloc, &ArrayFree))
        return false;
    if (!RegisterScriptStringSplitJoin(m_engine))
        return false;
    RegisterScriptMathDouble(m_engine);
    RegisterScriptDateTime(m_engine);
    if (!RegisterBudgetedScriptFile(m_engine))
        return false;
    if (!RegisterBudgetedScriptFileSystem(m_engine))
        return false;
    RegisterScriptHandle(m_engine);
    RegisterScriptAny(m_engine);
    if (!RegisterBudgetedDictionary(m_engine))
        return false;
    RegisterExceptionRoutines(m_engine);
    AngelScriptEngine::RegisterXmlNode(m_engine);
    AngelScriptEngine::RegisterUtf8(m_engine);

    m_anyTypeId = m_engine->GetTypeIdByDecl("any@");
    m_stringTypeId = m_engine->GetTypeIdByDecl("string");

    if (!RegisterGlobals())
        return false;

    m_context = m_engine->CreateContext();
    if (!m_context)
        return false;
    SetUpContext(m_context);
    m_engine->SetContextCallbacks(RequestContext, ReturnContext, this);
    m_engine->SetModuleUserDataCleanupCallback(DeleteCompileTally, kCompileTallyUserData);

    m_builder = new CScriptBuilder();
    m_builder->SetIncludeCallback(IncludeScriptFile, nullptr);
    return true;
}

bool CASEngine::StartModule()
{
    if (m_module)
        return true;
    if (!m_engine || !m_builder)
        return false;
    if (m_builder->StartNewModule(m_engine, nullptr) < 0)
        return false;
    m_module = m_builder->GetModule();
    if (!m_module)
        return false;
    m_compileTally = new CScriptCompileTally();
    m_module->SetUserData(m_compileTally, kCompileTallyUserData);
    m_firstSection.clear();
    return true;
}

bool CASEngine::AddScriptFile(const char* path, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    COwnMemoryScope own(*this);
    const std::uint64_t refusals = ScriptMemoryRefusals();
    if (!path || !StartModule())
        return PassedWithMemory(refusals, "reading the script", false);
    NoteFirstSection(path, 1);
    t_lastRefusedBound = EScriptTextBound::kNone;
    const bool added = AddScriptFileSection(*m_builder, path) >= 0;
    NoteRefusedText();
    return PassedWithMemory(refusals, "reading the script", added);
}

bool CASEngine::AddScriptSection(const char* name, const char* text, Core::IMessageLog* log, int lineOffset)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    COwnMemoryScope own(*this);
    const std::uint64_t refusals = ScriptMemoryRefusals();
    if (!name || !text || !StartModule())
        return PassedWithMemory(refusals, "reading the script", false);
    NoteFirstSection(name, lineOffset + 1);
    CScriptCompileTally alone;
    t_lastRefusedBound = EScriptTextBound::kNone;
    if (!WithinCompileBounds(m_engine, CompileTallyOr(m_module, alone), name, text, lineOffset)) {
        NoteRefusedText();
        return false;
    }
    const int added = m_builder->AddSectionFromMemory(name, text, static_cast<unsigned>(std::strlen(text)), lineOffset);
    // Files it includes are measured as they are read.
    NoteRefusedText();
    return PassedWithMemory(refusals, "reading the script", added >= 0);
}

bool CASEngine::Build(Core::IMessageLog* log)
{
    return Compile(log) && ResetGlobals(log);
}

bool CASEngine::Compile(Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    {
        COwnMemoryScope own(*this);
        if (!StartModule() || !m_context)
            return false;
    }
    // Classes count their bases' members, which any section may declare.
    CScriptCompileTally* tally = CompileTallyOf(m_module);
    m_compiledSections = GetCompiledSections();
    if (const SScriptTextExcess excess = tally ? tally->Finish() : SScriptTextExcess();
        excess.bound != EScriptTextBound::kNone) {
        ReportTextExcess(m_engine, "", excess);
        NoteRefusedText();
        return false;
    }
    if (!HasRoomForTheLibrary(m_log))
        return false;
    const std::uint64_t refusals = ScriptMemoryRefusals();
    const std::string section = m_firstSection;
    // The module itself, not the builder's BuildModule: nothing of the builder's (its standard
    // containers, which a stop would leave behind) is on the stack while the library compiles. The
    // builder adds only metadata after the build, which no script here uses.
    const bool built = WatchedCompile([](void* module) { return static_cast<asIScriptModule*>(module)->Build(); },
                                      m_module, section.c_str(), m_firstSectionLine,
                                      tally ? tally->GetPredictedMilliseconds() : 0.0) >= 0;
    if (!m_engine)
        return false;
    if (PassedWithMemory(refusals, "compiling the script", built))
        return true;
    // Nothing of a module built while the system refused memory runs, nor are its globals, never
    // made, read: it goes, as a build that failed leaves none.
    if (built) {
        m_module->Discard();
        m_module = nullptr;
        // Its tally goes with it (DeleteCompileTally).
        m_compileTally = nullptr;
    }
    return false;
}

void CASEngine::NoteFirstSection(const char* name, int line)
{
    if (!m_firstSection.empty())
        return;
    m_firstSection = name;
    m_firstSectionLine = line;
}

void CASEngine::NoteRefusedText()
{
    if (t_lastRefusedBound == EScriptTextBound::kCompileTime)
        m_compileRefused = true;
    t_lastRefusedBound = EScriptTextBound::kNone;
}

std::vector<std::string> CASEngine::GetCompiledSections() const
{
    // An engine a stopped compile took with it leaves the sections that compile read.
    if (!m_builder)
        return m_compiledSections;
    std::vector<std::string> sections;
    for (unsigned i = 0; i < m_builder->GetSectionCount(); ++i)
        sections.push_back(m_builder->GetSectionName(i));
    return sections;
}

bool CASEngine::ResetGlobals(Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    if (!m_module || !m_context)
        return false;
    // The library tells of each global a stopped run left unmade before the run's end says what
    // stopped it (a destructor of the old globals, say): that line names the cause, and goes first.
    CoreUtilities::CMemMessageLog library;
    bool reset = false;
    {
        // Compiling is not part of the run: the global initialisers get their whole time.
        CPhaseScope phase(m_phase, "resetting the globals");
        CRunScope run(*this);
        CScopedLog held(*this, &library);
        reset = m_module->ResetGlobalVars(m_context) >= 0;
    }
    for (const CoreUtilities::CMemMessageLog::CMessage& message : library.GetMessages())
        if (m_log)
            m_log->LogMessage(message.type, message.text.GetString(), message.level);
    return reset;
}

bool CASEngine::RegisterGlobalProperty(const char* declaration, void* address, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    COwnMemoryScope own(*this);
    if (!m_engine || !declaration)
        return false;
    const std::uint64_t refusals = ScriptMemoryRefusals();
    return PassedWithMemory(refusals, "registering a global of the script",
                            m_engine->RegisterGlobalProperty(declaration, address) >= 0);
}

namespace {

// A snippet's text as a function of its own, and its section; null when the text is beyond the
// compile's bounds (which said so). A snippet's calls may name the module's functions: the tally
// starts from the module's.
const char* PrepareSnippet(asIScriptEngine* engine, CScriptCompileTally* moduleTally, const char* code, int returnTypeId,
                           const char* sectionName, int lineOffset, std::string& text, double* predictedMs = nullptr)
{
    if (returnTypeId == 0) {
        text = "void";
    } else {
        // Formatted in the library's buffer of the thread, which is the system's (see
        // PrepareLibraryThreadData).
        CSystemMemoryScope system;
        text = engine->GetTypeDeclaration(returnTypeId, true);
    }
    text += " ";
    text += kLocalScriptName;
    text += "() {\n";
    text += code ? code : "";
    text += "\n;}";
    const char* section = sectionName && *sectionName ? sectionName : kLocalScriptName;
    CScriptCompileTally tally(moduleTally);
    const bool within = WithinCompileBounds(engine, tally, section, text, lineOffset - 1);
    if (predictedMs)
        *predictedMs = tally.GetPredictedMilliseconds();
    return within ? section : nullptr;
}

} // namespace

asIScriptFunction* CASEngine::CompileLocalFunction(asIScriptEngine* engine, const char* code, int returnTypeId,
                                                   asIScriptModule* module)
{
    if (!engine)
        return nullptr;
    if (!module)
        module = engine->GetModule(kLocalScriptName, asGM_ALWAYS_CREATE);
    if (!module)
        return nullptr;
    std::string text;
    const char* section = PrepareSnippet(engine, CompileTallyOf(module), code, returnTypeId, nullptr, 0, text);
    if (!section)
        return nullptr;
    asIScriptFunction* function = nullptr;
    if (module->CompileFunction(section, text.c_str(), -1, 0, &function) < 0)
        return nullptr;
    return function;
}

asIScriptFunction* CASEngine::CompileWatchedSnippet(const char* code, int returnTypeId, const char* sectionName,
                                                    int lineOffset)
{
    // The text and its bounds first: nothing of ours is on the stack while the library compiles.
    std::string text;
    double predictedMs = 0;
    const char* section = PrepareSnippet(m_engine, m_compileTally, code, returnTypeId, sectionName, lineOffset, text, &predictedMs);
    if (!section)
        return nullptr;
    struct SSnippet {
        asIScriptModule* module;
        const char* section;
        const char* text;
        int lineOffset;
        asIScriptFunction* function;
    } snippet{m_module, section, text.c_str(), lineOffset, nullptr};
    WatchedCompile(
        [](void* pending) {
            auto& snippet = *static_cast<SSnippet*>(pending);
            return snippet.module->CompileFunction(snippet.section, snippet.text, snippet.lineOffset - 1, 0,
                                                   &snippet.function);
        },
        &snippet, section, lineOffset + 1, predictedMs);
    return m_engine ? snippet.function : nullptr;
}

IASScript* CASEngine::CompileFunction(const char* code, Core::IMessageLog* log, const char* sectionName,
                                      int lineOffset, const char* description)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    if (!StartModule() || !m_engine || !m_context)
        return nullptr;
    m_compiledDescription = description ? description : "";
    const std::uint64_t refusals = ScriptMemoryRefusals();
    asIScriptFunction* function = CompileWatchedSnippet(code, 0, sectionName, lineOffset);
    m_compiledDescription.clear();
    if (!m_engine)
        return nullptr;
    return WrapCompiled(function, refusals, description);
}

IASScript* CASEngine::CompileFunctionReturning(const char* code, int returnTypeId, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CBudgetScope budget(m_memory);
    if (!StartModule() || !m_engine || !m_context)
        return nullptr;
    const std::uint64_t refusals = ScriptMemoryRefusals();
    asIScriptFunction* function = CompileWatchedSnippet(code, returnTypeId, nullptr, 0);
    if (!m_engine)
        return nullptr;
    return WrapCompiled(function, refusals, nullptr);
}

IASScript* CASEngine::WrapCompiled(asIScriptFunction* function, std::uint64_t refusals, const char* description)
{
    // The reference goes back also when telling of a refusal, or making the wrapper, fails.
    struct CHeld {
        asIScriptFunction* function;
        ~CHeld()
        {
            if (function)
                function->Release();
        }
    } held{function};
    if (!PassedWithMemory(refusals, "compiling a call of the script", function != nullptr))
        return nullptr;
    auto* script = new CASScript(function, *this, description);
    held.function = nullptr;
    return script;
}

int CASEngine::ExecuteString(asIScriptEngine* engine, const char* code, void* result, int typeId,
                             asIScriptModule* module, asIScriptContext* context)
{
    asIScriptFunction* function = CompileLocalFunction(engine, code, typeId, module);
    if (!function)
        return -1;
    asIScriptContext* active = asGetActiveContext();
    asIScriptContext* ownContext = nullptr;
    if (!context)
        context = ownContext = engine->CreateContext();
    if (!context) {
        function->Release();
        return -1;
    }
    bool pushed = false;
    int r = 0;
    if (active == context) {
        if (context->PushState() < 0)
            r = -1;
        else
            pushed = true;
    }
    if (r == 0) {
        r = context->Prepare(function);
        if (r >= 0) {
            r = context->Execute();
            if (r == asEXECUTION_FINISHED && result && typeId != 0)
                r = CopyReturnValue(engine, context, result, typeId) < 0 ? -1 : 0;
        }
    }
    if (pushed)
        context->PopState();
    function->Release();
    if (ownContext)
        ownContext->Release();
    return r;
}

bool CASEngine::Execute(const char* code, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CRunScope run(*this);
    if (!StartModule() || !m_context)
        return false;
    return ExecuteString(m_engine, code, nullptr, 0, m_module, m_context) == 0;
}

bool CASEngine::Evaluate(const char* code, void* result, int typeId, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*this, log);
    CRunScope run(*this);
    if (!StartModule() || !m_context)
        return false;
    return ExecuteString(m_engine, code, result, typeId, m_module, m_context) == 0;
}

bool CASEngine::EvaluateToText(const char* code, char*& text, Core::IMessageLog* log)
{
    text = nullptr;
    CScopedLog scopedLog(*this, log);
    CRunScope run(*this);
    if (!StartModule() || !m_context)
        return false;
    CScriptString value;
    if (ExecuteString(m_engine, code, &value, m_stringTypeId, m_module, m_context) != 0)
        return false;
    text = new char[value.size() + 1];
    std::memcpy(text, value.c_str(), value.size() + 1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// CASScript

CASEngine::CASScript::~CASScript()
{
    --m_host->m_heldSnippets;
    CBudgetScope budget(m_host->m_memory);
    // A snippet of an engine whose compile was stopped is kept with it, untouched.
    if (m_function && m_function->GetEngine() == m_host->m_engine) {
        m_function->SetUserData(nullptr, kScriptDescriptionUserData);
        m_function->Release();
    }
}

// Prepares and executes in the host's context, saving the state of a script of that context that
// called in. The caller restores the state.
int CASEngine::CASScript::Run(bool& statePushed)
{
    statePushed = false;
    asIScriptContext* context = m_host->m_context;
    if (!m_function || !context)
        return -1;
    if (asGetActiveContext() == context) {
        if (context->PushState() < 0)
            return -1;
        statePushed = true;
    }
    const int r = context->Prepare(m_function);
    if (r < 0)
        return r;
    return context->Execute();
}

bool CASEngine::CASScript::Execute(Core::IMessageLog* log)
{
    CScopedLog scopedLog(*m_host, log);
    CRunScope run(*m_host);
    bool pushed = false;
    const bool finished = Run(pushed) == asEXECUTION_FINISHED;
    if (pushed)
        m_host->m_context->PopState();
    return finished;
}

bool CASEngine::CASScript::Evaluate(void* result, int typeId, Core::IMessageLog* log)
{
    CScopedLog scopedLog(*m_host, log);
    CRunScope run(*m_host);
    bool pushed = false;
    bool ok = Run(pushed) == asEXECUTION_FINISHED;
    if (ok) {
        ok = m_function->GetReturnTypeId() == typeId;
        if (ok && result && typeId != 0 && m_host->m_engine)
            ok = CopyReturnValue(m_host->m_engine, m_host->m_context, result, typeId) >= 0;
    }
    if (pushed)
        m_host->m_context->PopState();
    return ok;
}

} // namespace Corvel::AngelScriptEngine
