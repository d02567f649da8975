#pragma once

// What the leak checker of a sanitizer build is told about memory of ours (nothing happens in other
// builds).

#include <cstddef>

namespace Corvel::Platform {

// Memory kept for good that was not taken from the allocator (a pool's reserved address space): the
// leak checker scans it for pointers, so that what only it points at counts as held, not leaked.
void AddLeakCheckerRoot(const void* begin, std::size_t bytes) noexcept;

} // namespace Corvel::Platform
