#include "scripting/memory/ScriptMemory.h"

#include "platform/memory/LeakChecker.h"
#include "scripting/memory/ScriptThreadData.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <malloc.h>
#include <mutex>

// The library's own functions that keep the contexts a thread runs (not in its interface): used
// only to make that list's storage ahead, from the system (see PrepareLibraryThreadData).
namespace AngelScript {
class asCThreadLocalData;
void asPushActiveContext(asIScriptContext* context);
void asPopActiveContext(asCThreadLocalData* data, asIScriptContext* context);
} // namespace AngelScript

// A static member function of the library's thread manager, called as what it is: a function.
AngelScript::asCThreadLocalData* LibraryThreadLocalData() __asm__("_ZN11AngelScript16asCThreadManager12GetLocalDataEv");

namespace Corvel::AngelScriptEngine {

namespace {

thread_local CScriptRealTimeMemory* t_memory = nullptr;
// The library's data of this thread is made (PrepareLibraryThreadData), and while it is being
// made, every allocation of the thread comes from the system.
thread_local bool t_libraryDataReady = false;
thread_local bool t_systemOnly = false;
// How deep the contexts a thread runs may nest before the library's list of them grows again.
constexpr int kPreparedNesting = 256;
thread_local std::uint64_t t_refusals = 0;
// The system's other refusals (ScriptSystemRefusals).
thread_local std::uint64_t t_otherRefusals = 0;
thread_local bool t_essential = false;

// The reserve for what the system refuses the engine. Its blocks are freed as any pool's from
// elsewhere; it takes them back when it next gives one. It goes with the module, kept while blocks
// of it are out (the library's data of a thread, say).
struct SScriptMemoryReserve {
    std::mutex lock;
    Core::CRealTimePool::Ptr pool;
};

SScriptMemoryReserve& Reserve()
{
    static SScriptMemoryReserve reserve;
    return reserve;
}

void* TakeFromReserve(std::size_t bytes, std::size_t alignment) noexcept
{
    ++t_refusals;
    SScriptMemoryReserve& reserve = Reserve();
    std::lock_guard lock(reserve.lock);
    if (!reserve.pool)
        return nullptr;
    reserve.pool->TakeFreesFromElsewhere();
    return reserve.pool->AllocateAligned(bytes, alignment);
}

// The part of a pool kept for the engine's own allocations once arrays and strings are refused.
constexpr std::size_t kMinReserveBytes = std::size_t{64} << 10;
constexpr std::size_t kReserveShare = 16;

void FreeToSystem(void* memory, EScriptSystemHeap heap) noexcept
{
    if (heap == EScriptSystemHeap::kMalloc)
        std::free(memory);
    else
        ::operator delete(memory);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CScriptRealTimeMemory

std::unique_ptr<CScriptRealTimeMemory> CScriptRealTimeMemory::Create(std::size_t capacity, std::size_t prefault)
{
    Core::CRealTimePool::Ptr pool = Core::CRealTimePool::Create(capacity, prefault);
    if (!pool) {
        ++t_otherRefusals;
        return nullptr;
    }
    std::unique_ptr<CScriptRealTimeMemory> memory(new CScriptRealTimeMemory(std::move(pool)));
    memory->m_prefaulted = std::min(prefault, capacity);
    return memory;
}

std::unique_ptr<CScriptRealTimeMemory> CScriptRealTimeMemory::CreateForEngine(std::size_t capacity)
{
    Core::CRealTimePool::Ptr pool = Core::CRealTimePool::CreateGrowable(capacity);
    std::unique_ptr<CScriptRealTimeMemory> memory(pool ? new (std::nothrow) CScriptRealTimeMemory(std::move(pool)) : nullptr);
    if (memory)
        memory->m_forEngine = true;
    else
        ++t_otherRefusals;
    return memory;
}

bool CScriptRealTimeMemory::ReserveRoom(std::size_t bytes) noexcept
{
    const bool reserved = m_pool->ReserveRoom(bytes);
    if (!reserved)
        ++t_otherRefusals;
    return reserved;
}

CScriptRealTimeMemory::CScriptRealTimeMemory(Core::CRealTimePool::Ptr pool)
    : m_pool(std::move(pool))
{
    const std::size_t capacity = m_pool->GetCapacity();
    m_limitBytes = capacity - std::min(capacity, std::max(kMinReserveBytes, capacity / kReserveShare));
}

CScriptRealTimeMemory::~CScriptRealTimeMemory()
{
    // The pool's own mapping goes with it. What the script kept on the system heap goes back to the
    // allocator it came from and stays there: trimming the heap would trim the host's, take every
    // arena's lock, and race another instance's first trim.
    ReleaseDeferredFrees();
}

void CScriptRealTimeMemory::KeepForGood() const noexcept
{
    m_pool->ForEachReservation([](const void* address, std::size_t bytes) { Platform::AddLeakCheckerRoot(address, bytes); });
}

void CScriptRealTimeMemory::Discard(std::unique_ptr<CScriptRealTimeMemory> memory) noexcept
{
    if (!memory)
        return;
    // The system's blocks freed inside its scope are the system's to take back all the same.
    memory->ReleaseDeferredFrees();
    Core::CRealTimePool::Discard(std::move(memory->m_pool));
}

bool CScriptRealTimeMemory::ChargeHeapBytes(std::size_t bytes) noexcept
{
    std::size_t held = m_heapBytes.load(std::memory_order_relaxed);
    do {
        // The pool's own count is its user's: read elsewhere it may lag, never by much.
        const std::size_t used = m_pool->GetUsedBytes() + held;
        if (used > m_limitBytes || bytes > m_limitBytes - used) {
            if (t_memory == this)
                m_exhausted.store(true, std::memory_order_relaxed);
            return false;
        }
    } while (!m_heapBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

std::size_t CScriptRealTimeMemory::PrefaultAhead(std::size_t poolBytes, std::size_t ahead, std::size_t most) noexcept
{
    const std::size_t capacity = m_pool->GetCapacity();
    const std::size_t used = std::min(poolBytes, capacity);
    const std::size_t target = used + std::min(ahead, capacity - used);
    if (target <= m_prefaulted)
        return 0;
    const std::size_t to = m_prefaulted + std::min(most, target - m_prefaulted);
    if (!m_pool->Populate(m_prefaulted, to))
        return 0;
    const std::size_t done = to - m_prefaulted;
    m_prefaulted = to;
    return done;
}

void CScriptRealTimeMemory::ReleaseHeapBytes(std::size_t bytes) noexcept
{
    std::size_t held = m_heapBytes.load(std::memory_order_relaxed);
    while (!m_heapBytes.compare_exchange_weak(held, held - std::min(held, bytes), std::memory_order_relaxed)) {
    }
}

void* CScriptRealTimeMemory::Allocate(std::size_t bytes, std::size_t alignment, EScriptPoolUse use) noexcept
{
    const std::size_t used = m_pool->GetUsedBytes() + m_heapBytes.load(std::memory_order_relaxed);
    if (used > m_limitBytes || bytes > m_limitBytes - used) {
        m_exhausted.store(true, std::memory_order_relaxed);
        if (use == EScriptPoolUse::kRefusable)
            return nullptr;
    }
    void* memory = m_pool->AllocateAligned(bytes, alignment);
    if (!memory) {
        m_exhausted.store(true, std::memory_order_relaxed);
        // An engine's own memory grows by asking the system, which may refuse: the engine gets the
        // block all the same, and the step it takes fails (ScriptMemoryRefusals).
        if (m_forEngine && use == EScriptPoolUse::kEssential)
            memory = TakeFromReserve(bytes, alignment);
    }
    return memory;
}

void CScriptRealTimeMemory::DeferSystemFree(void* memory, EScriptSystemHeap heap) noexcept
{
    auto* node = static_cast<SDeferredFree*>(
        Allocate(sizeof(SDeferredFree), alignof(SDeferredFree), EScriptPoolUse::kEssential));
    if (!node) {
        // Only a pool used up to its last byte gets here: the system has to take it now.
        FreeToSystem(memory, heap);
        return;
    }
    node->memory = memory;
    node->heap = heap;
    node->next = m_deferred.load(std::memory_order_relaxed);
    while (!m_deferred.compare_exchange_weak(node->next, node, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

void CScriptRealTimeMemory::ReleaseDeferredFrees() noexcept
{
    if (!m_deferred.load(std::memory_order_relaxed))
        return;
    SDeferredFree* node = m_deferred.exchange(nullptr, std::memory_order_acquire);
    while (node) {
        SDeferredFree* next = node->next;
        FreeToSystem(node->memory, node->heap);
        m_pool->FreeFromElsewhere(node);
        node = next;
    }
}

// ---------------------------------------------------------------------------------------------
// CRealTimeMemoryScope

CRealTimeMemoryScope::CRealTimeMemoryScope(CScriptRealTimeMemory* memory) noexcept : m_previous(t_memory)
{
    // The library's data of this thread outlives every pool: made first, from the system.
    if (memory)
        PrepareLibraryThreadData();
    t_memory = memory;
    if (memory && memory != m_previous)
        memory->Enter();
}

CRealTimeMemoryScope::~CRealTimeMemoryScope()
{
    t_memory = m_previous;
}

CScriptRealTimeMemory* CRealTimeMemoryScope::Current() noexcept
{
    return t_memory;
}

bool CRealTimeMemoryScope::OnRealTimeThread() noexcept
{
    return t_memory && !t_memory->m_forEngine;
}

// ---------------------------------------------------------------------------------------------
// CEssentialScriptMemoryScope

CEssentialScriptMemoryScope::CEssentialScriptMemoryScope() noexcept : m_previous(t_essential)
{
    t_essential = true;
}

CEssentialScriptMemoryScope::~CEssentialScriptMemoryScope()
{
    t_essential = m_previous;
}

bool CEssentialScriptMemoryScope::IsActive() noexcept
{
    return t_essential;
}

// ---------------------------------------------------------------------------------------------
// Allocation

bool PrepareScriptMemoryReserve() noexcept
{
    SScriptMemoryReserve& reserve = Reserve();
    std::lock_guard lock(reserve.lock);
    if (!reserve.pool)
        reserve.pool = Core::CRealTimePool::Create(kScriptMemoryReserveBytes, 0);
    if (!reserve.pool)
        ++t_otherRefusals;
    return reserve.pool != nullptr;
}

std::uint64_t ScriptMemoryRefusals() noexcept
{
    return t_refusals;
}

const std::uint64_t* ScriptMemoryRefusalsCounter() noexcept
{
    return &t_refusals;
}

void NoteScriptMemoryRefused() noexcept
{
    ++t_refusals;
}

std::uint64_t ScriptSystemRefusals() noexcept
{
    return t_refusals + t_otherRefusals;
}

void PrepareLibraryThreadData() noexcept
{
    if (t_libraryDataReady)
        return;
    CSystemMemoryScope system;
    // Without the library's thread manager there is no such data yet.
    AngelScript::asCThreadLocalData* data = LibraryThreadLocalData();
    if (!data)
        return;
    t_libraryDataReady = true;
    KeepLibraryThreadData(data);
    // The list of the thread's contexts, grown to its room and emptied again (its storage stays);
    // places of ours stand for contexts, never looked at. A push the system refused memory for is
    // not on the list, and popping for it would take off a context the thread is running.
    static char standIns[kPreparedNesting];
    int pushed = 0;
    for (; pushed < kPreparedNesting; ++pushed) {
        auto* context = reinterpret_cast<AngelScript::asIScriptContext*>(&standIns[pushed]);
        AngelScript::asPushActiveContext(context);
        if (AngelScript::asGetActiveContext() != context)
            break;
    }
    while (pushed > 0) {
        --pushed;
        AngelScript::asPopActiveContext(data, reinterpret_cast<AngelScript::asIScriptContext*>(&standIns[pushed]));
    }
}

CSystemMemoryScope::CSystemMemoryScope() noexcept : m_previous(t_systemOnly)
{
    t_systemOnly = true;
}

CSystemMemoryScope::~CSystemMemoryScope()
{
    t_systemOnly = m_previous;
}

void CleanupLibraryThreadData() noexcept
{
    if (AngelScript::asThreadCleanup() >= 0) {
        ForgetLibraryThreadData();
        t_libraryDataReady = false;
    }
}

void* AllocateScriptMemory(std::size_t bytes, std::size_t alignment, EScriptSystemHeap heap,
                           EScriptPoolUse use) noexcept
{
    if (t_essential)
        use = EScriptPoolUse::kEssential;
    if (CScriptRealTimeMemory* memory = t_systemOnly ? nullptr : t_memory)
        return memory->Allocate(bytes, alignment, use);
    void* memory = nullptr;
    if (heap == EScriptSystemHeap::kOperatorNew)
        memory = ::operator new(bytes, std::nothrow);
    else
        memory = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, bytes) : std::malloc(bytes);
    if (!memory && use == EScriptPoolUse::kEssential)
        memory = TakeFromReserve(bytes, alignment);
    else if (!memory)
        ++t_otherRefusals;
    return memory;
}

void FreeScriptMemory(void* memory, EScriptSystemHeap heap) noexcept
{
    if (!memory)
        return;
    CScriptRealTimeMemory* current = t_systemOnly ? nullptr : t_memory;
    if (Core::CRealTimePool* pool = Core::CRealTimePool::Owning(memory)) {
        // Only the thread inside the pool's scope frees into it directly.
        if (current && current->OwnsPool(*pool))
            pool->Free(memory);
        else
            pool->FreeFromElsewhere(memory);
        return;
    }
    // Only a real-time thread leaves the system's blocks for later.
    if (current && !current->IsEnginesOwn())
        current->DeferSystemFree(memory, heap);
    else
        FreeToSystem(memory, heap);
}

void* AllocateEngineMemory(std::size_t bytes, std::size_t alignment, CScriptRealTimeMemory* own) noexcept
{
    if (t_memory || !own || t_systemOnly)
        return AllocateScriptMemory(bytes, alignment, EScriptSystemHeap::kMalloc, EScriptPoolUse::kEssential);
    PrepareLibraryThreadData();
    // This thread is own's user for the host's call: it takes what others freed meanwhile.
    own->Enter();
    return own->Allocate(bytes, alignment, EScriptPoolUse::kEssential);
}

void FreeEngineMemory(void* memory, CScriptRealTimeMemory* own) noexcept
{
    if (memory && !t_memory && own)
        if (Core::CRealTimePool* pool = Core::CRealTimePool::Owning(memory); pool && own->OwnsPool(*pool)) {
            pool->Free(memory);
            return;
        }
    FreeScriptMemory(memory, EScriptSystemHeap::kMalloc);
}

std::size_t ScriptMemorySize(const void* memory) noexcept
{
    if (!memory)
        return 0;
    if (Core::CRealTimePool::Owning(memory))
        return Core::CRealTimePool::BlockSize(memory);
    return malloc_usable_size(const_cast<void*>(memory));
}

} // namespace Corvel::AngelScriptEngine
