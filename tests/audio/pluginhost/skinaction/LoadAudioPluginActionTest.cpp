// The load-plug-in action's attributes, connection and life cycle, its displayed name, the folder
// menus it shares and the paging of long menus.

#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include "audio/plugin/gui/ActionWrappers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace LoadPluginActionTesting;
using PluginHost::CLoadAudioPluginAction;

// Takes a plug-in loading action through creation from attributes, connection to a headless model
// and disconnection, and reads the outcome from its getters, the model's strings and the message
// log. Create parses the attributes, so most parsed settings can be checked at once; Connect then
// looks up the objects they name and starts following them. Model and log outlive a single action,
// so tests that create several clear the log where earlier messages would confuse a check. Menu
// sharing and paging are tested apart from this path, through the factory and a static helper.
class LoadAudioPluginAction : public CLoadPluginActionFixture {
public:
    // Gives the menu items of the paging test a method to point at. It must be public: a test
    // class derived from this one could not form the member pointer through this class's name if
    // it were protected.
    void Noop() {}

protected:
    // The minimal attributes: the plug-in property alone.
    static Containers::CNamedAttributes PropertyOnly(const char* propertyId = Ids::kPlugin)
    {
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("plugin_property_id", propertyId);
        return attributes;
    }
    // The added newline makes the text run to the end of a logged line, so a longer message does
    // not match; the start of the line is not checked.
    bool LogHas(const std::string& line) const { return Messages().find(line + "\n") != std::string::npos; }
};

TEST_F(LoadAudioPluginAction, InputPropertyIndexComesFromTheDigitsOfThePropertyIdentifier)
{
    // -1 means that no index was found. All trailing digits count, so "dsp.input_property12" gives
    // 12 and not 2.
    const struct {
        const char* id;
        int index;
    } cases[] = {
        {"dsp.input_property3", 3}, {"dsp.input_property12", 12}, {"dsp.input_property", -1},
        {"plugin", -1},             {"", -1},                      {"dsp.input_property-1", -1},
    };
    for (const auto& c : cases) {
        // The property must be in the model before Connect looks it up, and the index is read only
        // after that.
        model.AddProperty(c.id);
        Create(PropertyOnly(c.id));
        Connect();
        EXPECT_EQ(action->GetInputPropertyIndex(), c.index) << c.id;
    }
}

TEST_F(LoadAudioPluginAction, AttributeDefaults)
{
    Create(PropertyOnly());
    EXPECT_STREQ(action->GetSampleRateParamId().GetString(), "dsp.sample_rate");
    EXPECT_STREQ(action->GetNoPluginString().GetString(), "No Plug-in");
    EXPECT_TRUE(action->IsCopyPasteEnabled());
    EXPECT_EQ(action->GetMappingSlotCount(), 0u);
    EXPECT_EQ(action->GetDirectoryMenu(), nullptr);

    // Present but empty: the sample rate keeps its default, the no-plug-in text becomes empty.
    Containers::CNamedAttributes attributes = PropertyOnly();
    attributes.SetAttribute("sample_rate_param_id", "");
    attributes.SetAttribute("no_plugin_string", "");
    attributes.SetAttribute("plugin_name_string_id", Ids::kName);
    Create(attributes);
    EXPECT_STREQ(action->GetSampleRateParamId().GetString(), "dsp.sample_rate");
    // The old text shows that Connect really writes the empty string; a name that began empty
    // would prove nothing.
    model.String(Ids::kName).SetValue("stale");
    EXPECT_TRUE(Connect()) << Messages();
    EXPECT_EQ(model.Text(Ids::kName), "");
}

TEST_F(LoadAudioPluginAction, CopyPasteIsOffOnlyForFalseAndZero)
{
    // The comparison is exact and case-sensitive: "FALSE", "no" and an empty text all leave copy
    // and paste on.
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {{"false", false}, {"0", false}, {"no", true}, {"", true}, {"true", true}, {"FALSE", true}};
    for (const auto& c : cases) {
        Containers::CNamedAttributes attributes = PropertyOnly();
        attributes.SetAttribute("enable_copy_paste", c.text);
        Create(attributes);
        EXPECT_EQ(action->IsCopyPasteEnabled(), c.enabled) << '"' << c.text << '"';
    }
}

