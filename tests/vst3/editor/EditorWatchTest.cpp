// corvel-vst3host editor --watch on a copy of the built bundle, without a display: a saved skin or
// script is shown again (the snapshot is written again), a broken one shows its error and the
// editor goes on with what it could build, and mending the file reloads it once more. Each
// snapshot, also without --watch, shows what the instance made of its values and of the silent
// block a host runs first.

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/HangLimit.h"
#include "support/VST3BlockRunner.h"
#include "support/XDisplayFixture.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/IPlugView.h"

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace fs = std::filesystem;
using namespace BundleCopyTesting;

namespace EditorWatchTesting {

// Generous: the sanitizer build loads the plug-in slowly on a busy machine. Waits end on the
// host's lines, never on the time.
constexpr int kStartMs = 180000;
constexpr int kReloadMs = 120000;

std::string PlainSkin(const char* colour, int width)
{
    return "<SKIN width=\"" + std::to_string(width) + "\" height=\"40\" background_color=\"" + colour + "\"/>\n";
}

// As editors that save atomically do: a file beside it, renamed over it.
void SaveByRename(const fs::path& path, const std::string& text)
{
    const fs::path temporary = path.string() + ".tmp";
    std::ofstream(temporary, std::ios::trunc) << text;
    fs::rename(temporary, path);
}

void ExpectSnapshot(const fs::path& png, int width, const SColour& background)
{
    CPicture picture(png.string());
    ASSERT_TRUE(picture.IsValid());
    EXPECT_EQ(picture.Width(), width);
    EXPECT_EQ(picture.Height(), 40);
    EXPECT_TRUE(Near(picture.At(3, 3), background, 0));
}

// A script with the example's parameters whose first text is a row of letters while Gain is above
// 3 dB and empty otherwise (Gain starts at 0 dB), under a skin that shows that text in red on blue
// and, when raising, sets Gain to 6 dB as it opens.
constexpr const char* kShadeScript = R"(array<double> inputParameters(3);
array<string> inputParametersNames = {"Gain", "Cutoff", "Filter"};
array<double> inputParametersMin = {-24, 0, 0};
array<double> inputParametersMax = {24, 100, 1};
array<double> inputParametersDefault = {0, 100, 1};
array<double> outputParameters(1);
array<string> outputParametersNames = {"Level"};
array<string> outputStrings(1);
array<string> outputStringsNames = {"Setting"};
array<int> outputStringsMaxLengths = {64};
void updateInputParameters()
{
    outputStrings[0] = inputParameters[0] > 3 ? "MMMMMMMM" : "";
}
void processSample(array<double>& ioSample) {}
)";

std::string ShadeSkin(bool raising)
{
    return std::string("<SKIN width=\"240\" height=\"60\" background_color=\"#0000FF\">\n") +
           (raising ? "  <SCRIPT requires=\"dsp.input1\" script=\"bool Raise() { dsp.input1 = 6; return true; } bool raised = "
                      "Raise();\"/>\n"
                    : "") +
           "  <TEXT string_id=\"dsp.output_string56\" width=\"240\" height=\"60\" font_size=\"30\" text_color=\"#FF0000\"/>\n"
           "</SKIN>\n";
}

// The pixels of the script's red text in the picture (none while it is empty).
int TextPixels(const fs::path& png)
{
    return PixelsNear(png, {0xFF, 0, 0}, EPixelRows::kAll);
}

// A script whose output only its blocks set, to level, under a skin that draws it as a green bar
// of 200 * dsp.output0 pixels, drawn again whenever the output moves.
std::string BlockScript(const char* level)
{
    return std::string("array<double> outputParameters(1);\n"
                       "array<string> outputParametersNames = {\"Set\"};\n"
                       "array<double> outputParametersMin = {0};\n"
                       "array<double> outputParametersMax = {1};\n"
                       "void processBlock(BlockData& data) { outputParameters[0] = ") +
           level + "; }\n";
}

