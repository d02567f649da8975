/*
 * Runs short commands through RunShellCommand in a POSIX shell and checks the returned status and
 * the captured text, with and without an output string. Standard error is captured too, as the
 * "err" case shows.
 */
#include "platform/processes/Process.h"

#include <gtest/gtest.h>

#include <string>

using Corvel::Platform::RunShellCommand;

TEST(PlatformProcess, CapturesOutputAndExitStatus)
{
    // A null output leaves the text unchecked and compares only the status.
    struct Case {
        const char* command;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"echo abc", 0, "abc\n"},
        {"echo err 1>&2; exit 3", 3, "err\n"},
        {"", 0, ""},
        {"read line; echo \"[$line]\"", 0, "[]\n"},
        {"kill -9 $$", 128 + 9, ""},
        {"/nonexistent/program", 127, nullptr},
    };
    for (const Case& c : cases) {
        // Starts non-empty so that text left over or appended to shows up, even for the empty
        // command.
        std::string output = "stale";
        EXPECT_EQ(RunShellCommand(c.command, &output), c.status) << c.command;
        if (c.output) {
            EXPECT_EQ(output, c.output) << c.command;
        }
    }
}

TEST(PlatformProcess, ReadsLongOutputCompletely)
{
    std::string output;
    // 3000 rounds of ten digits give 30000 bytes.
    EXPECT_EQ(RunShellCommand("i=0; while [ $i -lt 3000 ]; do printf 0123456789; i=$((i+1)); done", &output), 0);
    ASSERT_EQ(output.size(), 30000u);
    EXPECT_EQ(output.substr(29990), "0123456789");
}

TEST(PlatformProcess, RunsWithoutCapture)
{
    EXPECT_EQ(RunShellCommand("echo discarded", nullptr), 0);
    EXPECT_EQ(RunShellCommand(nullptr, nullptr), 0);
    EXPECT_EQ(RunShellCommand("exit 5", nullptr), 5);
}
