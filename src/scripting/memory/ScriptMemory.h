#pragma once

// Where the memory of scripts comes from: the engine's own, the arrays' and the strings'. On a
// thread inside a real-time scope it comes from the scope's pool, made when the script was loaded
// and never growing, so that a script that builds strings or arrays on the audio thread never calls
// the system allocator there; elsewhere from the system, as before (malloc for the engine and
// arrays, operator new for strings, as std::string's own).
//
// Any block may be freed on any thread. A pool's block freed outside its scope waits until the
// scope is next entered; a system block freed inside a scope waits until a thread outside one
// releases the waiting frees (ReleaseDeferredFrees).

#include "core/memory/RealTimePool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace Corvel::AngelScriptEngine {

// The system allocator a block comes from when no pool serves it.
enum class EScriptSystemHeap { kMalloc, kOperatorNew };

// Whether an allocation may take the pool's last reserve: the engine's own allocations may (a null
// would leave it in a state it may not survive), arrays and strings are refused first. Outside a
// scope, an essential allocation the system refuses comes from the process's reserve for the
// engine (see PrepareScriptMemoryReserve).
enum class EScriptPoolUse { kRefusable, kEssential };

// Address space the process keeps for the engine's allocations that the system refuses: the
// library does not survive a null from its allocator (it asserts, or builds on what it did not
// get), so it gets the block from here, finishes the step it was taking and leaves the engine
// whole; the host then fails that step and says why. A step that went on long after the system
// first refused could use it up (compiling needs far less than this, kScriptCompileHeadroomBytes).
inline constexpr std::size_t kScriptMemoryReserveBytes = std::size_t{64} << 20;

// Makes the reserve the first time (later calls only answer); false when the system refuses its
// address space. Before a host first enters the library, which may then need it.
bool PrepareScriptMemoryReserve() noexcept;
// How many essential allocations of the calling thread the system refused so far (each came from
// the reserve, or was null when that was used up too): a host compares it before and after a step.
std::uint64_t ScriptMemoryRefusals() noexcept;
// The same count's storage, valid while the calling thread lives.
const std::uint64_t* ScriptMemoryRefusalsCounter() noexcept;
// Counts a refusal the system made elsewhere for the engine's work (a message it had no room for).
void NoteScriptMemoryRefused() noexcept;
// Every refusal of the system the calling thread met here so far: those ScriptMemoryRefusals counts,
// those of what a script may be refused (its arrays, its strings: the script may have gone on), and
// the address space or room a pool or an engine's memory did not get. A host compares it before and
// after a step to tell one that failed for want of memory, and may pass later, from one that failed
// of itself.
std::uint64_t ScriptSystemRefusals() noexcept;

class CScriptRealTimeMemory {
    friend class CRealTimeMemoryScope;

public:
    // A pool of capacity bytes, the first prefault of them given memory now; null when the system
    // refuses the address space.
    static std::unique_ptr<CScriptRealTimeMemory> Create(std::size_t capacity, std::size_t prefault);
    // The same for an engine's own memory, where the engine, what it builds and what it makes for
    // its host's calls off a real-time thread live: used by whichever thread serves the host, never
    // a real-time thread. It holds no address space until used, reserves it as it grows (up to
    // capacity), and gives back what lies above its blocks in use when asked (GiveBackUnused). An
    // essential allocation the system refuses it comes from the process's reserve, as outside a
    // scope. It takes small pages, and large ones for what it grows by once a compile large enough
    // to fill them in bulk asks (TakeLargePages), until KeepSmallPages.
    static std::unique_ptr<CScriptRealTimeMemory> CreateForEngine(std::size_t capacity);
    ~CScriptRealTimeMemory();
    // Destroys memory with what its pool still holds, at once: for memory whose blocks nothing outside
    // the pool points at any more (an engine abandoned whole), which no thread's scope holds.
    static void Discard(std::unique_ptr<CScriptRealTimeMemory> memory) noexcept;
    CScriptRealTimeMemory(const CScriptRealTimeMemory&) = delete;
    CScriptRealTimeMemory& operator=(const CScriptRealTimeMemory&) = delete;

