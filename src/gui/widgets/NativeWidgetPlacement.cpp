/*
 * Draws widgets and keeps their size, position, stacking and opacity in step with their windows.
 * While a window exists it is the source for geometry, and the stored values are refreshed from
 * it; without one, setters and getters work on the stored values alone. Positions are relative to
 * a hosting light widget where there is one, so they are converted on the way to and from the
 * window. CRecursiveWidgetDrawer draws a whole tree by going through each widget's own drawer. The
 * free functions at the end centre windows, convert coordinates and repaint transparent siblings.
 */
#include "gui/widgets/NativeWidget.h"

#include "gui/widgets/NativeWidgetSupport.h"

#include "graphics/CairoDrawSurface.h"
#include "graphics/Cursors.h"
#include "gui/windows/WindowClassManager.h"
#include "gui/windows/WindowRoot.h"
#include "platform/windowing/X11Input.h"

#include <cairo.h>

#include <algorithm>
#include <string>

namespace Corvel::GUI {

using namespace NativeWidgetDetail;

// --- drawers --------------------------------------------------------------------------------

void CWidgetDrawer::Draw(cairo_t* context)
{
    if (!m_widget.IsShown())
        return;
    const C2DSize size = m_widget.GetSize();
    // Rounded to steps of 1/255: opacity 0.5 gives 128, and 0.999 already gives 255, which takes
    // the direct path.
    const int alpha = static_cast<int>(m_widget.GetOpacity() * 255.0 + 0.5);
    cairo_save(context);
    // Clipping to the widget's size keeps its drawing off its neighbours.
    cairo_rectangle(context, 0, 0, size.width, size.height);
    cairo_clip(context);
    // ApplyOpacity is asked only below full opacity. If it returns true the widget is drawn
    // directly, and blending it here as well would apply the opacity twice.
    if (alpha >= 255 || m_widget.ApplyOpacity()) {
        m_widget.DrawToContext(context);
    } else {
        // A translucent widget is drawn aside and laid on what lies under it.
        cairo_push_group(context);
        m_widget.DrawToContext(context);
        cairo_pop_group_to_source(context);
        // Alpha is applied once to the finished picture. Applied to each stroke instead,
        // overlapping parts of the widget would show through one another.
        cairo_paint_with_alpha(context, alpha / 255.0);
    }
    cairo_restore(context);
}

bool CWidgetDrawer::HitTest(const C2DPoint& point)
{
    const WindowHandle window = m_widget.GetHandle();
    if (window == nullptr)
        return false;
    const C2DPoint screen = Windows::ClientToScreen(window, point);
    // Asks the window itself rather than comparing rectangles, so a widget with its own shape gets
    // to answer.
    const Platform::MessageResult answer =
        Windows::SendMessage(window, WinMsg::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y));
    return answer != -2 && answer != Windows::kHitTransparent && answer != 0;
}

namespace {
void DrawTree(CWidgetBase& widget, cairo_t* context)
{
    // The parent goes first and its children follow from bottom to top, so that later ones cover
    // earlier ones.
    widget.GetWidgetDrawer().Draw(context);
    for (WindowHandle child : Windows::GetChildren(widget.GetHandle())) {
        CWidgetBase* childWidget = WidgetOf(child);
        const bool shown = childWidget != nullptr ? childWidget->IsShown() : Windows::IsWindowVisible(child);
        // A child window without a widget has no drawer and is left out, together with what is
        // inside it.
        if (!shown || childWidget == nullptr)
            continue;
        const C2DRectangle r = Windows::GetWindowRectangle(child);
        cairo_save(context);
        // The clip is set in the parent's coordinates, so it has to come before the translate.
        // Nested calls narrow it further, which keeps grandchildren inside their parent too.
        cairo_rectangle(context, r.origin.x, r.origin.y, r.size.width, r.size.height);
        cairo_clip(context);
        cairo_translate(context, r.origin.x, r.origin.y);
        DrawTree(*childWidget, context);
        cairo_restore(context);
    }
}
} // namespace

