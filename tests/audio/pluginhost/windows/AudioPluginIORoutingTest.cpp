// What the audio I/O window edits reaches processing: the user routes a hosted plug-in's channels in
// the window (injected input), the confirmed routing is set on the plug-in's property value, which
// initialises the plug-in for it, and a block the host routes through the value's routing carries
// a signal fed on host channel 1 out on host channel 2. For a plug-in of the tests' own and for our
// test VST3 plug-in (a stereo gain at unity).

#include "RoutedProcessing.h"

#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "gui/ControlKitSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace Corvel;
using Audio::DSP::CProcessorIOMap;
using Audio::PluginHost::CAudioPluginIOWindow;
using RoutingTesting::CRoutingHost;

constexpr int kRoutedBlock = 64;

// A format of the tests' own: it installs a plug-in as the formats do.
class CRoutedPluginValue : public Audio::PluginHost::CAudioPluginPropertyValue {
public:
    void Install(Audio::Plugin::IAudioPlugin* plugin)
    {
        SetPluginInstance(plugin);
        if (GetRequestedSettings().sampleRate > 0)
            ApplyAudioSettings(true);
    }
    Core::CCharString GetName() const override { return Core::CCharString("routed"); }
    const char* GetTypeID() const override { return Guids::kCAudioPluginPropertyValue; }
    IDynamicPropertyValue* Clone() const override { return new CRoutedPluginValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
};

// Opens the list with a click and clicks the entry (rows of 22 pixels below the list).
void PickRoutingEntry(GUI::Widgets::CDropDownListWidgetBase& list, int index)
{
    const Platform::WindowHandle top = W::GetTopLevelWindow(list.GetHandle());
    const Core::C2DSize size = list.GetSize();
    const Core::C2DPoint origin = W::ScreenToClient(top, W::ClientToScreen(list.GetHandle(), Core::C2DPoint(0, 0)));
    for (const int y : {size.height / 2, size.height + 1 + index * 22 + 11}) {
        const Core::C2DPoint at(origin.x + size.width / 2, origin.y + y);
        W::InjectMouse(top, M::kLButtonDown, at, Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, M::kLButtonUp, at);
        W::ProcessMessages();
    }
}

void ClickRoutingButton(CAudioPluginIOWindow& window, GUI::IWidget& button)
{
    const Core::C2DSize size = button.GetSize();
    const Core::C2DPoint at =
        W::ScreenToClient(window.GetHandle(), W::ClientToScreen(button.GetHandle(), Core::C2DPoint(size.width / 2, size.height / 2)));
    W::InjectMouse(window.GetHandle(), M::kLButtonDown, at, Platform::MouseFlags::kLeftButton);
    W::InjectMouse(window.GetHandle(), M::kLButtonUp, at);
    W::ProcessMessages();
}

struct SRoutedPlugin {
    const char* name;
    std::function<Audio::Plugin::IAudioPlugin*(std::string& error)> load;
};

class AudioPluginIORouting : public testing::TestWithParam<SRoutedPlugin> {};

TEST_P(AudioPluginIORouting, AnInputRoutedToTheOtherChannelComesOutThere)
{
    std::string error;
    Audio::Plugin::IAudioPlugin* loaded = GetParam().load(error);
    ASSERT_NE(loaded, nullptr) << error;
    CRoutedPluginValue value;
    Audio::PluginHost::AudioInitSettings setUp = Audio::PluginHost::MakeDefaultAudioInitSettings();
    setUp.sampleRate = 48000.0;
    setUp.maxBlockSize = kRoutedBlock;
    setUp.connectedInputsCount = 2;
    setUp.connectedOutputsCount = 2;
    value.SetDSPState(setUp);
    value.Install(loaded);
    ASSERT_NE(value.GetPlugin(), nullptr);
    Audio::Plugin::IAudioProcessor& processor = value.GetPlugin()->Get()->GetAudioProcessor();

    CRoutingHost host(2, kRoutedBlock);
    for (int s = 0; s < kRoutedBlock; ++s)
        host.Input(0)[s] = 0.25f + 0.5f * static_cast<float>(s) / kRoutedBlock;
    const auto carries = [&](int channel) {
        for (int s = 0; s < kRoutedBlock; ++s)
            if (std::abs(host.Output(channel)[s] - host.Input(0)[s]) > 1e-6f)
                return false;
        return true;
    };
    const auto silent = [&](int channel) {
        for (int s = 0; s < kRoutedBlock; ++s)
            if (host.Output(channel)[s] != 0.0f)
                return false;
        return true;
    };

    // As the plug-in decides (automatic): what comes in on channel 1 goes out there.
    CProcessorIOMap automatic(value.GetIOMap());
    host.Process(processor, automatic);
    EXPECT_TRUE(carries(0));
    EXPECT_TRUE(silent(1));

    // The user routes both plug-in channels, the plug-in's first output to the host's second
    // channel and its second output to the first, and confirms.
    CProcessorIOMap edited(value.GetIOMap());
    CorvelTest::CControlWindow owner(300, 200);
    CAudioPluginIOWindow window(edited, processor, 2, 2);
    std::optional<bool> answer;
    ASSERT_TRUE(window.Run(owner.host.get(), [&answer](bool confirmed) { answer = confirmed; }));
    W::ProcessMessages();
    PickRoutingEntry(window.GetInputsCountList(), 3);
    PickRoutingEntry(window.GetOutputsCountList(), 3);
    PickRoutingEntry(window.GetOutputList(0), 2);
    PickRoutingEntry(window.GetOutputList(1), 1);
    ClickRoutingButton(window, window.GetOkButton());
    W::ProcessMessages();
    ASSERT_EQ(answer, std::optional<bool>(true));
    EXPECT_EQ(value.GetIOMap().GetOutputsCount(), -1) << "the window edits the caller's copy only";
    ASSERT_EQ(edited.GetOutputMap(0), 1);
    ASSERT_EQ(edited.GetOutputMap(1), 0);

    // The value takes the routing and initialises the plug-in for two channels each way.
    value.SetIOMap(edited);
    CProcessorIOMap routed(value.GetIOMap());
    host.Process(processor, routed);
    EXPECT_TRUE(carries(1)) << "the signal of host channel 1 comes out on channel 2";
    EXPECT_TRUE(silent(0));
}

Audio::Plugin::IAudioPlugin* LoadPassThrough(std::string&)
{
    return new RoutingTesting::CPassThroughPlugin(2, 2);
}

Audio::Plugin::IAudioPlugin* LoadTestVST3(std::string& error)
{
    const std::string bundle = CORVEL_TEST_PROGRAMS_BUNDLE;
    return Audio::VST3Host::CVST3PluginAdapter::Load(bundle, CorvelTest::ZamPlugins::FirstAudioClass(bundle), error).release();
}

INSTANTIATE_TEST_SUITE_P(Plugins, AudioPluginIORouting,
                         testing::Values(SRoutedPlugin{"PassThrough", &LoadPassThrough}, SRoutedPlugin{"TestGainVST3", &LoadTestVST3}),
                         [](const testing::TestParamInfo<SRoutedPlugin>& info) { return std::string(info.param.name); });

} // namespace