constexpr const char* kBarSkin =
    "<SKIN width=\"200\" height=\"40\" background_color=\"#000000\">\n"
    "  <ACTION_TRIGGER event_id=\"dsp.output0.value_changed\" action_id=\"bar.Invalidate\"/>\n"
    "  <CANVAS id=\"bar\" requires=\"dsp.output0\" width=\"200\" height=\"40\" text_color=\"#00FF00\" render_script=\"\n"
    "    Zq::Graphics::Context@ c = Zq::Graphics::GetCurrentContext();\n"
    "    c.path.Rectangle(0, 0, 200 * dsp.output0, 40);\n"
    "    c.FillPath();\"/>\n"
    "</SKIN>\n";

// The green bar's length in the picture's middle row; -1 without a picture.
int BarLength(const fs::path& png)
{
    return PixelsNear(png, {0, 0xFF, 0}, EPixelRows::kMiddle);
}

// The host tool watching a copy of the bundle, shown in mode ("--snapshot <png>" or "--open-editor").
class CWatchedEditor {
public:
    explicit CWatchedEditor(const char* name) : copy(CORVEL_BUNDLE_DIR, name), png(copy.Folder() / "watch.png") {}

    void Start(const std::vector<std::string>& mode, const std::vector<std::string>& unset)
    {
        std::vector<std::string> arguments{CORVEL_VST3HOST_EXE, "editor", copy.Bundle().string(), "--watch"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        host.emplace(arguments, unset);
        ASSERT_TRUE(host->IsRunning());
        ASSERT_TRUE(host->WaitFor("Watching", kStartMs)) << host->Output();
    }
    // Saves text as path and waits for the host to say it reloaded what; what it wrote meanwhile.
    std::string SaveAndWaitForReload(const fs::path& path, const std::string& text, const char* what, bool byRename = false)
    {
        const std::size_t mark = host->Mark();
        if (byRename)
            SaveByRename(path, text);
        else
            std::ofstream(path, std::ios::trunc) << text;
        const bool reloaded = host->WaitFor(std::string("Reloaded ") + what + "\n", kReloadMs);
        EXPECT_TRUE(reloaded) << host->Output();
        return host->Since(mark);
    }
    // Interrupted, it closes the plug-in in order and ends well.
    void Stop()
    {
        EXPECT_EQ(host->Stop(SIGTERM, kReloadMs), 0) << host->Output();
        EXPECT_EQ(host->Output().find("ERROR: AddressSanitizer"), std::string::npos) << host->Output();
    }

    CBundleCopy copy;
    fs::path png;
    std::optional<CorvelTest::CChildProcess> host;
};

class EditorWatchX11 : public CorvelTest::CXDisplayTest {
protected:
    // The top-level windows' sizes on the test's display.
    std::vector<std::pair<int, int>> WindowSizes()
    {
        std::vector<std::pair<int, int>> sizes;
        for (unsigned long window : ChildrenOf(DefaultRootWindow(m_display))) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(m_display, window, &attributes))
                sizes.emplace_back(attributes.width, attributes.height);
        }
        return sizes;
    }
    // The screen's colours (0xRRGGBB) in [left, right) x [top, bottom), row by row.
    std::vector<int> ScreenPixels(int left, int top, int right, int bottom)
    {
        std::vector<int> pixels;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), left, top, static_cast<unsigned>(right - left),
                                  static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int y = 0; y < bottom - top; ++y)
            for (int x = 0; x < right - left; ++x)
                pixels.push_back(static_cast<int>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    // Whether a window of the editor's lies viewable under the screen's point (x, y), inside a
    // top-level window: only then does the pointer's input reach it rather than the root.
    bool EditorShownAt(int x, int y)
    {
        const ::Window root = DefaultRootWindow(m_display);
        int inX = 0;
        int inY = 0;
        ::Window topLevel = 0;
        ::Window inner = 0;
        if (!XTranslateCoordinates(m_display, root, root, x, y, &inX, &inY, &topLevel) || topLevel == 0 ||
            !XTranslateCoordinates(m_display, root, topLevel, x, y, &inX, &inY, &inner) || inner == 0)
            return false;
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, inner, &attributes) && attributes.map_state == IsViewable;
    }
};

} // namespace EditorWatchTesting

