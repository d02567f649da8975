#include "platform/threads/OwnThreads.h"

#include "platform/threads/Threads.h"

#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <new>
#include <unistd.h>

namespace Corvel::Platform {

namespace {

constinit thread_local bool t_ownThread = false;
std::atomic<const SOwnThreadHandOver*> s_handOver{nullptr};

struct SOwnThreadStart {
    void* (*entry)(void*);
    void* arg;
};

void* OwnThreadEntry(void* pending)
{
    const SOwnThreadStart start = *static_cast<SOwnThreadStart*>(pending);
    delete static_cast<SOwnThreadStart*>(pending);
    t_ownThread = true;
    return start.entry(start.arg);
}

struct SOwnThreadWork {
    void (*work)(void* data);
    void* data;
    const char* role;
    const SOwnThreadHandOver* handOver;
    void* captured;
    // Set by a kept thread, under the keeper's lock, once the work ran.
    bool done = false;
};

void RunOwnThreadWork(const SOwnThreadWork& work)
{
    SetCurrentThreadName(work.role);
    if (work.handOver)
        work.handOver->adopt(work.captured);
    work.work(work.data);
    if (work.handOver)
        work.handOver->adopt(nullptr);
}

// Threads kept for RunOnOwnThread once their first work is done, each waiting for the next work of
// its stack size: a process's compiles do not start a thread each, and as many run side by side as
// ever did. They end with the module (or the process).
struct SKeptThread {
    pthread_t thread{};
    std::size_t stackBytes = 0;
    SKeptThread* nextIdle = nullptr;
    // Guarded by the keeper's lock.
    SOwnThreadWork* work = nullptr;
    bool ending = false;
    std::condition_variable wake;
    std::condition_variable finished;
};

struct SKeptThreads {
    std::mutex lock;
    SKeptThread* idle = nullptr;
    // Every kept thread, for the end.
    SKeptThread* all[64] = {};
    int count = 0;
    // The process the threads are of: a child made by fork has none of them.
    pid_t process = 0;

    ~SKeptThreads()
    {
        std::unique_lock guard(lock);
        if (process != ::getpid())
            return;
        for (int i = 0; i < count; ++i) {
            all[i]->ending = true;
            all[i]->wake.notify_one();
        }
        const int ending = count;
        count = 0;
        idle = nullptr;
        guard.unlock();
        for (int i = 0; i < ending; ++i) {
            ::pthread_join(all[i]->thread, nullptr);
            delete all[i];
        }
    }

    // An idle thread of that stack size, taken off the idle list; null when none waits.
    SKeptThread* TakeIdle(std::size_t stackBytes)
    {
        if (process != ::getpid()) {
            // Forked: the threads listed are the parent's (their records stay, unused).
            process = ::getpid();
            idle = nullptr;
            count = 0;
        }
        for (SKeptThread** link = &idle; *link; link = &(*link)->nextIdle) {
            if ((*link)->stackBytes == stackBytes) {
                SKeptThread* thread = *link;
                *link = thread->nextIdle;
                thread->nextIdle = nullptr;
                return thread;
            }
        }
        return nullptr;
    }
};

constinit SKeptThreads s_kept;

void* KeptThreadLoop(void* pending)
{
    auto& kept = *static_cast<SKeptThread*>(pending);
    std::unique_lock guard(s_kept.lock);
    for (;;) {
        kept.wake.wait(guard, [&kept] { return kept.work || kept.ending; });
        if (!kept.work)
            return nullptr;
        SOwnThreadWork* work = kept.work;
        guard.unlock();
        RunOwnThreadWork(*work);
        guard.lock();
        kept.work = nullptr;
        work->done = true;
        if (!kept.ending) {
            kept.nextIdle = s_kept.idle;
            s_kept.idle = &kept;
        }
        // Its waiter, and any that waits on this thread's next work meanwhile.
        kept.finished.notify_all();
    }
}

} // namespace

void FillHostSignals(sigset_t& set) noexcept
{
    sigfillset(&set);
    // What the thread's own code raises is the thread's: a fault, a trap, abort. Blocked, the
    // system would end the process without the host's crash handler. (And two no thread blocks.)
    for (const int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGKILL, SIGSTOP})
        sigdelset(&set, own);
}

bool StartOwnThread(pthread_t& thread, void* (*entry)(void*), void* arg, std::size_t stackBytes) noexcept
{
    auto* start = new (std::nothrow) SOwnThreadStart{entry, arg};
    if (!start)
        return false;
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) {
        delete start;
        return false;
    }
    sigset_t blocked;
    FillHostSignals(blocked);
    // The mask is the new thread's from its start: a signal sent meanwhile never finds it open.
    bool made = ::pthread_attr_setsigmask_np(&attributes, &blocked) == 0 &&
                (stackBytes == 0 || ::pthread_attr_setstacksize(&attributes, stackBytes) == 0);
    made = made && ::pthread_create(&thread, &attributes, &OwnThreadEntry, start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!made)
        delete start;
    return made;
}

bool IsOwnThread() noexcept
{
    return t_ownThread;
}

bool RunOnOwnThread(void (*work)(void* data), void* data, std::size_t stackBytes, const char* role) noexcept
{
    SOwnThreadWork pending{work, data, role, s_handOver.load(std::memory_order_acquire), nullptr, false};
    if (pending.handOver)
        pending.captured = pending.handOver->capture();
    std::unique_lock guard(s_kept.lock);
    SKeptThread* kept = s_kept.TakeIdle(stackBytes);
    if (!kept && s_kept.count < static_cast<int>(std::size(s_kept.all))) {
        kept = new (std::nothrow) SKeptThread();
        if (!kept)
            return false;
        kept->stackBytes = stackBytes;
        if (!StartOwnThread(kept->thread, &KeptThreadLoop, kept, stackBytes)) {
            delete kept;
            return false;
        }
        s_kept.all[s_kept.count++] = kept;
    }
    if (!kept) {
        // As many kept threads as may be, all busy: one of its own.
        guard.unlock();
        struct SAlone {
            static void* Run(void* pending)
            {
                RunOwnThreadWork(*static_cast<SOwnThreadWork*>(pending));
                return nullptr;
            }
        };
        pthread_t thread;
        if (!StartOwnThread(thread, &SAlone::Run, &pending, stackBytes))
            return false;
        ::pthread_join(thread, nullptr);
        return true;
    }
    kept->work = &pending;
    kept->wake.notify_one();
    kept->finished.wait(guard, [&pending] { return pending.done; });
    return true;
}

void EndIdleOwnThreads() noexcept
{
    SKeptThread* ending[std::size(s_kept.all)];
    int count = 0;
    {
        std::lock_guard guard(s_kept.lock);
        if (s_kept.process != ::getpid())
            return;
        for (SKeptThread* idle = s_kept.idle; idle; idle = idle->nextIdle) {
            idle->ending = true;
            idle->wake.notify_one();
            ending[count++] = idle;
        }
        s_kept.idle = nullptr;
        int kept = 0;
        for (int i = 0; i < s_kept.count; ++i)
            if (!s_kept.all[i]->ending)
                s_kept.all[kept++] = s_kept.all[i];
        s_kept.count = kept;
    }
    for (int i = 0; i < count; ++i) {
        ::pthread_join(ending[i]->thread, nullptr);
        delete ending[i];
    }
}

void SetOwnThreadHandOver(const SOwnThreadHandOver* handOver) noexcept
{
    s_handOver.store(handOver, std::memory_order_release);
}

} // namespace Corvel::Platform
