// The settings windows the editor's menu and MIDI commands open over the example plug-in: which
// window shows on which page, what Ok and Cancel leave behind, and the reset of the preset's MIDI
// settings to the global defaults.

#include "MenuRecorder.h"
#include "SkinnedPluginTestSupport.h"

#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "audio/plugin/dialogs/DialogsTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace SkinnedPluginTesting;
using Audio::Plugin::CMIDICCSettings;
using Audio::Plugin::CPluginSettingsDialog;
using MenuTesting::CMenuRecorder;

class SkinGUISettings : public CTestFolderFixture {};

// What a settings window showed when it opened.
struct COpened {
    std::string title;
    std::string page;
    // Counts up over every opening recorded into the same object, so a test that reuses it expects
    // 1 and then 2.
    int count = 0;
};

// Clicks the middle of a button through the dialog's window, as the mouse would. The point
// therefore has to be in the dialog's client coordinates: the centre of an 80 by 24 button is (40,
// 12), and if the button's client area starts at (200, 300) in the dialog, the click goes to (240,
// 312).
void Press(CPluginSettingsDialog& dialog, GUI::IWidget& button)
{
    namespace M = Platform::Messages;
    const Core::C2DRectangle r = W::GetWindowRectangle(button.GetHandle());
    const Core::C2DPoint centre(r.size.width / 2, r.size.height / 2);
    const Core::C2DPoint at = W::ScreenToClient(dialog.GetHandle(), W::ClientToScreen(button.GetHandle(), centre));
    W::InjectMouse(dialog.GetHandle(), M::kLButtonDown, at, Platform::MouseFlags::kLeftButton, 0);
    // No button flag is passed here, since the left button is no longer held once it is released.
    W::InjectMouse(dialog.GetHandle(), M::kLButtonUp, at, 0, 0);
    W::ProcessMessages();
}

// Records the window and closes it with Ok or Cancel.
void Answer(Audio::Plugin::CAudioPluginSkinGUI& gui, COpened& opened, bool ok)
{
    // `opened` is captured by reference and must outlive the hook's last run, while `ok` is copied
    // because the hook runs after this function has returned.
    gui.SetSettingsDialogHook([&opened, ok](CPluginSettingsDialog& dialog) {
        ++opened.count;
        opened.title = Core::OrEmpty(dialog.GetTitle());
        const int selected = dialog.GetTabWidget().GetSelectedIndex();
        const std::vector<const char*> titles = dialog.GetTabTitles();
        // With no tab selected the index is out of range, and the page is recorded as an empty
        // string.
        opened.page = selected >= 0 && selected < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(selected)] : "";
        // Pressing comes last, because it closes the dialog that the title and page are read from.
        Press(dialog, ok ? dialog.GetOkButton() : dialog.GetCancelButton());
    });
}

TEST_F(SkinGUISettings, MenuItemsAndControlCommandsOpenTheirWindowOnTheirPage)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    auto& gui = *plugin.gui;
    CMenuRecorder recorder;
    gui.SetMenuPresenter(&recorder);
    // In this order: the preset window opened on a page is remembered by the menu item's opening.
    const struct {
        const char* how;
        // Menu cases set the recorder's choice right before opening the menu, so each one picks
        // its own item whatever the previous case chose.
        std::function<void()> open;
        const char* title;
        const char* page;
    } cases[] = {
        {"control output command", [&] { gui.ShowControlOutputSettings(); }, "Tone Shaper Current Preset Settings", "Control Output"},
        {"menu, remembered page", [&] { recorder.choice = {"Preset Settings..."}; gui.OpenMenu(); },
         "Tone Shaper Current Preset Settings", "Control Output"},
        {"control input command", [&] { gui.ShowControlInputSettings(); }, "Tone Shaper Current Preset Settings", "Control Input"},
        {"global settings menu", [&] { recorder.choice = {"Global Settings..."}; gui.OpenMenu(); }, "Tone Shaper Global Settings",
         "General"},
    };
    for (const auto& c : cases) {
        COpened opened;
        // The hook is installed before the window opens and answers Cancel, so that a case passes
        // no edited settings on to the next one.
        Answer(gui, opened, false);
        c.open();
        EXPECT_EQ(opened.count, 1) << c.how;
        EXPECT_EQ(opened.title, c.title) << c.how;
        EXPECT_EQ(opened.page, c.page) << c.how;
    }
    // The hook still refers to the `opened` of the last pass, which no longer exists, so it is
    // removed before anything else can open a window.
    gui.SetSettingsDialogHook({});
}

