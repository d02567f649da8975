// A plug-in hosted by a skin of ours comes back with our state: an instance whose skin hosts ZamEQ2,
// with one of its parameters set and mapped to a knob, saves a chunk that brings the plug-in, the
// parameter and the mapping back in another instance; an instance whose editor never opened saves
// what it was given, so that a host saving a project with editors closed loses nothing.

#include "audio/plugin/gui/SkinnedPluginTestSupport.h"
#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/dsp/AudioStream.h"
#include "appengine/model/SkinModel.h"
#include "datamodel/objects/Action.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace HostedPluginState {

using namespace SkinnedPluginTesting;
namespace Objects = Corvel::DataModel::Objects;
namespace PluginHost = Corvel::Audio::PluginHost;

constexpr const char* kProperty = "dsp.input_property0";
// A parameter of ZamEQ2 away from its default, and the knob it is mapped to.
constexpr int kHostedParam = 3;
constexpr double kHostedValue = 0.8125;

// The example hosting skin as the factory default skin of an installation at root, beside the
// package's pictures, with one more action, "load", that hosts the module from its file.
void InstallHostingSkin(const fs::path& root, const std::string& module)
{
    const fs::path skins = root / "data" / "Skins";
    fs::create_directories(skins);
    fs::copy(fs::path(CORVEL_EXAMPLE_PACKAGE_DIR) / "skins", skins, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ifstream in(CORVEL_HOSTING_SKIN);
    std::string skin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string load = "<ACTION id=\"load\" type=\"LoadObject\" object_id=\"" + std::string(kProperty) + "\" file_path=\"" + module +
                             "\"/>\n  <REQUIRED_OBJECTS object_ids=\"load\"/>\n  ";
    skin.insert(skin.find("<COLUMN"), load);
    std::ofstream(skins / "default.xml", std::ios::trunc) << skin;
}

// What the skin of an open instance shows of its slot, and what the hosted plug-in holds.
struct SSlot {
    bool loaded = false;
    std::string name;
    std::string knobName;
    bool knobMapped = false;
    double hostedValue = -1;
    std::vector<std::pair<int, int>> mapping;
};

std::string Text(CSkinnedPlugin& plugin, const char* id)
{
    auto* string = plugin.Find<Objects::ICaptureString>(id);
    return string && string->GetValue() ? string->GetValue() : "";
}

double Value(CSkinnedPlugin& plugin, const char* id)
{
    auto* param = plugin.Find<Objects::ICaptureParam>(id);
    return param ? param->GetValue() : NAN;
}

Corvel::Audio::Plugin::IAudioPlugin* HostedPlugin(CSkinnedPlugin& plugin)
{
    auto* property = plugin.Find<Objects::ICaptureCustomProperty>(kProperty);
    if (!property)
        return nullptr;
    const auto* value = static_cast<const PluginHost::IAudioPluginPropertyValue*>(
        property->GetValue().GetInterface(Corvel::Guids::kIAudioPluginPropertyValue));
    return value && value->GetPlugin() ? value->GetPlugin()->Get() : nullptr;
}

SSlot ReadSlot(CSkinnedPlugin& plugin)
{
    plugin.Run();
    SSlot slot;
    slot.loaded = Value(plugin, "slot_loaded") != 0;
    slot.name = Text(plugin, "slot_name");
    slot.knobName = Text(plugin, "knob1_name");
    slot.knobMapped = Value(plugin, "knob1_mapped") != 0;
    if (Corvel::Audio::Plugin::IAudioPlugin* hosted = HostedPlugin(plugin))
        slot.hostedValue = hosted->GetAudioProcessor().GetParams().GetItem(kHostedParam)->GetValue();
    if (auto* property = plugin.Find<Objects::ICaptureCustomProperty>("slot_mapping"))
        if (const auto* table = static_cast<const PluginHost::CParamsMappingTable*>(
                property->GetValue().GetInterface(Corvel::Guids::kCParamsMappingTable)))
            for (int i = 0; i < table->GetEntries().GetSize(); ++i)
                slot.mapping.emplace_back(table->GetEntries()[i].pluginPropIndex, table->GetEntries()[i].paramIndex);
    return slot;
}

// One block of silence through a hosted processor. A Debian (DPF) plug-in stores what its processor
// was given, and takes parameter changes only with a block of audio, not with the empty block that
// hands changes to a plug-in outside the audio path: the block stands for the audio path's.
void ProcessSilence(Corvel::Audio::Plugin::IAudioProcessor& processor)
{
    namespace DSP = Corvel::Audio::DSP;
    constexpr int kFrames = 64;
    DSP::FilterInitSettings settings;
    settings.maxBlockSize = kFrames;
    processor.Init(48000.0, settings);
    processor.StartProcessing();
    std::vector<float> input(kFrames, 0.0f), output(kFrames, 0.0f);
    Corvel::Audio::CAudioData in, out;
    in.GetStreamArray().Append(DSP::CAudioStream(input.data(), kFrames));
    out.GetStreamArray().Append(DSP::CAudioStream(output.data(), kFrames));
    DSP::FilterProcessData data;
    data.inputs = &in.GetStreams();
    data.outputs = &out.GetStreams();
    data.samplesCount = kFrames;
    processor.Process(data);
    processor.StopProcessing();
}

// The chunk a host saves (the VST3 wrapper's root and layout), as text.
std::string Chunk(CSkinnedPlugin& plugin)
{
    Serialization::CXmlDataObject document("Preset", Serialization::kXmlAttributeMode);
    EXPECT_TRUE(plugin.internals->SerializeTo(document));
    char* printed = nullptr;
    EXPECT_TRUE(document.PrintToString(printed));
    const std::unique_ptr<char[]> owned(printed);
    return printed ? printed : "";
}

void Restore(CSkinnedPlugin& plugin, const std::string& chunk)
{
    Serialization::CXmlDataObject document("Preset", Serialization::kXmlAttributeMode);
    ASSERT_TRUE(document.Parse(chunk.c_str()));
    EXPECT_TRUE(plugin.internals->DeSerializeFrom(document));
}

// The skin's part of a chunk: its persistent values.
std::string SkinPart(const std::string& chunk)
{
    const std::size_t begin = chunk.find("<skin");
    const std::size_t end = chunk.find("</skin>");
    return begin == std::string::npos || end == std::string::npos ? std::string() : chunk.substr(begin, end - begin);
}

class HostedPluginState : public CTestFolderFixture {
protected:
    void SetUp() override
    {
        CTestFolderFixture::SetUp();
        m_zam = CorvelTest::ZamPlugins::Bundle("ZamEQ2");
        if (m_zam.empty())
            GTEST_SKIP() << CorvelTest::ZamPlugins::kMissingMessage;
    }

    // An installation of the example package whose skin hosts ZamEQ2.
    std::unique_ptr<CSkinnedPlugin> Install(const char* name)
    {
        InstallHostingSkin(m_root / name, m_zam);
        return std::make_unique<CSkinnedPlugin>(m_root / name);
    }

    // The chunk of an open instance that hosts ZamEQ2 with a parameter set and mapped to knob1.
    std::string HostingChunk(SSlot& shown)
    {
        std::unique_ptr<CSkinnedPlugin> plugin = Install("first");
        EXPECT_TRUE(plugin->Open()) << plugin->Log();
        auto* load = plugin->Find<Objects::IConstAction>("load");
        EXPECT_NE(load, nullptr) << plugin->Log();
        if (!load)
            return {};
        load->Execute();
        Corvel::Audio::Plugin::IAudioPlugin* hosted = HostedPlugin(*plugin);
        EXPECT_NE(hosted, nullptr) << plugin->Log();
        if (!hosted)
            return {};
        hosted->GetAudioProcessor().GetParams().GetItem(kHostedParam)->SetValue(kHostedValue);
        ProcessSilence(hosted->GetAudioProcessor());
        PluginHost::CParamsMappingTable table(2);
        table.GetEntries()[0] = {0, kHostedParam};
        plugin->Find<Objects::ICaptureCustomProperty>("slot_mapping")->SetValue(table);
        shown = ReadSlot(*plugin);
        return Chunk(*plugin);
    }

    std::string m_zam;
};

// Runs work on this thread or on another one, as a host may call from either.
template <class F>
void RunOn(bool anotherThread, F&& work)
{
    if (anotherThread)
        std::thread(std::forward<F>(work)).join();
    else
        work();
}

void ExpectSameSlot(const SSlot& actual, const SSlot& expected)
{
    EXPECT_TRUE(actual.loaded);
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.knobName, expected.knobName);
    EXPECT_EQ(actual.knobMapped, expected.knobMapped);
    EXPECT_NEAR(actual.hostedValue, expected.hostedValue, 1e-6);
    EXPECT_EQ(actual.mapping, expected.mapping);
}