void CRecursiveWidgetDrawer::Draw(Graphics::IDrawSurface& surface)
{
    auto* cairoSurface = dynamic_cast<Graphics::CairoDrawSurface*>(&surface);
    // Only a cairo surface with a live context can be drawn on; for others the call does nothing.
    if (cairoSurface == nullptr || cairoSurface->GetCairoContext() == nullptr)
        return;
    DrawTree(m_widget, cairoSurface->GetCairoContext());
}

bool CRecursiveWidgetDrawer::HitTest(const C2DPoint& point) { return m_widget.GetWidgetDrawer().HitTest(point); }

// --- CWidgetRoot ----------------------------------------------------------------------------

CWidgetRoot::CWidgetRoot() = default;

CWidgetRoot::~CWidgetRoot()
{
    // Listeners are told while m_window is still set, so they can still use the handle.
    m_deletion.Notify();
    m_window = nullptr;
}

bool CWidgetRoot::IsChildWindow() const
{
    return m_window != nullptr && (Windows::GetStyle(m_window) & Windows::Styles::kChild) != 0;
}

C2DSize CWidgetRoot::GetSize() const
{
    // Refreshes the stored size from the window, so the last one read stays available after the
    // window is gone.
    if (m_window != nullptr)
        m_size = Windows::GetWindowRectangle(m_window).size;
    return m_size;
}

WindowHandle CWidgetRoot::GetParentWindowHandle() const { return Windows::GetTopLevelWindow(m_window); }

void CWidgetRoot::SetPosition(const C2DPoint& position)
{
    if (position == GetPosition())
        return;
    if (m_window == nullptr) {
        // Kept for later: without a window there is nothing to move.
        m_position = position;
        return;
    }
    C2DPoint target = position;
    // Callers give a position relative to the hosting light widget, while the window needs one
    // relative to its parent. With the host at (100, 50), position (10, 5) puts the window at
    // (110, 55).
    if (m_hostLightWidget != nullptr)
        target += m_hostLightWidget->GetAbsolutePosition();
    if (IsChildWindow())
        Windows::MoveWindow(m_window, C2DRectangle(target, Windows::GetWindowRectangle(m_window).size));
}

void CWidgetRoot::Move(const C2DPoint& offset)
{
    if (m_window == nullptr) {
        m_position += offset;
        return;
    }
    // The offset is added to the window's own rectangle, so no conversion for a host is needed. A
    // zero offset does not touch the window.
    if (IsChildWindow() && !(offset == C2DPoint())) {
        const C2DRectangle r = Windows::GetWindowRectangle(m_window);
        Windows::MoveWindow(m_window, Offset(r, offset.x, offset.y));
    }
}

C2DPoint CWidgetRoot::GetPosition() const
{
    if (m_window != nullptr) {
        C2DPoint position = Windows::GetWindowRectangle(m_window).origin;
        // The reverse of SetPosition: the host's position is taken off again, so a window at (110,
        // 55) under a host at (100, 50) reports (10, 5).
        if (m_hostLightWidget != nullptr) {
            const C2DPoint host = m_hostLightWidget->GetAbsolutePosition();
            position = C2DPoint(position.x - host.x, position.y - host.y);
        }
        m_position = position;
    }
    return m_position;
}

void CWidgetRoot::SetOpacity(float opacity)
{
    // Clamped before the comparison, so setting 1.7 on an opaque widget counts as no change and
    // causes neither repaint nor notification.
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    InvalidateAll();
    m_opacityChanged.Notify();
}

bool CWidgetRoot::HitTest(const C2DPoint& point)
{
    if (m_window == nullptr)
        return false;
    // Hit tests carry screen coordinates. Every answer other than kHitTransparent counts as a hit.
    const C2DPoint screen = Windows::ClientToScreen(m_window, point);
    return Windows::SendMessage(m_window, WinMsg::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y)) !=
           Windows::kHitTransparent;
}