using namespace EditorWatchTesting;

TEST(EditorWatch, ASavedSkinIsShownAgainAndABrokenOneShowsItsErrorUntilMended)
{
    CWatchedEditor editor("editor-watch-skin");
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << PlainSkin("#102030", 120);
    const fs::path parts = editor.copy.Skin().parent_path() / "parts";
    fs::create_directories(parts);
    std::ofstream(parts / "panel.xml") << "<SKIN>\n  <ROW colr=\"#fff\"/>\n</SKIN>\n";
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    ExpectSnapshot(editor.png, 120, {0x10, 0x20, 0x30});

    std::string said = editor.SaveAndWaitForReload(editor.copy.Skin(), PlainSkin("#30A040", 150), "the skin");
    EXPECT_NE(said.find("Changed: Skins/default.xml"), std::string::npos) << said;
    EXPECT_NE(said.find("Snapshot of the editor (150x40)"), std::string::npos) << said;
    ExpectSnapshot(editor.png, 150, {0x30, 0xA0, 0x40});

    // An element left open: the reader's message names the file and its line; the host goes on.
    said = editor.SaveAndWaitForReload(editor.copy.Skin(), "<SKIN width=\"150\" height=\"40\">\n  <ROW>\n</SKIN>\n", "the skin");
    EXPECT_NE(said.find("skin: "), std::string::npos) << said;
    EXPECT_NE(said.find("default.xml:3:"), std::string::npos) << said;

    // A misspelt attribute is a warning, on the console too.
    said = editor.SaveAndWaitForReload(editor.copy.Skin(), "<SKIN width=\"150\" height=\"40\">\n  <ROW colr=\"#fff\"/>\n</SKIN>\n",
                                       "the skin");
    EXPECT_NE(said.find("skin: warning: default.xml:2: ROW: unknown attribute \"colr\""), std::string::npos) << said;
    // So is one in a nested skin, by its file as the skin names it.
    said = editor.SaveAndWaitForReload(editor.copy.Skin(),
                                       "<SKIN width=\"150\" height=\"40\">\n  <VELDRA_WIDGET src=\"parts/panel.xml\"/>\n</SKIN>\n",
                                       "the skin");
    EXPECT_NE(said.find("skin: warning: parts/panel.xml:2: ROW: unknown attribute \"colr\""), std::string::npos) << said;

    said = editor.SaveAndWaitForReload(editor.copy.Skin(), PlainSkin("#506070", 130), "the skin", true);
    EXPECT_EQ(said.find("skin: "), std::string::npos) << said;
    ExpectSnapshot(editor.png, 130, {0x50, 0x60, 0x70});
    editor.Stop();
}

TEST(EditorWatch, ASavedScriptReloadsThePlugInAndABrokenOneShowsTheCompilersLineUntilMended)
{
    CWatchedEditor editor("editor-watch-script");
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << PlainSkin("#102030", 120);
    const std::string packaged = ReadWholeFile(editor.copy.Script());
    ASSERT_FALSE(packaged.empty());
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));

    std::string said = editor.SaveAndWaitForReload(
        editor.copy.Script(), "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n", "the script");
    EXPECT_NE(said.find("Changed: Resources/dsp-scripts/default.cxx"), std::string::npos) << said;
    EXPECT_NE(said.find("failed to load"), std::string::npos) << said;
    EXPECT_NE(said.find("default.cxx:3:"), std::string::npos) << "the compiler's line is missing:\n" << said;
    // The editor still shows its skin.
    EXPECT_NE(said.find("Snapshot of the editor (120x40)"), std::string::npos) << said;

    said = editor.SaveAndWaitForReload(editor.copy.Script(), packaged, "the script", true);
    EXPECT_EQ(said.find("failed to load"), std::string::npos) << said;
    EXPECT_NE(said.find("Snapshot of the editor (120x40)"), std::string::npos) << said;
    editor.Stop();
}

