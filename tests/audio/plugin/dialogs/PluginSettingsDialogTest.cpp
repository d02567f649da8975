// The plug-in settings dialog: its pages in each mode, its size and buttons, Ok against Cancel,
// Escape and the close box, and the page it remembers.

#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "audio/plugin/MIDICCTestSupport.h"
#include "DialogsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Corvel;
using namespace DialogsTesting;
using Audio::Plugin::CPluginSettingsDialog;
using Audio::Plugin::Testing::PrintXml;

namespace {

// Joins the titles in tab order with "|". A dialog without pages gives an empty text, which the
// case with no pages relies on.
std::string Titles(const CPluginSettingsDialog& dialog)
{
    std::string all;
    for (const char* title : dialog.GetTabTitles())
        all += std::string(all.empty() ? "" : "|") + title;
    return all;
}

// Builds a dialog in one of its two modes from values the fixture owns, and leaves it created but
// not yet shown.
struct CSettingsDialogFixture {
    CSettingsDialogFixture(bool presetMode, bool skinChoice, int inputs = 2, int outputs = 1)
        : refreshRate(20.0), useGlobalSkin(true), useGlobalInput(false), useGlobalOutput(false), skinPath("")
    {
        for (int i = 0; i < inputs; ++i) {
            AddParam(inputParams, i == 0 ? "Gain" : "Cutoff", 0.0, 2.0);
            inputSettings.Add(std::make_unique<Audio::Plugin::CMIDICCSetting>());
        }
        for (int i = 0; i < outputs; ++i) {
            AddParam(outputParams, "Peak", 0.0, 1.0);
            outputSettings.Add(std::make_unique<Audio::Plugin::CMIDICCSetting>());
        }
        // The mode is expressed only through null pointers: global settings pass the refresh rate
        // and none of the three "use global" values, preset settings the reverse. The dialog keeps
        // working on the fixture's members, so these must outlive it.
        dialog = std::make_unique<CPluginSettingsDialog>(
            message, skinPath, inputParams, inputSettings, outputParams, outputSettings, presetMode ? nullptr : &refreshRate,
            presetMode ? &useGlobalSkin : nullptr, presetMode ? &useGlobalInput : nullptr, presetMode ? &useGlobalOutput : nullptr);
        // Called before Create, so the choice is known when the window is made. In preset mode it
        // decides whether there is a General page at all.
        dialog->ShowSkinSettings(skinChoice);
        EXPECT_TRUE(dialog->Create(nullptr));
        dialog->SetTitle(presetMode ? "Tone Shaper Current Preset Settings" : "Tone Shaper Global Settings");
        W::ProcessMessages();
    }
    // Shows the dialog modal, plays the user's steps and answers whether it closed with Ok (false
    // also when it is still up).
    bool Run(std::function<void()> steps)
    {
        // Set by the callback, which may run during the steps or only while messages are processed
        // after them.
        bool closed = false;
        // ShowModal returns while the dialog is still up, which is why the steps can be played
        // after it. If it refuses, no step is played.
        if (!dialog->ShowModal([&] { closed = true; }))
            return false;
        steps();
        W::ProcessMessages();
        // The result alone would not tell a cancelled dialog from an open one, and the flag alone
        // would not tell Ok from Cancel, so both are needed.
        return closed && dialog->GetResult();
    }

    Audio::Plugin::CMIDICCMessage message;
    CParams inputParams, outputParams;
    CSettings inputSettings, outputSettings;
    Core::TValue<double> refreshRate;
    Core::TValue<bool> useGlobalSkin, useGlobalInput, useGlobalOutput;
    DataModel::CCaptureText skinPath;
    // Declared last so that the dialog is destroyed before the values, parameters and settings it
    // was given.
    std::unique_ptr<CPluginSettingsDialog> dialog;
};

} // namespace

