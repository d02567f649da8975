/*
 * Turns a left drag into a zoom of two axes, and a right click or modified left click into a
 * reset. The mouse control keeps the start point and moves the outline through SetSelection; on
 * release, ApplySelection converts pixels to positions in the whole range and sets the zooms
 * before the offsets. A gesture opens a capture on the four bindings, which must be closed once,
 * by the release, a lost release, a loss of focus or destruction. At most one of m_selecting and
 * m_resetting is set, since each press abandons the open gesture first.
 */
#include "skincontrols/pads/XYZoomSelector.h"

#include "graphics/DrawingUtilities.h"
#include "skincontrols/knobs/PixelMath.h"

#include <algorithm>
#include <utility>

namespace Corvel::Graphics {

C2DRectangleGraphics::C2DRectangleGraphics() = default;

void C2DRectangleGraphics::SetColor(const std::uint8_t rgb[3])
{
    if (std::equal(rgb, rgb + 3, m_color))
        return;
    std::copy(rgb, rgb + 3, m_color);
    Invalidate();
}

void C2DRectangleGraphics::Draw(IDrawSurface& surface)
{
    const C2DSize size = GetSize();
    if (size.width == 0 && size.height == 0)
        return;
    SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(1.0);
    StrokeRectangle(surface, C2DRectangle(0, 0, size.width, size.height));
}

bool C2DRectangleGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

} // namespace Corvel::Graphics

namespace Corvel::DataModel::GUIWidgets {

namespace {

// Corners inclusive, a negative extent turned round.
Core::C2DRectangle Normalized(const Core::C2DPoint& from, const Core::C2DPoint& to)
{
    // A drag from (40, 50) to (20, 10) gets its origin at (20, 10).
    Core::C2DRectangle rectangle(from, to);
    rectangle.Normalize();
    return rectangle;
}

} // namespace

CGUIXYZoomSelectorGraphics::CGUIXYZoomSelectorGraphics()
    : m_rectangleInvalidated(this, &CGUIXYZoomSelectorGraphics::OnRectangleInvalidated)
{
    m_rectangle.GetInvalidateEventProvider().AddListener(m_rectangleInvalidated);
}

CGUIXYZoomSelectorGraphics::~CGUIXYZoomSelectorGraphics()
{
    // The command is declared after m_rectangle and so destroyed before it; it has to leave the
    // listener list first.
    m_rectangle.GetInvalidateEventProvider().RemoveListener(&m_rectangleInvalidated);
}

void CGUIXYZoomSelectorGraphics::SetSelection(const Core::C2DRectangle& selection)
{
    // Taken before m_origin changes, or the place to erase would be lost.
    const Core::C2DRectangle old(m_origin, m_rectangle.GetSize());
    const bool moved = !(selection.origin == m_origin);
    m_origin = selection.origin;
    if (!(selection.size == m_rectangle.GetSize()))
        m_rectangle.SetSize(selection.size);
    else if (!moved)
        return;
    Invalidate(old);
    Invalidate(selection);
}

void CGUIXYZoomSelectorGraphics::Draw(Graphics::IDrawSurface& surface)
{
    // The rectangle draws itself from (0, 0); the translation to its place must not reach later
    // drawing.
    surface.SaveState();
    surface.GetTransform().Translate(m_origin.x, m_origin.y);
    m_rectangle.Draw(surface);
    surface.RestoreState();
}

CGUIXYZoomSelectorMouseControl::CGUIXYZoomSelectorMouseControl(GUI::IMouseTarget& next, GUI::ILightWidget& widget,
                                                               CGUIXYZoomSelectorGraphics& graphics,
                                                               Controls::IParamControl& x, Controls::IParamControl& y,
                                                               const CZoomBindings& zoom)
    : CMouseCoordinatesMouseControl(next, graphics, x, y), m_widget(widget), m_graphics(graphics), m_zoom(zoom)
{
}

CGUIXYZoomSelectorMouseControl::~CGUIXYZoomSelectorMouseControl()
{
    // Only the captures are closed. The bindings must still exist here, so the widget declares
    // them before m_mouse.
    if (m_selecting || m_resetting)
        EndAll();
}

void CGUIXYZoomSelectorMouseControl::BeginAll()
{
    m_zoom.xZoom.BeginCapture();
    m_zoom.yZoom.BeginCapture();
    m_zoom.xOffset.BeginCapture();
    m_zoom.yOffset.BeginCapture();
}

void CGUIXYZoomSelectorMouseControl::EndAll()
{
    m_zoom.xZoom.EndCapture();
    m_zoom.yZoom.EndCapture();
    m_zoom.xOffset.EndCapture();
    m_zoom.yOffset.EndCapture();
}

void CGUIXYZoomSelectorMouseControl::ResetAll()
{
    m_zoom.xZoom.ResetToDefault();
    m_zoom.yZoom.ResetToDefault();
    m_zoom.xOffset.ResetToDefault();
    m_zoom.yOffset.ResetToDefault();
}

void CGUIXYZoomSelectorMouseControl::AbandonGestures()
{
    // Cleared before anything else is touched, so a call that comes back in finds nothing left to
    // end.
    const bool selecting = std::exchange(m_selecting, false);
    const bool resetting = std::exchange(m_resetting, false);
    if (selecting)
        m_graphics.SetSelection(Core::C2DRectangle(m_start, Core::C2DSize(0, 0)));
    if (selecting || resetting)
        EndAll();
}

void CGUIXYZoomSelectorMouseControl::AbandonIfReleaseLost()
{
    // While a button is held the pad keeps the mouse capture; without it the release went
    // elsewhere.
    if ((m_selecting || m_resetting) && !m_widget.HasMouseCapture())
        AbandonGestures();
}

void CGUIXYZoomSelectorMouseControl::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    AbandonGestures(); // a press during a gesture: its release was lost
    if (event.IsModifierKeyDown(m_resetModifier)) {
        // The reset is complete within the press; no flag is set, so the release finds no gesture
        // to end.
        BeginAll();
        ResetAll();
        EndAll();
    } else {
        m_selecting = true;
        m_start = event.GetPosition();
        m_graphics.SetSelection(Core::C2DRectangle(m_start, m_start));
        BeginAll();
    }
    CMouseTarget::OnLeftButtonDown(event);
}

