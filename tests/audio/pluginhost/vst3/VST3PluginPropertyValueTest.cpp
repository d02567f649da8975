// The property value of a hosted VST3 plug-in: its stored reference, the search for a module that
// moved under the VST3 plug-in folders, the reference of a missing module kept as it was, and the
// folders outside which a stored reference loads nothing. Our test plug-in ("Corvel Test
// Programs", built with the tests) is copied into a plug-in folder of the test's own.

#include "audio/plugin/settings/UserPluginFolders.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginDiscovery.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginPropertyValue.h"
#include "audio/pluginhost/vst3/discovery/VST3PluginRelocation.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/persistence/ModelState.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Corvel;
using namespace Corvel::Audio::VST3Host;
namespace fs = std::filesystem;

// Names both the bundle and the .so inside it. The VST3 bundle layout wants the two to agree,
// which is why CopyTestBundle renames them together.
constexpr char kTestBundleName[] = "Corvel Test Programs";

// A VST3 plug-in folder of the test's own ($VST3_PATH), put back and removed at the end.
class CVST3FolderFixture {
public:
    CVST3FolderFixture() : root(fs::temp_directory_path() / ("corvel-vst3-folder-" + std::to_string(getpid())))
    {
        fs::create_directories(root);
        // getenv returns a pointer into the environment, which the setenv below may invalidate, so
        // the old value is copied into a string first.
        if (const char* previous = std::getenv("VST3_PATH"))
            m_previous = previous;
        setenv("VST3_PATH", root.c_str(), 1);
        // The cache belongs to the process and the root has the same name for each test in it, so
        // places remembered by an earlier test could otherwise answer for this one.
        CVST3RelocationCache::Get().Clear();
    }
    ~CVST3FolderFixture()
    {
        // The optional keeps an unset variable apart from an empty one: an empty value is set
        // again as empty, and only a variable that was unset before is removed.
        m_previous ? setenv("VST3_PATH", m_previous->c_str(), 1) : unsetenv("VST3_PATH");
        std::error_code ignored;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the program.
        fs::remove_all(root, ignored);
        CVST3RelocationCache::Get().Clear();
    }
    // A copy would restore the variable and delete the folder a second time, possibly while the
    // other object is still in use.
    CVST3FolderFixture(const CVST3FolderFixture&) = delete;
    CVST3FolderFixture& operator=(const CVST3FolderFixture&) = delete;

    // Copies the test bundle to folder/name.vst3 (its module renamed with it); the bundle's path.
    std::string CopyTestBundle(const std::string& folder, const std::string& name = kTestBundleName) const
    {
        // The name is appended as text and not through replace_extension, so a dot in it survives.
        // Copying twice to the same place throws, because the copy options do not allow
        // overwriting the files already there.
        const fs::path bundle = root / folder / (name + ".vst3");
        fs::create_directories(bundle.parent_path());
        fs::copy(CORVEL_TEST_PROGRAMS_BUNDLE, bundle, fs::copy_options::recursive);
        const fs::path modules = bundle / "Contents" / "x86_64-linux";
        // A bundle copied under another name still contains "Corvel Test Programs.so", so the
        // module is renamed to match: "Second" gives Second.vst3/Contents/x86_64-linux/Second.so.
        if (name != kTestBundleName)
            fs::rename(modules / (std::string(kTestBundleName) + ".so"), modules / (name + ".so"));
        return bundle.string();
    }

    const fs::path root;

private:
    std::optional<std::string> m_previous;
};

