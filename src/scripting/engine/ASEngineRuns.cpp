#include "scripting/engine/ASEngine.h"

#include "platform/memory/LeakChecker.h"
#include "scripting/engine/ASEngineRunScope.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The bounds of a host's runs: the line callback where deadlines, aborts and the memory bound act,
// the contexts the engine asks for to run destructors, and the release of a script within its time.

using namespace AngelScript;

namespace Corvel::AngelScriptEngine {

namespace {

// Engines whose scripts had to be stopped while they were released: kept, with everything their
// objects may still point to off the audio thread's pool, so that none of their code runs again.
struct SAbandonedEngine {
    asIScriptEngine* engine;
    asIScriptContext* context;
    std::unique_ptr<asIJITCompiler> jitCompiler;
    std::unique_ptr<CScriptRealTimeMemory> realTimeMemory;
    std::unique_ptr<CScriptRealTimeMemory> engineMemory;
};
std::mutex s_abandonedLock;
std::vector<SAbandonedEngine>* s_abandoned = nullptr;

} // namespace

asIScriptContext* CASEngine::RequestContext(asIScriptEngine* engine, void* host)
{
    auto* self = static_cast<CASEngine*>(host);
    asIScriptContext* context = nullptr;
    if (self->m_lendContext && !self->m_contextLent && self->m_context &&
        self->m_context->GetState() != asEXECUTION_ACTIVE) {
        self->m_contextLent = true;
        context = self->m_context;
    } else {
        context = engine->CreateContext();
        if (!context)
            return nullptr;
        self->SetUpContext(context);
    }
    // A destructor run inside another on the same thread nests the library's contexts.
    if (asGetActiveContext())
        self->NoteNestedRun();
    if (self->m_requestedContexts++ == 0 && self->m_runDepth == 0) {
        self->m_destructorRun = true;
        self->m_budgetBeforeDestructors = ExchangeScriptBudget(&self->m_memory);
        if (!self->m_budgetBeforeDestructors)
            PrepareLibraryThreadData();
        CRunScope::Begin(*self, true);
    }
    return context;
}

CASEngine::CKeptRoomScope::~CKeptRoomScope()
{
    if (--m_host.m_keptRoomScopes == 0)
        m_host.GiveBackUnusedRoom();
}

void CASEngine::GiveBackUnusedRoom()
{
    if (m_keptRoomScopes == 0 && m_engineMemory && !CRealTimeMemoryScope::Current())
        m_engineMemory->GiveBackUnused();
}

void CASEngine::ReturnContext(asIScriptEngine*, asIScriptContext* context, void* host)
{
    auto* self = static_cast<CASEngine*>(host);
    // The object's run of destructors is over: its memory may hold another next.
    self->m_objectStoppedAtOnce = nullptr;
    if (--self->m_requestedContexts == 0 && self->m_destructorRun) {
        self->m_destructorsStopped = self->m_destructorsStopped || self->m_timedOut;
        CRunScope::End(*self);
        self->m_destructorRun = false;
        ExchangeScriptBudget(self->m_budgetBeforeDestructors);
        if (!self->m_budgetBeforeDestructors && !CRealTimeMemoryScope::OnRealTimeThread())
            ShortenLibraryDeclarationBuffer();
    }
    if (context && context == self->m_context) {
        self->m_contextLent = false;
        context->Unprepare();
        return;
    }
    if (context)
        context->Release();
}

void CASEngine::SetUpContext(asIScriptContext* context)
{
    context->SetExceptionCallback(asFUNCTION(ExceptionCallback), this, asCALL_CDECL);
    context->SetUserData(this, kEngineHostUserData);
    // Called at every loop step and call: where deadlines, aborts and the memory bound act.
    context->SetLineCallback(asFUNCTION(LineCallback), this, asCALL_CDECL);
}

namespace {

template <std::size_t N>
void CopyText(char (&target)[N], const CStackText& text)
{
    const std::size_t length = std::min(std::strlen(text.Get()), N - 1);
    std::memcpy(target, text.Get(), length);
    target[length] = '\0';
}

// The destructor a context runs: the innermost on its stack (a destructor may drop objects whose
// own destructors run on the same context), and its level there. Null when it runs none.
const asIScriptFunction* InnermostDestructor(asIScriptContext* context, asUINT* at = nullptr)
{
    for (asUINT level = 0; level < context->GetCallstackSize(); ++level) {
        const asIScriptFunction* function = context->GetFunction(level);
        if (function && function->GetName() && function->GetName()[0] == '~') {
            if (at)
                *at = level;
            return function;
        }
    }
    return nullptr;
}

} // namespace

namespace {

// "D::~D", or the function's description ("the initialize function") where it has one.
void AppendFunctionName(CStackText& text, const asIScriptFunction& function)
{
    if (const auto* description = static_cast<const std::string*>(function.GetUserData(kScriptDescriptionUserData))) {
        text.Append("the ");
        text.Append(description->c_str());
        return;
    }
    if (const char* type = function.GetObjectName()) {
        text.Append(type);
        text.Append("::");
    }
    text.Append(function.GetName());
}

// " at file:12" of the call-stack level, nothing where it lies in no file of the script's.
void AppendPlaceOfLevel(CStackText& text, asIScriptContext* context, asUINT level)
{
    const char* section = nullptr;
    const int line = context->GetLineNumber(level, nullptr, &section);
    if (!section || !*section || std::strcmp(section, kLocalScriptName) == 0)
        return;
    text.Append(" at ");
    text.Append(ScriptFileOfSection(section));
    text.Append(":");
    text.Append(static_cast<std::size_t>(std::max(line, 0)));
}

// Where a run was stopped, or raised what it did not catch, when a destructor's run holds it: the
// destructor first, since its code is what the author has to change, then what it called that was
// stopped (a constructor of its own kind, say), " in D::~D at file:9, calling D::D at file:4".
// False when no destructor called the function at level.
bool AppendDestructorFirst(CStackText& text, asIScriptContext* context, asUINT level)
{
    asUINT destructorLevel = 0;
    const asIScriptFunction* destructor = InnermostDestructor(context, &destructorLevel);
    const asIScriptFunction* function = context->GetFunction(level);
    if (!destructor || !function || destructorLevel <= level)
        return false;
    text.Append(" in ");
    AppendFunctionName(text, *destructor);
    AppendPlaceOfLevel(text, context, destructorLevel);
    text.Append(", calling ");
    AppendFunctionName(text, *function);
    AppendPlaceOfLevel(text, context, level);
    return true;
}

} // namespace

// " in Holder::~Holder" and " at file:12", copied without allocating (the audio thread may stop a run).
void CASEngine::RecordStop(asIScriptContext* context)
{
    if (m_stopRecorded)
        return;
    m_stopRecorded = true;
    m_stopPhase = m_phase ? m_phase : m_destructorRun || m_contextLent ? "collecting garbage" : nullptr;
    const asUINT level = ScriptCodeLevel(context);
    const asIScriptFunction* function = context->GetFunction(level);
    CStackText name;
    CStackText place;
    if (function && !AppendDestructorFirst(place, context, level)) {
        const char* functionName = function->GetName();
        if (function->GetUserData(kScriptDescriptionUserData) ||
            (functionName && std::strcmp(functionName, kLocalScriptName) != 0)) {
            name.Append(" in ");
            AppendFunctionName(name, *function);
        }
        AppendPlaceOfLevel(place, context, level);
    }
    CopyText(m_stopName, name);
    CopyText(m_stopPlace, place);
}

namespace {

// "Error: script timed out in Holder::~Holder at file:12 while releasing the script", put together
// on the stack (a block's run may end on the audio thread). The line starts as every time-out's
// does: tools recognise the stop by it.
void AppendTimeOut(CStackText& text, const char* name, const char* place, const char* phase)
{
    text.Append("Error: script timed out");
    text.Append(name);
    text.Append(place);
    if (phase) {
        text.Append(" while ");
        text.Append(phase);
    }
}

} // namespace

// Once per stop, when it happens: before what the stop makes fail says so in turn.
void CASEngine::SayTimeOut()
{
    if (m_timeOutSaid || !m_log)
        return;
    m_timeOutSaid = true;
    LogTimeOut();
}

void CASEngine::LogTimeOut() const
{
    CStackText text;
    AppendTimeOut(text, m_stopRecorded ? m_stopName : "", m_stopRecorded ? m_stopPlace : "",
                  m_stopRecorded ? m_stopPhase : m_phase);
    Say(0, text.Get());
}

void CASEngine::Say(int type, const char* text) const noexcept
{
    if (!m_log)
        return;
    try {
        m_log->LogMessage(type, text, 0);
    } catch (...) {
        ContainCallbackException();
    }
}

// Put together on the stack: collections run on the audio thread.
bool CASEngine::CountDestructorFault(asIScriptContext* context, const char* exception)
{
    // Outside the host's own runs of destructors, only an exception a destructor raised: a script
    // may drop an object whose destructor fails in every block (the script goes on), while a
    // time-out stops the run it is in.
    const asIScriptFunction* destructor = InnermostDestructor(context);
    const bool ownRuns = m_destructorRuns != EDestructorRuns::kNone;
    if (!ownRuns && !(exception && destructor))
        return false;
    const bool releasing = m_destructorRuns == EDestructorRuns::kReleasing;
    const char* phase = m_destructorRuns == EDestructorRuns::kCollecting ? "collecting garbage"
                        : releasing                                      ? "releasing the script"
                                                                         : m_phase;
    CStackText head;
    if (!exception) {
        AppendTimeOut(head, m_stopName, m_stopPlace, phase);
        // This stop is told with its kind, not again when the run ends.
        m_timeOutSaid = true;
    } else {
        // "file:3:9: Exception: Null pointer access in Holder::~Holder while releasing the script".
        int column = 0;
        const char* section = nullptr;
        const int line = context->GetExceptionLineNumber(&column, &section);
        if (section && *section) {
            head.Append(ScriptFileOfSection(section));
            head.Append(":");
            head.Append(static_cast<std::size_t>(std::max(line, 0)));
            head.Append(":");
            head.Append(static_cast<std::size_t>(std::max(column, 0)));
            head.Append(": ");
        }
        head.Append("Exception: ");
        head.Append(exception);
        const asUINT level = ScriptCodeLevel(context);
        if (!AppendDestructorFirst(head, context, level)) {
            if (const asIScriptFunction* function = context->GetExceptionFunction()) {
                head.Append(" in ");
                AppendFunctionName(head, *function);
            }
        }
        if (phase) {
            head.Append(" while ");
            head.Append(phase);
        }
    }
    // A release ends soon: its faults are told then, each once.
    const bool told = !releasing && m_log;
    const bool first = m_destructorFaults.Count(destructor, exception, head.Get(), told);
    if (first && told) {
        head.Append(exception ? " (the next ones are counted, and told when the script is released)"
                              : " (from now on this destructor is stopped at once; the stops are counted, and told "
                                "when the script is released)");
        m_log->LogMessage(0, head.Get(), 0);
    }
    return true;
}

bool CASEngine::StopsDestructorAtOnce(asIScriptContext* context)
{
    if (m_destructorRuns == EDestructorRuns::kNone || !m_destructorFaults.AnyStoppedAtOnce())
        return false;
    asUINT level = 0;
    const asIScriptFunction* destructor = InnermostDestructor(context, &level);
    if (!destructor)
        return false;
    // The engine may ask again before the stop takes: one count for each object.
    const void* object = context->GetThisPointer(level);
    if (object && object == m_objectStoppedAtOnce)
        return true;
    if (!m_destructorFaults.CountStoppedAtOnce(destructor))
        return false;
    m_objectStoppedAtOnce = object;
    return true;
}

namespace {

// The module's globals released as its discard releases them (each object handed back, its place
// cleared), and none made again: the library's own reset of the globals, given a context it refuses
// to prepare for the module's initialisers. False when there is no such context.
bool ReleaseGlobalsOf(asIScriptModule* module)
{
    asIScriptContext* foreign = CreateForeignContext();
    if (!foreign)
        return false;
    module->ResetGlobalVars(foreign);
    foreign->Release();
    return true;
}

} // namespace

bool CASEngine::ReleaseScriptObjects(bool keepModules)
{
    // The release has a time of its own: neither the caller's deadline nor its budget.
    CPhaseScope phase(m_phase, "releasing the script");
    const bool hadDeadline = m_hasDeadline;
    const bool hadRunBudget = m_hasRunBudget;
    const CScriptTimeLimit deadline = m_deadline;
    const auto limit = m_runTimeLimit;
    SetTimeLimit(kScriptReleaseTimeLimit);
    m_hasRunBudget = false;
    m_runTimeLimit = std::chrono::nanoseconds::zero();
    bool stopped = false;
    m_destructorRuns = EDestructorRuns::kReleasing;
    {
        CRunScope run(*this);
        // The containers released here outside a script stop with the release.
        CReleasingHostScope releasing(*this);
        m_releasing = true;
        // The function the context last ran holds the globals it uses.
        if (m_context && m_context->GetState() != asEXECUTION_ACTIVE)
            m_context->Unprepare();
        // What stopped runs left, while every type of what it holds is there.
        ReleaseKeptContainers();
        // The globals first, then the cycles they leave. The last module first: a discard takes
        // it off the engine's list, which is not copied (a release may come with the system out of
        // memory). Modules the engine goes whole with stay: their discard would take the library
        // longer than the script had to run (see LibraryTeardownFits).
        for (asUINT left = m_engine->GetModuleCount(); left > 0; --left) {
            asIScriptModule* module = m_engine->GetModuleByIndex(left - 1);
            if (module && !(keepModules && ReleaseGlobalsOf(module))) {
                // The compile's tally goes with its module (DeleteCompileTally).
                if (module == m_module)
                    m_compileTally = nullptr;
                module->Discard();
            }
        }
        m_module = nullptr;
        if (!m_timedOut)
            CollectGarbageStepwise();
        stopped = m_timedOut;
        m_releasing = false;
    }
    m_destructorRuns = EDestructorRuns::kNone;
    // One line for each kind of fault the script's destructors made while it ran or now, with its
    // count, never one for each object.
    if (m_log)
        m_destructorFaults.TellCounts(*m_log);
    m_destructorFaults.Clear();
    m_deadline = deadline;
    m_hasDeadline = hadDeadline;
    m_hasRunBudget = hadRunBudget;
    m_runTimeLimit = limit;
    return !stopped;
}

void CASEngine::AbandonEngine(bool destructorsStopped)
{
    if (destructorsStopped) {
        // The last word of a release may be all a host shows: it names the destructor again.
        CStackText text;
        text.Append("Error: the script's destructors did not end in time");
        if (m_stopRecorded && (*m_stopName || *m_stopPlace)) {
            text.Append(" (stopped");
            text.Append(m_stopName);
            text.Append(m_stopPlace);
            text.Append(")");
        }
        text.Append(": the script is abandoned with its memory");
        Say(0, text.Get());
    }
    // Nothing of it calls this host again.
    m_engine->ClearMessageCallback();
    m_engine->SetContextCallbacks(nullptr, nullptr, nullptr);
    if (m_context) {
        m_context->ClearLineCallback();
        m_context->ClearExceptionCallback();
        m_context->SetUserData(nullptr, kEngineHostUserData);
    }
    if (m_engineMemory) {
        // Kept with what it holds, and no more (as a stopped compile's engine is): its objects may
        // hold blocks of the system's heap that only they point at, which their destructors, the
        // ones that were stopped, would have freed.
        if (CRealTimeMemoryScope::Current() != m_engineMemory.get())
            m_engineMemory->GiveBackUnused();
        m_engineMemory->KeepForGood();
    }
    // The real-time pool goes whole: what the runs on the audio thread made there holds nothing of
    // the system's heap (they never allocate there), and nothing reads the engine that points at
    // it again.
    if (m_realTimeMemory && CRealTimeMemoryScope::Current() != m_realTimeMemory.get()) {
        m_memory.realTime.store(nullptr, std::memory_order_relaxed);
        CScriptRealTimeMemory::Discard(std::move(m_realTimeMemory));
    }
    try {
        std::lock_guard lock(s_abandonedLock);
        if (!s_abandoned) {
            s_abandoned = new std::vector<SAbandonedEngine>();
            Platform::AddLeakCheckerRootBlock(s_abandoned);
        }
        // Room first: nothing is moved into a list that fails to grow.
        s_abandoned->reserve(s_abandoned->size() + 1);
        s_abandoned->push_back(
            {m_engine, m_context, std::move(m_jitCompiler), std::move(m_realTimeMemory), std::move(m_engineMemory)});
    } catch (...) {
        // No room to note it: it is kept all the same, by no one.
        (void)m_jitCompiler.release();
        (void)m_realTimeMemory.release();
        (void)m_engineMemory.release();
    }
    m_engine = nullptr;
    m_context = nullptr;
    m_keptCount = 0;
    m_memory.LetPoolsGo();
    m_memory.engine.store(0, std::memory_order_relaxed);
    m_memory.built.store(0, std::memory_order_relaxed);
    m_memory.arrays.store(0, std::memory_order_relaxed);
}

void CASEngine::Abort()
{
    // The running thread aborts its own context at its next step.
    m_abortRequested.store(true, std::memory_order_relaxed);
}

void CASEngine::SetDeadline(std::chrono::steady_clock::time_point deadline)
{
    SetTimeLimit(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()));
}

