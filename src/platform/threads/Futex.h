#pragma once

// The kernel's wait-on-address primitive, for hand-offs that must not take a lock: a waiter
// sleeps only while the word still holds the value it saw, so a wake between its check and its
// sleep is never lost. Neither call allocates or takes a lock.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Corvel::Platform {

// Sleeps while word == expected; may return spuriously, so callers re-check in a loop.
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) noexcept;
// The same, returning after at most timeout.
void FutexWaitFor(std::atomic<std::uint32_t>& word, std::uint32_t expected, std::chrono::nanoseconds timeout) noexcept;
// Wakes up to count threads sleeping on word.
void FutexWake(std::atomic<std::uint32_t>& word, int count) noexcept;
// Wakes every thread sleeping on word.
void FutexWakeAll(std::atomic<std::uint32_t>& word) noexcept;

// A short pause for spin loops (the processor's spin-wait hint).
inline void SpinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace Corvel::Platform
