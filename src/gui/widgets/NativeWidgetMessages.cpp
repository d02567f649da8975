/*
 * Turns window messages into calls on a widget's event, mouse and keyboard targets.
 * WidgetWindowProcedure finds the widget linked to a window and hands it the message; PreDispatch
 * does the shared work first and may answer the message itself, OnNativeEvent then calls the
 * targets, and PostDispatch tells the listeners last. The answer travels back inside the event
 * object, set by whichever step knows it. Mouse and key messages share state across calls: the
 * pressed-button flags, m_mouseOver, m_keyHeard and m_characterTaken decide what a later message
 * means. Painting starts here too, including what shows through transparent child widgets.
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

// --- events targets -------------------------------------------------------------------------

void CWidgetEventsTarget::OnSize(const ISizeEvent& event)
{
    // The targets form a chain: an event nobody overrides is handed to the next one, and ends
    // quietly where there is none.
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
// With no next target the creation is accepted, since false would make CWidget::OnNativeEvent
// answer the create message with -1.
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

// --- timers ---------------------------------------------------------------------------------

void CWindowTimers::Add(WindowHandle window, int periodMs, Core::ICommand* command)
{
    // A null command would become timer id 0, which OnTimer rejects.
    if (command == nullptr)
        return;
    // The clamp comes before the cast: a period of 0 or -5 becomes 1, whereas -5 cast directly to
    // unsigned would be a huge period.
    const unsigned period = static_cast<unsigned>(std::max(1, periodMs));
    // The command's address serves as the timer id, so OnTimer can get back from the message to
    // the command.
    if (window != nullptr)
        Windows::SetTimer(window, reinterpret_cast<std::uintptr_t>(command), period);
    // Recorded even without a window, so that Restart can start the timer once there is one.
    // Adding the same command again replaces its period.
    m_timers[command] = period;
}

void CWindowTimers::Remove(WindowHandle window, Core::ICommand* command, bool destroyCommand)
{
    if (command == nullptr)
        return;
    // The id must be built from the same pointer as in Add, or the running timer would not be
    // found.
    if (window != nullptr)
        Windows::KillTimer(window, reinterpret_cast<std::uintptr_t>(command));
    m_timers.erase(command);
    // Deletion comes last because the pointer is still needed as timer id and as map key above.
    // Without destroyCommand the caller keeps the command.
    if (destroyCommand)
        delete command;
}

void CWindowTimers::Restart(WindowHandle window)
{
    // Starts the recorded timers on the given window, including those added while there was no
    // window to run them.
    for (const auto& [command, period] : m_timers)
        Windows::SetTimer(window, reinterpret_cast<std::uintptr_t>(command), period);
}

bool CWindowTimers::OnTimer(Platform::MessageParam id)
{
    if (id == 0)
        return false;
    // The id is only compared as a key until it is found, never dereferenced. The message of a
    // timer removed in the meantime therefore returns false instead of reaching a dead command.
    const auto found = m_timers.find(reinterpret_cast<Core::ICommand*>(id));
    if (found == m_timers.end())
        return false;
    // The iterator is not used after this call, so the map may change while the command runs.
    found->first->Execute();
    return true;
}

Platform::MessageResult CWidgetBase::WidgetWindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                           Platform::MessageLParam lParam)
{
    CWidgetBase* widget = WidgetOf(window);
    // A link alone is not enough: the widget must also hold this very window as its handle.
    // Otherwise the message gets the default treatment.
    if (widget == nullptr || widget->GetHandle() != window)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    // The event lives on the stack for this one dispatch. Handlers leave their answer in it
    // through SetResult, and it is read only after all of them have run.
    const CWin32NativeEvent event(window, message, wParam, lParam);
    widget->HandleNativeEvent(event);
    return event.GetResult();
}

void CWidgetBase::CallDefaultWindowProc(const INativeEvent& event)
{
    // Goes to the procedure kept in m_previousProcedure, so a native control's own behaviour stays
    // reachable for messages the widget does not take over.
    CallPreviousProcedure(m_previousProcedure, m_window, event);
}

void CWidgetBase::HandleNativeEvent(const INativeEvent& event)
{
    // Filled by PreDispatch and raised by PostDispatch, so its listeners hear of the change only
    // after the widget has handled the message.
    Core::INotify* notifyAfter = nullptr;
    // A false answer skips only OnNativeEvent. PostDispatch runs in either case, so listeners also
    // hear of messages that were answered early.
    if (PreDispatch(event, notifyAfter))
        OnNativeEvent(event);
    PostDispatch(event, notifyAfter);
}

bool CWidgetBase::PreDispatch(const INativeEvent& event, Core::INotify*& notifyAfter)
{
    // A change of top-level window is noticed by comparing handles on each message. The new handle
    // is stored before anyone is told, so messages sent by the handlers do not announce the same
    // change again.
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
        // Pending invoker work is flushed before the destroy handlers and listeners run.
        m_invoker.FlushPending();
        m_updatePending = false;
        break;
    case Msg::kMove:
        // Called for its side effect: CWidgetRoot::GetPosition stores what it reads in m_position,
        // which is what callers get when there is no window.
        GetPosition();
        break;
    case Msg::kSize:
        GetSize();
        break;
    case Msg::kEnable:
        // Only the state is taken over here. The notification it returns waits in notifyAfter
        // until OnEnable has been called.
        notifyAfter = MirrorEnabled(wParam == 1);
        break;
    case kSetCursorMessage:
        // Neither the window under the pointer nor the hit test matters: a widget's cursor also
        // shows over its child windows.
        if (const Graphics::ICursor* cursor = GetCursor()) {
            Windows::SetCurrentCursor(cursor->GetHandle());
            // A result of 1 with a false return ends the handling, so the default procedure cannot
            // put another cursor in place. Without a cursor of its own the widget lets the message
            // go on.
            event.SetResult(1);
            return false;
        }
        break;
    case kNotifyMessage:
        // A control's notification is sent back to the control itself, shifted by kReflectBase so
        // that it differs from a message meant for its own children. The control's answer becomes
        // the result, and dispatch still continues.
        if (const auto* header = reinterpret_cast<const CNotifyHeader*>(lParam); header != nullptr && header->from != nullptr)
            event.SetResult(Windows::SendMessage(header->from, kReflectBase + kNotifyMessage, wParam, lParam));
        break;
    case kCommandMessage:
        // A zero lParam names no control window, so there is nobody to send the command back to.
        if (lParam != 0)
            event.SetResult(Windows::SendMessage(reinterpret_cast<WindowHandle>(lParam), kReflectBase + kCommandMessage, wParam, lParam));
        break;
    case kCtlColorEditMessage:
    case kCtlColorStaticMessage: {
        const auto control = reinterpret_cast<WindowHandle>(lParam);
        // Colour requests go back only to controls linked to a widget, and not to this window
        // itself, which would send the message round again. The control's answer is final, hence
        // the false return.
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
        // Moving the pointer over a child takes the focus only if its top-level window is already
        // active; a window that is not a child takes it without that test.
        if (IsAutoFocus() && AcceptsFocus()) {
            const bool child = IsChildWindow();
            if (!child || Windows::GetTopLevelWindow(m_window) == Windows::GetActiveWindow())
                SetFocus(true);
        }
        // Hover and leave messages are asked for on each move; the leave message is what resets
        // m_mouseOver in CWidget.
        Windows::TrackMouseEvent(m_window, Windows::TrackFlags::kHover | Windows::TrackFlags::kLeave, m_hoverTime);
        break;
    case kInvokerMessage:
        // The message is consumed only if this widget's invoker is the one of the current thread
        // and recognises it. Otherwise it is handled like an ordinary message.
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
    // Comes before the message's own notification, and before m_allEvents.
    if (notifyAfter != nullptr)
        notifyAfter->Notify();
    switch (event.GetMessage()) {
    case Msg::kCreate:
        // Drag and drop and the timers are tied to the new window first, so listeners of m_create
        // find both in place.
        m_dragDrop.SetWindow(m_window);
        m_timers.Restart();
        m_create.Notify();
        break;
    case WinMsg::kDestroy:
        // The ties to the window and to the light widget hosting it are cut before the listeners
        // of m_destroy run.
        m_dragDrop.SetWindow(nullptr);
        m_hostLightWidget = nullptr;
        m_destroy.Notify();
        break;
    case Msg::kMove:
        // Read again because the handlers in between may have moved the window.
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
        // m_keyHeard holds the address of an event whose key OnKeyMessage already dealt with for
        // the listeners. Comparing addresses keeps the same key from being reported twice.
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
    // The pointer must not outlive its event: a later event could lie at the same stack address
    // and would be taken for one already heard.
    if (&event == m_keyHeard)
        m_keyHeard = nullptr;
    m_allEvents.Notify(CWin32NativeEvent(event));
    // The widget lets go of the window only on its last message, after all listeners have run,
    // because the handlers before this point still use m_window.
    if (event.GetMessage() == WinMsg::kNcDestroy && event.GetWindowHandle() == m_window) {
        DetachWindow();
        m_lastTopLevel = nullptr;
        m_parentWindow = nullptr;
    }
}

void CWidget::OnNativeEvent(const INativeEvent& event)
{
    const unsigned message = event.GetMessage();
    switch (message) {
    case Msg::kCreate:
        // Answering -1 to the create message refuses the window, 0 lets creation go on.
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
        // The graphics get the new size before OnSize, so a target that draws or measures there
        // works with the current surface size.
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
        // The widget paints itself if it has graphics, or if it is a transparent child whose
        // background must be put together from what lies beneath. Other windows keep their native
        // painting.
        if (GetGraphics() != nullptr || (IsTransparent() && IsChildWindow()))
            OnPaint();
        else
            CallDefaultWindowProc(event);
        return;
    case WinMsg::kNcHitTest: {
        const CWin32PositionEvent position(event);
        // Message positions are in screen coordinates and are converted first. Outside the
        // widget's own shape the answer is kHitTransparent, which lets the point fall through to
        // what is beneath.
        if (HitTestClient(Windows::ScreenToClient(m_window, position.GetPosition())))
            CallDefaultWindowProc(event);
        else
            event.SetResult(Windows::kHitTransparent);
        return;
    }
    case Msg::kGetDlgCode:
        // With the native keyboard target the control decides which keys it wants. Any other
        // target asks for all of them, so that dialog navigation does not swallow them.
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
        // Reset before the target is told, so that the next move or press runs EnterStep in full
        // again.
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
        // Reports the background as erased even when nothing was painted, so the default procedure
        // does not fill over the widget.
        event.SetResult(1);
        return;
    case WinMsg::kPrintClient:
        if (GetGraphics() == nullptr) {
            CallDefaultWindowProc(event);
            return;
        }
        if (auto* context = reinterpret_cast<cairo_t*>(event.GetWParam()); context != nullptr) {
            // An empty clip means nothing could become visible, so drawing is skipped.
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
        // Relies on the mouse codes being consecutive. Wheel, hover and leave have their own cases
        // above and do not get here.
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
    // Called even when BeginPaint failed; only the drawing depends on its success.
    Windows::EndPaint(m_window, paint);
}

void CWidget::PaintTo(cairo_t* context)
{
    // A window that is not a child has no parent to show through, so it goes straight to its own
    // drawing.
    const WindowHandle parent = IsChildWindow() ? Windows::GetParent(m_window) : nullptr;
    CWidgetBase* parentWidget = WidgetOf(parent);
    if (IsTransparent() && parentWidget != nullptr) {
        // What lies under a transparent widget: its parent, then the siblings below it.
        const C2DRectangle own = Windows::GetWindowRectangle(m_window);
        cairo_save(context);
        // Moves the origin to the parent's. For a widget at (30, 20), the parent's point (30, 20)
        // lands on the widget's (0, 0).
        cairo_translate(context, -own.origin.x, -own.origin.y);
        // Calling PaintTo on the parent makes this recursive: a transparent parent first brings in
        // what lies under itself.
        if (auto* parentChild = dynamic_cast<CWidget*>(parentWidget))
            parentChild->PaintTo(context);
        else
            parentWidget->GetWidgetDrawer().Draw(context);
        for (WindowHandle sibling : Windows::GetChildren(parent)) {
            // Children are listed from bottom to top, so the siblings from here on lie above this
            // widget and must not show through it.
            if (sibling == m_window)
                break;
            auto* siblingWidget = dynamic_cast<CWidget*>(WidgetOf(sibling));
            if (siblingWidget == nullptr || !siblingWidget->IsShown())
                continue;
            const C2DRectangle r = Windows::GetWindowRectangle(sibling);
            cairo_save(context);
            // Sibling rectangles are relative to the parent, whose origin is already set. A
            // sibling at (50, 20) under a widget at (30, 20) is drawn from (20, 0).
            cairo_translate(context, r.origin.x, r.origin.y);
            siblingWidget->PaintWithChildren(context);
            cairo_restore(context);
        }
        cairo_restore(context);
    }
    // Drawn last, over the collected background, with the context back at the widget's own origin.
    GetWidgetDrawer().Draw(context);
}

void CWidget::PaintWithChildren(cairo_t* context)
{
    // Unlike PaintTo, this adds nothing from beneath: the widget comes first and its shown
    // children go over it, each in its own coordinates.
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
    // One enter per stay: only the first move or press after a leave passes.
    if (m_mouseOver)
        return;
    // Set before the calls, so a mouse message handled inside them does not enter a second time.
    m_mouseOver = true;
    GetMouseTarget().OnMouseEnter(event);
    m_mouseOverChanged.Notify();
}

void CWidget::PressStep()
{
    if (IsMouseSensitive() && AcceptsFocus())
        SetFocus(true);
    // Capture keeps moves and the release coming when the pointer leaves the window. With the
    // native mouse target, the control looks after its own capture.
    if (&GetMouseTarget() != &m_nativeMouseTarget)
        Windows::SetCapture(m_window);
}

void CWidget::ReleaseStep()
{
    // Raised around the release, so code reached from it can tell the widget's own release from a
    // capture taken away.
    m_releasingCapture = true;
    // Callers clear their button flag first. With left and right both down, letting go of left
    // keeps the capture until right is released as well.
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
        // The order of the conditions matters: a drag is tried only while a button is down and
        // after the target has declined the movement in OnMouseDrag.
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
        // A press can arrive without a move before it, so the target may still have to hear the
        // enter first.
        EnterStep(mouse);
        PressStep();
        target.OnLeftButtonDown(mouse);
        m_dragDrop.OnMouseDown(mouse);
        break;
    case Msg::kLButtonUp: {
        // A click needs a press seen by this widget: if the button went down elsewhere, only the
        // button-up is reported. The flag is cleared before ReleaseStep, which reads it.
        const bool was = std::exchange(m_leftButtonDown, false);
        ReleaseStep();
        target.OnLeftButtonUp(mouse);
        if (was)
            target.OnLeftClick(mouse);
        // A press that ended without becoming a drag must not start one on a later move.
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
        // The middle button takes part in focus, capture and dragging, but has no press or release
        // call on the target here.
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
    // A running drag gets the keys first, before target, listeners and parent.
    if (m_dragDrop.OnDragKeyMessage(event))
        return;
    const CWin32KeyEvent key(event);
    IKeyboardTarget& target = GetKeyboardTarget();
    CKeyEventsManager& manager = pressed ? m_keyPressed : m_keyReleased;
    const unsigned message = event.GetMessage();
    // The character of a key press a listener took below: the key press is over for the widget.
    if (message == Msg::kChar && m_characterTaken != 0 && event.GetWParam() == m_characterTaken) {
        // The stored character counts once. Marking the event as heard keeps PostDispatch from
        // notifying the listeners again.
        m_characterTaken = 0;
        m_keyHeard = &event;
        return;
    }
    // A new press or character makes an unclaimed older one stale. Releasing a key leaves it
    // waiting.
    if (message != Msg::kKeyUp && message != Msg::kSysKeyUp)
        m_characterTaken = 0;
    bool handled = false;
    // The target comes first and the filtered listeners hear the key only if it declines.
    // Whichever accepts also keeps the key from reaching the parent.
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
        // A made-up character message, never sent to the window. It only lets target and listeners
        // be asked about the character with their usual filters.
        const CWin32NativeEvent characterMessage(m_window, Msg::kChar, character, event.GetLParam());
        const CWin32KeyEvent characterKey(characterMessage);
        // Zero means the key yields no character, and values above 0xFFFF are left out. If a key
        // yields 'a', both sides are asked about 97, and m_characterTaken becomes 97 to be
        // compared with the next character message.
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

} // namespace Corvel::GUI
