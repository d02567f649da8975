#pragma once

// A heap for a real-time thread: address space reserved once, managed by a TLSF heap, so that
// allocating and freeing take bounded time and never call the system. One thread at a time uses
// it (whoever hands it on orders that with a release and an acquire of its own); other threads
// may still free its blocks: those frees wait in a lock-free list until its user takes them.
// Which pool, if any, holds an address is found in constant time from any thread.
//
// A growable pool (for a thread that may call the system) reserves its address space as it grows
// instead, in regions of its own up to its capacity, grown in place where the system lets it, and
// gives back what lies above its last block in use when asked: it holds about what it uses.
//
// A pool's memory is advised against large pages before anything writes it, so that its user never
// waits for the system to fault, collapse or move a large page. Only a growable pool about to be
// filled in bulk (a large compile) takes large pages, until its user hands it on (KeepSmallPages).

#include "core/memory/TlsfHeap.h"
#include "platform/memory/ReservedMemory.h"

#include <array>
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
    // A growable pool of up to capacity bytes that holds no address space yet, advised as pages says
    // until KeepSmallPages. Null without memory.
    static Ptr CreateGrowable(std::size_t capacity, Platform::EPageAdvice pages = Platform::EPageAdvice::kSmall);

    // The pool whose memory holds address, null for any other address. Any thread.
    static CRealTimePool* Owning(const void* address) noexcept;

    // The pool's user only. Null when no free block is large enough (and a growable pool could not
    // grow).
    void* Allocate(std::size_t bytes) noexcept { return AllocateAligned(bytes, CTlsfHeap::kAlignment); }
    void* AllocateAligned(std::size_t bytes, std::size_t alignment) noexcept;
    // The pool's user only: memory is a block of this pool.
    void Free(void* memory) noexcept;
    // Frees the blocks that other threads gave back since.
    void TakeFreesFromElsewhere() noexcept;

    // Any thread: the block is freed when the user next takes the frees from elsewhere.
    void FreeFromElsewhere(void* memory) noexcept;

    // The pool's user, a growable pool: makes sure a block of bytes fits without the system being
    // asked again, reserving the address space now when none of the pool's free blocks is that
    // large (no more than the capacity allows: a nearly full pool reserves what it has left). False
    // when the system refuses it, and for a pool that does not grow.
    bool ReserveRoom(std::size_t bytes) noexcept;
    // The pool's user, a growable pool: gives back the address space above each region's last
    // block in use (whole chunks), and the regions that hold none.
    void GiveBackUnused() noexcept;

    // The pool's user, a growable pool not handed on yet (KeepSmallPages): what the pool holds and
    // grows by from now on takes large pages, for a fill in bulk large enough to gain from them (a
    // large page is faulted in whole, which a small fill pays for and never gains back).
    void TakeLargePages() noexcept;
    // The pool's user, before it hands the pool to a real-time thread: what the pool holds and grows
    // by from now on is advised against large pages, and those it holds already are made small
    // (see CReservedMemory::KeepSmallPages). Nothing to do for a pool that never took them. For
    // good: TakeLargePages does nothing after it.
    void KeepSmallPages() noexcept;

    // Any thread: gives the pool's bytes [from, to) (offsets from the start of its first region)
    // their pages now, leaving what they hold (see CReservedMemory::Populate).
    bool Populate(std::size_t from, std::size_t to) noexcept;

    static std::size_t BlockSize(const void* memory) { return CTlsfHeap::BlockSize(memory); }
    // Bytes in use (with the blocks' overhead), as the user last saw them.
    std::size_t GetUsedBytes() const;
    // The most the pool may hold.
    std::size_t GetCapacity() const { return m_capacity; }
    // The address space the pool holds now.
    std::size_t GetReservedBytes() const;
    // Calls visit(address, bytes) for each piece of address space the pool holds.
    template <class F>
    void ForEachReservation(F&& visit) const;

private:
    struct SRegion {
        Platform::CReservedMemory memory;
        CTlsfHeap heap;
    };
    static constexpr std::size_t kMaxRegions = 24;

    CRealTimePool() = default;
    ~CRealTimePool();
    CRealTimePool(const CRealTimePool&) = delete;
    CRealTimePool& operator=(const CRealTimePool&) = delete;

    SRegion* RegionOf(const void* memory) noexcept;
    // Adds at least bytes of address space, in place after the last region where the system lets
    // it, else as a region of its own.
    bool Grow(std::size_t bytes) noexcept;
    bool AddRegion(std::size_t bytes) noexcept;
    // Names the pool as the owner of the chunks of [begin, end) (false: none could be named), or
    // nobody.
    bool Claim(std::uintptr_t begin, std::uintptr_t end) noexcept;
    void Unclaim(std::uintptr_t begin, std::uintptr_t end) noexcept;
    void ReleaseRegion(std::size_t index) noexcept;

    std::array<std::unique_ptr<SRegion>, kMaxRegions> m_regions;
    std::size_t m_regionCount = 0;
    std::size_t m_capacity = 0;
    bool m_growable = false;
    // The advice for what the pool grows by.
    Platform::EPageAdvice m_pages = Platform::EPageAdvice::kSmall;
    // Some of its memory took large pages (what it grows by after KeepSmallPages is advised against
    // them on every setting), and the pool was handed on.
    bool m_tookLarge = false;
    bool m_handedOn = false;
    std::atomic<std::size_t> m_usedBytes{0};
    // Blocks freed elsewhere, linked through their first bytes.
    std::atomic<void*> m_elsewhere{nullptr};
    std::atomic<bool> m_retired{false};
};

template <class F>
void CRealTimePool::ForEachReservation(F&& visit) const
{
    for (std::size_t i = 0; i < m_regionCount; ++i)
        visit(m_regions[i]->memory.GetAddress(), m_regions[i]->memory.GetSize());
}

} // namespace Corvel::Core
