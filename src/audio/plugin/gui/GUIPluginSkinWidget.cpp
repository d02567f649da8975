#include "audio/plugin/gui/GUIPluginSkinWidget.h"

#include "appengine/ui/SkinUIFactory.h"
#include "gui/windows/WindowTable.h"

namespace Corvel::Audio::Plugin {

void CGUIPluginSkinWidget::DestroyWindow()
{
    if (m_widget.GetHandle())
        m_widget.Destroy();
}

bool CGUIPluginSkinWidget::MoveToParent(Platform::WindowHandle parent)
{
    const Platform::WindowHandle window = m_widget.GetHandle();
    return window && parent && GUI::Windows::SetParent(window, parent);
}

void CGUIPluginSkinWidget::Show(bool show)
{
    if (m_widget.IsShown() != show)
        m_widget.Show(show);
}

void CGUIPluginSkinWidget::SetBounds(const Core::C2DRectangle& bounds)
{
    m_widget.SetPosition(bounds.origin);
    m_widget.SetSize(bounds.size);
}

Core::C2DSize CGUIPluginSkinWidget::GetSize() const
{
    // Before its window exists the widget has no size of its own: the skin's tells what it will be.
    return m_widget.GetHandle() ? m_widget.GetSize() : m_widget.GetSkinSize();
}

CSkinIdentity CGUIPluginSkinWidget::GetSkinIdentity() const
{
    return {m_widget.GetName(), m_widget.GetAuthor(), m_widget.GetComment(), AppEngine::kSkinMarkupVersion};
}

bool CGUIPluginSkinWidget::ShowErrorViewIfUnreadable(double scale)
{
    const Core::C2DSize size = m_widget.GetSkinSize();
    const bool built = size.width > 0 && size.height > 0;
    if (built && m_widget.WasLastLoadParsed())
        return false;
    m_widget.ShowErrorView(scale, built ? size : Core::C2DSize());
    return true;
}

} // namespace Corvel::Audio::Plugin
