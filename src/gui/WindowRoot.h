#pragma once

// Top-level windows of the framework (frames, skin windows, dialogs, settings and about windows).
// IWindow is what callers see; CWindowRoot keeps the window's state and the operations that need
// no message handling: geometry, title, opacity, focus, Z order, the event providers, the content
// widget and the default button. Geometry, title, flags and opacity set before the window exists
// are stored and applied when it is created.

#include "core/Ownership.h"
#include "gui/DefaultButtonManager.h"
#include "gui/NativeWidget.h"

#include <string>

namespace Corvel::GUI {

class IWindow : public virtual IObject, public virtual ISystemObject {
public:
    virtual WindowHandle GetHandle() const = 0;
    virtual void SetTopMost() = 0;
    virtual Core::IEventProvider& GetClosedByUserEventProvider() = 0;
    virtual Core::IEventProvider& GetMovedEventProvider() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual const char* GetTitle() = 0;
    // The widget that fills the client area.
    virtual IWidget* GetWidget() const = 0;
    virtual void SetWidget(IWidget* widget, bool owned) = 0;
    virtual CDefaultButtonManager& GetDefaultButtonManager() = 0;
    virtual void SetCloseOnEscape(bool close) = 0;
    virtual void SetOwnerHandle(WindowHandle owner) = 0;
    // Serves the window thread's queue until EndModal or the window's destruction.
    virtual void DoModal(bool disableOwner) = 0;
    virtual void EndModal() = 0;
    // The owner window is disabled while the window is modal.
    virtual void SetModal(bool modal) = 0;
};

class ICreatableWindow : public virtual IWindow, public virtual IChildCreate {
public:
    virtual bool Create(WindowHandle owner) = 0;
};

class CWindowRoot : public virtual IWindow, public virtual IWindowProc {
public:
    CWindowRoot();
    ~CWindowRoot() override;
    CWindowRoot(const CWindowRoot&) = delete;
    CWindowRoot& operator=(const CWindowRoot&) = delete;

    // A close request hides the window instead of destroying it.
    virtual void SetHideOnClose(bool hide) { m_hideOnClose = hide; }
    virtual Core::IEventProvider& GetDeletionEventProvider() { return m_deletion; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    // IConst2DSize / I2DSize: the outer size of the window; (0, 0) before creation.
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
    C2DPoint GetPosition() const override;
    void BringToFront() override;
    bool IsTransparent() const override;
    void SetFocus(bool focus) override;
    bool HasFocus() const override;
    Core::IEventProvider& GetFocusChangedEventProvider() override { return m_focusChanged; }
    void SetOpacity(float opacity) override;
    float GetOpacity() const override { return m_opacity; }
    Core::IEventProvider& GetOpacityChangedEventProvider() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetEventProvider() override { return m_allEvents; }
    // ISystemObject
    void Destroy() override;
    Core::IEventProvider& GetCreateEventProvider() override { return m_create; }
    Core::IEventProvider& GetDestroyEventProvider() override { return m_destroy; }
    bool IsCreated() const override { return m_window != nullptr; }
    C2DSize GetClientSize() const override;
    C2DRectangle GetClientRectangle() const override;
    void SendNativeEvent(const INativeEvent& event) override;
    // IWindow
    WindowHandle GetHandle() const override { return m_window; }
    void SetTopMost() override;
    Core::IEventProvider& GetClosedByUserEventProvider() override { return m_closedByUserEvent; }
    Core::IEventProvider& GetMovedEventProvider() override { return m_moved; }
    void SetTitle(const char* title) override;
    const char* GetTitle() override;
    CDefaultButtonManager& GetDefaultButtonManager() override { return m_defaultButtons; }
    void SetCloseOnEscape(bool close) override { m_closeOnEscape = close; }

protected:
    // The layered style and alpha of the stored opacity, on the window.
    void ApplyOpacity();
    // Resizes the window so that its client area has the content widget's size.
    void FitToContent();

    WindowHandle m_window = nullptr;
    Core::CEventProvider m_create;
    Core::CEventProvider m_destroy;
    Core::CEventProvider m_deletion;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_focusChanged;
    Core::CEventProvider m_opacityChanged;
    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_visibilityChanged;
    Core::CEventProvider m_closedByUserEvent;
    Core::CEventProvider m_moved;
    Core::TArgEventProvider<const IEvent&> m_allEvents;
    std::string m_title;
    bool m_enabled = true;
    mutable C2DSize m_size;
    bool m_shown = true;
    mutable C2DPoint m_position;
    float m_opacity = 1.0f;
    Core::TOwnership<IWidget> m_content{nullptr, 0};
    Core::TCommand<CWindowRoot> m_fitCommand;
    bool m_fitting = false;
    CDefaultButtonManager m_defaultButtons;
    bool m_closeOnEscape = false;
    bool m_closedByUser = false;
    bool m_hideOnClose = false;
};

} // namespace Corvel::GUI
