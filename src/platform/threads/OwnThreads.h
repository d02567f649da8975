#pragma once

// Threads the plug-in starts in a host's process. Each blocks, from its first instruction, every
// signal a host may use (all but those its own faults raise), so that what the host sends its
// process reaches the host's threads, or waits for its signalfd, never a thread of ours; and each
// bears a name of the product's, so that a host's or a debugger's list of threads tells them apart.

#include <cstddef>
#include <pthread.h>
#include <signal.h>

namespace Corvel::Platform {

// The signals a thread of ours keeps blocked.
void FillHostSignals(sigset_t& set) noexcept;

// Starts entry(arg) on a new joinable thread of ours with stackBytes of stack (0: the system's
// default). False when the system made none.
bool StartOwnThread(pthread_t& thread, void* (*entry)(void*), void* arg, std::size_t stackBytes) noexcept;

// Whether the calling thread was started by StartOwnThread.
bool IsOwnThread() noexcept;

// Runs work(data) on a thread of ours named role with stackBytes of stack, and waits for it to
// end. The thread is kept for the next work of its stack size (until the module's unload), so that
// work handed over again and again starts no thread each time; works handed over at once each get
// a thread. False when no thread could be made: work did not run. The caller's signal mask is left
// as it was.
bool RunOnOwnThread(void (*work)(void* data), void* data, std::size_t stackBytes, const char* role) noexcept;

// Ends the threads kept for RunOnOwnThread that wait for work (those at work stay), and waits for
// their end: the next work starts a thread again.
void EndIdleOwnThreads() noexcept;

// Per-thread state of code beside the product (a test's count of allocations) that work handed to
// a thread of ours by RunOnOwnThread takes over from the thread that waits for it: capture runs on
// the waiting thread, and adopt on ours with what it returned, before the work, and with null after
// it (the thread is its own again). Null: none.
struct SOwnThreadHandOver {
    void* (*capture)() noexcept;
    void (*adopt)(void* captured) noexcept;
};
void SetOwnThreadHandOver(const SOwnThreadHandOver* handOver) noexcept;

} // namespace Corvel::Platform
