#pragma once

// Widgets that own (or adopt) a window of the window table. CWidgetRoot keeps the state that
// stands in for the window before it exists and answers the widget interfaces from it or from
// the window; CWidgetBase hooks the widget's procedure into the window and runs every message
// through pre-dispatch, OnNativeEvent and post-dispatch; CWidget is the child-window widget that
// paints hosted graphics into its top-level window's back buffer and turns mouse and keyboard
// messages into calls on its targets.

#include "core/events/Events.h"
#include "core/threads/ThreadInvoker.h"
#include "graphics/Graphics2D.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/windows/Events.h"
#include "gui/windows/SystemObjectRoot.h"
#include "gui/widgets/Targets.h"
#include "gui/windows/ThreadInvoker.h"
#include "gui/widgets/Widget.h"
#include "gui/windows/WindowProc.h"
#include "gui/windows/WindowTable.h"

#include <memory>
#include <unordered_map>

namespace Corvel::GUI {

// Structural events of a widget's window; each target may hand on to a next one.
class IWidgetBaseEventsTarget {
public:
    virtual void OnSize(const ISizeEvent& event) = 0;
    virtual void OnMove(const IPositionEvent& event) = 0;
    virtual void OnEnable(const IEnableEvent& event) = 0;
    virtual void OnShow(const IEvent& event) = 0;
    virtual ~IWidgetBaseEventsTarget() = default;
};

class IWidgetEventsTarget : public virtual IWidgetBaseEventsTarget {
public:
    // False refuses the window.
    virtual bool OnCreate(const IWindowCreateEvent& event) = 0;
    virtual void OnDestroy(const IEvent& event) = 0;
    virtual void OnTopLevelWindowChanged(const IEvent& event) = 0;
};

// Hands every event to the next target (none: nothing, and creation is accepted).
class CWidgetEventsTarget : public virtual IWidgetEventsTarget {
public:
    explicit CWidgetEventsTarget(IWidgetEventsTarget* next = nullptr) : m_next(next) {}
    void SetNextTarget(IWidgetEventsTarget* next) { m_next = next; }
    void OnSize(const ISizeEvent& event) override;
    void OnMove(const IPositionEvent& event) override;
    void OnEnable(const IEnableEvent& event) override;
    void OnShow(const IEvent& event) override;
    bool OnCreate(const IWindowCreateEvent& event) override;
    void OnDestroy(const IEvent& event) override;
    void OnTopLevelWindowChanged(const IEvent& event) override;

private:
    IWidgetEventsTarget* m_next;
};

// The end of every chain: default processing of the message.
class CNativeWidgetEventsHandler : public virtual IWidgetEventsTarget {
public:
    explicit CNativeWidgetEventsHandler(IWindowProc& owner) : m_owner(owner) {}
    void OnSize(const ISizeEvent& event) override { Forward(event); }
    void OnMove(const IPositionEvent& event) override { Forward(event); }
    void OnEnable(const IEnableEvent& event) override { Forward(event); }
    void OnShow(const IEvent& event) override { Forward(event); }
    bool OnCreate(const IWindowCreateEvent&) override { return true; }
    void OnDestroy(const IEvent& event) override { Forward(event); }
    void OnTopLevelWindowChanged(const IEvent&) override {}

private:
    void Forward(const IEvent& event) { m_owner.CallDefaultWindowProc(event.GetNativeEvent()); }
    IWindowProc& m_owner;
};

class IWindow;

class IChildCreate {
public:
    virtual bool CreateInWidget(IWidget& parent) = 0;
    virtual bool CreateInLightWidget(ILightWidget& host) = 0;
    // Made as the content of a top-level window (a widget) or owned by it (a window).
    virtual bool CreateInWindow(IWindow& parent) = 0;
    virtual ~IChildCreate() = default;
};

// A widget that can be created as a child of another.
class ICreatableWidget : public virtual IWidget, public virtual IChildCreate {
};

// What the lParam of a control's notify message points to; the parent reflects the message to
// the control named here.
struct CNotifyHeader {
    WindowHandle from;
    std::uintptr_t id;
    unsigned code;
};

// Window links: the framework object that drives a window, found from the window.
namespace WindowLinks {
void* GetWidgetLink(WindowHandle window);
bool SetWidgetLink(WindowHandle window, void* widget);
// The top-level window object (CWindowBase) of a window.
void* GetWindowObjectLink(WindowHandle window);
bool SetWindowObjectLink(WindowHandle window, void* windowObject);
// A window marked so must not own framework windows.
bool IsNullWindow(WindowHandle window);
void MarkNullWindow(WindowHandle window, bool mark);
} // namespace WindowLinks

class CWidgetBase;

// Draws a widget alone at its opacity.
class CWidgetDrawer {
public:
    explicit CWidgetDrawer(CWidgetBase& widget) : m_widget(widget) {}
    virtual ~CWidgetDrawer() = default;
    // context: the widget's client origin at (0, 0).
    virtual void Draw(cairo_t* context);
    virtual bool HitTest(const C2DPoint& point);

private:
    CWidgetBase& m_widget;
};

// Draws a widget and its visible child windows, bottom of the Z order first.
class CRecursiveWidgetDrawer : public Graphics::I2DDrawer {
public:
    explicit CRecursiveWidgetDrawer(CWidgetBase& widget) : m_widget(widget) {}
    void Draw(Graphics::IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double) override { return false; }

private:
    CWidgetBase& m_widget;
};

class CWidgetRoot : public CSystemObjectRoot, public virtual IWidget, public virtual IWindowProc {
public:
    CWidgetRoot();
    ~CWidgetRoot() override;
    CWidgetRoot(const CWidgetRoot&) = delete;
    CWidgetRoot& operator=(const CWidgetRoot&) = delete;

