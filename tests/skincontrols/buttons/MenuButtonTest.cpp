/*
 * Drives the buttons that open a drop-down menu for a parameter, checking that the menu, the
 * wheel, the keys and the right click move the bound parameter and leave no gesture open. Input
 * enters as window messages to a hosted button or as direct calls on its targets and controls,
 * goes through the binding and ends as a parameter value. Execute returns while the menu is still
 * open, so a menu test posts its script first, opens the menu and waits for it to close before
 * reading the result. The parameter is created before the button's owner and so outlives it.
 */
#include "skincontrols/buttons/ParamMenuButtons.h"

#include "skincontrols/ButtonTestSupport.h"
#include "gui/MenuTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CKey;
using SkinTest::CMouse;
using SkinTest::CWheel;
using TestSupport::CWatch;
namespace Keys = GUI::Keys;
namespace Msg = Corvel::Platform::Messages;
namespace Menus = Corvel::GUI::Menus;

namespace {

// A menu button over an integer parameter 0..4 (five positions) at 2, default 1.
struct CMenuButton {
    CMenuButton()
    {
        param.GetWritableInfo().SetType(1);
        SkinTest::SetRange(param, 0, 4, 2, 1);
        button->GetBinding().Connect(&param);
    }
    CCaptureParam param;
    // The fixture does not delete the button: a test hands it to CHosted or wraps it in its own
    // unique_ptr. Both are declared after the fixture, so they are torn down while the parameter
    // still lives.
    CGUIImageParamDropDownList* button = new CGUIImageParamDropDownList();
};

} // namespace

// A click on the button lists the five values at the button's centre; choosing the last sets it.
TEST(ImageParamMenuButton, AClickListsEveryPositionAndTheChoiceMovesTheParameter)
{
    CMenuButton b;
    auto images = SkinTest::Strip(20, 20, {SkinTest::kYellow});
    // Every look shows the same picture, as the skin's loader fills looks it does not name.
    for (int look = 0; look < PushableWidget::kStateCount; ++look)
        b.button->GetButtonGraphics().SetImage(look, *images, nullptr);
    // The size comes from the images, so they are set first. At 20 x 20 and placed at (20, 10) the
    // button spans 20..40 by 10..30, which puts the click at (30, 20) in its centre.
    b.button->GetButtonGraphics().FitSizeToImages();
    SkinTest::CHosted hosted(b.button, 200, 150, Core::C2DPoint(20, 10));
    ASSERT_TRUE(hosted.created);
    CWatch running(b.button->GetMenuAction().GetRunningChangedEventProvider());

    CorvelTest::CMenuScript script;
    int items = 0;
    bool wasRunning = false;
    // Posted before the click because it has to run while the menu is open: the menu window, the
    // item rectangles and the running flag can only be read then.
    script.Post([&] {
        const GUI::WindowHandle menu = Menus::MenuTracking::GetMenuWindow(0);
        // An index past the last item gives a rectangle without height, which stops the count.
        // With no menu window the count stays 0 and the check for five items fails.
        while (menu != nullptr && Menus::MenuTracking::GetItemRectangle(menu, items).size.height > 0)
            ++items;
        wasRunning = b.button->GetMenuAction().IsRunning();
        // Item 4 of the outermost menu is the fifth one, and as the range starts at 0 it stands
        // for the value 4.
        CorvelTest::MenuClickAt(0, 4);
    });
    hosted.Mouse(Msg::kMouseMove, 30, 20);
    hosted.Mouse(Msg::kLButtonDown, 30, 20, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 30, 20);
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    EXPECT_EQ(items, 5);
    EXPECT_TRUE(wasRunning);
    EXPECT_EQ(running.Count(), 2) << "running while the menu is open, then not";
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 4);
    EXPECT_FALSE(b.param.IsCapturing());

    // Closed without a choice: unchanged, and the gesture still ended.
    CWatch ends(b.param.GetEndCaptureEventProvider());
    // The watch starts only after the first choice, so it counts the end of this second gesture
    // alone.
    script.Post([] { CorvelTest::MenuKeys({Platform::VirtualKeys::kEscape}); });
    b.button->GetMenuAction().Execute();
    EXPECT_EQ(ends.Count(), 0) << "the gesture lasts while the menu is open";
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 4);
    EXPECT_EQ(ends.Count(), 1);
}

// The items are the parameter's values as its own texts (here its default text of a number, with
// its unit); the current one is checked.
TEST(ImageParamMenuButton, ItemsShowEachPositionsValueAndCheckTheCurrentOne)
{
    CMenuButton b;
    std::unique_ptr<CGUIImageParamDropDownList> owner(b.button);
    b.param.GetWritableInfo().SetUnit("st");
    GUI::CPopupMenu menu;
    // The menu is filled but not shown, so the items can be read from its handle without a window
    // or a script.
    EXPECT_EQ(b.button->GetMenuAction().FillMenu(menu), 5);
    ASSERT_EQ(menu.GetItemCount(), 5);
    std::vector<std::string> labels;
    std::vector<bool> checked;
    for (int i = 0; i < 5; ++i) {
        labels.push_back(menu.GetHandle()->GetItem(i)->label);
        checked.push_back(menu.GetHandle()->GetItem(i)->checked);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"0.00 st", "1.00 st", "2.00 st", "3.00 st", "4.00 st"}));
    // Index 2 is the checked one because the parameter stands at 2 in a range that starts at 0.
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 2) << "listing the values leaves the parameter alone";
}

