#pragma once

#include <cstdint>

namespace Corvel::Platform {

// The monotonic high-resolution counter that stands in for the system performance counter.
// Ticks are nanoseconds of CLOCK_MONOTONIC; the frequency is therefore fixed.
std::int64_t GetPerformanceCounter() noexcept;
std::int64_t GetPerformanceFrequency() noexcept;

// Milliseconds since an arbitrary fixed point, monotonic.
double GetMonotonicMilliseconds() noexcept;

} // namespace Corvel::Platform
