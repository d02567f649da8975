#pragma once

// The windowless widget. Light widgets form trees below one hosted root: each has ordered
// children (first drawn first, last on top), a position in its parent, a graphics object that
// draws it and gives it its size, and the widget services (show, enable, focus, opacity, mouse and
// keyboard events, drag and drop). The host (the light-widget adapter) gives the tree its window
// and its input manager.
//
// Widget kinds construct their graphics, return it from GetGraphics and call AttachGraphics last
// in their constructor; their destructor calls DetachGraphics first.

#include "core/objects/Ownership.h"
#include "graphics/Bitmap.h"
#include "gui/widgets/Widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Corvel::GUI {

class CLightWidget : public virtual ILightWidget {
public:
    CLightWidget();
    ~CLightWidget() override;
    CLightWidget(const CLightWidget&) = delete;
    CLightWidget& operator=(const CLightWidget&) = delete;

    virtual Core::IEventProvider& GetInvalidatedEventProvider() { return m_invalidated; }
    virtual Core::TIArgEventProvider<const C2DRectangle&>& GetInvalidatedAreaEventProvider() { return m_invalidatedArea; }
    // The targets the light targets forward to; kinds that take input return their controls.
    virtual IKeyboardTarget& GetWidgetKeyboardTarget() { return m_widgetKeyboardTarget; }
    virtual IMouseTarget& GetWidgetMouseTarget() { return m_widgetMouseTarget; }

    // IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    // I2DSize: the graphics' size
    C2DSize GetSize() const override;
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    void SetSize(const C2DSize& size) override;
    // IObject
    WindowHandle GetParentWindowHandle() const override;
    void Show(bool shown) override;
    bool IsShown() const override { return m_shown; }
    bool IsVisible() const override;
    Core::IEventProvider& GetVisibilityChangedEventProvider() override { return m_visibilityChanged; }
    void SetPosition(const C2DPoint& position) override;
    void Move(const C2DPoint& offset) override;
    C2DPoint GetPosition() const override { return m_position; }
    void BringToFront() override;
    bool IsTransparent() const override;
    void SetFocus(bool focus) override;
    bool HasFocus() const override;
    Core::IEventProvider& GetFocusChangedEventProvider() override { return m_focusChanged; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return static_cast<float>(m_opacity); }
    Core::IEventProvider& GetOpacityChangedEventProvider() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetEventProvider() override { return m_allEvents; }
    // IWidgetBase
    void SetAcceptFocus(bool accept) override { m_acceptsFocus = accept; }
    bool AcceptsFocus() const override { return m_acceptsFocus; }
    void SetAutoFocus(bool autoFocus) override;
    bool IsAutoFocus() const override { return m_lightMouseTarget.m_autoFocus; }
    bool IsMouseOver() const override { return m_lightMouseTarget.m_mouseOver; }
    bool HasMouseCapture() const override;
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
    bool AddDragSource(IDragDropSource* source) override;
    bool RemoveDragSource(IDragDropSource* source) override;
    bool AddDropTarget(IDragDropTarget* target) override;
    bool RemoveDropTarget(IDragDropTarget* target) override;
    void Invalidate(const C2DRectangle& area) override { Invalidate(area, true); }
    void InvalidateAll() override;
    void SetCursor(const Graphics::ICursor* cursor) override;
    const Graphics::ICursor* GetCursor() const override { return m_cursor.get(); }
    IWidget* GetParentWidget() const override;
    C2DPoint GetAbsolutePosition() const override;
    Core::IEventProvider& GetAbsolutePositionChangedEventProvider() override { return m_absolutePositionChanged; }
    // ILightWidget
    IInputManager* GetInputManager() const override;
    void SetParent(ILightWidget* parent, bool owned, ILightWidget* after) override;
    void SetHost(IWidget* host, IInputManager* manager) override;
    C2DPoint GetScreenPosition() const override;
    Core::IEventProvider& GetVisibleChangedEventProvider() override { return m_visibleChanged; }
    void NotifyVisibleChanged() override;
    void NotifyAbsolutePositionChanged() override;
    ILightWidget* GetParent() const override { return m_parent; }
    void AddChild(ILightWidget* child, bool owned, ILightWidget* after) override;
    bool RemoveChild(ILightWidget* child) override;
    // Every child leaves the tree (it no longer names this widget as its parent); owned ones are
    // deleted.
    void RemoveAllChildren() override;
    ILightWidgetIterator* CreateChildrenIterator() const override;
    const Graphics::I2DGraphics* GetGraphics() const override;
    Graphics::I2DGraphics* GetGraphics() override = 0;
    const Graphics::I2DGraphics& GetRecursiveGraphics() const override { return m_recursiveGraphics; }
    Graphics::I2DGraphics& GetRecursiveGraphics() override { return m_recursiveGraphics; }
    IKeyboardTarget& GetKeyboardTarget() override { return m_lightKeyboardTarget; }
    IMouseTarget& GetMouseTarget() override { return m_lightMouseTarget; }
    IDragDropSource* FindDragSource(const C2DPoint& point) override;
    IDragDropTarget* FindDropTarget(const C2DPoint& point) override;
    const Core::TIConstValue<IWidgetBase::EWidgetState>& GetState() const override { return m_state; }
    void SetBuffered(bool buffered) override;
    bool IsBuffered() const override { return m_recursiveGraphics.m_buffered; }
    void SetBlendMode(int mode) override;
    int GetBlendMode() const override { return m_blendMode; }

