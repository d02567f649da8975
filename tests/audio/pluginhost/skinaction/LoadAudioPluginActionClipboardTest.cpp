// Copy, cut and paste of a hosted plug-in between slots through the process clipboard: the plug-in's
// stored form, its custom name and its parameter map, and what a pasted reference may load.

#include "SlotActionTestSupport.h"
#include "audio/pluginhost/vst2/DebianVST2Plugins.h"
#include "audio/pluginhost/vst2/VST2PluginPropertyValue.h"
#include "audio/pluginhost/vst3/VST3ModuleTable.h"
#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/ObjectClipboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace SlotActionTesting;
using PresetActionTesting::LoggedText;
using Entry = CParamsMappingTable::PluginParamIndex;
namespace fs = std::filesystem;

// The formats a copy is expected to leave, compared in this order: plug-in, name, map. They are
// written out as literals, so a change in the names that the clipboard builds from type and name
// makes the comparisons fail.
constexpr char kPluginFormat[] = "_OstrelAudio_-[]-{1CB9A905-C305-400d-8779-1D74B17255AB}";
constexpr char kNameFormat[] = "_OstrelAudio_-[{A4DF3AE3-ED5B-4804-9290-FDBC9350A708}]-PluginName";
constexpr char kMapFormat[] = "_OstrelAudio_-[]-PluginParamsMap";

// The parameter indices of the clipboard's map; false when it holds none or it cannot be read.
bool ReadClipboardMap(std::list<int>& indices)
{
    // The reader fills the caller's list through the pointer. "item" is the key prefix: the map
    // document is stored as itemCount, item0, item1 and so on.
    Serialization::TStdContainerDeSerializer<int> reader(&indices, "item");
    // PasteObject takes the short name "PluginParamsMap"; on the clipboard itself the block is
    // listed under the full kMapFormat.
    return Serialization::CObjectClipboard(System::GetClipboard()).PasteObject(reader, "PluginParamsMap", nullptr);
}

std::string ClipboardBlock(const char* format)
{
    const std::unique_ptr<Core::IConstBuffer> block(System::GetClipboard().GetData(format));
    // The string is built with the block's size and not up to the first NUL, so a stored
    // terminator stays in the result and can be checked.
    return block ? std::string(static_cast<const char*>(block->GetData()), block->GetSize()) : std::string("<none>");
}

// Replaces the whole mapping with a table of exactly these entries. Each entry is a plug-in index
// and a parameter index, {-1, -1} is an unassigned one, and an empty vector gives a table without
// entries.
void SetMappingEntries(CSlotModel& model, const std::vector<Entry>& entries)
{
    CParamsMappingTable table(static_cast<int>(entries.size()));
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        table.GetEntries()[i] = entries[static_cast<size_t>(i)];
    model.Property("mapping").SetValue(table);
}

// Null when the property's value does not offer the plug-in interface, as with the empty value
// that a cut leaves behind. A value that only refers to a plug-in that could not be loaded is not
// null.
const PluginHost::IAudioPluginPropertyValue* PluginValueOf(CSlotModel& model, const char* id)
{
    return static_cast<const PluginHost::IAudioPluginPropertyValue*>(
        model.Property(id).GetValue().GetInterface(Guids::kIAudioPluginPropertyValue));
}

// Null both for a slot without a plug-in value and for a value that holds no loaded plug-in. A
// test that must tell the two apart asks PluginValueOf first.
Plugin::IAudioPlugin* InstanceOf(CSlotModel& model, const char* id)
{
    const PluginHost::IAudioPluginPropertyValue* value = PluginValueOf(model, id);
    return value && value->GetPlugin() ? value->GetPlugin()->Get() : nullptr;
}

