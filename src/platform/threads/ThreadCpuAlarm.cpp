#include "platform/threads/ThreadCpuAlarm.h"

#include "platform/threads/OwnThreads.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Corvel::Platform {

namespace {

// Alarms that run, with their threads, so that a signal is matched to a live one without touching
// memory it does not know (a handler may not lock). A timer's value is the address of its alarm's
// slot: any timer signal of ours, even one of an alarm stopped since, is known for ours.
constexpr int kMaxAlarms = 64;
std::atomic<CThreadCpuAlarm*> s_alarms[kMaxAlarms];
std::atomic<pid_t> s_alarmThreads[kMaxAlarms];

pid_t CurrentThread() noexcept
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

bool IsAlarmTimerValue(const void* value) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t>(value);
    return address >= reinterpret_cast<std::uintptr_t>(&s_alarms[0]) &&
           address < reinterpret_cast<std::uintptr_t>(&s_alarms[kMaxAlarms]);
}

std::uint64_t SignalBit(int number) noexcept
{
    return std::uint64_t{1} << ((number - 1) & 63);
}

// Gives a signal that reached our thread but was not sent to us back to the process, as it came,
// so that the host's signalfd or handler still finds it. The system lets a thread queue a signal
// only as sent by a queue (sigqueue, a timer, asynchronous I/O) unless the thread sends it to
// itself: one that kill() sent is sent again by kill() when the process sent it itself, and
// otherwise queued with its sender's process and user (then the host reads SI_QUEUE for SI_USER);
// one the system itself sent (a descriptor's readiness) is queued likewise, with what the host
// reads in its fields kept but its code SI_QUEUE.
void ReturnToProcess(int number, const siginfo_t& info, pid_t thread) noexcept
{
    const pid_t process = ::getpid();
    if (info.si_code == SI_TKILL) {
        // Sent to this very thread: it stays pending here, as on any thread that blocks it.
        ::syscall(SYS_rt_tgsigqueueinfo, process, thread, number, &info);
    } else if (info.si_code < 0) {
        ::syscall(SYS_rt_sigqueueinfo, process, number, &info);
    } else if (info.si_code == SI_USER && info.si_pid == process && info.si_uid == ::getuid()) {
        ::kill(process, number);
    } else {
        siginfo_t queued = info;
        queued.si_code = SI_QUEUE;
        ::syscall(SYS_rt_sigqueueinfo, process, number, &queued);
    }
}

// Gives back the signal the handler was called for, and after it, in their order, those of the
// same number that came meanwhile (queued behind it: given back alone, it would come after them).
// A stale one of our timers among them is dropped.
void ReturnInOrder(int number, const siginfo_t& info, pid_t thread) noexcept
{
    constexpr int kMaxBehind = 64;
    siginfo_t behind[kMaxBehind];
    int count = 0;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    const timespec now{};
    while (count < kMaxBehind) {
        if (::syscall(SYS_rt_sigtimedwait, &only, &behind[count], &now, _NSIG / 8) != number)
            break;
        if (!(behind[count].si_code == SI_TIMER && IsAlarmTimerValue(behind[count].si_value.sival_ptr)))
            ++count;
    }
    ReturnToProcess(number, info, thread);
    for (int i = 0; i < count; ++i)
        ReturnToProcess(number, behind[i], thread);
}

