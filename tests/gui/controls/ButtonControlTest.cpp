/*
 * Drives a check box, push buttons and an action button with injected mouse and key input and
 * checks what they report. A click goes from the window to the control, which changes its bound
 * parameter, runs its action or raises its clicked event, and listeners turn most of that into log
 * entries or counts. The logs keep the order of events, so a test can tell a complete gesture
 * (begin, set, end) from a bare change of value. Later steps build on the focus, mark and enabled
 * state left by earlier ones, so they can't be reordered freely.
 */
#include "gui/controls/Buttons.h"
#include "gui/controls/ControlKit.h"
#include "gui/ControlKitSupport.h"
#include "gui/TopLevelWindowSupport.h"

#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using CorvelTest::CFunctionCommand;
using DataModel::GUIWidgets::CGUISysActionButton;
using DataModel::GUIWidgets::CGUISysParamCheckBox;
using DataModel::Objects::CAction;
using DataModel::Objects::CCaptureParam;

namespace {

using Log = std::vector<std::string>;

// A parameter from 0 to 1 whose gestures and values are logged.
struct CLoggedParam {
    CLoggedParam()
        : watch(log, [this] {
              char text[32];
              // %g drops trailing zeros, so 1.0 is logged as "1" and 0.0 as "0", as the expected
              // entries "set 1" and "set 0" need.
              std::snprintf(text, sizeof text, "%g", param.GetValue());
              return std::string(text);
          })
    {
        // The range is set before the watch listens, so nothing this setup may raise can reach the
        // log.
        param.GetWritableInfo().SetMin(0);
        param.GetWritableInfo().SetMax(1);
        watch.Listen(param);
    }
    // Hands over the entries and leaves an empty log, so each comparison covers just what happened
    // since the one before.
    Log Take() { return std::exchange(log, {}); }

    // Members are built from top to bottom: param and log must exist before watch, which is given
    // the log and whose text callback reads param.
    CCaptureParam param;
    Log log;
    CorvelTest::TGestureLog<CCaptureParam> watch;
};

// Logs the virtual hook. A test's listener can write "clicked" into the same log, which then also
// shows that the hook runs before the listeners.
class CCountingButton : public Widgets::CButton {
public:
    void OnClicked() override { log.push_back("OnClicked"); }
    Log log;
};

} // namespace

TEST(ButtonControl, ClickingABoundCheckBoxSetsThePositionInOneGesture)
{
    CControlWindow window;
    CLoggedParam p;
    CGUISysParamCheckBox box(&p.param);
    box.SetText("Bypass");
    box.SetPosition(C2DPoint(10, 10));
    box.SetSize(C2DSize(120, 20));
    ASSERT_TRUE(box.CreateInWidget(*window.host));
    int clicked = 0;
    CFunctionCommand onClicked([&] { ++clicked; });
    box.GetClickedEventProvider().AddListener(&onClicked);

    window.Click(15, 20);
    EXPECT_EQ(p.Take(), Log({"begin", "set 1", "end"}));
    EXPECT_TRUE(box.GetCheck());
    window.Click(15, 20);
    EXPECT_EQ(p.Take(), Log({"begin", "set 0", "end"}));
    EXPECT_FALSE(box.GetCheck());
    EXPECT_EQ(clicked, 2);

    // Space clicks a focused box; a press released outside it clicks nothing.
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kSpace);
    CControlWindow::Key(M::kKeyUp, Platform::VirtualKeys::kSpace);
    EXPECT_EQ(p.Take(), Log({"begin", "set 1", "end"}));
    W::InjectMouse(window.top, M::kLButtonDown, C2DPoint(15, 20), Platform::MouseFlags::kLeftButton);
    // The pointer leaves the box, which ends at x 130 and y 30, with the button still held, and is
    // released only out there.
    W::InjectMouse(window.top, M::kMouseMove, C2DPoint(200, 100), Platform::MouseFlags::kLeftButton);
    W::InjectMouse(window.top, M::kLButtonUp, C2DPoint(200, 100));
    W::ProcessMessages();
    EXPECT_EQ(p.Take(), Log({}));
    // Still set by the Space click: the abandoned press neither toggled the mark nor opened a
    // gesture.
    EXPECT_TRUE(box.GetCheck());

    // The mark follows the parameter, without a gesture; it shows positions above one half.
    const struct {
        double value;
        bool checked;
    } cases[] = {{0.0, false}, {0.5, false}, {0.51, true}, {1.0, true}};
    for (const auto& c : cases) {
        p.param.SetValue(c.value);
        EXPECT_EQ(box.GetCheck(), c.checked) << c.value;
    }
    // Drops what the loop's SetValue calls logged, so that the log can be expected empty after the
    // next click.
    p.Take();
    // Without a parameter, a click toggles the mark but writes nothing.
    box.GetControl().Connect(nullptr);
    window.Click(15, 20);
    EXPECT_EQ(p.Take(), Log({}));
}