TEST_F(LoadAudioPluginAction, ListsKeepEmptyEntriesAndAnEmptyIdentifierIsReported)
{
    // Both named parameters exist, so the empty middle entry of "a;;b" is the only one of the list
    // that cannot be found.
    model.AddParam("a");
    model.AddParam("b");
    Containers::CNamedAttributes attributes = PropertyOnly();
    attributes.SetAttribute("mapping_parameters_ids", "a;;b");
    attributes.SetAttribute("midi_input_ports", "In A;;In C");
    // An empty attribute gives an empty list, not a list with one empty entry.
    attributes.SetAttribute("midi_output_ports", "");
    Create(attributes);
    EXPECT_EQ(action->GetMappingSlotCount(), 3u);
    ASSERT_EQ(action->GetMIDIInputPorts().size(), 3u);
    EXPECT_STREQ(action->GetMIDIInputPorts()[1].GetString(), "");
    EXPECT_STREQ(action->GetMIDIInputPorts()[2].GetString(), "In C");
    EXPECT_TRUE(action->GetMIDIOutputPorts().empty());

    EXPECT_TRUE(Connect());
    int emptyEntries = 0;
    // The message normally starts with the identifier, so an empty one leaves the bare colon. Each
    // match adds one to the count.
    for (const auto& message : log.GetMessages())
        emptyEntries += std::string(message.text.GetString()) == ": Unknown identifier (object does not exist).";
    EXPECT_EQ(emptyEntries, 1) << Messages();
}

TEST_F(LoadAudioPluginAction, ConnectNeedsThePropertyTheSampleRateAndAlive)
{
    const char* required[] = {Ids::kPlugin, "dsp.sample_rate", "alive"};
    for (const char* id : required) {
        CHeadlessModel& objects = model;
        Create();
        log.Clear();
        // Connecting with everything in place first ties the failure below to the one object
        // removed.
        EXPECT_TRUE(Connect()) << Messages();
        objects.Remove(id);
        log.Clear();
        EXPECT_FALSE(Connect()) << "without " << id;
        EXPECT_TRUE(LogHas(std::string(id) + ": Unknown identifier (object does not exist).")) << Messages();
        // Put back for the next case.
        if (std::string(id) == Ids::kPlugin)
            objects.AddProperty(id);
        else
            objects.AddParam(id, std::string(id) == "alive" ? 1.0 : 44100.0);
    }
}

TEST_F(LoadAudioPluginAction, WrongTypesAreReportedAndTheRestStillWorks)
{
    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("plugin_name_string_id", Ids::kError); // a number, not a string
    attributes.SetAttribute("plugin_loaded_param_id", "nowhere");
    Create(attributes);
    PointAtFakePlugin();
    // Neither the name string nor the loaded parameter is required, so a bad identifier for them
    // is logged without failing the connection.
    EXPECT_TRUE(Connect());
    EXPECT_TRUE(LogHas(std::string(Ids::kError) + ": Unknown object identifier (wrong object type).")) << Messages();
    EXPECT_TRUE(LogHas("nowhere: Unknown identifier (object does not exist).")) << Messages();
    EXPECT_EQ(model.Param(Ids::kError).GetValue(), 0.0);
}

TEST_F(LoadAudioPluginAction, ConnectTwiceIsConnectOnceAndWithoutALogNothingIsReported)
{
    Create();
    PointAtFakePlugin("Twice");
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connect());
    EXPECT_EQ(model.Text(Ids::kName), "Twice");
    // One listener: a change after two connections is followed once, and disconnecting stops it.
    model.String(Ids::kName).SetValue("");
    // The name was just cleared, so the text expected next must come from the action reacting to
    // this change.
    PointAtMissingPlugin();
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");
    action->Disconnect();
    PointAtFakePlugin("After");
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");

    Containers::CNamedAttributes attributes = Attributes();
    attributes.SetAttribute("plugin_name_string_id", "nowhere");
    Create(attributes);
    // The log has to be taken away before Connect, which would otherwise report the unknown
    // "nowhere".
    action->SetMessageLog(nullptr);
    log.Clear();
    Connect();
    EXPECT_EQ(log.GetMessagesCount(), 0);
}