void ArmOnce(int timer, std::int64_t afterNanoseconds) noexcept
{
    // A zero time would disarm the timer instead of firing it at once.
    const std::int64_t after = afterNanoseconds > 0 ? afterNanoseconds : 1;
    itimerspec time{};
    time.it_value.tv_sec = static_cast<time_t>(after / 1'000'000'000);
    time.it_value.tv_nsec = static_cast<long>(after % 1'000'000'000);
    ::syscall(SYS_timer_settime, timer, 0, &time, nullptr);
}

} // namespace

// The signals the alarms take, each from the first alarm that needs one, for the process: a
// real-time signal nobody handles and no host's signal was seen on. One serves all alarms until a
// host is seen to use it (its signal came to our thread) or puts its own handler on it; then the
// next alarm takes another, and the one left goes back to what it was once no alarm runs on it.
// At the module's unload every one still ours goes back.
struct SThreadCpuAlarmSignals {
    struct STaken {
        struct sigaction previous;
        bool taken;
        bool retired;
        int users;
    };

    std::mutex lock;
    STaken taken[_NSIG]{};
    int current = 0;
    // Signals a host was seen to use (bit number - 1).
    std::atomic<std::uint64_t> seenUsed{0};

    constexpr SThreadCpuAlarmSignals() = default;
    ~SThreadCpuAlarmSignals()
    {
        std::lock_guard guard(lock);
        for (int number = 1; number < _NSIG; ++number)
            if (taken[number].taken)
                PutBack(number);
    }

    static bool IsOurs(int number) noexcept
    {
        struct sigaction now {};
        return ::sigaction(number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == &Handle;
    }

    // The signal for a new alarm, counted as used by it until Release; 0 when none can be had.
    int Acquire() noexcept
    {
        std::lock_guard guard(lock);
        if (current > 0 && ((seenUsed.load(std::memory_order_relaxed) & SignalBit(current)) || !IsOurs(current)))
            Retire(current);
        if (current == 0)
            current = TakeFree();
        if (current > 0)
            ++taken[current].users;
        return current;
    }

    void Release(int number) noexcept
    {
        std::lock_guard guard(lock);
        if (--taken[number].users == 0 && taken[number].retired)
            PutBack(number);
    }

    static void Handle(int number, siginfo_t* info, void* context);

private:
    int TakeFree() noexcept
    {
        for (int candidate = SIGRTMAX - 4; candidate >= SIGRTMIN + 4; --candidate) {
            if (taken[candidate].taken || (seenUsed.load(std::memory_order_relaxed) & SignalBit(candidate)))
                continue;
            struct sigaction now {};
            if (::sigaction(candidate, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL)
                continue;
            struct sigaction ours {};
            ours.sa_sigaction = &Handle;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&ours.sa_mask);
            struct sigaction before {};
            if (::sigaction(candidate, &ours, &before) != 0)
                continue;
            if ((before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL) {
                // Someone put a handler of theirs on it meanwhile.
                ::sigaction(candidate, &before, nullptr);
                continue;
            }
            taken[candidate] = {before, true, false, 0};
            return candidate;
        }
        return 0;
    }

    void Retire(int number) noexcept
    {
        taken[number].retired = true;
        current = 0;
        if (taken[number].users == 0)
            PutBack(number);
    }

    // What the signal was goes back, unless someone else's handler is on it now (one put there
    // between the look and the change is put back at once).
    void PutBack(int number) noexcept
    {
        struct sigaction was {};
        if (IsOurs(number) && ::sigaction(number, &taken[number].previous, &was) == 0 &&
            !((was.sa_flags & SA_SIGINFO) && was.sa_sigaction == &Handle))
            ::sigaction(number, &was, nullptr);
        taken[number] = {};
    }
};

namespace {

constinit SThreadCpuAlarmSignals s_signals;

} // namespace

void SThreadCpuAlarmSignals::Handle(int number, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t thread = CurrentThread();
    CThreadCpuAlarm* alarm = nullptr;
    for (int i = 0; i < kMaxAlarms && !alarm; ++i)
        if (s_alarmThreads[i].load(std::memory_order_acquire) == thread)
            alarm = s_alarms[i].load(std::memory_order_acquire);
    if (info->si_code == SI_TIMER && IsAlarmTimerValue(info->si_value.sival_ptr)) {
        // A timer of ours: this thread's alarm, or one stopped since, whose signal is dropped.
        if (alarm && alarm->m_running && alarm->m_signal == number && info->si_value.sival_ptr == &s_alarms[alarm->m_slot] &&
            (info->si_timerid == alarm->m_timer || info->si_timerid == alarm->m_retryTimer)) {
            const auto* machine = static_cast<const ucontext_t*>(context);
            const auto code = reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]);
            errno = savedErrno;
            alarm->m_handler(alarm->m_context, code);
        }
    } else if (alarm) {
        // The host's, on our thread: the thread keeps the signal blocked once the handler returns,
        // so that the signal, given back, waits for the host's threads.
        sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, number);
        if (alarm->m_signal == number)
            alarm->m_gaveBack = 1;
        s_signals.seenUsed.fetch_or(SignalBit(number), std::memory_order_relaxed);
        ReturnInOrder(number, *info, thread);
    } else {
        // A host's thread that leaves the signal open, where nobody had a handler: what would have
        // come without us comes, the signal's default action, the end of the process. The signal
        // goes back to that action and comes again to this thread once the handler returns.
        ::sigaction(number, &s_signals.taken[number].previous, nullptr);
        ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), thread, number, info);
    }
    errno = savedErrno;
}

