// A nested skin that fails is told once on every surface an author sees it on: the headless
// renderer with the skin alone and in the plug-in's instance, the host's editor snapshot, and its
// watch, at the start and at each reload.

#include "platform/processes/Process.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "vst3/BundleCopyTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_SKINRENDER_EXE)

namespace fs = std::filesystem;

namespace NestedSkinReport {

// Generous: the sanitizer build loads the plug-in slowly on a busy machine. Waits end on the
// host's lines, never on the time.
constexpr int kWatchMs = 180000;

// What the failing nested skin says: a warning and the error that fails it.
const char* const kTold[] = {"parts/failing.xml:2: ROW: unknown attribute \"colr\"",
                             "parts/failing.xml:3: nowhere: Unknown identifier"};

int Count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

void ExpectToldOnce(const std::string& output, const std::string& surface)
{
    for (const char* told : kTold)
        EXPECT_EQ(Count(output, told), 1) << surface << ": " << told << "\n" << output;
}

// The bundle's copy whose editor skin holds a nested skin that fails.
class CFailingNestedSkin {
public:
    CFailingNestedSkin() : copy(CORVEL_BUNDLE_DIR, "nested-skin-report")
    {
        fs::create_directories(copy.Skin().parent_path() / "parts");
        std::ofstream(copy.Skin().parent_path() / "parts" / "failing.xml")
            << "<SKIN width=\"50\" height=\"50\">\n  <ROW colr=\"#FFFFFF\"/>\n  <PARAM_TEXT param_id=\"nowhere\"/>\n</SKIN>\n";
        WriteSkin(120);
    }
    void WriteSkin(int width)
    {
        std::ofstream(copy.Skin(), std::ios::trunc) << "<SKIN width=\"" << width
                                                    << "\" height=\"50\">\n  <VELDRA_WIDGET src=\"parts/failing.xml\"/>\n</SKIN>\n";
    }

    BundleCopyTesting::CBundleCopy copy;
};

} // namespace NestedSkinReport

using namespace NestedSkinReport;

TEST(NestedSkinReport, AFailingNestedSkinIsToldOnceOnEverySurface)
{
    CFailingNestedSkin skin;
    const std::string bundle = CorvelTest::ShellQuoted(skin.copy.Bundle().string());
    const std::string png = CorvelTest::ShellQuoted((skin.copy.Folder() / "out.png").string());
    const struct {
        const char* surface;
        std::string command;
    } runs[] = {
        {"the renderer, the skin alone",
         CorvelTest::ShellQuoted(CORVEL_SKINRENDER_EXE) + " " + CorvelTest::ShellQuoted(skin.copy.Skin().string())},
        {"the renderer, in the plug-in", CorvelTest::ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " + bundle},
        {"the renderer, the skin in the plug-in", CorvelTest::ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " + bundle + " " +
                                                      CorvelTest::ShellQuoted(skin.copy.Skin().string())},
        {"the editor's snapshot",
         "env -u DISPLAY " + CorvelTest::ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " + bundle + " --snapshot " + png},
    };
    for (const auto& run : runs) {
        std::string output;
        Corvel::Platform::RunShellCommand((run.command + " 2>&1").c_str(), &output);
        ExpectToldOnce(output, run.surface);
    }

    CorvelTest::CChildProcess watch({CORVEL_VST3HOST_EXE, "editor", skin.copy.Bundle().string(), "--watch", "--snapshot",
                                     (skin.copy.Folder() / "watch.png").string()},
                                    {"DISPLAY"});
    ASSERT_TRUE(watch.WaitFor("Watching", kWatchMs)) << watch.Output();
    ExpectToldOnce(watch.Output(), "the watch's start");
    const std::size_t mark = watch.Mark();
    skin.WriteSkin(140);
    ASSERT_TRUE(watch.WaitFor("Reloaded the skin\n", kWatchMs)) << watch.Output();
    ExpectToldOnce(watch.Since(mark), "the watch's reload");
    EXPECT_EQ(watch.Stop(SIGTERM, kWatchMs), 0) << watch.Output();
}

#endif
