#pragma once

// Where timers of one thread start. Refresh timers (short periods) start on a grid of their
// period counted from the clock's zero, so that timers of one period, or of multiples of one, wake
// their thread together however far apart they were set: an idle editor with a few refreshing
// objects then wakes once per period, not once per object. Their first run comes one to two
// periods after they are set. So do timers at the idle period of background work, which
// instances without an editor fall back to when nothing moves, so that any number of them wake
// their shared thread once per period. Longer timers (time-outs, delays) run one period after
// they are set.

#include <cstdint>

namespace Corvel::System {

inline constexpr int kGridTimerMaxPeriodMs = 100;
// Twice a second: what a plug-in that nobody looks at may cost its host while idle.
inline constexpr int kGridTimerIdlePeriodMs = 500;

// Whether timers of the period (milliseconds) start on the grid.
constexpr bool IsGridTimerPeriod(long long periodMs)
{
    return periodMs <= kGridTimerMaxPeriodMs || periodMs == kGridTimerIdlePeriodMs;
}

// now and period in the ticks of one clock; periodMs is the period in milliseconds.
constexpr std::int64_t FirstTimerDeadline(std::int64_t now, std::int64_t period, int periodMs)
{
    const std::int64_t earliest = now + period;
    if (period <= 0 || !IsGridTimerPeriod(periodMs) || earliest < 0)
        return earliest;
    return (earliest + period - 1) / period * period;
}

// The deadline after one that has passed: the next one of its grid that is still ahead of now.
constexpr std::int64_t NextTimerDeadline(std::int64_t deadline, std::int64_t now, std::int64_t period)
{
    if (period <= 0)
        return now;
    if (deadline + period > now)
        return deadline + period;
    // A thread that fell behind skips the runs it missed.
    return deadline + ((now - deadline) / period + 1) * period;
}

} // namespace Corvel::System
