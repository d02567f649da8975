#pragma once

// How long a test waits for what must come (an event, a window, a thread's end, a line in a log)
// or lets work run that must end, before it gives up. Its only job is to stop a hang: no test
// asserts that something happens sooner, so it is far longer than any wait takes on a slow or
// busy machine.

#include <chrono>
#include <thread>

namespace TestSupport {

inline constexpr std::chrono::seconds kHangLimit{120};
// The same for the waits that take milliseconds.
inline constexpr int kHangLimitMs = static_cast<int>(std::chrono::milliseconds(kHangLimit).count());

// Waits for a condition that another thread or process makes true; false when it did not come
// before the hang limit.
template <class F>
bool WaitFor(F&& condition)
{
    const auto end = std::chrono::steady_clock::now() + kHangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace TestSupport