// An absent entry gives "(missing)" and an empty one "", so a comparison that fails tells the two
// apart. The stream allocates the text and the caller frees it with delete[].
std::string StringEntry(const Serialization::IReadDataStream& stream, const char* name)
{
    char* text = nullptr;
    if (!stream.ReadString(name, text))
        return "(missing)";
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// Gives the document as text, so that whole references can be compared byte for byte. An empty
// string means that printing failed.
std::string PrintXml(const Serialization::CXmlDataObject& document)
{
    char* text = nullptr;
    if (!document.PrintToString(text))
        return std::string();
    std::string result = text;
    delete[] text;
    return result;
}

Audio::PluginHost::AudioInitSettings PlayerSetUp()
{
    Audio::PluginHost::AudioInitSettings settings = Audio::PluginHost::MakeDefaultAudioInitSettings();
    settings.sampleRate = 48000.0;
    settings.maxBlockSize = 64;
    settings.connectedInputsCount = 2;
    settings.connectedOutputsCount = 2;
    return settings;
}

// A value as the player makes one: from the registry, then given the set-up.
std::unique_ptr<CVST3PluginPropertyValue> NewValue()
{
    // CreateObject is asked for the interface, so its result is cast to that interface and to
    // nothing else. The concrete class is then reached through GetInterface, and the unique_ptr
    // takes over the object.
    auto* created = static_cast<DataModel::Objects::IDynamicPropertyValue*>(
        Runtime::CreateObject(Guids::kCVST3PluginPropertyValue, Guids::kIDynamicPropertyValue));
    if (created == nullptr)
        return nullptr;
    std::unique_ptr<CVST3PluginPropertyValue> value(
        static_cast<CVST3PluginPropertyValue*>(created->GetInterface(Guids::kCVST3PluginPropertyValue)));
    // The set-up is given before any test loads or reads a reference, so each plug-in is loaded by
    // a value that already knows its sample rate, block size and channels.
    value->SetDSPState(PlayerSetUp());
    return value;
}

// Returns the value of the first parameter, or -1.0 when no plug-in is loaded. The tests store
// 1.5, so a missing plug-in cannot pass for a restored one.
double GainOf(const CVST3PluginPropertyValue& value)
{
    auto* plugin = value.GetPlugin() ? value.GetPlugin()->Get() : nullptr;
    return plugin ? plugin->GetAudioProcessor().GetParams().GetItem(0)->GetValue() : -1.0;
}

TEST(VST3PluginPropertyValue, AMovedModuleIsFoundRestoredAndRemembered_AMissingOneIsWrittenBackUnchanged)
{
    CVST3FolderFixture folders;
    const std::string bundleA = folders.CopyTestBundle("A");
    const CUniqueID classId = CorvelTest::ZamPlugins::FirstAudioClass(bundleA);
    ASSERT_TRUE(classId.IsValid());

    Serialization::CXmlDataObject stored("reference");
    {
        // The block ends the life of the first value, and with it its hold on the plug-in, before
        // the bundle is moved away below.
        std::unique_ptr<CVST3PluginPropertyValue> original = NewValue();
        ASSERT_NE(original, nullptr) << "the value is registered";
        ASSERT_TRUE(original->LoadPlugin(bundleA, classId));
        original->GetPlugin()->Get()->GetAudioProcessor().GetParams().GetItem(0)->SetValue(1.5);
        ASSERT_TRUE(original->SerializeTo(stored));
    }
    // 32 digits and the terminating zero.
    char classText[33];
    classId.ToString(classText);
    EXPECT_EQ(StringEntry(stored, "type"), "vst3");
    // The path is stored relative to the plug-in folder and without its extension: root/A/Corvel
    // Test Programs.vst3 becomes "A/Corvel Test Programs".
    EXPECT_EQ(StringEntry(stored, "path"), "A/Corvel Test Programs");
    EXPECT_EQ(StringEntry(stored, "pluginID"), classText);
    bool savedState = false;
    EXPECT_TRUE(stored.ReadBool("savedState", savedState) && savedState);
    // The state sits under a name made of "plugin" and the class's digits, which ties it to the
    // class it was saved from. The test of contradictory references below breaks exactly this tie.
    EXPECT_TRUE(stored.HasAttribute((std::string("plugin") + classText).c_str()));
    EXPECT_EQ(StringEntry(stored, "pluginName"), "Corvel Test Gain");
    // Kept as the yardstick for the last check, after the module has moved and then vanished.
    const std::string storedText = PrintXml(stored);

    // rename does not create missing parents, so B has to exist first.
    fs::create_directories(folders.root / "B");
    fs::rename(bundleA, folders.root / "B" / "Corvel Test Programs.vst3");
    const std::string bundleB = (folders.root / "B" / "Corvel Test Programs.vst3").string();
    // The counter is compared with its value at this point, so the test does not depend on hits
    // counted earlier.
    const int hitsBefore = CVST3RelocationCache::Get().GetHitCount();
    {
        std::unique_ptr<CVST3PluginPropertyValue> moved = NewValue();
        EXPECT_TRUE(moved->DeSerializeFrom(stored));
        ASSERT_NE(moved->GetPlugin(), nullptr) << "found under the plug-in folder by its name";
        EXPECT_EQ(moved->GetModulePath(), bundleB);
        EXPECT_NEAR(GainOf(*moved), 1.5, 1e-9) << "its parameters restored";
        EXPECT_EQ(CVST3RelocationCache::Get().GetHitCount(), hitsBefore) << "the first read searched";

        // A second value is used so that the whole read runs again; this time the place found for
        // the first value should come from the cache.
        std::unique_ptr<CVST3PluginPropertyValue> again = NewValue();
        EXPECT_TRUE(again->DeSerializeFrom(stored));
        ASSERT_NE(again->GetPlugin(), nullptr);
        EXPECT_EQ(again->GetModulePath(), bundleB);
        EXPECT_EQ(CVST3RelocationCache::Get().GetHitCount(), hitsBefore + 1) << "the second read took the cached place";
    }

    // The cache was just seen to know the place in B. Deleting it makes the next read meet a
    // remembered place that no longer exists, which must end as a missing module and not as an
    // error.
    fs::remove_all(folders.root / "B");
    std::unique_ptr<CVST3PluginPropertyValue> missing = NewValue();
    EXPECT_TRUE(missing->DeSerializeFrom(stored)) << "a complete reference, kept although its module is missing";
    EXPECT_EQ(missing->GetPlugin(), nullptr);
    EXPECT_TRUE(missing->HasSavedState());
    EXPECT_STREQ(missing->GetName().GetString(), "Corvel Test Gain");
    Serialization::CXmlDataObject written("reference");
    ASSERT_TRUE(missing->SerializeTo(written));
    // The whole text is compared, so the state of a plug-in that could not be loaded has to
    // survive reading and writing to the last byte, together with the old path in A.
    EXPECT_EQ(PrintXml(written), storedText);
}

TEST(VST3PluginPropertyValue, ARenamedModuleIsFoundByTheBeginningOfItsName)
{
    CVST3FolderFixture folders;
    const std::string original = folders.CopyTestBundle("Vendor");
    const CUniqueID classId = CorvelTest::ZamPlugins::FirstAudioClass(original);
    Serialization::CMemDataObject stored;
    {
        // The value is released at the end of the block, before its bundle is deleted.
        std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
        ASSERT_TRUE(value->LoadPlugin(original, classId));
        ASSERT_TRUE(value->SerializeTo(stored));
    }
    fs::remove_all(folders.root / "Vendor");
    // Both the folder and the name differ now. The stored name "Corvel Test Programs" is the whole
    // beginning of the new one, so the search has to go by the name and not by the path.
    const std::string renamed = folders.CopyTestBundle("Vendor/v2", "Corvel Test Programs 2");
    std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
    EXPECT_TRUE(value->DeSerializeFrom(stored));
    ASSERT_NE(value->GetPlugin(), nullptr);
    EXPECT_EQ(value->GetModulePath(), renamed);
}

// Names only: nothing is loaded to decide.
TEST(VST3PluginPropertyValue, TheCheckerWantsALongEnoughCommonBeginningAndTheSameExtension)
{
    // Neither the stored path nor the folder given to Check has to exist, as the decision rests on
    // the two names alone.
    CVST3PluginFileChecker checker("/old/place/Delay.vst3");
    // "Dex" shares only "De" with "Delay": 2 bytes, not more than the 2 that half of 5 gives, so
    // it is refused. The extension has to match exactly, case included, so "Delay.so" and
    // "Delay.VST3" fail although the rest of the name is the same.
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"Delay.vst3", true},
        {"Delay 2.0.vst3", true},
        {"Delight.vst3", true}, // "Del": 3 bytes, more than half of "Delay" (2)
        {"Dex.vst3", false},
        {"Delay.so", false},
        {"Delay.VST3", false},
        {"Reverb.vst3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checker.Check("/somewhere", c.name), c.accepted) << c.name;
}

TEST(VST3PluginPropertyValue, AReferenceToAModuleOutsideThePluginFoldersLoadsNothingAndIsKept)
{
    CVST3FolderFixture folders;
    const std::string inside = folders.CopyTestBundle("A");
    const CUniqueID classId = CorvelTest::ZamPlugins::FirstAudioClass(inside);
    // mkdtemp replaces the six X in place and creates the folder, so it needs a writable buffer.
    // The path is built from the string only after that call.
    std::string outsideName = (fs::temp_directory_path() / "corvel-outside-XXXXXX").string();
    ASSERT_NE(mkdtemp(outsideName.data()), nullptr);
    const fs::path outside = outsideName;
    const fs::path outsideBundle = outside / "Corvel Test Programs.vst3";
    fs::copy(CORVEL_TEST_PROGRAMS_BUNDLE, outsideBundle, fs::copy_options::recursive);
    // Links inside the plug-in folder that lead out: to the bundle, and a bundle whose module does.
    fs::create_symlink(outsideBundle, folders.root / "A" / "Linked.vst3");
    // Here the bundle is a real folder inside the plug-in folder and only its .so is a link
    // leading out. A check of the bundle's own path would accept it; the module file has to be
    // resolved as well.
    const fs::path modules = folders.root / "A" / "Hollow.vst3" / "Contents" / "x86_64-linux";
    fs::create_directories(modules);
    fs::create_symlink(outsideBundle / "Contents" / "x86_64-linux" / "Corvel Test Programs.so", modules / "Hollow.so");

    char classText[33];
    classId.ToString(classText);
    // The entries are written in the order in which the search further down expects them as
    // attributes. savedState is false, so the reference is complete without a state entry.
    const auto reference = [&](const std::string& path) {
        Serialization::CXmlDataObject document("Plugin");
        document.WriteString("type", "vst3");
        document.WriteString("path", path.c_str());
        document.WriteString("pluginID", classText);
        document.WriteBool("savedState", false);
        document.WriteString("pluginName", "Stored Name");
        return PrintXml(document);
    };
    // The count is compared with this starting point, which shows that a refused module was not
    // even loaded for a moment and kept.
    const int loadedBefore = VST3Modules::GetLoadedModuleCount();
    // Three ways out of the folder: an absolute path, a link in place of the bundle, and a link in
    // place of the module.
    for (const std::string& path : {(outside / "Corvel Test Programs").string(), std::string("A/Linked"), std::string("A/Hollow")}) {
        SCOPED_TRACE(path);
        Serialization::CXmlDataObject read("Plugin");
        ASSERT_TRUE(read.Parse(reference(path).c_str()));
        std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
        EXPECT_TRUE(value->DeSerializeFrom(read)) << "a refused reference reads as a missing one";
        EXPECT_EQ(value->GetPlugin(), nullptr);
        EXPECT_EQ(VST3Modules::GetLoadedModuleCount(), loadedBefore);
        EXPECT_STREQ(value->GetName().GetString(), "Stored Name");
        Serialization::CXmlDataObject written("Plugin");
        ASSERT_TRUE(value->SerializeTo(written));
        // Beside the routing (a default one: none was read), the reference as it was read.
        const std::string text = PrintXml(written);
        // The attributes have to appear next to each other and in the stored order, so for
        // "A/Linked" the path is neither resolved nor made absolute when it is written back.
        EXPECT_NE(text.find(" type=\"vst3\" path=\"" + path + "\" pluginID=\"" + classText +
                            "\" savedState=\"0\" pluginName=\"Stored Name\""),
                  std::string::npos)
            << text;
    }

    // Inside the folder, a FIFO in a module's place is not handed to the loader, which it would block.
    std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
    Serialization::CMemDataObject stored;
    stored.WriteString("type", "vst3");
    stored.WriteString("pluginID", classText);
    stored.WriteBool("savedState", false);
    // Opening a FIFO for reading waits until someone opens it for writing, so a loader given this
    // path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((folders.root / "A" / "Stuck.vst3").c_str(), 0600), 0);
    stored.WriteString("path", "A/Stuck");
    EXPECT_TRUE(value->DeSerializeFrom(stored));
    EXPECT_EQ(value->GetPlugin(), nullptr);
    EXPECT_EQ(value->GetModulePath(), (folders.root / "A" / "Stuck.vst3").string()) << "kept as a missing module";

    // The same path relative to the plug-in folder loads.
    stored.WriteString("path", "A/Corvel Test Programs");
    // The same value reads again after a missing module, so nothing of the failed reference may
    // stand in the way of the next one.
    EXPECT_TRUE(value->DeSerializeFrom(stored));
    EXPECT_NE(value->GetPlugin(), nullptr);

    // So does the outside bundle once the user picked a plug-in from its folder.
    Audio::Plugin::AcceptUserPluginFolder(outside.string());
    // This is the absolute path refused in the loop above. Only the accepted folder has changed,
    // so the load shows that the refusal depended on the folder and not on the form of the path.
    stored.WriteString("path", (outside / "Corvel Test Programs").c_str());
    std::unique_ptr<CVST3PluginPropertyValue> picked = NewValue();
    EXPECT_TRUE(picked->DeSerializeFrom(stored));
    EXPECT_NE(picked->GetPlugin(), nullptr);
    // Both plug-ins are released before the files of the outside bundle are deleted.
    picked.reset();
    value.reset();
    std::error_code ignored;
    fs::remove_all(outside, ignored);
}

// Replaces every occurrence of from in text by to.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty: it would be found at each
    // position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A reference edited by hand or by another program so that it contradicts itself (its state is
// missing, under another class, or unreadable; its class is no class) is never loaded, goes back
// as it came, and does not stop the skin's state that holds it from loading.
TEST(VST3PluginPropertyValue, AReferenceThatContradictsItselfIsKeptAsStoredAndTheRestOfTheStateLoads)
{
    CVST3FolderFixture folders;
    const std::string bundle = folders.CopyTestBundle("A");
    const CUniqueID classId = CorvelTest::ZamPlugins::FirstAudioClass(bundle);
    char classText[33];
    classId.ToString(classText);
    Serialization::CXmlDataObject stored("Plugin");
    {
        std::unique_ptr<CVST3PluginPropertyValue> original = NewValue();
        ASSERT_TRUE(original->LoadPlugin(bundle, classId));
        original->GetPlugin()->Get()->GetAudioProcessor().GetParams().GetItem(0)->SetValue(1.5);
        ASSERT_TRUE(original->SerializeTo(stored));
    }
    const std::string base = PrintXml(stored);
    const std::string entry = std::string("plugin") + classText;
    // The edits below look for this element as text. If the printed form changed they would miss
    // it, so the form is checked first.
    ASSERT_NE(base.find("<" + entry + " "), std::string::npos) << base;
    const std::size_t chunkAt = base.find(" chunk=\"");
    ASSERT_NE(chunkAt, std::string::npos) << base;
    // Only the first digit changes, and to another valid digit, so the result is still a
    // well-formed class, just not the one in pluginID.
    std::string otherClass = classText;
    otherClass[0] = otherClass[0] == '0' ? '1' : '0';
    const std::size_t stateStart = base.find("<" + entry);
    // The state is an element closed by "/>", and stateEnd points just behind it. Cases that need
    // children replace those last two characters with ">", the children and a closing tag.
    const std::size_t stateEnd = base.find("/>", stateStart) + 2;
    // Each case is one edit of the printed reference. Cutting the chunk starts at its leading
    // space; the opening ' chunk="' takes 8 characters, so the closing quote is searched from
    // chunkAt + 8 and goes too. Replacing the entry name changes the opening and the closing tag
    // alike, so the document still parses. Replacing the bare class digits changes pluginID and
    // the element's name together, which gives "Gain" and "pluginGain".
    const struct {
        const char* name;
        std::string reference;
    } cases[] = {
        {"the state missing", std::string(base).erase(stateStart, stateEnd - stateStart)},
        {"the state under another class", ReplaceAll(base, entry, "plugin" + otherClass)},
        {"the state under another class, with an element of its own",
         ReplaceAll(std::string(base).replace(stateEnd - 2, 2, "><extra note=\"kept\"><deeper/></extra></" + entry + ">"),
                    entry, "plugin" + otherClass)},
        {"a class that is no class", ReplaceAll(base, std::string("pluginID=\"") + classText, "pluginID=\"Gain")},
        {"a class that is no class, the state under it", ReplaceAll(base, classText, "Gain")},
        {"a state without its chunk", std::string(base).erase(chunkAt, base.find('"', chunkAt + 8) + 1 - chunkAt)},
        {"a state without its version", ReplaceAll(base, " version=\"1\"", "")},
        {"the state under another class, with text, repeated children and CDATA",
         ReplaceAll(std::string(base).replace(stateEnd - 2, 2,
                                              ">note<extra n=\"1\"/><extra n=\"2\">more</extra><![CDATA[a<b]]></" +
                                                  entry + ">"),
                    entry, "plugin" + otherClass)},
        {"a class that is no class, with odd values", ReplaceAll(ReplaceAll(base, classText, "Gain"), "savedState=\"1\"",
                                                                  "savedState=\"true\" extra=\"0.50\"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An edit that finds nothing to replace would leave the sound reference, and the case
        // would test nothing.
        ASSERT_NE(c.reference, base);
        Serialization::CXmlDataObject document("Plugin");
        ASSERT_TRUE(document.Parse(c.reference.c_str())) << c.reference;
        std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
        EXPECT_TRUE(value->DeSerializeFrom(document));
        EXPECT_EQ(value->GetPlugin(), nullptr) << "shown as missing";
        // Missing is the final answer here: the value must not go on waiting for a load.
        EXPECT_FALSE(value->IsLoadPending());
        EXPECT_STREQ(value->GetName().GetString(), "Corvel Test Gain");
        Serialization::CXmlDataObject written("Plugin");
        ASSERT_TRUE(value->SerializeTo(written));
        // Even elements, text and odd values that the reader has no use for have to come back in
        // the same order and spelling.
        EXPECT_EQ(PrintXml(written), c.reference);
        // Through memory (an undo step) and a copy, it stays as it came.
        Serialization::CMemDataObject kept;
        ASSERT_TRUE(value->SerializeTo(kept));
        std::unique_ptr<CVST3PluginPropertyValue> fromMemory = NewValue();
        EXPECT_TRUE(fromMemory->DeSerializeFrom(kept));
        // Clone hands over a new object, which the unique_ptr owns. It is made from the value read
        // from memory, so the text has passed through both steps when it is compared.
        const std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> copy(fromMemory->Clone());
        Serialization::CXmlDataObject copied("Plugin");
        ASSERT_TRUE(copy->SerializeTo(copied));
        EXPECT_EQ(PrintXml(copied), c.reference);

        // In a skin's state, beside a parameter and a second reference that loads.
        const auto content = [](const std::string& reference) {
            // Turns a printed reference into a "content" element: all up to and including
            // "<Plugin" is dropped (7 characters), the attributes and children stay, and the last
            // "</Plugin>" (9 characters) gets the new name. The root therefore has to end with a
            // closing tag of its own.
            std::string inner = reference.substr(reference.find("<Plugin") + 7);
            return "<content" + inner.replace(inner.rfind("</Plugin>"), 9, "</content>");
        };
        const auto property = [&](int index, const char* name, const std::string& reference) {
            return "<p" + std::to_string(index) + " name=\"" + name + "\"><value isNull=\"0\" type=\"" +
                   Guids::kCVST3PluginPropertyValue + "\">" + content(reference) + "</value></p" +
                   std::to_string(index) + ">";
        };
        // The edited reference comes first and the sound one second, so a reader that stopped at
        // the first would lose the property "sound" and fail the checks below.
        const std::string skinState = "<state version=\"5\"><params pCount=\"1\"><p0 name=\"knob\" value=\"0.25\"/>"
                                      "</params><properties pCount=\"2\">" +
                                      property(0, "edited", c.reference) + property(1, "sound", base) +
                                      "</properties></state>";
        Serialization::CXmlDataObject stateDocument("state");
        ASSERT_TRUE(stateDocument.Parse(skinState.c_str())) << skinState;
        DataModel::Persistence::CModelState state;
        ASSERT_TRUE(state.DeSerializeFrom(stateDocument)) << skinState;
        ASSERT_EQ(state.GetParams().size(), 1u);
        EXPECT_STREQ(state.GetParams().front().GetName().GetString(), "knob");
        EXPECT_DOUBLE_EQ(state.GetParams().front().GetValue(), 0.25);
        ASSERT_EQ(state.GetProperties().size(), 2u);
        // Gives the property at index as a hosted plug-in's value, or null when the property holds
        // nothing. The pointer is borrowed from state and must not be deleted. std::advance works
        // whether or not the list has random access.
        const auto reference = [&](std::size_t index) {
            auto it = state.GetProperties().begin();
            std::advance(it, static_cast<std::ptrdiff_t>(index));
            auto* held = it->GetPointer();
            return held ? static_cast<const CVST3PluginPropertyValue*>(held->GetInterface(Guids::kCVST3PluginPropertyValue))
                        : nullptr;
        };
        ASSERT_NE(reference(0), nullptr);
        EXPECT_EQ(reference(0)->GetPlugin(), nullptr);
        Serialization::CXmlDataObject fromState("Plugin");
        ASSERT_TRUE(reference(0)->SerializeTo(fromState));
        EXPECT_EQ(PrintXml(fromState), c.reference);
        ASSERT_NE(reference(1), nullptr);
        ASSERT_NE(reference(1)->GetPlugin(), nullptr);
        // The sound neighbour has its plug-in and its gain, although the reference before it could
        // not be used.
        EXPECT_NEAR(GainOf(*reference(1)), 1.5, 1e-9);
    }

    // Mended, the reference loads its plug-in with its state.
    std::unique_ptr<CVST3PluginPropertyValue> mended = NewValue();
    Serialization::CXmlDataObject missing("Plugin");
    ASSERT_TRUE(missing.Parse(cases[0].reference.c_str()));
    EXPECT_TRUE(mended->DeSerializeFrom(missing));
    EXPECT_TRUE(mended->DeSerializeFrom(stored));
    ASSERT_NE(mended->GetPlugin(), nullptr);
    EXPECT_NEAR(GainOf(*mended), 1.5, 1e-9);
}

// A plug-in the user picked that fails to load holds no state: its reference says so, and reads
// back (as a missing module) into another value.
TEST(VST3PluginPropertyValue, AReferenceWhoseLoadFailedReadsBack)
{
    CVST3FolderFixture folders;
    const std::string bundle = folders.CopyTestBundle("A");
    const CUniqueID classId = CorvelTest::ZamPlugins::FirstAudioClass(bundle);
    std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
    // The load fails as no such bundle exists, yet the value keeps the path and the class, so the
    // reference can still be written.
    EXPECT_FALSE(value->LoadPlugin((folders.root / "A" / "Gone.vst3").string(), classId));
    Serialization::CXmlDataObject written("Plugin");
    ASSERT_TRUE(value->SerializeTo(written));
    // No plug-in means no state to save. A reference that claimed one without holding it would
    // contradict itself, like the cases of the test before.
    EXPECT_EQ(PrintXml(written).find("savedState=\"1\""), std::string::npos) << PrintXml(written);
    std::unique_ptr<CVST3PluginPropertyValue> again = NewValue();
    EXPECT_TRUE(again->DeSerializeFrom(written)) << PrintXml(written);
    Serialization::CXmlDataObject rewritten("Plugin");
    ASSERT_TRUE(again->SerializeTo(rewritten));
    // Writing, reading and writing again gives the same text, so a failed load does not wear the
    // reference down with each save.
    EXPECT_EQ(PrintXml(rewritten), PrintXml(written));
    // Once the module is there, the reference loads it.
    folders.CopyTestBundle("A", "Gone");
    // A bundle named Gone now stands where the failed load looked for it, so the reference written
    // at that time leads to it without being edited.
    std::unique_ptr<CVST3PluginPropertyValue> found = NewValue();
    EXPECT_TRUE(found->DeSerializeFrom(written));
    EXPECT_NE(found->GetPlugin(), nullptr);
}

// Writes fail from the entry named on: a stream whose disk is full.
class CFailingWriteStream : public Serialization::CMemDataObject {
public:
    explicit CFailingWriteStream(std::string failFrom) : m_failFrom(std::move(failFrom)) {}
    // The three overrides ask Allowed before they write, so a refused entry is reported as false
    // and does not reach the memory object. Other kinds of write go through as usual.
    bool WriteObject(const char* name, const Serialization::ISerialize& object) override
    {
        return Allowed(name) && CMemDataObject::WriteObject(name, object);
    }
    bool WriteString(const char* name, const char* text) override
    {
        return Allowed(name) && CMemDataObject::WriteString(name, text);
    }
    bool WriteBool(const char* name, const bool& value) override
    {
        return Allowed(name) && CMemDataObject::WriteBool(name, value);
    }

private:
    bool Allowed(const char* name)
    {
        // "plugin" stands for the state entry: "plugin" and the class's 32 digits.
        const std::string entry = name;
        // Once failing, the stream stays so for all later names. The length keeps the state entry
        // apart from its neighbours: "plugin" and 32 digits make 38 characters, while "pluginID"
        // has 8 and "pluginName" 10.
        m_failing = m_failing || m_failFrom == entry ||
                    (m_failFrom == "plugin" && entry.rfind("plugin", 0) == 0 && entry.size() == 6 + 32);
        return !m_failing;
    }

    std::string m_failFrom;
    bool m_failing = false;
};

TEST(VST3PluginPropertyValue, AFailedWriteIsReportedAsAFailure)
{
    CVST3FolderFixture folders;
    const std::string bundle = folders.CopyTestBundle("A");
    std::unique_ptr<CVST3PluginPropertyValue> value = NewValue();
    ASSERT_TRUE(value->LoadPlugin(bundle, CorvelTest::ZamPlugins::FirstAudioClass(bundle)));
    // The failure begins at a different entry each time, from the routing to the name, and
    // SerializeTo has to report it wherever it begins.
    for (const char* failFrom : {"ioMap", "path", "pluginID", "savedState", "plugin", "pluginName"}) {
        CFailingWriteStream stream(failFrom);
        EXPECT_FALSE(value->SerializeTo(stream)) << "writes failing from " << failFrom;
    }
    // No entry is called "none", so nothing fails here. This shows that the failures above came
    // from the stream and not from the value.
    CFailingWriteStream healthy("none");
    EXPECT_TRUE(value->SerializeTo(healthy));
}

TEST(VST3PluginPropertyValue, DiscoveryListsBundlesWithoutEnteringThem)
{
    CVST3FolderFixture folders;
    const std::string first = folders.CopyTestBundle("Vendor");
    // This bundle lies two folders deep, so the search has to descend into plain folders.
    const std::string second = folders.CopyTestBundle("Other/Deeper", "Second");
    fs::create_directories(folders.root / "NotAPlugin");
    const std::vector<std::string> modules = ListVST3Modules({folders.root.string()});
    // Exactly two: the folder without the .vst3 extension is not listed, and neither are the .so
    // files inside the bundles.
    ASSERT_EQ(modules.size(), 2u);
    // The order in which a folder's entries are listed is not specified, so either order is
    // accepted.
    EXPECT_TRUE((modules[0] == first && modules[1] == second) || (modules[0] == second && modules[1] == first));

    CVST3PluginIterator classes(first);
    classes.First();
    ASSERT_FALSE(classes.IsDone());
    // The current factory belongs to the iterator, so the test keeps a clone. It is used only
    // after MoveToEnd, which shows that it does not depend on the iterator's position.
    std::unique_ptr<Audio::PluginHost::IAudioPluginPropertyValueFactory> factory(classes.GetValue()->Clone());
    classes.MoveToEnd();
    std::unique_ptr<Audio::PluginHost::IAudioPluginPropertyValue> value(factory->CreatePropertyValue());
    ASSERT_NE(value, nullptr);
    // The value carries the factory's name from the start, so a list of plug-ins and the value
    // made from it show the same text.
    EXPECT_STREQ(value->GetName().GetString(), factory->GetName());
}

} // namespace
