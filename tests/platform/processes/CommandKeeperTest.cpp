// A script's shell command, with every program it starts, ends with the host however the host ends
// and when the module is done with its commands, while each command keeps its exit status and its
// output; a program that leaves the command's group on purpose is left alone.

#include "platform/processes/CommandKeeper.h"
#include "platform/processes/Process.h"

#include "support/ForkedHost.h"
#include "support/HangLimit.h"
#include "support/RunningPrograms.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Named: the unity build puts this file beside others with helpers of their own.
namespace CommandKeeperTesting {

using TestSupport::SleepRuns;
using TestSupport::UniqueSleepLength;

enum class EEnd { kKilled, kTerminated, kExitNow, kModuleDone };

struct SEndCase {
    EEnd end;
    const char* name;
};

const SEndCase kEnds[] = {
    {EEnd::kKilled, "the host killed (SIGKILL)"},
    {EEnd::kTerminated, "the host ended by SIGTERM"},
    {EEnd::kExitNow, "the host's _exit"},
    {EEnd::kModuleDone, "the module done with its commands, the host living on"},
};

struct SCommandCase {
    const char* command; // "<sleep>" stands for the sleep's length
    bool returns;        // the command returns while its program runs on (left in the background)
};

const SCommandCase kCommands[] = {
    {"sleep <sleep>", false},
    {"sleep <sleep>; true", false},
    {"sleep <sleep> & wait", false},
    {"sleep <sleep> &", true},
    {"(sleep <sleep> &); exit 3", true},
};

TEST(PlatformCommandKeeper, ACommandAndWhatItStartsEndWithTheHostHoweverItEnds)
{
    int index = 0;
    for (const SEndCase& ending : kEnds)
        for (const SCommandCase& command : kCommands) {
            const std::string length = UniqueSleepLength(++index);
            const std::string line = TestSupport::WithSleepLength(command.command, length);
            SCOPED_TRACE(line + ", " + ending.name);
            const TestSupport::CForkedHost::SEnd end = TestSupport::CForkedHost::Run([&](TestSupport::CForkedHost& host) {
                std::atomic<int> status{-2};
                std::thread([&] { status = Corvel::Platform::RunShellCommand(line.c_str(), nullptr); }).detach();
                host.Expect(TestSupport::WaitFor([&] { return SleepRuns(length); }), "the command's program started");
                if (command.returns)
                    host.Expect(TestSupport::WaitFor([&] { return status != -2; }), "the command returned");
                switch (ending.end) {
                case EEnd::kKilled:
                    ::kill(::getpid(), SIGKILL);
                    break;
                case EEnd::kTerminated:
                    ::kill(::getpid(), SIGTERM);
                    break;
                case EEnd::kExitNow:
                    ::_exit(0);
                case EEnd::kModuleDone:
                    Corvel::Platform::EndKeptCommands();
                    host.Expect(TestSupport::WaitFor([&] { return !SleepRuns(length); }), "the program ended");
                    if (!command.returns)
                        host.Expect(TestSupport::WaitFor([&] { return status == 128 + SIGTERM; }),
                                    "the command ended by the request to end");
                    // Later commands run as before.
                    host.Expect(Corvel::Platform::RunShellCommand("exit 4", nullptr) == 4, "a later command ran");
                    break;
                }
                host.Say("lived on");
            });
            EXPECT_EQ(end.signal, ending.end == EEnd::kKilled ? SIGKILL : ending.end == EEnd::kTerminated ? SIGTERM : -1)
                << end.said;
            EXPECT_EQ(end.said.find("FAIL"), std::string::npos) << end.said;
            EXPECT_TRUE(TestSupport::WaitFor([&] { return !SleepRuns(length); })) << "the program outlived its host";
        }
}

TEST(PlatformCommandKeeper, ACommandKeepsItsStatusAndOutput)
{
    const std::string big(5000, 'a');
    const struct {
        const char* command;
        int status;
        const char* output; // null: not compared
    } cases[] = {
        {"exit 3", 3, ""},
        {"echo out; echo err >&2", 0, "out\nerr\n"},
        {"kill -9 $$", 128 + SIGKILL, ""},
        {"corvel-no-such-program", 127, nullptr},
        {"", 0, ""},
        {"read line; echo \"[$line]\"", 0, "[]\n"},
        {"head -c 5000 /dev/zero | tr '\\0' a", 0, big.c_str()},
        // The output is the command's and what it left running: read to the end of both.
        {"(sleep 0.2; echo late) & echo early", 0, "early\nlate\n"},
        {"trap 'exit 9' TERM; kill -TERM $$; sleep 1", 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::string output = "stale";
        EXPECT_EQ(Corvel::Platform::RunShellCommand(c.command, &output), c.status);
        if (c.output) {
            EXPECT_EQ(output, c.output);
        }
        EXPECT_EQ(Corvel::Platform::RunShellCommand(c.command, nullptr), c.status) << "without its output";
    }
    std::string output;
    EXPECT_EQ(Corvel::Platform::RunShellCommand(nullptr, &output), 0);
}

// The shell is the keeper's child, not the host's: a host that lets the system reap its children
// still learns the status, and one that reaps every child itself finds none of ours.
TEST(PlatformCommandKeeper, TheStatusComesWhateverTheHostDoesWithItsChildren)
{
    const TestSupport::CForkedHost::SEnd end = TestSupport::CForkedHost::Run([](TestSupport::CForkedHost& host) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGCHLD, &ignore, nullptr);
        host.Expect(Corvel::Platform::RunShellCommand("exit 5", nullptr) == 5, "the status with SIGCHLD ignored");
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &defaults, nullptr);
        std::atomic<bool> done{false};
        std::thread reaper([&] {
            while (!done)
                ::waitpid(-1, nullptr, WNOHANG);
        });
        host.Expect(Corvel::Platform::RunShellCommand("sleep 0.1; exit 6", nullptr) == 6, "the status with a reaping host");
        done = true;
        reaper.join();
    });
    EXPECT_TRUE(end.exited) << end.said;
    EXPECT_EQ(end.code, 0) << end.said;
}