    // IConst2DSize / I2DSize
    C2DSize GetSize() const override;
    // IObject
    WindowHandle GetParentWindowHandle() const override;
    void SetPosition(const C2DPoint& position) override;
    void Move(const C2DPoint& offset) override;
    C2DPoint GetPosition() const override;
    bool IsTransparent() const override { return false; }
    void SetOpacity(float opacity) override;
    // IWidgetBase
    void SetAcceptFocus(bool accept) override { m_acceptsFocus = accept; }
    bool AcceptsFocus() const override { return m_acceptsFocus; }
    void SetAutoFocus(bool autoFocus) override { m_autoFocus = autoFocus; }
    bool IsAutoFocus() const override { return m_autoFocus; }
    bool IsMouseOver() const override { return m_mouseOver; }
    bool HitTest(const C2DPoint& point) override;
    Core::TIArgEventProvider<const C2DPoint&>& GetMouseHoverEventProvider() override { return m_mouseHover; }
    Core::IEventProvider& GetMouseOverChangedEventProvider() override { return m_mouseOverChanged; }
    Core::TIArgEventProvider<const C2DPoint&>& GetMouseMoveEventProvider() override { return m_mouseMove; }
    Core::TIArgEventProvider<const IMouseEvent&>& GetMouseButtonEventProvider() override { return m_mouseButton; }
    Core::TIArgEventProvider<const IMouseWheelEvent&>& GetMouseWheelEventProvider() override { return m_mouseWheel; }
    void SetMouseSensitive(bool sensitive) override { m_mouseSensitive = sensitive; }
    bool IsMouseSensitive() const override { return m_mouseSensitive; }
    Core::TIArgEventProvider<const IKeyEvent&>& GetKeyPressedEventProvider(const IKeyEventFilter* filter) override;
    Core::TIArgEventProvider<const IKeyEvent&>& GetKeyReleasedEventProvider(const IKeyEventFilter* filter) override;
    void InvalidateAll() override;
    void SetCursor(const Graphics::ICursor* cursor) override;
    const Graphics::ICursor* GetCursor() const override { return m_cursor.get(); }
    IWidget* GetParentWidget() const override;
    C2DPoint GetAbsolutePosition() const override;
    Core::IEventProvider& GetAbsolutePositionChangedEventProvider() override { return m_absolutePositionChanged; }
    // ISystemObject
    void Destroy() override;
    C2DSize GetClientSize() const override;
    C2DRectangle GetClientRectangle() const override;
    // IWidget
    WindowHandle GetHandle() const override { return m_window; }
    C2DPoint ClientToScreen(const C2DPoint& point) const override;
    bool IsInActiveWindow() const override;
    void SetParent(IWidget& parent) override;
    Containers::IIterator<IWidget>* CreateChildrenIterator(bool createAdapters) override;
    void PlaceAbove(IWidget& sibling) override;
    void SendToBack() override;
    void PlaceBelow(IWidget& sibling) override;
    C2DPoint GetScreenPosition() const override;
    Core::IEventProvider& GetTopLevelWindowChangedEventProvider() override { return m_topLevelChanged; }

protected:
    bool IsChildWindow() const;