CScriptTimeLimit CASEngine::StartTimeLimit(std::chrono::nanoseconds limit)
{
    // No system call on the audio thread unless a run gets near its limit.
    CScriptTimeLimit started;
    started.Start(limit, !CRealTimeRunScope::IsActive(), std::chrono::steady_clock::now());
    return started;
}

bool CASEngine::RunLimitReached()
{
    const auto now = std::chrono::steady_clock::now();
    if (now < m_runLook)
        return false;
    std::int64_t cpu = CScriptTimeLimit::kUnread;
    bool reached = false;
    m_runLook = std::chrono::steady_clock::time_point::max();
    if (m_runUsesDeadline) {
        reached = m_deadline.Reached(now, cpu);
        m_runLook = m_deadline.NextLook();
    }
    if (m_runHasOwnLimit) {
        reached = m_runLimit.Reached(now, cpu) || reached;
        m_runLook = std::min(m_runLook, m_runLimit.NextLook());
    }
    return reached;
}

bool CASEngine::PastTimeLimit(asIScriptContext* context)
{
    auto* self = context ? static_cast<CASEngine*>(context->GetUserData(kEngineHostUserData)) : nullptr;
    return self && self->m_runDepth != 0 && self->m_runHasDeadline && self->PastDeadline(context);
}

