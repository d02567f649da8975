// A tool starts the bound on its waits (support/WaitBound.h) before it waits for anything, or does
// not run: a CORVEL_TOOL_WAIT_LIMIT that is no whole number of seconds from 1 to 86400 is a wrong
// command line (exit 2, the convention's two lines), a system that refuses the bound's thread ends
// the tool with exit 1 and a line saying so, never a signal. Every tool that bounds its waits
// names the variable in its --help.

#include "ToolRun.h"
#include "support/ChildProcess.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(CORVEL_SKINRENDER_EXE) && defined(CORVEL_SKINMODEL_EXE) && defined(CORVEL_PACKAGER_EXE) && \
    defined(CORVEL_EXAMPLE_PACKAGE_DIR) && defined(CORVEL_REFUSE_FIRST_THREAD)

namespace ToolWaitBoundStart {

using namespace VST3HostTests;

struct SBoundedTool {
    const char* name;
    const char* program;
    // "<folder>" stands for the case's folder, which holds skin.xml and model.xml
    std::vector<std::string> arguments;
    const char* prefix; // of the bound's lines
    const char* suffix;
};

const SBoundedTool kBoundedTools[] = {
    {"corvel-vst3host", CORVEL_VST3HOST_EXE, {"info", CORVEL_TEST_GAIN_BUNDLE}, "error: ", ""},
    {"corvel-skinrender", CORVEL_SKINRENDER_EXE, {"<folder>/skin.xml", "--out", "<folder>/skin.png"}, "corvel-skinrender: ",
     "; failed, exit 1"},
    {"corvel-skinmodel", CORVEL_SKINMODEL_EXE, {"<folder>/model.xml"}, "corvel-skinmodel: ", ""},
    {"corvel-packager", CORVEL_PACKAGER_EXE,
     {"--description", std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml", "--output", "<folder>/package"},
     "corvel-packager: ", ""},
};

// The tool started with the environment's variables given ("NAME=value") added, in a folder of its
// own; the runs of a test go side by side.
struct SBoundedRun {
    std::unique_ptr<CTempFolder> folder;
    std::unique_ptr<CorvelTest::CChildProcess> process;
};

SBoundedRun StartBounded(const SBoundedTool& tool, const std::vector<std::string>& environment)
{
    SBoundedRun run{std::make_unique<CTempFolder>(), nullptr};
    const CTempFolder& folder = *run.folder;
    std::ofstream(folder / "skin.xml") << "<SKIN width=\"40\" height=\"20\"/>\n";
    std::ofstream(folder / "model.xml") << "<MODEL>\n  <PARAM id=\"p\" max=\"1\"/>\n</MODEL>\n";
    std::vector<std::string> arguments{"/usr/bin/env"};
    arguments.insert(arguments.end(), environment.begin(), environment.end());
    arguments.push_back(tool.program);
    for (std::string argument : tool.arguments) {
        if (argument.rfind("<folder>", 0) == 0)
            argument = folder / argument.substr(9);
        arguments.push_back(argument);
    }
    run.process = std::make_unique<CorvelTest::CChildProcess>(arguments);
    return run;
}

} // namespace ToolWaitBoundStart

TEST(ToolWaitBoundStart, AWaitLimitThatIsNoWholeNumberOfSecondsInTheRangeIsAWrongCommandLine)
{
    using namespace ToolWaitBoundStart;
    // The range's end is a bound like any other.
    const char* const kValues[] = {"86400", "3s", "0", "90000", " 3", "3 ", "", "-1", "1e3", "86401"};
    for (const SBoundedTool& tool : kBoundedTools) {
        SCOPED_TRACE(tool.name);
        const SRun help = RunTool(tool.program, {"--help"});
        EXPECT_NE(help.out.find("CORVEL_TOOL_WAIT_LIMIT"), std::string::npos) << help.out;
        std::vector<SBoundedRun> runs;
        for (const char* value : kValues)
            runs.push_back(StartBounded(tool, {std::string("CORVEL_TOOL_WAIT_LIMIT=") + value}));
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string value = kValues[i];
            SCOPED_TRACE("CORVEL_TOOL_WAIT_LIMIT='" + value + "'");
            CorvelTest::CChildProcess& process = *runs[i].process;
            ASSERT_TRUE(process.IsRunning());
            if (i == 0) {
                EXPECT_EQ(process.WaitForExit(TestSupport::kHangLimitMs), 0) << process.Output();
                continue;
            }
            // Told before anything else, on stderr alone.
            EXPECT_EQ(process.WaitForExit(TestSupport::kHangLimitMs), 2) << process.Output();
            EXPECT_EQ(process.Output(), std::string(tool.name) +
                                            ": CORVEL_TOOL_WAIT_LIMIT must be a whole number of seconds from 1 to 86400, "
                                            "not '" +
                                            value + "'\n(see " + tool.name + " --help)\n");
        }
    }
}

TEST(ToolWaitBoundStart, AToolWhoseBoundCannotStartItsThreadEndsWithOneAndALine)
{
    using namespace ToolWaitBoundStart;
    // The refusing library comes before the sanitizer's run-time.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> environment{
        std::string("LD_PRELOAD=") + CORVEL_REFUSE_FIRST_THREAD,
        std::string("ASAN_OPTIONS=") + (options ? options : "") + ":verify_asan_link_order=0"};
    std::vector<SBoundedRun> runs;
    for (const SBoundedTool& tool : kBoundedTools)
        runs.push_back(StartBounded(tool, environment));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const SBoundedTool& tool = kBoundedTools[i];
        SCOPED_TRACE(tool.name);
        CorvelTest::CChildProcess& process = *runs[i].process;
        ASSERT_TRUE(process.IsRunning());
        // An exit, not a signal.
        EXPECT_EQ(process.WaitForExit(TestSupport::kHangLimitMs), 1) << process.Output();
        EXPECT_EQ(process.Output(), std::string(tool.prefix) +
                                        "could not start the thread that bounds the tool's waits (Resource temporarily "
                                        "unavailable)" +
                                        tool.suffix + "\n");
    }
}

#endif