    std::unique_ptr<Graphics::ICursor> m_cursor;
    Core::CEventProvider m_mouseOverChanged;
    bool m_mouseOver = false;
    Core::TArgEventProvider<const C2DPoint&> m_mouseHover;
    Core::TArgEventProvider<const C2DPoint&> m_mouseMove;
    Core::TArgEventProvider<const IMouseEvent&> m_mouseButton;
    Core::TArgEventProvider<const IMouseWheelEvent&> m_mouseWheel;
    Core::CEventProvider m_absolutePositionChanged;
    Core::CEventProvider m_topLevelChanged;
    CKeyEventsManager m_keyPressed;
    CKeyEventsManager m_keyReleased;
    bool m_mouseSensitive = true;
    bool m_autoFocus = false;
    bool m_acceptsFocus = true;
    ILightWidget* m_hostLightWidget = nullptr;
};

// Timers of a widget's or a window's window; the command is the timer's identifier. Timers added
// before the window exists start when it is created.
class CWindowTimers {
public:
    void Add(WindowHandle window, int periodMs, Core::ICommand* command);
    void Remove(WindowHandle window, Core::ICommand* command, bool destroyCommand);
    void Restart(WindowHandle window);
    // The timer message; true when it named one of these timers.
    bool OnTimer(Platform::MessageParam id);

private:
    std::unordered_map<Core::ICommand*, unsigned> m_timers;
};

// Owner: anything with GetHandle (a widget, a top-level window).
template <class Owner>
class TWindowTimerProvider : public System::ITimerProvider {
public:
    explicit TWindowTimerProvider(Owner& owner) : m_owner(owner) {}
    void AddTimer(int periodMs, Core::ICommand* command) override { m_timers.Add(m_owner.GetHandle(), periodMs, command); }
    void RemoveTimer(Core::ICommand* command, bool destroyCommand) override
    {
        m_timers.Remove(m_owner.GetHandle(), command, destroyCommand);
    }
    void Restart() { m_timers.Restart(m_owner.GetHandle()); }
    bool OnTimer(Platform::MessageParam id) { return m_timers.OnTimer(id); }

private:
    Owner& m_owner;
    CWindowTimers m_timers;
};

using CWidgetTimerProvider = TWindowTimerProvider<IWidget>;

// The widgets of a widget's child windows (see IWidget::CreateChildrenIterator).
class CWidgetIterator : public Containers::IIterator<IWidget> {
public:
    CWidgetIterator(IWidget& parent, bool createAdapters) : m_parent(parent), m_createAdapters(createAdapters) {}

    // From the top of the Z order downward.
    virtual void FirstFromTop();
    virtual void NextDown();

    bool IsDone() const override { return m_current == nullptr; }
    void MoveToEnd() override { m_current = nullptr; }
    // From the bottom of the Z order upward.
    void First() override;
    void Next() override;
    const IWidget* GetValue() const override { return m_current; }
    IWidget* GetValue() override { return m_current; }

private:
    // The widget of window, or of the first window from it in the direction that has one.
    IWidget* WidgetFrom(WindowHandle window, bool down) const;

    IWidget& m_parent;
    bool m_createAdapters;
    IWidget* m_current = nullptr;
};

class CWidgetBase : public CWidgetRoot {
public:
    CWidgetBase();
    ~CWidgetBase() override;

