// The alarm on a thread's processor time takes a real-time signal of the host's process. The
// host's signals stay the host's: the signal opens only on a thread of ours, only while an alarm
// runs there; a signal of the host's that reaches that thread goes back to the process as it came
// (read here through a signalfd, as hosts read theirs), once, and the next alarm takes another
// signal; a host that puts its own handler on the signal keeps it and gets none of our timer's; a
// host's thread that leaves the signal open with nobody handling it ends as it would have without
// us. The hosts are child processes, whose signals the tests may set as hosts do.

#include "platform/threads/Clock.h"
#include "platform/threads/OwnThreads.h"
#include "platform/threads/ThreadCpuAlarm.h"
#include "platform/threads/Threads.h"

#include "support/ForkedHost.h"
#include "support/HangLimit.h"
#include "support/SignalMasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

// Named, the tests too: the unity build puts this file beside others with helpers of their own.
namespace AlarmTesting {

using Corvel::Platform::CThreadCpuAlarm;
using TestSupport::CForkedHost;

constexpr std::int64_t kNever = std::int64_t{600} * 1'000'000'000;

void CountCall(void* context, const void*)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}

using TestSupport::CurrentMask;
using TestSupport::SameMask;
using TestSupport::RealTimeSignals;

// The signals of the host's that a mask leaves open (the alarm's own one apart).
std::vector<int> OpenHostSignals(const sigset_t& mask, int alarmSignal)
{
    sigset_t host;
    Corvel::Platform::FillHostSignals(host);
    std::vector<int> open;
    for (int number = 1; number < _NSIG; ++number)
        if (number != alarmSignal && sigismember(&host, number) == 1 && sigismember(&mask, number) == 0)
            open.push_back(number);
    return open;
}

// Runs body on a thread of ours and waits for it.
template <class F>
bool OnOwnThread(F&& body)
{
    return Corvel::Platform::RunOnOwnThread([](void* f) { (*static_cast<F*>(f))(); }, &body, 0, "alarm test");
}

TEST(ThreadCpuAlarm, OnlyAThreadOfOursOpensItsSignalAndOnlyWhileTheAlarmRuns)
{
    std::atomic<int> calls{0};
    // A host's thread: no alarm, its mask as it was.
    {
        const sigset_t before = CurrentMask();
        CThreadCpuAlarm alarm;
        EXPECT_FALSE(alarm.Start(kNever, &CountCall, &calls));
        EXPECT_TRUE(SameMask(before, CurrentMask()));
    }
    int signal = 0;
    std::vector<int> openWhileRunning;
    bool blockedAfter = false;
    std::int64_t cpuAtCall = 0;
    std::int64_t cpuAtStart = 0;
    ASSERT_TRUE(OnOwnThread([&] {
        // Everything the host may use is blocked from the thread's start.
        EXPECT_TRUE(OpenHostSignals(CurrentMask(), 0).empty());
        CThreadCpuAlarm alarm;
        cpuAtStart = Corvel::Platform::GetCurrentThreadCpuNanoseconds();
        if (!alarm.Start(20'000'000, &CountCall, &calls))
            return;
        signal = alarm.GetSignal();
        const sigset_t running = CurrentMask();
        openWhileRunning = OpenHostSignals(running, signal);
        EXPECT_EQ(sigismember(&running, signal), 0);
        // The alarm comes after the thread's own processor time, however long that takes.
        volatile std::uint64_t sum = 0;
        const std::int64_t giveUp = cpuAtStart + 20'000'000'000;
        while (calls.load() == 0 && Corvel::Platform::GetCurrentThreadCpuNanoseconds() < giveUp)
            for (int i = 0; i < 10000; ++i)
                sum = sum + static_cast<std::uint64_t>(i);
        cpuAtCall = Corvel::Platform::GetCurrentThreadCpuNanoseconds();
        alarm.Stop();
        blockedAfter = sigismember(&static_cast<const sigset_t&>(CurrentMask()), signal) == 1;
    }));
    ASSERT_GE(signal, SIGRTMIN);
    EXPECT_LE(signal, SIGRTMAX);
    EXPECT_TRUE(openWhileRunning.empty());
    EXPECT_EQ(calls.load(), 1);
    EXPECT_GE(cpuAtCall - cpuAtStart, 20'000'000);
    EXPECT_TRUE(blockedAfter);
}

enum class ESend { kQueue, kKill, kTimer, kToTheThread };

struct SRound {
    const char* what;
    ESend send;
    int count;
};

