#include "core/memory/RealTimePool.h"

#include "platform/memory/LeakChecker.h"

#include <algorithm>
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
            else
                Platform::AddLeakCheckerRootBlock(chunks);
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

// A growable pool grows by this much at least: the regions stay few.
constexpr std::size_t kMinGrowth = kChunkBytes;
constexpr std::size_t kMaxGrowthStep = std::size_t{64} << 20;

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
    for (std::size_t i = 0; i < pool->m_regionCount; ++i) {
        SRegion& region = *pool->m_regions[i];
        region.heap.ForEachFreeRange([&region](std::uintptr_t from, std::uintptr_t to) { region.memory.Decommit(from, to); });
    }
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
    if (!pool || !pool->AddRegion(capacity))
        return nullptr;
    pool->m_capacity = pool->GetReservedBytes();
    pool->m_regions[0]->memory.Prefault(prefault);
    return pool;
}

CRealTimePool::Ptr CRealTimePool::CreateGrowable(std::size_t capacity, Platform::EPageAdvice pages)
{
    if (capacity == 0 || capacity > kMaxCapacity)
        return nullptr;
    Ptr pool(new (std::nothrow) CRealTimePool());
    if (!pool)
        return nullptr;
    pool->m_capacity = RoundUpToChunks(capacity);
    pool->m_growable = true;
    pool->m_pages = pages;
    return pool;
}

CRealTimePool::~CRealTimePool()
{
    for (std::size_t i = m_regionCount; i > 0; --i)
        ReleaseRegion(i - 1);
}

bool CRealTimePool::Claim(std::uintptr_t begin, std::uintptr_t end) noexcept
{
    return (end - 1) >> kGigabyteBits < kGigabytes && NameChunks(begin, end, this);
}

void CRealTimePool::Unclaim(std::uintptr_t begin, std::uintptr_t end) noexcept
{
    NameChunks(begin, end, nullptr);
}

bool CRealTimePool::AddRegion(std::size_t bytes) noexcept
{
    if (m_regionCount == kMaxRegions)
        return false;
    std::unique_ptr<SRegion> region(new (std::nothrow) SRegion());
    // Advised before the heap writes its first headers: a write before the advice may fault a large
    // page that the advice then leaves in place.
    if (!region || !region->memory.Reserve(RoundUpToChunks(bytes), kChunkBytes, m_pages))
        return false;
    m_tookLarge = m_tookLarge || m_pages == Platform::EPageAdvice::kLarge;
    const auto begin = reinterpret_cast<std::uintptr_t>(region->memory.GetAddress());
    const std::uintptr_t end = begin + region->memory.GetSize();
    if (!region->heap.Attach(region->memory.GetAddress(), region->memory.GetSize()) || !Claim(begin, end))
        return false;
    m_regions[m_regionCount++] = std::move(region);
    return true;
}

void CRealTimePool::ReleaseRegion(std::size_t index) noexcept
{
    std::unique_ptr<SRegion> region = std::move(m_regions[index]);
    for (std::size_t i = index + 1; i < m_regionCount; ++i)
        m_regions[i - 1] = std::move(m_regions[i]);
    --m_regionCount;
    const auto begin = reinterpret_cast<std::uintptr_t>(region->memory.GetAddress());
    if (begin != 0)
        Unclaim(begin, begin + region->memory.GetSize());
}

bool CRealTimePool::Grow(std::size_t bytes) noexcept
{
    const std::size_t reserved = GetReservedBytes();
    if (!m_growable || reserved >= m_capacity)
        return false;
    // Steps that grow with the pool, so that a large one takes few; never past the capacity.
    const std::size_t step = std::clamp(reserved, kMinGrowth, kMaxGrowthStep);
    const std::size_t wanted = RoundUpToChunks(std::max(bytes, step));
    if (RoundUpToChunks(bytes) > m_capacity - reserved)
        return false;
    const std::size_t size = std::min(wanted, m_capacity - reserved);
    if (m_regionCount > 0) {
        SRegion& last = *m_regions[m_regionCount - 1];
        const std::size_t before = last.memory.GetSize();
        last.memory.AdviseGrowth(m_pages);
        if (before + size <= kMaxCapacity && last.memory.ExtendInPlace(size)) {
            m_tookLarge = m_tookLarge || m_pages == Platform::EPageAdvice::kLarge;
            const auto begin = reinterpret_cast<std::uintptr_t>(last.memory.GetAddress());
            // The extension was advised as the region before the heap writes it.
            if (Claim(begin + before, begin + before + size) && last.heap.Extend(size))
                return true;
            Unclaim(begin + before, begin + before + size);
            last.memory.ShrinkTo(before);
        }
    }
    return AddRegion(size);
}

