/*
 * Drives a text widget that shows a parameter and a text control that edits one, then checks the
 * parameter's value, the text shown and the order of the gesture events. The tests with a window
 * place the widget through CHosted and send it keys or mouse messages, while the last one works on
 * a bare control. CLoggedParam turns begin, set and end notifications into strings, so that one
 * comparison checks both what happened and in which order. The parameter is declared before the
 * host, so the window goes first and the parameter is still there while it does.
 */
#include "skincontrols/text/ParamTextWidgets.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "gui/ControlKitSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CHosted;
using SkinTest::CKey;
using SkinTest::CMouse;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Log = std::vector<std::string>;

namespace {

// A parameter 0..10 whose gestures and values are logged in order.
struct CLoggedParam {
    // The range and first value are set before the listeners are added, so the log starts empty
    // and holds only what the test causes.
    explicit CLoggedParam(double value)
    {
        SkinTest::SetRange(param, 0, 10, value, 1);
        param.GetBeginCaptureEventProvider().AddListener(&begin);
        param.GetEndCaptureEventProvider().AddListener(&end);
        param.GetValueChangedEventProvider().AddListener(&set);
    }
    // This body runs before the members are destroyed, so the commands are still alive while the
    // providers let go of them.
    ~CLoggedParam()
    {
        param.GetBeginCaptureEventProvider().RemoveListener(&begin);
        param.GetEndCaptureEventProvider().RemoveListener(&end);
        param.GetValueChangedEventProvider().RemoveListener(&set);
    }
    void Begin() { log.push_back("begin"); }
    void End() { log.push_back("end"); }
    // Keeps three characters of the six-decimal form: 7.0 becomes "7.000000" and is logged as "set
    // 7.0", while 10.0 would be logged as "set 10.".
    void Set() { log.push_back("set " + std::to_string(param.GetValue()).substr(0, 3)); }

    CCaptureParam param;
    Log log;
    // The commands point back at this object, so it must stay where it was built while they are
    // registered.
    Core::TCommand<CLoggedParam> begin{this, &CLoggedParam::Begin};
    Core::TCommand<CLoggedParam> end{this, &CLoggedParam::End};
    Core::TCommand<CLoggedParam> set{this, &CLoggedParam::Set};
};

// Connects both bindings to one parameter, so that a value set through the edit binding comes back
// as text through the other. The tests hand the bare pointer to a CHosted and do not delete it.
CGUIParamTextControl* NewTextControl(CCaptureParam& param)
{
    auto* control = new CGUIParamTextControl(false, true);
    control->GetEditBinding().Connect(&param);
    control->GetTextBinding().Connect(&param);
    control->GetEditBinding().SetPositionsCount(-1);
    return control;
}

} // namespace

TEST(ParamTextWidget, ShowsTheValueAsTextAndGrowsWithItWithoutTakingTheMouse)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1000, 5);
    auto* widget = new CGUIParamTextWidget(true);
    widget->binding.Connect(&param);
    CHosted hosted(widget, 120, 40, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    EXPECT_FALSE(widget->IsMouseSensitive());
    EXPECT_STREQ(widget->binding.GetValue(), "5.00");
    // The width for "5.00" is the baseline: "500.25" has two more characters and must come out
    // wider.
    const int narrow = widget->GetSize().width;
    EXPECT_GT(narrow, 0);
    param.SetValue(500.25);
    EXPECT_STREQ(widget->binding.GetValue(), "500.25");
    EXPECT_GT(widget->GetSize().width, narrow) << "auto size follows the text";
    hosted.Snapshot("param-text");
    // A click on it goes to the root beneath.
    EXPECT_EQ(CorvelTest::CTestInputManager::FindWidgetAt(hosted.adapter->GetRootWidget(), Core::C2DPoint(12, 12)),
              hosted.adapter->GetRootWidget());
}