    // Mouse and keyboard entry points: they keep the widget's state, take the focus when asked,
    // forward to the widget's own targets and notify the widget's providers.
    class CLightMouseTarget : public virtual IMouseTarget {
    public:
        explicit CLightMouseTarget(CLightWidget* owner) : m_owner(owner) {}
        void OnLeftButtonDown(const IMouseEvent& event) override;
        void OnLeftButtonUp(const IMouseEvent& event) override;
        void OnLeftClick(const IMouseEvent& event) override;
        void OnLeftDoubleClick(const IMouseEvent& event) override;
        void OnRightButtonDown(const IMouseEvent& event) override;
        void OnRightButtonUp(const IMouseEvent& event) override;
        void OnRightClick(const IMouseEvent& event) override;
        void OnRightDoubleClick(const IMouseEvent& event) override;
        void OnMouseEnter(const IMouseEvent& event) override;
        void OnMouseMove(const IMouseEvent& event) override;
        void OnMouseHover(const IMouseEvent& event) override;
        void OnMouseLeave(const IEvent& event) override;
        bool OnMouseDrag(const IMouseEvent& event) override;
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        friend class CLightWidget;
        void ButtonDown(const IMouseEvent& event, void (IMouseTarget::*operation)(const IMouseEvent&));
        void ButtonEvent(const IMouseEvent& event, void (IMouseTarget::*operation)(const IMouseEvent&),
                         bool notifyButtons);

        CLightWidget* m_owner;
        bool m_mouseOver = false;
        bool m_autoFocus = false;
    };

    class CLightKeyboardTarget : public virtual IKeyboardTarget {
    public:
        explicit CLightKeyboardTarget(CLightWidget* owner) : m_owner(owner) {}
        void OnKeyDown(const IKeyEvent& event) override;
        void OnKeyUp(const IKeyEvent& event) override;
        void OnHotKey(const IHotKeyEvent& event) override;
        bool AcceptsKey(const IKeyEvent& event) override;
        void OnFocusGained(const IEvent& event) override;
        void OnFocusLost(const IEvent& event) override;

    private:
        CLightWidget* m_owner;
    };

    // Draws the widget with its subtree.
    class CRecursiveGraphics : public virtual Graphics::I2DGraphics {
    public:
        explicit CRecursiveGraphics(CLightWidget* owner);
        ~CRecursiveGraphics() override;
        CRecursiveGraphics(const CRecursiveGraphics&) = delete;
        CRecursiveGraphics& operator=(const CRecursiveGraphics&) = delete;

        void Draw(Graphics::IDrawSurface& surface) override;
        bool HitTest(const C2DPoint& point) override;
        bool SetOpacity(double opacity) override;
        C2DSize GetSize() const override { return m_owner->GetSize(); }
        Core::IEventProvider& GetSizeChangedEventProvider() override;
        void SetSize(const C2DSize& size) override { m_owner->SetSize(size); }
        Core::TIArgEventProvider<const C2DRectangle&>& GetInvalidateEventProvider() override { return m_invalidate; }
        bool IsTransparent() const override;

