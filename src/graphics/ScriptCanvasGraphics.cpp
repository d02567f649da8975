#include "graphics/ScriptCanvasGraphics.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <utility>

namespace Corvel::Graphics {

namespace {
thread_local IDrawSurface* g_currentScriptSurface = nullptr;

// Restores the previous surface however the script ends.
class CCurrentScriptSurface {
public:
    explicit CCurrentScriptSurface(IDrawSurface& surface) : m_previous(SetCurrentScriptSurface(&surface)) {}
    ~CCurrentScriptSurface() { SetCurrentScriptSurface(m_previous); }
    CCurrentScriptSurface(const CCurrentScriptSurface&) = delete;
    CCurrentScriptSurface& operator=(const CCurrentScriptSurface&) = delete;

private:
    IDrawSurface* m_previous;
};
} // namespace

IDrawSurface* GetCurrentScriptSurface() { return g_currentScriptSurface; }

IDrawSurface* SetCurrentScriptSurface(IDrawSurface* surface)
{
    return std::exchange(g_currentScriptSurface, surface);
}

CScriptCanvasGraphics::CScriptCanvasGraphics(Core::ICommand* renderScript, bool mouseSensitive)
    : m_renderScript(renderScript), m_mouseSensitive(mouseSensitive)
{
}

CScriptCanvasGraphics::~CScriptCanvasGraphics() = default;

void CScriptCanvasGraphics::SetFont(const IFont& font)
{
    m_font.reset(font.Clone());
    Invalidate();
}

void CScriptCanvasGraphics::SetColor(const std::uint8_t rgb[3])
{
    if (std::equal(rgb, rgb + 3, m_color))
        return;
    std::copy(rgb, rgb + 3, m_color);
    Invalidate();
}

void CScriptCanvasGraphics::Draw(IDrawSurface& surface)
{
    if (m_renderScript == nullptr)
        return;
    surface.SaveState();
    if (m_font)
        surface.GetFont().SetFont(m_font.get());
    SetSourceColor(surface, m_color, 1.0);
    surface.GetTransform().Scale(m_scale, m_scale);
    {
        CCurrentScriptSurface current(surface);
        m_renderScript->Execute();
    }
    surface.RestoreState();
}

} // namespace Corvel::Graphics
