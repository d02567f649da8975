#pragma once

// The mappings of the process as /proc/self/smaps tells them: the advice each bears (VmFlags "hg"
// asks for large pages, "nh" keeps them out) and the large pages it holds. What a test of pages may
// check on every setting of the system's large pages.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct SPageMapping {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    // VmFlags with a space on either side of each, " rd wr nh ".
    std::string flags;
    // Bytes of the mapping that large pages back at the page-table level above pages.
    std::size_t largePageBytes = 0;

    bool Found() const { return begin < end; }
    bool Has(const char* flag) const { return flags.find(std::string(" ") + flag + " ") != std::string::npos; }
};

std::vector<SPageMapping> PageMappings();
// The mapping that holds address (none: not Found).
SPageMapping PageMappingOf(const void* address);
// Large page bytes held, over all mappings advised against large pages ("nh").
std::size_t LargePageBytesAdvisedAgainst();

} // namespace TestSupport