// The snapshot is taken once the instance has run its script on the values it has and the skin
// shows what it made: a value the skin sets as it opens, then the same value carried over to the
// instances a saved skin or script makes again.
TEST(EditorWatch, EachSnapshotShowsTheScriptsTextOfTheValuesTheInstanceHas)
{
    CWatchedEditor editor("editor-watch-catch-up");
    std::ofstream(editor.copy.Script(), std::ios::trunc) << kShadeScript;
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << ShadeSkin(false);
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    EXPECT_EQ(TextPixels(editor.png), 0) << "the text shows before Gain was raised";

    editor.SaveAndWaitForReload(editor.copy.Skin(), ShadeSkin(true), "the skin");
    EXPECT_GT(TextPixels(editor.png), 20) << "the text of the Gain the skin set is missing";
    editor.SaveAndWaitForReload(editor.copy.Skin(), ShadeSkin(false), "the skin");
    EXPECT_GT(TextPixels(editor.png), 20) << "the text of the Gain carried over is missing";
    editor.SaveAndWaitForReload(editor.copy.Script(), std::string(kShadeScript) + "// saved again\n", "the script", true);
    EXPECT_GT(TextPixels(editor.png), 20) << "the text of the Gain carried over is missing";
    editor.Stop();
}

// Each instance the watch makes runs the silent block a host runs before it shows an editor: the
// snapshot shows what only a block sets, at the start and after each reload.
TEST(EditorWatch, EachSnapshotShowsWhatTheFirstBlockSet)
{
    CWatchedEditor editor("editor-watch-blocks");
    std::ofstream(editor.copy.Script(), std::ios::trunc) << BlockScript("0.5");
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << kBarSkin;
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    EXPECT_NEAR(BarLength(editor.png), 100, 2);
    editor.SaveAndWaitForReload(editor.copy.Script(), BlockScript("0.75"), "the script", true);
    EXPECT_NEAR(BarLength(editor.png), 150, 2);
    editor.SaveAndWaitForReload(editor.copy.Skin(), std::string(kBarSkin) + "<!-- saved again -->\n", "the skin");
    EXPECT_NEAR(BarLength(editor.png), 150, 2);
    editor.Stop();
}

// Without --watch: the single picture waits as well.
TEST(EditorSnapshot, ShowsTheScriptsTextOfAValueTheSkinSetAsItOpened)
{
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "editor-snapshot-catch-up");
    std::ofstream(copy.Script(), std::ios::trunc) << kShadeScript;
    std::ofstream(copy.Skin(), std::ios::trunc) << ShadeSkin(true);
    const fs::path png = copy.Folder() / "snapshot.png";
    CorvelTest::CChildProcess host({CORVEL_VST3HOST_EXE, "editor", copy.Bundle().string(), "--snapshot", png.string()},
                                   {"DISPLAY"});
    ASSERT_EQ(host.WaitForExit(kStartMs), 0) << host.Output();
    EXPECT_NE(host.Output().find("Snapshot of the editor (240x60)"), std::string::npos) << host.Output();
    EXPECT_GT(TextPixels(png), 20) << "the text of the Gain the skin set is missing";
}

// A host that runs blocks meanwhile: the script runs on its audio thread, and the picture waits
// for what the blocks made of the Gain the skin set.
TEST(EditorSnapshotThreads, WhileBlocksRunShowsWhatTheyMadeOfAValueTheSkinSet)
{
    using namespace CorvelExt::VST3Interfaces;
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    CBundleCopy copy(CORVEL_BUNDLE_DIR, "editor-snapshot-blocks");
    std::ofstream(copy.Script(), std::ios::trunc) << kShadeScript;
    std::ofstream(copy.Skin(), std::ios::trunc) << ShadeSkin(true);
    const fs::path png = copy.Folder() / "snapshot.png";
    TestSupport::CVST3BlockRunner runner;
    std::string error;
    ASSERT_TRUE(runner.Open(copy.Bundle().string(), 256, 48000.0, false, error)) << error;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) {
            runner.Prepare(256);
            runner.ProcessPrepared();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    tresult saved = kResultFalse;
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(runner.GetPlugin().GetController()->createView(kEditorViewType));
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        if (snapshot)
            saved = snapshot->saveSnapshot(png.string().c_str());
    }
    stop = true;
    audio.join();
    runner.Close();
    ASSERT_EQ(saved, kResultOk);
    EXPECT_GT(TextPixels(png), 20) << "the text of the Gain the skin set is missing";
}

