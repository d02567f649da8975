// Hosted VST3 plug-ins (Debian's zam-plugins) through the adapter the rest of the system sees:
// loading, processing and unloading each one, its state entries, its .vstpreset files, and the
// walk over the audio classes of a module.

#include "audio/dsp/AudioStream.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/VST3PluginAdapter.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace Corvel::Audio;
using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace Zam = CorvelTest::ZamPlugins;

namespace {

// Returns null when the load fails. EXPECT is used because gtest's ASSERT macros cannot return
// from a function with a result, so the failure is recorded here and each caller checks the
// pointer before going on.
std::unique_ptr<CVST3PluginAdapter> LoadAdapter(const std::string& bundle)
{
    std::string error;
    auto adapter = CVST3PluginAdapter::Load(bundle, Zam::FirstAudioClass(bundle), error);
    EXPECT_TRUE(adapter) << bundle << ": " << error;
    return adapter;
}

// The plain value of the parameter with the plug-in's identifier id.
CVST3HostParamAdapter& ZamParameter(CVST3PluginAdapter& adapter, ParamID id)
{
    // The plug-in's identifier is no index, so it is first translated into the position among the
    // automatable parameters, by which GetAdapter looks the parameter up.
    auto& params = adapter.GetVST3Processor().GetParamsAdapter();
    CVST3HostParamAdapter* parameter = params.GetAdapter(params.FindAutomatableIndex(id));
    EXPECT_TRUE(parameter) << "no parameter " << id;
    return *parameter;
}

// One block of silence: parameters set on the host side reach the component with a block.
void RunBlock(CVST3PluginAdapter& adapter)
{
    Plugin::IAudioProcessor& processor = adapter.GetAudioProcessor();
    // Init runs only while the core is not yet set up, so later blocks of the same adapter go on
    // with the first set-up instead of starting again.
    if (!adapter.GetVST3Processor().GetCore().IsSetUp()) {
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = 256;
        processor.Init(48000.0, settings);
    }
    std::vector<float> samples(256, 0.0f);
    CAudioData streams;
    // A single mono stream serves as input and output, so the block is processed in place. The
    // result is thrown away; only the delivery of the parameters matters here.
    streams.GetStreamArray().Append(DSP::CAudioStream(samples.data(), 256));
    DSP::FilterProcessData data;
    data.inputs = &streams.GetStreams();
    data.outputs = &streams.GetStreams();
    data.samplesCount = 256;
    processor.Process(data);
}

// The component's state as the adapter writes it.
std::string ComponentChunk(const CVST3PluginAdapter& adapter)
{
    Corvel::Serialization::CMemDataObject state;
    EXPECT_TRUE(adapter.SerializeTo(state));
    char* data = nullptr;
    std::uint64_t size = 0;
    EXPECT_TRUE(state.ReadData("chunk", data, size));
    // A null data pointer becomes an empty string, since std::string may not be built from null.
    // The size is passed along because a binary chunk may contain zero bytes.
    std::string bytes(data ? data : "", data ? size : 0);
    delete[] data;
    return bytes;
}

} // namespace

