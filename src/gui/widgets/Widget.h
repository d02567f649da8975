#pragma once

// The interfaces shared by native and light widgets (IObject, IWidgetBase), the host a tree of
// light widgets lives in (IWidget), the input manager of such a tree (IInputManager) and the light
// widget itself (ILightWidget).

#include "core/containers/Containers.h"
#include "core/objects/DynamicObject.h"
#include "core/events/Enable.h"
#include "core/events/Values.h"
#include "graphics/Cursors.h"
#include "graphics/Graphics2D.h"
#include "gui/dragdrop/DragDrop.h"
#include "gui/windows/Events.h"
#include "gui/widgets/Targets.h"

namespace Corvel::GUI {

class IWidget;

class IObject : public virtual Core::IEnable, public virtual Graphics::I2DSize {
public:
    virtual WindowHandle GetParentWindowHandle() const = 0;
    virtual void Show(bool shown) = 0;
    virtual bool IsShown() const = 0;
    virtual bool IsVisible() const = 0;
    virtual Core::IEventProvider& GetVisibilityChangedEventProvider() = 0;
    virtual void SetPosition(const C2DPoint& position) = 0;
    virtual void Move(const C2DPoint& offset) = 0;
    virtual C2DPoint GetPosition() const = 0;
    virtual void BringToFront() = 0;
    virtual bool IsTransparent() const = 0;
    virtual void SetFocus(bool focus) = 0;
    virtual bool HasFocus() const = 0;
    virtual Core::IEventProvider& GetFocusChangedEventProvider() = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual float GetOpacity() const = 0;
    virtual Core::IEventProvider& GetOpacityChangedEventProvider() = 0;
    // Every event the object receives.
    virtual Core::TIArgEventProvider<const IEvent&>& GetEventProvider() = 0;
};

class IWidgetBase : public virtual IObject {
public:
    enum EWidgetState : std::int32_t { kDisabled = 0, kNormal = 1, kFocus = 2, kHover = 3 };