    private:
        friend class CLightWidget;
        void OnInvalidated(const C2DRectangle& area);
        void DrawContent(Graphics::IDrawSurface& surface);
        void DrawChild(Graphics::IDrawSurface& surface, ILightWidget* child);
        // The children that may meet the clip, in drawing order, from the index by top edge.
        const std::vector<ILightWidget*>& ChildrenMeeting(const Graphics::C2DDoubleRectangle& clip);
        void RebuildChildIndex();

        // A parent of many children finds those in a small clip without asking each of them.
        struct CChildBox {
            double top;
            double bottom;
            double left;
            double right;
            std::size_t order;
            ILightWidget* widget;
        };

        CLightWidget* m_owner;
        std::vector<CChildBox> m_childIndex; // sorted by top
        double m_tallestChild = 0.0;
        std::uint64_t m_childIndexGeneration = 0;
        std::vector<const CChildBox*> m_meeting;
        std::vector<ILightWidget*> m_meetingWidgets;
        Core::TArgEventProvider<const C2DRectangle&> m_invalidate;
        Core::TArgCommand<CRecursiveGraphics, const C2DRectangle&> m_invalidatedCommand;
        bool m_buffered = false;
        std::unique_ptr<Graphics::CDIBBitmap> m_cache;
        bool m_cacheDirty = true;
    };

protected:
    void AttachGraphics();
    void DetachGraphics();
    virtual void OnGraphicsSizeChanged();
    // (Re)computes the state value from enabled, mouse over and focus.
    void UpdateState();
    // Leaves the parent, or the host for a root, while the widget's graphics still answers.
    void LeaveTree();

private:
    struct CChild {
        Core::TOwnership<ILightWidget> widget;
    };
    class CChildrenIterator;

    void Invalidate(const C2DRectangle& area, bool notify);
    void InvalidateArea(); // the widget's area in its parent, without notification
    C2DRectangle GetChildRectangle(ILightWidget* child) const;
    // Both walk the widget's subtree: a subtree joins or leaves a hosted tree as a whole.
    void RegisterDragDrop(IInputManager* manager, bool registered);
    void NotifyRemoved(IInputManager* manager);
    void NotifyAllEvents(const IEvent& event) { m_allEvents.Notify(event); }
    // The child's record goes without a look at the child (it is being destroyed).
    void ForgetChild(ILightWidget* child);

    std::vector<std::unique_ptr<CChild>> m_children;
    bool m_shown = true;
    bool m_enabled = true;
    bool m_mouseSensitive = true;
    C2DPoint m_position;
    double m_opacity = 1.0;
    int m_blendMode = Graphics::kDrawOpOver;
    Core::TValue<IWidgetBase::EWidgetState> m_state{IWidgetBase::kNormal};
    std::unique_ptr<Graphics::ICursor> m_cursor;
    ILightWidget* m_parent = nullptr;
    IWidget* m_host = nullptr;
    IInputManager* m_inputManager = nullptr;
    Core::CEventProvider m_visibilityChanged;
    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_positionChanged;
    Core::CEventProvider m_invalidated;
    Core::TArgEventProvider<const C2DRectangle&> m_invalidatedArea;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_mouseOverChanged;
    Core::CEventProvider m_focusChanged;
    Core::CEventProvider m_opacityChanged;
    Core::CEventProvider m_absolutePositionChanged;
    Core::CEventProvider m_visibleChanged;
    Core::TArgEventProvider<const C2DPoint&> m_mouseHover;
    Core::TArgEventProvider<const C2DPoint&> m_mouseMove;
    Core::TArgEventProvider<const IMouseEvent&> m_mouseButton;
    Core::TArgEventProvider<const IMouseWheelEvent&> m_mouseWheel;
    Core::TArgEventProvider<const IEvent&> m_allEvents;
    CKeyEventsManager m_keyPressed;
    CKeyEventsManager m_keyReleased;
    CKeyboardTarget m_widgetKeyboardTarget;
    CMouseTarget m_widgetMouseTarget;
    CLightMouseTarget m_lightMouseTarget;
    CLightKeyboardTarget m_lightKeyboardTarget;
    CRecursiveGraphics m_recursiveGraphics;
    bool m_acceptsFocus = true;
    Core::TArgCommand<CLightWidget, const C2DRectangle&> m_invalidateCommand;
    Core::TCommand<CLightWidget> m_graphicsSizeCommand;
    C2DSize m_lastSize;
    CDragDropRegistry m_dragDrop;
    bool m_childrenBusy = false;
    bool m_graphicsAttached = false;
};

} // namespace Corvel::GUI