// A thread of ours with an alarm that never comes. It keeps the alarm's signal blocked until the
// host has sent its signals, so that none is sent while one is given back (it would come before).
struct SWaitingAlarm {
    int ready[2] = {-1, -1};
    int sent[2] = {-1, -1};
    int opened[2] = {-1, -1};
    int go[2] = {-1, -1};
    int signal = 0;
    pid_t thread = 0;
    bool gaveBack = false;
    bool blockedAfter = false;
    bool pendingHere = false;
    std::atomic<int> calls{0};

    static void* Run(void* self)
    {
        auto& waiting = *static_cast<SWaitingAlarm*>(self);
        CThreadCpuAlarm alarm;
        if (alarm.Start(kNever, &CountCall, &waiting.calls))
            waiting.signal = alarm.GetSignal();
        waiting.thread = static_cast<pid_t>(::syscall(SYS_gettid));
        sigset_t alarmSignal;
        sigemptyset(&alarmSignal);
        sigaddset(&alarmSignal, waiting.signal);
        pthread_sigmask(SIG_BLOCK, &alarmSignal, nullptr);
        char c = 0;
        (void)!::write(waiting.ready[1], &c, 1);
        (void)!::read(waiting.sent[0], &c, 1);
        // The first of them comes as soon as the signal opens again, before this call returns.
        pthread_sigmask(SIG_UNBLOCK, &alarmSignal, nullptr);
        (void)!::write(waiting.opened[1], &c, 1);
        (void)!::read(waiting.go[0], &c, 1);
        waiting.gaveBack = alarm.GaveSignalBack();
        const sigset_t mask = CurrentMask();
        waiting.blockedAfter = sigismember(&mask, waiting.signal) == 1;
        sigset_t pending;
        sigpending(&pending);
        waiting.pendingHere = sigismember(&pending, waiting.signal) == 1;
        alarm.Stop();
        return nullptr;
    }
};

// Whether a thread of the process blocks signal now, as the system tells.
bool ThreadBlocks(pid_t thread, int signal)
{
    std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

std::string Describe(const signalfd_siginfo& info)
{
    return "signal " + std::to_string(info.ssi_signo) + " code " + std::to_string(info.ssi_code) + " pid " +
           std::to_string(info.ssi_pid) + " value " + std::to_string(info.ssi_int);
}

// Reads what the signalfd holds, waiting up to the hang limit for count of them.
std::vector<signalfd_siginfo> ReadSignals(int fd, int count)
{
    std::vector<signalfd_siginfo> read;
    while (static_cast<int>(read.size()) < count) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, count > 0 ? TestSupport::kHangLimitMs : 0) <= 0)
            break;
        signalfd_siginfo info{};
        if (::read(fd, &info, sizeof info) != sizeof info)
            break;
        read.push_back(info);
    }
    return read;
}

