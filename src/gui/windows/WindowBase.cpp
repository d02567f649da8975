/*
 * Binds an object to a native window and takes each of the window's messages through three stages:
 * PreDispatch updates state and may consume the message, OnNativeEvent handles it, and
 * PostDispatch tells the listeners. The same object holds the content widget, follows its size and
 * deletion, and runs modal sessions that disable the owner's top-level window. AttachWindow and
 * DetachWindow bracket the time in which m_window is usable. Handlers may delete the object
 * between stages, so the shared m_alive flag is checked before going on. SetEnabled and Show
 * called from other threads are queued to the window's thread.
 */
#include "gui/windows/WindowBase.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace Corvel::GUI {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;

namespace {

CWindowBase* WindowObjectOf(WindowHandle window) { return static_cast<CWindowBase*>(WindowLinks::GetWindowObjectLink(window)); }

// A command that runs a member with one bool on the window's thread.
using CWindowBoolCall = Core::TArgCommandWrapper<Core::TArgCommand<CWindowBase, bool>>;

// The owner's property holds twice the count of modal windows over it, plus one when it was
// disabled before the first.
const char kModalOwnerProperty[] = "Corvel::ModalOwner";

} // namespace

void DisableOwnerForModal(WindowHandle owner)
{
    if (owner == nullptr || !Windows::IsWindow(owner))
        return;
    // For an enabled owner two nested modal windows take the value from 0 to 2 to 4; for one
    // already disabled it goes from 0 through 1 to 3, then to 5.
    auto state = reinterpret_cast<std::uintptr_t>(Windows::GetProperty(owner, kModalOwnerProperty));
    // The owner's own state is read for the first modal window only. Later it is disabled because
    // of that window, and reading it again would record the wrong state.
    if (state == 0)
        state = Windows::IsWindowEnabled(owner) ? 0 : 1;
    Windows::SetProperty(owner, kModalOwnerProperty, reinterpret_cast<void*>(state + 2));
    Windows::EnableWindow(owner, false);
}

WindowHandle GetFocusWithin(WindowHandle owner)
{
    const WindowHandle focus = Windows::GetFocus();
    // Compares top-level windows, so focus anywhere in the owner's window counts, not just in the
    // owner or its children.
    if (owner == nullptr || focus == nullptr || Windows::GetTopLevelWindow(focus) != Windows::GetTopLevelWindow(owner))
        return nullptr;
    return focus;
}

void RestoreFocusAfterModal(WindowHandle owner, WindowHandle focus)
{
    // A control that had the keys has them again, as when a dialog box ends over a window.
    if (focus != nullptr && Windows::IsWindow(focus) && Windows::GetTopLevelWindow(focus) == Windows::GetTopLevelWindow(owner) &&
        Windows::IsWindowVisible(focus) && Windows::IsWindowEnabled(focus))
        Windows::SetFocus(focus);
    else if (owner != nullptr && Windows::IsWindow(owner))
        Windows::SetFocus(owner);
}

// Undoes one DisableOwnerForModal call; the calls must pair up for the owner to come back.
void EnableOwnerAfterModal(WindowHandle owner)
{
    if (owner == nullptr || !Windows::IsWindow(owner))
        return;
    const auto state = reinterpret_cast<std::uintptr_t>(Windows::GetProperty(owner, kModalOwnerProperty));
    // No modal window is counted, so a surplus call leaves the owner as it is.
    if (state < 2)
        return;
    // At 4 or 5 another modal window remains: 4 becomes 2, 5 becomes 3, and the owner stays
    // disabled.
    if (state >= 4) {
        Windows::SetProperty(owner, kModalOwnerProperty, reinterpret_cast<void*>(state - 2));
        return;
    }
    // The last modal window is gone. From 2 the owner is enabled again; from 3 the low bit says it
    // was disabled beforehand, and it stays so.
    Windows::RemoveProperty(owner, kModalOwnerProperty);
    if ((state & 1) == 0)
        Windows::EnableWindow(owner, true);
}

CWindowBase::CWindowBase() : m_timers(*this), m_contentDeleted(this, &CWindowBase::OnContentDeleted) {}