// E opens the fine-edit dialog on the control's parameter: the typed value is set inside one
// gesture, which ends when Return closes the dialog; releasing E ends nothing.
TEST(ParamTextControl, TypingAValueSetsTheParameterInOneGesture)
{
    CLoggedParam logged(2);
    CGUIParamTextControl* control = NewTextControl(logged.param);
    CHosted hosted(control, 120, 60, Core::C2DPoint(20, 20));
    ASSERT_TRUE(hosted.created);
    // The key goes straight to the keyboard control. E is released before anything is typed, so an
    // "end" caused by the release would show up ahead of "set 7.0" in the log.
    control->GetKeyboardControl().OnKeyDown(CKey::Char('E'));
    control->GetKeyboardControl().OnKeyUp(CKey::Char('E'));
    W::ProcessMessages();
    ASSERT_NE(control->GetKeyboardControl().GetFineEditDialog().GetDialog(), nullptr);
    EXPECT_EQ(W::GetWindowRectangle(control->GetKeyboardControl().GetFineEditDialog().GetDialog()->GetHandle()).origin,
              control->GetScreenPosition()) << "at the control's corner";
    EXPECT_TRUE(control->GetKeyboardControl().GetFineEditDialog().GetDialog()->IsCreated());
    CorvelTest::CControlWindow::Type("7");
    CorvelTest::CControlWindow::Type("\r");
    // The whole log is compared, so a second set or a second gesture would fail here too.
    EXPECT_EQ(logged.log, Log({"begin", "set 7.0", "end"}));
    EXPECT_DOUBLE_EQ(logged.param.GetValue(), 7.0);
    EXPECT_STREQ(control->GetTextBinding().GetValue(), "7.00");
    // The dialog object is still reachable after Return; only its window is gone, which is what
    // IsCreated() reports.
    EXPECT_FALSE(control->GetKeyboardControl().GetFineEditDialog().GetDialog()->IsCreated());
}

// The window's own double click: down, up, double click, up. The last release is no drag's end.
TEST(ParamTextControl, DoubleClickOpensTheDialogAtThePointerAndItsReleaseKeepsTheGesture)
{
    CLoggedParam logged(2);
    CGUIParamTextControl* control = NewTextControl(logged.param);
    CHosted hosted(control, 200, 120, Core::C2DPoint(20, 20));
    ASSERT_TRUE(hosted.created);
    hosted.Mouse(Msg::kMouseMove, 22, 22);
    hosted.Mouse(Msg::kLButtonDown, 22, 22, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 22, 22);
    // Drops whatever the first click logged, so that the checks below see the double click alone.
    logged.log.clear();
    hosted.Mouse(Msg::kLButtonDblClk, 22, 22, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 22, 22);
    W::ProcessMessages();
    CGUISysParamFineEditDialog* dialog = control->GetMouseControl().GetFineEditDialog().GetDialog();
    ASSERT_NE(dialog, nullptr);
    const Core::C2DPoint corner = control->GetScreenPosition();
    // The pointer is at (22, 22) and the control was placed at (20, 20), hence the offset of 2 in
    // both directions.
    EXPECT_EQ(W::GetWindowRectangle(dialog->GetHandle()).origin, Core::C2DPoint(corner.x + 2, corner.y + 2));
    // The release has been handled by now, and the gesture is still open because the dialog holds
    // it.
    EXPECT_EQ(logged.log, Log({"begin"}));
    CorvelTest::CControlWindow::Type("4\r");
    EXPECT_EQ(logged.log, Log({"begin", "set 4.0", "end"}));
}

// A second opening deletes the first dialog, whose gesture ends before the new one begins.
TEST(ParamTextControl, ASecondDialogReplacesTheFirst)
{
    CLoggedParam logged(2);
    CGUIParamTextControl* control = NewTextControl(logged.param);
    CHosted hosted(control, 200, 120, Core::C2DPoint(20, 20));
    ASSERT_TRUE(hosted.created);
    // Called directly with a point relative to the control, so no press or release takes part in
    // this test.
    control->GetMouseControl().OnLeftDoubleClick(CMouse(1, 1));
    W::ProcessMessages();
    // The allocator may give the second dialog the first one's address (and its window record):
    // the first dialog's window is marked, and the marks die with it.
    CGUISysParamFineEditDialog* first = control->GetMouseControl().GetFineEditDialog().GetDialog();
    ASSERT_NE(first, nullptr);
    // Only the address serves as the mark, because any non-null property tells the first window
    // from a new one.
    int firstDialogMark = 0;
    ASSERT_TRUE(W::SetProperty(first->GetHandle(), "test.firstDialog", &firstDialogMark));
    control->GetMouseControl().OnLeftDoubleClick(CMouse(3, 3));
    W::ProcessMessages();
    CGUISysParamFineEditDialog* second = control->GetMouseControl().GetFineEditDialog().GetDialog();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(W::GetProperty(second->GetHandle(), "test.firstDialog"), nullptr) << "the first dialog is still open";
    // The "end" in the middle belongs to the first dialog, which closed without setting a value.
    EXPECT_EQ(logged.log, Log({"begin", "end", "begin"}));
    CorvelTest::CControlWindow::Type("9\r");
    EXPECT_EQ(logged.log, Log({"begin", "end", "begin", "set 9.0", "end"}));
}

