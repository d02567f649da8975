#pragma once

// The threads of this process as the system lists them (/proc/self/task). A joined thread may still
// be listed for a moment: the join returns once the thread let go of its stack, before the system
// takes it off the list. A test that counts threads after joins waits for the count it expects.

#include "support/HangLimit.h"

#include <cstddef>
#include <filesystem>

namespace TestSupport {

inline long ThreadsOfProcess()
{
    long count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// The number of threads once those that ended are off the list: count, unless a thread more
// stays (then what is listed at the hang limit).
inline long ThreadsOfProcessSettledAt(long count)
{
    WaitFor([count] { return ThreadsOfProcess() <= count; });
    return ThreadsOfProcess();
}

} // namespace TestSupport