CWindowBase::~CWindowBase()
{
    *m_alive = false;
    // Has to come before DetachWindow, since GetModalOwner finds the owner through m_window.
    if (m_modal) {
        m_modal = false;
        EnableOwnerAfterModal(GetModalOwner());
    }
    // Deleted by its opener: nobody is told any more.
    m_modalEnded = nullptr;
    // Releases the owner directly instead of through EndModalSession, which would also move the
    // activation and the focus.
    if (std::exchange(m_modalSession, false))
        EnableOwnerAfterModal(m_sessionOwner);
    // The handle is kept because DetachWindow clears m_window, and the window still has to be
    // destroyed afterwards.
    const WindowHandle window = m_window;
    DetachWindow();
    // The window goes without reaching this object any more.
    if (window != nullptr)
        Windows::DestroyWindow(window);
    StopFitListening();
    StopDeletionListening();
    m_content.Reset();
    // DetachWindow emptied the queue already; this removes what was queued since. Queued commands
    // hold a plain pointer to this object and must not outlive it.
    m_invoker.DiscardPending();
}

// Without a window no thread owns one yet, so any caller counts as the right thread and changes
// the stored state directly.
bool CWindowBase::IsWindowThread() const { return m_window == nullptr || m_invoker.IsCurrentThread(); }

void CWindowBase::AttachWindow(WindowHandle window)
{
    // A window that is itself a widget becomes its own content, not owned, unless content was set
    // before. On a first attach m_window is still null at this point, so SetWidget neither sets a
    // parent nor fits the size.
    IWidget* own = CWidgetAdapter::FromHandle(window);
    if (m_content.Get() == nullptr && own != nullptr)
        SetWidget(own, false);
    const Windows::WindowProcedure previous = Windows::SetWindowProcedure(window, &CWindowBase::WindowObjectProcedure);
    WindowLinks::SetWindowObjectLink(window, this);
    // If the window already runs our procedure, keeping it as the previous one would make
    // CallDefaultWindowProc lead back here without end.
    if (previous != &CWindowBase::WindowObjectProcedure)
        m_previousProcedure = previous;
    m_window = window;
    m_invoker.SetWindow(window);
}

void CWindowBase::StopFitListening()
{
    // The provider pointer stays set: callers that drop the content clear it after this call, as
    // it is needed here to unregister.
    if (m_fitListening && m_contentSizeProvider != nullptr)
        m_contentSizeProvider->RemoveListener(&m_fitCommand);
    m_fitListening = false;
}

void CWindowBase::StopDeletionListening()
{
    if (m_contentDeletionProvider != nullptr)
        m_contentDeletionProvider->RemoveListener(&m_contentDeleted);
    m_contentDeletionProvider = nullptr;
}

void CWindowBase::ReleaseOwnWidget()
{
    // Concerns only content that is the window itself, which cannot outlast it. A separate content
    // widget stays with the object when the window goes.
    if (m_content.Get() != nullptr && m_window != nullptr && m_content->GetHandle() == m_window) {
        StopFitListening();
        StopDeletionListening();
        m_content.Set(nullptr, 0);
        m_contentSizeProvider = nullptr;
    }
}

void CWindowBase::OnContentDeleted()
{
    StopFitListening();
    StopDeletionListening();
    m_content.Detach(); // being deleted already, by its owner or by the holder itself
    m_contentSizeProvider = nullptr;
}

void CWindowBase::DetachWindow()
{
    // Must run while m_window is still set, because ReleaseOwnWidget compares the content's handle
    // with it.
    if (m_content.Get() != nullptr) {
        StopFitListening();
        ReleaseOwnWidget();
    }
    if (m_window != nullptr) {
        // Gives the window its former procedure and cuts the link, so later messages no longer
        // reach this object. A second call finds no window and skips this.
        Windows::SetWindowProcedure(m_window, m_previousProcedure);
        WindowLinks::SetWindowObjectLink(m_window, nullptr);
    }
    m_window = nullptr;
    m_invoker.SetWindow(nullptr);
    m_invoker.DiscardPending();
}

