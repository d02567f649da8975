#pragma once

// Address space reserved from the system in one piece, for allocators of our own that must never
// ask the system again once they run (a real-time thread's pool). Pages are given memory when
// first touched, unless touched ahead with Prefault.

#include <cstddef>
#include <cstdint>

namespace Corvel::Platform {

// What the system is advised to back a reservation with. Small: never large pages (a large page
// faulted in whole, or pages collapsed and compacted later, under a thread that runs on them): the
// reservation is advised against them where the system would make them unasked, and left as it is
// where it makes them only when asked (no call for nothing). SmallAdvised: the same, advised against
// them whatever the system's setting (memory that took large pages before, whose advice must change).
// Large: large pages where the system has them (fewer faults and address-cache misses for memory
// filled in bulk).
enum class EPageAdvice { kSmall, kSmallAdvised, kLarge };

// Whether the system makes anonymous memory's pages large, of any size, without being asked
// (transparent huge pages "always", for the whole or for one of the sizes below it). Read once per
// process.
bool LargePagesComeUnasked() noexcept;
// Whether the system gives large pages (of the size one page-table level maps) where asked: not
// when its setting is "never". Read once per process.
bool LargePagesComeWhenAsked() noexcept;

class CReservedMemory {
public:
    CReservedMemory() = default;
    ~CReservedMemory() { Release(); }
    CReservedMemory(const CReservedMemory&) = delete;
    CReservedMemory& operator=(const CReservedMemory&) = delete;

    // Reserves bytes (rounded up to whole pages), readable and writable, starting at a multiple of
    // alignment (a power of two, at least a page); what was reserved before is released. It holds
    // its size of address space, and for an instant up to alignment more when the system's first
    // choice was not aligned. Advised as pages says before anything can write it. False when the
    // system refuses.
    bool Reserve(std::size_t bytes, std::size_t alignment, EPageAdvice pages = EPageAdvice::kSmall);
    void Release() noexcept;
    // Gives the first bytes their pages now, so that a later first touch does not fault.
    void Prefault(std::size_t bytes) noexcept;
    // Gives the pages of [from, to) (addresses of this reservation) their memory now without
    // writing them, so that it may run beside a thread that uses them. False when the system
    // cannot (before Linux 5.14).
    bool Populate(std::uintptr_t from, std::uintptr_t to) noexcept;
    // Gives the memory of the whole pages inside [from, to) back to the system; they read as zeros
    // when touched again. Addresses of this reservation.
    void Decommit(std::uintptr_t from, std::uintptr_t to) noexcept;
    // Reserves bytes more (rounded up to whole pages) right after the end, so that the reservation
    // grows in place, advised as the rest (or as AdviseGrowth said since). False when that address
    // space is taken or refused (nothing changes then).
    bool ExtendInPlace(std::size_t bytes) noexcept;
    // What the reservation grows by from now on is advised as pages says; what it holds keeps its
    // advice.
    void AdviseGrowth(EPageAdvice pages) noexcept;
    // The whole reservation, and what it grows by, takes large pages from now on, what it holds made
    // large now where the system gives them when asked (what was written is kept): for memory about
    // to be filled in bulk. Best effort.
    void TakeLargePages() noexcept;
    // Gives back the address space past the first bytes (rounded up to whole pages).
    void ShrinkTo(std::size_t bytes) noexcept;
    // Advises the reservation, and what it grows by, against large pages from now on, and splits the
    // large pages it holds already into small ones in place, what they hold kept: then a real-time
    // thread that runs on it never waits for the system to fault, split, collapse or move a large
    // page. Not while another thread touches the memory (each large page is held for the moment
    // of its split). Best effort; nothing to do (no call) for a reservation never advised large.
    void KeepSmallPages() noexcept;
    // Whether any part of the reservation was advised to take large pages.
    bool TookLargePages() const { return m_tookLarge; }

    // Whether the system would give bytes of address space now (taken and given back at once): a
    // check before work that cannot survive running out of memory halfway.
    static bool CanReserve(std::size_t bytes) noexcept;

    void* GetAddress() const { return m_address; }
    std::size_t GetSize() const { return m_size; }

private:
    void* m_address = nullptr;
    std::size_t m_size = 0;
    EPageAdvice m_pages = EPageAdvice::kSmall;
    bool m_tookLarge = false;
    // Where the part advised large begins (an offset), when m_tookLarge.
    std::size_t m_largeFrom = 0;
};

} // namespace Corvel::Platform