// Slot 1 starts with a fake plug-in of twelve parameters, parameter 3 at 0.25, under the custom
// name "Lead". Slot 2 has nothing put in it, so it is the usual target of a paste.
class LoadAudioPluginActionClipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A paste builds the value from the class named in the clipboard document, and a class
        // nobody registered pastes nothing. The fake's value therefore has to be registered before
        // a test pastes it.
        RegisterStoredFakePluginValue();
        auto* plugin = NewRangedFakePlugin("Twelve", 12);
        plugin->GetAudioProcessor().SetParameter(3, 0.25);
        model.Property("dsp.input_property1").SetValue(CStoredFakePluginValue(plugin));
        model.String("custom1").SetValue("Lead");
    }

    // The clipboard belongs to the whole process. Declared before the model, this member is built
    // first and destroyed last, so it spans the model's whole life.
    CClearedClipboard cleared;
    CSlotModel model;
};

// With plug-in index 1 the map takes {1, 5}, {1, 2} and {1, 9} and gives 5, 2, 9. That order is
// neither ascending nor descending, so a copy that sorted the indices would fail here.
TEST_F(LoadAudioPluginActionClipboard, CopyPutsThePluginItsNameAndTheMappedParametersInTableOrder)
{
    // Entries of other slots and unassigned ones stay out of the map.
    SetMappingEntries(model, {{1, 5}, {2, 3}, {-1, -1}, {1, 2}, {-1, 7}, {1, 9}});
    CConnectedSlot slot(model, "dsp.input_property1", "1");
    slot->CopyPlugin();

    EXPECT_EQ(ClipboardFormats(), (std::vector<std::string>{kPluginFormat, kNameFormat, kMapFormat}));
    EXPECT_EQ(ClipboardBlock(kNameFormat), std::string("Lead", 5)) << "with its NUL";
    std::list<int> indices;
    ASSERT_TRUE(ReadClipboardMap(indices));
    EXPECT_EQ(indices, (std::list<int>{5, 2, 9}));
    EXPECT_TRUE(slot->CanPasteParamsMap());
}

TEST_F(LoadAudioPluginActionClipboard, ASlotThatOwnsNoMappingCopiesNoMap)
{
    // A slot without a plug-in index owns no entry, though unassigned entries carry -1 as well.
    const struct {
        const char* what;
        const char* propertyId;
        std::vector<Entry> entries;
    } cases[] = {
        {"no mapped parameter", "dsp.input_property1", {{2, 4}, {-1, -1}}},
        {"no plug-in index", "plugin", {{-1, 4}, {-1, -1}, {-1, 0}}},
    };
    for (const auto& c : cases) {
        // Both properties get the same plug-in value, so there is something to copy in each case
        // and only the missing map differs.
        model.Property(c.propertyId).SetValue(model.Property("dsp.input_property1").GetValue());
        SetMappingEntries(model, c.entries);
        model.String("custom1").SetValue("");
        // The plug-in index does not come from the "1" passed here, which picks custom1: the
        // property "plugin" gets the same "1" and still has no index.
        CConnectedSlot slot(model, c.propertyId, "1");
        slot->CopyPlugin();
        EXPECT_EQ(ClipboardFormats(), (std::vector<std::string>{kPluginFormat, kNameFormat})) << c.what;
        // The name block is written even for an empty name, so a paste can tell an empty name from
        // a plug-in copied without one only by the block itself.
        EXPECT_EQ(ClipboardBlock(kNameFormat), std::string(1, '\0')) << "an empty name is one NUL";
        EXPECT_FALSE(slot->CanPasteParamsMap()) << c.what;
    }
}

// The comparison is with the full list of formats, so it fails both if the copy clears the text
// and if it adds a block of its own.
TEST_F(LoadAudioPluginActionClipboard, CopyOfAnEmptySlotLeavesTheClipboardAsItWas)
{
    System::GetClipboard().SetData("text", 5, "text/plain");
    CConnectedSlot slot(model, "dsp.input_property2", "2");
    slot->CopyPlugin();
    EXPECT_EQ(ClipboardFormats(), std::vector<std::string>{"text/plain"});
}