// A skin that names an object the plug-in does not have would show a dead control without a word:
// the editor shows the error instead, at the skin's size, until the skin is mended.
TEST(EditorWatch, ASkinThatNamesNoObjectShowsItsErrorInTheEditor)
{
    CWatchedEditor editor("editor-watch-unknown-id");
    std::ofstream(editor.copy.Skin(), std::ios::trunc)
        << "<SKIN width=\"300\" height=\"120\" background_color=\"#102030\">\n"
           "  <TEXT string_id=\"dsp.no_such_string\" width=\"100\" height=\"20\"/>\n</SKIN>\n";
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    EXPECT_NE(editor.host->Output().find("default.xml:2: dsp.no_such_string: Unknown identifier"), std::string::npos)
        << editor.host->Output();
    {
        CPicture picture(editor.png.string());
        ASSERT_TRUE(picture.IsValid());
        EXPECT_EQ(picture.Width(), 300);
        EXPECT_EQ(picture.Height(), 120);
        // The error view's own background, not the skin's.
        EXPECT_TRUE(Near(picture.At(3, 3), {0xF4, 0xF4, 0xF4}, 0));
    }
    editor.SaveAndWaitForReload(editor.copy.Skin(), PlainSkin("#30A040", 150), "the skin");
    ExpectSnapshot(editor.png, 150, {0x30, 0xA0, 0x40});
    editor.Stop();
}

// The example's skin and script, watched: an exception that the script raises as it runs (in
// reset(), in its parameter update) is on the console while the host runs, and a script
// that fails to load leaves the skin's controls of its parameters unbound, which is told in one line.
TEST(EditorWatch, TheScriptsRunTimeExceptionsAndItsMissingParametersAreToldOnTheConsole)
{
    CWatchedEditor editor("editor-watch-messages");
    const std::string packaged = ReadWholeFile(editor.copy.Script());
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    for (const char* function : {"reset", "updateInputParameters"}) {
        SCOPED_TRACE(function);
        const std::string start = std::string("void ") + function + "()\n{\n";
        std::string script = packaged;
        const std::size_t at = script.find(start);
        ASSERT_NE(at, std::string::npos);
        script.insert(at + start.size(), "    array<double> none;\n    none[1] = 0;\n");
        editor.SaveAndWaitForReload(editor.copy.Script(), script, "the script", true);
        const std::string exception = std::string(": Exception: Index out of bounds in function 'void ") + function + "()'\n";
        EXPECT_TRUE(editor.host->WaitFor(exception, TestSupport::kHangLimitMs)) << editor.host->Output();
        const std::string& output = editor.host->Output();
        const std::size_t line = output.rfind('\n', output.rfind(exception) - 1) + 1;
        EXPECT_EQ(output.compare(line, 5, "log: "), 0) << output.substr(line);
    }

    const std::string said = editor.SaveAndWaitForReload(
        editor.copy.Script(), "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n", "the script");
    EXPECT_NE(said.find("failed to load"), std::string::npos) << said;
    EXPECT_EQ(said.find("Unknown identifier"), std::string::npos) << said;
    const std::string missing = "skin: The plug-in's DSP has no parameters (its script failed to load or declares none): ";
    const std::size_t told = said.find(missing);
    ASSERT_NE(told, std::string::npos) << said;
    EXPECT_EQ(said.find(missing, told + 1), std::string::npos) << said;
    EXPECT_NE(said.find("of the skin \"" + editor.copy.Skin().string() + "\" show nothing (dsp.input", told), std::string::npos)
        << said;
    // That line is all the skin says: the skin shows what it built.
    EXPECT_EQ(said.find("skin loading failed"), std::string::npos) << said;
    EXPECT_EQ(said.find("Could not load"), std::string::npos) << said;
    editor.Stop();
}

