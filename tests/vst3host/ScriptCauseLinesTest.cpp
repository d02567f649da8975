// The built tools on a copy of the player's bundle, where a script fails for a cause outside the
// code its compiler names: the first line told names that cause. A skin's canvas that reads what a
// DSP script that failed to load would have made is told that failure and its first error, once; a
// dsp object that does not exist is told so, with those of its kind that do, also where requires
// lists it; a load stopped in a destructor begins with the line that names the destructor.

#include "ToolRun.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_SKINRENDER_EXE)

using namespace VST3HostTests;
using BundleCopyTesting::CBundleCopy;

namespace ScriptCauseLinesTesting {

// A DSP script with four output parameters, dsp.output0 to dsp.output3.
constexpr const char* kFourOutputs = "array<double> inputParameters(1);\n"
                                     "array<string> inputParametersNames = {\"Drive\"};\n"
                                     "array<double> outputParameters(4);\n"
                                     "array<string> outputParametersNames = {\"A\", \"B\", \"C\", \"D\"};\n"
                                     "void processBlock(BlockData& data) {}\n";

// A canvas whose script requires required and reads reads twice, at line 4 (and 5) from column 20,
// and then uses what it read.
std::string CanvasSkin(const std::string& required, const std::string& reads)
{
    return "<SKIN width=\"300\" height=\"40\" background_color=\"#102030\">\n"
           "  <CANVAS id=\"meter\" requires=\"" + required + "\" width=\"280\" height=\"30\" render_script=\"\n"
           "    Zq::Graphics::Context@ ctx = Zq::Graphics::GetCurrentContext();\n"
           "    double level = " + reads + ";\n"
           "    double twice = " + reads + " * 2;\n"
           "    ctx.path.Rectangle(0, 0, 100 * level + twice, 10);\n"
           "    ctx.FillPath();\"/>\n"
           "</SKIN>\n";
}

// The lines a tool told on standard error, without the renderer's progress.
std::vector<std::string> ToldLines(const std::string& err)
{
    std::vector<std::string> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("info: ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// The first told line that names the skin's file, without the tool's own head ("skin: warning: ").
std::string FirstSkinLine(const std::vector<std::string>& lines, const std::string& head)
{
    for (const std::string& line : lines)
        if (line.find("default.xml") != std::string::npos)
            return line.rfind(head, 0) == 0 ? line.substr(head.size()) : "(no \"" + head + "\") " + line;
    return {};
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The tools that show the bundle copy's skin, as an author looks at it, and how each heads the
// skin's warnings.
struct SSkinTool {
    const char* name;
    std::string head;
    std::function<SRun(const CBundleCopy&)> run;
};

const std::vector<SSkinTool>& SkinTools()
{
    static const std::vector<SSkinTool> tools = {
        {"corvel-vst3host editor --snapshot", "skin: warning: ",
         [](const CBundleCopy& copy) {
             return RunTool(CORVEL_VST3HOST_EXE,
                            {"editor", copy.Bundle().string(), "--snapshot", (copy.Folder() / "editor.png").string()});
         }},
        {"corvel-skinrender --bundle", "warning: ",
         [](const CBundleCopy& copy) {
             return RunTool(CORVEL_SKINRENDER_EXE,
                            {"--bundle", copy.Bundle().string(), "--out", (copy.Folder() / "preview.png").string()});
         }},
    };
    return tools;
}

} // namespace ScriptCauseLinesTesting

using namespace ScriptCauseLinesTesting;

// A DSP script without one ';' leaves the skin without its dsp.output0: the canvas that reads it
// is told, in one line, that the DSP script failed and where, rather than the compiler's lines
// that follow from it (the name it cannot find, the values not initialized after it).
TEST(ScriptCauseLines, ACanvasOverAFailedDSPScriptNamesTheScriptsFailureOnce)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "cause-failed-dsp");
    std::string broken = kFourOutputs;
    broken.erase(broken.find("(4);") + 3, 1);
    std::ofstream(copy.Script(), std::ios::trunc) << broken;
    std::ofstream(copy.Skin(), std::ios::trunc) << CanvasSkin("dsp.output0", "dsp.output0");
    for (const SSkinTool& tool : SkinTools()) {
        SCOPED_TRACE(tool.name);
        const SRun run = tool.run(copy);
        const std::vector<std::string> lines = ToldLines(run.err);
        ASSERT_FALSE(lines.empty());
        // The plug-in's own line comes first, and names the script's place.
        EXPECT_NE(lines.front().find("failed to load: "), std::string::npos) << Joined(lines);
        EXPECT_NE(lines.front().find("default.cxx:3:"), std::string::npos) << Joined(lines);
        const std::string skinLine = FirstSkinLine(lines, tool.head);
        EXPECT_EQ(skinLine.rfind("default.xml:4:20: Error: the DSP script failed to load: default.cxx:3:", 0), 0u)
            << Joined(lines);
        std::size_t skinLines = 0;
        for (const std::string& line : lines)
            skinLines += line.find("default.xml:") != std::string::npos ? 1 : 0;
        EXPECT_EQ(skinLines, 1u) << Joined(lines);
        EXPECT_EQ(run.err.find("No matching symbol"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("not initialized"), std::string::npos) << run.err;
        // The script is part of the bundle named: its failure fails either run.
        EXPECT_EQ(run.code, 1) << run.err;
    }
}

// Canvases, one a line, each reading one of the plug-in's dsp objects with what it requires: the
// first line about each names the real cause, and the skin is still drawn (exit 0). Where nothing
// under dsp is required, the scripts have no dsp at all, and the line is found from the code.
TEST(ScriptCauseLines, ADspObjectThatIsNotThereIsToldWithThoseOfItsKind)
{
    const char* const kThose = ": the plug-in has dsp.output0\xE2\x80\xA6" "dsp.output3";
    const struct {
        const char* name;
        const char* required;
        const char* reads;
        std::string first; // after "default.xml:<line>:"
    } somethingRequired[] = {
        {"a misspelt object", "dsp.output1", "dsp.ouptut0", std::string("'dsp.ouptut0' names no object") + kThose},
        {"a misspelt object in requires", "dsp.ouptut0", "dsp.ouptut0",
         std::string(" in requires, 'dsp.ouptut0' names no object") + kThose},
        {"a number past the last", "dsp.output1", "dsp.output4", std::string("'dsp.output4' names no object") + kThose},
        {"a name like none of the plug-in's", "dsp.output1", "dsp.nothing", "'dsp.nothing' names no object of the plug-in"},
        {"an object there but not required", "dsp.output0", "dsp.output2",
         "'dsp.output2' is read but not required: list it in the requires of the script that reads it"},
    }, nothingRequired[] = {
        {"a misspelt object in requires alone", "dsp.ouptut0", "dsp.ouptut0",
         std::string(" in requires, 'dsp.ouptut0' names no object") + kThose},
        {"an object there, nothing required", "", "dsp.output2",
         "'dsp.output2' is read but not required: list it in the requires of the script that reads it"},
    };
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "cause-dsp-objects");
    std::ofstream(copy.Script(), std::ios::trunc) << kFourOutputs;
    for (const auto& cases : {std::vector(std::begin(somethingRequired), std::end(somethingRequired)),
                              std::vector(std::begin(nothingRequired), std::end(nothingRequired))}) {
        std::string skin = "<SKIN width=\"300\" height=\"200\" background_color=\"#102030\">\n";
        for (const auto& c : cases)
            skin += std::string("  <CANVAS requires=\"") + c.required + "\" width=\"280\" height=\"20\" render_script=\"double level = " +
                    c.reads + "; Zq::Graphics::GetCurrentContext().path.Rectangle(0, 0, level, 10);\"/>\n";
        std::ofstream(copy.Skin(), std::ios::trunc) << skin << "</SKIN>\n";
        for (const SSkinTool& tool : SkinTools()) {
            SCOPED_TRACE(tool.name);
            const SRun run = tool.run(copy);
            EXPECT_EQ(run.code, 0) << run.err;
            const std::vector<std::string> lines = ToldLines(run.err);
            for (std::size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(cases[i].name);
                const std::string place = "default.xml:" + std::to_string(i + 2) + ":";
                std::vector<std::string> about;
                for (const std::string& line : lines)
                    if (line.rfind(tool.head + place, 0) == 0)
                        about.push_back(line.substr(tool.head.size() + place.size()));
                ASSERT_FALSE(about.empty()) << Joined(lines);
                const std::string& first = about.front();
                EXPECT_EQ(first.substr(first.size() - std::min(first.size(), cases[i].first.size())), cases[i].first)
                    << Joined(lines);
                // Once listed in requires, the misspelt object is still told as one that is not there.
                if (cases[i].first.find("not required") == std::string::npos) {
                    for (const std::string& line : about)
                        EXPECT_EQ(line.find("not required"), std::string::npos) << line;
                }
            }
        }
    }
}

// A global whose destructor makes objects of its own kind without end, beside a harmless global:
// the set-up that makes the globals again stops the destructor, and each command's first line
// names it and where it stopped; the library's line about the global the stopped script could not
// make follows.
TEST(ScriptCauseLines, ALoadStoppedInADestructorBeginsWithTheDestructor)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "cause-destructor");
    std::ofstream(copy.Script(), std::ios::trunc) << "const double kPi = 3.14159;\n"
                                                     "class D {\n"
                                                     "    double x;\n"
                                                     "    ~D() {\n"
                                                     "        array<D@> kept;\n"
                                                     "        for (int i = 0; i < 100000000; i++)\n"
                                                     "            kept.insertLast(D());\n"
                                                     "    }\n"
                                                     "}\n"
                                                     "D held;\n"
                                                     "void processBlock(BlockData& data) {}\n";
    const std::string bundle = copy.Bundle().string();
    const std::string png = (copy.Folder() / "editor.png").string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
    } commands[] = {
        {"info", {"info", bundle}},
        {"render", {"render", bundle, "--duration", "0.05", "--log"}},
        {"editor", {"editor", bundle, "--snapshot", png}},
    };
    // Each run spends the load's budget and the release's: side by side, as processes of their own.
    std::vector<SRun> runs(std::size(commands));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i)
        threads.emplace_back([&, i] { runs[i] = RunTool(CORVEL_VST3HOST_EXE, commands[i].arguments); });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(commands[i].name);
        const SRun& run = runs[i];
        EXPECT_EQ(run.code, 1) << run.err;
        const std::vector<std::string> lines = ToldLines(run.err);
        ASSERT_FALSE(lines.empty());
        const std::string& first = lines.front();
        EXPECT_NE(first.find("failed to load: "), std::string::npos) << Joined(lines);
        // Its time or its memory bound, whichever the build meets first.
        EXPECT_NE(first.find("D::~D at "), std::string::npos) << Joined(lines);
        EXPECT_NE(first.find("while resetting the globals"), std::string::npos) << Joined(lines);
        EXPECT_EQ(first.find("kPi"), std::string::npos) << Joined(lines);
    }
    // The kept log of the load tells the stop, then the library's line, in that order.
    const std::string log = BundleCopyTesting::ReadWholeFile(std::filesystem::path(std::getenv("HOME")) / "Documents" /
                                                             "Corvel Examples" / "Tone Shaper" / "Logs" / "failed-load.txt");
    const std::size_t stop = log.find("while resetting the globals");
    const std::size_t global = log.find("Failed to initialize global variable 'kPi'");
    ASSERT_NE(stop, std::string::npos) << log;
    EXPECT_TRUE(global == std::string::npos || global > stop) << log;
}

#endif
