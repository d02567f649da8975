#pragma once

// Counts the system calls one thread makes, whatever makes them (the C library, a lock's futex, a
// library that calls the kernel itself): a seccomp filter installed on that thread alone turns
// each of its system calls into a signal, whose handler counts the call while counting is on for
// the thread, then carries it out and hands its result back. Calls that cannot be carried out
// from a signal handler (thread creation, exit, signal returns and masks) pass without a count.
// Linux on x86-64; elsewhere, or when the system refuses the filter, nothing is counted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include <unistd.h>

namespace BenchSupport {

struct SSystemCallCounts {
    long total = 0;
    long futex = 0;
    // Calls that may put the thread to sleep: futex, the sleeps, waits for files and sockets,
    // sched_yield.
    long blocking = 0;
    // The most frequent call's number and count, -1 when none was counted.
    int mostFrequent = -1;
    long mostFrequentCount = 0;
};

// Installs the filter on the calling thread; it stays until the thread ends, and threads created
// by this one inherit it. False when it could not be installed.
bool TraceSystemCallsOfThisThread();
bool IsThisThreadTraced();

// Counting on or off for the calling thread (no system call either way).
void CountSystemCalls(bool on);
// The calling thread's counts since the last take, and a fresh start.
SSystemCallCounts TakeSystemCallCounts();
// The calling thread's total since the last take, left as it is: what a stretch of the counting
// made is the difference of two readings.
long CountedSystemCalls();

// A short name for a system call number ("futex", "write" ...), or "#n".
const char* SystemCallName(int number);

// Runs body on a thread of its own and returns once body has. The thread never ends: a traced
// thread's own exit makes system calls with every signal blocked, which the filter cannot let
// through, so it waits for the process to end instead.
template <class F>
void RunOnThreadThatStaysToTheEnd(F&& body)
{
    std::atomic<bool> done{false};
    std::thread([&] {
        body();
        done.store(true, std::memory_order_release);
        for (;;)
            pause();
    }).detach();
    while (!done.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The same, the thread's system calls counted from the start (traced: whether they are).
template <class F>
void RunOnTracedThread(F&& body, bool& traced)
{
    RunOnThreadThatStaysToTheEnd([&] {
        traced = TraceSystemCallsOfThisThread();
        body();
    });
}

} // namespace BenchSupport
