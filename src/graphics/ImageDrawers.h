#pragma once

// Image-based controls draw one image of several, or one frame of a film strip, and decide by a
// mouse mask whether a point hits them. The catalog holds the images; the drawers are the widget
// graphics over it, with a plain-colour drawer beside them.

#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"

#include <cstdint>
#include <vector>

namespace Corvel::Graphics {

class CImageElement {
public:
    // Takes shares of image and mask (may be null); the caller keeps its own.
    CImageElement(const ISharedBitmap& image, const ISharedBitmap* mask);
    virtual ~CImageElement();
    CImageElement(const CImageElement&) = delete;
    CImageElement& operator=(const CImageElement&) = delete;

    virtual void DrawPart(IDrawSurface& surface, const C2DDoubleRectangle& source, const C2DDoublePoint& destination,
                          double alpha);
    virtual void DrawClipped(IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                             double opacity) = 0;
    virtual void DrawAt(IDrawSurface& surface, const C2DPoint& position, double opacity) = 0;
    virtual bool IsTransparent() const = 0;

    ISharedBitmap* GetImage() const { return m_image; }
    ISharedBitmap* GetMask() const { return m_mask; }

private:
    ISharedBitmap* m_image;
    ISharedBitmap* m_mask;
};

class CNormalImageElement : public CImageElement {
public:
    using CImageElement::CImageElement;
    void DrawClipped(IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                     double opacity) override;
    void DrawAt(IDrawSurface& surface, const C2DPoint& position, double opacity) override;
    bool IsTransparent() const override { return false; }
};

// An image with an alpha channel, drawn at its own opacity byte times the caller's.
class CAlphaImageElement : public CImageElement {
public:
    CAlphaImageElement(const ISharedBitmap& image, const ISharedBitmap* mask, int opacity);
    void DrawClipped(IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                     double opacity) override;
    void DrawAt(IDrawSurface& surface, const C2DPoint& position, double opacity) override;
    bool IsTransparent() const override { return true; }

private:
    int AlphaByte(double opacity) const;
    std::uint8_t m_opacity;
};

// A fixed number of places, each empty or holding an element it owns. Indexes outside the count
// and empty places are ignored: draws do nothing, hit tests are false, sizes are 0 x 0.
class CImageCatalog {
public:
    explicit CImageCatalog(int count);
    virtual ~CImageCatalog();
    CImageCatalog(const CImageCatalog&) = delete;
    CImageCatalog& operator=(const CImageCatalog&) = delete;

    int GetCount() const { return static_cast<int>(m_elements.size()); }
    void SetImage(int index, const ISharedBitmap& image, const ISharedBitmap* mask);
    void SetAlphaImage(int index, const ISharedBitmap& image, const ISharedBitmap* mask, int opacity);
    ISharedBitmap* GetImage(int index) const;
    C2DSize GetImageSize(int index) const;
    // By the mask's brightness against threshold, else by the image's rectangle.
    bool HitTest(int index, const C2DPoint& point, float threshold, const C2DPoint& origin) const;
    bool IsTransparent(int index) const;
    // Both places hold images on one native bitmap.
    bool IsSameImage(int first, int second) const;
    void DrawPart(int index, IDrawSurface& surface, const C2DDoubleRectangle& source, const C2DDoublePoint& destination,
                  double alpha) const;
    void DrawClipped(int index, IDrawSurface& surface, const C2DRectangle& source, const C2DPoint& destination,
                     double opacity) const;

protected:
    CImageElement* At(int index) const;
    void Replace(int index, CImageElement* element);

    std::vector<CImageElement*> m_elements;
};

class CDynamicImageCatalog : public CImageCatalog {
public:
    explicit CDynamicImageCatalog(int count = 0) : CImageCatalog(count) {}
    // Elements beyond count are deleted; new places are empty.
    void SetCount(int count);
};

// The brightness (c0 + 2 c1 + c2) / 4 of a pixel, scaled to 0..1 in single precision, above
// threshold: 51 and above pass 0.2.
bool IsBrightEnough(const CRGBColor& color, float threshold);

class CMultiImageDrawer : public C2DGraphicsBase {
public:
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override;

    void SetImageIndex(int index);
    int GetImageIndex() const { return m_index; }
    C2DSize GetMaxImageSize() const;
    void FitSizeToImages();
    CDynamicImageCatalog& GetCatalog() { return m_catalog; }

private:
    CDynamicImageCatalog m_catalog;
    int m_index = 0;
    double m_opacity = 1.0;
};

class CMultiFilmStripDrawer : public C2DGraphicsBase {
public:
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override;

    void SetImageIndex(int index);
    void SetFrameIndex(int index);
    // At least 1.
    void SetFrameCount(int count);
    // True: frames stacked vertically.
    void SetVertical(bool vertical) { m_vertical = vertical ? 1 : 0; }
    void FitSizeToImages();
    CDynamicImageCatalog& GetCatalog() { return m_catalog; }

private:
    C2DDoublePoint FrameOffset() const;

    CDynamicImageCatalog m_catalog;
    std::int32_t m_frameCount = 1;
    std::int32_t m_vertical = 1;
    int m_imageIndex = 0;
    int m_frameIndex = 0;
    double m_opacity = 1.0;
};

class CColorDrawer : public C2DGraphicsBase {
public:
    CColorDrawer(const std::uint8_t rgb[3], bool mouseSensitive);

    void SetColor(const std::uint8_t rgb[3]);
    void GetColor(std::uint8_t rgb[3]) const;
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint&) override { return m_mouseSensitive; }
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return false; }

private:
    std::uint8_t m_color[3];
    bool m_mouseSensitive;
    double m_opacity = 1.0;
};

} // namespace Corvel::Graphics
