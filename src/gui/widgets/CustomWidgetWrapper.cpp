/*
 * Adapts a custom widget's drawing, mouse and keyboard handlers to the interfaces of a light
 * widget. The wrapper owns the widget; its graphics and two input targets hold the same raw
 * pointer and ask it for the handler on each call, so a handler may be absent. Mouse and key
 * events that the custom handler declines continue to the base target, whose successor is the
 * light widget's own target. Size flows both ways: SetSize pushes it into the drawing handler, and
 * UpdateSize pulls it out and sends the result back through SetSize.
 */
#include "gui/widgets/CustomWidgetWrapper.h"

#include "graphics/DeviceBridge.h"

#include <algorithm>

namespace Corvel::AppEngine {

void CCustomWidgetGraphics::Draw(Graphics::IDrawSurface& surface)
{
    auto* dc = static_cast<Platform::CDeviceContext*>(surface.GetInterface(Graphics::kDeviceContextInterfaceId));
    ICustomWidgetGraphicsHandler* handler = GetHandler();
    if (dc == nullptr || handler == nullptr)
        return;
    // Flush and MarkDirty frame the direct drawing, as cairo requires when something else draws on
    // its surface: pending drawing has to land first, and cairo has to learn of the change
    // afterwards.
    surface.Flush();
    // The offset and clip set below last only until RestoreDCState, so they do not leak into later
    // drawing. Without a cairo context the handler draws with the origin and clip the device
    // context already has.
    Graphics::SaveDCState(dc);
    if (auto* context = static_cast<cairo_t*>(surface.GetInterface(Graphics::kCairoContextInterfaceId))) {
        Graphics::OffsetDCByCairoTranslation(context, dc);
        Graphics::SelectCairoClipIntoDC(context, dc);
    }
    handler->Draw(dc);
    Graphics::RestoreDCState(dc);
    surface.MarkDirty();
}

bool CCustomWidgetGraphics::HitTest(const C2DPoint& point)
{
    ICustomWidgetGraphicsHandler* handler = GetHandler();
    return handler != nullptr && handler->HitTest(point.x, point.y);
}

bool CCustomWidgetGraphics::IsTransparent() const
{
    ICustomWidgetGraphicsHandler* handler = GetHandler();
    // Without a handler nothing is drawn, so the answer is transparent; HitTest agrees by refusing
    // every point.
    return handler == nullptr || handler->IsTransparent();
}

void CCustomWidgetGraphics::SetSize(const C2DSize& size)
{
    if (ICustomWidgetGraphicsHandler* handler = GetHandler()) {
        // The handler gets no negative size, but the base class gets the value as passed: for (-5,
        // 20) the handler is told 0 and 20, and the base (-5, 20).
        handler->SetWidth(std::max(size.width, 0));
        handler->SetHeight(std::max(size.height, 0));
    }
    C2DGraphicsBase::SetSize(size);
}

void CCustomWidgetMouseHandler::OnLeftButtonDown(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnLeftButtonDown(event))
        CMouseTarget::OnLeftButtonDown(event);
}

// Each event is decided on its own: a handler that took the press is still asked about the
// release, and declining it sends the release to the base target alone.
void CCustomWidgetMouseHandler::OnLeftButtonUp(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnLeftButtonUp(event))
        CMouseTarget::OnLeftButtonUp(event);
}

void CCustomWidgetMouseHandler::OnLeftClick(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnLeftClick(event))
        CMouseTarget::OnLeftClick(event);
}

void CCustomWidgetMouseHandler::OnLeftDoubleClick(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnLeftDoubleClick(event))
        CMouseTarget::OnLeftDoubleClick(event);
}

void CCustomWidgetMouseHandler::OnRightButtonDown(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnRightButtonDown(event))
        CMouseTarget::OnRightButtonDown(event);
}

void CCustomWidgetMouseHandler::OnRightButtonUp(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnRightButtonUp(event))
        CMouseTarget::OnRightButtonUp(event);
}

void CCustomWidgetMouseHandler::OnRightClick(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnRightClick(event))
        CMouseTarget::OnRightClick(event);
}

void CCustomWidgetMouseHandler::OnRightDoubleClick(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnRightDoubleClick(event))
        CMouseTarget::OnRightDoubleClick(event);
}

void CCustomWidgetMouseHandler::OnMouseEnter(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnMouseEnter(event))
        CMouseTarget::OnMouseEnter(event);
}

void CCustomWidgetMouseHandler::OnMouseMove(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnMouseMove(event))
        CMouseTarget::OnMouseMove(event);
}

