#pragma once

// The few drawing steps the widget tree takes on a draw surface.

#include "core/Geometry.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawSurface.h"

namespace Corvel::GUI::Private {

// Replaces the path by the rectangle and intersects the clip with it.
void ClipToRectangle(Graphics::IDrawSurface& surface, const Core::C2DRectangle& rectangle);
bool IsClipEmpty(Graphics::IDrawSurface& surface);
// The source rectangle of the bitmap stretched onto the destination rectangle; nothing for an
// empty source.
void DrawBitmap(Graphics::IDrawSurface& surface, const Graphics::IBitmap& bitmap, const Core::C2DRectangle& source,
                const Core::C2DRectangle& destination, int filter, double opacity);

} // namespace Corvel::GUI::Private
