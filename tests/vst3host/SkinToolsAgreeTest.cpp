// The two tools that show a plug-in's skin, corvel-vst3host editor --snapshot and
// corvel-skinrender --bundle, tell one story of the same bundle: the outputs in their pictures are
// those the instance computed of its values, the same failure ends both with the same exit code,
// and a skin file given to the renderer stays shown whatever its steps do.

#include "ToolRun.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_SKINRENDER_EXE)

using namespace VST3HostTests;
using BundleCopyTesting::CBundleCopy;
using BundleCopyTesting::CPicture;
using BundleCopyTesting::Near;
using BundleCopyTesting::EPixelRows;
using BundleCopyTesting::PixelsNear;

namespace SkinToolsAgreeTesting {

namespace fs = std::filesystem;

// One input, Drive (0 to 1, 0.25 at first: the skin's dsp.input1), and one output that follows it
// (dsp.output0, 0 to 1), made where the script learns of its values: no audio needs to run.
constexpr const char* kFollowScript = "array<double> inputParameters(1);\n"
                                      "array<string> inputParametersNames = {\"Drive\"};\n"
                                      "array<double> inputParametersMin = {0};\n"
                                      "array<double> inputParametersMax = {1};\n"
                                      "array<double> inputParametersDefault = {0.25};\n"
                                      "array<double> outputParameters(1);\n"
                                      "array<string> outputParametersNames = {\"Follow\"};\n"
                                      "array<double> outputParametersMin = {0};\n"
                                      "array<double> outputParametersMax = {1};\n"
                                      "void updateInputParameters() { outputParameters[0] = inputParameters[0]; }\n"
                                      "void processBlock(BlockData& data) {}\n";

// Drive again, and two outputs that only the script's blocks set: 0.7 (dsp.output0) and the count
// of its blocks (dsp.output1).
constexpr const char* kBlockScript = "array<double> inputParameters(1);\n"
                                     "array<string> inputParametersNames = {\"Drive\"};\n"
                                     "array<double> inputParametersMin = {0};\n"
                                     "array<double> inputParametersMax = {1};\n"
                                     "array<double> outputParameters(2);\n"
                                     "array<string> outputParametersNames = {\"Set\", \"Blocks\"};\n"
                                     "array<double> outputParametersMin = {0, 0};\n"
                                     "array<double> outputParametersMax = {1, 1000};\n"
                                     "int blocks = 0;\n"
                                     "void processBlock(BlockData& data) { outputParameters[0] = 0.7; "
                                     "outputParameters[1] = ++blocks; }\n";

// The number the renderer's --get printed for id; -1 when it printed none.
double ReadValue(const std::string& out, const std::string& id)
{
    const std::size_t at = out.find(id + "=");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + id.size() + 1);
}

// A green bar of 200 * dsp.output0 pixels on black, drawn again whenever the output moves; when
// raising, the skin sets Drive to 0.5 as it opens.
std::string BarSkin(bool raising)
{
    return std::string("<SKIN width=\"200\" height=\"20\" background_color=\"#000000\">\n") +
           (raising ? "  <SCRIPT requires=\"dsp.input1\" script=\"bool Raise() { dsp.input1 = 0.5; return true; } "
                      "bool raised = Raise();\"/>\n"
                    : "") +
           "  <ACTION_TRIGGER event_id=\"dsp.output0.value_changed\" action_id=\"bar.Invalidate\"/>\n"
           "  <CANVAS id=\"bar\" requires=\"dsp.output0;dsp.input1\" width=\"200\" height=\"20\" text_color=\"#00FF00\" "
           "render_script=\"\n"
           "    Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext();\n"
           "    c.path.Rectangle(0, 0, 200 * dsp.output0, 20);\n"
           "    c.FillPath();\"/>\n"
           "</SKIN>\n";
}

// The bar's length in the picture's middle row; -1 without a picture.
int BarLength(const fs::path& png)
{
    return PixelsNear(png, {0, 0xFF, 0}, EPixelRows::kMiddle);
}

// A tool that shows the bundle copy's own skin, with the renderer's steps (ignored by the host).
struct SShowingTool {
    const char* name;
    std::function<SRun(const CBundleCopy&, const std::vector<std::string>& steps, const fs::path& png)> run;
};

const std::vector<SShowingTool>& ShowingTools()
{
    static const std::vector<SShowingTool> tools = {
        {"corvel-vst3host editor --snapshot",
         [](const CBundleCopy& copy, const std::vector<std::string>&, const fs::path& png) {
             return RunTool(CORVEL_VST3HOST_EXE, {"editor", copy.Bundle().string(), "--snapshot", png.string()});
         }},
        {"corvel-skinrender --bundle",
         [](const CBundleCopy& copy, const std::vector<std::string>& steps, const fs::path& png) {
             std::vector<std::string> args = {"--bundle", copy.Bundle().string()};
             args.insert(args.end(), steps.begin(), steps.end());
             args.insert(args.end(), {"--out", png.string()});
             return RunTool(CORVEL_SKINRENDER_EXE, args);
         }},
    };
    return tools;
}

} // namespace SkinToolsAgreeTesting

