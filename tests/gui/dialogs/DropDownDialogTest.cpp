// The drop-down dialog picks one entry, shown modal without a loop of its own: the showing returns at
// once, the user's input is injected after it, and the answer comes when the window closes.

#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/dialogs/DropDownDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using Dialogs::CDropDownDialog;

namespace {

// The rectangle of a child widget is relative to its parent, as the layout test shows by comparing
// the list's edges with the client size. The centre of a direct child can therefore go to ClickAt
// as a point in the dialog's window. Halves are whole numbers: a button 75 wide at x 20 gives 57.
C2DPoint CentreOf(IWidget& widget)
{
    const C2DRectangle r = W::GetWindowRectangle(widget.GetHandle());
    return C2DPoint(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
}

void ClickAt(WindowHandle top, const C2DPoint& point)
{
    // The press carries the left button's flag as held, the release no longer does. Both hit the
    // same point, so the click is complete within one widget.
    W::InjectMouse(top, M::kLButtonDown, point, Platform::MouseFlags::kLeftButton);
    W::InjectMouse(top, M::kLButtonUp, point);
}

// The constructor already makes the window, so a test can read handles and positions without
// showing the dialog. Title, label and entries are set before Create, which lays them out.
struct CDialogFixture {
    explicit CDialogFixture(std::vector<std::string> entries = {"Synth A", "Synth B", "Synth C"},
                            const char* label = "Please select the plug-in to insert:")
    {
        dialog.SetTitle("shell.so Plug-In Shell - Select");
        dialog.SetLabelText(label);
        for (const std::string& entry : entries)
            dialog.AddItem(entry.c_str());
        EXPECT_TRUE(dialog.Create(nullptr));
        W::ProcessMessages();
    }
    // Shows the dialog, which comes back before the user does anything; then the user's steps,
    // and the answer that the close gave.
    bool Run(const std::function<void()>& steps, int& index)
    {
        // The optional tells "no answer yet" from an answer of false. The callback writes into
        // this local, so the steps have to close the dialog before Run returns.
        std::optional<std::pair<bool, int>> answer;
        EXPECT_TRUE(dialog.ShowModal([&answer](bool accepted, int chosen) { answer.emplace(accepted, chosen); }));
        EXPECT_FALSE(answer.has_value()) << "nothing waits for the user";
        W::ProcessMessages();
        steps();
        W::ProcessMessages();
        EXPECT_TRUE(answer.has_value()) << "the close answers";
        // 99 stands for a missing answer, because -1 is a real one: the dialog gives it when no
        // entry is chosen.
        index = answer ? answer->second : 99;
        return answer && answer->first;
    }
    // Writes a picture only when the environment variable names a folder; pending messages run
    // first so that the window has painted.
    void Snapshot(const char* name)
    {
        W::ProcessMessages();
        if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
            W::WriteSnapshot(dialog.GetHandle(), (std::string(folder) + "/" + name + ".png").c_str());
    }

    CDropDownDialog dialog;
};

} // namespace

// Cancel and Escape both refuse, but differ in the index: after one arrow down, Cancel still
// reports entry 1, while Escape and the close box report -1.
TEST(DropDownDialog, ButtonsKeysAndCloseGiveTheChosenEntryOrNothing)
{
    // The number paired with a step is a key code for kKey and a row counted from 0 for
    // kChooseWithMouse; the other steps ignore it.
    enum EStep { kKey, kClickOk, kClickCancel, kCloseBox, kChooseWithMouse };
    const struct {
        const char* name;
        std::vector<std::pair<EStep, int>> steps;
        bool accepted;
        int index;
    } cases[] = {
        {"Return without touching the list", {{kKey, VK::kReturn}}, true, 0},
        {"Ok without touching the list", {{kClickOk, 0}}, true, 0},
        {"arrows then Return", {{kKey, VK::kDown}, {kKey, VK::kDown}, {kKey, VK::kReturn}}, true, 2},
        {"an entry chosen with the mouse, then Ok", {{kChooseWithMouse, 1}, {kClickOk, 0}}, true, 1},
        {"Cancel tells the selection", {{kKey, VK::kDown}, {kClickCancel, 0}}, false, 1},
        {"Escape", {{kKey, VK::kDown}, {kKey, VK::kEscape}}, false, -1},
        {"the close box", {{kCloseBox, 0}}, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a dialog of its own, since every way out destroys the window.
        CDialogFixture f;
        CDropDownDialog& d = f.dialog;
        // Taken before the run, because the last check asks whether this very window is gone.
        const WindowHandle top = d.GetHandle();
        int index = 99;
        const bool accepted = f.Run(
            [&] {
                for (const auto& [step, value] : c.steps) {
                    switch (step) {
                    case kKey:
                        // A key names no window: it depends on the list having the focus, which
                        // the layout test checks.
                        W::InjectKey(M::kKeyDown, static_cast<unsigned>(value));
                        break;
                    case kClickOk:
                        ClickAt(top, CentreOf(d.GetOkButton()));
                        break;
                    case kClickCancel:
                        ClickAt(top, CentreOf(d.GetCancelButton()));
                        break;
                    case kCloseBox:
                        W::SendMessage(top, W::Messages::kSysCommand, W::kSysCommandClose, 0);
                        break;
                    case kChooseWithMouse: {
                        // The open list holds the mouse: its rows of 22 pixels lie below it.
                        ClickAt(top, CentreOf(d.GetList()));
                        const C2DRectangle list = W::GetWindowRectangle(d.GetList().GetHandle());
                        // Aims at the middle of a row: for row 1 the point is 1 + 22 + 11 = 34
                        // pixels below the list's bottom edge.
                        ClickAt(top, C2DPoint(list.origin.x + 20, list.origin.y + list.size.height + 1 + value * 22 + 11));
                        break;
                    }
                    }
                    // Each step takes full effect before the next, so the list has closed on its
                    // new entry before Ok is clicked.
                    W::ProcessMessages();
                }
            },
            index);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(index, c.index);
        EXPECT_FALSE(W::IsWindow(top)) << "every way out destroys the window";
    }
}

// With an empty list Ok still accepts, so an accepted answer alone does not promise a valid index.
TEST(DropDownDialog, WithoutEntriesBothButtonsGiveNoIndex)
{
    for (bool ok : {true, false}) {
        CDialogFixture f(std::vector<std::string>{});
        int index = 99;
        const bool accepted = f.Run([&] { ClickAt(f.dialog.GetHandle(), CentreOf(ok ? f.dialog.GetOkButton() : f.dialog.GetCancelButton())); }, index);
        EXPECT_EQ(accepted, ok);
        EXPECT_EQ(index, -1);
    }
}

// Each case makes another part decide the width, and the same margins must hold in all of them.
// The dialog is measured as created, without being shown modal.
TEST(DropDownDialog, TheListSpansTheContentAndTheButtonsSitRight)
{
    const struct {
        const char* name;
        std::vector<std::string> entries;
        const char* label;
    } cases[] = {
        {"the label is the widest", {"A", "B"}, "Please select the plug-in to insert, and think it over well:"},
        {"an entry is the widest", {"A rather long plug-in name that needs room, really", "B"}, "Pick:"},
        {"the buttons are the widest", {"A"}, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDialogFixture f(c.entries, c.label);
        CDropDownDialog& d = f.dialog;
        const C2DSize client = d.GetClientSize();
        const C2DRectangle list = W::GetWindowRectangle(d.GetList().GetHandle());
        const C2DRectangle ok = W::GetWindowRectangle(d.GetOkButton().GetHandle());
        const C2DRectangle cancel = W::GetWindowRectangle(d.GetCancelButton().GetHandle());
        // Margins of 20 and 10 around a column: label, list, gap, buttons.
        EXPECT_EQ(list.origin.x, 20);
        EXPECT_EQ(list.origin.x + list.size.width, client.width - 20);
        EXPECT_EQ(cancel.origin.x + cancel.size.width, client.width - 20);
        EXPECT_EQ(cancel.origin.x - (ok.origin.x + ok.size.width), 10);
        EXPECT_EQ(ok.origin.y, cancel.origin.y);
        EXPECT_EQ(cancel.origin.y + cancel.size.height, client.height - 10);
        EXPECT_EQ(ok.origin.y - (list.origin.y + list.size.height), 5 + 5);
        // Matters most for the case with the short label and entry, where neither text would make
        // the list this wide.
        EXPECT_GE(list.size.width, 75);
        // Centred on the screen.
        const C2DRectangle placed = W::GetWindowRectangle(d.GetHandle());
        const C2DSize screen = W::GetScreenSize();
        // Halving odd sizes drops a fraction, hence the tolerance of one pixel.
        EXPECT_NEAR(placed.origin.x + placed.size.width / 2, screen.width / 2, 1);
        EXPECT_NEAR(placed.origin.y + placed.size.height / 2, screen.height / 2, 1);
        // The focus is on the list.
        EXPECT_EQ(W::GetFocus(), d.GetList().GetHandle());
    }
    CDialogFixture f;
    f.Snapshot("drop-down-dialog");
}

TEST(DropDownDialog, AListTellsEachChangeTheUserMakesOnce)
{
    CControlWindow window(200, 200);
    Widgets::CDropDownList list;
    list.SetPosition(C2DPoint(10, 10));
    list.SetSize(C2DSize(120, 24));
    ASSERT_TRUE(list.CreateInWidget(*window.host));
    for (const char* item : {"one", "two", "three"})
        list.AddItem(item);
    // Selected before the listener is added, so this change made by code cannot enter the count.
    list.SetSelectedIndex(0);
    int changes = 0;
    CorvelTest::CFunctionCommand counter([&] { ++changes; });
    list.GetSelectionChangedEventProvider().AddListener(&counter);

    window.Click(50, 20); // opens
    // The list ends at y = 10 + 24 = 34, so this is y 90, the middle of row 2.
    window.Click(50, 34 + 1 + 2 * 22 + 11); // "three"
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list.GetSelectedIndex(), 2);
    // Cancelling the open list, by Escape or a click elsewhere, tells nothing.
    window.Click(50, 20);
    CControlWindow::Key(M::kKeyDown, VK::kEscape);
    window.Click(50, 20);
    // Right of the list, which ends at x 130, and below its last row.
    window.Click(180, 180);
    EXPECT_EQ(changes, 1);
    // The counter is destroyed before the list, so it has to leave the list's listeners first.
    list.GetSelectionChangedEventProvider().RemoveListener(&counter);
}
