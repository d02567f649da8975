#include "platform/memory/ReservedMemory.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace Corvel::Platform {

namespace {

std::size_t PageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t RoundUp(std::size_t value, std::size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Faults the pages in as a write would, leaving what they hold (Linux 5.14).
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

// The size of the large pages the system maps at one page-table level (x86-64).
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Advised before anything writes the pages, whatever the system's own setting: one that makes pages
// large unasked would fault a large page at the first write, and one that makes them large only
// where asked may still make smaller large folios unasked.
void Advise(void* address, std::size_t bytes, EPageAdvice pages) noexcept
{
    madvise(address, bytes, pages == EPageAdvice::kLarge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
}

} // namespace

bool CReservedMemory::Reserve(std::size_t bytes, std::size_t alignment, EPageAdvice pages)
{
    Release();
    const std::size_t page = PageSize();
    alignment = std::max(alignment, page);
    if (bytes == 0 || (alignment & (alignment - 1)) != 0)
        return false;
    const std::size_t size = RoundUp(bytes, page);
    if (size > SIZE_MAX - alignment)
        return false;
    constexpr int kProtection = PROT_READ | PROT_WRITE;
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    // The system's choice is often aligned already: then the reservation costs exactly its size,
    // which counts under an address-space limit.
    void* mapped = mmap(nullptr, size, kProtection, kFlags, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    if (start % alignment != 0) {
        // Otherwise more than asked, for the shortest while: the parts before the aligned start
        // and after the end go back at once. The memory is committed only where it is touched.
        munmap(mapped, size);
        const std::size_t span = size + alignment - page;
        mapped = mmap(nullptr, span, kProtection, kFlags, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = RoundUp(start, alignment);
        if (aligned > start)
            munmap(mapped, aligned - start);
        const std::uintptr_t end = aligned + size;
        if (start + span > end)
            munmap(reinterpret_cast<void*>(end), start + span - end);
        start = aligned;
    }
    m_address = reinterpret_cast<void*>(start);
    m_size = size;
    m_pages = pages;
    Advise(m_address, m_size, m_pages);
    return true;
}

void CReservedMemory::Release() noexcept
{
    if (m_address)
        munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
}

void CReservedMemory::Decommit(std::uintptr_t from, std::uintptr_t to) noexcept
{
    const std::size_t page = PageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(m_address);
    from = std::max(RoundUp(from, page), begin);
    to = std::min(to / page * page, begin + m_size);
    if (from < to)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool CReservedMemory::ExtendInPlace(std::size_t bytes) noexcept
{
    const std::size_t size = RoundUp(bytes, PageSize());
    if (!m_address || size == 0 || size > SIZE_MAX - m_size)
        return false;
    void* end = static_cast<unsigned char*>(m_address) + m_size;
    // Never over a mapping of someone else's: a kernel too old for the flag takes the address as a
    // hint, and whatever it gives elsewhere goes back.
    void* mapped = mmap(end, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                        -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    if (mapped != end) {
        munmap(mapped, size);
        return false;
    }
    Advise(mapped, size, m_pages);
    m_size += size;
    return true;
}

void CReservedMemory::ShrinkTo(std::size_t bytes) noexcept
{
    const std::size_t size = RoundUp(bytes, PageSize());
    if (!m_address || size >= m_size)
        return;
    if (size == 0) {
        Release();
        return;
    }
    munmap(static_cast<unsigned char*>(m_address) + size, m_size - size);
    m_size = size;
}

void CReservedMemory::KeepSmallPages() noexcept
{
    if (!m_address)
        return;
    const EPageAdvice before = m_pages;
    m_pages = EPageAdvice::kSmall;
    Advise(m_address, m_size, m_pages);
    if (before == EPageAdvice::kSmall)
        return;
    // The advice does not split a large page already there. A page advised cold splits the large
    // page it lies in, whatever it holds staying where it is (the only split in place the system
    // offers); that one page of each only ages toward reclaim a little sooner.
    const auto begin = reinterpret_cast<std::uintptr_t>(m_address);
    const std::uintptr_t end = begin + m_size;
    const std::size_t page = PageSize();
    for (std::uintptr_t large = RoundUp(begin, kLargePageBytes); large < end; large += kLargePageBytes)
        madvise(reinterpret_cast<void*>(large), page, MADV_COLD);
}

bool CReservedMemory::CanReserve(std::size_t bytes) noexcept
{
    if (bytes == 0)
        return true;
    void* mapped = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        return false;
    munmap(mapped, bytes);
    return true;
}

bool CReservedMemory::Populate(std::uintptr_t from, std::uintptr_t to) noexcept
{
    const std::size_t page = PageSize();
    const auto begin = reinterpret_cast<std::uintptr_t>(m_address);
    from = std::max(from / page * page, begin);
    to = std::min(RoundUp(to, page), begin + m_size);
    return from >= to || madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
}

void CReservedMemory::Prefault(std::size_t bytes) noexcept
{
    const std::size_t page = PageSize();
    auto* bytesAt = static_cast<volatile unsigned char*>(m_address);
    const std::size_t end = std::min(bytes, m_size);
    for (std::size_t offset = 0; offset < end; offset += page)
        bytesAt[offset] = 0;
}

} // namespace Corvel::Platform