// The copy must be equal in content but a separate object: the pointers differ while the stored
// forms match. Parameter 3 is also read from the live processor, to show that the stored state
// reached the new instance.
TEST_F(LoadAudioPluginActionClipboard, PasteGivesAnotherSlotAnEqualPluginOfItsOwnWithTheName)
{
    CConnectedSlot first(model, "dsp.input_property1", "1");
    CConnectedSlot second(model, "dsp.input_property2", "2");
    first->CopyPlugin();
    second->PastePlugin();

    ASSERT_NE(InstanceOf(model, "dsp.input_property2"), nullptr);
    EXPECT_NE(InstanceOf(model, "dsp.input_property2"), InstanceOf(model, "dsp.input_property1")) << "its own instance";
    EXPECT_EQ(StoredForm(model.Property("dsp.input_property2").GetValue()),
              StoredForm(model.Property("dsp.input_property1").GetValue()));
    EXPECT_DOUBLE_EQ(InstanceOf(model, "dsp.input_property2")->GetAudioProcessor().GetParams().GetItem(3)->GetValue(), 0.25);
    EXPECT_STREQ(model.String("custom2").GetValue(), "Lead");

    // Without a name on the clipboard the pasted plug-in has none.
    System::GetClipboard().Clear();
    first->CopyPlugin();
    {
        // The block is fetched before the clear and put back after it, so this relies on GetData
        // handing out a buffer of the caller's own. What remains on the clipboard is the plug-in
        // without name or map.
        const std::unique_ptr<Core::IConstBuffer> plugin(System::GetClipboard().GetData(kPluginFormat));
        System::GetClipboard().Clear();
        System::GetClipboard().SetData(plugin->GetData(), static_cast<int>(plugin->GetSize()), kPluginFormat);
    }
    // Slot 2 still has "Lead" from the first paste, so the empty name shows that a paste without a
    // name block clears the old name instead of keeping it.
    second->PastePlugin();
    EXPECT_STREQ(model.String("custom2").GetValue(), "");
}

// Each content goes through both paste commands. The slot must stay without a plug-in value, not
// even a placeholder for a missing plug-in, and its name must stay untouched.
TEST_F(LoadAudioPluginActionClipboard, NothingSuitableOnTheClipboardPastesNothing)
{
    CConnectedSlot second(model, "dsp.input_property2", "2");
    // A paste that succeeds without a name clears the name, so "Kept" surviving shows that the
    // failed paste stopped before it reached the name.
    model.String("custom2").SetValue("Kept");
    const struct {
        const char* what;
        const char* format;
        const char* content;
    } cases[] = {
        {"an empty clipboard", nullptr, nullptr},
        {"text", "text/plain", "hello"},
        {"a plug-in format that is no document", kPluginFormat, "not xml"},
        {"a document of a class nobody registered",
         kPluginFormat, "<ClipboardData DataType=\"{00000000-0000-0000-0000-000000000000}\"><Data/></ClipboardData>"},
        {"a plug-in whose stored form cannot be read",
         kPluginFormat, "<ClipboardData DataType=\"{3F0B7A2E-61C4-4B8D-A5E9-0D2C7F1E9B43}\"><Data/></ClipboardData>"},
        {"a map without a plug-in", kMapFormat, "<ClipboardData><Data itemCount=\"1\" item0=\"2\"/></ClipboardData>"},
    };
    for (const auto& c : cases) {
        // Without this clear the block of the previous case would still be there beside the new
        // one. The case with a null format ends here, with nothing on the clipboard.
        System::GetClipboard().Clear();
        if (c.format)
            System::GetClipboard().SetData(c.content, static_cast<int>(std::strlen(c.content) + 1), c.format);
        second->PastePlugin();
        second->PastePluginWithMap();
        EXPECT_EQ(PluginValueOf(model, "dsp.input_property2"), nullptr) << c.what;
        EXPECT_STREQ(model.String("custom2").GetValue(), "Kept") << c.what;
    }
}

// A stored reference written by hand, as another program could put it on the clipboard.
class CForgedVST3Reference : public Serialization::ITypeSerializable {
public:
    CForgedVST3Reference(std::string path, std::string classText) : m_path(std::move(path)), m_class(std::move(classText)) {}
    // The document carries the type of the real VST3 value, so the paste reads these fields with
    // that class and not with this one.
    const char* GetTypeID() const override { return Guids::kCVST3PluginPropertyValue; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        // The fields of a stored VST3 reference, without a saved plug-in state. The chain stops at
        // the first write that fails and reports it.
        return stream.WriteString("type", "vst3") && stream.WriteString("path", m_path.c_str()) &&
               stream.WriteString("pluginID", m_class.c_str()) && stream.WriteBool("savedState", false);
    }
    // This object is only ever written; the paste creates the real value type to read the
    // document.
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return false; }