Platform::MessageResult CWindowBase::WindowObjectProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                           Platform::MessageLParam lParam)
{
    CWindowBase* object = WindowObjectOf(window);
    // Without a link, as between the two steps of AttachWindow, the message gets the default
    // treatment.
    if (object == nullptr)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    // The event lives on the stack, so its result survives an object deleted by one of its
    // handlers.
    const CWin32NativeEvent event(window, message, wParam, lParam);
    object->HandleNativeEvent(event);
    return event.GetResult();
}

void CWindowBase::CallDefaultWindowProc(const INativeEvent& event)
{
    CallPreviousProcedure(m_previousProcedure, m_window, event);
}

void CWindowBase::OnNativeEvent(const INativeEvent& event)
{
    if (event.GetMessage() == WinMsg::kNcDestroy) {
        const Windows::WindowProcedure previous = m_previousProcedure;
        DetachWindow();
        // Uses the handle from the event, since m_window is null after detaching and
        // CallDefaultWindowProc would pass that on.
        event.SetResult(Windows::CallWindowProcedure(previous, event.GetWindowHandle(), event.GetMessage(), event.GetWParam(),
                                                     event.GetLParam()));
        m_previousProcedure = nullptr;
        return;
    }
    CallDefaultWindowProc(event);
}

void CWindowBase::HandleNativeEvent(const INativeEvent& event)
{
    // A listener or handler may delete the window object in any stage (on its destruction, say):
    // the stages after that one must not touch it.
    const std::shared_ptr<bool> alive = m_alive;
    Core::INotify* notifyAfter = nullptr;
    const bool go = PreDispatch(event, notifyAfter);
    if (!*alive)
        return;
    // A consumed message skips just this stage: PostDispatch still runs, so listeners for all
    // events hear of it too.
    if (go)
        OnNativeEvent(event);
    if (*alive)
        PostDispatch(event, notifyAfter);
}

bool CWindowBase::PreDispatch(const INativeEvent& event, Core::INotify*& notifyAfter)
{
    const Platform::MessageParam wParam = event.GetWParam();
    switch (event.GetMessage()) {
    case WinMsg::kDestroy:
        // Commands still waiting are deleted unrun, as they would otherwise act on a window being
        // torn down.
        m_invoker.DiscardPending();
        EndModalSession();
        break;
    case Msg::kMove:
    case Msg::kSize:
        GetSize();
        GetPosition();
        // Content in a window of its own fills the client area. For content that is this very
        // window the call would resize the window from inside its own size message.
        if (m_content.Get() != nullptr && m_content->GetHandle() != m_window)
            m_content->SetSize(GetClientSize());
        break;
    case Msg::kEnable:
        // The notifier is only remembered here; PostDispatch calls it, so listeners hear of the
        // change after the handler has run.
        notifyAfter = MirrorEnabled(wParam == 1);
        break;
    case WinMsg::kClose:
        if (m_hideOnClose) {
            // The owner is released before this window disappears, so that activation and focus
            // can return to it. Show(false) would end the session as well, but finds it already
            // ended.
            EndModal();
            SetModal(false);
            Show(false);
            // Handled by hiding: a later Destroy of the program's is no user close.
            m_closedByUser = false;
            // A nonzero result marks the close as handled, and returning false keeps it from the
            // default procedure, which would destroy the window.
            event.SetResult(1);
            return false;
        }
        break;
    case WinMsg::kNcDestroy:
        // The last chance to release the owner by way of m_window: OnNativeEvent detaches the
        // window in the next stage.
        SetModal(false);
        if (m_content.Get() != nullptr) {
            StopFitListening();
            ReleaseOwnWidget();
        }
        break;
    case Msg::kKeyDown: {
        const CWin32KeyEvent key(event);
        if (key.GetKeyCode() == Keys::kEnter && m_defaultButtons.GetDefaultButton() != nullptr) {
            // The click may delete this object, so nothing of it is touched afterwards.
            m_defaultButtons.GetDefaultButton()->Click();
            return false;
        }
        // Escape closes only the windows made to close on it, as their close button does (a
        // window that hides on close hides); others (a hosted editor, a skin's window) take the
        // key. A window without close stays.
        if (key.GetKeyCode() == Keys::kEscape && m_closeOnEscape &&
            (Windows::GetClassStyle(m_window) & Windows::ClassStyles::kNoClose) == 0) {
            // Sent as a system command rather than a plain close message, so that the kSysCommand
            // case below marks the close as the user's.
            Windows::SendMessage(m_window, WinMsg::kSysCommand, Windows::kSysCommandClose, 0);
            return false;
        }
        break;
    }
    case WinMsg::kSysCommand:
        // The low four bits of this parameter belong to the system in Win32 and are masked off:
        // 0xF063 compares as 0xF060. Any other system command clears the mark.
        m_closedByUser = (wParam & 0xFFF0) == Windows::kSysCommandClose;
        break;
    case WinMsg::kTimer:
        m_timers.OnTimer(wParam);
        break;
    case kInvokerMessage:
        // The message is handled here only while the window uses its own invoker and the tag
        // proves it ours; otherwise it continues as an ordinary message.
        if (&GetThreadInvoker() == &m_invoker && m_invoker.HandleMessage(wParam, event.GetLParam())) {
            event.SetResult(0);
            return false;
        }
        break;
    default:
        break;
    }
    return true;
}

