// Impulse responses of Debian's plug-ins, hosted through our processors, saved as capture files and
// read back with sox's soxi.

#include "audio/pluginhost/capture/CaptureFile.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/HostedVST2.h"

#include "support/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace Corvel::Audio;
using namespace CorvelTest;

TEST(HostedPluginCapture, DragonflyRoomReverbTailIsSavedAsFloatWav)
{
    const std::string path = DebianVST2::Installed(DebianVST2::kDragonflyRoom);
    if (path.empty())
        GTEST_SKIP() << DebianVST2::MissingMessage(DebianVST2::kDragonflyRoom);
    if (std::system("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "soxi is not installed (scripts/install-deps.sh installs sox)";
    VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(path, 0, error)) << error;
    hosted.Processor().Init(44100.0, VST2::BlockSettings(512));

    CAudioData response;
    ASSERT_EQ(PluginHost::CaptureImpulseResponse(hosted.Processor(), 44100.0, 512, response),
              PluginHost::EImpulseCaptureResult::kCaptured);
    const std::string folder = (std::filesystem::temp_directory_path() / "dragonfly-capture").string();
    PluginHost::CCaptureFileName saved;
    ASSERT_EQ(PluginHost::SaveCaptureFile(folder, response, 1, saved, error), PluginHost::ECaptureFileResult::kSaved)
        << error;
    EXPECT_EQ(saved.path, folder + "/IRCapture1.wav");

    EXPECT_EQ(CommandOutput("soxi -b '" + saved.path + "' 2>/dev/null"), "32\n");
    EXPECT_NE(CommandOutput("soxi -e '" + saved.path + "' 2>/dev/null").find("Floating Point"), std::string::npos);
    const double seconds = std::atof(CommandOutput("soxi -D '" + saved.path + "' 2>/dev/null").c_str());
    EXPECT_GE(seconds, 0.2) << seconds;
    EXPECT_LE(seconds, 31.0) << seconds;
    std::filesystem::remove_all(folder);
}