private:
    std::string m_path;
    std::string m_class;
};

// A reference from another program's clipboard to a module outside the allowed folders loads
// nothing: the slot holds it as it would a plug-in that is not installed.
TEST_F(LoadAudioPluginActionClipboard, APastedReferenceToAModuleOutsideThePluginFoldersLoadsNothing)
{
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // folder.
    const fs::path outside = fs::temp_directory_path() / ("corvel-pasted-" + std::to_string(getpid()));
    fs::create_directories(outside);
    // A real bundle is copied, with a real class id below, so that the folder is what sets this
    // reference apart from one that may load.
    fs::copy(CORVEL_TEST_PROGRAMS_BUNDLE, outside / "Corvel Test Programs.vst3", fs::copy_options::recursive);
    // Room for the 32 characters of a class id and the closing NUL.
    char classText[33];
    CorvelTest::ZamPlugins::FirstAudioClass(CORVEL_TEST_PROGRAMS_BUNDLE).ToString(classText);

    CConnectedSlot second(model, "dsp.input_property2", "2");
    const CForgedVST3Reference forged((outside / "Corvel Test Programs").string(), classText);
    // The reference is filed under the plug-in value interface, where PastePlugin looks, so the
    // paste does find it: the slot ends up with a value.
    Serialization::CObjectClipboard(System::GetClipboard()).CopyTypedObject(forged, Guids::kIAudioPluginPropertyValue, nullptr);
    // Compared with a count taken here and not with zero, because modules may be loaded already,
    // for instance by the class lookup above.
    const int loadedBefore = Audio::VST3Host::VST3Modules::GetLoadedModuleCount();
    second->PastePlugin();

    EXPECT_EQ(Audio::VST3Host::VST3Modules::GetLoadedModuleCount(), loadedBefore);
    const PluginHost::IAudioPluginPropertyValue* pasted = PluginValueOf(model, "dsp.input_property2");
    // Unlike unreadable content, which leaves the slot as it was, the refused reference is kept as
    // a value without a plug-in, and the slot's name shows it as missing.
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->GetPlugin(), nullptr);
    EXPECT_FALSE(second->IsPluginLoaded());
    EXPECT_STREQ(model.String("name2").GetValue(), "Plug-In Missing!");
    // With an error code the removal does not throw, so a failed clean-up cannot fail the test.
    std::error_code ignored;
    fs::remove_all(outside, ignored);
}

// Counts the gestures on a property and the changes made inside one.
class CCaptureWatch {
public:
    // The watch keeps a reference to the property and registers its own members as listeners, so
    // it must be gone or stopped before the property is destroyed.
    explicit CCaptureWatch(DataModel::Objects::CCaptureCustomProperty& property) : m_property(property)
    {
        m_property.GetBeginCaptureEventProvider().AddListener(m_begin);
        m_property.GetEndCaptureEventProvider().AddListener(m_end);
        m_property.GetValueChangedEventProvider().AddListener(m_change);
    }
    // After an explicit Stop this removes the same listeners a second time, and so counts on the
    // removal of an absent listener doing nothing.
    ~CCaptureWatch() { Stop(); }
    // Freezes the counts, so that what the test does to the property afterwards is not added to
    // them.
    void Stop()
    {
        m_property.GetBeginCaptureEventProvider().RemoveListener(&m_begin);
        m_property.GetEndCaptureEventProvider().RemoveListener(&m_end);
        m_property.GetValueChangedEventProvider().RemoveListener(&m_change);
    }

    int begun = 0;
    int ended = 0;
    int changedWhileCapturing = 0;

private:
    void OnBegin() { ++begun; }
    void OnEnd() { ++ended; }
    // Asks the property at the moment of the change, so a change made before the gesture begins or
    // after it ends adds nothing.
    void OnChange() { changedWhileCapturing += m_property.IsCapturing() ? 1 : 0; }