TEST(PluginSettingsDialog, ThreePagesOfFixedSizeWithTheButtonsOnTheRight)
{
    CSettingsDialogFixture f(false, true);
    CPluginSettingsDialog& d = *f.dialog;
    EXPECT_EQ(Titles(d), "General|Control Input|Control Output");
    // The rectangles of the tabs and both buttons are in the same coordinates, so they can be
    // compared directly, with y growing downwards.
    const Core::C2DRectangle tabs = W::GetWindowRectangle(d.GetTabWidget().GetHandle());
    EXPECT_EQ(tabs.size, Core::C2DSize(710, 540));
    const Core::C2DRectangle ok = W::GetWindowRectangle(d.GetOkButton().GetHandle());
    const Core::C2DRectangle cancel = W::GetWindowRectangle(d.GetCancelButton().GetHandle());
    EXPECT_GT(ok.origin.y, tabs.origin.y + tabs.size.height) << "below the pages";
    EXPECT_EQ(ok.origin.y, cancel.origin.y);
    EXPECT_LT(ok.origin.x + ok.size.width, cancel.origin.x) << "Ok, then Cancel";
    // A few pixels are allowed between the right edges of the Cancel button and the tabs.
    EXPECT_NEAR(cancel.origin.x + cancel.size.width, tabs.origin.x + tabs.size.width, 3) << "right-aligned";
    WriteSnapshot(d.GetHandle(), "settings-dialog-general");

    d.SelectTab(2);
    W::ProcessMessages();
    const auto& output = d.GetOutputPane();
    ASSERT_EQ(output.GetRowCount(), 1);
    // The response list of an output runs from "Slow 5" to "Fast 5", so this also shows that the
    // page was built for the output side.
    EXPECT_EQ(ListItemText(*output.GetRow(0).response, 0), "Slow 5");
    EXPECT_EQ(ListItemText(*output.GetRow(0).response, 12), "Fast 5");
    EXPECT_EQ(W::GetWindowRectangle(output.GetHandle()).size, CPluginSettingsDialog::GetPageSize());
    WriteSnapshot(d.GetHandle(), "settings-dialog-output");

    // The state holds a version, "v", next to the selected page. Reading it back needs both, as
    // the last part of the closing test shows.
    Serialization::CXmlDataObject state("state");
    d.SelectTab(1);
    EXPECT_TRUE(d.SerializeTo(state));
    const std::string text = PrintXml(state);
    EXPECT_NE(text.find("v=\"0\""), std::string::npos) << text;
    EXPECT_NE(text.find("tab=\"1\""), std::string::npos) << text;
}

