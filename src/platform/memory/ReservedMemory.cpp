#include "platform/memory/ReservedMemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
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
// Makes the pages of a range large at once, what they hold copied (Linux 6.1).
#ifndef MADV_COLLAPSE
constexpr int MADV_COLLAPSE = 25;
#endif

// The size of the large pages the system maps at one page-table level (x86-64).
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Advised before anything writes the pages: a system that makes pages large unasked would fault a
// large page at the first write. One that makes them large only where asked, at every size, needs
// no advice for small pages: many small reservations (a script's pools) then cost no call each.
void Advise(void* address, std::size_t bytes, EPageAdvice pages) noexcept
{
    if (pages == EPageAdvice::kLarge)
        madvise(address, bytes, MADV_HUGEPAGE);
    else if (pages == EPageAdvice::kSmallAdvised || LargePagesComeUnasked())
        madvise(address, bytes, MADV_NOHUGEPAGE);
}

// The setting in brackets of a file of the system's large pages ("always [madvise] never"): empty
// when it cannot be read.
std::string_view ReadBracketedSetting(const char* path, char (&text)[128]) noexcept
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    const ssize_t count = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (count <= 0)
        return {};
    text[count] = '\0';
    const char* open = std::strchr(text, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    return close ? std::string_view(open + 1, static_cast<std::size_t>(close - open - 1)) : std::string_view();
}

bool ReadLargePagesComeWhenAsked() noexcept
{
    char text[128];
    const std::string_view whole = ReadBracketedSetting("/sys/kernel/mm/transparent_hugepage/enabled", text);
    if (whole != "always" && whole != "madvise")
        return false;
    // The size one page-table level maps may have a setting of its own (missing before Linux 6.8).
    const std::string_view size = ReadBracketedSetting("/sys/kernel/mm/transparent_hugepage/hugepages-2048kB/enabled", text);
    return size != "never";
}

bool ReadLargePagesComeUnasked() noexcept
{
    constexpr const char* kFolder = "/sys/kernel/mm/transparent_hugepage";
    char text[128];
    const bool always = ReadBracketedSetting("/sys/kernel/mm/transparent_hugepage/enabled", text) == "always";
    if (always)
        return true;
    // Each size below the largest has a setting of its own, which may say "always" or take the
    // whole one's ("inherit").
    DIR* sizes = ::opendir(kFolder);
    if (!sizes)
        return false;
    bool unasked = false;
    while (const dirent* entry = ::readdir(sizes)) {
        if (std::strncmp(entry->d_name, "hugepages-", 10) != 0)
            continue;
        char path[256];
        std::snprintf(path, sizeof path, "%s/%s/enabled", kFolder, entry->d_name);
        if (ReadBracketedSetting(path, text) == "always") {
            unasked = true;
            break;
        }
    }
    ::closedir(sizes);
    return unasked;
}

} // namespace

bool LargePagesComeUnasked() noexcept
{
    static const bool unasked = ReadLargePagesComeUnasked();
    return unasked;
}

bool LargePagesComeWhenAsked() noexcept
{
    static const bool asked = ReadLargePagesComeWhenAsked();
    return asked;
}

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
    m_tookLarge = pages == EPageAdvice::kLarge;
    m_largeFrom = 0;
    Advise(m_address, m_size, m_pages);
    return true;
}

void CReservedMemory::Release() noexcept
{
    if (m_address)
        munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
    m_tookLarge = false;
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
    if (!m_tookLarge && m_pages == EPageAdvice::kLarge) {
        m_tookLarge = true;
        m_largeFrom = m_size;
    }
    m_size += size;
    return true;
}

void CReservedMemory::AdviseGrowth(EPageAdvice pages) noexcept
{
    m_pages = pages;
}

void CReservedMemory::TakeLargePages() noexcept
{
    m_pages = EPageAdvice::kLarge;
    if (!m_address)
        return;
    m_tookLarge = true;
    m_largeFrom = 0;
    Advise(m_address, m_size, m_pages);
    // The advice alone gives large pages only where nothing was written yet; what was (an engine's
    // set-up, say) is copied into large pages now, at once, rather than faulted page by page by the
    // fill that follows. The system's own setting holds: none where it says "never".
    if (LargePagesComeWhenAsked())
        madvise(m_address, m_size, MADV_COLLAPSE);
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
    if (m_tookLarge && m_largeFrom >= m_size)
        m_tookLarge = false;
}

void CReservedMemory::KeepSmallPages() noexcept
{
    if (!m_address || !m_tookLarge) {
        m_pages = EPageAdvice::kSmall;
        return;
    }
    // What took large pages, and what it grows by, is advised against them on every setting: the
    // advice it had asks for them.
    m_pages = EPageAdvice::kSmallAdvised;
    Advise(m_address, m_size, m_pages);
    // The advice does not split a large page already there. A page advised cold splits the large
    // page it lies in, whatever it holds staying where it is (the only split in place the system
    // offers); that one page of each only ages toward reclaim a little sooner.
    // Only where large pages were asked for: the rest holds none.
    const auto begin = reinterpret_cast<std::uintptr_t>(m_address) + m_largeFrom;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(m_address) + m_size;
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
