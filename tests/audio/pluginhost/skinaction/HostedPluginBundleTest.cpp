// The example skin that hosts one plug-in, shown by an instance of the built bundle in the headless
// skin renderer: it loads with only what the plug-in gives its skins, and a load action of the skin
// hosts a Debian plug-in whose name and loaded flag the skin then shows.

#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "platform/processes/Process.h"
#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using CorvelTest::ShellQuoted;

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_SKINRENDER_EXE)

namespace HostedPluginBundle {

namespace fs = std::filesystem;

// The example skin beside its pictures, in a folder of the test's own HOME. With a module path, the
// copy has one more action, "load", that loads that module into the slot's property from its file
// (required, as no widget names it).
std::string WriteExampleSkin(const std::string& modulePath)
{
    const fs::path folder = fs::path(std::getenv("HOME")) / "bundle-hosting-skin";
    fs::create_directories(folder);
    const fs::path pictures = fs::path(CORVEL_TEST_DATA_DIR) / ".." / ".." / ".." / ".." / "package" / "skins";
    for (const char* picture : {"knob.png", "knob@2x.png", "switch.png", "switch@2x.png"})
        fs::copy_file(pictures / picture, folder / picture, fs::copy_options::overwrite_existing);
    std::ifstream in(fs::path(CORVEL_TEST_DATA_DIR) / "HostedPluginSlot.xml");
    std::string skin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!modulePath.empty()) {
        const std::string load = "<ACTION id=\"load\" type=\"LoadObject\" object_id=\"dsp.input_property0\" file_path=\"" +
                                 modulePath + "\"/>\n  <REQUIRED_OBJECTS object_ids=\"load\"/>\n  ";
        skin.insert(skin.find("<COLUMN"), load);
    }
    const fs::path path = folder / "HostedPluginSlot.xml";
    std::ofstream(path) << skin;
    return path.string();
}

struct SRun {
    int status = -1;
    std::string output;
};

// The renderer on the bundle's instance, without a display, with these steps after the skin.
SRun Render(const std::string& skin, const std::vector<std::string>& steps)
{
    std::string command = "env -u DISPLAY " + ShellQuoted(CORVEL_SKINRENDER_EXE) + " --bundle " + ShellQuoted(CORVEL_BUNDLE_DIR) + " " +
                          ShellQuoted(skin);
    for (const std::string& step : steps)
        command += " " + ShellQuoted(step);
    SRun run;
    run.status = Corvel::Platform::RunShellCommand((command + " 2>&1").c_str(), &run.output);
    return run;
}

// The renderer's process loads the module: this one only looks whether the bundle is there.
std::string ExistingFolder(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(path, error) ? path : std::string();
}

bool Prints(const SRun& run, const std::string& line) { return run.output.find(line + "\n") != std::string::npos; }

TEST(HostedPluginBundle, TheExampleSkinLoadsInTheBundlesInstanceWithAnEmptySlot)
{
    const SRun run = Render(WriteExampleSkin(""), {"--get", "slot_name", "--get", "slot_loaded", "--get", "slot_error"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_TRUE(Prints(run, "slot_name=No Plug-in")) << run.output;
    EXPECT_TRUE(Prints(run, "slot_loaded=0")) << run.output;
    EXPECT_TRUE(Prints(run, "slot_error=0")) << run.output;
}

TEST(HostedPluginBundle, ALoadActionOfTheSkinHostsADebianPluginThatTheSkinNames)
{
    const struct {
        std::string module;
        const char* name;
        std::string missing;
    } cases[] = {
        {ExistingFolder(std::string(CorvelTest::ZamPlugins::kFolder) + "/ZamEQ2.vst3"), "ZamEQ2",
         CorvelTest::ZamPlugins::kMissingMessage},
        {CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb), "MaFreeverb",
         CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb)},
    };
    int hosted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.module.empty()) {
            std::printf("%s\n", c.missing.c_str());
            continue;
        }
        const SRun run = Render(WriteExampleSkin(c.module),
                                {"--run-action", "load", "--get", "slot_name", "--get", "slot_loaded", "--get", "slot_error"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(Prints(run, std::string("slot_name=") + c.name)) << run.output;
        EXPECT_TRUE(Prints(run, "slot_loaded=1")) << run.output;
        EXPECT_TRUE(Prints(run, "slot_error=0")) << run.output;
        ++hosted;
    }
    if (hosted == 0)
        GTEST_SKIP() << "neither Debian plug-in is installed";
}

} // namespace HostedPluginBundle

#endif