TEST(ParamTextControl, DraggedUpByThePixelRangeFromTheMinimumReachesTheMaximum)
{
    CLoggedParam logged(0);
    CGUIParamTextControl* control = NewTextControl(logged.param);
    // A drag of 40 pixels covers the whole range 0 to 10, so each pixel is worth 0.25.
    control->SetPixelRange(40);
    CHosted hosted(control, 160, 100, Core::C2DPoint(20, 60));
    ASSERT_TRUE(hosted.created);
    EXPECT_TRUE(control->IsAutoFocus());
    const std::uint8_t pushed[3] = {200, 0, 0};
    control->GetTextGraphics().SetStateColor(PushableWidget::kPushed, pushed);
    hosted.Mouse(Msg::kMouseMove, 22, 62);
    hosted.Mouse(Msg::kLButtonDown, 22, 62, Platform::MouseFlags::kLeftButton);
    // From y 62 to 42 is 20 pixels up, half the pixel range, which gives 5.00. The point lies
    // above the control's top edge at 60, so the drag has to go on outside the control.
    hosted.Mouse(Msg::kMouseMove, 22, 42, Platform::MouseFlags::kLeftButton);
    EXPECT_STREQ(control->GetTextBinding().GetValue(), "5.00") << "the text follows the drag";
    EXPECT_EQ(control->GetTextGraphics().drawer.GetColor()[0], 200) << "the pushed look's colour";
    hosted.Snapshot("param-text-control-pushed");
    // Now 40 pixels above the press, the full range, which gives 10.
    hosted.Mouse(Msg::kMouseMove, 22, 22, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 22, 22);
    EXPECT_DOUBLE_EQ(logged.param.GetValue(), 10.0);
    // Only the ends of the log are checked, since the moves add set entries between them.
    EXPECT_EQ(logged.log.front(), "begin");
    EXPECT_EQ(logged.log.back(), "end");
    EXPECT_NE(control->GetTextGraphics().drawer.GetColor()[0], 200) << "released: no longer pushed";
}

TEST(ParamTextControl, TheTextColourFollowsTheLook)
{
    CCaptureParam param;
    SkinTest::SetRange(param, 0, 1, 0.5);
    CGUIParamTextControl control(true, true);
    // Each look gets its own first component, (look + 1) * 10, so the component read back tells
    // which look is in use: 20 means look 1.
    const std::uint8_t colors[PushableWidget::kStateCount][3] = {
        {10, 10, 10}, {20, 20, 20}, {30, 30, 30}, {40, 40, 40}, {50, 50, 50}};
    for (int look = 0; look < PushableWidget::kStateCount; ++look)
        control.GetTextGraphics().SetStateColor(look, colors[look]);
    EXPECT_EQ(control.GetTextGraphics().drawer.GetColor()[0], 20);
    control.SetEnabled(false);
    EXPECT_EQ(control.GetTextGraphics().drawer.GetColor()[0], 10);
    // Enabled again before the pointer enters, so that the hover look, 40, can replace the
    // disabled one, 10.
    control.SetEnabled(true);
    control.GetMouseTarget().OnMouseEnter(CMouse(1, 1));
    EXPECT_EQ(control.GetTextGraphics().drawer.GetColor()[0], 40);
    control.GetTextGraphics().SetStateColor(7, colors[0]); // no such look: ignored
    EXPECT_EQ(control.GetTextGraphics().drawer.GetColor()[0], 40);
}
