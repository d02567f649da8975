// The programs the module starts as its children (dialog programs, scripts' shell commands) never
// outlive what started them: the thread that started one, the process however it ends, or the
// object that holds it, whatever the program does with the request to end.

#include "platform/processes/ChildProcess.h"
#include "platform/processes/Process.h"

#include "platform/files/FilesTestSupport.h"
#include "support/ForkedHost.h"
#include "support/HangLimit.h"
#include "support/RunningPrograms.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// Named: the unity build puts this file beside others with helpers of their own.
namespace ChildProcessTesting {

using Corvel::Platform::CChildProcess;
using CorvelTest::CScratchFolder;

using Clock = std::chrono::steady_clock;

// The program's id, once it wrote it to the file (-1 when it did not within the hang limit).
long WaitForPidFile(const std::string& path)
{
    for (const auto giveUp = Clock::now() + TestSupport::kHangLimit; Clock::now() < giveUp;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        long pid = -1;
        if (std::ifstream(path) >> pid && pid > 0)
            return pid;
    }
    return -1;
}

// Whether a process of another parent has ended (a zombie that nobody reaps has too), within the
// hang limit.
bool WaitForEnd(long pid)
{
    for (const auto giveUp = Clock::now() + TestSupport::kHangLimit; Clock::now() < giveUp;
         std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (TestSupport::ProcessHasEnded(pid))
            return true;
    }
    return false;
}

// A shell that writes its id to the file and becomes a long sleep.
std::string SleepWritingPid(const std::string& pidFile)
{
    return "echo $$ > '" + pidFile + "'; exec sleep 300";
}

// Reads the program's output until it holds text (within the hang limit).
bool WaitForOutput(CChildProcess& child, const std::string& text)
{
    std::string output;
    for (const auto giveUp = Clock::now() + TestSupport::kHangLimit; Clock::now() < giveUp;) {
        if (child.ReadAvailable(output, 4096) || output.find(text) != std::string::npos)
            return output.find(text) != std::string::npos;
        pollfd ready{child.GetOutputFd(), POLLIN, 0};
        ::poll(&ready, 1, 50);
    }
    return false;
}

TEST(PlatformChildProcess, AProgramEndsWithTheThreadThatStartedIt)
{
    CChildProcess child;
    bool started = false;
    std::thread([&] { started = child.Start({"sleep", "300"}); }).join();
    ASSERT_TRUE(started);
    int status = -1;
    for (const auto giveUp = Clock::now() + TestSupport::kHangLimit; !child.TryReap(status) && Clock::now() < giveUp;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(status, 128 + SIGTERM) << "the program outlived the thread that started it";
}

// A host that ends without a word (its own _exit, or killed): the dialog program it held, and the
// shell command one of its threads waited for, end too.
TEST(PlatformChildProcess, ProgramsEndWithTheProcessHoweverItEnds)
{
    for (const bool shellCommand : {false, true})
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(shellCommand ? "a shell command" : "a program whose output is read") +
                         (killed ? ", the host killed" : ", the host's _exit"));
            CScratchFolder scratch;
            const std::string pidFile = scratch.Path("pid");
            const TestSupport::CForkedHost::SEnd end = TestSupport::CForkedHost::Run([&](TestSupport::CForkedHost& host) {
                CChildProcess child;
                if (shellCommand)
                    std::thread([&] { Corvel::Platform::RunShellCommand(SleepWritingPid(pidFile).c_str(), nullptr); }).detach();
                else
                    host.Expect(child.Start({"sh", "-c", SleepWritingPid(pidFile)}), "the program started");
                host.Expect(WaitForPidFile(pidFile) > 0, "the program wrote its id");
                if (killed)
                    ::kill(::getpid(), SIGKILL);
                ::_exit(0);
            });
            EXPECT_EQ(end.signal, killed ? SIGKILL : -1) << end.said;
            const long pid = WaitForPidFile(pidFile);
            ASSERT_GT(pid, 0) << end.said;
            EXPECT_TRUE(WaitForEnd(pid)) << "the program outlived its host";
        }
}

TEST(PlatformChildProcess, EndingAProgramKillsItWhenItOutwaitsTheRequest)
{
    const struct {
        const char* what;
        const char* script;
        bool hostIgnoresTerm;
        int status;
    } cases[] = {
        {"a program that ends when asked", "echo ready; exec sleep 300", false, 128 + SIGTERM},
        {"a program that ignores the request", "trap '' TERM; echo ready; exec sleep 300", false, 128 + SIGKILL},
        {"a host that ignores it for itself", "echo ready; exec sleep 300", true, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction ignore {}, previous {};
        ignore.sa_handler = SIG_IGN;
        if (c.hostIgnoresTerm)
            ::sigaction(SIGTERM, &ignore, &previous);
        CChildProcess child;
        const bool started = child.Start({"sh", "-c", c.script});
        if (c.hostIgnoresTerm)
            ::sigaction(SIGTERM, &previous, nullptr);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitForOutput(child, "ready\n"));
        EXPECT_EQ(child.End(), c.status);
        EXPECT_FALSE(child.IsStarted());
        EXPECT_EQ(child.GetOutputFd(), -1);
        EXPECT_EQ(child.End(), -1) << "nothing left to end";
    }
}

} // namespace ChildProcessTesting
