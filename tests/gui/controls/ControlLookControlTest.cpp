/*
 * Draws controls into a test window and checks their look by its pixels. Single points are
 * compared with theme colours, while the rows that hold dark ink show whether text is centred or
 * greyed. The coordinates in the tests follow from the positions and sizes given to the controls,
 * so moving a control means working out its points again. The gallery starts with one button held
 * down, so the pressed look has to be read before the button is released and the focus moves to an
 * edit box.
 */
#include "gui/controls/Buttons.h"
#include "gui/ControlKitSupport.h"
#include "gui/controls/ControlTheme.h"
#include "gui/layout/ScrollablePane.h"
#include "gui/controls/TabWidget.h"
#include "gui/controls/TextEditBox.h"

#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::GUI;
using CorvelTest::Rgb;
namespace Theme = Corvel::GUI::ControlTheme;

namespace {

// A check box that does nothing when clicked, since these tests look only at its drawing. The
// handler is a member, so the reference handed out stays valid as long as the box.
class CCheckBox : public Widgets::CCheckBoxBase {
public:
    IButtonEventsHandler& GetEventsHandler() override { return m_handler; }

private:
    class CNoHandler : public IButtonEventsHandler {
    public:
        void OnClicked() override {}
    } m_handler;
};

// Every kind of control in the states a user sees, in one window.
struct CGallery {
    CGallery() : window(340, 200)
    {
        Place(focusedEdit, 10, 10, 150, 24);
        Place(plainEdit, 10, 44, 150, 24);
        Place(checked, 180, 10, 140, 20);
        Place(unchecked, 180, 34, 140, 20);
        Place(button, 180, 60, 75, 24);
        Place(pressed, 260, 60, 75, 24);
        // The strip reaches x 330 and y 192, just inside the 340 x 200 window.
        Place(tabs, 10, 96, 320, 96);
        checked.SetText("Checked");
        unchecked.SetText("Unchecked");
        button.SetText("Cancel");
        pressed.SetText("OK");
        checked.SetCheck(true);
        // The tabs get no pages, as only the strip with its titles is examined.
        for (const char* title : {"General", "Control Input", "Control Output"})
            tabs.AddTab(nullptr, title, false);
        // The OK button held down: pressed, focused and so the default button.
        W::InjectMouse(window.top, M::kLButtonDown, C2DPoint(290, 70), Platform::MouseFlags::kLeftButton);
        W::ProcessMessages();
    }
    void ReleaseAndFocusEdit()
    {
        // The pointer moves off the button before the release, so the press ends on bare window.
        // The click at (20, 20) then lands in the first edit box, which spans x 10 to 160 and y 10
        // to 34.
        W::InjectMouse(window.top, M::kMouseMove, C2DPoint(5, 5), Platform::MouseFlags::kLeftButton);
        W::InjectMouse(window.top, M::kLButtonUp, C2DPoint(5, 5));
        window.Click(20, 20);
    }
    template <class TWidget>
    void Place(TWidget& widget, int x, int y, int width, int height)
    {
        widget.SetPosition(C2DPoint(x, y));
        widget.SetSize(C2DSize(width, height));
        EXPECT_TRUE(widget.CreateInWidget(*window.host));
    }

    // The order matters: the window is built first and destroyed last, and the texts must exist
    // before the edit boxes constructed from them.
    CControlWindow window;
    DataModel::CCaptureText focusedText{"Focused"};
    DataModel::CCaptureText plainText{"Plain text"};
    Widgets::CTextEditBoxBase focusedEdit{focusedText};
    Widgets::CTextEditBoxBase plainEdit{plainText};
    CCheckBox checked, unchecked;
    Widgets::CButton button, pressed;
    Widgets::CTabWidget tabs;
};

// The middle row of the dark pixels (text) in a rectangle, against the rectangle's middle.
void ExpectTextCentred(CControlWindow& window, int x, int y, int width, int height, const char* what)
{
    const auto [first, last] = window.DarkRows(x, y, width, height);
    // Without dark pixels the first row is -1 and a middle would mean nothing, so the function
    // stops here.
    ASSERT_GE(first, 0) << what;
    // Rows are counted inclusively, hence height - 1: a box at y 47 with height 18 covers rows 47
    // to 64, with its middle at 47 + 17 / 2.0 = 55.5. Ink in rows 51 to 61 would have its middle
    // at 56 and pass.
    const double inkMiddle = (first + last) / 2.0, boxMiddle = y + (height - 1) / 2.0;
    EXPECT_NEAR(inkMiddle, boxMiddle, 2.5) << what << ": ink rows " << first << "-" << last;
}

} // namespace

