#pragma once

// The graphics of an image widget: one image drawn once at the top-left, tiled over the area or
// stretched to it. The stretched image is kept at the graphics' size and rescaled only when the
// size or the image changes.

#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/ImageDrawers.h"

namespace Corvel::Graphics {

class CImageGraphics : public C2DGraphicsBase {
public:
    enum : int { kDrawNormal = 0, kDrawRepeat = 1, kDrawStretch = 2 };

    CImageGraphics();

    // Take shares of image and mask (may be null); the caller keeps its own.
    void SetImage(const ISharedBitmap& image, const ISharedBitmap* mask);
    // For images with an alpha channel; opacity is a byte.
    void SetAlphaImage(const ISharedBitmap& image, const ISharedBitmap* mask, int opacity);
    void SetDrawMode(int mode);
    int GetDrawMode() const { return m_drawMode; }
    // 0 x 0 without an image.
    C2DSize GetImageSize() const { return m_catalog.GetImageSize(0); }
    void FitToImage() { SetSize(GetImageSize()); }

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return m_catalog.IsTransparent(0); }

private:
    void UpdateStretchCache();

    CImageCatalog m_catalog;
    int m_drawMode = kDrawNormal;
    CDIBBitmap m_stretchCache;
    bool m_cacheDirty = false;
    double m_opacity = 1.0;
};

} // namespace Corvel::Graphics
