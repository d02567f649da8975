#pragma once

// A heap for a real-time thread: address space reserved once, managed by a TLSF heap, so that
// allocating and freeing take bounded time and never call the system. One thread at a time uses
// it (whoever hands it on orders that with a release and an acquire of its own); other threads
// may still free its blocks: those frees wait in a lock-free list until its user takes them.
// Which pool, if any, holds an address is found in constant time from any thread.

#include "core/memory/TlsfHeap.h"
#include "platform/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Corvel::Core {

class CRealTimePool {
public:
    // No pool is larger.
    static constexpr std::size_t kMaxCapacity = CTlsfHeap::kMaxRegionBytes;

    // Destroys a pool whose blocks are all free; one that still has blocks in use is kept (its
    // memory, and frees of its blocks then do nothing), so that a late free never reaches another
    // allocator.
    struct SRetire {
        void operator()(CRealTimePool* pool) const noexcept;
    };
    using Ptr = std::unique_ptr<CRealTimePool, SRetire>;
    // Destroys a pool and its memory with blocks still out: for a pool whose blocks nothing outside
    // it points at any more (what an abandoned user made), so that no free of them can come.
    static void Discard(Ptr pool) noexcept;

    // capacity bytes (up to kMaxCapacity), the first prefault of them given memory now. Null when
    // the system refuses the address space.
    static Ptr Create(std::size_t capacity, std::size_t prefault);

    // The pool whose memory holds address, null for any other address. Any thread.
    static CRealTimePool* Owning(const void* address) noexcept;

    // The pool's user only. Null when no free block is large enough.
    void* Allocate(std::size_t bytes) noexcept { return m_heap.Allocate(bytes); }
    void* AllocateAligned(std::size_t bytes, std::size_t alignment) noexcept
    {
        return m_heap.AllocateAligned(bytes, alignment);
    }
    // The pool's user only: memory is a block of this pool.
    void Free(void* memory) noexcept;
    // Frees the blocks that other threads gave back since.
    void TakeFreesFromElsewhere() noexcept;

    // Any thread: the block is freed when the user next takes the frees from elsewhere.
    void FreeFromElsewhere(void* memory) noexcept;

    // Any thread: gives the pool's bytes [from, to) (offsets) their pages now, leaving what they
    // hold (see CReservedMemory::Populate).
    bool Populate(std::size_t from, std::size_t to) noexcept
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(m_memory.GetAddress());
        return m_memory.Populate(begin + from, begin + to);
    }

    static std::size_t BlockSize(const void* memory) { return CTlsfHeap::BlockSize(memory); }
    // Bytes in use (with the blocks' overhead), as the user last saw them.
    std::size_t GetUsedBytes() const { return m_heap.GetUsedBytes(); }
    std::size_t GetCapacity() const { return m_heap.GetRegionBytes(); }
    // The address space the pool holds (its heap and its own bookkeeping).
    const void* GetReservedAddress() const { return m_memory.GetAddress(); }
    std::size_t GetReservedBytes() const { return m_memory.GetSize(); }

private:
    CRealTimePool() = default;
    ~CRealTimePool();
    CRealTimePool(const CRealTimePool&) = delete;
    CRealTimePool& operator=(const CRealTimePool&) = delete;

    Platform::CReservedMemory m_memory;
    CTlsfHeap m_heap;
    // Blocks freed elsewhere, linked through their first bytes.
    std::atomic<void*> m_elsewhere{nullptr};
    std::atomic<bool> m_retired{false};
};

} // namespace Corvel::Core