    virtual const CWidgetDrawer& GetWidgetDrawer() const { return m_widgetDrawer; }
    virtual CWidgetDrawer& GetWidgetDrawer() { return m_widgetDrawer; }
    // Paints the widget alone; context has the widget's client origin at (0, 0).
    virtual void DrawToContext(cairo_t* context);
    virtual void DrawToSurface(Graphics::IDrawSurface& surface);
    virtual bool ApplyOpacity() { return false; }
    virtual void HandleNativeEvent(const INativeEvent& event);
    virtual void OnNativeEvent(const INativeEvent& event) { CallDefaultWindowProc(event); }
    virtual IWidgetEventsTarget& GetEventsTarget() { return m_defaultEventsHandler; }

    void AttachWindow(WindowHandle window);
    void DetachWindow();
    bool IsWindowThread() const { return m_invoker.IsCurrentThread(); }

    // IEnable, IObject
    void SetEnabled(bool enabled) override;
    void Show(bool shown) override;
    void SetOpacity(float opacity) override;
    // IWidgetBase
    bool HasMouseCapture() const override;
    bool AddDragSource(IDragDropSource* source) override;
    bool RemoveDragSource(IDragDropSource* source) override;
    bool AddDropTarget(IDragDropTarget* target) override;
    bool RemoveDropTarget(IDragDropTarget* target) override;
    void Invalidate(const C2DRectangle& area) override;
    // IWidget
    void InvalidateWindow(const C2DRectangle& area, bool allChildren) override;
    bool IsTabStop() const override;
    void SetTabStop(bool tabStop) override;
    void SetPaintOnEraseBackground(bool) override {}
    void SetDoubleBuffered(int) override {}
    void SetAutoUpdate(bool autoUpdate) override { m_autoUpdate = autoUpdate; }
    Graphics::I2DDrawer& GetDrawer() override { return m_recursiveDrawer; }
    // ISystemObject
    System::ITimerProvider& GetTimerProvider() override { return m_timers; }
    System::IThreadInvoker& GetThreadInvoker() override { return m_invoker; }
    // IWindowProc
    void CallDefaultWindowProc(const INativeEvent& event) override;

    CDragDropHelper& GetDragDropHelper() { return m_dragDrop; }

    static Platform::MessageResult WidgetWindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                         Platform::MessageLParam lParam);

protected:
    // Pre-dispatch: false stops the message before OnNativeEvent.
    bool PreDispatch(const INativeEvent& event, Core::INotify*& notifyAfter);
    void PostDispatch(const INativeEvent& event, Core::INotify* notifyAfter);

    CDragDropHelper m_dragDrop;
    // A key message whose listeners the handling already notified (or that ended there): the
    // notification after the handling skips it, so that a listener hears each key once.
    const INativeEvent* m_keyHeard = nullptr;

private:
    void ShowCallback(bool show);
    void UpdateCallback();

    Windows::WindowProcedure m_previousProcedure = nullptr;
    CWidgetTimerProvider m_timers;
    CWindowThreadInvoker m_invoker;
    CWidgetDrawer m_widgetDrawer;
    CRecursiveWidgetDrawer m_recursiveDrawer;
    bool m_updatePending = false;
    bool m_autoUpdate = false;
    unsigned m_hoverTime = Windows::kHoverDefault; // given to the mouse tracking
    Core::TCommand<CWidgetBase> m_updateCommand;
    WindowHandle m_lastTopLevel = nullptr;
    WindowHandle m_parentWindow = nullptr;
    CNativeWidgetEventsHandler m_defaultEventsHandler;
};

// The child-window widget: hosted graphics painted in its window, input turned into calls on its
// mouse and keyboard targets, the capture held while buttons are down.
class CWidget : public CWidgetBase, public virtual ICreatableWidget {
public:
    CWidget();
    ~CWidget() override;

    // The framework's child window classes (registered on first use).
    static const char* GetChildClassSuffix(bool doubleClicks);
    bool CreateChildWindow(IWidget& parent, bool clipChildren, bool doubleClicks, unsigned classStyle);

