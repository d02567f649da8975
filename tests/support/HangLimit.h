#pragma once

// How long a test waits for what must come (an event, a window, a thread's end, a line in a log)
// or lets work run that must end, before it gives up. Its only job is to stop a hang: no test
// asserts that something happens sooner, so it is far longer than any wait takes on a slow or
// busy machine.

#include <chrono>

namespace TestSupport {

inline constexpr std::chrono::seconds kHangLimit{120};
// The same for the waits that take milliseconds.
inline constexpr int kHangLimitMs = static_cast<int>(std::chrono::milliseconds(kHangLimit).count());

} // namespace TestSupport
