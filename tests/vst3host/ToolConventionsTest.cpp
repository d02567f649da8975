// Every program in tools/ follows one command-line convention (README, "Command-line tools"):
// --help prints "Usage: <tool> ..." on stdout, no line wider than 100 characters, and exits with 0;
// without arguments the usage goes to stderr with exit 2; a wrong option is named on stderr with
// where the usage is, exit 2; a failure of what the command line named exits with 1.

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <fstream>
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

// Each wrong command line, of every tool, is told in the same two lines and nothing else: an
// option without its value even where it is last, a second file, options without the file, and
// options that do not go together.
TEST(ToolConventions, EveryWrongCommandLineIsToldInTheToolsTwoLines)
{
    CTempFolder folder;
    const std::string skin = folder / "skin.xml";
    const struct {
        const STool& tool;
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {kTools[1], {"--out"}, "--out needs a value"},
        // An option where a value belongs is a value left out, not the value.
        {kTools[1], {"--out", "--scale", "2", skin}, "--out needs a value"},
        {kTools[1], {skin, "--set", "--dump-tree"}, "--set needs a value"},
        {kTools[1], {skin, "other.xml"}, "more than one skin file given"},
        {kTools[1], {"--scale", "2"}, "no skin file given"},
        {kTools[1], {"--scale", "0", skin}, "--scale needs a number above 0"},
        {kTools[1], {"--about", skin}, "--about takes --bundle and no skin file"},
        {kTools[2], {skin, "--define"}, "--define needs a value"},
        {kTools[2], {skin, "--root"}, "--root needs a value"},
        {kTools[2], {skin, "other.xml"}, "more than one skin given"},
        {kTools[2], {"--no-scripts"}, "no skin file given"},
        {kTools[2], {"--define", "=1", skin}, "--define needs NAME=VALUE"},
        {kTools[3], {skin, "--set"}, "--set needs a value"},
        {kTools[3], {skin, "--print"}, "--print needs a value"},
        {kTools[3], {skin, "--text"}, "--text needs a value"},
        {kTools[3], {skin, "other.xml"}, "more than one model file given"},
        {kTools[3], {"--no-preparse"}, "no model file given"},
        {kTools[4], {"description.xml"}, "unexpected argument 'description.xml'"},
        {kTools[4], {"--description", skin, "--output", folder / "out", "--with-skins"},
         "--with-presets and --with-skins belong to --new-plugin"},
        {kTools[4], {"--new-plugin", "Crusher", "--from", folder / "x.vst3", "--description", skin},
         "--new-plugin takes only --from, --output"},
        {kTools[4], {"--output", folder / "out"}, "a package needs --description FILE and --output FOLDER"},
        {kTools[4], {"--new-plugin", "Crusher", "--from", folder / "x.vst3", "--key", "12"},
         "--key needs 32 hexadecimal digits, not '12'"},
        {kTools[4], {"--description", skin, "--output", folder / "out", "--key", "1A5E692B7CEA73AA5BB393EB21B1B1CZ"},
         "--key needs 32 hexadecimal digits"},
        {kTools[4], {"--new-plugin", "Sub/Crusher", "--from", folder / "x.vst3"}, "a name holds no '/'"},
        {kTools[4], {"--description", skin, "--key", "--output", folder / "out"}, "--key needs a value"},
        {kTools[4], {"--new-plugin", "Crusher", "--from", folder / "x.vst3", "--key", "--with-skins"}, "--key needs a value"},
        {kTools[4], {"--output", "--description", skin}, "--output needs a value"},
        {kTools[0], {"render", "a.vst3", "b.vst3"}, "more than one module given"},
        {kTools[0], {"render", "a.vst3", "--tempo"}, "--tempo needs a value"},
        {kTools[0], {"info", "a.vst3", "--open-editor"}, "--open-editor belongs to the editor command"},
        {kTools[0], {"editor", "a.vst3"}, "editor needs --snapshot <file.png> or --open-editor"},
    };
    for (const auto& test : cases) {
        std::string line = test.tool.name;
        for (const std::string& arg : test.args)
            line += " " + arg;
        SCOPED_TRACE(line);
        const SRun run = RunTool(test.tool.program, test.args);
        EXPECT_EQ(run.code, 2) << run.err;
        const std::string name = test.tool.name;
        const std::size_t end = run.err.find('\n');
        const std::string first = run.err.substr(0, end);
        EXPECT_EQ(first.rfind(name + ": ", 0), 0u) << run.err;
        EXPECT_NE(first.find(test.problem), std::string::npos) << run.err;
        EXPECT_EQ(end == std::string::npos ? "" : run.err.substr(end + 1), "(see " + name + " --help)\n") << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A value found wrong only once the model is loaded (a number outside the parameter's range, an id
// it does not have) is the command line's mistake too: exit 2, told in the form, last.
TEST(ToolConventions, AValueTheLoadedModelCannotTakeIsACommandLineMistake)
{
    CTempFolder folder;
    const std::string model = folder / "model.xml";
    {
        std::ofstream file(model);
        file << "<MODEL>\n  <PARAM id=\"p\" max=\"1\"/>\n</MODEL>\n";
    }
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{model, "--set", "p=5"}, "p takes 0 to 1, not 5"},
        {{model, "--set", "q=0.5"}, "no parameter or string 'q'"},
        {{model, "--print", "q"}, "no parameter or string 'q'"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.problem);
        const SRun run = RunTool(CORVEL_SKINMODEL_EXE, test.args);
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_EQ(run.err, std::string("corvel-skinmodel: ") + test.problem + "\n(see corvel-skinmodel --help)\n");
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
