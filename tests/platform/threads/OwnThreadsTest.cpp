// Work handed to a thread of ours one after another runs on one kept thread, started once, until the
// idle threads are ended; works handed over at the same time each get a thread of their own and run
// side by side.

#include "platform/threads/OwnThreads.h"

#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace OwnThreadsTesting {

pid_t CurrentThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

void NoteThread(void* seen)
{
    *static_cast<pid_t*>(seen) = CurrentThreadId();
}

TEST(OwnThreads, WorkHandedOverOneAfterAnotherRunsOnTheThreadKeptFromTheFirst)
{
    constexpr std::size_t kStack = std::size_t{3} << 20;
    pid_t first = 0;
    ASSERT_TRUE(Corvel::Platform::RunOnOwnThread(&NoteThread, &first, kStack, "kept"));
    ASSERT_NE(first, 0);
    EXPECT_NE(first, CurrentThreadId());
    for (int i = 0; i < 5; ++i) {
        pid_t again = 0;
        ASSERT_TRUE(Corvel::Platform::RunOnOwnThread(&NoteThread, &again, kStack, "kept"));
        EXPECT_EQ(again, first) << "work " << i + 2;
    }
    // Another stack size is another thread's.
    pid_t other = 0;
    ASSERT_TRUE(Corvel::Platform::RunOnOwnThread(&NoteThread, &other, kStack + (std::size_t{1} << 20), "kept"));
    EXPECT_NE(other, first);
    // Ended while idle: the next work starts a thread again.
    Corvel::Platform::EndIdleOwnThreads();
    pid_t restarted = 0;
    ASSERT_TRUE(Corvel::Platform::RunOnOwnThread(&NoteThread, &restarted, kStack, "kept"));
    EXPECT_NE(restarted, 0);
    EXPECT_NE(restarted, first);
}

// Two works that each wait until the other has started: they end only if they run at once.
TEST(OwnThreads, WorksHandedOverAtOnceRunSideBySide)
{
    struct SMeeting {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
        pid_t threads[2] = {};
    } meeting;
    struct SWork {
        SMeeting* meeting;
        int index;
        static void Run(void* data)
        {
            auto& work = *static_cast<SWork*>(data);
            work.meeting->threads[work.index] = CurrentThreadId();
            work.meeting->arrived.fetch_add(1);
            if (TestSupport::WaitFor([&work] { return work.meeting->arrived.load() == 2; }))
                work.meeting->met.fetch_add(1);
        }
    };
    // A stack size of this test's alone: no thread kept by another test serves it.
    constexpr std::size_t kStack = std::size_t{5} << 20;
    SWork works[2] = {{&meeting, 0}, {&meeting, 1}};
    bool ran[2] = {};
    std::thread other([&] { ran[1] = Corvel::Platform::RunOnOwnThread(&SWork::Run, &works[1], kStack, "side"); });
    ran[0] = Corvel::Platform::RunOnOwnThread(&SWork::Run, &works[0], kStack, "side");
    other.join();
    ASSERT_TRUE(ran[0] && ran[1]);
    EXPECT_EQ(meeting.met.load(), 2);
    EXPECT_NE(meeting.threads[0], meeting.threads[1]);
    // Both kept: the next work finds one of them.
    pid_t next = 0;
    ASSERT_TRUE(Corvel::Platform::RunOnOwnThread(&NoteThread, &next, kStack, "side"));
    EXPECT_TRUE(next == meeting.threads[0] || next == meeting.threads[1]);
}

} // namespace OwnThreadsTesting
