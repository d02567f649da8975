/*
 * Remembers the parent a skin's menu was created in and later opens the menu over it. Each create
 * call sets one of three pointers and clears the other two, so the latest parent counts when Popup
 * picks the owner.
 */
#include "appengine/ui/actions/PopupMenuWidget.h"

#include "core/desktop/Desktop.h"
#include "gui/windows/WindowRoot.h"

namespace Corvel::AppEngine {

bool CPopupMenuWidget::CreateInWidget(GUI::IWidget& parent)
{
    m_widget = &parent;
    m_lightWidget = nullptr;
    m_window = nullptr;
    return true;
}

bool CPopupMenuWidget::CreateInLightWidget(GUI::ILightWidget& host)
{
    m_widget = nullptr;
    m_lightWidget = &host;
    m_window = nullptr;
    return true;
}

bool CPopupMenuWidget::CreateInWindow(GUI::IWindow& parent)
{
    m_widget = nullptr;
    m_lightWidget = nullptr;
    m_window = &parent;
    return true;
}

void CPopupMenuWidget::Popup()
{
    m_capture.BeginCapture();
    GUI::IObject* owner = m_widget;
    if (!owner)
        owner = m_lightWidget;
    // The window's content widget is preferred; the window itself serves when it has none.
    if (!owner && m_window)
        owner = m_window->GetWidget() ? static_cast<GUI::IObject*>(m_window->GetWidget()) : m_window;
    if (!owner) {
        // No menu opens, so no answer would close the capture.
        m_capture.EndCapture();
        return;
    }
    Core::C2DPoint cursor;
    System::GetCursorPosition(cursor);
    // The menu is ours: when it goes with us, the answer never comes.
    m_menu.Open(*owner, cursor, [this](int) { m_capture.EndCapture(); });
}

} // namespace Corvel::AppEngine