// A canvas that reads the example's output, watched while its script is broken (one ';' gone) and
// mended: the console tells the canvas's failure in one line that names the script's, where the
// compiler would name a symbol the script cannot see and values it then finds not initialized.
TEST(EditorWatch, ACanvasOverABrokenScriptNamesTheScriptsFailureInOneLine)
{
    CWatchedEditor editor("editor-watch-canvas");
    std::ofstream(editor.copy.Skin(), std::ios::trunc)
        << "<SKIN width=\"300\" height=\"40\" background_color=\"#102030\">\n"
           "  <CANVAS id=\"meter\" requires=\"dsp.output0\" width=\"280\" height=\"30\" render_script=\"\n"
           "    double level = dsp.output0;\n"
           "    double twice = dsp.output0 * 2;\n"
           "    Zq::Graphics::GetCurrentContext().path.Rectangle(0, 0, level + twice, 10);\"/>\n"
           "</SKIN>\n";
    const std::string packaged = ReadWholeFile(editor.copy.Script());
    std::string broken = packaged;
    const std::size_t semicolon = broken.find("double gain = 1;");
    ASSERT_NE(semicolon, std::string::npos);
    broken.erase(semicolon + 15, 1);
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    EXPECT_EQ(editor.host->Output().find("skin: "), std::string::npos) << editor.host->Output();

    std::string said = editor.SaveAndWaitForReload(editor.copy.Script(), broken, "the script");
    const std::string told = "skin: warning: default.xml:3:20: Error: the DSP script failed to load: default.cxx:";
    const std::size_t at = said.find(told);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(told, at + 1), std::string::npos) << said;
    EXPECT_EQ(said.find("No matching symbol"), std::string::npos) << said;
    EXPECT_EQ(said.find("not initialized"), std::string::npos) << said;

    said = editor.SaveAndWaitForReload(editor.copy.Script(), packaged, "the script", true);
    EXPECT_EQ(said.find("skin: "), std::string::npos) << said;
    editor.Stop();
}

#if defined(CORVEL_PACKAGER_EXE) && defined(CORVEL_PACKAGE_DESCRIPTION)

// The author packages "Crusher.cxx" again and again into the watched plug-in: each reload names it
// in the failed load's message; once the installed copy itself is edited, the copy is named.
TEST(EditorWatch, AScriptPackagedAgainKeepsTheAuthorsFileNameInItsMessages)
{
    CWatchedEditor editor("editor-watch-source");
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << PlainSkin("#102030", 120);
    const fs::path script = editor.copy.Folder() / "my dsp" / "Crusher.cxx";
    fs::create_directories(script.parent_path());
    // history[4] is out of range in initialize(), on the line given.
    auto package = [&](int line) {
        std::ofstream(script, std::ios::trunc) << "array<double> history(4);\nvoid initialize()\n{\n"
                                               << std::string(static_cast<std::size_t>(line - 4), '\n')
                                               << "    history[4] = 1;\n}\n"
                                               << "void processSample(array<double>& ioSample) {}\n";
        CorvelTest::CChildProcess packager({CORVEL_PACKAGER_EXE, "--description", CORVEL_PACKAGE_DESCRIPTION,
                                            "--script", script.string(), "--output",
                                            editor.copy.DataFolder().string()});
        EXPECT_TRUE(packager.WaitFor("corvel-packager: wrote", kReloadMs)) << packager.Output();
    };
    const std::string exception = ": Exception: Index out of bounds in function 'void initialize()'";
    package(4);
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--snapshot", editor.png.string()}, {"DISPLAY"}));
    EXPECT_NE(editor.host->Output().find("failed to load: Crusher.cxx:4:5" + exception), std::string::npos)
        << editor.host->Output();

    const std::size_t mark = editor.host->Mark();
    package(6);
    EXPECT_TRUE(editor.host->WaitFor("failed to load: Crusher.cxx:6:5" + exception, kReloadMs))
        << editor.host->Since(mark);

    const std::string edited = ReadWholeFile(editor.copy.Script()) + "// tried a fix\n";
    const std::string said = editor.SaveAndWaitForReload(editor.copy.Script(), edited, "the script");
    EXPECT_NE(said.find("failed to load: " + editor.copy.Script().string() + ":6:5" + exception), std::string::npos)
        << said;
    editor.Stop();
}