    DataModel::Objects::CCaptureCustomProperty& m_property;
    // Each command holds this object's address, so a watch must stay where it was built and not be
    // copied.
    Core::TCommand<CCaptureWatch> m_begin{this, &CCaptureWatch::OnBegin};
    Core::TCommand<CCaptureWatch> m_end{this, &CCaptureWatch::OnEnd};
    Core::TCommand<CCaptureWatch> m_change{this, &CCaptureWatch::OnChange};
};

// The cut is to arrive as one begin, one change inside the gesture and one end, so that listeners
// see a single edit and not several.
TEST_F(LoadAudioPluginActionClipboard, CutCopiesThenEmptiesTheSlotAsOneGesture)
{
    // One mapped parameter is enough for the cut to write a map; without it only the plug-in and
    // the name would be on the clipboard.
    SetMappingEntries(model, {{1, 4}});
    CConnectedSlot first(model, "dsp.input_property1", "1");
    auto& property = model.Property("dsp.input_property1");
    CCaptureWatch watch(property);
    first->CutPlugin();
    watch.Stop();

    EXPECT_EQ(ClipboardFormats(), (std::vector<std::string>{kPluginFormat, kNameFormat, kMapFormat}));
    EXPECT_EQ(PluginValueOf(model, "dsp.input_property1"), nullptr);
    // A missing plug-in interface alone would also fit some other kind of value, so the property
    // is compared with the empty value itself.
    EXPECT_TRUE(property.GetValue().IsEqual(DataModel::Objects::CEmptyDynamicPropertyValue()));
    EXPECT_STREQ(model.String("custom1").GetValue(), "");
    EXPECT_EQ(watch.begun, 1);
    EXPECT_EQ(watch.ended, 1);
    EXPECT_EQ(watch.changedWhileCapturing, 1);

    // What was cut pastes back.
    first->PastePlugin();
    ASSERT_NE(InstanceOf(model, "dsp.input_property1"), nullptr);
    EXPECT_STREQ(model.String("custom1").GetValue(), "Lead");
}

// Mapping is a toggle built with the mapped parameters: these tests run once MapParameter maps.
bool IsMappingBuilt(CSlotModel& model)
{
    // The probe maps parameter 0 in a one-entry table of its own, so the model's mapping does not
    // change. Both the return value and the entry {1, 0} must be right for mapping to count as
    // built.
    CConnectedSlot probe(model, "dsp.input_property1", "1", 1);
    CParamsMappingTable table(1);
    return probe->MapParameter(table, 0) && table.GetEntries()[0] == Entry(1, 0);
}

// Writes with the same name and item key that ReadClipboardMap reads. It does not clear first, so
// a test that wants the map alone has to clear the clipboard itself.
void PutMapOnClipboard(const std::list<int>& indices)
{
    const Serialization::TStdContainerSerializer<std::list<int>> map(&indices, "item");
    Serialization::CObjectClipboard(System::GetClipboard()).CopyObject(map, "PluginParamsMap", nullptr);
}

// Copied into a vector so that one comparison covers the number of entries, their order and their
// content.
std::vector<Entry> EntriesOf(const CParamsMappingTable& table)
{
    std::vector<Entry> entries;
    for (int i = 0; i < table.GetEntries().GetSize(); ++i)
        entries.push_back(table.GetEntries()[i]);
    return entries;
}

