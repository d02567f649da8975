#include "gui/widgets/NativeWidget.h"

#include "graphics/CairoDrawSurface.h"
#include "graphics/Cursors.h"
#include "gui/windows/WindowClassManager.h"
#include "gui/windows/WindowRoot.h"
#include "platform/X11Input.h"

#include <cairo.h>

#include <algorithm>
#include <string>

namespace Corvel::GUI {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;

namespace {

constexpr unsigned kSetCursorMessage = 0x0020;
constexpr unsigned kNotifyMessage = 0x004E;
constexpr unsigned kCommandMessage = 0x0111;
constexpr unsigned kCtlColorEditMessage = 0x0133;
constexpr unsigned kCtlColorStaticMessage = 0x0138;
constexpr unsigned kReflectBase = 0xBC00;

const std::string& WidgetLinkName()
{
    static const std::string name = GetModuleScopedName("_CWidgetBase::Ptr_").GetString();
    return name;
}

CWidgetBase* WidgetOf(WindowHandle window) { return static_cast<CWidgetBase*>(WindowLinks::GetWidgetLink(window)); }

// A command that runs a member with one bool on the widget's thread.
using CBoolCall = Core::TArgCommandWrapper<Core::TArgCommand<CWidgetBase, bool>>;

C2DRectangle Offset(const C2DRectangle& r, int dx, int dy) { return C2DRectangle(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height); }

bool IsEmpty(const C2DRectangle& r) { return r.size.width <= 0 || r.size.height <= 0; }

} // namespace

void* WindowLinks::GetWidgetLink(WindowHandle window)
{
    return window != nullptr ? Windows::GetProperty(window, WidgetLinkName().c_str()) : nullptr;
}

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
    static int s_mark = 1;
    if (mark)
        Windows::SetProperty(window, kNullWindowMark, &s_mark);
    else
        Windows::RemoveProperty(window, kNullWindowMark);
}

// --- events targets -------------------------------------------------------------------------

void CWidgetEventsTarget::OnSize(const ISizeEvent& event)
{
    if (m_next)
        m_next->OnSize(event);
}
void CWidgetEventsTarget::OnMove(const IPositionEvent& event)
{
    if (m_next)
        m_next->OnMove(event);
}
void CWidgetEventsTarget::OnEnable(const IEnableEvent& event)
{
    if (m_next)
        m_next->OnEnable(event);
}
void CWidgetEventsTarget::OnShow(const IEvent& event)
{
    if (m_next)
        m_next->OnShow(event);
}
bool CWidgetEventsTarget::OnCreate(const IWindowCreateEvent& event) { return m_next == nullptr || m_next->OnCreate(event); }
void CWidgetEventsTarget::OnDestroy(const IEvent& event)
{
    if (m_next)
        m_next->OnDestroy(event);
}
void CWidgetEventsTarget::OnTopLevelWindowChanged(const IEvent& event)
{
    if (m_next)
        m_next->OnTopLevelWindowChanged(event);
}

// --- drawers --------------------------------------------------------------------------------

void CWidgetDrawer::Draw(cairo_t* context)
{
    if (!m_widget.IsShown())
        return;
    const C2DSize size = m_widget.GetSize();
    const int alpha = static_cast<int>(m_widget.GetOpacity() * 255.0 + 0.5);
    cairo_save(context);
    cairo_rectangle(context, 0, 0, size.width, size.height);
    cairo_clip(context);
    if (alpha >= 255 || m_widget.ApplyOpacity()) {
        m_widget.DrawToContext(context);
    } else {
        // A translucent widget is drawn aside and laid on what lies under it.
        cairo_push_group(context);
        m_widget.DrawToContext(context);
        cairo_pop_group_to_source(context);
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
    const Platform::MessageResult answer =
        Windows::SendMessage(window, WinMsg::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y));
    return answer != -2 && answer != Windows::kHitTransparent && answer != 0;
}

