#pragma once

#include <cstdint>
#include <memory>
#include <pthread.h>

namespace Corvel::Platform {

// Kernel thread id (gettid); 0 never names a thread.
using ThreadId = std::uint32_t;

// Results of a timed wait for a thread, as the framework passes them through.
constexpr int kWaitObject0 = 0;
constexpr int kWaitTimeout = 258;

ThreadId GetCurrentThreadId() noexcept;

// An identity of the calling thread, unique among running threads, for the audio path: unlike
// GetCurrentThreadId it touches no thread-local storage of this module, which a thread's first
// touch allocates when the module was loaded at run time (as a plug-in is).
using ThreadKey = std::uintptr_t;
ThreadKey GetCurrentThreadKey() noexcept;

// Maps the framework's priority scale (0 idle .. 1 time critical) onto a SCHED_OTHER nice level:
// the priority is clamped to 0..1 and cut into seven steps.
int ThreadPriorityToNice(float priority) noexcept;

// Best effort: a level the process may not set is logged once and ignored (true). False only when
// no such thread exists.
bool SetThreadNice(ThreadId id, int nice) noexcept;

// The nice level of a thread, or 0 when it cannot be read.
int GetThreadNice(ThreadId id) noexcept;

// A thread's scheduling class with its real-time priority (0 outside the real-time classes).
struct ThreadScheduling {
    enum EPolicy : std::uint8_t { kNormal, kFifo, kRoundRobin };
    EPolicy policy = kNormal;
    std::uint8_t priority = 0;
    bool operator==(const ThreadScheduling&) const = default;
    bool IsRealTime() const noexcept { return policy != kNormal; }
};

// The calling thread's class (one or two system calls, no lock).
ThreadScheduling GetCurrentThreadScheduling() noexcept;

// Puts a thread into a class; kNormal keeps its nice level. False when the process may not (no
// privilege, no real-time budget) or no such thread exists. Neither allocates nor locks.
bool SetThreadScheduling(ThreadId id, ThreadScheduling scheduling) noexcept;

// Writes a line on stderr about the exception being handled, naming where it came from. Only from
// inside a catch block; no thread of ours ends the process over an exception.
void ReportCaughtException(const char* where) noexcept;

// What the names of the plug-in's threads begin with (a build setting).
extern const char* const kThreadNamePrefix;

// Names the calling thread for debuggers, profilers and hosts' lists of threads: the product's
// prefix and role (at most 15 bytes are kept). Every thread CNativeThread starts is named "worker"
// until it names itself.
void SetCurrentThreadName(const char* role) noexcept;

// Waits until a thread started by CNativeThread has ended; returns at once for the calling thread
// and for ids this layer did not start (or that have already ended).
void WaitForThreadEnd(ThreadId id);

// One joinable native thread, a thread of ours (OwnThreads.h). Start runs entry(arg) on a new
// thread and returns when its id is known; the destructor joins the thread (or detaches it when it
// is the calling thread).
class CNativeThread {
public:
    using Entry = int (*)(void* arg);

    CNativeThread() = default;
    ~CNativeThread();
    CNativeThread(const CNativeThread&) = delete;
    CNativeThread& operator=(const CNativeThread&) = delete;

    // False when the thread could not be created, or when the calling thread is the previous run
    // (it cannot join itself). A previous run on another thread is joined first.
    bool Start(Entry entry, void* arg);

    ThreadId GetId() const noexcept;
    bool HasThread() const noexcept;

    // kWaitObject0 when the thread has ended (or none was started), kWaitTimeout otherwise;
    // a negative time-out waits without limit.
    int Wait(int timeoutMs) const;

    // The exit code of the last run; 0 while it runs or before any run.
    int GetExitCode() const noexcept;

    // Joins the last run unless the caller is that thread, which is detached instead.
    void Join();

    struct State;

private:
    pthread_t m_thread{};
    bool m_joinable = false;
    std::shared_ptr<State> m_state;
};

} // namespace Corvel::Platform
