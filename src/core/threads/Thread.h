#pragma once

// Threads, command threads and the two waitable events that the framework's threads block on.

#include "core/events/Command.h"
#include "core/objects/Ownership.h"
#include "platform/threads/Threads.h"
#include "platform/threads/WaitableEvent.h"

#include <atomic>
#include <cstdint>

namespace Corvel::System {

// The one place that creates native threads. Priorities run from 0 (idle) to 1 (time critical);
// they are best effort: a level the process may not set is ignored.
class CThread {
public:
    using ThreadFunction = bool (*)(void* userData);

    CThread(ThreadFunction function, void* userData, bool start);

    // A negative priority leaves the new thread as created. A previous run still going on another
    // thread is joined first.
    virtual bool Start(float priority);
    // Threads cannot be ended from outside on this platform: always false.
    virtual bool Terminate();
    // 0 when the thread has ended, the time-out code otherwise; -1 waits without limit.
    virtual int Wait(int timeoutMs);
    virtual std::uint32_t GetThreadId() const;
    virtual bool IsCurrentThread() const;
    // Joins the last run (owners stop their threads first).
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The last run's exit code: 1 when the thread function returned true; 0 otherwise or while it runs.
    int GetExitCode() const;

    static std::uint32_t GetCurrentThreadId();
    static bool IsSameThread(std::uint32_t a, std::uint32_t b);
    // Waits for a thread started by CThread; returns at once for the caller's own id.
    static void WaitForThread(std::uint32_t threadId);
    // Unlike Start, a negative priority is clamped to 0 (idle).
    static bool SetPriority(std::uint32_t threadId, float priority);

protected:
    static int ThreadProc(void* thread);
    // Joins the running thread; derived classes call it before they release what it uses.
    void JoinThread();

private:
    Platform::CNativeThread m_native;
    std::atomic<std::uint32_t> m_threadId { 0 };
    ThreadFunction m_function;
    void* m_userData;
};

// Runs command on a thread of ours that goes on serving others: an exception it lets out is
// reported (ReportCaughtException, with where) and goes no further. False when one was caught.
bool ExecuteCaught(Core::ICommand& command, const char* where) noexcept;

// A thread that runs one command once.
class CCommandThread : public CThread {
public:
    CCommandThread(Core::ICommand* command, bool owned, bool start);
    // Joins the thread before the command is released.
    ~CCommandThread() override;

private:
    static bool Run(void* self);

    Core::TOwnership<Core::ICommand> m_command;
};

// Manual-reset event: stays signalled until Reset.
class CEvent {
public:
    explicit CEvent(bool initiallySet);
    virtual ~CEvent() = default;

    bool Set();
    void Reset();
    // Negative time-out: no limit. Answers whether the event is signalled; does not clear it.
    bool Wait(int timeoutMs);

private:
    Platform::CSyncEvent m_event;
};

// Auto-reset event: the wait that returns true takes the signal, so one Set releases one wait.
class CWaitableEvent {
public:
    explicit CWaitableEvent(bool initiallySet);
    virtual ~CWaitableEvent() = default;

    bool Set();
    bool Wait(int timeoutMs);

private:
    Platform::CSyncEvent m_event;
};

} // namespace Corvel::System
