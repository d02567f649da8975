/*
 * Runs one framework skin widget for the plug-in GUI, from its window and bounds to skin loading
 * and the error view that stands in for a bad skin. LoadSkin brackets the widget's load with
 * BeginLoad and EndLoad, and the messages logged in between go through LogMessage, which holds
 * some back, counts other errors and passes the rest on. The error count survives the load, so
 * ShowErrorViewIfFaulty is meant to be asked after LoadSkin.
 */
#include "audio/plugin/gui/GUIPluginSkinWidget.h"

#include "appengine/ui/SkinUIFactory.h"
#include "gui/windows/WindowTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace Corvel::Audio::Plugin {

void CGUIPluginSkinWidget::DestroyWindow()
{
    if (m_widget.GetHandle())
        m_widget.Destroy();
}

bool CGUIPluginSkinWidget::MoveToParent(Platform::WindowHandle parent)
{
    // Without both handles the result is false and SetParent is not called.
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
    // One zero side is enough to count as not built, so 400 by 0 gets the error view with a
    // default size.
    const bool built = size.width > 0 && size.height > 0;
    if (built && m_widget.WasLastLoadParsed())
        return false;
    m_widget.ShowErrorView(scale, built ? size : Core::C2DSize());
    return true;
}

bool CGUIPluginSkinWidget::ShowErrorViewIfFaulty(double scale)
{
    // One counted error is enough here, even if the skin parsed and has a size.
    if (!m_log.HadSkinErrors())
        return ShowErrorViewIfUnreadable(scale);
    const Core::C2DSize size = m_widget.GetSkinSize();
    m_widget.ShowErrorView(scale, size.width > 0 && size.height > 0 ? size : Core::C2DSize());
    return true;
}

bool CGUIPluginSkinWidget::LoadSkin(const char* path, double scale)
{
    // BeginLoad has to come first, as it clears the error count of the previous load; EndLoad
    // follows on failure too, so held-back messages still get their summary.
    m_log.BeginLoad(path);
    const bool loaded = m_widget.LoadSkin(path, scale);
    m_log.EndLoad();
    return loaded;
}

void CGUIPluginSkinWidget::SetAbsentObjects(const char* prefix, const char* reason)
{
    // A null prefix becomes an empty one, which switches the holding back off in LogMessage.
    m_log.SetAbsentObjects(prefix ? prefix : "", reason ? reason : "");
}

void CGUIPluginSkinWidget::CAbsentObjectsLog::LogMessage(int type, const char* text, int level)
{
    // "<file>:<line>: <id>: Unknown identifier ...", one per control that names the object.
    static constexpr const char kUnknown[] = ": Unknown identifier";
    const char* unknown = m_loading && !m_prefix.empty() && type == kError && text ? std::strstr(text, kUnknown) : nullptr;
    if (unknown) {
        std::string_view before(text, static_cast<std::size_t>(unknown - text));
        // From "a.xml:12: Synth.Cut: Unknown identifier", before is "a.xml:12: Synth.Cut" and the
        // last ": " leaves "Synth.Cut". The colon in "a.xml:12" has no space after it and does not
        // split.
        const std::size_t separator = before.rfind(": ");
        const std::string id(separator == std::string_view::npos ? before : before.substr(separator + 2));
        if (id.compare(0, m_prefix.size(), m_prefix) == 0) {
            // Counts messages, while m_ids keeps each id once: three controls naming two objects
            // give 3 and two ids.
            ++m_controls;
            if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end())
                m_ids.push_back(id);
            return;
        }
    }
    // The load's closing line names no file: the GUI's own line after a failed load does, once.
    if (type == kError && text && std::strcmp(text, "Fatal error: skin loading failed") == 0)
        return;
    if (m_loading && type == kError)
        ++m_skinErrors;
    m_target.LogMessage(type, text, level);
}

void CGUIPluginSkinWidget::CAbsentObjectsLog::EndLoad()
{
    m_loading = false;
    if (m_controls == 0)
        return;
    std::string message = m_reason + ": " + std::to_string(m_controls) + (m_controls == 1 ? " control" : " controls") +
                          " of the skin \"" + m_path + "\" show nothing (";
    for (std::size_t i = 0; i < m_ids.size(); ++i)
        message += (i == 0 ? "" : ", ") + m_ids[i];
    message += ")";
    // BeginLoad does not clear these two, so without the reset the next load would report them
    // again.
    m_controls = 0;
    m_ids.clear();
    // Goes straight to the target, so the summary is not counted as a skin error.
    m_target.LogMessage(kError, message.c_str(), 0);
}

} // namespace Corvel::Audio::Plugin
