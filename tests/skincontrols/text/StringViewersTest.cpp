/*
 * Checks a viewer that draws a string and an editable field that opens an editor on a click and
 * restores the default on a right press. Drawing is judged by looking for pixels that are not
 * white, editing by the string's value and by counted gestures and button events. CHostedField
 * builds the field, its window and the counters in the order they depend on each other. The last
 * test needs no window and calls the field's mouse target directly.
 */
#include "skincontrols/text/StringViewers.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "gui/ControlKitSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureString;
using SkinTest::CHosted;
using SkinTest::CMouse;
using TestSupport::CWatch;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
namespace Flags = Corvel::Platform::MouseFlags;

namespace {

// Whether any pixel of an area of the window is not white.
bool AnyInk(CHosted& hosted, int x0, int y0, int x1, int y1)
{
    // x1 and y1 are excluded: 10, 10, 90, 30 covers exactly the 80 x 20 widget at (10, 10). The
    // window behind a transparent widget must be white for this to work.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (hosted.Pixel(x, y) != 0xFFFFFFFFu)
                return true;
    return false;
}

// Counts the mouse-button events that the widget raises to its listeners.
struct CButtonEvents {
    explicit CButtonEvents(GUI::ILightWidget& widget) : m_widget(widget)
    {
        m_widget.GetMouseButtonEventProvider().AddListener(m_listener);
    }
    ~CButtonEvents() { m_widget.GetMouseButtonEventProvider().RemoveListener(&m_listener); }
    void Hit(const GUI::IMouseEvent&) { ++count; }

    int count = 0;

private:
    GUI::ILightWidget& m_widget;
    Core::TArgCommand<CButtonEvents, const GUI::IMouseEvent&> m_listener{this, &CButtonEvents::Hit};
};

// An 80 x 20 editable field over text at (10, 10) of a window, with its button events and the
// string's gestures counted.
struct CHostedField {
    // The string must outlive this object, because the watches remove their listeners from it on
    // destruction. The tests therefore declare the string first.
    explicit CHostedField(CCaptureString& text) : field(NewField(text)), begins(text.GetBeginCaptureEventProvider()),
                                                  ends(text.GetEndCaptureEventProvider())
    {
    }
    static CGUIStringEditableViewer* NewField(CCaptureString& text)
    {
        auto* field = new CGUIStringEditableViewer(&text, true, false);
        field->SetSize(Core::C2DSize(80, 20));
        return field;
    }

    // Member order matters: hosted and buttons are initialized from field, so it comes first.
    // Destruction runs backwards, so buttons removes its listener before hosted goes, and with it
    // the window that owns the field.
    CGUIStringEditableViewer* field; // owned by the window
    CHosted hosted{field, 120, 50, Core::C2DPoint(10, 10)};
    CButtonEvents buttons{*field};
    CWatch begins, ends;
};

} // namespace

TEST(StringViewer, ShowsTheTextOfItsStringAndFollowsIt)
{
    CCaptureString text("WWWW");
    auto* viewer = new CGUIStringViewer(nullptr, true, false);
    viewer->SetSize(Core::C2DSize(80, 20));
    CHosted hosted(viewer, 120, 50, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    // This blank start shows that the viewer draws nothing of its own here, so ink found after
    // connecting is the text.
    EXPECT_FALSE(AnyInk(hosted, 10, 10, 90, 30)) << "unconnected: no text";
    viewer->GetBinding().Connect(&text);
    EXPECT_TRUE(AnyInk(hosted, 10, 10, 90, 30));
    hosted.Snapshot("string-viewer");
    text.SetValue("");
    EXPECT_FALSE(AnyInk(hosted, 10, 10, 90, 30)) << "the empty text leaves the transparent viewer blank";
    EXPECT_TRUE(viewer->IsTransparent());
}

// Through the window's own mouse messages, the field at (10, 10).
TEST(StringEditableViewer, EachClickOpensOneEditorAtTheClickAndTypingSetsTheString)
{
    CCaptureString text("Warm");
    CHostedField f(text);
    ASSERT_TRUE(f.hosted.created);
    CGUIStringEditableViewer* field = f.field;
    CHosted& hosted = f.hosted;
    hosted.Mouse(Msg::kMouseMove, 20, 15);
    hosted.Mouse(Msg::kLButtonDown, 20, 15, Flags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 20, 15);
    // The move before the press is not counted.
    EXPECT_EQ(f.buttons.count, 3) << "down, up and one click reach the widget's events";
    CGUISysStringFineEditDialog* first = field->GetEditor();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsCreated());
    EXPECT_EQ(f.begins.Count(), 1) << "the open editor holds one gesture";

    // A second click while the first editor is still open; (60, 25) in the window is (50, 15) in
    // the field.
    hosted.Mouse(Msg::kLButtonDown, 60, 25, Flags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 60, 25);
    W::ProcessMessages();
    CGUISysStringFineEditDialog* second = field->GetEditor();
    ASSERT_NE(second, nullptr);
    // Exactly one end: the first editor's gesture is over, and the second editor's is still open.
    EXPECT_EQ(f.ends.Count(), 1) << "the first editor is gone with its gesture";
    const Core::C2DPoint corner = field->GetScreenPosition();
    // The new editor opens at the second click, 50 and 15 from the field's corner.
    EXPECT_EQ(W::GetWindowRectangle(second->GetHandle()).origin, Core::C2DPoint(corner.x + 50, corner.y + 15));
    // The typed text replaces "Warm" as a whole instead of being added to it, and Return ends the
    // gesture.
    CorvelTest::CControlWindow::Type("Dark\r");
    EXPECT_STREQ(text.GetValue(), "Dark");
    EXPECT_STREQ(field->GetBinding().GetValue(), "Dark");
    EXPECT_FALSE(text.IsCapturing());
}

TEST(StringEditableViewer, TheRightButtonSetsTheDefaultInOneGestureAndRaisesNoPressEvent)
{
    CCaptureString text("Warm");
    // The default differs from the current value, so the reset can be seen.
    text.GetWritableInfo().SetDefaultValue("Init");
    CHostedField f(text);
    ASSERT_TRUE(f.hosted.created);
    CGUIStringEditableViewer* field = f.field;
    CHosted& hosted = f.hosted;
    hosted.Mouse(Msg::kMouseMove, 20, 15);
    hosted.Mouse(Msg::kRButtonDown, 20, 15, Flags::kRightButton);
    // Checked before the button is released: the press alone resets the string and completes the
    // gesture.
    EXPECT_STREQ(text.GetValue(), "Init");
    EXPECT_EQ(f.begins.Count(), 1);
    EXPECT_EQ(f.ends.Count(), 1);
    EXPECT_EQ(f.buttons.count, 0);
    hosted.Mouse(Msg::kRButtonUp, 20, 15);
    EXPECT_EQ(field->GetEditor(), nullptr) << "the right button opens no editor";
}

TEST(StringEditableViewer, AnUnconnectedFieldStillOpensItsEditorAndResetsNothing)
{
    // Built without a string, so neither button has anything to write to; the binding's value
    // stays null even with the editor open.
    CGUIStringEditableViewer field;
    field.SetSize(Core::C2DSize(80, 20));
    field.GetMouseTarget().OnRightButtonDown(CMouse(5, 5));
    field.GetMouseTarget().OnLeftClick(CMouse(5, 5));
    EXPECT_NE(field.GetEditor(), nullptr);
    EXPECT_EQ(field.GetBinding().GetValue(), nullptr);
}
