#pragma once

// The message side of a top-level window: a window procedure that subclasses the window and runs
// each message through pre-dispatch, OnNativeEvent and post-dispatch; the content widget kept at
// the size of the client area both ways; close handling (hide on close, close on Escape, closed
// by the user); modal showing without a loop of its own (ShowModal: the owner takes no input while
// the window is up, and its opener hears when it closes), so that a host's run loop is never
// nested; timers and the window-thread invoker.

#include "gui/windows/ThreadInvoker.h"
#include "gui/windows/WindowRoot.h"

#include <functional>
#include <memory>

namespace Corvel::GUI {

// A window shown modal takes input from its owner's top-level window; modal windows may stack over
// one owner (a message box over a dialog over the editor): the owner takes input again when the
// last of them goes, and only when it took input before the first.
void DisableOwnerForModal(WindowHandle owner);
void EnableOwnerAfterModal(WindowHandle owner);
// The window of the owner's top-level window that has the keyboard focus, null when none has it:
// taken as something modal comes over the owner, it gets the focus back when that ends (while it
// is still there, shown and enabled; else the owner gets it).
WindowHandle GetFocusWithin(WindowHandle owner);
void RestoreFocusAfterModal(WindowHandle owner, WindowHandle focus);

class CWindowBase : public CWindowRoot {
public:
    CWindowBase();
    ~CWindowBase() override;

    virtual void OnNativeEvent(const INativeEvent& event);
    virtual void HandleNativeEvent(const INativeEvent& event);

    // Subclasses the window; the window's own widget becomes the content when there is none.
    void AttachWindow(WindowHandle window);
    void DetachWindow();
    bool IsModal() const { return m_modal; }

    // IEnable, IObject: from any thread; the window's thread does the work and the notifying.
    void SetEnabled(bool enabled) override;
    void Show(bool shown) override;
    // ISystemObject
    System::ITimerProvider& GetTimerProvider() override { return m_timers; }
    System::IThreadInvoker& GetThreadInvoker() override { return m_invoker; }
    // IWindow
    IWidget* GetWidget() const override { return m_content.Get(); }
    void SetWidget(IWidget* widget, bool owned) override;
    void SetOwnerHandle(WindowHandle owner) override;
    void EndModal() override;
    void SetModal(bool modal) override;
    // Shows the window modal to its owner without a loop of its own, so that whatever serves the
    // thread (a host's run loop) goes on, and the host with it: the owner's top-level window takes
    // no input until this window closes, hides or EndModal is called; then the owner is enabled
    // again and onEnded runs from the thread's queue (the window object may be deleted there).
    // False, with a log line, when the window cannot be shown on a screen: nothing waits then
    // and onEnded never runs. The window's own destruction (its object deleted) drops onEnded.
    bool ShowModal(std::function<void()> onEnded);
    bool IsShownModal() const { return m_modalSession; }
    // IWindowProc
    void CallDefaultWindowProc(const INativeEvent& event) override;

    static Platform::MessageResult WindowObjectProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                         Platform::MessageLParam lParam);

protected:
    // Pre-dispatch: false stops the message before OnNativeEvent.
    bool PreDispatch(const INativeEvent& event, Core::INotify*& notifyAfter);
    void PostDispatch(const INativeEvent& event, Core::INotify* notifyAfter);

private:
    void StopFitListening();
    // Lets go of the window's own widget as content (it deletes itself with the window).
    void ReleaseOwnWidget();
    // Content deleted by someone else (a widget the window does not own) is forgotten, so that
    // the window never reaches it again.
    void OnContentDeleted();
    void StopDeletionListening();
    bool IsWindowThread() const;
    // The end of ShowModal's showing: the owner back, onEnded queued.
    void EndModalSession();
    WindowHandle GetModalOwner() const;

    Windows::WindowProcedure m_previousProcedure = nullptr;
    TWindowTimerProvider<IWindow> m_timers;
    CWindowThreadInvoker m_invoker;
    bool m_fitListening = false;
    // The content's providers, kept from when it was set: a widget being deleted is no longer
    // one to ask for them.
    Core::IEventProvider* m_contentSizeProvider = nullptr;
    Core::IEventProvider* m_contentDeletionProvider = nullptr;
    Core::TCommand<CWindowBase> m_contentDeleted;
    // Shared with running dispatches, which outlive a window deleted inside them.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_modal = false;
    bool m_modalSession = false;
    WindowHandle m_sessionOwner = nullptr;
    WindowHandle m_ownerFocus = nullptr; // had the keys in the owner before the session
    std::function<void()> m_modalEnded;
};

} // namespace Corvel::GUI
