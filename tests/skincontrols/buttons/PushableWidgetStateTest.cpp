/*
 * Checks how a control's disabled, pushed, hover and focus conditions are reduced to one look, and
 * when a change of look is announced. Focus, mouse and enabled changes made on the widget reach
 * its state object by themselves, while the test sets the pushed flag directly.
 */
#include "skincontrols/buttons/PushableWidgetState.h"

#include "skincontrols/SkinControlsTestSupport.h"
#include "gui/GuiTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using CorvelTest::CColorGraphics;
using TestSupport::CWatch;

namespace {

// The least control: a colour and the pushable look.
class CPushableWidget : public GUI::CLightWidget {
public:
    // The graphics are attached in the body, once the member exists, and detached in the
    // destructor's body, while it still does.
    CPushableWidget() : m_graphics(1, 0, 0, Core::C2DSize(10, 10)), state(*this) { AttachGraphics(); }
    ~CPushableWidget() override { DetachGraphics(); }
    using GUI::CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return &m_graphics; }

private:
    CColorGraphics m_graphics;

public:
    CPushableWidgetState state;
};

} // namespace

// Loops over the looks pass these numbers as image indices, so the values themselves matter and
// not just their order.
static_assert(PushableWidget::kDisabled == 0 && PushableWidget::kNormal == 1 && PushableWidget::kFocus == 2 &&
              PushableWidget::kHover == 3 && PushableWidget::kPushed == 4);

TEST(PushableWidgetState, TheFirstRuleThatHoldsGivesTheLook)
{
    CorvelTest::CTestInputManager manager;
    CPushableWidget widget;
    // The manager is given before the focus is set and taken away at the end. Declared first, it
    // also outlives the widget.
    widget.SetHost(nullptr, &manager);
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kNormal);

    widget.SetFocus(true);
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kFocus);
    const SkinTest::CMouse over(2, 2);
    widget.GetMouseTarget().OnMouseEnter(over);
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kHover);
    widget.state.SetPushed(true); // hovering a pushed control keeps it pushed
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kPushed);
    // Disabled outranks pushed but does not clear it, so enabling the widget brings the pushed
    // look back.
    widget.SetEnabled(false);
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kDisabled);
    widget.SetEnabled(true);
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kPushed);
    widget.state.SetPushed(false); // released over the control
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kHover);
    widget.GetMouseTarget().OnMouseLeave(GUI::CDummyEvent());
    EXPECT_EQ(widget.state.GetValue(), PushableWidget::kFocus);
    widget.SetHost(nullptr, nullptr);
}

TEST(PushableWidgetState, OnlyChangesNotify)
{
    CPushableWidget widget;
    CWatch pushed(widget.state.GetPushedChangedEventProvider());
    CWatch look(widget.state.GetValueChangedEventProvider());
    widget.state.SetPushed(false);
    EXPECT_EQ(pushed.Count(), 0);
    widget.state.SetPushed(true);
    // Setting the same value again leaves both counts at 1. Update then works out the look once
    // more and, finding it the same, stays silent.
    widget.state.SetPushed(true);
    EXPECT_EQ(pushed.Count(), 1);
    EXPECT_EQ(look.Count(), 1);
    widget.state.Update();
    EXPECT_EQ(look.Count(), 1);
}
