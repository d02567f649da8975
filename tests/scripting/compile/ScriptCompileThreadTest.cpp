// A watched compile runs on a thread of the plug-in's own while its caller, a host's thread, waits:
// the caller's signal mask is never touched, whatever it blocks; the compile's thread blocks every
// signal a host may use but the alarm's, and the alarm still stops a compile in code that never
// allocates. What the compile reads of its caller's thread comes along, and what it counts comes
// back. Without a thread of its own the compile runs on its caller, stopped by its clock reads.
// Separate callers' compiles run at once.

#include "platform/threads/Clock.h"
#include "platform/threads/OwnThreads.h"
#include "platform/threads/Threads.h"
#include "scripting/compile/CompileCeilingScope.h"
#include "scripting/compile/ScriptCompileCeiling.h"
#include "scripting/memory/ScriptMemory.h"

#include "support/HangLimit.h"
#include "support/HeapCalls.h"
#include "support/SignalMasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Corvel::AngelScriptEngine;
using CompileShapes::CCeiling;
using CompileShapes::CpuCeiling;

// Named, the tests too: the unity build puts this file beside others with helpers of their own.
namespace CompileThreadTesting {

constexpr std::int64_t kCompileCeilingNanoseconds = 50'000'000;
constexpr std::int64_t kEndlessNanoseconds = 30'000'000'000;

pid_t ThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

using TestSupport::CurrentMask;
using TestSupport::SameMask;

// What the compile saw of the thread it ran on, as it began.
struct SCompileThread {
    pid_t id = 0;
    std::string name;
    std::vector<int> openHostSignals;
    volatile std::uint64_t sum = 0;
};

void LookAtTheThread(SCompileThread& seen)
{
    seen.id = ThreadId();
    char name[16] = {};
    prctl(PR_GET_NAME, name, 0, 0, 0);
    seen.name = name;
    sigset_t host;
    Corvel::Platform::FillHostSignals(host);
    const sigset_t mask = CurrentMask();
    for (int number = 1; number < _NSIG; ++number)
        if (sigismember(&host, number) == 1 && sigismember(&mask, number) == 0)
            seen.openHostSignals.push_back(number);
}

// Arithmetic that never allocates, far longer than the ceiling: only the alarm stops it.
void LookThenSpin(void* data)
{
    auto& seen = *static_cast<SCompileThread*>(data);
    LookAtTheThread(seen);
    const std::int64_t until = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + kEndlessNanoseconds;
    while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until)
        for (int i = 0; i < 100000; ++i)
            seen.sum = seen.sum + static_cast<std::uint64_t>(i);
}