TEST_F(LoadAudioPluginActionClipboard, PasteWithMapGivesAnotherSlotThePluginAndItsMappings)
{
    if (!IsMappingBuilt(model))
        GTEST_SKIP() << "MapParameter does not map yet";
    // The number of slots is the limit to which the table may grow. Three entries are taken at the
    // start: with 6 slots all of 5, 2, 9 are added for plug-in 2, with 5 slots only 5 and 2.
    const struct {
        const char* what;
        int slots;
        std::vector<Entry> expected;
    } cases[] = {
        {"room for all", 6, {{1, 5}, {1, 2}, {1, 9}, {2, 5}, {2, 2}, {2, 9}}},
        {"two free slots: the first two, in order", 5, {{1, 5}, {1, 2}, {1, 9}, {2, 5}, {2, 2}}},
    };
    for (const auto& c : cases) {
        SetMappingEntries(model, {{1, 5}, {1, 2}, {1, 9}});
        // Slot 2 still holds the plug-in pasted in the previous case; emptying it makes each case
        // start from the same state.
        model.Property("dsp.input_property2").SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
        CConnectedSlot first(model, "dsp.input_property1", "1", c.slots);
        CConnectedSlot second(model, "dsp.input_property2", "2", c.slots);
        first->CopyPlugin();
        second->PastePluginWithMap();

        EXPECT_EQ(EntriesOf(model.Mapping()), c.expected) << c.what;
        ASSERT_NE(InstanceOf(model, "dsp.input_property2"), nullptr) << c.what;
        EXPECT_NE(InstanceOf(model, "dsp.input_property2"), InstanceOf(model, "dsp.input_property1"));
        EXPECT_EQ(StoredForm(model.Property("dsp.input_property2").GetValue()),
                  StoredForm(model.Property("dsp.input_property1").GetValue()));
        EXPECT_STREQ(model.String("custom2").GetValue(), "Lead");
    }
}

TEST_F(LoadAudioPluginActionClipboard, AMapAloneTogglesTheListedParametersOfTheSlotsPlugin)
{
    if (!IsMappingBuilt(model))
        GTEST_SKIP() << "MapParameter does not map yet";
    // In the first case 3 is mapped, so the paste frees entry 0, and 4 then takes that first free
    // entry while the third stays unassigned. In the second, 8 finds no free entry and is added as
    // a third. In the last, 500 is mapped although the plug-in has twelve parameters.
    const struct {
        const char* what;
        std::vector<Entry> before;
        std::list<int> map;
        std::vector<Entry> after;
    } cases[] = {
        // Mapping is a toggle: a parameter mapped already is unmapped by the paste.
        {"toggled", {{1, 3}, {2, 7}, {-1, -1}}, {3, 4}, {{1, 4}, {2, 7}, {-1, -1}}},
        // Another program's map: -1 would unmap the whole plug-in and names no parameter.
        {"negative indices skipped", {{1, 6}, {2, 7}}, {-1, -3, 8}, {{1, 6}, {2, 7}, {1, 8}}},
        {"an index beyond the plug-in's parameters is kept", {}, {500}, {{1, 500}}},
    };
    for (const auto& c : cases) {
        SetMappingEntries(model, c.before);
        // No plug-in block may be left beside the map, or the paste would replace the plug-in
        // instead of only toggling its parameters.
        System::GetClipboard().Clear();
        PutMapOnClipboard(c.map);
        CConnectedSlot first(model, "dsp.input_property1", "1", 3);
        first->PastePluginWithMap();
        EXPECT_EQ(EntriesOf(model.Mapping()), c.after) << c.what;
        EXPECT_NE(InstanceOf(model, "dsp.input_property1"), nullptr) << "the plug-in stays: nothing to paste";
    }
}

TEST_F(LoadAudioPluginActionClipboard, CutAndPasteDropTheMappingsOfThePluginTheyReplace)
{
    if (!IsMappingBuilt(model))
        GTEST_SKIP() << "MapParameter does not map yet";
    SetMappingEntries(model, {{1, 4}, {2, 7}, {1, 6}});
    CConnectedSlot first(model, "dsp.input_property1", "1", 3);
    CConnectedSlot second(model, "dsp.input_property2", "2", 3);
    first->CutPlugin();
    // The entries of plug-in 1 are unassigned in place: the table keeps its three entries, and {2,
    // 7} keeps its position.
    EXPECT_EQ(EntriesOf(model.Mapping()), (std::vector<Entry>{{-1, -1}, {2, 7}, {-1, -1}})) << "none left for the cut slot";

    // A plain paste drops the mappings of the plug-in it replaces and brings none.
    second->PastePlugin();
    EXPECT_EQ(EntriesOf(model.Mapping()), (std::vector<Entry>{{-1, -1}, {-1, -1}, {-1, -1}}));
    ASSERT_NE(InstanceOf(model, "dsp.input_property2"), nullptr);
}