void CWindowBase::PostDispatch(const INativeEvent& event, Core::INotify* notifyAfter)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (notifyAfter != nullptr)
        notifyAfter->Notify();
    if (!*alive)
        return;
    switch (event.GetMessage()) {
    case Msg::kCreate:
        m_timers.Restart();
        m_create.Notify();
        break;
    case WinMsg::kDestroy: {
        // Read and cleared before anyone is told, since a listener may delete the object. The mark
        // was set by kSysCommand, and listeners for a user's close hear of it before those for the
        // destruction.
        const bool byUser = m_closedByUser;
        m_closedByUser = false;
        if (byUser)
            m_closedByUserEvent.Notify();
        if (*alive)
            m_destroy.Notify();
        break;
    }
    case Msg::kMove:
        m_moved.Notify();
        break;
    case Msg::kSize:
        m_sizeChanged.Notify();
        break;
    case WinMsg::kSetFocus:
    case WinMsg::kKillFocus:
        m_focusChanged.Notify();
        break;
    case WinMsg::kClose:
        // When a close destroys the window, the destroy message has used the mark already.
        // Clearing it here keeps a window that stayed open from reporting a later Destroy as the
        // user's.
        if (event.GetResult() == 0)
            m_closedByUser = false;
        break;
    default:
        break;
    }
    if (*alive)
        m_allEvents.Notify(CWin32NativeEvent(event));
}

void CWindowBase::SetEnabled(bool enabled)
{
    // Listeners hear of it on the window's thread, whoever asks.
    if (!IsWindowThread()) {
        // The command is owned by the queue, and the call returns before the change is made. Back
        // on the window's thread the same method runs again and takes the direct path.
        m_invoker.InvokeAsync(new CWindowBoolCall(this, &CWindowBase::SetEnabled, enabled), true);
        return;
    }
    CWindowRoot::SetEnabled(enabled);
}

void CWindowBase::Show(bool shown)
{
    if (!IsWindowThread()) {
        m_invoker.InvokeAsync(new CWindowBoolCall(this, &CWindowBase::Show, shown), true);
        return;
    }
    CWindowRoot::Show(shown);
    // A hidden window must not keep its owner disabled, so hiding by any caller ends the session.
    if (!shown)
        EndModalSession();
}

void CWindowBase::SetWidget(IWidget* widget, bool owned)
{
    if (widget == nullptr) {
        std::fprintf(stderr, "Corvel: a window's content widget cannot be null\n");
        return;
    }
    // Both listeners leave the old content before Set replaces it, because the stored providers
    // belong to that content and it may be deleted there.
    StopFitListening();
    StopDeletionListening();
    m_content.Set(widget, owned ? 1 : 0);
    m_contentSizeProvider = &widget->GetSizeChangedEventProvider();
    // Deletion can be followed only for widgets derived from CWidgetRoot. For others the caller
    // has to keep the widget alive while it is the content.
    if (auto* root = dynamic_cast<CWidgetRoot*>(widget)) {
        m_contentDeletionProvider = &root->GetDeletionEventProvider();
        m_contentDeletionProvider->AddListener(&m_contentDeleted);
    }
    if (m_window != nullptr) {
        if (IWidget* own = CWidgetAdapter::FromHandle(m_window); own != nullptr && own != widget)
            widget->SetParent(*own);
        FitToContent();
    }
    // Registered after FitToContent, so size changes made during that first fit do not trigger
    // m_fitCommand.
    m_contentSizeProvider->AddListener(&m_fitCommand);
    m_fitListening = true;
}