    bool CreateInWidget(IWidget& parent) override { return CreateInWidgetImpl(parent); }
    bool CreateInLightWidget(ILightWidget& host) override { return CreateInLightWidgetImpl(host); }
    bool CreateInWindow(IWindow& parent) override { return CreateInWindowImpl(parent); }

    virtual bool CreateInLightWidgetImpl(ILightWidget& host);
    // Created in the window's own widget; becomes the window's content (not owned) in any case.
    virtual bool CreateInWindowImpl(IWindow& parent);
    virtual bool CreateInWidgetImpl(IWidget& parent) { return CreateChildWindow(parent, false, false, 0); }
    virtual Graphics::I2DGraphics* GetGraphics() { return nullptr; }
    virtual IMouseTarget& GetMouseTarget() { return m_nativeMouseTarget; }
    virtual IKeyboardTarget& GetKeyboardTarget() { return m_nativeKeyboardTarget; }
    virtual bool HitTestClient(const C2DPoint& point);
    virtual void OnMouseCaptureLost() {}

    void DrawToContext(cairo_t* context) override;
    void DrawToSurface(Graphics::IDrawSurface& surface) override;
    bool ApplyOpacity() override;
    void OnNativeEvent(const INativeEvent& event) override;
    void SetDoubleBuffered(int mode) override { m_doubleBuffered = mode; }
    int GetDoubleBuffered() const { return m_doubleBuffered; }
    void SetPaintOnEraseBackground(bool paint) override { m_paintOnEraseBackground = paint; }
    void SetSize(const C2DSize& size) override;
    bool IsTransparent() const override;

protected:
    // Paints what lies under a transparent widget, then the widget (context at its client origin).
    void PaintTo(cairo_t* context);
    void PaintWithChildren(cairo_t* context);

private:
    void OnPaint();
    void OnMouseMessage(const INativeEvent& event);
    void OnKeyMessage(const INativeEvent& event, bool pressed);
    void EnterStep(const IMouseEvent& event);
    void PressStep();
    void ReleaseStep();

    int m_doubleBuffered = 0;
    bool m_releasingCapture = false;
    CNativeMouseTarget m_nativeMouseTarget;
    CNativeKeyboardTarget m_nativeKeyboardTarget;
    C2DRectangle m_lastRectangle;
    bool m_paintOnEraseBackground = false;
    bool m_rightButtonDown = false;
    bool m_leftButtonDown = false;
    bool m_middleButtonDown = false;
    char32_t m_characterTaken = 0; // of the key press whose character a listener took
};

// The widget of a window that the framework did not create (a host's window): it observes the
// window's messages through a subclass and deletes itself after the outermost dispatch of the
// window's final message. Commands for the window's thread go through a hidden invoker window.
class CWidgetAdapter : public CWidgetBase, public virtual IObjectAdapter {
public:
    // The widget driving a window: its framework widget, else a new adapter (the caller does not
    // own it); null for no window.
    static IWidget* FromHandle(WindowHandle window);

    void Detach() override;
    System::IThreadInvoker& GetThreadInvoker() override { return m_invoker; }
    void HandleNativeEvent(const INativeEvent& event) override;
    ~CWidgetAdapter() override;

private:
    explicit CWidgetAdapter(WindowHandle window);

    CThreadInvoker m_invoker;
    bool m_windowGone = false;
    int m_depth = 0;
};

// Window placement and coordinates.
// Centred over the owner window (none: the screen), then moved inside the screen.
C2DPoint ComputeCenteredPosition(const C2DSize& size, WindowHandle owner);
void CenterWindow(IObject& window);
void ClientToScreen(IObject& object, C2DPoint& point);
void ScreenToClient(IObject& object, C2DPoint& point);
WindowHandle GetTopLevelWindowHandle(IWidget& widget);
bool IsInActiveWindow(IWidget& widget);
bool IsFrameworkWindow(WindowHandle window);
void InvalidateTransparentWindowsAbove(IWidget& widget, const C2DRectangle& area);

} // namespace Corvel::GUI
