// A hosted VST2 plug-in as a stored value: its reference is written relative to the root folders,
// follows its module when it moved (loading no module but the one found, and keeping it only when
// it is the stored plug-in), survives untouched while the module is missing, never loads a module
// outside the plug-in and root folders, and reports failed writes.

#include "audio/pluginhost/mapping/RefusingWriteStream.h"

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/settings/UserPluginFolders.h"
#include "audio/pluginhost/PluginLocations.h"
#include "audio/pluginhost/vst2/VST2PluginAdapter.h"
#include "audio/pluginhost/vst2/VST2PluginDiscovery.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "audio/pluginhost/vst2/VST2Relocation.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/persistence/ModelState.h"
#include "datamodel/descriptors/SharedMetadata.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "fake/FakeVST2State.h"
#include "gui/WindowTestSupport.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using Corvel::Audio::VSTHost::CVSTPluginPropertyValue;
namespace FakeModule = CorvelTest::FakeVST2;

namespace VST2PropertyValueTesting {

// text with the value of the first attribute written ` name="` from position from set to value.
std::string SetFirstValue(std::string text, const std::string& name, const std::string& value, std::size_t from)
{
    const std::size_t at = text.find(" " + name + "=\"", from);
    if (at == std::string::npos)
        return text;
    const std::size_t start = at + name.size() + 3;
    return text.replace(start, text.find('"', start) - start, value);
}

std::string WriteReference(const CVSTPluginPropertyValue& value)
{
    Corvel::Serialization::CXmlDataObject document("Plugin");
    EXPECT_TRUE(value.SerializeTo(document));
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

bool ReadReference(const std::string& xml, CVSTPluginPropertyValue& value)
{
    Corvel::Serialization::CXmlDataObject document("Plugin");
    EXPECT_TRUE(document.Parse(xml.c_str())) << xml;
    return value.DeSerializeFrom(document);
}

const CorvelTest::FakeVST2::SState* LoadedFakeState(const CVSTPluginPropertyValue& value)
{
    auto* holder = value.GetPlugin();
    if (!holder)
        return nullptr;
    auto* adapter = static_cast<Corvel::Audio::VSTHost::CVST2PluginAdapter*>(holder->Get());
    return &FakeModule::StateOf(adapter->GetEffect());
}

// A root folder of its own, with the fake module of one plug-in copied in as A/FakeLegacy.so.
class VST2PluginPropertyValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string base = (fs::temp_directory_path() / "vst2-value-XXXXXX").string();
        ASSERT_NE(mkdtemp(base.data()), nullptr);
        root = base;
        stored = root + "/A/FakeLegacy.so";
        fs::create_directories(root + "/A");
        fs::copy_file(CORVEL_FAKE_VST2_MAIN_ONLY, stored);
    }
    void TearDown() override { fs::remove_all(root); }

    std::unique_ptr<CVSTPluginPropertyValue> MakeValue() const
    {
        auto value = std::make_unique<CVSTPluginPropertyValue>();
        value->SetFoldersPreference(root);
        return value;
    }

    // The reference of the module at A/ with its first two parameters set.
    std::string StoreReference() const
    {
        auto value = MakeValue();
        EXPECT_TRUE(value->LoadPlugin(stored, 0));
        auto* adapter = static_cast<Corvel::Audio::VSTHost::CVST2PluginAdapter*>(value->GetPlugin()->Get());
        adapter->GetAudioProcessor().GetParams().GetItem(0)->SetValue(0.25);
        adapter->GetAudioProcessor().GetParams().GetItem(1)->SetValue(0.75);
        return WriteReference(*value);
    }

    std::string root;
    std::string stored;
};

} // namespace VST2PropertyValueTesting

using VST2PropertyValueTesting::VST2PluginPropertyValue;
using namespace VST2PropertyValueTesting;