using namespace SkinToolsAgreeTesting;

// Both pictures show the output as the instance computed it of the values it has: the one it
// starts with, or one its skin set as it opened; the renderer's --get reads the same after --set.
TEST(SkinToolsAgree, ThePicturesShowTheOutputsTheInstanceComputed)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "tools-agree-outputs");
    std::ofstream(copy.Script(), std::ios::trunc) << kFollowScript;
    const struct {
        bool raising;
        int bar;
    } skins[] = {{false, 50}, {true, 100}};
    for (const auto& skin : skins) {
        std::ofstream(copy.Skin(), std::ios::trunc) << BarSkin(skin.raising);
        for (const SShowingTool& tool : ShowingTools()) {
            SCOPED_TRACE(std::string(tool.name) + (skin.raising ? ", the skin raising Drive" : ""));
            const fs::path png = copy.Folder() / "picture.png";
            fs::remove(png);
            const SRun run = tool.run(copy, {}, png);
            EXPECT_EQ(run.code, 0) << run.err;
            EXPECT_NEAR(BarLength(png), skin.bar, 2) << run.err;
        }
    }

    // The renderer's value read after a step is the one its picture shows.
    std::ofstream(copy.Skin(), std::ios::trunc) << BarSkin(false);
    const fs::path png = copy.Folder() / "set.png";
    const SRun run = ShowingTools()[1].run(copy, {"--set", "dsp.input1=0.5", "--get", "dsp.output0"}, png);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "dsp.output0=0.5\n") << run.err;
    EXPECT_NEAR(BarLength(png), 100, 2) << run.err;
}

// Both tools run the silent block a host runs before it shows an editor: an output the script sets
// only as it processes shows in the pictures, and the renderer reads it and the count of blocks.
TEST(SkinToolsAgree, AnOutputThatOnlyBlocksSetShowsTheFirstBlocksValue)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "tools-agree-blocks");
    std::ofstream(copy.Script(), std::ios::trunc) << kBlockScript;
    // The bar's canvas names the count too, for --get.
    std::string skin = BarSkin(false);
    const std::string named = "dsp.output0;dsp.input1";
    skin.replace(skin.find(named), named.size(), named + ";dsp.output1");
    std::ofstream(copy.Skin(), std::ios::trunc) << skin;
    std::string read; // the renderer's values (the host writes only its snapshot's line)
    for (const SShowingTool& tool : ShowingTools()) {
        SCOPED_TRACE(tool.name);
        const fs::path png = copy.Folder() / "picture.png";
        fs::remove(png);
        const SRun run = tool.run(copy, {"--get", "dsp.output0", "--get", "dsp.output1"}, png);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_NEAR(BarLength(png), 140, 2) << run.err;
        read += run.out;
    }
    EXPECT_NEAR(ReadValue(read, "dsp.output0"), 0.7, 1e-9) << read;
    EXPECT_GE(ReadValue(read, "dsp.output1"), 1) << read;
}

// A failure of the bundle named ends both tools with exit 1 (the README's rule), after the
// picture of what was built; a sound bundle with 0.
TEST(SkinToolsAgree, TheSameFailureEndsBothToolsWithTheSameExitCode)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "tools-agree-exit");
    std::string unloadable = kFollowScript;
    unloadable.erase(unloadable.find("(1);"), 4);
    std::string failingBlock = kFollowScript;
    const std::string emptyBlock = "void processBlock(BlockData& data) {}";
    failingBlock.replace(failingBlock.find(emptyBlock), emptyBlock.size(),
                         "array<double> none;\nvoid processBlock(BlockData& data) { none[1] = 0; }");
    const struct {
        const char* name;
        std::string script;
        std::string skin;
        int code;
    } cases[] = {
        {"a sound plug-in", kFollowScript, BarSkin(false), 0},
        {"a DSP script that fails to load, under a canvas-only skin", unloadable, BarSkin(false), 1},
        {"a load stopped in updateInputParametersForBlock",
         std::string(kFollowScript) + "array<double> none;\n"
                                      "void updateInputParametersForBlock(const TransportInfo@ transport) { none[1] = 0; }\n",
         BarSkin(false), 1},
        // Its transport is null while the script loads: the call fails as the plug-in is made, and
        // the processing a host starts loads the script again, whose block has the transport.
        {"a script that reads the transport where it is null as it loads, as in a host",
         std::string(kFollowScript) + "double bpm = 0;\n"
                                      "void updateInputParametersForBlock(const TransportInfo@ transport) { bpm = transport.bpm; }\n",
         BarSkin(false), 0},
        {"a DSP script that fails in its first block", failingBlock, BarSkin(false), 1},
        {"a skin that fails to load", kFollowScript,
         "<SKIN width=\"200\" height=\"20\">\n  <TEXT string_id=\"dsp.no_such_string\" width=\"100\" height=\"20\"/>\n</SKIN>\n",
         1},
    };
    for (const auto& c : cases) {
        std::ofstream(copy.Script(), std::ios::trunc) << c.script;
        std::ofstream(copy.Skin(), std::ios::trunc) << c.skin;
        for (const SShowingTool& tool : ShowingTools()) {
            SCOPED_TRACE(std::string(tool.name) + ", " + c.name);
            const fs::path png = copy.Folder() / "picture.png";
            fs::remove(png);
            const SRun run = tool.run(copy, {}, png);
            EXPECT_EQ(run.code, c.code) << run.out << run.err;
            EXPECT_TRUE(fs::exists(png)) << "the picture of what was built";
        }
    }
}