TEST(ImageParamMenuButton, WithoutAHostOrPositionsNoMenuShows)
{
    CCaptureParam real;
    SkinTest::SetRange(real, 0, 1, 0.3);
    // The range 0..1 is continuous and no positions count is set, so there is nothing to list, and
    // the button has no host either.
    CGUIInvisibleParamDropDownList button;
    button.GetBinding().Connect(&real);
    button.GetMenuAction().Execute(); // not hosted: returns at once
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.3);
    EXPECT_FALSE(button.GetMenuAction().IsRunning());
    EXPECT_TRUE(button.IsEnabled()) << "the menu action stays enabled";
}

TEST(ImageParamMenuButton, WheelKeysAndRightClickStepOrResetTheParameter)
{
    CMenuButton b;
    std::unique_ptr<CGUIImageParamDropDownList> owner(b.button);
    CSkinParamDropDownUserControl& control = b.button->GetDropDownControl();
    struct Case {
        int notches;
        bool reverse;
        std::initializer_list<int> modifiers;
        double change;
    } wheel[] = {{-1, false, {}, -1}, {-1, true, {}, 1}, {2, false, {}, 2}};
    for (const Case& c : wheel) {
        // Back to 2 for each case, so the changes do not add up: one notch down gives 1, the same
        // notch reversed gives 3, two notches up give 4.
        b.param.SetValue(2);
        control.SetReverseMouseWheel(c.reverse);
        control.OnMouseWheel(CWheel(c.notches, c.modifiers));
        EXPECT_DOUBLE_EQ(b.param.GetValue(), 2 + c.change) << c.notches << " reverse " << c.reverse;
    }
    EXPECT_FALSE(b.param.IsCapturing());

    b.param.SetValue(0);
    // The last argument is a repeat count: one event standing for three presses takes 0 to 3.
    control.OnKeyDown(CKey(Keys::kCharacter, '+', {}, 3));
    control.OnKeyUp(CKey::Char('+'));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 3);
    control.OnKeyDown(CKey(Keys::kArrowUp));
    control.OnKeyUp(CKey(Keys::kArrowUp));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 2) << "up goes back a position";
    // The press opens the gesture and the release closes it, so the capture is checked between the
    // two.
    control.OnKeyDown(CKey(Keys::kArrowRight));
    EXPECT_TRUE(b.param.IsCapturing());
    control.OnKeyUp(CKey(Keys::kArrowRight));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 3);
    b.button->GetBinding().SetReverse(true);
    control.OnKeyDown(CKey::Char('+'));
    control.OnKeyUp(CKey::Char('+'));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 4) << "'+' raises the value however the button shows it";
    // The press itself goes to the default, which the fixture set to 1; no release is needed for
    // that.
    control.OnKeyDown(CKey::Char('d'));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);

    b.param.SetValue(4);
    b.button->GetMouseTarget().OnMouseEnter(CMouse(2, 2));
    b.button->GetMouseTarget().OnRightButtonDown(CMouse(2, 2));
    b.button->GetMouseTarget().OnRightButtonUp(CMouse(2, 2));
    b.button->GetMouseTarget().OnRightClick(CMouse(2, 2));
    EXPECT_DOUBLE_EQ(b.param.GetValue(), 1);
    EXPECT_FALSE(b.param.IsCapturing());

    // A held key's gesture ends when the focus goes.
    control.OnKeyDown(CKey(Keys::kArrowDown));
    b.button->GetKeyboardTarget().OnFocusLost(GUI::CDummyEvent());
    EXPECT_FALSE(b.param.IsCapturing());
}

TEST(ImageParamMenuButton, ShiftWheelOnAContinuousParameterWithFivePositions)
{
    CCaptureParam real;
    SkinTest::SetRange(real, 0, 1, 0.5);
    CGUIImageParamDropDownList button;
    button.GetBinding().Connect(&real);
    button.GetBinding().SetPositionsCount(5);
    // Five positions over 0..1 lie 1 / (5 - 1) = 0.25 apart, so a notch down takes 0.5 to 0.25.
    // With Shift the step is a tenth of that, 0.025, which gives 0.225, a value between two
    // positions.
    button.GetDropDownControl().OnMouseWheel(CWheel(-1));
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.25);
    button.GetDropDownControl().OnMouseWheel(CWheel(-1, {GUI::kShiftKey}));
    EXPECT_NEAR(real.GetValue(), 0.225, 1e-12);
    EXPECT_FALSE(button.GetBinding().IsFineMode());
}

// One position gives no step: neither the wheel nor the keys send an infinite one, and the one
// item of its menu stands at the first position.
TEST(ImageParamMenuButton, OnePositionStepsNowhere)
{
    CCaptureParam real;
    SkinTest::SetRange(real, 0, 1, 0.5);
    auto* button = new CGUIImageParamDropDownList();
    button->GetBinding().Connect(&real);
    // With a spacing of 1 / (count - 1) a count of 1 divides by zero, so the wheel and the key
    // below must leave 0.5 untouched.
    button->GetBinding().SetPositionsCount(1);
    button->GetDropDownControl().OnMouseWheel(CWheel(1));
    button->GetDropDownControl().OnKeyDown(CKey::Char('+'));
    button->GetDropDownControl().OnKeyUp(CKey::Char('+'));
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.5);

    // No images are set here, so the button gets an explicit size before it is hosted.
    button->SetSize(Core::C2DSize(20, 20));
    SkinTest::CHosted hosted(button, 100, 100, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    CorvelTest::CMenuScript script;
    script.Post([] { CorvelTest::MenuClickAt(0, 0); });
    button->GetMenuAction().Execute();
    ASSERT_TRUE(CorvelTest::WaitForMenuToClose());
    // Worked out as index / (count - 1) the item's position would be 0 / 0, a NaN. Choosing it
    // does move the parameter, from 0.5 to the start of the range.
    EXPECT_FALSE(std::isnan(real.GetValue()));
    EXPECT_DOUBLE_EQ(real.GetValue(), 0.0);
}
