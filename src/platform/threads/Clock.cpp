/*
 * Reads the kernel's clocks and folds seconds and nanoseconds into one signed 64-bit count, from
 * which the millisecond reading is derived.
 */
#include "platform/threads/Clock.h"

#include <ctime>

namespace Corvel::Platform {

std::int64_t GetPerformanceCounter() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::int64_t GetPerformanceFrequency() noexcept
{
    return 1000000000LL;
}

double GetMonotonicMilliseconds() noexcept
{
    return static_cast<double>(GetPerformanceCounter()) / 1.0e6;
}

std::int64_t GetCurrentThreadCpuNanoseconds() noexcept
{
    timespec used {};
    // A failed read gives 0, which a caller can't tell from a thread that used no time.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0)
        return 0;
    return static_cast<std::int64_t>(used.tv_sec) * 1000000000LL + used.tv_nsec;
}

} // namespace Corvel::Platform
