/*
 * Reads CLOCK_MONOTONIC as a single nanosecond count and derives milliseconds from it: 2 s and 500
 * ns give 2000000500 ticks, or 2000.0005 ms.
 */
#include "platform/Clock.h"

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

} // namespace Corvel::Platform