namespace {
void DrawTree(CWidgetBase& widget, cairo_t* context)
{
    widget.GetWidgetDrawer().Draw(context);
    for (WindowHandle child : Windows::GetChildren(widget.GetHandle())) {
        CWidgetBase* childWidget = WidgetOf(child);
        const bool shown = childWidget != nullptr ? childWidget->IsShown() : Windows::IsWindowVisible(child);
        if (!shown || childWidget == nullptr)
            continue;
        const C2DRectangle r = Windows::GetWindowRectangle(child);
        cairo_save(context);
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
    if (cairoSurface == nullptr || cairoSurface->GetCairoContext() == nullptr)
        return;
    DrawTree(m_widget, cairoSurface->GetCairoContext());
}

bool CRecursiveWidgetDrawer::HitTest(const C2DPoint& point) { return m_widget.GetWidgetDrawer().HitTest(point); }

// --- CWidgetRoot ----------------------------------------------------------------------------

CWidgetRoot::CWidgetRoot() = default;

CWidgetRoot::~CWidgetRoot()
{
    m_deletion.Notify();
    m_window = nullptr;
}

bool CWidgetRoot::IsChildWindow() const
{
    return m_window != nullptr && (Windows::GetStyle(m_window) & Windows::Styles::kChild) != 0;
}

C2DSize CWidgetRoot::GetSize() const
{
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
        m_position = position;
        return;
    }
    C2DPoint target = position;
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
    if (IsChildWindow() && !(offset == C2DPoint())) {
        const C2DRectangle r = Windows::GetWindowRectangle(m_window);
        Windows::MoveWindow(m_window, Offset(r, offset.x, offset.y));
    }
}

C2DPoint CWidgetRoot::GetPosition() const
{
    if (m_window != nullptr) {
        C2DPoint position = Windows::GetWindowRectangle(m_window).origin;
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

void CWidgetRoot::SetCursor(const Graphics::ICursor* cursor) { m_cursor.reset(cursor != nullptr ? cursor->Clone() : nullptr); }

IWidget* CWidgetRoot::GetParentWidget() const
{
    if (!IsChildWindow())
        return nullptr;
    return CWidgetAdapter::FromHandle(Windows::GetParent(m_window));
}

C2DPoint CWidgetRoot::GetAbsolutePosition() const
{
    C2DPoint position = GetPosition();
    if (m_hostLightWidget != nullptr)
        position += m_hostLightWidget->GetAbsolutePosition();
    return position;
}

void CWidgetRoot::Destroy()
{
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

// --- timers ---------------------------------------------------------------------------------

void CWindowTimers::Add(WindowHandle window, int periodMs, Core::ICommand* command)
{
    if (command == nullptr)
        return;
    const unsigned period = static_cast<unsigned>(std::max(1, periodMs));
    if (window != nullptr)
        Windows::SetTimer(window, reinterpret_cast<std::uintptr_t>(command), period);
    m_timers[command] = period;
}

void CWindowTimers::Remove(WindowHandle window, Core::ICommand* command, bool destroyCommand)
{
    if (command == nullptr)
        return;
    if (window != nullptr)
        Windows::KillTimer(window, reinterpret_cast<std::uintptr_t>(command));
    m_timers.erase(command);
    if (destroyCommand)
        delete command;
}

void CWindowTimers::Restart(WindowHandle window)
{
    for (const auto& [command, period] : m_timers)
        Windows::SetTimer(window, reinterpret_cast<std::uintptr_t>(command), period);
}

bool CWindowTimers::OnTimer(Platform::MessageParam id)
{
    if (id == 0)
        return false;
    const auto found = m_timers.find(reinterpret_cast<Core::ICommand*>(id));
    if (found == m_timers.end())
        return false;
    found->first->Execute();
    return true;
}

// --- child widgets --------------------------------------------------------------------------

IWidget* CWidgetIterator::WidgetFrom(WindowHandle window, bool down) const
{
    if (window == nullptr)
        return nullptr;
    if (m_createAdapters)
        return CWidgetAdapter::FromHandle(window);
    const std::vector<WindowHandle> siblings = Windows::GetChildren(m_parent.GetHandle());
    auto at = std::find(siblings.begin(), siblings.end(), window);
    if (at == siblings.end())
        return nullptr;
    // Down the Z order is toward the front of the list (bottom first).
    for (;;) {
        if (CWidgetBase* widget = WidgetOf(*at))
            return widget;
        if (down) {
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
    if (previous != &CWidgetBase::WidgetWindowProcedure)
        m_previousProcedure = previous;
    m_window = window;
    m_lastTopLevel = GetParentWindowHandle();
    m_parentWindow = Windows::GetParent(window);
    m_invoker.SetWindow(window);
}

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

Platform::MessageResult CWidgetBase::WidgetWindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                           Platform::MessageLParam lParam)
{
    CWidgetBase* widget = WidgetOf(window);
    if (widget == nullptr || widget->GetHandle() != window)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    const CWin32NativeEvent event(window, message, wParam, lParam);
    widget->HandleNativeEvent(event);
    return event.GetResult();
}

void CWidgetBase::CallDefaultWindowProc(const INativeEvent& event)
{
    CallPreviousProcedure(m_previousProcedure, m_window, event);
}

void CWidgetBase::HandleNativeEvent(const INativeEvent& event)
{
    Core::INotify* notifyAfter = nullptr;
    if (PreDispatch(event, notifyAfter))
        OnNativeEvent(event);
    PostDispatch(event, notifyAfter);
}

bool CWidgetBase::PreDispatch(const INativeEvent& event, Core::INotify*& notifyAfter)
{
    const WindowHandle top = GetParentWindowHandle();
    if (top != m_lastTopLevel) {
        m_lastTopLevel = top;
        const CWin32NativeEvent copy(event);
        GetEventsTarget().OnTopLevelWindowChanged(copy);
        m_topLevelChanged.Notify();
    }
    const Platform::MessageParam wParam = event.GetWParam();
    const Platform::MessageLParam lParam = event.GetLParam();
    switch (event.GetMessage()) {
    case WinMsg::kDestroy:
        m_invoker.FlushPending();
        m_updatePending = false;
        break;
    case Msg::kMove:
        GetPosition();
        break;
    case Msg::kSize:
        GetSize();
        break;
    case Msg::kEnable:
        notifyAfter = MirrorEnabled(wParam == 1);
        break;
    case kSetCursorMessage:
        // Neither the window under the pointer nor the hit test matters: a widget's cursor also
        // shows over its child windows.
        if (const Graphics::ICursor* cursor = GetCursor()) {
            Windows::SetCurrentCursor(cursor->GetHandle());
            event.SetResult(1);
            return false;
        }
        break;
    case kNotifyMessage:
        if (const auto* header = reinterpret_cast<const CNotifyHeader*>(lParam); header != nullptr && header->from != nullptr)
            event.SetResult(Windows::SendMessage(header->from, kReflectBase + kNotifyMessage, wParam, lParam));
        break;
    case kCommandMessage:
        if (lParam != 0)
            event.SetResult(Windows::SendMessage(reinterpret_cast<WindowHandle>(lParam), kReflectBase + kCommandMessage, wParam, lParam));
        break;
    case kCtlColorEditMessage:
    case kCtlColorStaticMessage: {
        const auto control = reinterpret_cast<WindowHandle>(lParam);
        if (control != m_window && WindowLinks::GetWidgetLink(control) != nullptr) {
            event.SetResult(Windows::SendMessage(control, kReflectBase + event.GetMessage(), wParam, lParam));
            return false;
        }
        break;
    }
    case WinMsg::kTimer:
        m_timers.OnTimer(wParam);
        break;
    case Msg::kMouseMove:
        if (IsAutoFocus() && AcceptsFocus()) {
            const bool child = IsChildWindow();
            if (!child || Windows::GetTopLevelWindow(m_window) == Windows::GetActiveWindow())
                SetFocus(true);
        }
        Windows::TrackMouseEvent(m_window, Windows::TrackFlags::kHover | Windows::TrackFlags::kLeave, m_hoverTime);
        break;
    case kInvokerMessage:
        if (&GetThreadInvoker() == &m_invoker && m_invoker.HandleMessage(wParam, lParam)) {
            event.SetResult(0);
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

void CWidgetBase::PostDispatch(const INativeEvent& event, Core::INotify* notifyAfter)
{
    if (notifyAfter != nullptr)
        notifyAfter->Notify();
    switch (event.GetMessage()) {
    case Msg::kCreate:
        m_dragDrop.SetWindow(m_window);
        m_timers.Restart();
        m_create.Notify();
        break;
    case WinMsg::kDestroy:
        m_dragDrop.SetWindow(nullptr);
        m_hostLightWidget = nullptr;
        m_destroy.Notify();
        break;
    case Msg::kMove:
        GetPosition();
        break;
    case Msg::kSize:
        m_sizeChanged.Notify();
        break;
    case WinMsg::kSetFocus:
    case WinMsg::kKillFocus:
        m_focusChanged.Notify();
        break;
    case Msg::kKeyDown:
    case Msg::kChar:
        if (&event != m_keyHeard)
            m_keyPressed.Notify(CWin32KeyEvent(event));
        break;
    case Msg::kKeyUp:
        if (&event != m_keyHeard)
            m_keyReleased.Notify(CWin32KeyEvent(event));
        break;
    case Msg::kMouseMove:
        m_mouseMove.Notify(CWin32MouseEvent(event).GetPosition());
        break;
    case Msg::kLButtonDown:
    case Msg::kLButtonUp:
    case Msg::kRButtonDown:
    case Msg::kRButtonUp:
    case Msg::kMButtonDown:
    case Msg::kMButtonUp:
        m_mouseButton.Notify(CWin32MouseEvent(event));
        break;
    case Msg::kMouseWheel:
        m_mouseWheel.Notify(CWin32MouseWheelEvent(event));
        break;
    case Msg::kMouseHover:
        m_mouseHover.Notify(CWin32PositionEvent(event).GetPosition());
        break;
    case Msg::kMouseLeave:
        m_mouseOverChanged.Notify();
        break;
    default:
        break;
    }
    if (&event == m_keyHeard)
        m_keyHeard = nullptr;
    m_allEvents.Notify(CWin32NativeEvent(event));
    if (event.GetMessage() == WinMsg::kNcDestroy && event.GetWindowHandle() == m_window) {
        DetachWindow();
        m_lastTopLevel = nullptr;
        m_parentWindow = nullptr;
    }
}

void CWidgetBase::DrawToContext(cairo_t*) {}

void CWidgetBase::DrawToSurface(Graphics::IDrawSurface& surface)
{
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
    if (m_window != nullptr)
        GetThreadInvoker().InvokeAsync(new CBoolCall(this, &CWidgetBase::ShowCallback, shown), true);
    m_visibilityChanged.Notify();
}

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
        InvalidateTransparentWindowsAbove(*widget, Offset(area, screen.x - offset.x, screen.y - offset.y));
        const WindowHandle parent = Windows::GetParent(widget->GetHandle());
        if (WidgetOf(parent) == nullptr)
            break;
        widget = WidgetOf(parent);
    }
}

void CWidgetBase::InvalidateWindow(const C2DRectangle& area, bool allChildren)
{
    if (m_window == nullptr)
        return;
    Windows::InvalidateRectangle(m_window, &area);
    if (!m_updatePending && m_autoUpdate)
        m_updatePending = GetThreadInvoker().InvokeAsync(&m_updateCommand, false);
    for (WindowHandle child : Windows::GetChildren(m_window)) {
        CWidgetBase* widget = WidgetOf(child);
        if (widget == nullptr || !widget->IsShown() || !(allChildren || widget->IsTransparent()))
            continue;
        const C2DRectangle r = Windows::GetWindowRectangle(child);
        const C2DRectangle part = C2DRectangle::Intersection(area, r);
        if (!IsEmpty(part))
            widget->InvalidateWindow(Offset(part, -r.origin.x, -r.origin.y), allChildren);
    }
}

void CWidgetBase::UpdateCallback()
{
    m_updatePending = false;
    if (m_window != nullptr)
        Windows::UpdateWindow(m_window);
}

bool CWidgetBase::IsTabStop() const { return (Windows::GetStyle(m_window) & Windows::Styles::kTabStop) != 0; }

void CWidgetBase::SetTabStop(bool tabStop)
{
    if (m_window == nullptr)
        return;
    const unsigned style = Windows::GetStyle(m_window);
    Windows::SetStyle(m_window, tabStop ? (style | Windows::Styles::kTabStop) : (style & ~Windows::Styles::kTabStop));
}

// --- CWidget --------------------------------------------------------------------------------

namespace {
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
    const WindowHandle window = Windows::CreateWindow(name.GetString(), style, rectangle, parent.GetHandle(), static_cast<CWidget*>(this));
    if (window != nullptr)
        m_lastRectangle = rectangle;
    return window != nullptr;
}

bool CWidget::CreateInWindowImpl(IWindow& parent)
{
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
    if (graphics == nullptr || Windows::GetCapture() == m_window)
        return true;
    return graphics->HitTest(point);
}

void CWidget::DrawToContext(cairo_t* context)
{
    Graphics::I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr)
        return;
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
    if (Graphics::I2DGraphics* graphics = GetGraphics(); graphics != nullptr && m_window == nullptr)
        graphics->SetSize(size);
    CWidgetRoot::SetSize(size);
}

bool CWidget::IsTransparent() const
{
    if (!IsChildWindow())
        return false;
    if (m_opacity < 1.0f)
        return true;
    const Graphics::I2DGraphics* graphics = const_cast<CWidget*>(this)->GetGraphics();
    return graphics != nullptr && graphics->IsTransparent();
}

void CWidget::OnNativeEvent(const INativeEvent& event)
{
    const unsigned message = event.GetMessage();
    switch (message) {
    case Msg::kCreate:
        event.SetResult(GetEventsTarget().OnCreate(CWin32OpenEvent(event)) ? 0 : -1);
        return;
    case WinMsg::kDestroy:
        GetEventsTarget().OnDestroy(CWin32NativeEvent(event));
        return;
    case Msg::kMove:
        m_lastRectangle = Windows::GetWindowRectangle(m_window);
        GetEventsTarget().OnMove(CWin32PositionEvent(event));
        return;
    case Msg::kSize: {
        const CWin32SizeEvent size(event);
        if (Graphics::I2DGraphics* graphics = GetGraphics())
            graphics->SetSize(size.GetSize());
        m_lastRectangle = Windows::GetWindowRectangle(m_window);
        GetEventsTarget().OnSize(size);
        return;
    }
    case WinMsg::kSetFocus:
        GetKeyboardTarget().OnFocusGained(CWin32NativeEvent(event));
        return;
    case WinMsg::kKillFocus:
        GetKeyboardTarget().OnFocusLost(CWin32NativeEvent(event));
        return;
    case Msg::kEnable:
        GetEventsTarget().OnEnable(CWin32EnableEvent(event));
        return;
    case WinMsg::kPaint:
        if (GetGraphics() != nullptr || (IsTransparent() && IsChildWindow()))
            OnPaint();
        else
            CallDefaultWindowProc(event);
        return;
    case WinMsg::kNcHitTest: {
        const CWin32PositionEvent position(event);
        if (HitTestClient(Windows::ScreenToClient(m_window, position.GetPosition())))
            CallDefaultWindowProc(event);
        else
            event.SetResult(Windows::kHitTransparent);
        return;
    }
    case Msg::kGetDlgCode:
        if (&GetKeyboardTarget() == &m_nativeKeyboardTarget)
            CallDefaultWindowProc(event);
        else
            event.SetResult(DialogCodes::kWantAllKeys);
        return;
    case Msg::kKeyDown:
    case Msg::kChar:
    case Msg::kSysKeyDown:
        OnKeyMessage(event, true);
        return;
    case Msg::kKeyUp:
    case Msg::kSysKeyUp:
        OnKeyMessage(event, false);
        return;
    case Msg::kMouseWheel:
        GetMouseTarget().OnMouseWheel(CWin32MouseWheelEvent(event));
        return;
    case WinMsg::kCaptureChanged:
        return;
    case Msg::kMouseHover:
        GetMouseTarget().OnMouseHover(CWin32MouseEvent(event));
        return;
    case Msg::kMouseLeave:
        m_mouseOver = false;
        GetMouseTarget().OnMouseLeave(CWin32NativeEvent(event));
        return;
    case Msg::kHotKey:
        GetKeyboardTarget().OnHotKey(CWin32HotKeyEvent(event));
        return;
    case WinMsg::kEraseBackground:
        if (GetGraphics() == nullptr) {
            CallDefaultWindowProc(event);
            return;
        }
        if (m_paintOnEraseBackground && event.GetWParam() != 0) {
            // A nested erase (a transparent parent asked in turn) must not paint again.
            m_paintOnEraseBackground = false;
            auto* context = reinterpret_cast<cairo_t*>(event.GetWParam());
            cairo_save(context);
            PaintTo(context);
            cairo_restore(context);
            m_paintOnEraseBackground = true;
        }
        event.SetResult(1);
        return;
    case WinMsg::kPrintClient:
        if (GetGraphics() == nullptr) {
            CallDefaultWindowProc(event);
            return;
        }
        if (auto* context = reinterpret_cast<cairo_t*>(event.GetWParam()); context != nullptr) {
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            cairo_clip_extents(context, &x1, &y1, &x2, &y2);
            if (x2 > x1 && y2 > y1) {
                cairo_save(context);
                DrawToContext(context);
                cairo_restore(context);
            }
        }
        return;
    default:
        if (message >= Msg::kMouseMove && message <= Msg::kMButtonUp) {
            OnMouseMessage(event);
            return;
        }
        if (m_window != nullptr)
            CallDefaultWindowProc(event);
        return;
    }
}

void CWidget::OnPaint()
{
    Windows::CPaintContext paint;
    if (Windows::BeginPaint(m_window, paint))
        PaintTo(paint.context);
    Windows::EndPaint(m_window, paint);
}

void CWidget::PaintTo(cairo_t* context)
{
    const WindowHandle parent = IsChildWindow() ? Windows::GetParent(m_window) : nullptr;
    CWidgetBase* parentWidget = WidgetOf(parent);
    if (IsTransparent() && parentWidget != nullptr) {
        // What lies under a transparent widget: its parent, then the siblings below it.
        const C2DRectangle own = Windows::GetWindowRectangle(m_window);
        cairo_save(context);
        cairo_translate(context, -own.origin.x, -own.origin.y);
        if (auto* parentChild = dynamic_cast<CWidget*>(parentWidget))
            parentChild->PaintTo(context);
        else
            parentWidget->GetWidgetDrawer().Draw(context);
        for (WindowHandle sibling : Windows::GetChildren(parent)) {
            if (sibling == m_window)
                break;
            auto* siblingWidget = dynamic_cast<CWidget*>(WidgetOf(sibling));
            if (siblingWidget == nullptr || !siblingWidget->IsShown())
                continue;
            const C2DRectangle r = Windows::GetWindowRectangle(sibling);
            cairo_save(context);
            cairo_translate(context, r.origin.x, r.origin.y);
            siblingWidget->PaintWithChildren(context);
            cairo_restore(context);
        }
        cairo_restore(context);
    }
    GetWidgetDrawer().Draw(context);
}

void CWidget::PaintWithChildren(cairo_t* context)
{
    GetWidgetDrawer().Draw(context);
    for (WindowHandle child : Windows::GetChildren(m_window)) {
        auto* childWidget = dynamic_cast<CWidget*>(WidgetOf(child));
        if (childWidget == nullptr || !childWidget->IsShown())
            continue;
        const C2DRectangle r = Windows::GetWindowRectangle(child);
        cairo_save(context);
        cairo_translate(context, r.origin.x, r.origin.y);
        childWidget->PaintWithChildren(context);
        cairo_restore(context);
    }
}

void CWidget::EnterStep(const IMouseEvent& event)
{
    if (m_mouseOver)
        return;
    m_mouseOver = true;
    GetMouseTarget().OnMouseEnter(event);
    m_mouseOverChanged.Notify();
}

void CWidget::PressStep()
{
    if (IsMouseSensitive() && AcceptsFocus())
        SetFocus(true);
    if (&GetMouseTarget() != &m_nativeMouseTarget)
        Windows::SetCapture(m_window);
}

void CWidget::ReleaseStep()
{
    m_releasingCapture = true;
    if (&GetMouseTarget() != &m_nativeMouseTarget && !m_leftButtonDown && !m_rightButtonDown && !m_middleButtonDown &&
        Windows::GetCapture() == m_window)
        Windows::ReleaseCapture();
    m_releasingCapture = false;
}

void CWidget::OnMouseMessage(const INativeEvent& event)
{
    // A drag running from this window takes its mouse messages.
    if (m_dragDrop.OnDragMouseMessage(event))
        return;
    const CWin32MouseEvent mouse(event);
    IMouseTarget& target = GetMouseTarget();
    switch (event.GetMessage()) {
    case Msg::kMouseMove:
        EnterStep(mouse);
        target.OnMouseMove(mouse);
        if ((m_leftButtonDown || m_rightButtonDown || m_middleButtonDown) && !target.OnMouseDrag(mouse) &&
            m_dragDrop.TryStartDrag(mouse)) {
            // The drag holds the capture from now on: the widget's press is over.
            m_leftButtonDown = false;
            if (!m_releasingCapture)
                OnMouseCaptureLost();
        }
        break;
    case Msg::kLButtonDown:
        m_leftButtonDown = true;
        EnterStep(mouse);
        PressStep();
        target.OnLeftButtonDown(mouse);
        m_dragDrop.OnMouseDown(mouse);
        break;
    case Msg::kLButtonUp: {
        const bool was = std::exchange(m_leftButtonDown, false);
        ReleaseStep();
        target.OnLeftButtonUp(mouse);
        if (was)
            target.OnLeftClick(mouse);
        m_dragDrop.CancelPendingDrag();
        break;
    }
    case Msg::kLButtonDblClk:
        target.OnLeftDoubleClick(mouse);
        break;
    case Msg::kRButtonDown:
        m_rightButtonDown = true;
        EnterStep(mouse);
        PressStep();
        target.OnRightButtonDown(mouse);
        break;
    case Msg::kRButtonUp: {
        const bool was = std::exchange(m_rightButtonDown, false);
        ReleaseStep();
        target.OnRightButtonUp(mouse);
        if (was)
            target.OnRightClick(mouse);
        break;
    }
    case Msg::kRButtonDblClk:
        target.OnRightDoubleClick(mouse);
        break;
    case Msg::kMButtonDown:
        m_middleButtonDown = true;
        EnterStep(mouse);
        PressStep();
        break;
    case Msg::kMButtonUp:
        m_middleButtonDown = false;
        ReleaseStep();
        break;
    default:
        break;
    }
}

void CWidget::OnKeyMessage(const INativeEvent& event, bool pressed)
{
    if (m_dragDrop.OnDragKeyMessage(event))
        return;
    const CWin32KeyEvent key(event);
    IKeyboardTarget& target = GetKeyboardTarget();
    CKeyEventsManager& manager = pressed ? m_keyPressed : m_keyReleased;
    const unsigned message = event.GetMessage();
    // The character of a key press a listener took below: the key press is over for the widget.
    if (message == Msg::kChar && m_characterTaken != 0 && event.GetWParam() == m_characterTaken) {
        m_characterTaken = 0;
        m_keyHeard = &event;
        return;
    }
    if (message != Msg::kKeyUp && message != Msg::kSysKeyUp)
        m_characterTaken = 0;
    bool handled = false;
    if (target.AcceptsKey(key)) {
        if (pressed)
            target.OnKeyDown(key);
        else
            target.OnKeyUp(key);
        handled = true;
    } else if (manager.Accepts(key)) {
        manager.Notify(key);
        m_keyHeard = &event;
        handled = true;
    }
    const WindowHandle parent = Windows::GetParent(m_window);
    // A key the target refuses while it would take the key's character: the listeners hear the
    // character now; the target gets it from the character message that follows.
    if (!handled && message == Msg::kKeyDown && parent != nullptr) {
        const char32_t character =
            Platform::CharacterOfVirtualKey(static_cast<unsigned>(event.GetWParam()), Platform::GetThreadModifiers());
        const CWin32NativeEvent characterMessage(m_window, Msg::kChar, character, event.GetLParam());
        const CWin32KeyEvent characterKey(characterMessage);
        if (character != 0 && character <= 0xFFFF && target.AcceptsKey(characterKey) && manager.Accepts(characterKey)) {
            manager.Notify(characterKey);
            handled = true;
            m_characterTaken = character;
        }
    }
    // Keys nobody here wants go to the parent window, so that its shortcuts keep working.
    if (!handled && parent != nullptr && (message == Msg::kKeyDown || message == Msg::kKeyUp))
        Windows::PostMessage(parent, message, event.GetWParam(), event.GetLParam());
}

// --- CWidgetAdapter -------------------------------------------------------------------------

IWidget* CWidgetAdapter::FromHandle(WindowHandle window)
{
    if (!Windows::IsWindow(window) || Windows::GetWindowThreadId(window) != Platform::GetCurrentThreadId())
        return nullptr;
    if (CWidgetBase* widget = WidgetOf(window))
        return widget;
    return new CWidgetAdapter(window);
}

CWidgetAdapter::CWidgetAdapter(WindowHandle window) : m_invoker(window)
{
    AttachWindow(window);
    CObjectAdapterRegistry::Get().Add(this);
}

CWidgetAdapter::~CWidgetAdapter()
{
    if (m_window != nullptr) {
        // Not the adapter's window to destroy: give it back as it was.
        DetachWindow();
        m_invoker.SetParentWindow(nullptr);
    }
    CObjectAdapterRegistry::Get().Remove(this);
}

void CWidgetAdapter::Detach()
{
    DetachWindow();
    m_invoker.SetParentWindow(nullptr);
}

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

// --- placement and coordinates --------------------------------------------------------------

C2DPoint ComputeCenteredPosition(const C2DSize& size, WindowHandle owner)
{
    const C2DSize screen = Windows::GetScreenSize();
    C2DPoint position;
    if (owner != nullptr) {
        const C2DPoint origin = Windows::GetScreenPosition(owner);
        const C2DSize ownerSize = Windows::GetWindowRectangle(owner).size;
        position = C2DPoint(origin.x + (ownerSize.width - size.width) / 2, origin.y + (ownerSize.height - size.height) / 2);
    } else {
        position = C2DPoint((screen.width - size.width) / 2, (screen.height - size.height) / 2);
    }
    position.x = std::max(0, std::min(position.x, screen.width - size.width));
    position.y = std::max(0, std::min(position.y, screen.height - size.height));
    return position;
}

void CenterWindow(IObject& window)
{
    auto* widget = dynamic_cast<IWidget*>(&window);
    const WindowHandle own = widget != nullptr ? widget->GetHandle() : nullptr;
    WindowHandle owner = own != nullptr ? Windows::GetParent(own) : window.GetParentWindowHandle();
    if (owner == own)
        owner = nullptr;
    window.SetPosition(ComputeCenteredPosition(window.GetSize(), owner));
}

void ClientToScreen(IObject& object, C2DPoint& point)
{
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
    const WindowHandle window = widget.GetHandle();
    if (window == nullptr || (Windows::GetStyle(window) & Windows::Styles::kChild) == 0)
        return;
    const C2DPoint origin = widget.GetScreenPosition();
    const C2DRectangle screenArea = Offset(area, origin.x, origin.y);
    const std::vector<WindowHandle> siblings = Windows::GetChildren(Windows::GetParent(window));
    auto self = std::find(siblings.begin(), siblings.end(), window);
    if (self == siblings.end())
        return;
    for (auto above = self + 1; above != siblings.end(); ++above) {
        CWidgetBase* aboveWidget = WidgetOf(*above);
        if (aboveWidget == nullptr || !Windows::IsWindowVisible(*above) || !aboveWidget->IsTransparent())
            continue;
        const C2DPoint aboveOrigin = Windows::GetScreenPosition(*above);
        const C2DRectangle part = C2DRectangle::Intersection(
            screenArea, C2DRectangle(aboveOrigin, Windows::GetWindowRectangle(*above).size));
        if (!IsEmpty(part))
            aboveWidget->InvalidateWindow(Offset(part, -aboveOrigin.x, -aboveOrigin.y), false);
    }
}

} // namespace Corvel::GUI
