// A plug-in GUI with hand-filled connections builds a skin: only what the skin refers to is
// published, with the GUI's own actions and values among the plug-in's objects.

#include "GUITestSupport.h"

#include "audio/plugin/midi/MIDICCController.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "datamodel/values/CaptureObjects.h"
#include "serialization/UndoHistory.h"
#include "support/TestFonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
using DataModel::Objects::IConstAction;
using DataModel::Objects::IConstCaptureParam;
using DataModel::Objects::IConstStringInfo;
using Plugin::CAudioPluginSkinGUI;
using GUITesting::CTestSkinWidget;

// The skin's elements make fonts: the machine's fonts never decide what a test sees.
const auto* const kPinnedFonts = ::testing::AddGlobalTestEnvironment(new CorvelTest::CPinnedFontsEnvironment);

// A presets manager without any presets, there to be connected and asked for its change event. The
// fixture gives only GetPresetChangedEventProvider a default action. gMock has no built-in default
// for a method that returns a reference, so a test that makes the GUI call GetUserPresets or its
// siblings must add an ON_CALL first.
class CNoPresets : public Plugin::IPresetsManager {
public:
    MOCK_METHOD(Plugin::IPresets&, GetFactoryPresets, (), (override));
    MOCK_METHOD(Plugin::IPresetsFolder&, GetFactoryPresetsFolder, (), (override));
    MOCK_METHOD(Plugin::IPresets&, GetUserPresets, (), (override));
    MOCK_METHOD(Plugin::IPresetsFolder&, GetUserPresetsFolder, (), (override));
    MOCK_METHOD(void, RescanUserPresets, (), (override));
    MOCK_METHOD(Core::CCharString, GetCurrentPresetName, (), (const, override));
    MOCK_METHOD(Core::CCharString, GetCurrentPresetPath, (), (const, override));
    MOCK_METHOD(int, GetCurrentPresetIndex, (), (const, override));
    MOCK_METHOD(void, SelectPreviousPreset, (), (override));
    MOCK_METHOD(void, SelectNextPreset, (), (override));
    MOCK_METHOD(Core::IEventProvider&, GetPresetChangedEventProvider, (), (override));
    MOCK_METHOD(void, SetCurrentPresetPath, (const char*), (override));
    MOCK_METHOD(bool, SavePresetFile, (const char*, const char*), (override));
    MOCK_METHOD(bool, LoadPresetFile, (const char*, const char*), (override));
    MOCK_METHOD(bool, SaveDefaultPreset, (), (override));
    MOCK_METHOD(bool, LoadInitPreset, (), (override));
    MOCK_METHOD(void, DeleteDefaultPreset, (), (override));
};

// Refers to the zoom, to actions of the GUI (one only through its ".enabled" companion), to the
// preset values, to the setup of input 1 and of the next-preset trigger, and to a MIDI setting.
constexpr const char* kSkin = R"(<SKIN>
  <INVISIBLE_PARAM_KNOB param_id="gui.zoom" width="20" height="20"/>
  <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="LoadPreset" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="Undo" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="ResetPresetMIDISettings" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="Show_dsp.input1_ControlSetup" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="Show_NextPreset_ControlSetup" width="10" height="10"/>
  <PARAM_TEXT param_id="OpenPresetsMenu.enabled"/>
  <PARAM_TEXT param_id="current_preset.modified"/>
  <TOOLTIP string_id="current_preset.name"/>
  <INVISIBLE_PARAM_KNOB param_id="midi.input1.cc" width="10" height="10"/>
</SKIN>
)";

// The same skin without what needs a presets manager or a MIDI controller: a skin that names an
// object the plug-in does not publish fails to load.
constexpr const char* kSkinWithoutOptional = R"(<SKIN>
  <INVISIBLE_PARAM_KNOB param_id="gui.zoom" width="20" height="20"/>
  <INVISIBLE_ACTION_BUTTON action_id="OpenMenu" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="Undo" width="10" height="10"/>
  <INVISIBLE_ACTION_BUTTON action_id="ResetPresetMIDISettings" width="10" height="10"/>
  <PARAM_TEXT param_id="OpenPresetsMenu.enabled"/>