TEST(ControlLook, ControlsDrawThePlainLightThemeWithCentredText)
{
    CGallery g;
    g.window.Snapshot("control-gallery-pressed");
    // Light backgrounds: fields white, the window and button faces the window colour.
    EXPECT_EQ(g.window.Pixel(150, 30), Rgb(Theme::kFieldBackground));
    EXPECT_EQ(g.window.Pixel(5, 5), Rgb(Theme::kWindowBackground));
    // A point near the top right corner of the Cancel button, clear of both its frame and its
    // caption.
    EXPECT_EQ(g.window.Pixel(250, 62), Rgb(Theme::kButtonFace));
    // The held button is darker, framed in the accent as the focused default button.
    EXPECT_EQ(g.window.Pixel(330, 64), Rgb(Theme::kButtonPressed));
    // The top edge at half width: 260 + 37 = 297 for the OK button, and 180 + 37 = 217 for Cancel.
    EXPECT_EQ(g.window.Pixel(297, 60), Rgb(Theme::kFocusBorder));
    EXPECT_EQ(g.window.Pixel(217, 60), Rgb(Theme::kBorder));
    // The checked box is filled with the accent, the other white.
    EXPECT_EQ(g.window.Pixel(183, 15), Rgb(Theme::kFocusBorder));
    EXPECT_EQ(g.window.Pixel(187, 44), Rgb(Theme::kFieldBackground));

    // Released outside, the button is up again; the focused field has the accent frame.
    g.ReleaseAndFocusEdit();
    g.window.Snapshot("control-gallery-focused");
    EXPECT_EQ(g.window.Pixel(330, 64), Rgb(Theme::kButtonFace));
    EXPECT_EQ(g.window.Pixel(10 + 75, 10), Rgb(Theme::kFocusBorder));
    EXPECT_EQ(g.window.Pixel(10 + 75, 44), Rgb(Theme::kBorder));

    // The rectangle is the field less 3 rows above and below, so the frame isn't taken for ink and
    // the middle stays the same. The button below is cut by 2 rows on each side for the same
    // reason.
    ExpectTextCentred(g.window, 14, 47, 130, 18, "edit box");
    ExpectTextCentred(g.window, 200, 34, 100, 20, "check box caption");
    ExpectTextCentred(g.window, 190, 62, 55, 20, "button caption");
    ExpectTextCentred(g.window, 20, 96, 40, Theme::kTabHeight - 2, "tab title");
}

TEST(ControlLook, ScrollBarsTakeTheThemeColours)
{
    CControlWindow window(150, 150);
    Widgets::CScrollablePane pane;
    pane.SetSize(C2DSize(100, 100));
    pane.ShowVerticalScrollBar(true);
    ASSERT_TRUE(pane.CreateInWidget(*window.host));
    auto* content = new CWidget;
    // The content is three times as high as the pane, so at rest the thumb fills just the upper
    // part of the bar: y 5 falls on it and y 90 on the trough.
    content->SetSize(C2DSize(90, 300));
    ASSERT_TRUE(content->CreateInWidget(pane));
    pane.SetContent(Core::TOwnership<IWidget>(content, 1));
    window.Snapshot("scroll-bar-theme");
    // The bar takes the last columns of the 100-pixel pane. The pane is given no position, so its
    // coordinates serve as the window's.
    const int bar = 100 - Widgets::CScrollablePane::kBarThickness;
    EXPECT_EQ(window.Pixel(bar + 5, 5), Rgb(Theme::kScrollThumb));
    EXPECT_EQ(window.Pixel(bar + 5, 90), Rgb(Theme::kScrollTrough));
}

TEST(ControlLook, DisabledControlsAreGreyedAndPushLikeBoxesLookPressed)
{
    CControlWindow window(340, 80);
    DataModel::CCaptureText text("Disabled");
    Widgets::CTextEditBoxBase edit(text);
    Widgets::CButton button;
    CCheckBox pushLike;
    const auto place = [&](CWidget& widget, int x, int y, int width, int height) {
        widget.SetPosition(C2DPoint(x, y));
        widget.SetSize(C2DSize(width, height));
        EXPECT_TRUE(widget.CreateInWidget(*window.host));
    };
    place(edit, 10, 10, 150, 24);
    place(button, 180, 10, 75, 24);
    place(pushLike, 10, 44, 100, 24);
    button.SetText("Apply");
    pushLike.SetText("Solo");
    pushLike.SetButtonStyle(true);
    pushLike.SetCheck(true);
    edit.SetEnabled(false);
    button.SetEnabled(false);
    window.Snapshot("control-disabled");
    // No dark ink: disabled text is grey.
    EXPECT_EQ(window.DarkRows(14, 12, 140, 20).first, -1);
    EXPECT_EQ(window.DarkRows(184, 12, 65, 20).first, -1);
    // With 200 as the last argument the same rectangle does show ink. This proves that the text is
    // drawn, only lighter; an empty field would pass the checks above.
    EXPECT_NE(window.DarkRows(14, 12, 140, 20, 200).first, -1);
    // A marked push-like box is drawn pushed.
    EXPECT_EQ(window.Pixel(15, 48), Rgb(Theme::kButtonPressed));
}
