#pragma once

// The child-window widget that hosts a tree of light widgets: it draws the tree in its window and
// is the tree's input manager, routing each mouse message to the light widget under the pointer
// (or the one holding the light capture) in that widget's coordinates, and keys and the wheel to
// the focused light widget. It publishes the tree's drag sources and drop types to its window's
// drag and drop through one source and one target of its own.

#include "gui/widgets/NativeWidget.h"

#include <map>
#include <optional>
#include <string>

namespace Corvel::GUI {

class CLightWidgetAdapter;

// Searches of a tree from a widget, with a point in the coordinates of the widget's parent.
ILightWidget* FindMouseTargetAt(ILightWidget* widget, const C2DPoint& point);
ILightWidget* FindFocusTargetAt(ILightWidget* widget, const C2DPoint& point);
ILightWidget* FindDragSourceAt(ILightWidget* widget, const C2DPoint& point, IDragDropSource** source);
ILightWidget* FindDropTargetAt(ILightWidget* widget, const C2DPoint& point, IDragDropTarget** target);

class CLightWidgetAdapterDragSource : public virtual IDragDropSource {
public:
    explicit CLightWidgetAdapterDragSource(ILightWidget* root) : m_root(root) {}
    bool IsActiveAt(const C2DPoint& point) const override;
    Graphics::I2DGraphics* GetDragImage() const override;
    C2DPoint GetDragImagePosition() const override;
    bool CanProvideType(const char* type) const override;
    int BeginDrag(const IMouseEvent& event) override;
    bool GiveFeedback(DragDropOperation operation) override;
    void EndDrag(DragDropOperation operation) override;
    TypeNameIterator* CreateTypesIterator() override;
    bool SaveDataForType(IClipboard& clipboard, const char* type) const override;
    // The widget leaves the tree: a drag from it has no source any more.
    void OnWidgetRemoved(ILightWidget* widget);

private:
    IDragDropSource* m_source = nullptr;
    ILightWidget* m_widget = nullptr;
    ILightWidget* m_root;
};

class CLightWidgetAdapterDropTarget : public IDragDropTarget {
public:
    explicit CLightWidgetAdapterDropTarget(ILightWidget* root) : m_root(root) {}
    void AddType(const char* type);
    void RemoveType(const char* type);
    bool IsActiveAt(const C2DPoint& point) const override;
    TypeNameIterator* BuildSupportedTypesIterator() const override;
    DragDropOperation DragEnter(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    DragDropOperation DragOver(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    void DragLeave() override;
    DragDropOperation QueryDrop(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    DragDropOperation Drop(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    void OnWidgetRemoved(ILightWidget* widget);

private:
    void Search(const C2DPoint& point) const;
    void SwitchToFound(IClipboard& data, const IMouseEvent& event, unsigned allowed, DragDropOperation* answer);

    std::map<std::string, int> m_types;
    ILightWidget* m_root;
    IDragDropTarget* m_currentTarget = nullptr;
    ILightWidget* m_currentWidget = nullptr;
    bool m_inDrag = false;
    mutable IDragDropTarget* m_foundTarget = nullptr;
    mutable ILightWidget* m_foundWidget = nullptr;
    mutable C2DPoint m_foundPoint;
};

class CLightWidgetAdapter : public CWidget, public CWidgetEventsTarget {
public:
    CLightWidgetAdapter(ILightWidget* root, bool owned);
    ~CLightWidgetAdapter() override;

    virtual ILightWidget* GetRootWidget() const { return m_root; }
    void RemoveAllLightWidgets();
    ILightWidget* GetHotWidget() const { return m_mouseTarget.m_hot; }

    // CWidget
    IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool CreateInWidgetImpl(IWidget& parent) override { return CreateChildWindow(parent, true, true, 0); }
    Graphics::I2DGraphics* GetGraphics() override { return &m_root->GetRecursiveGraphics(); }
    IMouseTarget& GetMouseTarget() override { return m_mouseTarget; }
    IKeyboardTarget& GetKeyboardTarget() override { return m_keyboardTarget; }
    bool HitTestClient(const C2DPoint& point) override;
    void OnMouseCaptureLost() override { m_inputManager.SetCaptureWidget(nullptr); }
    // Ends the press that a widget holds as if its button were released there, without a click:
    // a gesture it began still ends, when Escape cancels it or the window goes away.
    void CancelMouseGesture();
    void SetMouseSensitive(bool sensitive) override;
    bool IsMouseSensitive() const override;
    void SetCursor(const Graphics::ICursor* cursor) override { m_root->SetCursor(cursor); }
    const Graphics::ICursor* GetCursor() const override;

    // The events target
    void OnSize(const ISizeEvent& event) override;
    void OnEnable(const IEnableEvent& event) override;
    void OnDestroy(const IEvent& event) override;

    class CInputManager : public IInputManager {
    public:
        explicit CInputManager(CLightWidgetAdapter& adapter) : m_adapter(adapter) {}
        ~CInputManager() override;
        ILightWidget* SetFocusedWidget(ILightWidget* widget) override;
        ILightWidget* GetFocusedWidget() override;
        void RequestRefresh() override { m_refreshPending = true; }
        ILightWidget* SetCaptureWidget(ILightWidget* widget) override;
        ILightWidget* GetCaptureWidget() override { return m_capture; }
        bool HasCapture(const ILightWidget* widget) override { return widget != nullptr && widget == m_capture; }
        void SetDragSourceEnabled(bool enabled) override;
        void SetDropTypeRegistered(const char* type, bool registered) override;
        void OnWidgetRemoved(ILightWidget* widget) override;
        // The adapter's window got the keyboard focus back without a focused widget. After a menu,
        // the automatic-focus control under the pointer has the keys, else the last one to have had
        // them; after another window (a dialog), that last one first, as a dialog box gives its
        // control the focus back. True when one did.
        bool RestoreKeyTarget();
        // While a press is handed to a widget: the control it focuses is the keys' target, unless
        // a menu the press opens takes the keys (see OnMenuTookTheKeys).
        class CPress {
        public:
            explicit CPress(CInputManager& manager) : m_manager(manager)
            {
                m_manager.m_keyTargetBeforePress = m_manager.m_keyTarget;
                m_manager.m_pressing = true;
            }
            ~CPress() { m_manager.m_pressing = false; }
            CPress(const CPress&) = delete;
            CPress& operator=(const CPress&) = delete;

        private:
            CInputManager& m_manager;
        };
        void OnMenuTookTheKeys();
        void OnWindowTookTheKeys() { m_keysInOtherWindow = true; }
        // While the pointer's coming to a widget is handed on, at a point of the screen. Where the
        // keys went back after a dialog and the pointer has not moved since, the window that
        // vanished from under it brought the pointer to the widget: that gives it no keys.
        class CHover {
        public:
            CHover(CInputManager& manager, const C2DPoint& screen) : m_manager(manager)
            {
                if (m_manager.m_keysHeldAt && *m_manager.m_keysHeldAt == screen)
                    m_manager.m_hoverGivesNoKeys = true;
                else
                    m_manager.m_keysHeldAt.reset();
            }
            ~CHover() { m_manager.m_hoverGivesNoKeys = false; }
            CHover(const CHover&) = delete;
            CHover& operator=(const CHover&) = delete;

        private:
            CInputManager& m_manager;
        };
        // No widget has the keys, nor gets them back.
        void ForgetFocus()
        {
            SetFocusedWidget(nullptr);
            m_keyTarget = nullptr;
            m_keyTargetBeforePress = nullptr;
            m_keysInOtherWindow = false;
            m_keysHeldAt.reset();
        }
        CLightWidgetAdapterDropTarget* GetDropTarget() const { return m_dropTarget; }
        CLightWidgetAdapterDragSource* GetDragSource() const { return m_dragSource; }

    private:
        static bool IsKeyTargetUsable(const ILightWidget* widget);

        CLightWidgetAdapter& m_adapter;
        ILightWidget* m_focused = nullptr;
        ILightWidget* m_keyTarget = nullptr; // see RestoreKeyTarget
        ILightWidget* m_keyTargetBeforePress = nullptr;
        bool m_pressing = false;
        bool m_keysInOtherWindow = false; // not a menu took them: see RestoreKeyTarget
        std::optional<C2DPoint> m_keysHeldAt; // see CHover
        bool m_hoverGivesNoKeys = false;
        ILightWidget* m_capture = nullptr;
        int m_dragSourceUsers = 0;
        int m_dropTypeRegistrations = 0;
        CLightWidgetAdapterDragSource* m_dragSource = nullptr;
        CLightWidgetAdapterDropTarget* m_dropTarget = nullptr;
        bool m_refreshPending = true;
    };

    CInputManager& GetInputManager() { return m_inputManager; }

private:
    class CMouseTarget : public IMouseTarget {
    public:
        explicit CMouseTarget(CLightWidgetAdapter& adapter) : m_adapter(adapter) {}
        void OnLeftButtonDown(const IMouseEvent& event) override { ButtonDown(event, false); }
        void OnLeftButtonUp(const IMouseEvent& event) override { ButtonUp(event, false); }
        void OnLeftClick(const IMouseEvent&) override {}
        void OnLeftDoubleClick(const IMouseEvent& event) override;
        void OnRightButtonDown(const IMouseEvent& event) override { ButtonDown(event, true); }
        void OnRightButtonUp(const IMouseEvent& event) override { ButtonUp(event, true); }
        void OnRightClick(const IMouseEvent&) override {}
        void OnRightDoubleClick(const IMouseEvent& event) override;
        void OnMouseEnter(const IMouseEvent& event) override;
        void OnMouseMove(const IMouseEvent& event) override;
        void OnMouseHover(const IMouseEvent& event) override;
        void OnMouseLeave(const IEvent& event) override;
        bool OnMouseDrag(const IMouseEvent& event) override;
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        friend class CLightWidgetAdapter;
        void ButtonDown(const IMouseEvent& event, bool right);
        void ButtonUp(const IMouseEvent& event, bool right);
        ILightWidget* FindWheelTarget(const IMouseWheelEvent& event) const;
        void Move(const IMouseEvent& event);
        void EnterAt(const IMouseEvent& event);
        // The cursor follows the hot widget when a move changed it.
        void RefreshCursor(const ILightWidget* hotBefore);

        CLightWidgetAdapter& m_adapter;
        ILightWidget* m_hot = nullptr;
        bool m_rightPressed = false; // the capture widget holds the right button (else the left)
        bool m_pressCancelled = false; // its release was given already: the real one is not
    };

    class CKeyboardTarget : public IKeyboardTarget {
    public:
        explicit CKeyboardTarget(CLightWidgetAdapter& adapter) : m_adapter(adapter), m_manager(adapter.m_inputManager) {}
        void OnKeyDown(const IKeyEvent& event) override;
        void OnKeyUp(const IKeyEvent& event) override;
        void OnHotKey(const IHotKeyEvent& event) override;
        bool AcceptsKey(const IKeyEvent& event) override;
        void OnFocusGained(const IEvent& event) override;
        void OnFocusLost(const IEvent& event) override;

    private:
        // Escape while a widget holds a press ends that press.
        bool IsGestureCancel(const IKeyEvent& event) const;

        CLightWidgetAdapter& m_adapter;
        CInputManager& m_manager;
    };

    void OnRootSizeChanged();
    void OnRootEnabledChanged();

    ILightWidget* m_root;
    bool m_ownsRoot;
    CInputManager m_inputManager;
    CMouseTarget m_mouseTarget;
    CKeyboardTarget m_keyboardTarget;
    Core::TCommand<CLightWidgetAdapter> m_sizeCommand;
    Core::TCommand<CLightWidgetAdapter> m_enableCommand;
};

} // namespace Corvel::GUI