void* CRealTimePool::AllocateAligned(std::size_t bytes, std::size_t alignment) noexcept
{
    // The oldest regions first: what is kept gathers there, and the room a region was reserved
    // for (ReserveRoom) is taken only when they are full, so that it goes back whole when unused.
    void* memory = nullptr;
    for (std::size_t i = 0; !memory && i < m_regionCount; ++i)
        memory = m_regions[i]->heap.AllocateAligned(bytes, alignment);
    // Room for the block with its alignment gap and headers.
    if (!memory && m_growable && bytes <= kMaxCapacity && Grow(bytes + alignment + 4 * CTlsfHeap::kBlockOverhead))
        memory = m_regions[m_regionCount - 1]->heap.AllocateAligned(bytes, alignment);
    // Only the user writes the count: no locked instruction on the real-time path.
    if (memory)
        m_usedBytes.store(GetUsedBytes() + BlockSize(memory) + CTlsfHeap::kBlockOverhead, std::memory_order_relaxed);
    return memory;
}

CRealTimePool::SRegion* CRealTimePool::RegionOf(const void* memory) noexcept
{
    if (m_regionCount == 1)
        return m_regions[0].get();
    for (std::size_t i = 0; i < m_regionCount; ++i)
        if (m_regions[i]->heap.Contains(memory))
            return m_regions[i].get();
    return nullptr;
}

bool CRealTimePool::ReserveRoom(std::size_t bytes) noexcept
{
    if (!m_growable)
        return false;
    for (std::size_t i = 0; i < m_regionCount; ++i)
        if (m_regions[i]->heap.GetRegionBytes() - (m_regions[i]->heap.GetUsedEnd() - reinterpret_cast<std::uintptr_t>(
                                                       m_regions[i]->memory.GetAddress())) >= bytes)
            return true;
    // Never past the capacity: a pool nearly full grows by what it has left (none: it is full).
    const std::size_t left = m_capacity - std::min(m_capacity, GetReservedBytes());
    return left < kMinGrowth || Grow(std::min(bytes + 4 * CTlsfHeap::kBlockOverhead, left));
}

void CRealTimePool::GiveBackUnused() noexcept
{
    if (!m_growable)
        return;
    TakeFreesFromElsewhere();
    for (std::size_t i = m_regionCount; i > 0; --i) {
        SRegion& region = *m_regions[i - 1];
        const auto begin = reinterpret_cast<std::uintptr_t>(region.memory.GetAddress());
        const std::size_t used = region.heap.GetUsedEnd() - begin;
        if (used == 0 || (region.heap.GetUsedBytes() == 0 && used <= 2 * CTlsfHeap::kBlockOverhead)) {
            ReleaseRegion(i - 1);
            continue;
        }
        // Whole chunks, with room for the free block and the closing one above what is used.
        const std::size_t keep = RoundUpToChunks(used + 4 * CTlsfHeap::kBlockOverhead);
        if (keep >= region.memory.GetSize() || !region.heap.ShrinkTo(keep))
            continue;
        Unclaim(begin + keep, begin + region.memory.GetSize());
        region.memory.ShrinkTo(keep);
    }
}

void CRealTimePool::TakeLargePages() noexcept
{
    if (!m_growable || m_handedOn || m_pages == Platform::EPageAdvice::kLarge)
        return;
    m_pages = Platform::EPageAdvice::kLarge;
    // What the pool holds already is filled first (its oldest regions): large too.
    for (std::size_t i = 0; i < m_regionCount; ++i)
        m_regions[i]->memory.TakeLargePages();
    m_tookLarge = m_tookLarge || m_regionCount > 0;
}

void CRealTimePool::KeepSmallPages() noexcept
{
    m_handedOn = true;
    m_pages = m_tookLarge ? Platform::EPageAdvice::kSmallAdvised : Platform::EPageAdvice::kSmall;
    for (std::size_t i = 0; i < m_regionCount; ++i)
        m_regions[i]->memory.KeepSmallPages();
}

bool CRealTimePool::Populate(std::size_t from, std::size_t to) noexcept
{
    if (m_regionCount == 0)
        return from >= to;
    Platform::CReservedMemory& memory = m_regions[0]->memory;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory.GetAddress());
    return memory.Populate(begin + from, begin + to);
}

std::size_t CRealTimePool::GetUsedBytes() const
{
    return m_usedBytes.load(std::memory_order_relaxed);
}

std::size_t CRealTimePool::GetReservedBytes() const
{
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < m_regionCount; ++i)
        bytes += m_regions[i]->memory.GetSize();
    return bytes;
}

CRealTimePool* CRealTimePool::Owning(const void* address) noexcept
{
    // The chunks a pool holds name it for as long as it holds them.
    const std::atomic<CRealTimePool*>* entry = ChunkEntry(reinterpret_cast<std::uintptr_t>(address), false);
    return entry ? entry->load(std::memory_order_acquire) : nullptr;
}

void CRealTimePool::Free(void* memory) noexcept
{
    if (!memory || m_retired.load(std::memory_order_relaxed))
        return;
    if (SRegion* region = RegionOf(memory)) {
        m_usedBytes.store(GetUsedBytes() - BlockSize(memory) - CTlsfHeap::kBlockOverhead, std::memory_order_relaxed);
        region->heap.Free(memory);
    }
}

void CRealTimePool::TakeFreesFromElsewhere() noexcept
{
    if (!m_elsewhere.load(std::memory_order_relaxed))
        return;
    void* block = m_elsewhere.exchange(nullptr, std::memory_order_acquire);
    while (block) {
        void* next = *static_cast<void**>(block);
        Free(block);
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
