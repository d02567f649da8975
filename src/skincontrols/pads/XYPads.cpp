#include "skincontrols/pads/XYPads.h"

namespace Corvel::DataModel::GUIWidgets {

CMouseCoordinatesMouseControl::CMouseCoordinatesMouseControl(GUI::IMouseTarget& next,
                                                             const Graphics::IConst2DSize& sizeSource,
                                                             Controls::IParamControl& xControl,
                                                             Controls::IParamControl& yControl)
    : GUI::CMouseTarget(&next), m_sizeSource(sizeSource), m_xControl(xControl), m_yControl(yControl)
{
}

void CMouseCoordinatesMouseControl::OnMouseEnter(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnMouseEnter(event);
    Follow(event);
}

void CMouseCoordinatesMouseControl::OnMouseMove(const GUI::IMouseEvent& event)
{
    CMouseTarget::OnMouseMove(event);
    Follow(event);
}

void CMouseCoordinatesMouseControl::Follow(const GUI::IMouseEvent& event)
{
    const Core::C2DSize size = m_sizeSource.GetSize();
    const Core::C2DPoint point = event.GetPosition();
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return; // a captured pointer outside the pad
    // The last pixel column and the top row are the ends of the ranges; a pad of one pixel
    // along an axis has no range there.
    if (size.width > 1)
        m_xControl.SetPosition(static_cast<double>(point.x) / (size.width - 1));
    if (size.height > 1)
        m_yControl.SetPosition(static_cast<double>(size.height - 1 - point.y) / (size.height - 1));
}

CGUIParamMouseCoordinates::CGUIParamMouseCoordinates(Objects::ICaptureParam* x, Objects::ICaptureParam* y)
    : m_x(x), m_y(y), m_mouse(CLightWidget::GetWidgetMouseTarget(), m_graphics, m_x, m_y)
{
    // Never redraws; attached so that the widget follows its size.
    AttachGraphics();
}

CGUIParamMouseCoordinates::~CGUIParamMouseCoordinates()
{
    DetachGraphics();
}

} // namespace Corvel::DataModel::GUIWidgets