TEST_F(HostedPluginState, AChunkBringsTheHostedPluginItsParameterAndItsMappingBack)
{
    SSlot first;
    const std::string chunk = HostingChunk(first);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(first.loaded);
    EXPECT_EQ(first.name, "ZamEQ2");
    EXPECT_TRUE(first.knobMapped);
    EXPECT_NE(first.knobName, "-");
    EXPECT_NEAR(first.hostedValue, kHostedValue, 1e-6);
    EXPECT_EQ(first.mapping, (std::vector<std::pair<int, int>>{{0, kHostedParam}, {-1, -1}}));

    std::unique_ptr<CSkinnedPlugin> second = Install("second");
    Restore(*second, chunk);
    ASSERT_TRUE(second->Open()) << second->Log();
    ExpectSameSlot(ReadSlot(*second), first);
}

// A host saves projects with editors closed, from whatever thread it likes: the skin's part (the
// hosted plug-in with its state, the mapping) is saved as it was restored, and reaches the skin
// when the editor opens.
TEST_F(HostedPluginState, AnEditorNeverOpenedSavesTheSkinPartItWasGivenFromAnyThread)
{
    SSlot first;
    const std::string chunk = HostingChunk(first);
    ASSERT_FALSE(HasFailure());
    ASSERT_NE(SkinPart(chunk).find("ZamEQ2"), std::string::npos) << chunk;
    const struct {
        const char* name;
        bool restoreOnAnotherThread;
        bool saveOnAnotherThread;
    } cases[] = {
        {"all on the instance's thread", false, false},
        {"saved on another thread", false, true},
        {"restored on another thread", true, false},
        {"restored and saved on another thread", true, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSkinnedPlugin> plugin = Install(("closed" + std::to_string(index++)).c_str());
        RunOn(c.restoreOnAnotherThread, [&] { Restore(*plugin, chunk); });
        std::string saved;
        RunOn(c.saveOnAnotherThread, [&] { saved = Chunk(*plugin); });
        EXPECT_EQ(SkinPart(saved), SkinPart(chunk));
        ASSERT_TRUE(plugin->Open()) << plugin->Log();
        ExpectSameSlot(ReadSlot(*plugin), first);
        EXPECT_EQ(plugin->Log().find("cannot be saved or restored"), std::string::npos) << plugin->Log();
    }
}

// What the user changed before closing the editor is what a later save holds.
TEST_F(HostedPluginState, TheSkinPartAsTheEditorClosedIsSavedFromAnotherThread)
{
    SSlot first;
    const std::string chunk = HostingChunk(first);
    ASSERT_FALSE(HasFailure());
    std::unique_ptr<CSkinnedPlugin> second = Install("second");
    Restore(*second, chunk);
    ASSERT_TRUE(second->Open()) << second->Log();
    PluginHost::CParamsMappingTable table(2);
    table.GetEntries()[0] = {0, kHostedParam};
    table.GetEntries()[1] = {0, kHostedParam + 1};
    second->Find<Objects::ICaptureCustomProperty>("slot_mapping")->SetValue(table);
    second->Run();
    second->gui->Close();
    std::string saved;
    RunOn(true, [&] { saved = Chunk(*second); });

    std::unique_ptr<CSkinnedPlugin> third = Install("third");
    Restore(*third, saved);
    ASSERT_TRUE(third->Open()) << third->Log();
    SSlot expected = first;
    expected.mapping = {{0, kHostedParam}, {0, kHostedParam + 1}};
    ExpectSameSlot(ReadSlot(*third), expected);
}

} // namespace HostedPluginState
