#pragma once

#include <cstdint>

namespace Corvel::Platform {

// The monotonic high-resolution counter that stands in for the system performance counter.
// Ticks are nanoseconds of CLOCK_MONOTONIC; the frequency is therefore fixed.
std::int64_t GetPerformanceCounter() noexcept;
std::int64_t GetPerformanceFrequency() noexcept;

// Milliseconds since an arbitrary fixed point, monotonic.
double GetMonotonicMilliseconds() noexcept;

// Nanoseconds of processor time the calling thread has used: what a limit on a thread's own work
// judges, which neither a busy machine nor a stopped process advances. A system call (the fast
// clocks above are not): read it where a limit is about to fire, not on every block.
std::int64_t GetCurrentThreadCpuNanoseconds() noexcept;

} // namespace Corvel::Platform