TEST_F(VST2PluginPropertyValue, AMovedModuleIsRelocatedWithItsStateAndASecondReadHitsTheCache)
{
    const std::string reference = StoreReference();
    const std::string id = std::to_string(FakeModule::kLegacyID);
    for (const std::string& entry : {std::string("path=\"A/FakeLegacy\""), std::string("type=\"vst\""),
                                      "pluginID=\"" + id + "\"", std::string("savedState=\"1\""), "<plugin" + id + " "})
        EXPECT_NE(reference.find(entry), std::string::npos) << entry << " in " << reference;

    // Renamed as relocation allows: the name still begins as it did.
    fs::create_directories(root + "/B");
    const std::string moved = root + "/B/FakeLegacyPro.so";
    fs::rename(stored, moved);
    auto& cache = Corvel::Audio::VSTHost::CVST2RelocationCache::Get();
    const int hits = cache.GetHitCount();
    for (int read = 0; read < 2; ++read) {
        auto value = MakeValue();
        EXPECT_TRUE(ReadReference(reference, *value)) << read;
        const auto* fake = LoadedFakeState(*value);
        ASSERT_NE(fake, nullptr) << read;
        EXPECT_EQ(value->GetModulePath(), moved);
        EXPECT_EQ(value->GetPluginID(), FakeModule::kLegacyID);
        EXPECT_FLOAT_EQ(fake->parameters[0], 0.25f);
        EXPECT_FLOAT_EQ(fake->parameters[1], 0.75f);
        EXPECT_EQ(cache.GetHitCount(), hits + read) << "the first read searches, the second finds it cached";
        // Stored again, it names where it is now.
        EXPECT_NE(WriteReference(*value).find("path=\"B/FakeLegacyPro\""), std::string::npos);
    }
}

TEST_F(VST2PluginPropertyValue, AMissingModulesReferenceIsWrittenBackByteIdentical)
{
    const std::string reference = StoreReference();
    fs::remove(stored);

    auto value = MakeValue();
    EXPECT_TRUE(ReadReference(reference, *value));
    EXPECT_EQ(value->GetPlugin(), nullptr);
    EXPECT_EQ(WriteReference(*value), reference);
    EXPECT_STREQ(value->GetName().GetString(), "Fake Gain") << "the stored name";
    std::unique_ptr<Corvel::DataModel::Objects::IDynamicPropertyValue> clone(value->Clone());
    EXPECT_TRUE(clone->IsEqual(*value));
    const auto* cloned = static_cast<const CVSTPluginPropertyValue*>(clone->GetInterface(Corvel::Guids::kCVSTPluginPropertyValue));
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(WriteReference(*cloned), reference);

    // Without a saved state it is written back without one.
    auto empty = MakeValue();
    std::string withoutState = reference;
    const std::size_t state = withoutState.find("<plugin");
    withoutState.erase(state, withoutState.find("/>", state) + 2 - state);
    withoutState.replace(withoutState.find("savedState=\"1\""), 14, "savedState=\"0\"");
    EXPECT_TRUE(ReadReference(withoutState, *empty)) << withoutState;
    EXPECT_EQ(WriteReference(*empty), withoutState);
    // The same plug-in's reference with its state, read next, keeps that state.
    EXPECT_TRUE(ReadReference(reference, *empty));
    EXPECT_EQ(WriteReference(*empty), reference);
}

