#pragma once

// The graphics of a skin canvas: a render script of the skin draws it, on the surface that the
// canvas makes current for the script's graphics calls while the script runs.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "graphics/DrawSurface.h"
#include "graphics/Font.h"
#include "graphics/Graphics2D.h"

#include <cstdint>
#include <memory>

namespace Corvel::Graphics {

// The surface a render script draws on; null unless a canvas is being drawn. Each thread has its
// own, so that editors drawing on two threads never hand a script the other's surface.
IDrawSurface* GetCurrentScriptSurface();
// Stores surface (not owned, may be null) and returns the previous one, for the caller to restore.
IDrawSurface* SetCurrentScriptSurface(IDrawSurface* surface);
// Every change of the current surface gets a number of its own: a script object kept from an
// earlier render call sees another number, even when a new surface took the old one's address.
std::uint64_t GetCurrentScriptSurfaceGeneration();

// The deepest a script may nest saved surface states (each costs memory until restored).
inline constexpr int kMaxScriptSavedStates = 1024;
// A render script's saves and restores of the current surface's state. They are counted, so that a
// restore never takes back the state the canvas saved before the script, and the canvas restores
// what its script left saved. False without a current surface, beyond kMaxScriptSavedStates, or
// (restore) when the script has no save left to restore.
bool SaveScriptSurfaceState();
bool RestoreScriptSurfaceState();

class CScriptCanvasGraphics : public C2DGraphicsBase, public Core::IDisconnect {
public:
    // renderScript (may be null) is not owned: the skin keeps its compiled scripts.
    CScriptCanvasGraphics(Core::ICommand* renderScript, bool mouseSensitive);
    // Owns renderScript: for a script that must be let go with the canvas, whatever owns the rest.
    CScriptCanvasGraphics(std::unique_ptr<Core::ICommand> renderScript, bool mouseSensitive);
    ~CScriptCanvasGraphics() override;

    // True: the widget's opacity is left to the script, the widget does not fade the canvas.
    void SetScriptHandlesOpacity(bool handles) { m_scriptHandlesOpacity = handles; }
    // The scaling of the surface while the script draws.
    void SetScale(double scale) { m_scale = scale; }
    // A copy of font becomes the surface's font while the script draws.
    void SetFont(const IFont& font);
    // The source colour (RGB bytes) the script starts with.
    void SetColor(const std::uint8_t rgb[3]);
    bool HasRenderScript() const { return m_renderScript != nullptr; }

    void Draw(IDrawSurface& surface) override;
    // Anywhere inside the canvas when it is mouse sensitive, nowhere else.
    bool HitTest(const C2DPoint&) override { return m_mouseSensitive; }
    bool SetOpacity(double) override { return m_scriptHandlesOpacity; }
    bool IsTransparent() const override { return true; }
    // Forgets the render script: the canvas draws nothing from now on.
    void Disconnect() override { m_renderScript = nullptr; }

private:
    bool m_scriptHandlesOpacity = false;
    double m_scale = 1.0;
    Core::ICommand* m_renderScript;
    std::unique_ptr<Core::ICommand> m_ownedRenderScript;
    std::uint8_t m_color[3] = {0, 0, 0};
    std::unique_ptr<IFont> m_font;
    bool m_mouseSensitive;
};

} // namespace Corvel::Graphics
