// A plug-in hosted by a skin of ours comes back with our state: an instance whose skin hosts ZamEQ2,
// with one of its parameters set and mapped to a knob, saves a chunk that brings the plug-in, the
// parameter and the mapping back in another instance; an instance whose editor never opened saves
// what it was given, so that a host saving a project with editors closed loses nothing.

#include "audio/plugin/gui/SkinnedPluginTestSupport.h"
#include "audio/pluginhost/AudioPluginPropertyValue.h"
#include "audio/pluginhost/mapping/ParamsMappingTable.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/dsp/AudioStream.h"
#include "platform/files/KnownFolders.h"
#include "appengine/model/SkinModel.h"
#include "datamodel/objects/Action.h"
#include "serialization/XmlDataObject.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace HostedPluginState {

using namespace SkinnedPluginTesting;
using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
namespace Objects = Corvel::DataModel::Objects;
namespace PluginHost = Corvel::Audio::PluginHost;

constexpr const char* kProperty = "dsp.input_property0";
// A parameter of ZamEQ2 away from its default, and the knob it is mapped to.
constexpr int kHostedParam = 3;
constexpr double kHostedValue = 0.8125;

// The example hosting skin with one more action, "load", that hosts the module from its file.
std::string HostingSkin(const std::string& module)
{
    std::ifstream in(CORVEL_HOSTING_SKIN);
    std::string skin((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string load = "<ACTION id=\"load\" type=\"LoadObject\" object_id=\"" + std::string(kProperty) + "\" file_path=\"" + module +
                             "\"/>\n  <REQUIRED_OBJECTS object_ids=\"load\"/>\n  ";
    skin.insert(skin.find("<COLUMN"), load);
    return skin;
}

// That skin as the factory default skin of an installation at root, beside the package's pictures.
void InstallHostingSkin(const fs::path& root, const std::string& module)
{
    const fs::path skins = root / "data" / "Skins";
    fs::create_directories(skins);
    fs::copy(fs::path(CORVEL_EXAMPLE_PACKAGE_DIR) / "skins", skins, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(skins / "default.xml", std::ios::trunc) << HostingSkin(module);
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
// was given, and a plug-in outside the audio path is handed its changes on an idle timer: the block
// hands them over now.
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

    // The chunk of an open instance whose skin hosts module, with the slot's own values set: a custom
    // name, the editor's place and a mapping.
    std::string SlotChunk(const std::string& module, const char* name)
    {
        InstallHostingSkin(m_root / name, module);
        CSkinnedPlugin plugin(m_root / name);
        EXPECT_TRUE(plugin.Open()) << plugin.Log();
        auto* load = plugin.Find<Objects::IConstAction>("load");
        EXPECT_NE(load, nullptr) << plugin.Log();
        if (!load)
            return {};
        load->Execute();
        EXPECT_NE(HostedPlugin(plugin), nullptr) << plugin.Log();
        plugin.Find<Objects::ICaptureString>("slot_custom_name")->SetValue("Lead");
        plugin.Find<Objects::ICaptureParam>("slot_editor_x")->SetValue(120);
        plugin.Find<Objects::ICaptureParam>("slot_editor_y")->SetValue(80);
        PluginHost::CParamsMappingTable table(2);
        table.GetEntries()[0] = {0, 1};
        plugin.Find<Objects::ICaptureCustomProperty>("slot_mapping")->SetValue(table);
        plugin.Run();
        return Chunk(plugin);
    }

    std::string m_zam;
};

int LoadedVST3Modules()
{
    return Corvel::Audio::VST3Host::VST3Modules::GetLoadedModuleCount();
}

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
        const int loadedBefore = LoadedVST3Modules();
        RunOn(c.restoreOnAnotherThread, [&] { Restore(*plugin, chunk); });
        std::string saved;
        RunOn(c.saveOnAnotherThread, [&] { saved = Chunk(*plugin); });
        EXPECT_EQ(SkinPart(saved), SkinPart(chunk));
        if (c.restoreOnAnotherThread) {
            EXPECT_EQ(LoadedVST3Modules(), loadedBefore) << "the host's thread loads no module";
        }
        ASSERT_TRUE(plugin->Open()) << plugin->Log();
        ExpectSameSlot(ReadSlot(*plugin), first);
        EXPECT_EQ(plugin->Log().find("cannot be saved or restored"), std::string::npos) << plugin->Log();
    }
}

// A host's thread that restores a state while the editor is open loads no module: the hosted
// plug-in loads on the GUI thread, where the state is applied, and gets its stored state there.
TEST_F(HostedPluginState, AStateRestoredFromTheHostsThreadLoadsThePluginOnTheGUIThread)
{
    SSlot first;
    const std::string chunk = HostingChunk(first);
    ASSERT_FALSE(HasFailure());
    std::unique_ptr<CSkinnedPlugin> plugin = Install("open");
    ASSERT_TRUE(plugin->Open()) << plugin->Log();
    const int loadedBefore = LoadedVST3Modules();
    RunOn(true, [&] { Restore(*plugin, chunk); });
    EXPECT_EQ(LoadedVST3Modules(), loadedBefore) << "nothing loaded on the host's thread";
    ExpectSameSlot(ReadSlot(*plugin), first);
    EXPECT_EQ(LoadedVST3Modules(), loadedBefore + 1);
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

#ifdef CORVEL_PLAYER_BUNDLE

// The chunk in the layout of our VST3 component's state: its length, then the text.
TInterfacePtr<CMemoryStream> ChunkStream(const std::string& chunk)
{
    std::vector<unsigned char> data(4 + chunk.size() + 1, 0);
    const auto size = static_cast<std::uint32_t>(chunk.size() + 1);
    for (int i = 0; i < 4; ++i)
        data[static_cast<std::size_t>(i)] = static_cast<unsigned char>(size >> (8 * i) & 0xFF);
    std::copy(chunk.begin(), chunk.end(), data.begin() + 4);
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    stream->SetData(std::move(data));
    return stream;
}

std::string ChunkText(const CMemoryStream& stream)
{
    const std::vector<unsigned char>& data = stream.GetData();
    return data.size() > 4 ? std::string(reinterpret_cast<const char*>(data.data()) + 4) : std::string();
}

std::string SavedState(CPluginInstance& plugin)
{
    auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
    EXPECT_EQ(plugin.GetComponent()->getState(stream.Get()), kResultOk);
    return ChunkText(*stream.Get());
}

// What one instance of a copy of our bundle saved of a chunk it was given: with its editor closed,
// and once the editor showed it (offscreen, as the command-line host's snapshot does, into the
// copy's "editor.png").
struct SBundleSaves {
    std::string closed;
    std::string shown;
};

void RestoreInOurBundle(const BundleCopyTesting::CBundleCopy& copy, const std::string& chunk, SBundleSaves& saves)
{
    CVST3Module module;
    {
        CPluginInstance plugin;
        std::string error;
        ASSERT_TRUE(module.Load(copy.Bundle().string(), error)) << error;
        SFactoryDescription factory;
        ASSERT_TRUE(DescribeFactory(module.GetFactory(), factory, error)) << error;
        const SClassDescription* selected = SelectClass(factory, "", error);
        ASSERT_NE(selected, nullptr) << error;
        ASSERT_TRUE(plugin.Create(module, selected->classId, error)) << error;

        ASSERT_EQ(plugin.GetComponent()->setState(ChunkStream(chunk).Get()), kResultOk);
        saves.closed = SavedState(plugin);
        {
            auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
            ASSERT_TRUE(view);
            auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
            ASSERT_TRUE(snapshot);
            ASSERT_EQ(snapshot->saveSnapshot((copy.Folder() / "editor.png").string().c_str()), kResultOk);
            saves.shown = SavedState(plugin);
        }
        plugin.Terminate();
    }
    EXPECT_TRUE(module.Unload());
}

// Through a copy of the built bundle whose default skin hosts ZamEQ2: the chunk given to a fresh
// instance is saved again as it came while no editor opened; once its editor opened (offscreen,
// as the command-line host's snapshot does), its chunk brings the plug-in, its parameter and its
// mapping back into another instance.
TEST_F(HostedPluginState, OurBundleKeepsTheHostedPluginThroughItsStateAndItsEditor)
{
    SSlot first;
    const std::string chunk = HostingChunk(first);
    ASSERT_FALSE(HasFailure());
    BundleCopyTesting::CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "hosted-plugin-state");
    std::ofstream(copy.Skin(), std::ios::trunc) << HostingSkin(m_zam);
    SBundleSaves saves;
    RestoreInOurBundle(copy, chunk, saves);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(SkinPart(saves.closed), SkinPart(chunk));
    // The hosting skin showed: its size.
    const BundleCopyTesting::CPicture shown((copy.Folder() / "editor.png").string());
    EXPECT_EQ(shown.Width(), 360);
    EXPECT_EQ(shown.Height(), 160);
    const std::string& afterEditor = saves.shown;
    ASSERT_NE(SkinPart(afterEditor).find("ZamEQ2"), std::string::npos) << afterEditor;

    std::unique_ptr<CSkinnedPlugin> third = Install("third");
    Restore(*third, afterEditor);
    ASSERT_TRUE(third->Open()) << third->Log();
    ExpectSameSlot(ReadSlot(*third), first);
}

// A project whose hosted plug-in a stored reference may not bring back (a copy of ZamEQ2 in the
// user's project folder, which no dialog picked; a VST2 module that now holds another plug-in than
// the one stored; a ZamEQ2 reference that contradicts itself), through a copy of our bundle: the
// reference is refused, and the skin's state comes back whole, the reference itself byte for byte,
// before and after the editor showed it.
TEST_F(HostedPluginState, ARefusedReferenceKeepsTheWholeSkinStateThroughOurBundle)
{
    const fs::path project = m_root / "project";
    fs::create_directories(project);
    fs::copy(m_zam, project / "ZamEQ2.vst3", fs::copy_options::recursive);
    std::vector<std::pair<std::string, std::string>> chunks;
    chunks.emplace_back("outside the plug-in folders", SlotChunk((project / "ZamEQ2.vst3").string(), "outside"));
    if (const std::string vst2 = CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb); !vst2.empty()) {
        std::string chunk = SlotChunk(vst2, "vst2");
        const std::size_t id = chunk.find("pluginID=\"");
        ASSERT_NE(id, std::string::npos) << chunk;
        const std::size_t digits = id + 10;
        const std::string stored = chunk.substr(digits, chunk.find('"', digits) - digits);
        const std::string other = std::to_string(std::stoll(stored) + 1);
        chunk.replace(digits, stored.size(), other);
        // The state element is named after the identifier too.
        for (const std::string tag : {"<plugin", "</plugin"})
            for (std::size_t at = chunk.find(tag + stored); at != std::string::npos; at = chunk.find(tag + stored, at + 1))
                chunk.replace(at, tag.size() + stored.size(), tag + other);
        chunks.emplace_back("a VST2 module of another plug-in", chunk);
    } else {
        std::printf("%s\n", CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb).c_str());
    }
    // A ZamEQ2 reference edited so that it contradicts itself: its state missing, under another
    // class, or its class no class.
    const std::string sound = SlotChunk(m_zam, "edited");
    const std::size_t classAt = sound.find("pluginID=\"");
    ASSERT_NE(classAt, std::string::npos) << sound;
    const std::string classText = sound.substr(classAt + 10, 32);
    const std::size_t stateAt = sound.find("<plugin" + classText);
    ASSERT_NE(stateAt, std::string::npos) << sound;
    const std::size_t stateEnd = sound.find("/>", stateAt) + 2;
    ASSERT_EQ(sound.substr(stateAt, stateEnd - stateAt).find('>'), stateEnd - stateAt - 1) << "one empty element";
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
        return text;
    };
    std::string otherClass = classText;
    otherClass[0] = otherClass[0] == '0' ? '1' : '0';
    chunks.emplace_back("a VST3 reference without its state", std::string(sound).erase(stateAt, stateEnd - stateAt));
    chunks.emplace_back("a VST3 reference with its state under another class",
                        replaced(sound, "<plugin" + classText, "<plugin" + otherClass));
    chunks.emplace_back("a VST3 reference whose class is no class", replaced(sound, classText, "ZamEQ2"));
    chunks.emplace_back("a VST3 reference with text, repeated children and CDATA in a state under another class",
                        replaced(std::string(sound).replace(stateEnd - 2, 2,
                                                            ">note<x n=\"1\"/><x n=\"2\"/><![CDATA[a<b]]></plugin" +
                                                                classText + ">"),
                                 "plugin" + classText, "plugin" + otherClass));
    ASSERT_FALSE(HasFailure());

    for (const auto& [name, chunk] : chunks) {
        SCOPED_TRACE(name);
        for (const char* value : {"Lead", "slot_editor_x", "slot_mapping"})
            ASSERT_NE(SkinPart(chunk).find(value), std::string::npos) << value << " in " << chunk;
        BundleCopyTesting::CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "refused-reference");
        std::ofstream(copy.Skin(), std::ios::trunc) << HostingSkin(m_zam);
        SBundleSaves saves;
        RestoreInOurBundle(copy, chunk, saves);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(SkinPart(saves.closed), SkinPart(chunk)) << "saved with the editor closed";
        EXPECT_EQ(SkinPart(saves.shown), SkinPart(chunk)) << "saved once the editor showed it";
    }
}