// A missing module's reference goes back as stored, whatever its state holds: values in any
// spelling, entries after a gap, entries the state does not know, values beside a chunk, a
// version-1 state's program, text and children, as many values as a large plug-in stores; through
// a document, memory (an undo step) and a copy.
TEST_F(VST2PluginPropertyValue, AMissingModulesOddReferenceGoesBackByteForByte)
{
    const std::string base = StoreReference();
    fs::remove(stored);
    const std::string element = "<plugin" + std::to_string(FakeModule::kLegacyID);
    const std::size_t stateAt = base.find(element);
    ASSERT_NE(stateAt, std::string::npos) << base;
    const std::size_t attributesAt = stateAt + element.size();
    const auto withState = [&](const std::string& attributes, const std::string& content = "") {
        std::string text = base;
        const std::size_t end = text.find("/>", attributesAt);
        if (!content.empty())
            text.replace(end, 2, ">" + content + "</" + element.substr(1) + ">");
        return text.insert(attributesAt, attributes);
    };
    std::string manyValues;
    for (int i = 100; i < 40100; ++i)
        manyValues += " p" + std::to_string(i) + "=\"0.5\"";
    const struct {
        const char* name;
        std::string reference;
    } cases[] = {
        {"values in other spellings", SetFirstValue(SetFirstValue(base, "p0", "0.50", stateAt), "p1", "abc", stateAt)},
        {"a value out of range", SetFirstValue(base, "p2", "1e999", stateAt)},
        {"entries after a gap and unknown entries", withState(" p7=\"0.5\" mystery=\"x\"")},
        {"values beside a chunk", withState(" chunk=\"AAECAw==\"")},
        {"a version-1 state with a program",
         SetFirstValue(SetFirstValue(SetFirstValue(base, "programName", "Old", stateAt), "programNumber", "3", stateAt),
                       "version", "1", stateAt)},
        {"text, repeated children and CDATA", withState("", "note<x n=\"1\"/><x n=\"2\"/><![CDATA[a<b]]>")},
        {"forty thousand values", withState(manyValues)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.reference, base);
        auto value = MakeValue();
        ReadReference(c.reference, *value);
        EXPECT_EQ(value->GetPlugin(), nullptr);
        EXPECT_EQ(WriteReference(*value), c.reference);
        Corvel::Serialization::CMemDataObject kept;
        ASSERT_TRUE(value->SerializeTo(kept));
        auto fromMemory = MakeValue();
        fromMemory->DeSerializeFrom(kept);
        const std::unique_ptr<Corvel::DataModel::Objects::IDynamicPropertyValue> copy(fromMemory->Clone());
        EXPECT_EQ(WriteReference(*static_cast<const CVSTPluginPropertyValue*>(
                      copy->GetInterface(Corvel::Guids::kCVSTPluginPropertyValue))),
                  c.reference);
    }
    // Once the module is back, the value is its plug-in's again and writes what the plug-in holds.
    fs::copy_file(CORVEL_FAKE_VST2_MAIN_ONLY, stored);
    auto found = MakeValue();
    EXPECT_TRUE(ReadReference(cases[5].reference, *found));
    ASSERT_NE(found->GetPlugin(), nullptr);
    EXPECT_EQ(WriteReference(*found).find("CDATA"), std::string::npos);
}

// A plug-in the user picked that fails to load holds no state: its reference says so, reads back
// (as a missing module) into another value, and loads once the module is there.
TEST_F(VST2PluginPropertyValue, AReferenceWhoseLoadFailedReadsBack)
{
    const std::string gone = root + "/A/Gone.so";
    auto value = MakeValue();
    EXPECT_FALSE(value->LoadPlugin(gone, FakeModule::kLegacyID));
    const std::string reference = WriteReference(*value);
    EXPECT_EQ(reference.find("savedState=\"1\""), std::string::npos) << reference;
    auto again = MakeValue();
    EXPECT_TRUE(ReadReference(reference, *again)) << reference;
    EXPECT_EQ(WriteReference(*again), reference);
    fs::copy_file(stored, gone);
    auto found = MakeValue();
    EXPECT_TRUE(ReadReference(reference, *found)) << reference;
    EXPECT_NE(found->GetPlugin(), nullptr);
}