TEST_F(SkinGUISettings, OkMarksThePresetChangedWithAnUndoStepAndCancelLeavesItAlone)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    auto& gui = *plugin.gui;
    Serialization::IHistoryManager* history = gui.GetConnections().GetHistoryManager();
    ASSERT_NE(history, nullptr);
    // The starting point is an unchanged preset and a history with a single snapshot. With nothing
    // earlier to return to, CanUndo() is false, and a later true can only come from a new step.
    gui.SetChangedSincePresetLoaded(false);
    history->Clear();
    history->TakeSnapshot();
    ASSERT_FALSE(history->CanUndo());
    COpened opened;
    // Cancel is tried first: after Ok the changed flag and the undo step would already be there,
    // and nothing could be said about Cancel.
    Answer(gui, opened, false);
    gui.OpenPresetSettings();
    ASSERT_EQ(opened.count, 1);
    EXPECT_FALSE(gui.IsChangedSincePresetLoaded());
    EXPECT_FALSE(history->CanUndo());

    Answer(gui, opened, true);
    gui.OpenPresetSettings();
    ASSERT_EQ(opened.count, 2);
    EXPECT_TRUE(gui.IsChangedSincePresetLoaded()) << "even when nothing was changed";
    EXPECT_TRUE(history->CanUndo());
    gui.SetSettingsDialogHook({});
}

// The global settings: copies edited in the dialog reach the default settings and the global
// preferences file only after Ok; Cancel leaves both as they were, and the page shown last is kept.
TEST_F(SkinGUISettings, GlobalSettingsOkAppliesAndSavesCancelChangesNothing)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    ASSERT_TRUE(plugin.Open()) << plugin.Log();
    auto& gui = *plugin.gui;
    Audio::Plugin::IAudioPluginDefaultSettings* defaults = gui.GetConnections().GetDefaultSettings();
    ASSERT_NE(defaults, nullptr);
    const fs::path preferences = gui.GetConnections().GetDataPath()->GetGlobalPreferencesFile();
    // The file is removed first, so that finding it later means this test's Ok wrote it.
    fs::remove(preferences);
    const double rate = defaults->GetOutputRefreshRate();
    // The rate typed below must differ from the current one, or applying it could not be told from
    // leaving it alone.
    ASSERT_NE(rate, 35.0);
    // Cancel runs before Ok, as Ok changes the defaults and creates the file that the Cancel pass
    // expects to be untouched and absent.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "Ok" : "Cancel");
        int shown = 0;
        gui.SetSettingsDialogHook([&](CPluginSettingsDialog& d) {
            ++shown;
            EXPECT_EQ(W::GetWindowText(d.GetHandle()), "Tone Shaper Global Settings");
            // The first pass opens on page 0, moves to page 2 and cancels; the second must then
            // open on 2. The page is thus remembered even when the edits are dropped.
            EXPECT_EQ(d.GetTabWidget().GetSelectedIndex(), ok ? 2 : 0) << "the page of the last opening";
            d.SelectTab(0);
            W::ProcessMessages();
            // A failed assertion leaves only this hook, not the test, and the checks after
            // ShowGlobalSettings() still run.
            ASSERT_NE(d.GetGeneralPane().GetRateBox(), nullptr);
            DialogsTesting::TypeInto(d.GetHandle(), *d.GetGeneralPane().GetRateBox(), "35");
            d.SelectTab(2);
            W::ProcessMessages();
            // The number is set through the row's parameter instead of the mouse. Row 0 is
            // compared below with item 0 of the default output settings.
            d.GetOutputPane().GetRow(0).number->GetControl().GetParam()->SetValue(77);
            DialogsTesting::ClickWidget(d.GetHandle(), ok ? d.GetOkButton() : d.GetCancelButton());
        });
        gui.ShowGlobalSettings();
        W::ProcessMessages();
        EXPECT_EQ(shown, 1);
        EXPECT_DOUBLE_EQ(defaults->GetOutputRefreshRate(), ok ? 35.0 : rate);
        Audio::Plugin::CMIDICCSettings outputs(1);
        defaults->GetOutputCCSettings(outputs);
        // Both sides are booleans: after Ok the number must be 77, after Cancel it may be anything
        // else.
        EXPECT_EQ(outputs.GetItem(0)->GetControlNumber() == 77, ok);
        EXPECT_EQ(fs::exists(preferences), ok) << "written only after Ok";
    }
    gui.SetSettingsDialogHook({});
}