// What a command left in the background lives on while the host does and goes when the module is
// done; what left the command's group for a session of its own is its author's to end.
TEST(PlatformCommandKeeper, ABackgroundProgramLivesUntilTheModuleIsDoneUnlessItLeftTheGroup)
{
    const std::string inGroup = UniqueSleepLength(100);
    const std::string ownSession = UniqueSleepLength(101);
    const TestSupport::CForkedHost::SEnd end = TestSupport::CForkedHost::Run([&](TestSupport::CForkedHost& host) {
        const std::string line = "sleep " + inGroup + " & setsid sleep " + ownSession + " &";
        host.Expect(Corvel::Platform::RunShellCommand(line.c_str(), nullptr) == 0, "the command returned");
        host.Expect(TestSupport::WaitFor([&] { return SleepRuns(inGroup) && SleepRuns(ownSession); }), "both programs run");
        // A later command neither waits for them nor ends them.
        host.Expect(Corvel::Platform::RunShellCommand("exit 2", nullptr) == 2, "a later command ran");
        host.Expect(SleepRuns(inGroup), "the background program lives on with the host");
        Corvel::Platform::EndKeptCommands();
        host.Expect(TestSupport::WaitFor([&] { return !SleepRuns(inGroup); }), "the background program ended");
        host.Expect(SleepRuns(ownSession), "the program of its own session lives on");
    });
    EXPECT_EQ(end.said.find("FAIL"), std::string::npos) << end.said;
    for (const pid_t pid : TestSupport::ProgramsRunning({"sleep", ownSession}))
        ::kill(pid, SIGKILL);
}

} // namespace CommandKeeperTesting