// SelectTab takes a fixed page number, 0 for General, 1 for the inputs and 2 for the outputs,
// whichever pages exist. GetSelectedIndex counts only the tabs present. Without General, request 1
// therefore selects index 0 and request 2 selects index 1.
TEST(PluginSettingsDialog, PagesOfEachModeAndTheRequestedTab)
{
    const struct {
        const char* name;
        bool presetMode, skinChoice;
        int inputs, outputs;
        const char* titles;
        int request, selected;
    } cases[] = {
        {"preset, skin choice, inputs only", true, true, 2, 0, "General|Control Input", 1, 1},
        {"global without skin choice keeps the refresh rate", false, false, 1, 1, "General|Control Input|Control Output", 2, 2},
        {"preset without skin choice: no General page", true, false, 1, 1, "Control Input|Control Output", 1, 0},
        {"the same, second page", true, false, 1, 1, "Control Input|Control Output", 2, 1},
        {"nothing at all", true, false, 0, 0, "", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsDialogFixture f(c.presetMode, c.skinChoice, c.inputs, c.outputs);
        EXPECT_EQ(Titles(*f.dialog), c.titles);
        f.dialog->SelectTab(c.request);
        // With no pages there is no index to compare; the case only shows that the dialog can be
        // created and asked for a page without one.
        if (*c.titles != '\0') {
            EXPECT_EQ(f.dialog->GetTabWidget().GetSelectedIndex(), c.selected);
        }
    }
}

TEST(PluginSettingsDialog, OnlyOkAnswersTrueAndThePageIsRememberedEitherWay)
{
    enum EWay { kOk, kCancel, kEscape, kEnter, kCloseBox };
    const struct {
        const char* name;
        EWay way;
        bool result;
    } cases[] = {{"Ok", kOk, true}, {"Enter", kEnter, true}, {"Cancel", kCancel, false}, {"Escape", kEscape, false},
                 {"the close box", kCloseBox, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSettingsDialogFixture f(false, true);
        CPluginSettingsDialog& d = *f.dialog;
        // Taken before closing, because the check after Run needs the handle of the window that
        // was closed.
        const Platform::WindowHandle top = d.GetHandle();
        const bool result = f.Run([&] {
            // The page is changed in each case, so that the check on the remembered page covers
            // the ways that answer false too.
            d.SelectTab(2);
            W::ProcessMessages();
            switch (c.way) {
            case kOk:
                ClickWidget(top, d.GetOkButton());
                break;
            case kCancel:
                ClickWidget(top, d.GetCancelButton());
                break;
            case kEscape:
                // The key goes to the window that has the focus. Escape is tried on the dialog
                // itself, Enter on the Ok button.
                W::SetFocus(top);
                W::InjectKey(M::kKeyDown, VK::kEscape);
                break;
            case kEnter:
                W::SetFocus(d.GetOkButton().GetHandle());
                W::InjectKey(M::kKeyDown, VK::kReturn);
                break;
            case kCloseBox:
                // Sends the system command that a click on the close box would cause, without
                // having to find the box on the screen.
                W::SendMessage(top, W::Messages::kSysCommand, W::kSysCommandClose, 0);
                break;
            }
            W::ProcessMessages();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(W::IsWindow(top));

        Serialization::CXmlDataObject state("state");
        // The window is already destroyed here, so the page must be remembered by the dialog
        // object and not read from the tab control.
        EXPECT_TRUE(d.SerializeTo(state));
        // A second dialog reads the state, so page 2 can only have come from there and not from
        // the first dialog's own memory.
        CSettingsDialogFixture again(false, true);
        EXPECT_TRUE(again.dialog->DeSerializeFrom(state));
        EXPECT_EQ(again.dialog->GetTabWidget().GetSelectedIndex(), 2) << PrintXml(state);
    }

    // A stored state without its version leaves the selection alone.
    CSettingsDialogFixture f(false, true);
    // Page 1 is selected and the state names page 2, so applying the state by mistake would show.
    f.dialog->SelectTab(1);
    Serialization::CXmlDataObject partial("state");
    partial.WriteInt("tab", 2);
    EXPECT_FALSE(f.dialog->DeSerializeFrom(partial));
    EXPECT_EQ(f.dialog->GetTabWidget().GetSelectedIndex(), 1);
}

TEST(PluginSettingsDialog, WithoutAWindowItIsNotShown)
{
    Audio::Plugin::CMIDICCMessage message;
    CParams params;
    CSettings settings;
    DataModel::CCaptureText skinPath;
    // Create is never called, so there is no window to show. One pair of empty lists serves for
    // both inputs and outputs, and without any of the optional values there is nothing to edit.
    CPluginSettingsDialog dialog(message, skinPath, params, settings, params, settings, nullptr, nullptr, nullptr, nullptr);
    // Whatever the refused call prints is kept out of the test output and thrown away below. Each
    // capture has to be ended before another can start.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dialog.ShowModal([] { ADD_FAILURE() << "nothing was shown"; }));
    testing::internal::GetCapturedStderr();
    // Gives a callback that was only queued the chance to run, so that a late one would fail the
    // test as well.
    W::ProcessMessages();
    EXPECT_FALSE(dialog.GetResult());
}