bool CGUIXYZoomSelectorMouseControl::OnMouseDrag(const GUI::IMouseEvent& event)
{
    if (m_selecting)
        m_graphics.SetSelection(Normalized(m_start, event.GetPosition()));
    // Naming the base version skips the capture check in this class's OnMouseMove, while x and y
    // go on following the pointer.
    CMouseCoordinatesMouseControl::OnMouseMove(event);
    return true;
}

void CGUIXYZoomSelectorMouseControl::OnMouseMove(const GUI::IMouseEvent& event)
{
    AbandonIfReleaseLost();
    CMouseCoordinatesMouseControl::OnMouseMove(event);
}

void CGUIXYZoomSelectorMouseControl::OnMouseEnter(const GUI::IMouseEvent& event)
{
    AbandonIfReleaseLost();
    CMouseCoordinatesMouseControl::OnMouseEnter(event);
}

void CGUIXYZoomSelectorMouseControl::OnMouseLeave(const GUI::IEvent& event)
{
    AbandonIfReleaseLost();
    CMouseTarget::OnMouseLeave(event);
}

// A view shows position p at the fraction zoom * p - (zoom - 1) * offset of the pad, y counted
// from the bottom. The bounds, centre and offsets below are this formula solved for different
// unknowns.
void CGUIXYZoomSelectorMouseControl::ApplySelection(const Core::C2DPoint& end)
{
    const Core::C2DSize size = m_graphics.GetSize();
    const double w = size.width - 1;
    const double h = size.height - 1;
    // Read before any parameter is set, so both axes are worked out from the view the region was
    // drawn in.
    const double zx = m_xControl.GetZoom();
    const double ox = m_xControl.GetOffset();
    const double zy = m_yControl.GetZoom();
    const double oy = m_yControl.GetOffset();
    // The release is held to the pixels that the whole parameter range covers in this view.
    Core::C2DPoint point = end;
    // The pixels of positions 0 and 1. For w = 100 and zoom 1 they are 0 and 100, so a release at
    // 130 counts as 100; at zoom 2 and offset 0.5 the range reaches 150 and 130 is kept. Pixel
    // rows grow downwards, hence 1 - oy.
    const int left = TruncatedPixel(0.5 - w * (zx - 1) * ox);
    const int right = TruncatedPixel((zx - (zx - 1) * ox) * w + 0.5);
    const int top = TruncatedPixel(0.5 - h * (zy - 1) * (1 - oy));
    const int bottom = TruncatedPixel((zy - (zy - 1) * (1 - oy)) * h + 0.5);
    point.x = std::min(std::max(point.x, left), right);
    point.y = std::min(std::max(point.y, top), bottom);
    const Core::C2DRectangle selection = Normalized(m_start, point);
    m_graphics.SetSelection(selection);

    // The selection's centre in positions of the whole range.
    const double x0 = selection.origin.x;
    const double x1 = static_cast<double>(selection.origin.x) + selection.size.width;
    const double y0 = selection.origin.y;
    const double y1 = static_cast<double>(selection.origin.y) + selection.size.height;
    // For w = 100, zoom 1 and a selection from 20 to 40, the middle is pixel 30 and cx is 0.3.
    const double cx = ((x0 + x1) / 2 / w + (zx - 1) * ox) / zx;
    const double cy = (1 - (y0 + y1) / 2 / h + (zy - 1) * oy) / zy;
    // A pad of 101 pixels over a selection of 20 gives a factor of 5.05. An extent of one pixel or
    // less keeps that axis's zoom, so a plain click can only recentre a zoomed view.
    const double fx = selection.size.width > 1 ? size.width / static_cast<double>(selection.size.width) : 1.0;
    const double fy = selection.size.height > 1 ? size.height / static_cast<double>(selection.size.height) : 1.0;
    double newZx = zx * fx;
    double newZy = zy * fy;
    // The parameters may limit the zooms: the offsets centre the view with the zooms they took.
    if (Objects::ICaptureParam* param = m_zoom.xZoom.GetParam()) {
        param->SetValue(newZx);
        newZx = param->GetValue();
    }
    if (Objects::ICaptureParam* param = m_zoom.yZoom.GetParam()) {
        param->SetValue(newZy);
        newZy = param->GetValue();
    }
    // Puts the centre in the middle of the view: zoom 5.05 and centre 0.3 give 1.015 / 4.05, about
    // 0.25, which shows roughly 0.2 to 0.4. At zoom 1 the offset has no effect and the divisor
    // would be 0.
    if (newZx != 1.0)
        if (Objects::ICaptureParam* param = m_zoom.xOffset.GetParam())
            param->SetValue((newZx * cx - 0.5) / (newZx - 1));
    if (newZy != 1.0)
        if (Objects::ICaptureParam* param = m_zoom.yOffset.GetParam())
            param->SetValue((newZy * cy - 0.5) / (newZy - 1));
}