// A stored reference loads a module only from the allowed folders and only when it holds the
// stored plug-in; any other reference stays as it was read, state and all, and reads as a whole
// (so that the rest of a state that holds it is not lost).
TEST_F(VST2PluginPropertyValue, AReferenceRefusedOrForAnotherPluginIsKeptAsItWasRead)
{
    const std::string base = StoreReference();
    const std::string id = std::to_string(FakeModule::kLegacyID);
    const std::string otherId = std::to_string(FakeModule::kLegacyID + 1);
    const auto edited = [&](const std::string& path, const std::string& pluginID) {
        std::string text = base;
        text.replace(text.find("path=\"A/FakeLegacy\""), 19, "path=\"" + path + "\"");
        text.replace(text.find("pluginID=\"" + id + "\""), 11 + id.size(), "pluginID=\"" + pluginID + "\"");
        const std::string element = "plugin" + id;
        for (std::size_t at = text.find(element); at != std::string::npos; at = text.find(element, at + 1))
            text.replace(at, element.size(), "plugin" + pluginID);
        return text;
    };
    // Outside every folder: a copy, and a link inside the root that leads to it.
    const std::string outside = root + "-outside";
    fs::create_directories(outside);
    fs::copy_file(stored, outside + "/FakeLegacy.so", fs::copy_options::overwrite_existing);
    fs::create_directories(root + "/A/sub");
    fs::create_symlink(outside + "/FakeLegacy.so", root + "/A/Linked.so");
    const struct {
        const char* name;
        std::string roots;
        std::string path;
        std::string pluginID;
        bool loaded;
    } cases[] = {
        {"absolute, inside the root", root, root + "/A/FakeLegacy", id, true},
        {"relative to the root", root, "A/FakeLegacy", id, true},
        {"absolute, outside every root", root + "/elsewhere", root + "/A/FakeLegacy", id, false},
        {"climbs out of the root", root + "/A/sub", "../../A/FakeLegacy", id, false},
        {"the other separator climbs as well", root + "/A/sub", "..\\FakeLegacy", id, false},
        {"a link inside the root that leads out", root, "A/Linked", id, false},
        {"the module holds another plug-in", root, "A/FakeLegacy", otherId, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reference = edited(c.path, c.pluginID);
        CVSTPluginPropertyValue value;
        value.SetFoldersPreference(c.roots);
        EXPECT_TRUE(ReadReference(reference, value));
        EXPECT_EQ(value.GetPlugin() != nullptr, c.loaded);
        if (!c.loaded) {
            EXPECT_EQ(WriteReference(value), reference) << "kept as it was read";
            EXPECT_STREQ(value.GetName().GetString(), "Fake Gain");
        }
    }

    // Once the user picked a plug-in from that folder, references into it load.
    Corvel::Audio::Plugin::AcceptUserPluginFolder(outside);
    CVSTPluginPropertyValue picked;
    picked.SetFoldersPreference(root);
    EXPECT_TRUE(ReadReference(edited(outside + "/FakeLegacy", id), picked));
    EXPECT_NE(picked.GetPlugin(), nullptr);
    fs::remove_all(outside);
}

// A reference edited by hand so that it contradicts itself (its identifier is no number, or the
// state it announces is stored under another identifier or not at all) is never loaded, is kept as stored, and does not stop
// the skin's state that holds it from being read.
TEST_F(VST2PluginPropertyValue, AReferenceThatContradictsItselfIsKeptAsStoredAndTheRestOfTheStateIsRead)
{
    const std::string base = StoreReference();
    const std::string id = std::to_string(FakeModule::kLegacyID);
    const auto edited = [&](const std::string& pluginID, const std::string& stateID) {
        std::string text = base;
        text.replace(text.find("pluginID=\"" + id + "\""), 11 + id.size(), "pluginID=\"" + pluginID + "\"");
        const std::string element = "plugin" + id;
        for (std::size_t at = text.find(element); at != std::string::npos; at = text.find(element, at + 1))
            text.replace(at, element.size(), "plugin" + stateID);
        return text;
    };
    const std::size_t stateStart = base.find("<plugin" + id);
    ASSERT_NE(stateStart, std::string::npos) << base;
    const std::string closing = "</plugin" + id + ">";
    const std::size_t stateEnd = base.find(closing) != std::string::npos ? base.find(closing) + closing.size()
                                                                        : base.find("/>", stateStart) + 2;
    std::string stateMissing = std::string(base).erase(stateStart, stateEnd - stateStart);
    ASSERT_NE(stateMissing.find("savedState=\"1\""), std::string::npos) << stateMissing;
    const struct {
        const char* name;
        std::string reference;
    } cases[] = {
        {"an identifier that is not its state's", edited(std::to_string(FakeModule::kLegacyID + 1), id)},
        {"an identifier that is no number", edited("gain", id)},
        {"an identifier that is no number, its state under it", edited("gain", "gain")},
        {"an identifier followed by text", edited(id + "x", id)},
        {"the state missing", stateMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = MakeValue();
        EXPECT_TRUE(ReadReference(c.reference, *value));
        EXPECT_EQ(value->GetPlugin(), nullptr);
        EXPECT_FALSE(value->IsLoadPending());
        EXPECT_STREQ(value->GetName().GetString(), "Fake Gain");
        EXPECT_EQ(WriteReference(*value), c.reference);
        // Through a memory stream (an undo step, a copy kept aside) it stays as it was as well.
        Corvel::Serialization::CMemDataObject kept;
        ASSERT_TRUE(value->SerializeTo(kept));
        auto copy = MakeValue();
        EXPECT_TRUE(copy->DeSerializeFrom(kept));
        EXPECT_EQ(copy->GetPlugin(), nullptr);
        EXPECT_EQ(WriteReference(*copy), c.reference);

        // In a skin's state, beside a parameter.
        std::string content = c.reference.substr(c.reference.find("<Plugin") + 7);
        content.replace(content.rfind("</Plugin>"), 9, "</content>");
        const std::string skinState = std::string("<state version=\"5\"><params pCount=\"1\"><p0 name=\"knob\" "
                                                  "value=\"0.25\"/></params><properties pCount=\"1\"><p0 name=\"host\">"
                                                  "<value isNull=\"0\" type=\"") +
                                      Corvel::Guids::kCVSTPluginPropertyValue + "\"><content" + content +
                                      "</value></p0></properties></state>";
        Corvel::Serialization::CXmlDataObject document("state");
        ASSERT_TRUE(document.Parse(skinState.c_str())) << skinState;
        Corvel::DataModel::Persistence::CModelState state;
        ASSERT_TRUE(state.DeSerializeFrom(document)) << skinState;
        ASSERT_EQ(state.GetParams().size(), 1u);
        EXPECT_STREQ(state.GetParams().front().GetName().GetString(), "knob");
        EXPECT_DOUBLE_EQ(state.GetParams().front().GetValue(), 0.25);
        ASSERT_EQ(state.GetProperties().size(), 1u);
        auto* held = state.GetProperties().front().GetPointer();
        ASSERT_NE(held, nullptr);
        const auto* reference =
            static_cast<const CVSTPluginPropertyValue*>(held->GetInterface(Corvel::Guids::kCVSTPluginPropertyValue));
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->GetPlugin(), nullptr);
        EXPECT_EQ(WriteReference(*reference), c.reference);
    }

    // Mended, the reference loads its plug-in with its state.
    for (const std::string& contradicting : {edited("gain", id), stateMissing}) {
        auto mended = MakeValue();
        EXPECT_TRUE(ReadReference(contradicting, *mended));
        EXPECT_TRUE(ReadReference(base, *mended));
        const auto* fake = LoadedFakeState(*mended);
        ASSERT_NE(fake, nullptr) << contradicting;
        EXPECT_FLOAT_EQ(fake->parameters[0], 0.25f);
    }
}

// Read aside (a host's state kept while the editor is closed, or read on its own thread), a
// reference loads nothing until LoadPending, which then gives the plug-in the state read with it.
TEST_F(VST2PluginPropertyValue, AReferenceReadAsideLoadsOnlyWhenAskedAndWithItsState)
{
    const std::string reference = StoreReference();
    auto value = MakeValue();
    {
        const Corvel::Audio::Plugin::CReadAsideScope aside;
        EXPECT_TRUE(ReadReference(reference, *value));
    }
    EXPECT_EQ(value->GetPlugin(), nullptr);
    EXPECT_TRUE(value->IsLoadPending());
    EXPECT_EQ(WriteReference(*value), reference);
    std::unique_ptr<Corvel::DataModel::Objects::IDynamicPropertyValue> clone(value->Clone());
    auto* pending = static_cast<CVSTPluginPropertyValue*>(clone->GetInterface(Corvel::Guids::kCVSTPluginPropertyValue));
    ASSERT_NE(pending, nullptr);
    EXPECT_TRUE(pending->IsLoadPending()) << "a copy waits as well";

    value->LoadPending();
    EXPECT_FALSE(value->IsLoadPending());
    const auto* fake = LoadedFakeState(*value);
    ASSERT_NE(fake, nullptr);
    EXPECT_FLOAT_EQ(fake->parameters[0], 0.25f);
    EXPECT_FLOAT_EQ(fake->parameters[1], 0.75f);
}

TEST_F(VST2PluginPropertyValue, AModuleFoundInPlaceOfAnotherPluginIsNotKept)
{
    // A reference to the shell's gain plug-in, whose module went; a module of another plug-in
    // whose name begins alike is the one candidate loaded, and refused.
    auto value = MakeValue();
    const std::string shell = root + "/A/FakeShell.so";
    fs::copy_file(CORVEL_FAKE_VST2_SHELL, shell);
    ASSERT_TRUE(value->LoadPlugin(shell, FakeModule::kGainID));
    const std::string reference = WriteReference(*value);
    value.reset();
    fs::remove(shell);
    fs::create_directories(root + "/B");
    fs::copy_file(CORVEL_FAKE_VST2_MAIN_ONLY, root + "/B/FakeShellOther.so");

    auto read = MakeValue();
    ReadReference(reference, *read);
    EXPECT_EQ(read->GetPlugin(), nullptr);
    EXPECT_EQ(read->GetPluginID(), FakeModule::kGainID);
    EXPECT_EQ(WriteReference(*read), reference) << "the reference stays as it was";
    EXPECT_FALSE(read->RelocatePlugin(root + "/B/FakeShellOther.so"));
}

TEST_F(VST2PluginPropertyValue, AFailedWriteIsReported)
{
    auto value = MakeValue();
    ASSERT_TRUE(value->LoadPlugin(stored, 0));
    const std::string state = "plugin" + std::to_string(FakeModule::kLegacyID);
    for (const std::string& refused : {std::string("ioMap"), std::string("path"), std::string("pluginID"),
                                       std::string("savedState"), state, std::string("p1"), std::string("pluginName")}) {
        // p1: a write inside the plug-in's own state.
        Corvel::Serialization::CXmlDataObject document("Plugin");
        PluginHostTesting::CRefusingWriteStream stream(document, refused);
        EXPECT_FALSE(value->SerializeTo(stream)) << refused;
    }
}

TEST_F(VST2PluginPropertyValue, TheRegistryAndTheFileLoaderMakeValues)
{
    using namespace Corvel;
    for (const char* interfaceId : {Guids::kIDynamicPropertyValue, Guids::kIAudioPluginPropertyValue}) {
        void* created = Runtime::CreateObject(Guids::kCVSTPluginPropertyValue, interfaceId);
        ASSERT_NE(created, nullptr) << interfaceId;
        if (interfaceId == Guids::kIDynamicPropertyValue)
            delete static_cast<DataModel::Objects::IDynamicPropertyValue*>(created);
        else
            delete static_cast<Audio::PluginHost::IAudioPluginPropertyValue*>(created);
    }
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValueLoader> loader(
        static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(
            Runtime::CreateObject(Guids::kCVSTPluginPropertyLoader, Guids::kIDynamicPropertyValueLoader)));
    ASSERT_NE(loader, nullptr);
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> loaded(loader->LoadValue(CORVEL_FAKE_VST2_MAIN_ONLY));
    ASSERT_NE(loaded, nullptr);
    auto* value = static_cast<CVSTPluginPropertyValue*>(loaded->GetInterface(Guids::kCVSTPluginPropertyValue));
    ASSERT_NE(value, nullptr);
    EXPECT_NE(value->GetPlugin(), nullptr);
    EXPECT_EQ(value->GetPluginID(), FakeModule::kLegacyID);
    EXPECT_STREQ(value->GetTypeID(), "{37B3E375-2258-4189-8507-350088B68F4C}");

    // One factory per plug-in of a module; a negative identifier loads nothing.
    Audio::VSTHost::CVSTPluginIterator plugins(CORVEL_FAKE_VST2_SHELL);
    int count = 0;
    for (plugins.First(); !plugins.IsDone(); plugins.Next())
        ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(plugins.GetValue(), nullptr);
    Audio::VSTHost::CVSTPluginPropertyValueFactory negative(CORVEL_FAKE_VST2_MAIN_ONLY, "none", -1);
    EXPECT_EQ(negative.CreatePropertyValue(), nullptr);
}

// A shell module asks which of its plug-ins to load in a list that nothing waits for: the loader
// comes back at once, and the chosen plug-in's value is handed over when the list closes.
TEST_F(VST2PluginPropertyValue, TheLoaderOfAShellHandsTheChosenPluginOverWhenTheListCloses)
{
    using namespace Corvel;
    namespace W = GUI::Windows;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValueLoader> loader(
        static_cast<DataModel::Objects::IDynamicPropertyValueLoader*>(
            Runtime::CreateObject(Guids::kCVSTPluginPropertyLoader, Guids::kIDynamicPropertyValueLoader)));
    ASSERT_NE(loader, nullptr);
    const Platform::WindowHandle parent = CorvelTest::NewTopLevelWindow(10, 10);
    bool answered = false;
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> loaded;
    loader->LoadValueLater(CORVEL_FAKE_VST2_SHELL, [&](DataModel::Objects::IDynamicPropertyValue* value) {
        answered = true;
        loaded.reset(value);
    });
    loader.reset();
    EXPECT_FALSE(answered) << "nothing waits for the user";
    W::ProcessMessages();
    EXPECT_EQ(W::GetWindowText(W::GetTopLevelWindow(W::GetFocus())), "VST Plug-In Shell - Select");
    for (const unsigned key : {Platform::VirtualKeys::kDown, Platform::VirtualKeys::kReturn}) {
        W::InjectKey(Platform::Messages::kKeyDown, key);
        W::ProcessMessages();
    }
    W::ProcessMessages();
    ASSERT_TRUE(answered) << "the close hands the value over";
    ASSERT_NE(loaded, nullptr);
    auto* value = static_cast<CVSTPluginPropertyValue*>(loaded->GetInterface(Guids::kCVSTPluginPropertyValue));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetPluginID(), FakeModule::kSynthID);
    loaded.reset();
    W::DestroyWindow(parent);
}

