// Impulse responses of Debian's plug-ins, hosted through our processors, saved as capture files and
// read back with sox's soxi.

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/capture/CaptureFile.h"
#include "audio/pluginhost/capture/CapturePluginAsImpulseAction.h"
#include "audio/pluginhost/capture/CaptureTestSupport.h"
#include "audio/pluginhost/capture/ImpulseCapture.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/HostedVST2.h"
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace HostedCaptureTesting {

using namespace Corvel;

inline constexpr char kCModuleValue[] = "{0F3A2B1C-7D6E-4A59-8B0C-2E1D4F3A5B6C}";

// A VST2 format of the tests' own: its stored form is the module's path and the plug-in's state,
// and reading it back loads the module again as the formats do.
class CModuleValue : public Audio::PluginHost::CAudioPluginPropertyValue {
public:
    CModuleValue() = default;
    CModuleValue(const CModuleValue& other) = default;

    bool Load(const std::string& path, std::string& error)
    {
        std::unique_ptr<Audio::VSTHost::CVST2PluginAdapter> adapter = Audio::VSTHost::CVST2PluginAdapter::Load(path, 0, error);
        if (!adapter)
            return false;
        m_path = path;
        SetPluginInstance(adapter.release());
        if (GetRequestedSettings().sampleRate > 0)
            ApplyAudioSettings(true);
        return true;
    }

    Core::CCharString GetName() const override { return Core::CCharString(m_path.c_str()); }
    const char* GetTypeID() const override { return kCModuleValue; }
    IDynamicPropertyValue* Clone() const override { return new CModuleValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        Audio::Plugin::IAudioPlugin* plugin = GetPluginInstance();
        return stream.WriteString("path", m_path.c_str()) && (!plugin || stream.WriteObject("state", *plugin));
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        char* stored = nullptr;
        if (!stream.ReadString("path", stored) || !stored)
            return false;
        const std::string path(stored);
        delete[] stored;
        std::string error;
        if (!Load(path, error))
            return false;
        stream.ReadObject("state", *GetPluginInstance());
        return true;
    }

private:
    std::string m_path;
};

} // namespace HostedCaptureTesting

CORVEL_DECLARE_GUID(HostedCaptureTesting::kCModuleValue, HostedCaptureTesting::CModuleValue);
CORVEL_REGISTER_CLASS(HostedCaptureTesting::CModuleValue, Corvel::DataModel::Objects::IDynamicPropertyValue);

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
    EXPECT_EQ(info.bits, "32\n");
    EXPECT_NE(info.encoding.find("Floating Point"), std::string::npos) << info.encoding;
    EXPECT_GE(info.seconds, 0.2);
    EXPECT_LE(info.seconds, 31.0);
    std::filesystem::remove_all(folder);
}

// The whole action on a hosted Dragonfly reverb, in the documents folder of the test's own HOME: in
// a process of its own (as ctest runs each suite) the files are IRCapture1.wav and IRCapture2.wav.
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
        HostedCaptureTesting::CModuleValue value;
        PluginHost::AudioInitSettings setUp = PluginHost::MakeDefaultAudioInitSettings();
        setUp.sampleRate = 44100.0;
        setUp.maxBlockSize = 512;
        value.SetDSPState(setUp);
        std::string error;
        ASSERT_TRUE(value.Load(path, error)) << error;
        model.property.SetValue(value);
    }
    PluginHost::CCapturePluginAsImpulseAction action;
    action.SetPluginPropertyId("plugin");
    action.SetSampleRateParamId("dsp.sample_rate");
    action.SetMaxBlockSizeParamId("dsp.max_block_size");
    ASSERT_TRUE(action.Connect(model));

    const std::string documents = Corvel::Platform::GetDocumentsFolder();
    const int first = PluginHost::CCapturePluginAsImpulseAction::GetNextCaptureNumber();
    auto capturePath = [&documents](int number) { return documents + "/IRCapture" + std::to_string(number) + ".wav"; };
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

    std::ofstream(capturePath(first + 2)) << "a file of the user's";
    capture();
    EXPECT_EQ(action.GetLastFilePath(), capturePath(first + 3));
    std::ifstream kept(capturePath(first + 2), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a file of the user's");
}
