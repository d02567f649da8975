/*
 * Wraps clipping and scaled bitmap drawing on a draw surface. The helpers use the surface's
 * current path as scratch space, so a path built by the caller does not survive them.
 */
#include "gui/DrawHelpers.h"

namespace Corvel::GUI::Private {

void ClipToRectangle(Graphics::IDrawSurface& surface, const Core::C2DRectangle& rectangle)
{
    Graphics::IDrawPath& path = surface.GetPath();
    path.Clear();
    path.Rectangle(rectangle.GetX(), rectangle.GetY(), rectangle.GetWidth(), rectangle.GetHeight());
    surface.ClipWithPath();
    // The path is emptied again so that later drawing does not pick up the clip rectangle.
    path.Clear();
}

bool IsClipEmpty(Graphics::IDrawSurface& surface)
{
    const Graphics::C2DDoubleRectangle extents = surface.GetClipping().GetClipExtents();
    return extents.width <= 0.0 || extents.height <= 0.0;
}

void DrawBitmap(Graphics::IDrawSurface& surface, const Graphics::IBitmap& bitmap, const Core::C2DRectangle& source,
                const Core::C2DRectangle& destination, int filter, double opacity)
{
    // Also keeps the scale factors below from dividing by zero.
    if (source.IsEmpty())
        return;
    surface.SaveState();
    Graphics::IDrawTransform& transform = surface.GetTransform();
    // Moving before scaling lets the rest work in source pixels: a source 10 wide and a
    // destination 30 wide give a factor of 3.
    transform.Translate(destination.GetX(), destination.GetY());
    transform.Scale(static_cast<double>(destination.GetWidth()) / source.GetWidth(),
                    static_cast<double>(destination.GetHeight()) / source.GetHeight());
    surface.GetSource().SetBitmap(bitmap, source.GetX(), source.GetY(), Graphics::kExtendPad, filter);
    ClipToRectangle(surface, Core::C2DRectangle(0, 0, source.GetWidth(), source.GetHeight()));
    if (opacity != 1.0)
        surface.PaintWithAlpha(opacity);
    else
        surface.Paint();
    // Undoes the transform, source and clip set above.
    surface.RestoreState();
}

} // namespace Corvel::GUI::Private