TEST(VST3PluginAdapter, EachZamBundleLoadsProcessesAndUnloadsThroughTheAdapter)
{
    const auto bundles = Zam::InstalledBundles();
    if (bundles.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    // 700 samples are more than the maxBlockSize of 256 set below and no multiple of it, so the
    // one Process call asks for more than the agreed block.
    std::vector<float> input(700);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = 0.25f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    for (const std::string& bundle : bundles) {
        SCOPED_TRACE(bundle);
        // Cuts the name out of the path: "/a/ZamGate.vst3" has 15 characters and its last slash at
        // 2, so 15 - 2 - 6 = 7 characters remain, "ZamGate". The 6 stands for the slash and the
        // five characters of ".vst3".
        const std::string name = bundle.substr(bundle.rfind('/') + 1, bundle.size() - bundle.rfind('/') - 6);
        auto adapter = LoadAdapter(bundle);
        // LoadAdapter has already recorded the failure; the remaining bundles are still tried.
        if (!adapter)
            continue;
        EXPECT_STREQ(adapter->GetProductInfo().GetName(), name.c_str());
        EXPECT_NE(adapter->GetProductInfo().GetCategory(), DSP::kFilterCategoryUndefined);
        EXPECT_EQ(adapter->GetPresetsManager(), nullptr);
        EXPECT_NE(adapter->GetEditor(), nullptr) << "each Zam plug-in has an editor of its own";
        EXPECT_STREQ(adapter->GetPresetFileLoader().GetFileTypes(), "*.vstpreset");

        Plugin::IAudioProcessor& processor = adapter->GetAudioProcessor();
        DSP::FilterInitSettings settings;
        settings.maxBlockSize = 256;
        processor.Init(48000.0, settings);
        // Both outputs start at -1.0 as a marker. The input never goes beyond 0.25 in size, so a
        // left sample still at exactly -1.0 is taken as one the adapter did not write.
        std::vector<float> left(input.size(), -1.0f);
        std::vector<float> right(input.size(), -1.0f);
        CAudioData in;
        CAudioData out;
        // One input stream and two output streams are passed to every bundle, whatever channels
        // the plug-in itself has, so the adapter has to bridge the difference.
        in.GetStreamArray().Append(DSP::CAudioStream(input.data(), static_cast<int>(input.size())));
        out.GetStreamArray().Append(DSP::CAudioStream(left.data(), static_cast<int>(left.size())));
        out.GetStreamArray().Append(DSP::CAudioStream(right.data(), static_cast<int>(right.size())));
        DSP::FilterProcessData data;
        data.inputs = &in.GetStreams();
        data.outputs = &out.GetStreams();
        data.samplesCount = static_cast<int>(input.size());
        processor.Process(data);
        for (std::size_t i = 0; i < input.size(); ++i) {
            // ASSERT leaves the test at the first bad sample, which avoids up to 700 messages with
            // the same cause.
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << "at " << i;
            ASSERT_NE(left[i], -1.0f) << "an output left unwritten at " << i;
        }
        // The adapter keeps its module loaded, so it has to go before the count is taken. Zero
        // also means that no earlier bundle of this loop left a module behind.
        adapter.reset();
        EXPECT_EQ(VST3Modules::GetLoadedModuleCount(), 0);
    }
}

TEST(VST3PluginAdapter, TheStateRestoresAChangedParameterAndAnIncompleteOneChangesNothing)
{
    const std::string bundle = Zam::Bundle("ZamDelay");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    auto adapter = LoadAdapter(bundle);
    ASSERT_TRUE(adapter);
    CVST3HostParamAdapter& time = ZamParameter(*adapter, 4);
    time.SetValue(300.0);
    // The chunk comes from the component, so the new time has to reach it with a block before the
    // state is written; otherwise the state could still hold the old value.
    RunBlock(*adapter);
    adapter->GetAudioProcessor().SetBypass(true);
    Corvel::Serialization::CMemDataObject state;
    ASSERT_TRUE(adapter->SerializeTo(state));
    // The controller's own chunk only when its getState gives one.
    for (const char* entry : {"version", "bypassed", "chunk"})
        EXPECT_TRUE(state.HasAttribute(entry)) << entry;

    // The time and the bypass are both moved away from what was stored, so the checks after the
    // restore can pass only if DeSerializeFrom really sets them.
    time.SetValue(1200.0);
    RunBlock(*adapter);
    adapter->GetAudioProcessor().SetBypass(false);
    ASSERT_TRUE(adapter->DeSerializeFrom(state));
    EXPECT_NEAR(time.GetValue(), 300.0, 0.5) << "the controller follows the component's state";
    EXPECT_TRUE(adapter->GetAudioProcessor().IsBypassed());

    // Without its component state a complete stream is refused before the plug-in hears of it.
    Corvel::Serialization::CMemDataObject incomplete(state);
    incomplete.RemoveAttribute("chunk");
    // A third value, neither the stored 300 nor the earlier 1200, shows whether the refused stream
    // touched the parameter.
    time.SetValue(900.0);
    EXPECT_FALSE(adapter->DeSerializeFrom(incomplete));
    EXPECT_NEAR(time.GetValue(), 900.0, 0.5);
    // An incremental stream may hold only some entries: those apply.
    incomplete.SetIncremental(true);
    // With both chunks gone nothing in the stream carries the time any more, so it has to stay at
    // 900 although the stream is now accepted. The entry may be absent already, as it is written
    // only when the controller gives a state.
    incomplete.RemoveAttribute("controllerChunk");
    EXPECT_TRUE(adapter->DeSerializeFrom(incomplete));
    EXPECT_TRUE(adapter->GetAudioProcessor().IsBypassed());
    EXPECT_NEAR(time.GetValue(), 900.0, 0.5);
}

TEST(VST3PluginAdapter, AVstPresetRestoresItsPluginAndIsRefusedByAnother)
{
    const std::string delayBundle = Zam::Bundle("ZamDelay");
    const std::string satBundle = Zam::Bundle("ZamAutoSat");
    if (delayBundle.empty() || satBundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvel-adapter-preset-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "delay.vstpreset").string();

    auto delay = LoadAdapter(delayBundle);
    auto saturation = LoadAdapter(satBundle);
    ASSERT_TRUE(delay && saturation);
    CVST3HostParamAdapter& time = ZamParameter(*delay, 4);
    time.SetValue(420.0);
    RunBlock(*delay);
    ASSERT_TRUE(delay->GetPresetFileSaver().SaveFile(path.c_str())) << delay->GetPresetFile().GetLastError();
    // Moves the time away from the saved 420, so that the value found after loading can only come
    // from the file.
    time.SetValue(50.0);
    RunBlock(*delay);
    ASSERT_TRUE(delay->GetPresetFileLoader().LoadFile(path.c_str())) << delay->GetPresetFile().GetLastError();
    EXPECT_NEAR(time.GetValue(), 420.0, 0.5);

    // The state is taken before the foreign preset is tried and compared byte for byte afterwards,
    // which catches a load that fails only after it has changed something.
    const std::string before = ComponentChunk(*saturation);
    EXPECT_FALSE(saturation->GetPresetFileLoader().LoadFile(path.c_str()));
    EXPECT_FALSE(saturation->GetPresetFile().GetLastError().empty());
    EXPECT_EQ(ComponentChunk(*saturation), before) << "the refused preset changed the plug-in";
    std::filesystem::remove_all(folder);
}

TEST(VST3PluginAdapter, TheShellIteratorListsTheModulesAudioClassAndGivesTheModuleBack)
{
    const std::string bundle = Zam::Bundle("ZamGate");
    if (bundle.empty())
        GTEST_SKIP() << Zam::kMissingMessage;
    CVST3ShellIterator iterator(bundle);
    // An iterator is at its end until First is called, so First has to come before any current
    // name or class is read.
    EXPECT_TRUE(iterator.IsDone());
    iterator.First();
    ASSERT_FALSE(iterator.IsDone());
    EXPECT_STREQ(iterator.GetCurrentName(), "ZamGate");
    EXPECT_EQ(iterator.GetCurrentClassId(), Zam::FirstAudioClass(bundle));
    // While the iterator stands on a class the module is loaded. The check allows more than one,
    // as only the lower bound matters here.
    EXPECT_GE(VST3Modules::GetLoadedModuleCount(), 1);
    iterator.Next();
    EXPECT_TRUE(iterator.IsDone()) << "one audio class per Zam module";
    // Past the end the getters still answer, with -1 and an empty name, so they may be called
    // without asking IsDone first.
    EXPECT_EQ(iterator.GetCurrentID(), -1);
    EXPECT_STREQ(iterator.GetCurrentName(), "");
    // MoveToEnd is what the count of zero below relies on: the iterator object still exists, yet
    // it must no longer hold the module.
    iterator.MoveToEnd();
    EXPECT_EQ(VST3Modules::GetLoadedModuleCount(), 0);

    // A path that does not exist gives an empty walk, not an exception or a crash.
    CVST3ShellIterator missing("/nonexistent/Nothing.vst3");
    missing.First();
    EXPECT_TRUE(missing.IsDone());
}