TEST_F(LoadAudioPluginAction, AModelWithoutGlobalPreferencesIsNotReported)
{
    // A plug-in without a global model gives its skins no "global": the skin must still load.
    ASSERT_EQ(model.GetObject("global"), nullptr);
    Create();
    PointAtFakePlugin();
    EXPECT_TRUE(Connect()) << Messages();
    EXPECT_EQ(Messages().find("global"), std::string::npos) << Messages();
}

TEST_F(LoadAudioPluginAction, SetMessageLogReturnsThePreviousLog)
{
    Create();
    CoreUtilities::CMemMessageLog other;
    EXPECT_EQ(action->SetMessageLog(&other), &log);
    // Passing null also detaches the local log, which is destroyed at the end of this test while
    // the action belongs to the fixture.
    EXPECT_EQ(action->SetMessageLog(nullptr), &other);
}

TEST_F(LoadAudioPluginAction, ShownNameFollowsThePluginAndTheCustomName)
{
    Create();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(model.Text(Ids::kName), "No Plug-in");

    // The order of precedence is the missing-plug-in text, then a non-empty custom name, then the
    // plug-in's own name. Clearing the custom name brings "Reverb" back.
    PointAtFakePlugin("Reverb");
    EXPECT_EQ(model.Text(Ids::kName), "Reverb");
    model.String(Ids::kCustomName).SetValue("Lead");
    EXPECT_EQ(model.Text(Ids::kName), "Lead");
    model.String(Ids::kCustomName).SetValue("");
    EXPECT_EQ(model.Text(Ids::kName), "Reverb");

    PointAtMissingPlugin("Gone");
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");
    // A custom name does not hide that the plug-in is missing.
    model.String(Ids::kCustomName).SetValue("Lead");
    EXPECT_EQ(model.Text(Ids::kName), "Plug-In Missing!");
}

TEST_F(LoadAudioPluginAction, ActionsWithTheSameFoldersShareOneSelectMenu)
{
    auto withFolders = [](const char* folder) {
        Containers::CNamedAttributes attributes;
        attributes.SetAttribute("plugin_property_id", Ids::kPlugin);
        attributes.SetAttribute("load_save_object_id", Ids::kPlugin);
        attributes.SetAttribute("load_save_directories", folder);
        attributes.SetAttribute("load_save_file_types", "*.preset");
        attributes.SetAttribute("unrelated", "x");
        return attributes;
    };
    std::unique_ptr<AppEngine::ICustomAction> first(factory.CreateAction(withFolders("/tmp/a")));
    std::unique_ptr<AppEngine::ICustomAction> second(factory.CreateAction(withFolders("/tmp/a")));
    std::unique_ptr<AppEngine::ICustomAction> other(factory.CreateAction(withFolders("/tmp/b")));
    // Hands out the pointer without taking a reference, so the counts checked below are not
    // disturbed. The cast to a reference throws if the factory made another type.
    auto menuOf = [](const std::unique_ptr<AppEngine::ICustomAction>& action) {
        return dynamic_cast<CLoadAudioPluginAction&>(*action).GetDirectoryMenu();
    };
    ASSERT_NE(menuOf(first), nullptr);
    EXPECT_EQ(menuOf(first), menuOf(second));
    EXPECT_NE(menuOf(first), menuOf(other));
    // The cache's reference and one per action.
    EXPECT_EQ(menuOf(first)->GetRefCount(), 3);
    EXPECT_STREQ(menuOf(first)->Get()->menu.GetTitle(), "Select");

    first.reset();
    // One user has gone: the cache and the second action remain, which makes two.
    ASSERT_EQ(menuOf(second)->GetRefCount(), 2);
    second.reset();
    // The last user took the menu out of the cache: a new action builds a new one.
    std::unique_ptr<AppEngine::ICustomAction> again(factory.CreateAction(withFolders("/tmp/a")));
    // Two again, the cache and the new action; a stale entry would have shown up in the count. The
    // menu for the other folder is untouched.
    EXPECT_EQ(menuOf(again)->GetRefCount(), 2);
    EXPECT_EQ(menuOf(other)->GetRefCount(), 2);
}

