/*
 * Checks the start of detached programs from the outside: by the refusal of commands that cannot
 * run, and by what a started shell script leaves in a scratch folder. The script writes its
 * arguments and open descriptors to one file and then creates a second, whose appearance tells the
 * waiting test that the first is complete.
 */
#include "platform/processes/Shell.h"

#include "platform/files/FilesTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Corvel::Platform::StartDetachedProgram;
using CorvelTest::CScratchFolder;

namespace {

// The started program writes a file; wait for it to appear.
std::string WaitForFile(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
    std::string content;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path + ".done"))
            return CorvelTest::ReadWholeFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "<timed out>";
}

} // namespace

TEST(PlatformShell, RefusesWhatCannotRun)
{
    EXPECT_FALSE(StartDetachedProgram({}));
    EXPECT_FALSE(StartDetachedProgram({""}));
    EXPECT_FALSE(StartDetachedProgram({"corvel-no-such-program"}));
    EXPECT_FALSE(StartDetachedProgram({"/nonexistent/program"}));
    CScratchFolder scratch;
    // The file exists, but Write gives it no execute permission.
    const std::string notExecutable = scratch.Write("plain.txt");
    EXPECT_FALSE(StartDetachedProgram({notExecutable}));
}

TEST(PlatformShell, ArgumentsArriveAsGivenAndNoFileLeaks)
{
    CScratchFolder scratch;
    // A descriptor the host left inheritable must not reach the program.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    // dup2 leaves close-on-exec off on the copy, so an exec alone would pass it on.
    const int leaked = ::dup2(opened, 100);
    ::close(opened);
    ASSERT_EQ(leaked, 100);
    const std::string out = scratch.Path("out");
    // The shell takes out as $0 and the rest as "$@"; printf repeats its format for each argument,
    // so "a b", "$(x);y" and the empty one give a b|$(x);y||.
    const std::string script = "printf '%s|' \"$@\" > \"$0\"; ls /proc/self/fd >> \"$0\"; touch \"$0.done\"";
    ASSERT_TRUE(StartDetachedProgram({"sh", "-c", script, out, "a b", "$(x);y", ""}));
    const std::string result = WaitForFile(out);
    ::close(leaked);
    EXPECT_EQ(result.rfind("a b|$(x);y||", 0), 0u) << result;
    // Searches only the listing after the ||, with a line break on both sides so that 100 does not
    // match inside 1000.
    EXPECT_EQ(("\n" + result.substr(result.find("||") + 2)).find("\n" + std::to_string(leaked) + "\n"), std::string::npos)
        << "descriptor " << leaked << " was inherited: " << result;

    // The program is not our child: nothing is left for us to reap.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