Core::TIArgEventProvider<const IKeyEvent&>& CWidgetRoot::GetKeyPressedEventProvider(const IKeyEventFilter* filter)
{
    return m_keyPressed.GetEventProvider(filter);
}

Core::TIArgEventProvider<const IKeyEvent&>& CWidgetRoot::GetKeyReleasedEventProvider(const IKeyEventFilter* filter)
{
    return m_keyReleased.GetEventProvider(filter);
}

void CWidgetRoot::InvalidateAll()
{
    if (m_window != nullptr)
        Invalidate(GetClientRectangle());
}

// The widget keeps its own clone, so the caller's cursor need not outlive this call. Null removes
// the cursor.
void CWidgetRoot::SetCursor(const Graphics::ICursor* cursor) { m_cursor.reset(cursor != nullptr ? cursor->Clone() : nullptr); }

IWidget* CWidgetRoot::GetParentWidget() const
{
    if (!IsChildWindow())
        return nullptr;
    return CWidgetAdapter::FromHandle(Windows::GetParent(m_window));
}

C2DPoint CWidgetRoot::GetAbsolutePosition() const
{
    // Undoes the subtraction in GetPosition. The host adds its own absolute position, whatever it
    // is nested in.
    C2DPoint position = GetPosition();
    if (m_hostLightWidget != nullptr)
        position += m_hostLightWidget->GetAbsolutePosition();
    return position;
}

void CWidgetRoot::Destroy()
{
    // The handle is cleared only afterwards, because WidgetWindowProcedure compares it with the
    // window and would otherwise keep the destroy messages from the widget.
    if (m_window != nullptr)
        Windows::DestroyWindow(m_window);
    m_window = nullptr;
}

C2DSize CWidgetRoot::GetClientSize() const { return GetSize(); }

C2DRectangle CWidgetRoot::GetClientRectangle() const { return C2DRectangle(C2DPoint(), GetSize()); }

C2DPoint CWidgetRoot::ClientToScreen(const C2DPoint& point) const
{
    return m_window != nullptr ? Windows::ClientToScreen(m_window, point) : point;
}

bool CWidgetRoot::IsInActiveWindow() const
{
    const WindowHandle top = Windows::GetTopLevelWindow(m_window);
    // The null test matters: without it, a widget without a top-level window would count as active
    // whenever no window is.
    return top != nullptr && top == Windows::GetActiveWindow();
}

void CWidgetRoot::SetParent(IWidget& parent)
{
    if (IsChildWindow())
        Windows::SetParent(m_window, parent.GetHandle());
}

void CWidgetRoot::PlaceAbove(IWidget& sibling)
{
    if (m_window != nullptr)
        Windows::SetZOrder(m_window, Windows::EZOrder::kAbove, sibling.GetHandle());
}

void CWidgetRoot::SendToBack()
{
    if (m_window != nullptr)
        Windows::SetZOrder(m_window, Windows::EZOrder::kBottom);
}

void CWidgetRoot::PlaceBelow(IWidget& sibling)
{
    if (m_window != nullptr)
        Windows::SetZOrder(m_window, Windows::EZOrder::kBelow, sibling.GetHandle());
}

C2DPoint CWidgetRoot::GetScreenPosition() const { return m_window != nullptr ? Windows::GetScreenPosition(m_window) : C2DPoint(); }

// --- placement and coordinates --------------------------------------------------------------

