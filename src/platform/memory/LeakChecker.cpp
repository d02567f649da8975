/*
 * Forwards to the LeakSanitizer interface when __SANITIZE_ADDRESS__ is defined; otherwise both
 * functions do nothing.
 */
#include "platform/memory/LeakChecker.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace Corvel::Platform {

void AddLeakCheckerRoot(const void* begin, std::size_t bytes) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    // A null start or zero size registers nothing, so an empty reservation can be passed
    // unchecked.
    if (begin && bytes)
        __lsan_register_root_region(begin, bytes);
#else
    (void)begin;
    (void)bytes;
#endif
}

void AddLeakCheckerRootBlock(const void* block) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    if (block)
        __lsan_ignore_object(block);
#else
    (void)block;
#endif
}

} // namespace Corvel::Platform
