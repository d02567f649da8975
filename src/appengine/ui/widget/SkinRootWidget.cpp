/*
 * Swaps the graphics behind a skin's root widget and lets a click with Ctrl held run the same
 * action as a right click.
 */
#include "appengine/ui/widget/SkinRootWidget.h"

#include "gui/widgets/Targets.h"
#include "skincontrols/pads/ScratchPad.h"

namespace Corvel::AppEngine {

CSkinRootWidget::CSkinRootWidget(std::function<void()> rightClick) : m_rightClick(std::move(rightClick))
{
    m_graphics.Set(new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
    AttachGraphics();
}

CSkinRootWidget::~CSkinRootWidget() { DetachGraphics(); }

void CSkinRootWidget::SetBackground(Graphics::I2DGraphics* graphics)
{
    // Read before the swap, so the new graphics takes over the root's present size; graphics must
    // not be null.
    const Core::C2DSize size = GetSize();
    DetachGraphics();
    m_graphics.Set(graphics, 1);
    AttachGraphics();
    m_graphics->SetSize(size);
    InvalidateAll();
}

void CSkinRootWidget::CRightClick::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    if (event.IsModifierKeyDown(GUI::kCtrlKey))
        m_run();
    else
        CMouseTarget::OnLeftButtonUp(event);
}

} // namespace Corvel::AppEngine
