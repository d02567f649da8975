#pragma once

// Top-level windows of the framework (frames, skin windows, dialogs, settings and about windows).
// IWindow is what callers see; CWindowRoot keeps the window's state and the operations that need
// no message handling: geometry, title, opacity, focus, Z order, the event providers, the content
// widget and the default button (what it shares with widgets is CSystemObjectRoot's). Geometry,
// title, flags and opacity set before the window exists are stored and applied when it is created.

#include "core/objects/Ownership.h"
#include "gui/controls/DefaultButtonManager.h"
#include "gui/widgets/NativeWidget.h"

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
    // Ends the modal showing of CWindowBase::ShowModal (a window shown modal has no loop of its
    // own: whatever serves the thread goes on meanwhile).
    virtual void EndModal() = 0;
    // The owner window is disabled while the window is modal.
    virtual void SetModal(bool modal) = 0;
};

class ICreatableWindow : public virtual IWindow, public virtual IChildCreate {
public:
    virtual bool Create(WindowHandle owner) = 0;
};

class CWindowRoot : public CSystemObjectRoot, public virtual IWindow, public virtual IWindowProc {
public:
    CWindowRoot();
    ~CWindowRoot() override;
    CWindowRoot(const CWindowRoot&) = delete;
    CWindowRoot& operator=(const CWindowRoot&) = delete;

    // A close request hides the window instead of destroying it.
    virtual void SetHideOnClose(bool hide) { m_hideOnClose = hide; }

    // IConst2DSize / I2DSize: the outer size of the window; (0, 0) before creation.
    C2DSize GetSize() const override;
    // IObject
    WindowHandle GetParentWindowHandle() const override;
    void SetPosition(const C2DPoint& position) override;
    void Move(const C2DPoint& offset) override;
    C2DPoint GetPosition() const override;
    bool IsTransparent() const override;
    void SetOpacity(float opacity) override;
    // ISystemObject
    void Destroy() override;
    C2DSize GetClientSize() const override;
    C2DRectangle GetClientRectangle() const override;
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

    Core::CEventProvider m_closedByUserEvent;
    Core::CEventProvider m_moved;
    std::string m_title;
    Core::TOwnership<IWidget> m_content{nullptr, 0};
    Core::TCommand<CWindowRoot> m_fitCommand;
    bool m_fitting = false;
    CDefaultButtonManager m_defaultButtons;
    bool m_closeOnEscape = false;
    bool m_closedByUser = false;
    bool m_hideOnClose = false;
};

} // namespace Corvel::GUI