void CWindowBase::SetOwnerHandle(WindowHandle owner)
{
    if (m_window != nullptr)
        Windows::SetOwner(m_window, owner);
}

void CWindowBase::SetModal(bool modal)
{
    // Repeating the present state must not reach the owner's count, or one later SetModal(false)
    // would no longer balance it.
    if (modal == m_modal)
        return;
    m_modal = modal;
    if (modal)
        DisableOwnerForModal(GetModalOwner());
    else
        EnableOwnerAfterModal(GetModalOwner());
}

WindowHandle CWindowBase::GetModalOwner() const
{
    // The owner's whole top-level window (the editor) waits, not just the widget that opened it.
    const WindowHandle owner = m_window != nullptr ? Windows::GetOwner(m_window) : nullptr;
    return owner != nullptr ? Windows::GetTopLevelWindow(owner) : nullptr;
}

void CWindowBase::EndModal() { EndModalSession(); }

// Does not wait: it returns once the session has begun, and onEnded is posted when the session
// ends. On a false return no session exists and onEnded is dropped. A second session on the same
// window is refused.
bool CWindowBase::ShowModal(std::function<void()> onEnded)
{
    if (!IsWindowThread() || m_window == nullptr || m_modalSession) {
        std::fprintf(stderr, "Corvel: the window \"%s\" cannot be shown modal here\n", m_title.c_str());
        return false;
    }
    // Taken before Show, which may move the focus into this window.
    const WindowHandle ownerFocus = GetFocusWithin(GetModalOwner());
    Show(true);
    // Checked before the owner is disabled; otherwise the user would face a blocked owner with no
    // visible window to end the session.
    if (!Windows::IsOnScreen(m_window)) {
        std::fprintf(stderr, "Corvel: the window \"%s\" is on no screen: it is not shown modal\n", m_title.c_str());
        Show(false);
        return false;
    }
    // Stored, so that the end of the session releases the very window disabled here, even if
    // SetOwnerHandle names another owner meanwhile.
    m_sessionOwner = GetModalOwner();
    m_ownerFocus = ownerFocus;
    DisableOwnerForModal(m_sessionOwner);
    m_modalSession = true;
    m_modalEnded = std::move(onEnded);
    BringToFront();
    Windows::SetActiveWindow(m_window);
    const WindowHandle focus = Windows::GetFocus();
    // A control of this window that already has the focus keeps it.
    if (focus == nullptr || Windows::GetTopLevelWindow(focus) != m_window)
        Windows::SetFocus(m_window);
    return true;
}

void CWindowBase::EndModalSession()
{
    // Hiding, closing and destroying all come here, often one inside the other; the exchange lets
    // only the first call do the work.
    if (!std::exchange(m_modalSession, false))
        return;
    const WindowHandle owner = std::exchange(m_sessionOwner, nullptr);
    const WindowHandle ownerFocus = std::exchange(m_ownerFocus, nullptr);
    EnableOwnerAfterModal(owner);
    // The owner may still be disabled, by another modal window or since before the session. Then
    // it gets neither activation nor focus.
    if (owner != nullptr && Windows::IsWindow(owner) && Windows::IsWindowEnabled(owner)) {
        Windows::SetActiveWindow(owner);
        RestoreFocusAfterModal(owner, ownerFocus);
    }
    // Posted instead of called, so the callback runs outside the hide or destroy in progress. It
    // is moved out of the object first and no longer depends on it, even if the window is deleted
    // before the task runs.
    if (std::function<void()> ended = std::exchange(m_modalEnded, nullptr))
        Windows::PostTask(std::move(ended));
}

} // namespace Corvel::GUI
