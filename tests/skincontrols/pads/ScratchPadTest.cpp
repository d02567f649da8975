/*
 * Tests how CParamScratchPad turns drags, wheel turns and keys into values of three capture
 * parameters, X, Y and Z. CPad builds the parameters and a pad bound to them; the tests either
 * call the pad's mouse and keyboard controls directly or hand the pad to a CHosted window and send
 * it mouse messages. A press or key down can leave a gesture open on a parameter until the
 * matching release or a loss of focus, so the inputs are sent in pairs. Besides the values, the
 * tests check that no parameter is left capturing.
 */
#include "skincontrols/pads/ScratchPad.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "gui/ControlKitSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using DataModel::Objects::CCaptureParam;
using SkinTest::CHosted;
using SkinTest::CKey;
using SkinTest::CMouse;
using SkinTest::CWheel;
using TestSupport::CWatch;
namespace Keys = GUI::Keys;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;

namespace {

// Three continuous parameters 0..1 with defaults 0.1, 0.2 and 0.3 on a pad.
struct CPad {
    // The arguments are the current values. The three defaults differ from one another, so a reset
    // that mixed up the axes would show.
    CPad(double x, double y, double z)
    {
        SkinTest::SetRange(px, 0, 1, x, 0.1);
        SkinTest::SetRange(py, 0, 1, y, 0.2);
        SkinTest::SetRange(pz, 0, 1, z, 0.3);
        // A count of -1 makes an axis continuous; otherwise the small steps expected below could
        // be rounded to a grid of positions.
        for (auto* binding : {&pad->GetXBinding(), &pad->GetYBinding(), &pad->GetZBinding()})
            binding->SetPositionsCount(-1);
        pad->SetSize(Core::C2DSize(100, 100));
    }
    // Sends the release as well, because the key down may open a gesture that only the key up
    // closes.
    void Key(const GUI::IKeyEvent& key)
    {
        pad->GetKeyboardControl().OnKeyDown(key);
        pad->GetKeyboardControl().OnKeyUp(key);
    }
    bool AnyCapturing() const { return px.IsCapturing() || py.IsCapturing() || pz.IsCapturing(); }

    // Declared before the pad, which is given their addresses, so they are built first and
    // destroyed last.
    CCaptureParam px, py, pz;
    std::unique_ptr<CParamScratchPad> pad = std::make_unique<CParamScratchPad>(&px, &py, &pz);
};

} // namespace

// Through the window's own mouse messages: 40 pixels right and 40 up with the default ranges.
TEST(ScratchPad, DiagonalDragMovesXAndYTogetherInOneGestureEach)
{
    CPad p(0.2, 0.3, 0.5);
    // The fixture lets go of the pad but keeps the parameters; p is declared before hosted, so
    // they outlive the window.
    CParamScratchPad* pad = p.pad.release();
    CHosted hosted(pad, 200, 150, Core::C2DPoint(20, 20));
    ASSERT_TRUE(hosted.created);
    CWatch xBegins(p.px.GetBeginCaptureEventProvider()), yEnds(p.py.GetEndCaptureEventProvider());
    CWatch zBegins(p.pz.GetBeginCaptureEventProvider());
    hosted.Mouse(Msg::kMouseMove, 50, 100);
    hosted.Mouse(Msg::kLButtonDown, 50, 100, Platform::MouseFlags::kLeftButton);
    // 20 pixels of the default range of 40 are half the span: x goes from 0.2 to 0.7. Moving up
    // raises y, from 0.3 to 0.8.
    hosted.Mouse(Msg::kMouseMove, 70, 80, Platform::MouseFlags::kLeftButton);
    EXPECT_NEAR(p.px.GetValue(), 0.7, 1e-12);
    EXPECT_NEAR(p.py.GetValue(), 0.8, 1e-12);
    EXPECT_EQ(pad->GetPushableState().GetValue(), PushableWidget::kPushed);
    // Another 20 pixels would give 1.2 and 1.3, so both values are held at the maximum of 1.
    hosted.Mouse(Msg::kMouseMove, 90, 60, Platform::MouseFlags::kLeftButton);
    hosted.Mouse(Msg::kLButtonUp, 90, 60);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(p.pz.GetValue(), 0.5);
    // Two moves within one press still make a single gesture, and Z, which the drag does not
    // touch, opens none.
    EXPECT_EQ(xBegins.Count(), 1);
    EXPECT_EQ(yEnds.Count(), 1);
    EXPECT_EQ(zBegins.Count(), 0);
    EXPECT_FALSE(p.AnyCapturing());
    EXPECT_NE(pad->GetPushableState().GetValue(), PushableWidget::kPushed);
    EXPECT_EQ(hosted.Pixel(60, 60), 0xFFFFFFFFu) << "the pad draws nothing over what is beneath";
    hosted.Snapshot("scratch-pad");
}

