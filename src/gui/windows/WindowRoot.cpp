/*
 * Holds a window's geometry, title and opacity whether or not the window exists yet. Without a
 * handle, position, title and opacity are only stored; with one they go to the window table, and
 * the getters for size, position and title refresh the stored copy from there. FitToContent works
 * the other way round from layout: the content widget's size decides the window's.
 */
#include "gui/windows/WindowRoot.h"

#include <algorithm>
#include <cmath>

namespace Corvel::GUI {

CWindowRoot::CWindowRoot() : m_fitCommand(this, &CWindowRoot::FitToContent) {}

CWindowRoot::~CWindowRoot()
{
    // The handle is cleared last, so the listeners told of the deletion run before it goes.
    m_defaultButtons.Clear();
    m_deletion.Notify();
    m_window = nullptr;
}

C2DSize CWindowRoot::GetSize() const
{
    if (m_window == nullptr)
        return C2DSize();
    m_size = Windows::GetWindowRectangle(m_window).size;
    return m_size;
}

WindowHandle CWindowRoot::GetParentWindowHandle() const { return Windows::GetOwner(m_window); }

void CWindowRoot::SetPosition(const C2DPoint& position)
{
    m_position = position;
    if (m_window == nullptr)
        return;
    const C2DRectangle current = Windows::GetWindowRectangle(m_window);
    if (!(current.origin == position))
        Windows::MoveWindow(m_window, C2DRectangle(position, current.size));
}

void CWindowRoot::Move(const C2DPoint& offset)
{
    if (m_window == nullptr) {
        m_position += offset;
        return;
    }
    if (offset == C2DPoint())
        return;
    // m_position is left alone here: GetPosition reads the origin from the table whenever there is
    // a window.
    const C2DRectangle current = Windows::GetWindowRectangle(m_window);
    Windows::MoveWindow(m_window, C2DRectangle(C2DPoint(current.origin.x + offset.x, current.origin.y + offset.y), current.size));
}

C2DPoint CWindowRoot::GetPosition() const
{
    if (m_window != nullptr)
        m_position = Windows::GetWindowRectangle(m_window).origin;
    return m_position;
}

bool CWindowRoot::IsTransparent() const { return (Windows::GetExStyle(m_window) & Windows::ExStyles::kLayered) != 0; }

void CWindowRoot::SetOpacity(float opacity)
{
    // NaN passes through clamp unchanged and is unequal to itself, so the check below would never
    // see it as unchanged; it counts as opaque instead.
    opacity = std::isnan(opacity) ? 1.0f : std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    ApplyOpacity();
    m_opacityChanged.Notify();
}

void CWindowRoot::ApplyOpacity()
{
    if (m_window == nullptr)
        return;
    // Truncated, not rounded: 0.5 gives 127 and a layered window, and of the clamped values only
    // 1.0 reaches 255 and drops the layered style.
    const int alpha = static_cast<int>(m_opacity * 255.0f);
    const unsigned exStyle = Windows::GetExStyle(m_window);
    if (alpha > 254) {
        Windows::SetExStyle(m_window, exStyle & ~Windows::ExStyles::kLayered);
        Windows::SetLayeredAlpha(m_window, 255);
    } else {
        Windows::SetExStyle(m_window, exStyle | Windows::ExStyles::kLayered);
        Windows::SetLayeredAlpha(m_window, alpha);
    }
}

void CWindowRoot::Destroy()
{
    if (m_window != nullptr)
        Windows::DestroyWindow(m_window);
}

C2DSize CWindowRoot::GetClientSize() const
{
    return m_window != nullptr ? Windows::GetWindowRectangle(m_window).size : C2DSize();
}

C2DRectangle CWindowRoot::GetClientRectangle() const
{
    // The table's windows have no frame: the client area is the whole window.
    return m_window != nullptr ? C2DRectangle(C2DPoint(), GetClientSize()) : C2DRectangle();
}

void CWindowRoot::SetTopMost()
{
    if (m_window != nullptr)
        Windows::SetExStyle(m_window, Windows::GetExStyle(m_window) | Windows::ExStyles::kTopMost);
}

void CWindowRoot::SetTitle(const char* title)
{
    m_title = title != nullptr ? title : "";
    if (m_window != nullptr)
        Windows::SetWindowText(m_window, m_title.c_str());
}

const char* CWindowRoot::GetTitle()
{
    // The returned pointer is into m_title, so it holds only until the title is next set or read.
    if (m_window != nullptr)
        m_title = Windows::GetWindowText(m_window);
    return m_title.c_str();
}

void CWindowRoot::FitToContent()
{
    IWidget* content = m_content.Get();
    // A size the content refuses would bounce between window and widget for ever.
    if (content == nullptr || m_window == nullptr || m_fitting)
        return;
    // MoveWindow sends the size message before it returns, so a handler that resizes the content
    // can lead back here; the flag ends that round at once.
    m_fitting = true;
    const C2DSize size = content->GetSize();
    const C2DRectangle current = Windows::GetWindowRectangle(m_window);
    const unsigned style = Windows::GetStyle(m_window);
    C2DSize wanted = size;
    if ((style & Windows::Styles::kChild) == 0)
        wanted = Windows::AdjustWindowRectangle(C2DRectangle(C2DPoint(), size), style, Windows::GetExStyle(m_window)).size;
    if (!(wanted == current.size))
        Windows::MoveWindow(m_window, C2DRectangle(current.origin, wanted));
    m_fitting = false;
}

} // namespace Corvel::GUI
