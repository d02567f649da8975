// The C allocator's calls of a program linked with corvel_test_fails_malloc (tests/CMakeLists.txt),
// which has the linker send them here: the one that FailOneAllocationOfThreads names returns null,
// as the system's does when it has no memory left. Script engines and C libraries allocate with
// these, and a sanitizer's run-time, which replaces them itself, cannot be asked to fail one.

#include "support/HeapCalls.h"

#include <cstddef>

extern "C" {

extern const int corvel_test_malloc_wrapped = 1;

void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* memory, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);

void* __wrap_malloc(std::size_t size)
{
    return TestSupport::TakeMallocFailure() ? nullptr : __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    return TestSupport::TakeMallocFailure() ? nullptr : __real_calloc(count, size);
}

void* __wrap_realloc(void* memory, std::size_t size)
{
    // A size of 0 frees: that call never fails.
    return size != 0 && TestSupport::TakeMallocFailure() ? nullptr : __real_realloc(memory, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    return TestSupport::TakeMallocFailure() ? nullptr : __real_aligned_alloc(alignment, size);
}
}
