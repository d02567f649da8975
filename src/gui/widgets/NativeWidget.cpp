/*
 * Ties framework widgets to native windows by keeping the widget pointer as a property on the
 * window, so that either can be found from the other. Creating a child window sends a create
 * message that carries the widget; handling it attaches the widget and swaps the window procedure,
 * and later messages go to the widget until it detaches. Enabled and shown changes asked for on
 * another thread are queued to the window's thread, and such state set before the window exists
 * goes into its creation styles. Windows made elsewhere get an adapter that borrows them and
 * deletes itself after their last message.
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

namespace {

// Built on first use and kept for the life of the process, so the c_str() handed to the property
// calls stays valid.
const std::string& WidgetLinkName()
{
    static const std::string name = GetModuleScopedName("_CWidgetBase::Ptr_").GetString();
    return name;
}

} // namespace

void* WindowLinks::GetWidgetLink(WindowHandle window)
{
    return window != nullptr ? Windows::GetProperty(window, WidgetLinkName().c_str()) : nullptr;
}

// A null widget removes the link. Removing a link that was not there still succeeds while the
// window exists; false then means the window is gone.
bool WindowLinks::SetWidgetLink(WindowHandle window, void* widget)
{
    if (widget == nullptr)
        return Windows::RemoveProperty(window, WidgetLinkName().c_str()) != nullptr || Windows::IsWindow(window);
    return Windows::SetProperty(window, WidgetLinkName().c_str(), widget);
}

namespace {
const std::string& WindowObjectLinkName()
{
    static const std::string name = GetModuleScopedName("_CWindowBase::Ptr_").GetString();
    return name;
}
constexpr const char* kNullWindowMark = "_Corvel::GUI::IWindow::IsNullWindow_";
} // namespace

void* WindowLinks::GetWindowObjectLink(WindowHandle window)
{
    return window != nullptr ? Windows::GetProperty(window, WindowObjectLinkName().c_str()) : nullptr;
}

bool WindowLinks::SetWindowObjectLink(WindowHandle window, void* windowObject)
{
    if (windowObject == nullptr)
        return Windows::RemoveProperty(window, WindowObjectLinkName().c_str()) != nullptr || Windows::IsWindow(window);
    return Windows::SetProperty(window, WindowObjectLinkName().c_str(), windowObject);
}

bool WindowLinks::IsNullWindow(WindowHandle window)
{
    return window != nullptr && Windows::GetProperty(window, kNullWindowMark) != nullptr;
}

void WindowLinks::MarkNullWindow(WindowHandle window, bool mark)
{
    // Only the address matters: IsNullWindow tests the property for non-null, so the mark needs
    // some non-null pointer to store.
    static int s_mark = 1;
    if (mark)
        Windows::SetProperty(window, kNullWindowMark, &s_mark);
    else
        Windows::RemoveProperty(window, kNullWindowMark);
}

// --- child widgets --------------------------------------------------------------------------

IWidget* CWidgetIterator::WidgetFrom(WindowHandle window, bool down) const
{
    if (window == nullptr)
        return nullptr;
    // With adapters there is no search: the window itself gets a widget, or null if it belongs to
    // another thread, and null ends the walk.
    if (m_createAdapters)
        return CWidgetAdapter::FromHandle(window);
    const std::vector<WindowHandle> siblings = Windows::GetChildren(m_parent.GetHandle());
    auto at = std::find(siblings.begin(), siblings.end(), window);
    if (at == siblings.end())
        return nullptr;
    // Down the Z order is toward the front of the list (bottom first).
    for (;;) {
        // With siblings [A, B, C], bottom first, and a widget only on A, a downward search from C
        // tries C, then B, and returns A; an upward one from B tries B and C and returns null.
        if (CWidgetBase* widget = WidgetOf(*at))
            return widget;
        if (down) {
            // Tested before the step, because an iterator must not move before begin().
            if (at == siblings.begin())
                return nullptr;
            --at;
        } else if (++at == siblings.end()) {
            return nullptr;
        }
    }
}

void CWidgetIterator::FirstFromTop()
{
    const std::vector<WindowHandle> children = Windows::GetChildren(m_parent.GetHandle());
    m_current = children.empty() ? nullptr : WidgetFrom(children.back(), true);
}

// Reads the child list afresh at each step, so restacking between steps is seen. If the current
// widget's window has left the list, or is already the bottom one, the walk ends.
void CWidgetIterator::NextDown()
{
    if (m_current == nullptr)
        return;
    const std::vector<WindowHandle> siblings = Windows::GetChildren(m_parent.GetHandle());
    auto at = std::find(siblings.begin(), siblings.end(), m_current->GetHandle());
    m_current = at == siblings.end() || at == siblings.begin() ? nullptr : WidgetFrom(*(at - 1), true);
}

void CWidgetIterator::First()
{
    // Serves as the test for any widget at all: if the search from the top finds none, the
    // iterator stays done.
    FirstFromTop();
    if (m_current == nullptr)
        return;
    const std::vector<WindowHandle> siblings = Windows::GetChildren(m_parent.GetHandle());
    m_current = siblings.empty() ? nullptr : WidgetFrom(siblings.front(), false);
}

void CWidgetIterator::Next()
{
    if (m_current == nullptr)
        return;
    const std::vector<WindowHandle> siblings = Windows::GetChildren(m_parent.GetHandle());
    auto at = std::find(siblings.begin(), siblings.end(), m_current->GetHandle());
    m_current = at == siblings.end() || at + 1 == siblings.end() ? nullptr : WidgetFrom(*(at + 1), false);
}

Containers::IIterator<IWidget>* CWidgetRoot::CreateChildrenIterator(bool createAdapters)
{
    return new CWidgetIterator(*this, createAdapters);
}

// --- CWidgetBase ----------------------------------------------------------------------------

CWidgetBase::CWidgetBase()
    : m_timers(*this), m_widgetDrawer(*this), m_recursiveDrawer(*this), m_updateCommand(this, &CWidgetBase::UpdateCallback),
      m_defaultEventsHandler(*this)
{
}

CWidgetBase::~CWidgetBase()
{
    const WindowHandle window = m_window;
    if (window != nullptr) {
        // Detaching comes first so that the messages sent during destruction go to the previous
        // procedure and not to a half-destroyed widget. It also clears m_window, hence the local
        // copy.
        DetachWindow();
        m_dragDrop.SetWindow(nullptr);
        Windows::DestroyWindow(window);
    }
    m_invoker.DiscardPending();
}

void CWidgetBase::AttachWindow(WindowHandle window)
{
    const Windows::WindowProcedure previous = Windows::SetWindowProcedure(window, &CWidgetBase::WidgetWindowProcedure);
    WindowLinks::SetWidgetLink(window, this);
    // If the window already runs the widget procedure, the stored one is kept; otherwise
    // DetachWindow would restore the widget's own procedure.
    if (previous != &CWidgetBase::WidgetWindowProcedure)
        m_previousProcedure = previous;
    m_window = window;
    m_lastTopLevel = GetParentWindowHandle();
    m_parentWindow = Windows::GetParent(window);
    m_invoker.SetWindow(window);
}

// Undoes AttachWindow and drops the calls still queued for this widget. A second call does
// nothing, since m_window is then null.
void CWidgetBase::DetachWindow()
{
    if (m_window == nullptr)
        return;
    Windows::SetWindowProcedure(m_window, m_previousProcedure);
    WindowLinks::SetWidgetLink(m_window, nullptr);
    m_window = nullptr;
    m_invoker.SetWindow(nullptr);
    m_invoker.DiscardPending();
}

void CWidgetBase::DrawToContext(cairo_t*) {}

void CWidgetBase::DrawToSurface(Graphics::IDrawSurface& surface)
{
    // A surface of another kind is left undrawn, without an error.
    if (auto* cairoSurface = dynamic_cast<Graphics::CairoDrawSurface*>(&surface); cairoSurface != nullptr)
        GetWidgetDrawer().Draw(cairoSurface->GetCairoContext());
}

void CWidgetBase::SetEnabled(bool enabled)
{
    // Listeners hear of it on the window's thread, whoever asks.
    if (m_window != nullptr && !IsWindowThread()) {
        GetThreadInvoker().InvokeAsync(new CBoolCall(this, &CWidgetBase::SetEnabled, enabled), true);
        return;
    }
    // Asking for the current state ends here, so listeners hear only of real changes. Without a
    // window the new state is still stored and announced.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_window != nullptr) {
        Windows::EnableWindow(m_window, enabled);
        InvalidateAll();
    }
    m_enabledChanged.Notify();
}

void CWidgetBase::Show(bool shown)
{
    if (m_window != nullptr && !IsWindowThread()) {
        GetThreadInvoker().InvokeAsync(new CBoolCall(this, &CWidgetBase::Show, shown), true);
        return;
    }
    if (shown == m_shown)
        return;
    m_shown = shown;
    // The state changes at once but the window follows through a queued call, so listeners may run
    // while the window still has its old visibility.
    if (m_window != nullptr)
        GetThreadInvoker().InvokeAsync(new CBoolCall(this, &CWidgetBase::ShowCallback, shown), true);
    m_visibilityChanged.Notify();
}

// Both invalidations happen while the window is still or already visible: before hiding it and
// after showing it.
void CWidgetBase::ShowCallback(bool show)
{
    if (m_window == nullptr)
        return;
    if (!show)
        InvalidateAll();
    Windows::ShowWindow(m_window, show);
    if (show)
        InvalidateAll();
}

void CWidgetBase::SetOpacity(float opacity) { CWidgetRoot::SetOpacity(opacity); }

// Without the null test, a widget with no window would seem to hold the capture when nobody does,
// as two null handles compare equal.
bool CWidgetBase::HasMouseCapture() const { return m_window != nullptr && Windows::GetCapture() == m_window; }

bool CWidgetBase::AddDragSource(IDragDropSource* source) { return m_dragDrop.AddDragSource(source); }
bool CWidgetBase::RemoveDragSource(IDragDropSource* source) { return m_dragDrop.RemoveDragSource(source); }
bool CWidgetBase::AddDropTarget(IDragDropTarget* target) { return m_dragDrop.AddDropTarget(target); }
bool CWidgetBase::RemoveDropTarget(IDragDropTarget* target) { return m_dragDrop.RemoveDropTarget(target); }

void CWidgetBase::Invalidate(const C2DRectangle& area)
{
    if (m_window == nullptr)
        return;
    InvalidateWindow(area, false);
    if (!IsShown())
        return;
    // Transparent framework windows above this one, and above each of its parents, show it.
    IWidget* widget = this;
    const C2DPoint screen = GetScreenPosition();
    while (widget != nullptr && (Windows::GetStyle(widget->GetHandle()) & Windows::Styles::kChild) != 0) {
        const C2DPoint offset = widget->GetScreenPosition();
        // Moves the area from this widget's coordinates into those of the ancestor. With this
        // widget at screen (130, 90) and the ancestor at (100, 50), a point (10, 10) becomes (40,
        // 50). The first pass handles the widget itself, with a shift of zero.
        InvalidateTransparentWindowsAbove(*widget, Offset(area, screen.x - offset.x, screen.y - offset.y));
        const WindowHandle parent = Windows::GetParent(widget->GetHandle());
        if (WidgetOf(parent) == nullptr)
            break;
        widget = WidgetOf(parent);
    }
}

// Marks the area and passes it down to shown child widgets: the transparent ones, which let this
// widget show through, or all of them if allChildren is set. Children without a framework widget
// are skipped.
void CWidgetBase::InvalidateWindow(const C2DRectangle& area, bool allChildren)
{
    if (m_window == nullptr)
        return;
    Windows::InvalidateRectangle(m_window, &area);
    // At most one update is queued at a time. The flag takes the result of the call, so a failed
    // attempt leaves it false and the next invalidation tries again.
    if (!m_updatePending && m_autoUpdate)
        m_updatePending = GetThreadInvoker().InvokeAsync(&m_updateCommand, false);
    for (WindowHandle child : Windows::GetChildren(m_window)) {
        CWidgetBase* widget = WidgetOf(child);
        if (widget == nullptr || !widget->IsShown() || !(allChildren || widget->IsTransparent()))
            continue;
        const C2DRectangle r = Windows::GetWindowRectangle(child);
        const C2DRectangle part = C2DRectangle::Intersection(area, r);
        // The part is shifted to the child's own origin. For an area of 100x100 at (0, 0) and a
        // child of 80x80 at (60, 60), the part is 40x40 at (60, 60) and the child gets 40x40 at
        // (0, 0).
        if (!IsEmpty(part))
            widget->InvalidateWindow(Offset(part, -r.origin.x, -r.origin.y), allChildren);
    }
}

void CWidgetBase::UpdateCallback()
{
    // Cleared before the update, so that an invalidation made while painting can queue the next
    // one.
    m_updatePending = false;
    if (m_window != nullptr)
        Windows::UpdateWindow(m_window);
}

bool CWidgetBase::IsTabStop() const { return (Windows::GetStyle(m_window) & Windows::Styles::kTabStop) != 0; }

// The setting lives only in the window's style: a call made before the window exists is not
// remembered.
void CWidgetBase::SetTabStop(bool tabStop)
{
    if (m_window == nullptr)
        return;
    const unsigned style = Windows::GetStyle(m_window);
    Windows::SetStyle(m_window, tabStop ? (style | Windows::Styles::kTabStop) : (style & ~Windows::Styles::kTabStop));
}

// --- CWidget --------------------------------------------------------------------------------

namespace {
// Serves a new window until its create message, which attaches the widget and so replaces this
// procedure. That message is already being dispatched here, so it is handed to the widget by hand.
// Earlier messages get default processing.
Platform::MessageResult ChildClassProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                            Platform::MessageLParam lParam)
{
    if (message == Msg::kCreate) {
        const auto* params = reinterpret_cast<const Windows::CCreateParams*>(lParam);
        if (auto* widget = static_cast<CWidget*>(params != nullptr ? params->createParam : nullptr)) {
            widget->AttachWindow(window);
            const CWin32NativeEvent event(window, message, wParam, lParam);
            widget->HandleNativeEvent(event);
            return event.GetResult();
        }
    }
    return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
}
} // namespace

CWidget::CWidget() : m_nativeMouseTarget(*this), m_nativeKeyboardTarget(*this)
{
    // The arrow until the widget is given another cursor.
    const std::unique_ptr<Graphics::ICursor> arrow(Graphics::CreateSystemCursor(Platform::kCursorArrow));
    CWidgetRoot::SetCursor(arrow.get());
}

CWidget::~CWidget() = default;

const char* CWidget::GetChildClassSuffix(bool doubleClicks)
{
    return doubleClicks ? "_Corvel_GUI_DoubleClickChildWindowClass64_" : "_Corvel_GUI_ChildWindowClass64_";
}

// Replaces an existing window. Position, size, visibility and enabled state come from what the
// widget stored so far. Double clicks are a class style, not a window style, hence the separate
// class name for them.
bool CWidget::CreateChildWindow(IWidget& parent, bool clipChildren, bool doubleClicks, unsigned classStyle)
{
    if (m_window != nullptr)
        Destroy();
    const Core::CCharString name = GetModuleScopedName(GetChildClassSuffix(doubleClicks));
    Windows::CWindowClass windowClass;
    windowClass.name = name.GetString();
    windowClass.procedure = &ChildClassProcedure;
    windowClass.style = classStyle | (doubleClicks ? Windows::ClassStyles::kDoubleClicks : 0u);
    windowClass.instance = GetModuleInstance();
    CWindowClassManager::Get().RegisterWindowClass(windowClass);
    unsigned style = Windows::Styles::kChild | Windows::Styles::kClipSiblings;
    if (clipChildren)
        style |= Windows::Styles::kClipChildren;
    if (IsShown())
        style |= Windows::Styles::kVisible;
    if (!IsEnabled())
        style |= Windows::Styles::kDisabled;
    const C2DRectangle rectangle(GetAbsolutePosition(), m_size);
    // m_window is set during this call, when ChildClassProcedure handles the create message. The
    // pointer travels as void*, so it must be passed as the same CWidget* that is cast back there.
    const WindowHandle window = Windows::CreateWindow(name.GetString(), style, rectangle, parent.GetHandle(), static_cast<CWidget*>(this));
    if (window != nullptr)
        m_lastRectangle = rectangle;
    return window != nullptr;
}

bool CWidget::CreateInWindowImpl(IWindow& parent)
{
    // Null if the window is gone or belongs to another thread; the widget still becomes the
    // window's content, but the result is false.
    IWidget* windowWidget = CWidgetAdapter::FromHandle(parent.GetHandle());
    const bool created = windowWidget != nullptr && CreateInWidget(*windowWidget);
    parent.SetWidget(this, false);
    return created;
}

bool CWidget::CreateInLightWidgetImpl(ILightWidget& host)
{
    IWidget* parent = host.GetParentWidget();
    if (parent == nullptr)
        return false;
    // Set before creation, whose messages are handled before CreateInWidget returns. It stays set
    // even if creation fails.
    m_hostLightWidget = &host;
    return CreateInWidget(*parent);
}

bool CWidget::HitTestClient(const C2DPoint& point)
{
    if (!IsMouseSensitive())
        return false;
    if (!IsTransparent() || !IsChildWindow())
        return true;
    Graphics::I2DGraphics* graphics = GetGraphics();
    // While the widget holds the capture every point counts as a hit, even where its graphics are
    // see-through.
    if (graphics == nullptr || Windows::GetCapture() == m_window)
        return true;
    return graphics->HitTest(point);
}

void CWidget::DrawToContext(cairo_t* context)
{
    Graphics::I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr)
        return;
    // Graphics that refuse the opacity, say 0.5, are drawn at 1.0 instead; ApplyOpacity returns
    // false in that case, so a caller can tell that the opacity was not applied.
    if (!graphics->SetOpacity(GetOpacity()))
        graphics->SetOpacity(1.0);
    Graphics::CairoDrawSurface surface(context);
    graphics->Draw(surface);
}

void CWidget::DrawToSurface(Graphics::IDrawSurface& surface)
{
    Graphics::I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr) {
        CWidgetBase::DrawToSurface(surface);
        return;
    }
    if (!graphics->SetOpacity(GetOpacity()))
        graphics->SetOpacity(1.0);
    graphics->Draw(surface);
}

bool CWidget::ApplyOpacity()
{
    Graphics::I2DGraphics* graphics = GetGraphics();
    return graphics != nullptr && graphics->SetOpacity(GetOpacity());
}

void CWidget::SetSize(const C2DSize& size)
{
    // Graphics get the size directly only while there is no window.
    if (Graphics::I2DGraphics* graphics = GetGraphics(); graphics != nullptr && m_window == nullptr)
        graphics->SetSize(size);
    CWidgetRoot::SetSize(size);
}

// Only child windows count as transparent. An opacity below 1 is enough, even over opaque
// graphics. The cast is needed because GetGraphics is not const.
bool CWidget::IsTransparent() const
{
    if (!IsChildWindow())
        return false;
    if (m_opacity < 1.0f)
        return true;
    const Graphics::I2DGraphics* graphics = const_cast<CWidget*>(this)->GetGraphics();
    return graphics != nullptr && graphics->IsTransparent();
}

// --- CWidgetAdapter -------------------------------------------------------------------------

IWidget* CWidgetAdapter::FromHandle(WindowHandle window)
{
    if (!Windows::IsWindow(window) || Windows::GetWindowThreadId(window) != Platform::GetCurrentThreadId())
        return nullptr;
    if (CWidgetBase* widget = WidgetOf(window))
        return widget;
    // The constructor links the adapter to the window, so the next call for this window finds it
    // above and makes no second one.
    return new CWidgetAdapter(window);
}

CWidgetAdapter::CWidgetAdapter(WindowHandle window) : m_invoker(window)
{
    AttachWindow(window);
    CObjectAdapterRegistry::Get().Add(this);
}

// DetachWindow clears m_window, which keeps the base destructor, running next, from destroying the
// borrowed window.
CWidgetAdapter::~CWidgetAdapter()
{
    if (m_window != nullptr) {
        // Not the adapter's window to destroy: give it back as it was.
        DetachWindow();
        m_invoker.SetParentWindow(nullptr);
    }
    CObjectAdapterRegistry::Get().Remove(this);
}

// Gives the window back but keeps the object. The window's final message no longer arrives here,
// so it does not trigger the deletion.
void CWidgetAdapter::Detach()
{
    DetachWindow();
    m_invoker.SetParentWindow(nullptr);
}

// Counts nested dispatches. If the final message arrives at depth 2, inside another message, it
// only sets the flag; the deletion waits until the outer call brings the depth back to 0. Callers
// must not touch the adapter after that call returns.
void CWidgetAdapter::HandleNativeEvent(const INativeEvent& event)
{
    ++m_depth;
    CWidgetBase::HandleNativeEvent(event);
    if (event.GetMessage() == WinMsg::kNcDestroy)
        m_windowGone = true;
    --m_depth;
    // Only once the outermost dispatch is over: the nested ones still run on this object.
    if (m_windowGone && m_depth == 0) {
        CObjectAdapterRegistry::Get().Remove(this);
        delete this;
    }
}

} // namespace Corvel::GUI
