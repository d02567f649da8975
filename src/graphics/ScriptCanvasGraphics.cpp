/*
 * Runs a render script against a draw surface, with a per-thread record telling the script's
 * graphics calls which surface is current and how many states they have saved on it. Draw saves
 * the surface, sets font, colour and scale, and installs that record for the length of the script.
 * The save and restore functions work only through the record, so their count must match the
 * surface's own stack when the script ends.
 */
#include "graphics/ScriptCanvasGraphics.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <utility>

namespace Corvel::Graphics {

namespace {
struct CScriptSurfaceRecord {
    IDrawSurface* surface = nullptr;
    std::uint64_t generation = 0;
    int savedStates = 0;
};

thread_local CScriptSurfaceRecord g_currentScriptSurface;
thread_local std::uint64_t g_lastScriptSurfaceGeneration = 0;

// Makes surface current for one render call and puts back the record before it however the script
// ends, with the states the script left saved restored first.
class CCurrentScriptSurface {
public:
    explicit CCurrentScriptSurface(IDrawSurface& surface) : m_previous(g_currentScriptSurface)
    {
        // m_previous has already copied the outer record, so replacing it here loses nothing, and
        // draws can nest.
        SetCurrentScriptSurface(&surface);
    }
    ~CCurrentScriptSurface()
    {
        for (CScriptSurfaceRecord& current = g_currentScriptSurface; current.surface && current.savedStates > 0;
             --current.savedStates)
            current.surface->RestoreState();
        // Puts back the outer generation and count too: if an outer draw has number 1 and a nested
        // one 2, number 1 is current again afterwards, and the next draw gets 3.
        g_currentScriptSurface = m_previous;
    }
    CCurrentScriptSurface(const CCurrentScriptSurface&) = delete;
    CCurrentScriptSurface& operator=(const CCurrentScriptSurface&) = delete;

private:
    CScriptSurfaceRecord m_previous;
};
} // namespace

IDrawSurface* GetCurrentScriptSurface() { return g_currentScriptSurface.surface; }

IDrawSurface* SetCurrentScriptSurface(IDrawSurface* surface)
{
    // The increment comes first, so numbers start at 1 and 0 is left to a thread that has never
    // set a surface.
    return std::exchange(g_currentScriptSurface, {surface, ++g_lastScriptSurfaceGeneration, 0}).surface;
}

std::uint64_t GetCurrentScriptSurfaceGeneration() { return g_currentScriptSurface.generation; }

bool SaveScriptSurfaceState()
{
    CScriptSurfaceRecord& current = g_currentScriptSurface;
    if (!current.surface || current.savedStates >= kMaxScriptSavedStates)
        return false;
    current.surface->SaveState();
    ++current.savedStates;
    return true;
}

bool RestoreScriptSurfaceState()
{
    CScriptSurfaceRecord& current = g_currentScriptSurface;
    if (!current.surface || current.savedStates <= 0)
        return false;
    current.surface->RestoreState();
    --current.savedStates;
    return true;
}

CScriptCanvasGraphics::CScriptCanvasGraphics(Core::ICommand* renderScript, bool mouseSensitive)
    : m_renderScript(renderScript), m_mouseSensitive(mouseSensitive)
{
}

// m_renderScript is declared before m_ownedRenderScript and so is initialised first; in the
// reverse order get() would read an emptied pointer.
CScriptCanvasGraphics::CScriptCanvasGraphics(std::unique_ptr<Core::ICommand> renderScript, bool mouseSensitive)
    : m_renderScript(renderScript.get()), m_ownedRenderScript(std::move(renderScript)), m_mouseSensitive(mouseSensitive)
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
    // The path is no part of the saved state: the script starts a figure of its own, and leaves
    // none to what is drawn after it.
    surface.GetPath().Clear();
    {
        // The inner block ends this object's life before the RestoreState below, so that call
        // meets the canvas's own save and not one the script left.
        CCurrentScriptSurface current(surface);
        m_renderScript->Execute();
    }
    surface.GetPath().Clear();
    surface.RestoreState();
}

} // namespace Corvel::Graphics
