#pragma once

// A skin's context menu: a native popup menu that learns where it lives when the enclosing
// window or widget is created, and shows itself at the mouse cursor when its action runs.

#include "core/events/Capture.h"
#include "core/events/Connect.h"
#include "gui/menus/Menu.h"
#include "gui/widgets/NativeWidget.h"

namespace Corvel::AppEngine {

class CPopupMenuWidget : public GUI::IChildCreate, public Core::IDisconnect {
public:
    CPopupMenuWidget() = default;
    CPopupMenuWidget(const CPopupMenuWidget&) = delete;
    CPopupMenuWidget& operator=(const CPopupMenuWidget&) = delete;

    GUI::CPopupMenu& GetMenu() { return m_menu; }
    Core::ICapture& GetCapture() { return m_capture; }

    bool CreateInWidget(GUI::IWidget& parent) override;
    bool CreateInLightWidget(GUI::ILightWidget& host) override;
    bool CreateInWindow(GUI::IWindow& parent) override;

    // Opens the menu at the mouse cursor, the time it is shown bracketed by the capture (it ends
    // when the menu has closed); nothing without a parent yet.
    void Popup();
    // Detaches every item from its action and sub-menu.
    void Disconnect() override { m_menu.DisconnectItems(true); }

private:
    GUI::CPopupMenu m_menu;
    Core::CCapture m_capture;
    GUI::IWidget* m_widget = nullptr;
    GUI::ILightWidget* m_lightWidget = nullptr;
    GUI::IWindow* m_window = nullptr;
};

} // namespace Corvel::AppEngine