</SKIN>
)";

// Writes the text to a file and returns its path, as the widget loads skins by path only. The
// process id in the folder name keeps test processes running side by side apart; within one
// process the same name is overwritten.
std::string WriteSkin(const char* name, const char* text)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("corvel-gui-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anyone reads it.
    std::ofstream(path) << text;
    return path.string();
}

// The plug-in side of a GUI, filled by hand: MIDI settings for three inputs and one output, an
// undo history and, when asked, a presets manager.
class SkinGUI : public ::testing::Test {
protected:
    // Has to come before Build, since the connections decide which objects can be published. The
    // history is connected in every case; the two flags cover what a plug-in may lack.
    void Connect(bool withPresets, bool withMIDI)
    {
        connections.historyManager = &history;
        connections.presetsManager = nullptr;
        if (withPresets)
            connections.presetsManager = &presets;
        connections.midiController = nullptr;
        if (withMIDI)
            connections.midiController = &midi;
        // Last, so that the GUI is handed a record whose pointers are all set.
        gui.SetConnections(&connections);
    }
    // The default skin names preset and MIDI objects and therefore goes with Connect(true, true).
    // After Connect(false, false) pass kSkinWithoutOptional.
    bool Build(const char* skin = kSkin)
    {
        gui.SetSkinFilePath(WriteSkin("fixture.xml", skin).c_str());
        return gui.BuildSkin(nullptr);
    }
    // Collected in a set so that comparisons don't depend on the order of publishing. The iterator
    // belongs to the caller, hence the unique_ptr.
    std::set<std::string> Names()
    {
        std::set<std::string> names;
        std::unique_ptr<Containers::IConstValueIterator<const char*>> it{widget.GetSkinModel().GetObjects().CreateNamesIterator()};
        for (it->First(); !it->IsDone(); it->Next())
            names.insert(it->GetValue());
        return names;
    }
    // Looks an object up as a skin element would, by id and interface, and gives null for an id
    // the model does not have. The cast relies on GetInterface being asked for the Guid of the
    // same I.
    template <class I>
    I* Find(const char* id)
    {
        Runtime::IDynamicObject* entry = widget.GetSkinModel().GetObjects().GetObject(id);
        return entry ? static_cast<I*>(entry->GetInterface(Runtime::TGuidOf<I>::Get())) : nullptr;
    }
    // Joins the logged errors, one to a line and without warnings or notes, to serve both as a
    // failure message and as a value that should be empty.
    std::string Errors()
    {
        std::string text;
        for (const auto& message : widget.GetLog().GetMessages())
            if (message.type == Core::IMessageLog::kError)
                text += std::string(message.text.GetString()) + "\n";
        return text;
    }

    // The plug-in side outlives the GUI.
    Plugin::CGUIConnections connections;
    Serialization::CIncrementalHistoryManager history{nullptr};
    Core::CEventProvider presetChanged;
    ::testing::NiceMock<CNoPresets> presets;
    // The member exists for its initializer. Members are built in the order of declaration, so the
    // mock can answer with presetChanged before gui is built, and the reference it returns is to
    // an object that already exists.
    const bool presetEvents = [this] {
        ON_CALL(presets, GetPresetChangedEventProvider()).WillByDefault(::testing::ReturnRef(presetChanged));
        return true;
    }();
    Plugin::CMIDIController midi{3, 1};
    // Declared before gui, which keeps a reference to it, and so destroyed after it.
    CTestSkinWidget widget;
    CAudioPluginSkinGUI gui{widget};
};