// A host that blocks every real-time signal in all its threads and reads them through a signalfd,
// sending the alarm's signal to itself while an alarm runs: each signal is read once, with what it
// carried (code, sender, value; a timer's id), though it first reached our thread. One sent to our
// thread itself stays pending there, as on any thread that blocks it. Each round's alarm takes
// another signal than the one a host was seen to use.
TEST(ThreadCpuAlarm, AHostsSignalThatReachesOurThreadGoesBackToTheProcessAsItCame)
{
    const SRound rounds[] = {
        {"sigqueue", ESend::kQueue, 3},
        {"kill", ESend::kKill, 3},
        {"a timer of the host's", ESend::kTimer, 1},
        {"tgkill to our thread", ESend::kToTheThread, 1},
    };
    const CForkedHost::SEnd end = CForkedHost::Run([&](CForkedHost& host) {
        const sigset_t realTime = RealTimeSignals();
        pthread_sigmask(SIG_BLOCK, &realTime, nullptr);
        const int fd = signalfd(-1, &realTime, SFD_CLOEXEC);
        host.Expect(fd >= 0, "signalfd");
        std::vector<int> used;
        for (const SRound& round : rounds) {
            SWaitingAlarm waiting;
            (void)!::pipe(waiting.ready);
            (void)!::pipe(waiting.sent);
            (void)!::pipe(waiting.opened);
            (void)!::pipe(waiting.go);
            pthread_t thread;
            if (!Corvel::Platform::StartOwnThread(thread, &SWaitingAlarm::Run, &waiting, 0)) {
                host.Fail("no thread");
                return;
            }
            char c = 0;
            (void)!::read(waiting.ready[0], &c, 1);
            const int signal = waiting.signal;
            host.Say(std::string(round.what) + ": signal " + std::to_string(signal));
            host.Expect(signal != 0, std::string(round.what) + ": no alarm");
            for (int before : used)
                host.Expect(before != signal, std::string(round.what) + ": the signal of an earlier round again");
            used.push_back(signal);
            timer_t timer{};
            for (int k = 0; k < round.count; ++k) {
                sigval value{};
                value.sival_int = 1000 + k;
                if (round.send == ESend::kQueue) {
                    sigqueue(getpid(), signal, value);
                } else if (round.send == ESend::kKill) {
                    kill(getpid(), signal);
                } else if (round.send == ESend::kTimer) {
                    sigevent event{};
                    event.sigev_notify = SIGEV_SIGNAL;
                    event.sigev_signo = signal;
                    event.sigev_value = value;
                    timer_create(CLOCK_MONOTONIC, &event, &timer);
                    itimerspec once{};
                    once.it_value.tv_nsec = 1000;
                    timer_settime(timer, 0, &once, nullptr);
                    // Expired, its signal waits.
                    TestSupport::WaitFor([&] {
                        itimerspec left{};
                        timer_gettime(timer, &left);
                        return left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0;
                    });
                } else {
                    ::syscall(SYS_tgkill, getpid(), waiting.thread, signal);
                }
            }
            (void)!::write(waiting.sent[1], &c, 1);
            // Once our thread took the first, the signal waits for the host: until then a read of
            // the signalfd could take it first.
            (void)!::read(waiting.opened[0], &c, 1);
            host.Expect(ThreadBlocks(waiting.thread, signal), std::string(round.what) + ": our thread did not take the signal");
            const int expected = round.send == ESend::kToTheThread ? 0 : round.count;
            std::vector<signalfd_siginfo> read = ReadSignals(fd, expected);
            // None comes twice, nor any other.
            for (const signalfd_siginfo& extra : ReadSignals(fd, 0))
                read.push_back(extra);
            (void)!::write(waiting.go[1], &c, 1);
            pthread_join(thread, nullptr);
            if (round.send == ESend::kTimer)
                timer_delete(timer);
            host.Expect(static_cast<int>(read.size()) == expected,
                        std::string(round.what) + ": " + std::to_string(read.size()) + " read of " +
                            std::to_string(expected));
            for (std::size_t k = 0; k < read.size(); ++k) {
                const signalfd_siginfo& info = read[k];
                bool as = static_cast<int>(info.ssi_signo) == signal && info.ssi_pid == static_cast<std::uint32_t>(getpid());
                if (round.send == ESend::kQueue)
                    as = as && info.ssi_code == SI_QUEUE && info.ssi_int == static_cast<std::int32_t>(1000 + k);
                if (round.send == ESend::kKill)
                    as = info.ssi_code == SI_USER && static_cast<int>(info.ssi_signo) == signal &&
                         info.ssi_pid == static_cast<std::uint32_t>(getpid()) && info.ssi_uid == getuid();
                if (round.send == ESend::kTimer)
                    as = info.ssi_code == SI_TIMER && static_cast<int>(info.ssi_signo) == signal && info.ssi_int == 1000 &&
                         info.ssi_tid == static_cast<std::uint32_t>(reinterpret_cast<std::intptr_t>(timer));
                host.Expect(as, std::string(round.what) + ": read " + Describe(info));
            }
            host.Expect(waiting.gaveBack, std::string(round.what) + ": the signal never reached our thread");
            host.Expect(waiting.blockedAfter, std::string(round.what) + ": our thread left the signal open");
            host.Expect(waiting.calls.load() == 0, std::string(round.what) + ": the alarm's handler was called");
            if (round.send == ESend::kToTheThread)
                host.Expect(waiting.pendingHere, std::string(round.what) + ": not pending on our thread");
        }
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.said;
    EXPECT_EQ(end.said.find("FAIL"), std::string::npos) << end.said;
}

// A host that puts a handler of its own on the alarm's signal once we took it keeps it: the next
// alarm takes another signal (and still comes), the host's handler gets none of our timers'.
TEST(ThreadCpuAlarm, AHostsHandlerPutOnTheSignalAfterUsIsLeftAloneAndGetsNoneOfOurs)
{
    static std::atomic<int> s_hostCalls{0};
    const CForkedHost::SEnd end = CForkedHost::Run([](CForkedHost& host) {
        int taken = 0;
        OnOwnThread([&] {
            CThreadCpuAlarm alarm;
            alarm.Start(kNever, &CountCall, nullptr);
            taken = alarm.GetSignal();
        });
        host.Expect(taken != 0, "no signal taken");
        struct sigaction hosts {};
        hosts.sa_sigaction = [](int, siginfo_t*, void*) { s_hostCalls.fetch_add(1); };
        hosts.sa_flags = SA_SIGINFO;
        sigaction(taken, &hosts, nullptr);
        std::atomic<int> calls{0};
        int next = 0;
        OnOwnThread([&] {
            CThreadCpuAlarm alarm;
            if (!alarm.Start(5'000'000, &CountCall, &calls))
                return;
            next = alarm.GetSignal();
            volatile std::uint64_t sum = 0;
            const std::int64_t giveUp = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + 20'000'000'000;
            while (calls.load() == 0 && Corvel::Platform::GetCurrentThreadCpuNanoseconds() < giveUp)
                for (int i = 0; i < 10000; ++i)
                    sum = sum + static_cast<std::uint64_t>(i);
        });
        host.Say("taken " + std::to_string(taken) + ", then " + std::to_string(next));
        host.Expect(next != 0 && next != taken, "the next alarm took no other signal");
        host.Expect(calls.load() == 1, "the next alarm did not come");
        host.Expect(s_hostCalls.load() == 0, "the host's handler was called");
        struct sigaction now {};
        sigaction(taken, nullptr, &now);
        host.Expect((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == hosts.sa_sigaction, "the host's handler is gone");
    });
    EXPECT_TRUE(end.exited && end.code == 0) << end.said;
    EXPECT_EQ(end.said.find("FAIL"), std::string::npos) << end.said;
}

// A host's thread that leaves the alarm's signal open, where nobody had a handler, meets what it
// would have met without us when the signal comes: the process ends by it.
TEST(ThreadCpuAlarm, AHostThreadThatLeavesTheSignalOpenEndsByItAsWithoutUs)
{
    int taken = 0;
    const CForkedHost::SEnd end = CForkedHost::Run([&](CForkedHost& host) {
        OnOwnThread([&] {
            CThreadCpuAlarm alarm;
            alarm.Start(kNever, &CountCall, nullptr);
            taken = alarm.GetSignal();
        });
        host.Say(std::to_string(taken));
        sigset_t open;
        sigemptyset(&open);
        sigaddset(&open, taken);
        pthread_sigmask(SIG_UNBLOCK, &open, nullptr);
        kill(getpid(), taken);
        host.Fail("still running after the signal");
    });
    taken = std::atoi(end.said.c_str());
    ASSERT_GE(taken, SIGRTMIN) << end.said;
    EXPECT_FALSE(end.exited) << end.said;
    EXPECT_EQ(end.signal, taken) << end.said;
}

// Threads of ours block the host's signals from their first instruction, whatever the thread that
// started them leaves open, and bear the product's name.
TEST(OwnThreads, BlockTheHostsSignalsFromTheirStartAndBearTheProductsName)
{
    struct SSeen {
        std::vector<int> open{-1};
        char name[16] = {};
        static void Look(SSeen& seen)
        {
            seen.open = OpenHostSignals(CurrentMask(), 0);
            prctl(PR_GET_NAME, seen.name, 0, 0, 0);
        }
    };
    // The starter leaves everything open.
    sigset_t none;
    sigemptyset(&none);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &none, &before);
    SSeen own;
    const bool ran = Corvel::Platform::RunOnOwnThread([](void* seen) { SSeen::Look(*static_cast<SSeen*>(seen)); }, &own, 0,
                                                      "probe");
    SSeen native;
    Corvel::Platform::CNativeThread thread;
    const bool started = thread.Start(
        [](void* seen) {
            SSeen::Look(*static_cast<SSeen*>(seen));
            return 0;
        },
        &native);
    thread.Join();
    const sigset_t after = CurrentMask();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(ran && started);
    EXPECT_TRUE(SameMask(after, none));
    EXPECT_TRUE(own.open.empty());
    EXPECT_TRUE(native.open.empty());
    const std::string prefix = Corvel::Platform::kThreadNamePrefix;
    EXPECT_EQ(std::string(own.name), prefix + "probe");
    EXPECT_EQ(std::string(native.name), prefix + "worker");
}

} // namespace AlarmTesting
