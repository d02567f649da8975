// Every program in tools/ follows one command-line convention (README, "Command-line tools"):
// --help prints "Usage: <tool> ..." on stdout, no line wider than 100 characters, and exits with 0;
// without arguments the usage goes to stderr with exit 2; a wrong option is named on stderr with
// where the usage is, exit 2; a failure of what the command line named exits with 1.

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#if defined(CORVEL_SKINRENDER_EXE) && defined(CORVEL_SKINPARSE_EXE) && defined(CORVEL_SKINMODEL_EXE) && \
    defined(CORVEL_PACKAGER_EXE)

using namespace VST3HostTests;

namespace ToolConventions {

struct STool {
    const char* name;
    const char* program;
};

const STool kTools[] = {
    {"corvel-vst3host", CORVEL_VST3HOST_EXE}, {"corvel-skinrender", CORVEL_SKINRENDER_EXE},
    {"corvel-skinparse", CORVEL_SKINPARSE_EXE}, {"corvel-skinmodel", CORVEL_SKINMODEL_EXE},
    {"corvel-packager", CORVEL_PACKAGER_EXE},
};

} // namespace ToolConventions

using namespace ToolConventions;

TEST(ToolConventions, HelpUsageAndWrongCommandLinesAreAlike)
{
    for (const STool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::string usage = std::string("Usage: ") + tool.name + " ";

        const SRun help = RunTool(tool.program, {"--help"});
        EXPECT_EQ(help.code, 0) << help.err;
        EXPECT_EQ(help.out.compare(0, usage.size(), usage), 0) << help.out;
        EXPECT_EQ(help.err, "");
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 100u) << line;

        const SRun alone = RunTool(tool.program, {});
        EXPECT_EQ(alone.code, 2);
        EXPECT_EQ(alone.err.compare(0, usage.size(), usage), 0) << alone.err;

        // Last on the line, an unknown option is still unknown, not one without its value.
        for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--no-such-option", "x"},
                                                           std::vector<std::string>{"--no-such-option"}}) {
            const SRun wrong = RunTool(tool.program, arguments);
            EXPECT_EQ(wrong.code, 2);
            const std::string named = std::string(tool.name) + ": ";
            EXPECT_EQ(wrong.err.compare(0, named.size(), named), 0) << wrong.err;
            EXPECT_NE(wrong.err.find("unknown"), std::string::npos) << wrong.err;
            EXPECT_NE(wrong.err.find("--no-such-option"), std::string::npos) << wrong.err;
            EXPECT_NE(wrong.err.find(std::string("(see ") + tool.name + " --help)\n"), std::string::npos) << wrong.err;
        }
    }
}

// What the command line names fails: exit 1, with the reason (corvel-skinmodel writes its log on
// stdout, before its values).
TEST(ToolConventions, AFailureOfWhatWasNamedExitsWithOne)
{
    CTempFolder folder;
    const std::string missing = folder / "missing.xml";
    const struct {
        const char* program;
        std::vector<std::string> args;
    } cases[] = {
        {CORVEL_VST3HOST_EXE, {"info", folder / "missing.vst3"}},
        {CORVEL_SKINRENDER_EXE, {missing}},
        {CORVEL_SKINPARSE_EXE, {missing}},
        {CORVEL_SKINMODEL_EXE, {missing}},
        {CORVEL_PACKAGER_EXE, {"--description", missing, "--output", folder / "out"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.program);
        const SRun run = RunTool(test.program, test.args);
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err + run.out, "");
    }
}

#endif
