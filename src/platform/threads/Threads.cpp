/*
 * Starts native threads, names them, sets their priority and scheduling, and lets others wait for
 * their end. CNativeThread::Start passes a shared State to the new thread, which lists itself in a
 * registry by id, publishes the id, runs its function and publishes the exit code. Waiters,
 * through the object or by id, sleep on that State's condition variable. The object's own members
 * are changed without a lock, so calls to Start and Join on one object must not overlap.
 */
#include "platform/threads/Threads.h"

#include "platform/threads/OwnThreads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace Corvel::Platform {

#if defined(CORVEL_THREAD_NAME_PREFIX)
const char* const kThreadNamePrefix = CORVEL_THREAD_NAME_PREFIX;
#else
const char* const kThreadNamePrefix = "";
#endif

// Held by both the CNativeThread and the running thread, so it outlives whichever lets go first.
// The mutex guards id, finished and exitCode; entry and arg are written before the thread exists
// and need no lock.
struct CNativeThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    ThreadId id = 0;
    bool finished = false;
    int exitCode = 0;
    // Until the thread has started.
    CNativeThread::Entry entry = nullptr;
    void* arg = nullptr;
};

namespace {

// Threads started here, by id, so that a thread can be waited for knowing only its id.
struct ThreadRegistry {
    std::mutex mutex;
    // Weak, so that the registry keeps no State alive; the thread's own reference does that while
    // it runs.
    std::unordered_map<ThreadId, std::weak_ptr<CNativeThread::State>> threads;
};

// Made in place and never destroyed: it outlives threads ending at exit, and being no heap block
// (its table is freed whenever no thread is left) it leaves nothing behind when a host unloads
// the module.
ThreadRegistry& Registry()
{
    alignas(ThreadRegistry) static unsigned char storage[sizeof(ThreadRegistry)];
    static ThreadRegistry* registry = new (storage) ThreadRegistry;
    return *registry;
}

void ThreadBody(const std::shared_ptr<CNativeThread::State>& state, CNativeThread::Entry entry, void* arg)
{
    const ThreadId id = GetCurrentThreadId();
    bool registered = false;
    try {
        ThreadRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        // Done before the id is published, so that a wait by id finds the thread as soon as Start
        // has returned. Assignment replaces an entry left under an id the system has used again.
        registry.threads[id] = state;
        registered = true;
    } catch (...) {
        // Only waiting by id is lost; the starter still learns the id below.
        ReportCaughtException("registering a new thread");
    }
    // Until its function gives it a name of its own. Only now: a thread takes its starter's name,
    // by which tests follow the allocations of the threads a thread starts.
    SetCurrentThreadName("worker");
    {
        std::lock_guard lock(state->mutex);
        state->id = id;
    }
    state->changed.notify_all();

    // Stays the exit code when the function ends by an exception.
    int code = -1;
    try {
        code = entry(arg);
    } catch (...) {
        ReportCaughtException("a thread's function");
    }

    {
        // Code and flag change under one lock: a waiter that sees finished also sees the code, and
        // none misses the wake-up between its check and its sleep.
        std::lock_guard lock(state->mutex);
        state->exitCode = code;
        state->finished = true;
    }
    state->changed.notify_all();
    if (!registered)
        return;
    ThreadRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.threads.find(id);
    if (found != registry.threads.end() && found->second.lock() == state)
        registry.threads.erase(found);
    // Erasing the last entry would keep the bucket array allocated; the swap with an empty map
    // frees it.
    if (registry.threads.empty())
        decltype(registry.threads)().swap(registry.threads);
}

void* NativeThreadEntry(void* pending)
{
    // From here the thread owns the heap-allocated reference; Start deletes it only when no thread
    // was made.
    std::shared_ptr<CNativeThread::State> state = std::move(*static_cast<std::shared_ptr<CNativeThread::State>*>(pending));
    delete static_cast<std::shared_ptr<CNativeThread::State>*>(pending);
    ThreadBody(state, state->entry, state->arg);
    return nullptr;
}

void LogPriorityRefusedOnce(int nice)
{
    static std::atomic<bool> logged { false };
    if (!logged.exchange(true))
        std::fprintf(stderr, "Corvel: thread priority (nice %d) not permitted for this process; priorities left unchanged\n", nice);
}

} // namespace

ThreadId GetCurrentThreadId() noexcept
{
    thread_local const ThreadId id = static_cast<ThreadId>(::syscall(SYS_gettid));
    return id;
}

ThreadKey GetCurrentThreadKey() noexcept
{
    return static_cast<ThreadKey>(::pthread_self());
}

int ThreadPriorityToNice(float priority) noexcept
{
    // idle, lowest, below normal, normal, above normal, highest, time critical
    static constexpr int kNice[7] = { 19, 10, 5, 0, -5, -10, -15 };
    // Every comparison with NaN is false, so the negated test catches it where priority < 0 would
    // not.
    if (!(priority >= 0.0f)) // NaN too
        priority = 0.0f;
    priority = std::min(priority, 1.0f);
    // Truncates to a step: 0.5 gives 3 (nice 0), 0.49 gives 2 (nice 5), and only 1.0 reaches 6
    // (nice -15).
    const int index = std::clamp(static_cast<int>(priority * 6.0f), 0, 6);
    return kNice[index];
}

// A refusal for lack of rights counts as success, so true does not prove that the priority
// changed. Id 0 is turned away because the system would take it for the calling thread.
bool SetThreadNice(ThreadId id, int nice) noexcept
{
    if (id == 0)
        return false;
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0)
        return true;
    if (errno == EPERM || errno == EACCES) {
        LogPriorityRefusedOnce(nice);
        return true;
    }
    return false;
}