TEST(ButtonControl, PushButtonClicksOnEnterAndIsDefaultWhileFocused)
{
    CControlWindow window;
    CCountingButton button;
    button.SetText("OK");
    // No size is given, so the click at (20, 20) further down relies on the button's initial size
    // reaching that point.
    button.SetPosition(C2DPoint(10, 10));
    ASSERT_TRUE(button.CreateInWidget(*window.host));
    CFunctionCommand onClicked([&] { button.log.push_back("clicked"); });
    button.GetClickedEventProvider().AddListener(&onClicked);
    EXPECT_FALSE(button.IsDefault());

    button.SetFocus(true);
    W::ProcessMessages();
    EXPECT_TRUE(button.IsDefault());
    // The window style must agree with IsDefault. The mask keeps just the button type, as the
    // style word can hold other flags too.
    EXPECT_EQ(W::GetStyle(button.GetHandle()) & Controls::Styles::kButtonTypeMask, Controls::Styles::kDefaultPushButton);
    // Enter clicks on the key press alone, so no key-up follows as it does for Space.
    CControlWindow::Key(M::kKeyDown, Platform::VirtualKeys::kReturn);
    EXPECT_EQ(std::exchange(button.log, {}), Log({"OnClicked", "clicked"}));

    // A double-click notification is ignored; a mouse click clicks.
    W::SendMessage(window.host->GetHandle(), Ctl::kCommand, Controls::MakeCommandParam(0, Controls::Notifications::kButtonDoubleClicked),
                   reinterpret_cast<Platform::MessageLParam>(button.GetHandle()));
    EXPECT_EQ(button.log, Log({}));
    window.Click(20, 20);
    EXPECT_EQ(std::exchange(button.log, {}), Log({"OnClicked", "clicked"}));

    W::SetFocus(window.host->GetHandle());
    W::ProcessMessages();
    EXPECT_FALSE(button.IsDefault());
    EXPECT_EQ(W::GetStyle(button.GetHandle()) & Controls::Styles::kButtonTypeMask, Controls::Styles::kPushButton);
}

// A dialog makes a kit button its default button: Enter anywhere in the window clicks it once.
TEST(ButtonControl, PushButtonServesAsTheWindowsDefaultButton)
{
    CorvelTest::CLoggedFrameWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    ASSERT_NE(window.GetWidget(), nullptr);
    CCountingButton button;
    button.SetText("OK");
    ASSERT_TRUE(button.CreateInWidget(*window.GetWidget()));

    window.GetDefaultButtonManager().SetDefaultButton(&button);
    EXPECT_TRUE(button.IsDefault());
    // The key goes to the window and not to the button, which is never given the focus here, so
    // the click has to come through the default button manager.
    CorvelTest::PressKey(window.GetHandle(), Platform::VirtualKeys::kReturn);
    W::ProcessMessages();
    EXPECT_EQ(button.log, Log({"OnClicked"}));
    // The Enter that clicked the button must not be recorded by the window as well.
    EXPECT_TRUE(window.keysSeen.empty());
    // The button is declared after the window and so is destroyed first; clearing keeps the
    // manager from holding a pointer to it.
    window.GetDefaultButtonManager().Clear();
}

TEST(ButtonControl, ActionButtonFollowsItsActionAndRunsIt)
{
    CControlWindow window;
    int runs = 0;
    CAction action(new CFunctionCommand([&] { ++runs; }), true);
    action.GetActionInfo().SetName("Analyse");
    CGUISysActionButton button(&action);
    button.SetPosition(C2DPoint(10, 10));
    ASSERT_TRUE(button.CreateInWidget(*window.host));
    // SetText is never called on this button: its caption comes from the action's name, and a
    // later change of that name shows without connecting again.
    EXPECT_STREQ(button.GetCaption(), "Analyse");
    EXPECT_TRUE(button.IsEnabled());

    window.Click(20, 20);
    EXPECT_EQ(runs, 1);
    action.GetActionInfo().SetName("Analyse again");
    EXPECT_STREQ(button.GetCaption(), "Analyse again");
    action.SetEnabled(false);
    EXPECT_FALSE(button.IsEnabled());
    button.Click(); // a disabled action runs nothing, even when clicked by program
    EXPECT_EQ(runs, 1);

    button.GetControl().Connect(nullptr);
    EXPECT_FALSE(button.IsEnabled());
    // Letting go of the action leaves the last caption in place instead of clearing it.
    EXPECT_STREQ(button.GetCaption(), "Analyse again");
}
