// Impulse responses of Debian's plug-ins, hosted through our processors, saved as capture files and
// read back with sox's soxi.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/capture/CaptureFile.h"
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/HostedVST2.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "platform/files/KnownFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Corvel::Audio;
using namespace CorvelTest;

TEST(HostedPluginCapture, DragonflyRoomReverbTailIsSavedAsFloatWav)
{
    const std::string path = DebianVST2::Installed(DebianVST2::kDragonflyRoom);
    if (path.empty())
        GTEST_SKIP() << DebianVST2::MissingMessage(DebianVST2::kDragonflyRoom);
    if (!CaptureTesting::HasSoxi())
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

    const CaptureTesting::SSoxiInfo info = CaptureTesting::ReadWithSoxi(saved.path);
    // The text is kept as soxi prints it, line end included; the encoding is searched for a part
    // of its name instead of compared whole.
    EXPECT_EQ(info.bits, "32\n");
    EXPECT_NE(info.encoding.find("Floating Point"), std::string::npos) << info.encoding;
    // Bounds, because the length of the tail is the plug-in's own. At 44100 Hz 0.2 seconds is 8820
    // samples, over 17 blocks of 512, so a bare impulse does not pass. Thirty seconds in whole
    // blocks is 2584 * 512 = 1323008 samples, slightly more than 30 seconds, hence an upper bound
    // with room to spare.
    EXPECT_GE(info.seconds, 0.2);
    EXPECT_LE(info.seconds, 31.0);
    std::filesystem::remove_all(folder);
}

// The whole action on a hosted Dragonfly reverb in the VST2 plug-in value, in the documents folder of
// the test's own HOME: in a process of its own (as ctest runs each suite) the files are
// IRCapture1.wav and IRCapture2.wav. The second instance is read back from the value's stored
// reference, so the capture also shows that the reference loads the same plug-in again.
TEST(HostedPluginCaptureThreads, DragonflyCapturesAreNumberedAndNeverOverwriteAFile)
{
    const std::string path = DebianVST2::Installed(DebianVST2::kDragonflyRoom);
    if (path.empty())
        GTEST_SKIP() << DebianVST2::MissingMessage(DebianVST2::kDragonflyRoom);
    if (!CaptureTesting::HasSoxi())
        GTEST_SKIP() << "soxi is not installed (scripts/install-deps.sh installs sox)";
    CaptureTesting::CFakeModel model;
    model.AddParam("dsp.sample_rate", 44100.0);
    model.AddParam("dsp.max_block_size", 512.0);
    {
        // The value lives only in this block, so when the action runs it has nothing but what the
        // property holds. The set-up repeats the rate and block size of the two parameters above.
        VSTHost::CVSTPluginPropertyValue value;
        PluginHost::AudioInitSettings setUp = PluginHost::MakeDefaultAudioInitSettings();
        setUp.sampleRate = 44100.0;
        setUp.maxBlockSize = 512;
        value.SetDSPState(setUp);
        ASSERT_TRUE(value.LoadPlugin(path, 0));
        model.property.SetValue(value);
    }
    PluginHost::CCapturePluginAsImpulseAction action;
    // These are the keys of CFakeModel's objects: its constructor enters "plugin", AddParam the
    // other two. GetObject returns null for a key it does not hold.
    action.SetPluginPropertyId("plugin");
    action.SetSampleRateParamId("dsp.sample_rate");
    action.SetMaxBlockSizeParamId("dsp.max_block_size");
    ASSERT_TRUE(action.Connect(model));

    const std::string documents = Corvel::Platform::GetDocumentsFolder();
    // Read before the first capture, as the expected names count from it. With first = 1 the loop
    // expects IRCapture1.wav and IRCapture2.wav, the user's file takes 3 and the last capture goes
    // to 4.
    const int first = PluginHost::CCapturePluginAsImpulseAction::GetNextCaptureNumber();
    auto capturePath = [&documents](int number) { return documents + "/IRCapture" + std::to_string(number) + ".wav"; };
    // Execute leaves the action capturing; the end arrives as a command posted to the model's
    // invoker, which RunNext waits for and runs on this thread. The outcome is therefore read only
    // after RunNext. The lambda returns nothing, as gtest's ASSERT macros require.
    auto capture = [&action, &model] {
        action.Execute();
        ASSERT_TRUE(action.IsCapturing());
        ASSERT_TRUE(model.invoker.RunNext());
        ASSERT_EQ(action.GetLastOutcome(), PluginHost::CCapturePluginAsImpulseAction::EOutcome::kSaved);
    };
    for (int i = 0; i < 2; ++i) {
        capture();
        EXPECT_EQ(action.GetLastFilePath(), capturePath(first + i));
        const CaptureTesting::SSoxiInfo info = CaptureTesting::ReadWithSoxi(action.GetLastFilePath());
        EXPECT_EQ(info.bits, "32\n");
        EXPECT_NE(info.encoding.find("Floating Point"), std::string::npos) << info.encoding;
        EXPECT_GE(info.seconds, 0.2);
        EXPECT_LE(info.seconds, 31.0);
    }

    // Takes the number the next capture would use. The unnamed stream closes at the end of this
    // statement, so the file is complete before the capture starts.
    std::ofstream(capturePath(first + 2)) << "a file of the user's";
    capture();
    EXPECT_EQ(action.GetLastFilePath(), capturePath(first + 3));
    std::ifstream kept(capturePath(first + 2), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a file of the user's");
}