TEST(ScratchPad, ShiftInTheMiddleOfADragReAnchorsBothAxes)
{
    CPad p(0.5, 0.5, 0.5);
    auto& mouse = p.pad->GetMouseControl();
    mouse.OnLeftButtonDown(CMouse(50, 50));
    // 4 of 40 pixels add 0.1 to each axis.
    mouse.OnMouseDrag(CMouse(54, 46));
    EXPECT_NEAR(p.px.GetValue(), 0.6, 1e-12);
    // Shift arrives with the pointer still in place, so the value must not jump. Measuring the
    // whole drag finely from the press would pull it back from 0.6 to 0.51.
    mouse.OnMouseDrag(CMouse(54, 46, {GUI::kShiftKey}));
    EXPECT_NEAR(p.px.GetValue(), 0.6, 1e-12);
    // With Shift a pixel counts for a tenth: 4 pixels from the new anchor add 0.01 instead of 0.1.
    mouse.OnMouseDrag(CMouse(58, 42, {GUI::kShiftKey}));
    EXPECT_NEAR(p.px.GetValue(), 0.61, 1e-12);
    EXPECT_NEAR(p.py.GetValue(), 0.61, 1e-12);
    mouse.OnLeftButtonUp(CMouse(58, 42));
    EXPECT_FALSE(p.pad->GetXBinding().IsFineMode());
}

TEST(ScratchPad, ResetGesturesSetAllThreeDefaults)
{
    CPad p(0.9, 0.9, 0.9);
    auto& mouse = p.pad->GetMouseControl();
    // An Alt press resets at once and closes its gestures before the release, unlike the right
    // button below, which keeps all three open until it is let go.
    mouse.OnLeftButtonDown(CMouse(5, 5, {GUI::kAltKey}));
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.1);
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.2);
    EXPECT_DOUBLE_EQ(p.pz.GetValue(), 0.3);
    EXPECT_FALSE(p.AnyCapturing());
    mouse.OnLeftButtonUp(CMouse(5, 5));

    p.px.SetValue(0.9);
    p.pz.SetValue(0.9);
    mouse.OnRightButtonDown(CMouse(5, 5));
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.1);
    EXPECT_DOUBLE_EQ(p.pz.GetValue(), 0.3);
    EXPECT_TRUE(p.px.IsCapturing() && p.py.IsCapturing() && p.pz.IsCapturing());
    mouse.OnRightButtonUp(CMouse(5, 5));
    EXPECT_FALSE(p.AnyCapturing());

    p.py.SetValue(0.9);
    p.Key(CKey::Char('D'));
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.2);
    EXPECT_FALSE(p.AnyCapturing());
}

TEST(ScratchPad, WheelAndKeysMoveTheirAxes)
{
    CPad p(0.5, 0.5, 0.5);
    // One notch moves Z by 1/40 of its span, so two notches add 0.05. The wheel has no release, so
    // its gesture must already be closed on return.
    p.pad->GetMouseControl().OnMouseWheel(CWheel(2));
    EXPECT_NEAR(p.pz.GetValue(), 0.55, 1e-12);
    EXPECT_FALSE(p.pz.IsCapturing());
    // A plain step is 1/40 = 0.025. A fourth CKey argument of 2 doubles it to 0.05, Shift cuts it
    // to 0.0025, and the page keys move Y by five steps, 0.125.
    struct Case {
        CKey key;
        double dx, dy, dz;
    } cases[] = {
        {CKey(Keys::kArrowUp), 0, 0.025, 0},          {CKey(Keys::kArrowDown, 0, {}, 2), 0, -0.05, 0},
        {CKey(Keys::kArrowLeft), -0.025, 0, 0},       {CKey(Keys::kArrowRight, 0, {GUI::kShiftKey}), 0.0025, 0, 0},
        {CKey(Keys::kPageUp), 0, 0.125, 0},           {CKey(Keys::kPageDown), 0, -0.125, 0},
        {CKey::Char('+'), 0, 0, 0.025},               {CKey::Char('-'), 0, 0, -0.025},
    };
    for (const Case& c : cases) {
        // Starting again from 0.5 keeps the steps of earlier cases from adding up, and shows that
        // the other two axes stay put.
        for (auto* param : {&p.px, &p.py, &p.pz})
            param->SetValue(0.5);
        p.Key(c.key);
        EXPECT_NEAR(p.px.GetValue(), 0.5 + c.dx, 1e-12) << c.key.GetKeyCode() << c.key.GetCharacter();
        EXPECT_NEAR(p.py.GetValue(), 0.5 + c.dy, 1e-12) << c.key.GetKeyCode() << c.key.GetCharacter();
        EXPECT_NEAR(p.pz.GetValue(), 0.5 + c.dz, 1e-12) << c.key.GetKeyCode() << c.key.GetCharacter();
        EXPECT_FALSE(p.AnyCapturing());
    }
    EXPECT_FALSE(p.pad->GetKeyboardControl().AcceptsKey(CKey(Keys::kShift))) << "unlike the knob";

    // No key up follows here, so losing the focus has to close the gesture.
    p.pad->GetKeyboardControl().OnKeyDown(CKey(Keys::kArrowLeft));
    p.pad->GetKeyboardControl().OnFocusLost(GUI::CDummyEvent()); // the release goes elsewhere
    EXPECT_FALSE(p.AnyCapturing());

    p.px.SetValue(0.5);
    p.pad->GetKeyboardControl().SetEnabled(false);
    // Y is still 0.5 from the last case, so a disabled control that reacted would show as 0.525.
    p.Key(CKey(Keys::kArrowUp));
    EXPECT_DOUBLE_EQ(p.py.GetValue(), 0.5);
    EXPECT_FALSE(p.pad->GetKeyboardControl().AcceptsKey(CKey(Keys::kArrowUp)));
}

