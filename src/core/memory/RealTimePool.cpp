#include "core/memory/RealTimePool.h"

#include <cstdint>

namespace Corvel::Core {

namespace {

// Every pool starts at a multiple of its slot's size and fits in it: the slot of an address names
// the one pool that may hold it. The table covers the whole user address space of x86-64.
constexpr int kSlotBits = 30;
constexpr std::size_t kSlotBytes = std::size_t{1} << kSlotBits;
constexpr std::size_t kSlots = std::size_t{1} << (47 - kSlotBits);
static_assert(CRealTimePool::kMaxCapacity <= kSlotBytes);

std::atomic<CRealTimePool*> g_slots[kSlots];

std::size_t SlotOf(const void* address)
{
    return reinterpret_cast<std::uintptr_t>(address) >> kSlotBits;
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
    // Kept for the blocks still out there.
    pool->m_retired.store(true, std::memory_order_release);
}

CRealTimePool::Ptr CRealTimePool::Create(std::size_t capacity, std::size_t prefault)
{
    if (capacity == 0 || capacity > kMaxCapacity)
        return nullptr;
    Ptr pool(new CRealTimePool());
    if (!pool->m_memory.Reserve(capacity, kSlotBytes))
        return nullptr;
    const std::size_t slot = SlotOf(pool->m_memory.GetAddress());
    if (slot >= kSlots || !pool->m_heap.Attach(pool->m_memory.GetAddress(), pool->m_memory.GetSize())) {
        pool->m_memory.Release();
        return nullptr;
    }
    pool->m_memory.Prefault(prefault);
    g_slots[slot].store(pool.get(), std::memory_order_release);
    return pool;
}

CRealTimePool::~CRealTimePool()
{
    if (void* address = m_memory.GetAddress()) {
        const std::size_t slot = SlotOf(address);
        if (slot < kSlots)
            g_slots[slot].store(nullptr, std::memory_order_release);
    }
}

CRealTimePool* CRealTimePool::Owning(const void* address) noexcept
{
    const std::size_t slot = SlotOf(address);
    if (slot >= kSlots)
        return nullptr;
    CRealTimePool* pool = g_slots[slot].load(std::memory_order_acquire);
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