TEST_F(SkinGUISettings, ResetPresetMIDISettingsReturnsToTheGlobalDefaults)
{
    CSkinnedPlugin plugin(m_root / "bundle");
    auto& gui = *plugin.gui;
    const auto& connections = gui.GetConnections();
    Audio::Plugin::IMIDIController* controller = connections.GetMIDIController();
    ASSERT_NE(controller, nullptr);
    // Item 0 of both lists is dereferenced below, so empty lists have to stop the test here.
    ASSERT_GT(controller->GetInputSettings().GetCount(), 0);
    ASSERT_GT(controller->GetOutputSettings().GetCount(), 0);
    CMIDICCSettings defaults(controller->GetInputSettings().GetCount());
    connections.GetDefaultSettings()->GetInputCCSettings(defaults);
    Audio::Plugin::IMIDICCSetting& input = *controller->GetInputSettings().GetItem(0);
    Audio::Plugin::IMIDICCSetting& output = *controller->GetOutputSettings().GetItem(0);
    // Moving the number by 5 and inverting the switch guarantees that the input differs from its
    // default, so the reset has something visible to do.
    input.SetControlNumber(defaults.GetItem(0)->GetControlNumber() + 5);
    input.SetMIDIEnabled(!defaults.GetItem(0)->IsMIDIEnabled());
    output.SetControlNumber(output.GetControlNumber() + 7);
    connections.GetMIDIInputDefault()->SetValue(false);
    connections.GetMIDIOutputDefault()->SetValue(false);
    const int learned = input.GetControlNumber();
    Serialization::IHistoryManager& history = *connections.GetHistoryManager();
    history.Clear();
    // The snapshot is taken after the changes, which makes the altered settings the state that one
    // Undo() has to bring back.
    history.TakeSnapshot();

    gui.GetResetPresetMIDISettingsAction().Execute();

    EXPECT_EQ(input.GetControlNumber(), defaults.GetItem(0)->GetControlNumber());
    EXPECT_EQ(input.IsMIDIEnabled(), defaults.GetItem(0)->IsMIDIEnabled());
    CMIDICCSettings outputDefaults(controller->GetOutputSettings().GetCount());
    connections.GetDefaultSettings()->GetOutputCCSettings(outputDefaults);
    // `input` and `output` refer to the controller's own items, so they show the reset without
    // being fetched again.
    EXPECT_EQ(output.GetControlNumber(), outputDefaults.GetItem(0)->GetControlNumber());
    EXPECT_TRUE(connections.GetMIDIInputDefault()->GetValue());
    EXPECT_TRUE(connections.GetMIDIOutputDefault()->GetValue());
    ASSERT_TRUE(history.CanUndo());
    history.Undo();
    EXPECT_EQ(input.GetControlNumber(), learned) << "the reset is one undo step";
}

// The two helpers are static and work on plain settings lists, so no plug-in or window is needed.
TEST(SkinGUISettingsCopies, CopyTakesTheSourcesCountAndApplyStopsAtTheShorterSide)
{
    using Gui = Audio::Plugin::CAudioPluginSkinGUI;
    CMIDICCSettings source(3);
    for (int i = 0; i < 3; ++i) {
        source.GetItem(i)->SetControlNumber(10 + i);
        source.GetItem(i)->SetChannel(i + 1);
        source.GetItem(i)->SetMIDIEnabled(true);
    }
    // The copy starts with one item and must grow to the source's three.
    CMIDICCSettings copy(1);
    Gui::CopyMIDICCSettings(copy, source);
    ASSERT_EQ(copy.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.GetItem(i)->GetControlNumber(), 10 + i);
        EXPECT_EQ(copy.GetItem(i)->GetChannel(), i + 1);
        EXPECT_TRUE(copy.GetItem(i)->IsMIDIEnabled());
    }

    CMIDICCSettings shorter(2);
    // The argument order is reversed between the two: CopyMIDICCSettings takes the destination
    // first, ApplyMIDICCSettings the source. Here two of the three items fit, so item 1 gets 11
    // and the source's 12 is dropped.
    Gui::ApplyMIDICCSettings(source, shorter);
    EXPECT_EQ(shorter.GetCount(), 2) << "never resized";
    EXPECT_EQ(shorter.GetItem(1)->GetControlNumber(), 11);
    CMIDICCSettings longer(4);
    // Read before applying, because the fourth item has no counterpart in the source and must keep
    // whatever number it started with.
    const int untouched = longer.GetItem(3)->GetControlNumber();
    Gui::ApplyMIDICCSettings(source, longer);
    EXPECT_EQ(longer.GetItem(2)->GetControlNumber(), 12);
    EXPECT_EQ(longer.GetItem(3)->GetControlNumber(), untouched);
}

} // namespace