TEST_F(SkinGUI, SkinGetsExactlyTheObjectsItRefersTo)
{
    Connect(true, true);
    ASSERT_TRUE(Build()) << Errors();
    EXPECT_EQ(Errors(), "");
    // The skin names OpenPresetsMenu only through its ".enabled" companion, yet the action itself
    // is expected as well. Inputs 2 and 3 of the controller are absent because the skin mentions
    // input 1 only.
    const std::set<std::string> expected = {
        "gui.zoom",          "OpenMenu",  "LoadPreset", "Undo", "ResetPresetMIDISettings", "Show_dsp.input1_ControlSetup",
        "Show_NextPreset_ControlSetup", "OpenPresetsMenu", "OpenPresetsMenu.enabled", "current_preset.modified",
        "current_preset.name", "midi.input1.cc",
        // Published with every MIDI controller: skins set its refresh period through it.
        "midi.last_message"};
    EXPECT_EQ(Names(), expected);
    // One for input 1 and one for the next-preset trigger, the two setup ids in the skin.
    EXPECT_EQ(gui.GetControlSetupActionsCount(), 2u);

    auto* zoom = Find<IConstCaptureParam>("gui.zoom");
    ASSERT_NE(zoom, nullptr);
    // The zoom is in percent: it starts at 100 and may go from 70 to 200.
    EXPECT_EQ(zoom->GetValue(), 100);
    EXPECT_EQ(zoom->GetInfo().GetMin(), 70);
    EXPECT_EQ(zoom->GetInfo().GetMax(), 200);
    // Compares addresses: the model must publish the GUI's own action objects, since a copy would
    // have a running state of its own.
    EXPECT_EQ(Find<IConstAction>("OpenMenu"), &gui.GetOpenMenuAction());
    EXPECT_EQ(Find<IConstAction>("Undo"), gui.GetUndoAction());
    EXPECT_EQ(Find<IConstCaptureParam>("OpenPresetsMenu.enabled")->GetValue(), 1);

    // Fetched before the change on purpose: a skin element keeps such a pointer, so the published
    // object itself has to follow the GUI's state.
    auto* modified = Find<IConstCaptureParam>("current_preset.modified");
    gui.SetChangedSincePresetLoaded(true);
    EXPECT_EQ(modified->GetValue(), 1);
    auto* name = Find<DataModel::TIConstCaptureObject<const char*, IConstStringInfo>>("current_preset.name");
    ASSERT_NE(name, nullptr);
    gui.SetCurrentPresetName("Warm");
    EXPECT_STREQ(name->GetValue(), "Warm");
    EXPECT_STREQ(name->GetInfo().GetName(), "Preset Name");
}

TEST_F(SkinGUI, ZoomWritesAreRangeChecked)
{
    Connect(false, false);
    ASSERT_TRUE(Build(kSkinWithoutOptional)) << Errors();
    auto* zoom = Find<DataModel::Objects::ICaptureParam>("gui.zoom");
    ASSERT_NE(zoom, nullptr);
    zoom->SetValue(150);
    // 150 percent with the scale factor left alone gives 1.5.
    EXPECT_DOUBLE_EQ(gui.GetEffectiveScale(), 1.5);
    // 50 lies below the minimum of 70 and 250 above the maximum of 200. NaN compares false with
    // everything, so a check that only asks "below or above" would let it in. A refused write
    // leaves 150 in place; it is not clamped to the nearer limit.
    for (double refused : {50.0, 250.0, std::nan("")})
        zoom->SetValue(refused);
    EXPECT_EQ(zoom->GetValue(), 150);
}

TEST_F(SkinGUI, MissingConnectionsRemoveOnlyTheirRows)
{
    // Without presets manager and MIDI controller: no preset actions or values, no setup actions.
    Connect(false, false);
    ASSERT_TRUE(Build(kSkinWithoutOptional)) << Errors();
    // Undo stays because the history is still connected, and the reset of the MIDI settings stays
    // even without a controller.
    const std::set<std::string> expected = {"gui.zoom", "OpenMenu", "Undo", "ResetPresetMIDISettings", "OpenPresetsMenu",
                                            "OpenPresetsMenu.enabled"};
    EXPECT_EQ(Names(), expected);
    EXPECT_EQ(gui.GetControlSetupActionsCount(), 0u);
}