    std::size_t GetCapacity() const { return m_pool->GetCapacity(); }
    // An engine's own memory (CreateForEngine), not a real-time thread's pool.
    bool IsEnginesOwn() const { return m_forEngine; }
    // The address space it holds now.
    std::size_t GetReservedBytes() const { return m_pool->GetReservedBytes(); }
    // An engine's own memory, by the thread that uses it: room for bytes more without asking the
    // system (false when it refuses, see CRealTimePool::ReserveRoom), and the address space above
    // its blocks in use given back.
    bool ReserveRoom(std::size_t bytes) noexcept;
    void GiveBackUnused() noexcept { m_pool->GiveBackUnused(); }
    // An engine's own memory, by the thread that uses it, before a compile that fills it in bulk:
    // what it grows by takes large pages (see CRealTimePool::TakeLargePages).
    void TakeLargePages() noexcept { m_pool->TakeLargePages(); }
    // An engine's own memory, by the thread that uses it, before a real-time thread runs the engine:
    // small pages from now on, those it holds made small (see CRealTimePool::KeepSmallPages).
    void KeepSmallPages() noexcept { m_pool->KeepSmallPages(); }
    // Kept for good with what it holds: the leak checker counts what its blocks point at as held.
    void KeepForGood() const noexcept;
    // The pool's bytes in use and the system's counted against it (read elsewhere than in its
    // scope, it may lag).
    std::size_t GetUsedBytes() const { return m_pool->GetUsedBytes() + GetHeapBytes(); }
    // Whether an allocation found the pool short since the flag was last cleared.
    bool IsExhausted() const { return m_exhausted.load(std::memory_order_relaxed); }
    void ClearExhausted() { m_exhausted.store(false, std::memory_order_relaxed); }
    // Frees the system's blocks that were freed inside a scope. Any thread outside this memory's
    // scope, also while another thread is inside it.
    void ReleaseDeferredFrees() noexcept;
    // Whether such blocks wait (any thread).
    bool HasDeferredSystemFrees() const { return m_deferred.load(std::memory_order_relaxed) != nullptr; }

    // Bytes the script holds on the system heap (what the library's add-ons keep there) count
    // against the pool's room as if they were its own. False when they do not fit (the pool is
    // then marked exhausted if the caller is inside its scope). Any thread.
    bool ChargeHeapBytes(std::size_t bytes) noexcept;
    void ReleaseHeapBytes(std::size_t bytes) noexcept;
    std::size_t GetHeapBytes() const { return m_heapBytes.load(std::memory_order_relaxed); }

    // The pool's own bytes in use (the scope's thread).
    std::size_t GetPoolBytes() const { return m_pool->GetUsedBytes(); }
    // The pages the pool gives next get their memory on the calling thread, beside the scope's
    // calls, so that a script whose memory grows does not fault on first touching them on the audio
    // thread: up to ahead bytes past poolBytes (GetPoolBytes as the scope's thread last saw it; the
    // pool hands out low addresses first, so it tells where it grows), at most most bytes a call.
    // The bytes populated (0 when the system cannot). One thread at a time.
    std::size_t PrefaultAhead(std::size_t poolBytes, std::size_t ahead, std::size_t most) noexcept;

    // The scope's thread only (see AllocateScriptMemory).
    void* Allocate(std::size_t bytes, std::size_t alignment, EScriptPoolUse use) noexcept;
    void DeferSystemFree(void* memory, EScriptSystemHeap heap) noexcept;
    void Enter() noexcept { m_pool->TakeFreesFromElsewhere(); }
    bool OwnsPool(const Core::CRealTimePool& pool) const { return m_pool.get() == &pool; }

private:
    struct SDeferredFree {
        SDeferredFree* next;
        void* memory;
        EScriptSystemHeap heap;
    };

    explicit CScriptRealTimeMemory(Core::CRealTimePool::Ptr pool);

    Core::CRealTimePool::Ptr m_pool;
    // Bytes in use past which arrays and strings are refused; the rest is the engine's reserve.
    std::size_t m_limitBytes = 0;
    std::atomic<SDeferredFree*> m_deferred{nullptr};
    std::atomic<std::size_t> m_heapBytes{0};
    std::atomic<bool> m_exhausted{false};
    bool m_forEngine = false;
    // Bytes from the pool's start that have their pages (the prefaulter's thread only).
    std::size_t m_prefaulted = 0;
};

// While one lives, the script memory this thread allocates comes from memory (null: from the
// system). Scopes nest; the innermost holds. One thread at a time may be inside a memory's scope.
class CRealTimeMemoryScope {
public:
    explicit CRealTimeMemoryScope(CScriptRealTimeMemory* memory) noexcept;
    ~CRealTimeMemoryScope();
    CRealTimeMemoryScope(const CRealTimeMemoryScope&) = delete;
    CRealTimeMemoryScope& operator=(const CRealTimeMemoryScope&) = delete;

