#include "platform/memory/HeapReuse.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace Corvel::Platform {

void KeepFreedHeapForReuse(std::size_t bytes) noexcept
{
#if defined(__GLIBC__)
    static std::atomic<std::size_t> s_kept{0};
    bytes = std::min(bytes, kMostKeptFreedHeapBytes);
    std::size_t kept = s_kept.load(std::memory_order_relaxed);
    if (bytes <= kept || !s_kept.compare_exchange_strong(kept, bytes, std::memory_order_relaxed))
        return;
    // Larger than the mapping threshold, the block is mapped; its free raises both thresholds.
    // Stored through a volatile, the pair is not left out as an allocation nobody uses.
    void* volatile block = std::malloc(bytes / 2 + 1);
    std::free(block);
#else
    (void)bytes;
#endif
}

} // namespace Corvel::Platform
