#include "core/memory/RealTimePool.h"

#include <cstdint>
#include <mutex>
#include <new>

namespace Corvel::Core {

namespace {

// Pools start and end on chunk boundaries, so that each chunk of address space belongs to one pool
// at most: a two-level table of chunks names it. The first level covers the user address space of
// x86-64 in gigabytes; a gigabyte's table of chunks is made when a pool first lies in it and then
// kept (4 KB each). The chunk is small enough that aligning a pool to it costs next to nothing.
constexpr int kChunkBits = 21;
constexpr int kGigabyteBits = 30;
constexpr std::size_t kChunkBytes = std::size_t{1} << kChunkBits;
constexpr std::size_t kChunksPerGigabyte = std::size_t{1} << (kGigabyteBits - kChunkBits);
constexpr std::size_t kGigabytes = std::size_t{1} << (47 - kGigabyteBits);

struct SChunkTable {
    std::atomic<CRealTimePool*> pools[kChunksPerGigabyte];
};

std::atomic<SChunkTable*> g_chunkTables[kGigabytes];
// Orders the making of chunk tables; lookups take none.
std::mutex g_chunkTablesLock;

// The tables go with the module, so that a host that unloads the plug-in gets their memory back;
// a table that still names a pool (one given up with blocks out) stays, with the pool it keeps.
struct SChunkTablesOwner {
    ~SChunkTablesOwner()
    {
        for (std::atomic<SChunkTable*>& table : g_chunkTables) {
            SChunkTable* chunks = table.load(std::memory_order_acquire);
            if (!chunks)
                continue;
            bool named = false;
            for (const std::atomic<CRealTimePool*>& pool : chunks->pools)
                named = named || pool.load(std::memory_order_acquire) != nullptr;
            if (!named)
                delete table.exchange(nullptr, std::memory_order_acq_rel);
        }
    }
} g_chunkTablesOwner;

std::atomic<CRealTimePool*>* ChunkEntry(std::uintptr_t address, bool make)
{
    const std::size_t gigabyte = address >> kGigabyteBits;
    if (gigabyte >= kGigabytes)
        return nullptr;
    SChunkTable* table = g_chunkTables[gigabyte].load(std::memory_order_acquire);
    if (!table && make) {
        std::lock_guard lock(g_chunkTablesLock);
        table = g_chunkTables[gigabyte].load(std::memory_order_acquire);
        if (!table) {
            table = new (std::nothrow) SChunkTable();
            if (table)
                g_chunkTables[gigabyte].store(table, std::memory_order_release);
        }
    }
    return table ? &table->pools[(address >> kChunkBits) % kChunksPerGigabyte] : nullptr;
}

// Names pool (or nobody) as the owner of every chunk of [begin, end); false when a table could not
// be made (nothing is then named).
bool NameChunks(std::uintptr_t begin, std::uintptr_t end, CRealTimePool* pool)
{
    for (std::uintptr_t chunk = begin; chunk < end; chunk += kChunkBytes)
        if (!ChunkEntry(chunk, pool != nullptr))
            return false;
    for (std::uintptr_t chunk = begin; chunk < end; chunk += kChunkBytes)
        if (std::atomic<CRealTimePool*>* entry = ChunkEntry(chunk, false))
            entry->store(pool, std::memory_order_release);
    return true;
}

std::size_t RoundUpToChunks(std::size_t bytes)
{
    return (bytes + kChunkBytes - 1) / kChunkBytes * kChunkBytes;
}

} // namespace

void CRealTimePool::SRetire::operator()(CRealTimePool* pool) const noexcept
{
    if (!pool)
        return;
    pool->TakeFreesFromElsewhere();
    if (pool->GetUsedBytes() == 0) {
        delete pool;
        return;
    }
    // Kept for the blocks still out there, with only the pages they lie on: the rest of what its
    // user touched goes back to the system now.
    pool->m_heap.ForEachFreeRange(
        [pool](std::uintptr_t from, std::uintptr_t to) { pool->m_memory.Decommit(from, to); });
    pool->m_retired.store(true, std::memory_order_release);
}

void CRealTimePool::Discard(Ptr pool) noexcept
{
    delete pool.release();
}

CRealTimePool::Ptr CRealTimePool::Create(std::size_t capacity, std::size_t prefault)
{
    if (capacity == 0 || capacity > kMaxCapacity)
        return nullptr;
    Ptr pool(new (std::nothrow) CRealTimePool());
    if (!pool || !pool->m_memory.Reserve(RoundUpToChunks(capacity), kChunkBytes))
        return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(pool->m_memory.GetAddress());
    const std::uintptr_t end = begin + pool->m_memory.GetSize();
    if ((end - 1) >> kGigabyteBits >= kGigabytes ||
        !pool->m_heap.Attach(pool->m_memory.GetAddress(), pool->m_memory.GetSize()) ||
        !NameChunks(begin, end, pool.get())) {
        pool->m_memory.Release();
        return nullptr;
    }
    pool->m_memory.Prefault(prefault);
    return pool;
}

CRealTimePool::~CRealTimePool()
{
    if (void* address = m_memory.GetAddress()) {
        const auto begin = reinterpret_cast<std::uintptr_t>(address);
        NameChunks(begin, begin + m_memory.GetSize(), nullptr);
    }
}

CRealTimePool* CRealTimePool::Owning(const void* address) noexcept
{
    const std::atomic<CRealTimePool*>* entry = ChunkEntry(reinterpret_cast<std::uintptr_t>(address), false);
    CRealTimePool* pool = entry ? entry->load(std::memory_order_acquire) : nullptr;
    return pool && pool->m_heap.Contains(address) ? pool : nullptr;
}

void CRealTimePool::Free(void* memory) noexcept
{
    if (!m_retired.load(std::memory_order_relaxed))
        m_heap.Free(memory);
}

void CRealTimePool::TakeFreesFromElsewhere() noexcept
{
    if (!m_elsewhere.load(std::memory_order_relaxed))
        return;
    void* block = m_elsewhere.exchange(nullptr, std::memory_order_acquire);
    while (block) {
        void* next = *static_cast<void**>(block);
        m_heap.Free(block);
        block = next;
    }
}

void CRealTimePool::FreeFromElsewhere(void* memory) noexcept
{
    if (!memory || m_retired.load(std::memory_order_acquire))
        return;
    void* head = m_elsewhere.load(std::memory_order_relaxed);
    do {
        *static_cast<void**>(memory) = head;
    } while (!m_elsewhere.compare_exchange_weak(head, memory, std::memory_order_release, std::memory_order_relaxed));
}

} // namespace Corvel::Core