TEST_F(SkinGUI, RebuildKeepsALoadedSkinAndAChangedScaleRebuildsIt)
{
    Connect(true, true);
    ASSERT_TRUE(Build());
    EXPECT_EQ(widget.opens, 1);
    const int loads = widget.loads;
    // Same path and same scale, so the widget's IsSkinLoaded answers true and neither a load nor a
    // window opening may follow.
    EXPECT_TRUE(gui.BuildSkin(nullptr));
    EXPECT_EQ(widget.loads, loads);
    EXPECT_EQ(widget.opens, 1);

    // The widget remembers the scale of its last load, 1.0 here. With 2.0 IsSkinLoaded answers
    // false and exactly one more load is due.
    gui.SetScaleFactor(2.0);
    EXPECT_TRUE(gui.BuildSkin(nullptr));
    EXPECT_EQ(widget.loads, loads + 1);
    EXPECT_EQ(gui.GetControlSetupActionsCount(), 2u); // one set, not two
}

TEST_F(SkinGUI, UnreadableSkinPublishesNothingAndLeavesTheGUIReady)
{
    Connect(true, true);
    GUITesting::CCountingCommand sizeChanged;
    gui.GetSizeChangedEventProvider().AddListener(&sizeChanged);
    // PreParseSkin returns null for a file it cannot read, so the build has to stop before
    // anything is published.
    gui.SetSkinFilePath("/nonexistent/skin.xml");
    EXPECT_FALSE(gui.BuildSkin(nullptr));
    // A failed build must still end the GUI's busy state, or it would stay unready for the next
    // attempt.
    EXPECT_TRUE(gui.IsReady());
    EXPECT_EQ(sizeChanged.count, 0) << "no window, no size to tell of";
    EXPECT_TRUE(Names().empty());
    gui.GetSizeChangedEventProvider().RemoveListener(&sizeChanged);
}

TEST_F(SkinGUI, AsynchronousActionsRunOnTheSkinsThreadWithTheirNames)
{
    struct Named {
        IConstAction* action;
        const char* name;
    } names[] = {
        {&gui.GetOpenMenuAction(), ""},
        {&gui.GetResetPresetMIDISettingsAction(), ""},
        {&gui.GetOpenPresetsMenuAction(), "Presets"},
        {&gui.GetSavePresetAction(), "Save As..."},
        {&gui.GetOpenWebsiteAction(), "Check for Updates"},
        {&gui.GetDisplayAboutAction(), "About"},
    };
    // OrEmpty makes a null name equal to "", so the two unnamed actions may report either.
    for (const Named& n : names)
        EXPECT_STREQ(Core::OrEmpty(n.action->GetInfo().GetName()), n.name);

    GUITesting::CCountingCommand running;
    gui.GetOpenMenuAction().GetRunningChangedEventProvider().AddListener(&running);
    gui.GetOpenMenuAction().Execute();
    // The second run joins the first while that is still queued, so no new announcement is made.
    // Running the queue then brings the second one, for the end: 1 before RunPending, 2 after it.
    gui.GetOpenMenuAction().Execute();
    EXPECT_EQ(running.count, 1);
    widget.GetQueue().RunPending();
    EXPECT_EQ(running.count, 2);
    gui.GetOpenMenuAction().GetRunningChangedEventProvider().RemoveListener(&running);
}

// A menu opened from a MIDI trigger while the editor closes: the GUI goes with the work queued.
TEST(SkinGUIThreads, GUIDestroyedWithWorkQueuedFromAnotherThread)
{
    CTestSkinWidget widget;
    auto gui = std::make_unique<CAudioPluginSkinGUI>(widget);
    // Fills the queue from a thread that does not own the invoker, as a MIDI trigger would.
    std::thread trigger([&] {
        for (int i = 0; i < 50; ++i)
            gui->GetNextPresetAction().Execute();
    });
    // Joined before the reset: Execute must not overlap the destructor. What the test leaves open
    // is the work already queued.
    trigger.join();
    EXPECT_GT(widget.GetQueue().GetQueued(), 0u);
    gui.reset();
    // The commands outlive the GUI in the widget's queue and run here without it, so they must not
    // reach into the destroyed object. The count shows that they were still there to run.
    EXPECT_GT(widget.GetQueue().RunPending(), 0);
}

} // namespace