// The roots come from the first folders preference the player's preferences give, in the order
// of the four names; without one, the VST2 plug-in folders are the roots.
TEST(VST2PluginFoldersPreference, TheFirstPreferenceGivenNamesTheRoots)
{
    namespace Objects = Corvel::DataModel::Objects;
    struct SCase {
        std::vector<std::pair<const char*, const char*>> preferences;
        const char* expected; // null: the default folders
    };
    const SCase cases[] = {
        {{}, nullptr},
        {{{"vst_plugins_path_x64", "/tmp/x64-one"}}, "/tmp/x64-one"},
        {{{"vst_plugins_path", "/tmp/one"}, {"vst_plugins_paths_x64", "/tmp/many-x64"}}, "/tmp/many-x64"},
        {{{"vst_plugins_path", "/tmp/one"}, {"vst_plugins_paths", "/tmp/a;/tmp/b"}}, "/tmp/a;/tmp/b"},
    };
    for (const SCase& c : cases) {
        Objects::CMTSharedMetadata preferences;
        for (const auto& [name, text] : c.preferences)
            preferences.AddConstString(name, Objects::CStringInfo(name, nullptr, text));
        CVSTPluginPropertyValue value;
        value.SetNamedObjectsFactory(&preferences);
        value.SetNamedObjectsFactory(nullptr); // the factory was only lent for the call
        Corvel::System::CRootPaths expected;
        if (c.expected)
            expected.AddPaths(c.expected);
        else
            expected = Corvel::Audio::PluginHost::GetPluginRootPaths(Corvel::Audio::PluginHost::EPluginFormat::kVST2);
        // The first two roots (an index past the last gives the first root again).
        const auto pathsOf = [](const Corvel::System::CRootPaths& roots) {
            std::vector<std::string> paths;
            for (int i = 0; i < 2; ++i)
                paths.emplace_back(roots.GetPath(i) ? roots.GetPath(i) : "");
            return paths;
        };
        EXPECT_EQ(pathsOf(value.GetRootFolders()), pathsOf(expected)) << (c.expected ? c.expected : "default");
    }
}