// An axis of one position has nowhere to step to; no NaN or infinity reaches its parameter.
TEST(ScratchPad, AnAxisOfOnePositionStepsNowhere)
{
    CPad p(0.5, 0.5, 0.5);
    // This overrides the -1 that CPad set, for Z and X only; Y stays continuous and loses its
    // pixel range instead.
    p.pad->GetZBinding().SetPositionsCount(1);
    p.pad->GetXBinding().SetPositionsCount(1);
    p.pad->SetYPixelRange(0); // a continuous axis without a range has no step either
    p.pad->GetMouseControl().OnMouseWheel(CWheel(1));
    p.Key(CKey::Char('+'));
    p.Key(CKey(Keys::kArrowRight));
    p.Key(CKey(Keys::kArrowUp));
    for (auto* param : {&p.px, &p.py, &p.pz}) {
        EXPECT_FALSE(std::isnan(param->GetValue()));
        EXPECT_DOUBLE_EQ(param->GetValue(), 0.5);
    }
}

TEST(ScratchPad, PixelRangesAndFineEditSwitch)
{
    // Built without parameters, so the bindings have nothing to write to. The ranges are
    // independent of one another, and a negative one is kept as given.
    CParamScratchPad pad;
    EXPECT_EQ(pad.GetXPixelRange(), 40);
    pad.SetXPixelRange(150);
    pad.SetZPixelRange(-3);
    EXPECT_EQ(pad.GetXPixelRange(), 150);
    EXPECT_EQ(pad.GetYPixelRange(), 40);
    EXPECT_EQ(pad.GetZPixelRange(), -3);
    EXPECT_TRUE(pad.IsAutoFocus());

    // Unconnected and without fine edit: nothing opens, nothing moves, no gesture stays open.
    pad.SetFineEditEnabled(false);
    // Both ways of opening the dialog are tried, since the mouse and the keyboard control each
    // have a fine edit dialog of their own.
    pad.GetMouseControl().OnLeftDoubleClick(CMouse(1, 1));
    pad.GetKeyboardControl().OnKeyDown(CKey::Char('e'));
    pad.GetKeyboardControl().OnKeyUp(CKey::Char('e'));
    EXPECT_EQ(pad.GetMouseControl().GetFineEditDialog().GetDialog(), nullptr);
    EXPECT_EQ(pad.GetKeyboardControl().GetFineEditDialog().GetDialog(), nullptr);
    pad.GetMouseControl().OnMouseWheel(CWheel(1));
    EXPECT_FALSE(pad.GetZBinding().IsCapturing());
}

// E opens the dialog on Z at the pad's centre; the typed value is set inside its one gesture.
TEST(ScratchPad, TypedZValueGoesThroughTheFineEditDialog)
{
    CPad p(0.5, 0.5, 0.5);
    CParamScratchPad* pad = p.pad.release();
    CHosted hosted(pad, 200, 150, Core::C2DPoint(20, 20));
    ASSERT_TRUE(hosted.created);
    CWatch begins(p.pz.GetBeginCaptureEventProvider()), ends(p.pz.GetEndCaptureEventProvider());
    pad->GetKeyboardControl().OnKeyDown(CKey::Char('E'));
    pad->GetKeyboardControl().OnKeyUp(CKey::Char('E'));
    // The dialog is looked up only after the pending window messages have been handled.
    W::ProcessMessages();
    CGUISysParamFineEditDialog* dialog = pad->GetKeyboardControl().GetFineEditDialog().GetDialog();
    ASSERT_NE(dialog, nullptr);
    const Core::C2DPoint corner = pad->GetScreenPosition();
    // The pad is 100 by 100, so its centre lies 50 pixels from its corner on both axes.
    EXPECT_EQ(W::GetWindowRectangle(dialog->GetHandle()).origin, Core::C2DPoint(corner.x + 50, corner.y + 50));
    EXPECT_TRUE(p.pz.IsCapturing());
    // The carriage return commits the text and ends the gesture, which had been open since the
    // dialog appeared.
    CorvelTest::CControlWindow::Type("0.75\r");
    EXPECT_DOUBLE_EQ(p.pz.GetValue(), 0.75);
    EXPECT_EQ(begins.Count(), 1);
    EXPECT_EQ(ends.Count(), 1);
    EXPECT_DOUBLE_EQ(p.px.GetValue(), 0.5);
}