    virtual void SetAcceptFocus(bool accept) = 0;
    virtual bool AcceptsFocus() const = 0;
    virtual void SetAutoFocus(bool autoFocus) = 0;
    virtual bool IsAutoFocus() const = 0;
    virtual bool IsMouseOver() const = 0;
    virtual bool HasMouseCapture() const = 0;
    virtual bool HitTest(const C2DPoint& point) = 0;
    virtual Core::TIArgEventProvider<const C2DPoint&>& GetMouseHoverEventProvider() = 0;
    virtual Core::IEventProvider& GetMouseOverChangedEventProvider() = 0;
    virtual Core::TIArgEventProvider<const C2DPoint&>& GetMouseMoveEventProvider() = 0;
    virtual Core::TIArgEventProvider<const IMouseEvent&>& GetMouseButtonEventProvider() = 0;
    virtual Core::TIArgEventProvider<const IMouseWheelEvent&>& GetMouseWheelEventProvider() = 0;
    virtual void SetMouseSensitive(bool sensitive) = 0;
    virtual bool IsMouseSensitive() const = 0;
    virtual Core::TIArgEventProvider<const IKeyEvent&>& GetKeyPressedEventProvider(const IKeyEventFilter* filter) = 0;
    virtual Core::TIArgEventProvider<const IKeyEvent&>& GetKeyReleasedEventProvider(const IKeyEventFilter* filter) = 0;
    virtual bool AddDragSource(IDragDropSource* source) = 0;
    virtual bool RemoveDragSource(IDragDropSource* source) = 0;
    virtual bool AddDropTarget(IDragDropTarget* target) = 0;
    virtual bool RemoveDropTarget(IDragDropTarget* target) = 0;
    virtual void Invalidate(const C2DRectangle& area) = 0;
    virtual void InvalidateAll() = 0;
    // Keeps a clone of cursor; null leaves the widget without a cursor.
    virtual void SetCursor(const Graphics::ICursor* cursor) = 0;
    virtual const Graphics::ICursor* GetCursor() const = 0;
    // The native widget that hosts the object.
    virtual IWidget* GetParentWidget() const = 0;
    // The position within the host widget's client area.
    virtual C2DPoint GetAbsolutePosition() const = 0;
    virtual Core::IEventProvider& GetAbsolutePositionChangedEventProvider() = 0;
};

// A native widget as the light widgets see their host: its window and where it lies on screen.
class IWidget : public virtual IWidgetBase {
public:
    virtual WindowHandle GetHandle() const = 0;
    virtual C2DPoint ClientToScreen(const C2DPoint& point) const = 0;
    // Whether the widget's top-level window is the active window.
    virtual bool IsInActiveWindow() const = 0;
    // Repaints an area of the window (widget coordinates); with allChildren also every child
    // window under it, else only the transparent ones.
    virtual void InvalidateWindow(const C2DRectangle& area, bool allChildren) = 0;
    virtual void SetParent(IWidget& parent) = 0;
    // The widgets of the child windows, bottom of the Z order first; with createAdapters every
    // child window is visited (those no framework object drives get an adapter), else only
    // framework widgets. Deleted by the caller.
    virtual Containers::IIterator<IWidget>* CreateChildrenIterator(bool createAdapters) = 0;
    virtual void PlaceAbove(IWidget& sibling) = 0;
    virtual void SendToBack() = 0;
    virtual void PlaceBelow(IWidget& sibling) = 0;
    virtual bool IsTabStop() const = 0;
    virtual void SetTabStop(bool tabStop) = 0;
    virtual C2DPoint GetScreenPosition() const = 0;
    virtual Core::IEventProvider& GetTopLevelWindowChangedEventProvider() = 0;
    virtual void SetPaintOnEraseBackground(bool paint) = 0;
    // 0 none, 1 device buffer, 2 image buffer.
    virtual void SetDoubleBuffered(int mode) = 0;
    virtual void SetAutoUpdate(bool autoUpdate) = 0;
    // Draws the window and its visible children, like graphics.
    virtual Graphics::I2DDrawer& GetDrawer() = 0;
};

class ILightWidget;

class IInputManager {
public:
    // Returns the previous focused widget.
    virtual ILightWidget* SetFocusedWidget(ILightWidget* widget) = 0;
    virtual ILightWidget* GetFocusedWidget() = 0;
    // The tree changed under the mouse or the focus (position, visibility, enabled state).
    virtual void RequestRefresh() = 0;
    virtual ILightWidget* SetCaptureWidget(ILightWidget* widget) = 0;
    virtual ILightWidget* GetCaptureWidget() = 0;
    virtual bool HasCapture(const ILightWidget* widget) = 0;
    virtual void SetDragSourceEnabled(bool enabled) = 0;
    virtual void SetDropTypeRegistered(const char* type, bool registered) = 0;
    // The widget leaves the tree: it is no longer the focused, the capture or the hot widget.
    virtual void OnWidgetRemoved(ILightWidget* widget) = 0;
    virtual ~IInputManager() = default;
};

// Walks the children in order both ways; deleted by the caller.
class ILightWidgetIterator : public Containers::IConstValueIterator<ILightWidget*> {
public:
    virtual void Last() = 0;
    virtual void Previous() = 0;
};

class ILightWidget : public virtual IWidgetBase {
public:
    virtual IInputManager* GetInputManager() const = 0;
    virtual void SetParent(ILightWidget* parent, bool owned, ILightWidget* after) = 0;
    // Makes the widget the root of a hosted tree; (null, null) detaches it.
    virtual void SetHost(IWidget* host, IInputManager* manager) = 0;
    virtual C2DPoint GetScreenPosition() const = 0;
    virtual Core::IEventProvider& GetVisibleChangedEventProvider() = 0;
    virtual void NotifyVisibleChanged() = 0;
    virtual void NotifyAbsolutePositionChanged() = 0;
    virtual ILightWidget* GetParent() const = 0;
    virtual void AddChild(ILightWidget* child, bool owned, ILightWidget* after) = 0;
    // Whether the widget owned the child.
    virtual bool RemoveChild(ILightWidget* child) = 0;
    virtual void RemoveAllChildren() = 0;
    virtual ILightWidgetIterator* CreateChildrenIterator() const = 0;
    virtual const Graphics::I2DGraphics* GetGraphics() const = 0;
    virtual Graphics::I2DGraphics* GetGraphics() = 0;
    virtual const Graphics::I2DGraphics& GetRecursiveGraphics() const = 0;
    virtual Graphics::I2DGraphics& GetRecursiveGraphics() = 0;
    virtual IKeyboardTarget& GetKeyboardTarget() = 0;
    virtual IMouseTarget& GetMouseTarget() = 0;
    virtual IDragDropSource* FindDragSource(const C2DPoint& point) = 0;
    virtual IDragDropTarget* FindDropTarget(const C2DPoint& point) = 0;
    virtual const Core::TIConstValue<IWidgetBase::EWidgetState>& GetState() const = 0;
    virtual void SetBuffered(bool buffered) = 0;
    virtual bool IsBuffered() const = 0;
    virtual void SetBlendMode(int mode) = 0;
    virtual int GetBlendMode() const = 0;
};

} // namespace Corvel::GUI