void CCustomWidgetMouseHandler::OnMouseHover(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnMouseHover(event))
        CMouseTarget::OnMouseHover(event);
}

void CCustomWidgetMouseHandler::OnMouseLeave(const GUI::IEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnMouseLeave(event))
        CMouseTarget::OnMouseLeave(event);
}

void CCustomWidgetMouseHandler::OnMouseWheel(const GUI::IMouseWheelEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnMouseWheel(event))
        CMouseTarget::OnMouseWheel(event);
}

// True from the custom handler ends the matter; otherwise the base target's answer becomes the
// result, so a declined drag can still return true.
bool CCustomWidgetMouseHandler::OnMouseDrag(const GUI::IMouseEvent& event)
{
    ICustomWidgetMouseHandler* handler = GetHandler();
    if (handler != nullptr && handler->OnMouseDrag(event))
        return true;
    return CMouseTarget::OnMouseDrag(event);
}

void CCustomWidgetKeyboardHandler::OnKeyDown(const GUI::IKeyEvent& event)
{
    ICustomWidgetKeyboardHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnKeyDown(event))
        CKeyboardTarget::OnKeyDown(event);
}

void CCustomWidgetKeyboardHandler::OnKeyUp(const GUI::IKeyEvent& event)
{
    ICustomWidgetKeyboardHandler* handler = GetHandler();
    if (handler == nullptr || !handler->OnKeyUp(event))
        CKeyboardTarget::OnKeyUp(event);
}

bool CCustomWidgetKeyboardHandler::AcceptsKey(const GUI::IKeyEvent& event)
{
    if (ICustomWidgetKeyboardHandler* handler = GetHandler())
        return handler->AcceptsKey(event);
    return CKeyboardTarget::AcceptsKey(event);
}

// The handler returns nothing and so cannot claim a focus event: the base target runs as well,
// after it. OnFocusLost keeps the same order.
void CCustomWidgetKeyboardHandler::OnFocusGained(const GUI::IEvent& event)
{
    if (ICustomWidgetKeyboardHandler* handler = GetHandler())
        handler->OnFocusGained(event);
    CKeyboardTarget::OnFocusGained(event);
}

void CCustomWidgetKeyboardHandler::OnFocusLost(const GUI::IEvent& event)
{
    if (ICustomWidgetKeyboardHandler* handler = GetHandler())
        handler->OnFocusLost(event);
    CKeyboardTarget::OnFocusLost(event);
}

// The qualified calls fetch the light widget's own targets. The overrides in this class would
// return m_mouseHandler and m_keyboardHandler, making each its own successor.
CCustomWidgetWrapper::CCustomWidgetWrapper(ICustomWidget* widget)
    : m_widget(widget), m_graphics(widget), m_mouseHandler(widget, &CLightWidget::GetWidgetMouseTarget()),
      m_keyboardHandler(widget, &CLightWidget::GetWidgetKeyboardTarget())
{
}

CCustomWidgetWrapper::~CCustomWidgetWrapper()
{
    // Not attached, so only the tree is left here, while the graphics still answers its size.
    LeaveTree();
    // The graphics and both input targets keep their own copies of this pointer, which clearing
    // m_widget does not touch, so nothing may call them after the delete. The null only stops
    // UpdateSize and Disconnect.
    delete m_widget;
    m_widget = nullptr;
}

void CCustomWidgetWrapper::Invalidate(int x, int y, int width, int height)
{
    GUI::CLightWidget::Invalidate(C2DRectangle(x, y, width, height));
}

void CCustomWidgetWrapper::UpdateSize()
{
    ICustomWidgetGraphicsHandler* handler = m_widget ? m_widget->GetGraphicsHandler() : nullptr;
    if (handler == nullptr)
        return;
    // With a current size of 100 by 30 and a handler reporting 120 and -1, the new size is 120 by
    // 30, and SetSize tells the handler both numbers. A reported 0 is taken as a real size.
    const C2DSize current = m_graphics.GetSize();
    const int width = handler->GetWidth();
    const int height = handler->GetHeight();
    m_graphics.SetSize(C2DSize(width < 0 ? current.width : width, height < 0 ? current.height : height));
}

void CCustomWidgetWrapper::Disconnect()
{
    // The widget stays owned and alive until the destructor, so its handlers can still be asked
    // after this call.
    if (m_widget != nullptr)
        m_widget->Disconnect();
}

} // namespace Corvel::AppEngine
