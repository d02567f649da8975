#pragma once

// Address space reserved from the system in one piece, for allocators of our own that must never
// ask the system again once they run (a real-time thread's pool). Pages are given memory when
// first touched, unless touched ahead with Prefault.

#include <cstddef>
#include <cstdint>

namespace Corvel::Platform {

class CReservedMemory {
public:
    CReservedMemory() = default;
    ~CReservedMemory() { Release(); }
    CReservedMemory(const CReservedMemory&) = delete;
    CReservedMemory& operator=(const CReservedMemory&) = delete;

    // Reserves bytes (rounded up to whole pages), readable and writable, starting at a multiple of
    // alignment (a power of two, at least a page); what was reserved before is released. It holds
    // its size of address space, and for an instant up to alignment more when the system's first
    // choice was not aligned. False when the system refuses.
    bool Reserve(std::size_t bytes, std::size_t alignment);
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
    // grows in place. False when that address space is taken or refused (nothing changes then).
    bool ExtendInPlace(std::size_t bytes) noexcept;
    // Gives back the address space past the first bytes (rounded up to whole pages).
    void ShrinkTo(std::size_t bytes) noexcept;
    // Keeps the system from making the reservation's pages large (at a fault, or by collapsing and
    // compacting them later, under a thread that runs on them) where it would do so unasked: what a
    // real-time thread touches never waits for that. Best effort; nothing to do on a system that
    // makes pages large only where asked.
    void KeepSmallPages() noexcept;

    // Whether the system would give bytes of address space now (taken and given back at once): a
    // check before work that cannot survive running out of memory halfway.
    static bool CanReserve(std::size_t bytes) noexcept;

    void* GetAddress() const { return m_address; }
    std::size_t GetSize() const { return m_size; }

private:
    void* m_address = nullptr;
    std::size_t m_size = 0;
};

} // namespace Corvel::Platform