bool CThreadCpuAlarm::Start(std::int64_t afterNanoseconds, Handler handler, void* context) noexcept
{
    Stop();
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds asynchronous signals back until the thread enters its runtime, where a
    // jump out of the handler would leave its state half changed.
    (void)afterNanoseconds;
    (void)handler;
    (void)context;
    return false;
#else
    // A host's thread keeps its signal mask: no signal is opened there.
    if (!handler || !IsOwnThread())
        return false;
    const int number = s_signals.Acquire();
    if (number <= 0)
        return false;
    for (int i = 0; i < kMaxAlarms && m_slot < 0; ++i) {
        CThreadCpuAlarm* expected = nullptr;
        if (s_alarms[i].compare_exchange_strong(expected, this, std::memory_order_acq_rel))
            m_slot = i;
    }
    if (m_slot < 0) {
        s_signals.Release(number);
        return false;
    }
    m_signal = number;
    m_thread = CurrentThread();
    m_handler = handler;
    m_context = context;
    m_gaveBack = 0;
    s_alarmThreads[m_slot].store(m_thread, std::memory_order_release);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = number;
    event.sigev_value.sival_ptr = &s_alarms[m_slot];
    event._sigev_un._tid = m_thread;
    // The system's own calls: the timers' identifiers are what the signals carry.
    int timer = -1;
    if (::syscall(SYS_timer_create, CLOCK_THREAD_CPUTIME_ID, &event, &timer) != 0) {
        s_alarmThreads[m_slot].store(0, std::memory_order_release);
        s_alarms[m_slot].store(nullptr, std::memory_order_release);
        m_slot = -1;
        s_signals.Release(number);
        return false;
    }
    m_timer = timer;
    m_retryTimer = ::syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &timer) == 0 ? timer : -1;
    m_running = 1;
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    sigaddset(&set, number);
    m_unblocked = ::pthread_sigmask(SIG_UNBLOCK, &set, &before) == 0 && sigismember(&before, number) == 1;
    Rearm(afterNanoseconds);
    return true;
#endif
}

void CThreadCpuAlarm::Arm(int timer, std::int64_t afterNanoseconds) noexcept
{
    // A host that put its own handler on the signal meanwhile gets none of our timer's.
    if (!m_running || m_gaveBack || !SThreadCpuAlarmSignals::IsOurs(m_signal))
        return;
    ArmOnce(timer, afterNanoseconds);
}

void CThreadCpuAlarm::Rearm(std::int64_t afterNanoseconds) noexcept
{
    Arm(m_timer, afterNanoseconds);
}

void CThreadCpuAlarm::Retry(std::int64_t afterNanoseconds) noexcept
{
    Arm(m_retryTimer >= 0 ? m_retryTimer : m_timer, afterNanoseconds);
}

void CThreadCpuAlarm::Stop() noexcept
{
    if (m_slot < 0)
        return;
    // Blocked first: no call of the handler on this thread from here on.
    if (m_unblocked) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, m_signal);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_unblocked = false;
    }
    m_running = 0;
    ::syscall(SYS_timer_delete, m_timer);
    if (m_retryTimer >= 0)
        ::syscall(SYS_timer_delete, m_retryTimer);
    m_timer = -1;
    m_retryTimer = -1;
    s_alarmThreads[m_slot].store(0, std::memory_order_release);
    s_alarms[m_slot].store(nullptr, std::memory_order_release);
    m_slot = -1;
    s_signals.Release(m_signal);
}

} // namespace Corvel::Platform
