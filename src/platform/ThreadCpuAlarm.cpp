#include "platform/ThreadCpuAlarm.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace Corvel::Platform {

namespace {

// Alarms that may run now, so that a signal is matched to a live one without touching memory it
// does not know (a handler may not lock).
constexpr int kMaxAlarms = 64;
std::atomic<CThreadCpuAlarm*> s_alarms[kMaxAlarms];

void ChainToPrevious(int signal, siginfo_t* info, void* context);

} // namespace

// The signal the alarms share, taken for the process at the first alarm and given back when the
// module goes: a real-time signal nobody handles yet, so that none of the host's is taken over.
struct SThreadCpuAlarmSignal {
    int number = 0;
    struct sigaction previous {};

    static void Handle(int signal, siginfo_t* info, void* context)
    {
        const int savedErrno = errno;
        if (info && info->si_code == SI_TIMER) {
            auto* alarm = static_cast<CThreadCpuAlarm*>(info->si_value.sival_ptr);
            bool live = false;
            for (std::atomic<CThreadCpuAlarm*>& slot : s_alarms)
                live = live || (alarm && slot.load(std::memory_order_acquire) == alarm);
            // A signal of an alarm stopped since is dropped.
            if (live && alarm->m_running) {
                const auto* machine = static_cast<const ucontext_t*>(context);
                const auto code = reinterpret_cast<const void*>(machine->uc_mcontext.gregs[REG_RIP]);
                errno = savedErrno;
                alarm->m_handler(alarm->m_context, code);
            }
        } else {
            ChainToPrevious(signal, info, context);
        }
        errno = savedErrno;
    }

    SThreadCpuAlarmSignal()
    {
        for (int candidate = SIGRTMAX - 4; candidate >= SIGRTMIN + 4; --candidate) {
            struct sigaction current {};
            if (::sigaction(candidate, nullptr, &current) != 0)
                continue;
            const bool unused = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
            if (!unused)
                continue;
            struct sigaction ours {};
            ours.sa_sigaction = &Handle;
            ours.sa_flags = SA_SIGINFO | SA_RESTART;
            sigemptyset(&ours.sa_mask);
            if (::sigaction(candidate, &ours, &previous) == 0) {
                number = candidate;
                return;
            }
        }
    }
    ~SThreadCpuAlarmSignal()
    {
        // The module's code goes: the signal goes back to what it was.
        if (number > 0)
            ::sigaction(number, &previous, nullptr);
    }
};

namespace {

SThreadCpuAlarmSignal* s_signal = nullptr;

SThreadCpuAlarmSignal& AlarmSignal()
{
    static SThreadCpuAlarmSignal signal;
    s_signal = &signal;
    return signal;
}

void ChainToPrevious(int signal, siginfo_t* info, void* context)
{
    // Someone else's use of the signal: theirs to handle, if they installed anything.
    const SThreadCpuAlarmSignal* ours = s_signal;
    if (!ours)
        return;
    const struct sigaction& previous = ours->previous;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction)
            previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

// A zero time would disarm the timer instead of firing it at once.
void FireOnceAfter(timer_t timer, std::int64_t afterNanoseconds) noexcept
{
    const std::int64_t after = afterNanoseconds > 0 ? afterNanoseconds : 1;
    itimerspec time{};
    time.it_value.tv_sec = static_cast<time_t>(after / 1'000'000'000);
    time.it_value.tv_nsec = static_cast<long>(after % 1'000'000'000);
    ::timer_settime(timer, 0, &time, nullptr);
}

} // namespace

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
    const int number = AlarmSignal().number;
    if (number <= 0 || !handler)
        return false;
    for (int i = 0; i < kMaxAlarms && m_slot < 0; ++i) {
        CThreadCpuAlarm* expected = nullptr;
        if (s_alarms[i].compare_exchange_strong(expected, this, std::memory_order_acq_rel))
            m_slot = i;
    }
    if (m_slot < 0)
        return false;
    m_handler = handler;
    m_context = context;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = number;
    event.sigev_value.sival_ptr = this;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer) != 0) {
        s_alarms[m_slot].store(nullptr, std::memory_order_release);
        m_slot = -1;
        return false;
    }
    m_hasRetryTimer = ::timer_create(CLOCK_MONOTONIC, &event, &m_retryTimer) == 0;
    // A host's thread may block the signal; ours takes it while the alarm runs.
    sigset_t set;
    sigset_t before;
    sigemptyset(&set);
    sigaddset(&set, number);
    m_unblocked = ::pthread_sigmask(SIG_UNBLOCK, &set, &before) == 0 && sigismember(&before, number) == 1;
    m_running = 1;
    Rearm(afterNanoseconds);
    return true;
#endif
}

void CThreadCpuAlarm::Rearm(std::int64_t afterNanoseconds) noexcept
{
    if (!m_running)
        return;
    FireOnceAfter(m_timer, afterNanoseconds);
}

void CThreadCpuAlarm::Retry(std::int64_t afterNanoseconds) noexcept
{
    if (!m_running)
        return;
    if (!m_hasRetryTimer) {
        Rearm(afterNanoseconds);
        return;
    }
    FireOnceAfter(m_retryTimer, afterNanoseconds);
}

void CThreadCpuAlarm::Stop() noexcept
{
    if (m_slot < 0)
        return;
    m_running = 0;
    ::timer_delete(m_timer);
    if (m_hasRetryTimer)
        ::timer_delete(m_retryTimer);
    m_hasRetryTimer = false;
    s_alarms[m_slot].store(nullptr, std::memory_order_release);
    m_slot = -1;
    if (m_unblocked && s_signal) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, s_signal->number);
        ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
        m_unblocked = false;
    }
}

} // namespace Corvel::Platform