// A skin file that lacks only the objects of a script that failed to load is drawn without them:
// the renderer names the script, not the skin, which did not load only by a mistake of its own.
TEST(SkinToolsAgree, TheRendererNamesTheScriptThatFailedUnderASkinFile)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "tools-agree-blame");
    std::ofstream(copy.Script(), std::ios::trunc) << "void processBlock(BlockData& data) { this is no script }\n";
    const fs::path skin = copy.Folder() / "preview.xml";
    const struct {
        const char* name;
        std::string skin;
        const char* told;
        const char* untold;
    } cases[] = {
        {"a skin that names only the plug-in's objects", BarSkin(false),
         "the plug-in's script failed to load or to run, so the skin", "did not load"},
        {"a skin that names an object of nobody's",
         "<SKIN width=\"200\" height=\"20\">\n  <PARAM_TEXT param_id=\"no_such_param\" width=\"100\" height=\"20\"/>\n</SKIN>\n",
         "did not load", "so the skin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(skin, std::ios::trunc) << c.skin;
        const SRun run = RunTool(CORVEL_SKINRENDER_EXE, {"--bundle", copy.Bundle().string(), skin.string(), "--out",
                                                         (copy.Folder() / "blame.png").string()});
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.untold), std::string::npos) << run.err;
    }
}

// A skin file given to the renderer is what it shows through every step: a preset, or a skin a
// preset carries, changes the plug-in's own choice of skin (shown without a skin file, as the
// editor shows it), not the file previewed, and what the file names can still be read.
TEST(SkinToolsAgree, ASkinFileGivenToTheRendererStaysThroughEveryAction)
{
    CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "tools-agree-pinned");
    const fs::path presets = copy.DataFolder() / "Presets";
    fs::remove_all(presets);
    fs::create_directories(presets);
    std::ofstream(presets / "A.preset") << "<Preset version=\"4\"><inputParams count=\"4\" p1=\"3\"/></Preset>\n";
    std::ofstream(presets / "B.preset")
        << "<Preset version=\"4\"><inputParams count=\"4\" p1=\"-3\"/>"
           "<GUI version=\"1\" useDefault=\"0\" skinFile=\"%FACTORY_SKINS_PATH%/Dark/dark.xml\"/></Preset>\n";
    const fs::path skin = copy.Folder() / "preview.xml";
    std::ofstream(skin) << "<SKIN width=\"120\" height=\"60\" background_color=\"#203040\">\n"
                           "  <PARAM id=\"probe\" max=\"10\" default=\"7\"/>\n"
                           "  <PARAM_TEXT param_id=\"probe\" width=\"120\" height=\"20\"/>\n"
                           "  <PARAM_TEXT param_id=\"dsp.input1\" width=\"120\" height=\"20\"/>\n"
                           "  <INVISIBLE_ACTION_BUTTON action_id=\"NextPreset\" width=\"10\" height=\"10\"/>\n"
                           "</SKIN>\n";
    const fs::path png = copy.Folder() / "pinned.png";
    SRun run = RunTool(CORVEL_SKINRENDER_EXE,
                       {"--bundle", copy.Bundle().string(), skin.string(), "--get", "probe", "--run-action", "NextPreset",
                        "--get", "probe", "--get", "dsp.input1", "--run-action", "NextPreset", "--get", "probe", "--get",
                        "dsp.input1", "--out", png.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "probe=7\nprobe=7\ndsp.input1=3\nprobe=7\ndsp.input1=-3\n") << run.err;
    {
        const CPicture picture(png.string());
        ASSERT_TRUE(picture.IsValid()) << run.err;
        EXPECT_EQ(picture.Width(), 120);
        EXPECT_TRUE(Near(picture.At(2, 2), {0x20, 0x30, 0x40}, 0));
    }

    run = RunTool(CORVEL_SKINRENDER_EXE, {"--bundle", copy.Bundle().string(), "--run-action", "NextPreset", "--run-action",
                                          "NextPreset", "--out", png.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    const CPicture picture(png.string());
    ASSERT_TRUE(picture.IsValid()) << run.err;
    EXPECT_TRUE(Near(picture.At(2, 2), {0x0E, 0x0E, 0x10}, 0)) << "the preset's skin, the example's dark one";
}

#endif