C2DPoint ComputeCenteredPosition(const C2DSize& size, WindowHandle owner)
{
    const C2DSize screen = Windows::GetScreenSize();
    C2DPoint position;
    if (owner != nullptr) {
        const C2DPoint origin = Windows::GetScreenPosition(owner);
        const C2DSize ownerSize = Windows::GetWindowRectangle(owner).size;
        // An owner at (100, 100) sized 400 by 300 and a window of 200 by 100 give (100 + 100, 100
        // + 100) = (200, 200).
        position = C2DPoint(origin.x + (ownerSize.width - size.width) / 2, origin.y + (ownerSize.height - size.height) / 2);
    } else {
        position = C2DPoint((screen.width - size.width) / 2, (screen.height - size.height) / 2);
    }
    // The lower bound is applied last, so a window larger than the screen starts at 0 and keeps
    // its top left corner visible. On a screen 1000 wide, a width of 1200 gives min(x, -200) and
    // then 0.
    position.x = std::max(0, std::min(position.x, screen.width - size.width));
    position.y = std::max(0, std::min(position.y, screen.height - size.height));
    return position;
}

void CenterWindow(IObject& window)
{
    auto* widget = dynamic_cast<IWidget*>(&window);
    const WindowHandle own = widget != nullptr ? widget->GetHandle() : nullptr;
    // A widget with a window is centred on its parent window; otherwise the object names its owner
    // itself.
    WindowHandle owner = own != nullptr ? Windows::GetParent(own) : window.GetParentWindowHandle();
    // An object that names its own window as owner would be centred on itself, so the screen is
    // used instead.
    if (owner == own)
        owner = nullptr;
    window.SetPosition(ComputeCenteredPosition(window.GetSize(), owner));
}

void ClientToScreen(IObject& object, C2DPoint& point)
{
    // Replaces the caller's point; it is taken as relative to the object's parent window handle.
    point = Windows::ClientToScreen(object.GetParentWindowHandle(), point);
}

void ScreenToClient(IObject& object, C2DPoint& point)
{
    point = Windows::ScreenToClient(object.GetParentWindowHandle(), point);
}

WindowHandle GetTopLevelWindowHandle(IWidget& widget) { return Windows::GetTopLevelWindow(widget.GetHandle()); }

bool IsInActiveWindow(IWidget& widget)
{
    const WindowHandle top = GetTopLevelWindowHandle(widget);
    return top != nullptr && top == Windows::GetActiveWindow();
}

bool IsFrameworkWindow(WindowHandle window) { return WindowLinks::GetWidgetLink(window) != nullptr; }

void InvalidateTransparentWindowsAbove(IWidget& widget, const C2DRectangle& area)
{
    // Only child windows have siblings to consider here.
    const WindowHandle window = widget.GetHandle();
    if (window == nullptr || (Windows::GetStyle(window) & Windows::Styles::kChild) == 0)
        return;
    const C2DPoint origin = widget.GetScreenPosition();
    // Screen coordinates are the common ground for comparing the area with windows that each have
    // their own origin.
    const C2DRectangle screenArea = Offset(area, origin.x, origin.y);
    const std::vector<WindowHandle> siblings = Windows::GetChildren(Windows::GetParent(window));
    auto self = std::find(siblings.begin(), siblings.end(), window);
    if (self == siblings.end())
        return;
    // Later entries in the child list lie higher, the same order CWidget::PaintTo relies on. Only
    // visible transparent ones show this widget and need repainting.
    for (auto above = self + 1; above != siblings.end(); ++above) {
        CWidgetBase* aboveWidget = WidgetOf(*above);
        if (aboveWidget == nullptr || !Windows::IsWindowVisible(*above) || !aboveWidget->IsTransparent())
            continue;
        const C2DPoint aboveOrigin = Windows::GetScreenPosition(*above);
        const C2DRectangle part = C2DRectangle::Intersection(
            screenArea, C2DRectangle(aboveOrigin, Windows::GetWindowRectangle(*above).size));
        // Converted back to the sibling's coordinates. An area at (10, 10) sized 20 by 20 in a
        // widget at (100, 100), under a sibling at (120, 105) sized 50 by 50, repaints (0, 5)
        // sized 10 by 20 there.
        if (!IsEmpty(part))
            aboveWidget->InvalidateWindow(Offset(part, -aboveOrigin.x, -aboveOrigin.y), false);
    }
}

} // namespace Corvel::GUI