int GetThreadNice(ThreadId id) noexcept
{
    // -1 is a valid nice value, so only errno tells a failure, which is reported as 0.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    return errno == 0 ? nice : 0;
}

ThreadScheduling GetCurrentThreadScheduling() noexcept
{
    // Asked of the kernel each time: the thread library's copy misses changes made by id.
    ThreadScheduling scheduling;
    // A failed call gives -1, which matches neither real-time policy after masking and so ends in
    // the default result.
    const int policy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return scheduling;
    sched_param parameter {};
    if (::sched_getparam(0, &parameter) != 0)
        return scheduling;
    scheduling.policy = policy == SCHED_FIFO ? ThreadScheduling::kFifo : ThreadScheduling::kRoundRobin;
    scheduling.priority = static_cast<std::uint8_t>(std::clamp(parameter.sched_priority, 1, 99));
    return scheduling;
}

bool SetThreadScheduling(ThreadId id, ThreadScheduling scheduling) noexcept
{
    if (id == 0)
        return false;
    sched_param parameter {};
    int policy = SCHED_OTHER;
    if (scheduling.IsRealTime()) {
        policy = scheduling.policy == ThreadScheduling::kFifo ? SCHED_FIFO : SCHED_RR;
        // SCHED_OTHER needs the priority 0 set above; a real-time one is clamped, on Linux to 1 to
        // 99, so 0 becomes 1.
        parameter.sched_priority = std::clamp(static_cast<int>(scheduling.priority), ::sched_get_priority_min(policy),
                                              ::sched_get_priority_max(policy));
    }
    return ::sched_setscheduler(static_cast<pid_t>(id), policy, &parameter) == 0;
}

void ReportCaughtException(const char* where) noexcept
{
    // Formatted without the heap: the exception may well be that it is used up.
    try {
        // Rethrows the exception being handled, so this may be called only from within a catch
        // block; elsewhere it ends the process.
        throw;
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "Corvel: Error: %s let out an exception (%s); it was stopped there\n", where,
                     exception.what());
    } catch (...) {
        std::fprintf(stderr, "Corvel: Error: %s let out an unknown exception; it was stopped there\n", where);
    }
}

void SetCurrentThreadName(const char* role) noexcept
{
    // Linux takes at most 15 characters and a terminator and refuses longer names, so snprintf
    // cuts the name to fit.
    char name[16] = {};
    std::snprintf(name, sizeof name, "%s%s", kThreadNamePrefix, role ? role : "");
    ::pthread_setname_np(::pthread_self(), name);
}

// Returns once the thread's function has ended, which may be slightly before the system thread is
// gone; only a join waits for that. An unknown id returns at once.
void WaitForThreadEnd(ThreadId id)
{
    if (id == 0 || id == GetCurrentThreadId())
        return;
    std::shared_ptr<CNativeThread::State> state;
    {
        ThreadRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        auto found = registry.threads.find(id);
        // The State is taken out and the registry unlocked before waiting: otherwise a waited-for
        // thread that starts another would hang, as the new one could not register.
        if (found != registry.threads.end())
            state = found->second.lock();
    }
    if (!state)
        return;
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->finished; });
}

CNativeThread::~CNativeThread()
{
    Join();
}

bool CNativeThread::Start(Entry entry, void* arg)
{
    if (m_joinable) {
        // A thread cannot join itself, so its own function cannot restart the object.
        if (::pthread_equal(m_thread, ::pthread_self()))
            return false;
        ::pthread_join(m_thread, nullptr);
        m_joinable = false;
    }
    auto state = std::make_shared<State>();
    state->entry = entry;
    state->arg = arg;
    // The thread holds a reference of its own until it has taken it over.
    auto* reference = new std::shared_ptr<State>(state);
    if (!StartOwnThread(m_thread, &NativeThreadEntry, reference, 0)) {
        delete reference;
        m_state.reset();
        return false;
    }
    m_joinable = true;
    {
        std::unique_lock lock(state->mutex);
        // Makes GetId valid when Start returns. The function may already be running before m_state
        // is set below, so it must not count on this object's state.
        state->changed.wait(lock, [&] { return state->id != 0; });
    }
    m_state = std::move(state);
    return true;
}

ThreadId CNativeThread::GetId() const noexcept
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->id;
}

bool CNativeThread::HasThread() const noexcept
{
    return m_state != nullptr;
}

// A negative timeout waits without limit, 0 only polls, and an object without a thread counts as
// ended.
int CNativeThread::Wait(int timeoutMs) const
{
    if (!m_state)
        return kWaitObject0;
    std::unique_lock lock(m_state->mutex);
    auto finished = [&] { return m_state->finished; };
    if (timeoutMs < 0) {
        m_state->changed.wait(lock, finished);
        return kWaitObject0;
    }
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), finished) ? kWaitObject0 : kWaitTimeout;
}

// 0 also while the thread still runs, so wait first to tell that from a real 0. The code stays
// readable after Join, until the next Start.
int CNativeThread::GetExitCode() const noexcept
{
    if (!m_state)
        return 0;
    std::lock_guard lock(m_state->mutex);
    return m_state->finished ? m_state->exitCode : 0;
}

void CNativeThread::Join()
{
    if (!m_joinable)
        return;
    m_joinable = false;
    // When the object is destroyed on its own thread, a join would never return; detached, the
    // thread runs on with its own reference to the State.
    if (::pthread_equal(m_thread, ::pthread_self()))
        ::pthread_detach(m_thread);
    else
        ::pthread_join(m_thread, nullptr);
}

} // namespace Corvel::Platform