#endif

// The window stays and takes the size of the skin shown again.
TEST_F(EditorWatchX11, TheEditorsWindowTakesTheSizeOfTheReloadedSkin)
{
    CorvelTest::CScopedDisplayVariable display(s_server->GetDisplayName().c_str());
    CWatchedEditor editor("editor-watch-x11");
    std::ofstream(editor.copy.Skin(), std::ios::trunc) << PlainSkin("#102030", 120);
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--open-editor"}, {}));
    ASSERT_NE(editor.host->Output().find("Editor open (120x40)"), std::string::npos) << editor.host->Output();
    const auto before = WindowSizes();
    EXPECT_NE(std::find(before.begin(), before.end(), std::make_pair(120, 40)), before.end());

    editor.SaveAndWaitForReload(editor.copy.Skin(), PlainSkin("#30A040", 150), "the skin");
    const auto after = WindowSizes();
    EXPECT_EQ(after.size(), before.size()) << "the window was not kept";
    EXPECT_NE(std::find(after.begin(), after.end(), std::make_pair(150, 40)), after.end());
    editor.Stop();
}

// The example's editor shown and watched: the Gain knob turned with the mouse keeps its value
// through every reload (a skin saved, a broken script saved and then mended), and the script's
// status line, which its parameter update writes, follows the value after each.
TEST_F(EditorWatchX11, AKnobsValueAndTheScriptsTextSurviveABrokenScriptAndItsMend)
{
    CorvelTest::CScopedDisplayVariable display(s_server->GetDisplayName().c_str());
    CWatchedEditor editor("editor-watch-values");
    const std::string skin = ReadWholeFile(editor.copy.Skin());
    const std::string script = ReadWholeFile(editor.copy.Script());
    ASSERT_FALSE(skin.empty());
    ASSERT_NO_FATAL_FAILURE(editor.Start({"--open-editor", "--snapshot", editor.png.string()}, {}));
    // The Gain knob with its value below it, and the status line, of the example skin.
    const auto shown = [&editor] {
        CPicture picture(editor.png.string());
        std::vector<int> pixels;
        if (!picture.IsValid())
            return pixels;
        for (const auto& [left, top, right, bottom] : {std::array{50, 65, 125, 170}, std::array{0, 200, 420, 232}})
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) {
                    const SColour colour = picture.At(x, y);
                    pixels.push_back(colour.r << 16 | colour.g << 8 | colour.b);
                }
        return pixels;
    };
    const std::vector<int> initial = shown();
    ASSERT_FALSE(initial.empty());

    // The editor's window is at the screen's corner: the knob is dragged up once the editor shows
    // there as its snapshot does (the host says it watches as soon as the editor is made), and the
    // skin is saved once the knob on the screen has turned (the drag is the host's to read).
    const std::vector<int> knobShown(initial.begin(), initial.begin() + 75 * 105);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return EditorShownAt(87, 105) && ScreenPixels(50, 65, 125, 170) == knobShown; }))
        << "the editor never showed as its snapshot";
    CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() +
                              " xdotool mousemove 87 105 mousedown 1 mousemove 87 95 mousemove 87 80 mouseup 1");
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ScreenPixels(50, 65, 125, 170) != knobShown; })) << "the knob did not turn on the screen";
    editor.SaveAndWaitForReload(editor.copy.Skin(), skin, "the skin");
    const std::vector<int> turned = shown();
    EXPECT_NE(turned, initial) << "the knob did not turn";

    editor.SaveAndWaitForReload(editor.copy.Script(), "void processSample(array<double>& ioSample)\n{\n    ioSample[0] = ;\n}\n",
                                "the script");
    EXPECT_NE(shown(), turned) << "the broken script's editor shows no knob";
    editor.SaveAndWaitForReload(editor.copy.Script(), script, "the script", true);
    EXPECT_TRUE(shown() == turned) << "the mended script's editor is not the one before";
    editor.Stop();
}

#endif