bool CASEngine::PastDeadline(asIScriptContext* context)
{
    if (!m_timedOut && !RunLimitReached())
        return false;
    if (!m_timedOut) {
        m_timedOut = true;
        if (context)
            RecordStop(context);
        if (!context || !CountDestructorFault(context, nullptr))
            SayTimeOut();
    }
    // A native function may abort its own context: the run ends when the call returns.
    if (context)
        context->Abort();
    return true;
}

void CASEngine::LineCallback(asIScriptContext* context, void* host)
{
    auto* self = static_cast<CASEngine*>(host);
    // A run stopped past its time or its memory stays stopped: the destructors of what it drops as
    // well (a destructor that makes what it destroys would otherwise make it again as it goes).
    if (self->m_abortRequested.load(std::memory_order_relaxed) || self->m_timedOut || self->m_outOfMemory ||
        self->StopsDestructorAtOnce(context)) {
        context->Abort();
        return;
    }
    // Past the bound of the engine's memory, or the system refused the engine memory (which the
    // reserve gave): the run ends before it needs more.
    const std::int64_t engineBytes = self->m_memory.RunEngineBytes();
    const bool refused = (self->m_runRefusals ? *self->m_runRefusals : ScriptMemoryRefusals()) != self->m_refusalsAtRunStart;
    if (engineBytes > static_cast<std::int64_t>(kScriptEngineMemoryLimit) || refused) {
        self->m_stopEngineBytes = refused ? 0 : engineBytes;
        self->m_outOfMemory = true;
        self->RecordStop(context);
        context->Abort();
        return;
    }
    // The engine took the pool's reserve: the run ends before it needs more.
    if (self->m_realTimeMemory && self->m_realTimeMemory->IsExhausted()) {
        context->Abort();
        return;
    }
    // The clock is read every few hundred steps, or sooner after large allocations.
    constexpr unsigned kStepsPerClockRead = 256;
    constexpr std::int64_t kBytesPerClockRead = std::int64_t{1} << 20;
    if (!self->m_runHasDeadline)
        return;
    // A destructor the engine runs (a collection, a release) reads it at every step: its loop may
    // call natives that take long, and its time is not a block's.
    const bool destructor = context != self->m_context || self->m_contextLent;
    if (!destructor && ++self->m_steps % kStepsPerClockRead != 0 &&
        self->m_memory.sinceClockRead.load(std::memory_order_relaxed) < kBytesPerClockRead)
        return;
    self->m_memory.sinceClockRead.store(0, std::memory_order_relaxed);
    if (self->RunLimitReached()) {
        self->m_timedOut = true;
        self->RecordStop(context);
        if (!self->CountDestructorFault(context, nullptr))
            self->SayTimeOut();
        context->Abort();
    }
}

} // namespace Corvel::AngelScriptEngine