    // The memory of this thread's innermost scope, null outside every scope.
    static CScriptRealTimeMemory* Current() noexcept;
    // Whether this thread is inside a real-time thread's scope (an engine's own memory is not one).
    static bool OnRealTimeThread() noexcept;

private:
    CScriptRealTimeMemory* m_previous;
};

// While one lives, the script memory this thread asks for is essential, refusable or not, and no
// bound of the host refuses it: for the library's code that builds on storage it was refused (the
// array add-on copies an initialisation list into storage it could not make), where the script's
// text bounds the size. Scopes nest.
class CEssentialScriptMemoryScope {
public:
    CEssentialScriptMemoryScope() noexcept;
    ~CEssentialScriptMemoryScope();
    CEssentialScriptMemoryScope(const CEssentialScriptMemoryScope&) = delete;
    CEssentialScriptMemoryScope& operator=(const CEssentialScriptMemoryScope&) = delete;

    static bool IsActive() noexcept;

private:
    bool m_previous;
};

// Null when the system has no memory, or the scope's pool has no room for it (it is then marked
// exhausted).
void* AllocateScriptMemory(std::size_t bytes, std::size_t alignment, EScriptSystemHeap heap,
                           EScriptPoolUse use) noexcept;
// memory: from AllocateScriptMemory with the same heap, or null.
void FreeScriptMemory(void* memory, EScriptSystemHeap heap) noexcept;
// The engine's own allocations (essential, malloc's when from the system): from the thread's scope,
// else from own (an engine's own memory this thread uses for its host, may be null), else from the
// system. Freed by FreeEngineMemory with the same own.
void* AllocateEngineMemory(std::size_t bytes, std::size_t alignment, CScriptRealTimeMemory* own) noexcept;
void FreeEngineMemory(void* memory, CScriptRealTimeMemory* own) noexcept;

// The library keeps data of each thread that runs scripts (the contexts it runs, nested; a buffer
// that declarations are written to), made and grown with the allocator of the moment: grown in a
// pool, it would point into memory that goes with an engine. Before a thread first uses a pool or
// an engine's own memory, that data is made from the system, with room for contexts nested some
// hundred deep. Once per thread (again after CleanupLibraryThreadData); any thread.
void PrepareLibraryThreadData() noexcept;
// The library's data of this thread released (the library's asThreadCleanup), made again when next
// needed. Not while a script runs on the thread.
void CleanupLibraryThreadData() noexcept;

// While one lives, whatever the scripts' memory functions allocate on this thread comes from the
// system, whatever pool or engine's memory would serve it otherwise. Scopes nest.
class CSystemMemoryScope {
public:
    CSystemMemoryScope() noexcept;
    ~CSystemMemoryScope();
    CSystemMemoryScope(const CSystemMemoryScope&) = delete;
    CSystemMemoryScope& operator=(const CSystemMemoryScope&) = delete;

private:
    bool m_previous;
};
// The bytes a block of AllocateScriptMemory really has.
std::size_t ScriptMemorySize(const void* memory) noexcept;

// Data the registrations keep with an engine, made in script memory: in the engine's own memory when
// made inside its scope, so that it goes with an engine given back whole. Null without memory.
template <class T, class... Args>
T* NewInScriptMemory(Args&&... args) noexcept
{
    void* memory = AllocateScriptMemory(sizeof(T), alignof(T), EScriptSystemHeap::kMalloc, EScriptPoolUse::kEssential);
    return memory ? new (memory) T{std::forward<Args>(args)...} : nullptr;
}

template <class T>
void DeleteInScriptMemory(T* object) noexcept
{
    if (!object)
        return;
    object->~T();
    FreeScriptMemory(object, EScriptSystemHeap::kMalloc);
}

// The allocator of script strings. Its blocks outside a scope are operator new's, so that code
// built for std::string may read and write the strings of a script that runs on no pool.
template <class T>
class CScriptStringAllocator {
public:
    using value_type = T;

    CScriptStringAllocator() noexcept = default;
    template <class U>
    CScriptStringAllocator(const CScriptStringAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* memory =
            AllocateScriptMemory(count * sizeof(T), alignof(T), EScriptSystemHeap::kOperatorNew, EScriptPoolUse::kRefusable);
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, std::size_t) noexcept { FreeScriptMemory(memory, EScriptSystemHeap::kOperatorNew); }

    template <class U>
    bool operator==(const CScriptStringAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CScriptStringAllocator<U>&) const noexcept
    {
        return false;
    }
};

} // namespace Corvel::AngelScriptEngine