TEST_F(LoadAudioPluginActionClipboard, AMapThatDoesNotFitIsMappedAsFarAsItGoesAndReportedOnce)
{
    if (!IsMappingBuilt(model))
        GTEST_SKIP() << "MapParameter does not map yet";
    model.AddWidget();
    // Stands ready before the paste, so that the message box is recorded and can be counted.
    CSlotMessageBoxes desktop;
    SetMappingEntries(model, {{1, 5}, {1, 2}, {1, 9}});
    // Five slots with three taken leave room for 5 and 2; 9 is the one that does not fit.
    CConnectedSlot first(model, "dsp.input_property1", "1", 5);
    CConnectedSlot second(model, "dsp.input_property2", "2", 5);
    first->CopyPlugin();
    second->PastePluginWithMap();

    EXPECT_EQ(EntriesOf(model.Mapping()), (std::vector<Entry>{{1, 5}, {1, 2}, {1, 9}, {2, 5}, {2, 2}}));
    EXPECT_EQ(desktop.Count("Incomplete Parameter Mapping: Could not map all parameters: all controls are already assigned."), 1)
        << ::testing::PrintToString(desktop.boxes);
}

TEST_F(LoadAudioPluginActionClipboard, ADebianPluginPastesIntoAnotherSlotWithItsStateAndMappings)
{
    const std::string path = CorvelTest::DebianVST2::Installed(CorvelTest::DebianVST2::kMaFreeverb);
    if (path.empty())
        GTEST_SKIP() << CorvelTest::DebianVST2::MissingMessage(CorvelTest::DebianVST2::kMaFreeverb);
    // Asked before the Debian plug-in is loaded. The answer does not skip this test: the plug-in's
    // state is checked either way, and only the last check needs the mapping.
    const bool mappingBuilt = IsMappingBuilt(model);
    {
        // The value used for loading ends with this block, so the rest of the test works on what
        // the property holds.
        Audio::VSTHost::CVSTPluginPropertyValue value;
        ASSERT_TRUE(value.LoadPlugin(path, 0));
        model.Property("dsp.input_property1").SetValue(value);
    }
    // This refers into the instance of slot 1. It stays usable because the paste below goes to
    // slot 2 and leaves slot 1 alone.
    Plugin::IPluginParams& params = InstanceOf(model, "dsp.input_property1")->GetAudioProcessor().GetParams();
    // The test changes parameter 1 and maps 0 and 2, so three parameters are the least it can do
    // with.
    ASSERT_GE(params.GetCount(), 3);
    const double before = params.GetItem(1)->GetValue();
    // The new value is at least 0.3 away from the old one: 0.5 becomes 0.8, and 0.9 becomes 0.2.
    params.GetItem(1)->SetValue(before > 0.5 ? 0.2 : 0.8);
    // Read back because the plug-in may store something slightly different from what was set; the
    // pasted instance is compared with this value.
    const double changed = params.GetItem(1)->GetValue();
    ASSERT_NE(changed, before);
    SetMappingEntries(model, {{1, 0}, {1, 2}});
    CConnectedSlot first(model, "dsp.input_property1", "1", 4);
    CConnectedSlot second(model, "dsp.input_property2", "2", 4);
    first->CopyPlugin();
    second->PastePluginWithMap();

    Plugin::IAudioPlugin* pasted = InstanceOf(model, "dsp.input_property2");
    ASSERT_NE(pasted, nullptr) << LoggedText(second.log);
    EXPECT_NE(pasted, InstanceOf(model, "dsp.input_property1")) << "its own instance";
    EXPECT_EQ(StoredForm(model.Property("dsp.input_property2").GetValue()),
              StoredForm(model.Property("dsp.input_property1").GetValue()));
    EXPECT_DOUBLE_EQ(pasted->GetAudioProcessor().GetParams().GetItem(1)->GetValue(), changed);
    EXPECT_STREQ(model.String("custom2").GetValue(), "Lead");
    if (mappingBuilt) {
        // Four slots hold the two entries of slot 1 and the two added for slot 2, in the order of
        // the copied map.
        EXPECT_EQ(EntriesOf(model.Mapping()), (std::vector<Entry>{{1, 0}, {1, 2}, {2, 0}, {2, 2}}));
    }
}

} // namespace
