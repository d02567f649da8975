#pragma once

// Where the machine code of some loaded modules lies, for a signal handler that must tell where
// the thread it interrupted was without calling anything.

#include <atomic>
#include <cstdint>

namespace Corvel::Platform {

class CModuleCode {
public:
    // Adds the executable segments of the module that holds address (nothing for a module already
    // added). Not from a signal handler.
    void AddModuleOf(const void* address) noexcept;
    // Whether code lies in one of the modules added. From a signal handler too.
    bool Contains(const void* code) const noexcept;

private:
    static constexpr int kMaxRanges = 16;
    std::uintptr_t m_begin[kMaxRanges] = {};
    std::uintptr_t m_end[kMaxRanges] = {};
    std::atomic<int> m_count{0};
};

} // namespace Corvel::Platform
