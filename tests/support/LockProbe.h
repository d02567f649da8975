#pragma once

// Whether a lock is free for the other threads at this moment: another thread tries to take it
// and gives it back at once. (The holder itself could always take a recursive lock again.)

#include "core/threads/CriticalSection.h"

#include <thread>

namespace CorvelTest {

inline bool IsFreeForOtherThreads(Corvel::System::CCriticalSection& lock)
{
    bool taken = false;
    std::thread other([&] {
        taken = lock.TryLock();
        if (taken)
            lock.Unlock();
    });
    other.join();
    return taken;
}

} // namespace CorvelTest
