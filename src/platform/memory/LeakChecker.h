#pragma once

// What the leak checker of a sanitizer build is told about memory of ours (nothing happens in other
// builds).

#include <cstddef>

namespace Corvel::Platform {

// Memory kept for good that was not taken from the allocator (a pool's reserved address space): the
// leak checker scans it for pointers, so that what only it points at counts as held, not leaked.
void AddLeakCheckerRoot(const void* begin, std::size_t bytes) noexcept;
// A block of the allocator's kept for good by a pointer in the module's own data, which goes with
// the module's unload: the block stays held for the leak checker, with what it points at.
void AddLeakCheckerRootBlock(const void* block) noexcept;

} // namespace Corvel::Platform