// Whether the editor's picture shows the slot's red mark, which the hosting skin shows beside the
// name while the plug-in cannot be loaded.
bool ShowsTheMissingMark(const fs::path& picture)
{
    const BundleCopyTesting::CPicture shown(picture.string());
    constexpr BundleCopyTesting::SColour kMark{0xE0, 0x40, 0x40};
    for (int y = 10; y < 32 && y < shown.Height(); ++y)
        for (int x = 258; x < 272 && x < shown.Width(); ++x)
            if (BundleCopyTesting::Near(shown.At(x, y), kMark, 24))
                return true;
    return false;
}

// Through our bundle: a project whose hosted plug-in lies in a folder of the user's own stays
// missing while the user's settings do not name that folder, and reopens with its state once they
// do (as picking a plug-in there in a load dialog leaves them, in an earlier session).
TEST_F(HostedPluginState, APluginInAFolderTheUserPickedFromReopensThroughOurBundle)
{
    const fs::path project = m_root / "project";
    fs::create_directories(project);
    fs::copy(m_zam, project / "ZamEQ2.vst3", fs::copy_options::recursive);
    const std::string chunk = SlotChunk((project / "ZamEQ2.vst3").string(), "mine");
    ASSERT_FALSE(HasFailure());
    // Where the bundle's instances keep the user's global settings.
    const fs::path settings =
        fs::path(Corvel::Platform::GetApplicationDataFolder()) / "Corvel Examples" / "ZR TAV Player VST3" / "global.pref";
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "remembered" : "not remembered");
        fs::remove(settings);
        if (remembered) {
            fs::create_directories(settings.parent_path());
            std::ofstream(settings) << "<GlobalSettings version=\"4\"><userPluginFolders count=\"1\" folder0=\"" +
                                           project.string() + "\"/></GlobalSettings>";
        }
        BundleCopyTesting::CBundleCopy copy(CORVEL_PLAYER_BUNDLE, "user-folder");
        std::ofstream(copy.Skin(), std::ios::trunc) << HostingSkin(m_zam);
        SBundleSaves saves;
        RestoreInOurBundle(copy, chunk, saves);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(ShowsTheMissingMark(copy.Folder() / "editor.png"), !remembered);
        EXPECT_EQ(SkinPart(saves.shown), SkinPart(chunk)) << "the plug-in, its state and the slot's values";
    }
    fs::remove(settings);
}

#endif

} // namespace HostedPluginState