void CGUIXYZoomSelectorMouseControl::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    if (m_selecting) {
        m_selecting = false;
        const Core::C2DSize size = m_graphics.GetSize();
        // ApplySelection divides by the size less one; a smaller pad still ends its gesture below.
        if (size.width > 1 && size.height > 1)
            ApplySelection(event.GetPosition());
        EndAll();
        m_graphics.SetSelection(Core::C2DRectangle(event.GetPosition(), Core::C2DSize(0, 0)));
    }
    CMouseTarget::OnLeftButtonUp(event);
}

void CGUIXYZoomSelectorMouseControl::OnRightButtonDown(const GUI::IMouseEvent&)
{
    // A right press during a selection cancels it, and the later left release then changes no
    // zoom.
    AbandonGestures();
    m_resetting = true;
    BeginAll();
}

void CGUIXYZoomSelectorMouseControl::OnRightButtonUp(const GUI::IMouseEvent&)
{
    // Only the release of a press on the pad: the gesture it began is the one that ends.
    if (!std::exchange(m_resetting, false))
        return;
    ResetAll();
    EndAll();
}

// The arguments come axis by axis, but CZoomBindings takes both zooms before both offsets. The
// base class's mouse target is named explicitly because this class's override returns m_mouse,
// which is only being built here.
CGUIXYZoomSelector::CGUIXYZoomSelector(Objects::ICaptureParam* x, Objects::ICaptureParam* y,
                                       Objects::ICaptureParam* xZoom, Objects::ICaptureParam* xOffset,
                                       Objects::ICaptureParam* yZoom, Objects::ICaptureParam* yOffset)
    : m_x(x), m_y(y), m_xZoom(xZoom), m_yZoom(yZoom), m_xOffset(xOffset), m_yOffset(yOffset),
      m_mouse(CLightWidget::GetWidgetMouseTarget(), *this, m_graphics, m_x, m_y,
              CZoomBindings{m_xZoom, m_yZoom, m_xOffset, m_yOffset}),
      m_focusCommand(this, &CGUIXYZoomSelector::OnFocusChanged)
{
    GetFocusChangedEventProvider().AddListener(m_focusCommand);
    AttachGraphics();
}

CGUIXYZoomSelector::~CGUIXYZoomSelector()
{
    DetachGraphics();
    GetFocusChangedEventProvider().RemoveListener(&m_focusCommand);
}

void CGUIXYZoomSelector::OnFocusChanged()
{
    // The window went inactive (or the focus moved away) while a button was held: its release
    // will not reach the pad.
    if (!HasFocus())
        m_mouse.AbandonGestures();
}

} // namespace Corvel::DataModel::GUIWidgets
