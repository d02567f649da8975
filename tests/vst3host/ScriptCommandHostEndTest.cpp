// A host that ends while its plug-in's script runs a shell command takes the command with it, the
// programs the command's shell started included: killed, ended by SIGTERM, or quitting on its own
// with a program the command left in the background.

#include "HostTestSupport.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/RunningPrograms.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_VST3HOST_EXE)

namespace ScriptCommandHostEnd {

namespace fs = std::filesystem;

// The example's parameters with an initialize() that runs command.
std::string ScriptRunning(const std::string& command)
{
    return "array<double> inputParameters(1);\n"
           "array<string> inputParametersNames = {\"Gain\"};\n"
           "void initialize()\n{\n    system(\"" +
           command + "\");\n}\nvoid processSample(array<double>& ioSample) {}\n";
}

} // namespace ScriptCommandHostEnd

TEST(ScriptCommandHostEnd, TheCommandLineHostTakesItsScriptsCommandsWithItHoweverItEnds)
{
    using namespace ScriptCommandHostEnd;
    const struct {
        const char* command; // "<sleep>" stands for the sleep's length
        int signal;          // ends the host; 0: the host ends by itself
    } cases[] = {
        {"sleep <sleep>", SIGKILL},
        {"sleep <sleep>; true", SIGKILL},
        {"sleep <sleep>", SIGTERM},
        {"sleep <sleep>; true", SIGTERM},
        {"sleep <sleep> &", 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string length = TestSupport::UniqueSleepLength(++index);
        const std::string command = TestSupport::WithSleepLength(c.command, length);
        SCOPED_TRACE(command + (c.signal == SIGKILL ? ", the host killed" : c.signal == SIGTERM ? ", SIGTERM" : ", the host done"));
        VST3HostTests::CTempFolder temporary;
        const fs::path bundle = VST3HostTests::CopyPlayerWithDefaultPreset(temporary);
        const fs::path data = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + " data");
        std::ofstream(data / "Resources" / "dsp-scripts" / "default.cxx", std::ios::trunc) << ScriptRunning(command);

        CorvelTest::CChildProcess host({CORVEL_VST3HOST_EXE, "render", bundle.string(), "--duration", "0.01"});
        ASSERT_TRUE(host.IsRunning());
        ASSERT_TRUE(TestSupport::WaitFor([&] { return TestSupport::SleepRuns(length); })) << host.Output();
        if (c.signal != 0)
            host.Stop(c.signal, TestSupport::kHangLimitMs);
        else
            EXPECT_EQ(host.WaitForExit(TestSupport::kHangLimitMs), 0) << host.Output();
        EXPECT_TRUE(TestSupport::WaitFor([&] { return !TestSupport::SleepRuns(length); })) << "the script's command outlived its host";
    }
}

#endif
