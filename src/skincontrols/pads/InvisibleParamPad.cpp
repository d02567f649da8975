/*
 * A press first moves x and y to the pressed point and only then runs the base control, whose drag
 * starts from those values. The widget keeps the drag ranges equal to its graphics' size. It sets
 * them at construction and again on each size change.
 */
#include "skincontrols/pads/InvisibleParamPad.h"

namespace Corvel::DataModel::GUIWidgets {

void CParamPadMouseTarget::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    if (!event.IsModifierKeyDown(m_resetModifier)) {
        // The jump belongs to the drag's gestures, which the scratch pad's press then joins.
        m_axes.x.BeginCapture();
        m_axes.y.BeginCapture();
        const Core::C2DSize size = m_widget.GetSize();
        const Core::C2DPoint point = event.GetPosition();
        // On a 200 by 100 pad, a press at (50, 25) gives x 0.25 and y 0.75. A side below one pixel
        // gives 0 instead of a division by zero.
        m_axes.x.SetPosition(size.width >= 1 ? static_cast<double>(point.x) / size.width : 0.0);
        m_axes.y.SetPosition(size.height >= 1 ? 1.0 - static_cast<double>(point.y) / size.height : 0.0);
    }
    CScratchPadMouseControl::OnLeftButtonDown(event);
}

CGUIInvisibleParamPad::CGUIInvisibleParamPad(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                             Objects::ICaptureParam* z)
    : TScratchPadWidget(x, y, z),
      m_rangesCommand(this, &CGUIInvisibleParamPad::UpdatePixelRanges)
{
    AttachGraphics();
    m_graphics.GetSizeChangedEventProvider().AddListener(m_rangesCommand);
    UpdatePixelRanges();
}

CGUIInvisibleParamPad::~CGUIInvisibleParamPad()
{
    DetachGraphics();
    m_graphics.GetSizeChangedEventProvider().RemoveListener(&m_rangesCommand);
}

void CGUIInvisibleParamPad::UpdatePixelRanges()
{
    const Core::C2DSize size = m_graphics.GetSize();
    SetDragRanges(size.width, size.height);
}

} // namespace Corvel::DataModel::GUIWidgets
