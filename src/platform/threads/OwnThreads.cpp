#include "platform/threads/OwnThreads.h"

#include "platform/threads/Threads.h"

#include <atomic>
#include <new>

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
};

void* RunOwnThreadWork(void* pending)
{
    const auto& work = *static_cast<SOwnThreadWork*>(pending);
    SetCurrentThreadName(work.role);
    if (work.handOver)
        work.handOver->adopt(work.captured);
    work.work(work.data);
    return nullptr;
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
    SOwnThreadWork pending{work, data, role, s_handOver.load(std::memory_order_acquire), nullptr};
    if (pending.handOver)
        pending.captured = pending.handOver->capture();
    pthread_t thread;
    if (!StartOwnThread(thread, &RunOwnThreadWork, &pending, stackBytes))
        return false;
    ::pthread_join(thread, nullptr);
    return true;
}

void SetOwnThreadHandOver(const SOwnThreadHandOver* handOver) noexcept
{
    s_handOver.store(handOver, std::memory_order_release);
}

} // namespace Corvel::Platform
