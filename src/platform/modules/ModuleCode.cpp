/*
 * Keeps the executable address ranges of chosen modules, so that a lookup needs nothing but two
 * arrays and an atomic count. AddModuleOf gathers a module's ranges in a local SSearch and then
 * appends them, and Contains scans what was appended. Published ranges are never changed or
 * removed. Calls to AddModuleOf must not overlap, since each one writes from the count it read at
 * its start.
 */
#include "platform/modules/ModuleCode.h"

#include <link.h>

namespace Corvel::Platform {

namespace {

struct SSearch {
    std::uintptr_t address;
    std::uintptr_t begin[16];
    std::uintptr_t end[16];
    int count = 0;
};

// Works in two passes: the first asks whether any loaded segment holds the address, the second
// collects the executable ones. Returning 0 moves on to the next object, 1 ends the walk.
int FindModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto& search = *static_cast<SSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        if (header.p_type == PT_LOAD && search.address >= begin && search.address < begin + header.p_memsz)
            holds = true;
    }
    if (!holds)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && search.count < 16; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || !(header.p_flags & PF_X))
            continue;
        search.begin[search.count] = info->dlpi_addr + header.p_vaddr;
        search.end[search.count] = search.begin[search.count] + header.p_memsz;
        ++search.count;
    }
    return 1;
}

} // namespace

void CModuleCode::AddModuleOf(const void* address) noexcept
{
    if (!address || Contains(address))
        return;
    SSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(&FindModule, &search);
    int count = m_count.load(std::memory_order_relaxed);
    // Ranges beyond kMaxRanges are dropped: with 15 stored and two found, only the first is kept.
    for (int i = 0; i < search.count && count < kMaxRanges; ++i, ++count) {
        m_begin[count] = search.begin[i];
        m_end[count] = search.end[i];
    }
    // A handler that reads the count finds the ranges before it written.
    m_count.store(count, std::memory_order_release);
}

bool CModuleCode::Contains(const void* code) const noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(code);
    const int count = m_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (address >= m_begin[i] && address < m_end[i])
            return true;
    return false;
}

} // namespace Corvel::Platform