TEST(ScriptCompileThread, ACompileRunsOnAThreadOfOursAndItsCallersSignalMaskStaysAsItWas)
{
    struct Caller {
        const char* what;
        bool blocksEverySignal;
    };
    const Caller callers[] = {
        {"a host's thread that blocks every signal (it reads them through a signalfd)", true},
        {"a host's thread that blocks none", false},
    };
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    CCeiling ceiling(CpuCeiling(kCompileCeilingNanoseconds));
    for (const Caller& caller : callers) {
        SCOPED_TRACE(caller.what);
        SCompileThread seen;
        ECompileStop stop = ECompileStop::kNone;
        std::int64_t used = 0;
        pid_t callerId = 0;
        bool maskKept = false;
        std::thread host([&] {
            sigset_t mask;
            if (caller.blocksEverySignal)
                sigfillset(&mask);
            else
                sigemptyset(&mask);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            const sigset_t before = CurrentMask();
            callerId = ThreadId();
            stop = RunWatchedCompile(&LookThenSpin, &seen, *memory);
            used = LastWatchedCompileCpuNanoseconds();
            maskKept = SameMask(before, CurrentMask());
        });
        host.join();
        EXPECT_EQ(stop, ECompileStop::kTime);
        EXPECT_GE(used, kCompileCeilingNanoseconds);
        EXPECT_LT(used, kCompileCeilingNanoseconds + 1'000'000'000) << "processor time used: " << used;
        EXPECT_TRUE(maskKept);
        EXPECT_NE(seen.id, callerId);
        EXPECT_EQ(seen.name, std::string(Corvel::Platform::kThreadNamePrefix) + "compile");
        // Only the alarm's own signal is open there, a real-time one.
        ASSERT_EQ(seen.openHostSignals.size(), 1u);
        EXPECT_GE(seen.openHostSignals[0], SIGRTMIN);
        EXPECT_LE(seen.openHostSignals[0], SIGRTMAX);
    }
}

struct SAlong {
    const CScriptRealTimeMemory* memoryScope = nullptr;
    bool essential = false;
    pid_t id = 0;
};

TEST(ScriptCompileThread, WhatTheCompileReadsOfItsCallerComesAlongAndWhatItCountsComesBack)
{
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    SAlong along;
    const std::uint64_t refusals = ScriptMemoryRefusals();
    long heapAllocations = 0;
    {
        CRealTimeMemoryScope scope(memory.get());
        CEssentialScriptMemoryScope essential;
        heapAllocations = TestSupport::CountFailableAllocationsIn([&] {
            EXPECT_EQ(RunWatchedCompile(
                          [](void* data) {
                              auto& seen = *static_cast<SAlong*>(data);
                              seen.memoryScope = CRealTimeMemoryScope::Current();
                              seen.essential = CEssentialScriptMemoryScope::IsActive();
                              seen.id = ThreadId();
                              NoteScriptMemoryRefused();
                              NoteScriptMemoryRefused();
                              for (int i = 0; i < 5; ++i)
                                  NoteCompileAllocation(8);
                              // The system heap's, as the JIT compiler's buffers are.
                              for (int i = 0; i < 100; ++i)
                                  delete new std::string(64, 'x');
                          },
                          &along, *memory),
                      ECompileStop::kNone);
        });
    }
    EXPECT_NE(along.id, ThreadId());
    EXPECT_EQ(along.memoryScope, memory.get());
    EXPECT_TRUE(along.essential);
    EXPECT_EQ(ScriptMemoryRefusals(), refusals + 2);
    EXPECT_EQ(LastWatchedCompileAllocations(), 5);
    // The test's own count of a thread's allocations follows the compile to its thread, as the
    // sweeps that refuse each allocation of a load need.
    EXPECT_GE(heapAllocations, 100);
}

// No thread to be had (the system refused the memory to start one): the compile runs on its
// caller, which opens no signal, and the clock reads at its allocations stop it.
TEST(ScriptCompileThread, WithoutAThreadOfItsOwnACompileRunsOnItsCallerStoppedByItsClockReads)
{
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    CCeiling ceiling(CpuCeiling(kCompileCeilingNanoseconds));
    SAlong along;
    const sigset_t before = CurrentMask();
    ECompileStop stop = ECompileStop::kNone;
    // No thread kept from the compiles before waits for this one.
    Corvel::Platform::EndIdleOwnThreads();
    TestSupport::WithOneNewFailing(0, [&] {
        stop = RunWatchedCompile(
            [](void* data) {
                static_cast<SAlong*>(data)->id = ThreadId();
                const std::int64_t until = Corvel::Platform::GetCurrentThreadCpuNanoseconds() + kEndlessNanoseconds;
                while (Corvel::Platform::GetCurrentThreadCpuNanoseconds() < until)
                    NoteCompileAllocation(8);
            },
            &along, *memory);
    });
    EXPECT_EQ(stop, ECompileStop::kTime);
    EXPECT_EQ(along.id, ThreadId());
    EXPECT_LT(LastWatchedCompileCpuNanoseconds(), kCompileCeilingNanoseconds + 1'000'000'000);
    EXPECT_TRUE(SameMask(before, CurrentMask()));
}

// Two callers' compiles are inside at once: neither waits for the other's end.
TEST(ScriptCompileThreads, SeparateCallersCompileAtOnce)
{
    const auto memory = CScriptRealTimeMemory::Create(std::size_t{64} << 20, 0);
    ASSERT_NE(memory, nullptr);
    std::atomic<int> inside{0};
    std::atomic<int> met{0};
    const auto compile = [&] {
        struct SMeeting {
            std::atomic<int>* inside;
            std::atomic<int>* met;
        } meeting{&inside, &met};
        RunWatchedCompile(
            [](void* data) {
                auto& meeting = *static_cast<SMeeting*>(data);
                meeting.inside->fetch_add(1);
                if (TestSupport::WaitFor([&] { return meeting.inside->load() == 2; }))
                    meeting.met->fetch_add(1);
            },
            &meeting, *memory);
    };
    std::thread first(compile);
    std::thread second(compile);
    first.join();
    second.join();
    EXPECT_EQ(met.load(), 2);
}

} // namespace CompileThreadTesting