TEST_F(LoadAudioPluginAction, LongListsGoIntoPagesTitledAfterTheirFirstItem)
{
    struct SPage {
        GUI::CMenu* menu;
        std::string title;
    };
    // Seven items are added in each case. A page size of 3 gives pages of 3, 3 and 1, a size of 7
    // fills exactly one page, and zero or a negative size turns paging off.
    const struct {
        int pageSize;
        std::vector<int> pageCounts; // empty: every item in the menu itself
    } cases[] = {{3, {3, 3, 1}}, {7, {7}}, {0, {}}, {-1, {}}};
    for (const auto& c : cases) {
        GUI::CMenu menu("Plug-in");
        // Carries the current page from one call to the next, since the helper takes it by
        // reference; it starts as null for each menu and stays null without paging.
        GUI::CMenu* page = nullptr;
        std::vector<SPage> pages;
        for (int i = 0; i < 7; ++i) {
            auto* item = new DataModel::Objects::TActionWrapper<LoadAudioPluginAction>(this, &LoadAudioPluginAction::Noop);
            item->GetActionInfo().SetName(("Item " + std::to_string(i)).c_str());
            CLoadAudioPluginAction::AddItemWithOverflow(menu, *item, true, page, c.pageSize);
            // A changed pointer means that a new page was begun. Its title is copied at that
            // moment, when the page holds only its first item.
            if (page && (pages.empty() || pages.back().menu != page))
                pages.push_back({page, page->GetTitle()});
        }
        ASSERT_EQ(pages.size(), c.pageCounts.size()) << "page size " << c.pageSize;
        // Index of the page's first item. With pages of 3, 3 and 1 it runs 0, 3, 6, so the last
        // title is "Item 6 ...".
        int first = 0;
        for (size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].menu->GetItemCount(), c.pageCounts[p]);
            EXPECT_EQ(pages[p].title, "Item " + std::to_string(first) + " ...");
            first += c.pageCounts[p];
        }
        // The menu itself holds the pages instead of the items: three entries for a size of 3, one
        // for a size of 7, and all seven items without paging.
        EXPECT_EQ(menu.GetItemCount(), pages.empty() ? 7 : static_cast<int>(pages.size())) << "page size " << c.pageSize;
    }
}

// The skin's pre-parse pass connects the action to a model that finds nothing, only to learn which
// objects it names: every one is asked for, and the action is left as it was.
TEST_F(LoadAudioPluginAction, APreParseConnectionAsksForEveryNamedObject)
{
    class CRecordingModel : public AppEngine::IAppModelConnect {
    public:
        Runtime::IDynamicObject* GetObject(const char* id) override
        {
            // A null identifier is stored as empty text, because a std::string cannot be built
            // from null. The set merges repeated requests, so count is 1 however often an object
            // is asked for.
            asked.insert(id ? id : "");
            return nullptr;
        }
        System::IThreadInvoker* GetThreadInvoker() override { return nullptr; }
        System::ITimerProvider* GetTimerProvider() override { return nullptr; }
        std::set<std::string> asked;
    };
    CRecordingModel prePass;
    Create();
    action->SetMessageLog(nullptr);
    // The connection fails for want of the required objects, yet the lookups must not stop at the
    // first one missing, or the later identifiers would never be recorded.
    EXPECT_FALSE(action->Connect(prePass));
    // Disconnect has to cope with a connection that did not succeed.
    action->Disconnect();
    for (const char* id : {Ids::kPlugin, "dsp.sample_rate", "dsp.max_block_size", "alive", "corvelUI.widget", "global",
                           Ids::kName, Ids::kCustomName, Ids::kError, Ids::kLoaded, Ids::kBypass, Ids::kShowEditor,
                           Ids::kEditorX, Ids::kEditorY, Ids::kTrackUndo, Ids::kAlwaysOnTop, Ids::kVSTPath, Ids::kMessage,
                           Ids::kMapping, Ids::kMIDIRouting, "slot0", "slot_name1", "slot_enabled1"})
        EXPECT_EQ(prePass.asked.count(id), 1u) << id;
    EXPECT_FALSE(action->IsPluginLoaded());
    EXPECT_EQ(log.GetMessagesCount(), 0);
}

} // namespace
