#pragma once

// Inline SVG of skins: the element's markup wrapped in a root element sized to the graphics,
// parsed, and drawn stretched to the graphics' size, with a bitmap of it for hit tests.

#include "core/text/CharString.h"
#include "core/containers/NamedAttributes.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "graphics/ImageLoading.h"

#include <string>

namespace Corvel::Graphics {

// The document around markup: "<svg", the attributes (values escaped for XML), with a size the
// width, height and (unless the attributes have a viewBox) a viewBox, all in "%f", then ">\n",
// the markup and "</svg>\n".
std::string WriteSVGDocument(const Containers::IConstNamedAttributes& attributes, const char* markup, bool withSize,
                             double width, double height);

class CSVGGraphics : public C2DGraphicsBase {
public:
    CSVGGraphics() = default;
    ~CSVGGraphics() override;

    // Owns image (may be null) from now on.
    void SetImage(IConstSVGImage* image);
    const IConstSVGImage* GetImage() const { return m_image; }
    // The image's size rounded half away from zero; 0 x 0 without an image.
    void FitSizeToImage();

    void Draw(IDrawSurface& surface) override;
    // By the brightness of the drawn picture: 51 and above (of 255) hits.
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double) override { return false; }
    // True when some drawn pixel is not opaque.
    bool IsTransparent() const override;

private:
    void UpdateHitTestImage() const;

    IConstSVGImage* m_image = nullptr;
    mutable CDIBBitmap m_hitTestImage{C2DSize(), 32};
    mutable bool m_imageChanged = false;
    mutable bool m_transparent = true;
};

class CSVGSourceGraphics : public C2DGraphicsBase {
public:
    CSVGSourceGraphics() = default;

    // Copies the markup and the root attributes (without width and height).
    void SetSource(const char* markup, const Containers::IConstNamedAttributes* attributes);
    void SetScale(double scale);
    void SetHorizontalMargin(double margin);
    void SetVerticalMargin(double margin);
    // The document's own size at the scale, plus the margins.
    void FitSizeToContent();
    // The document as the next rebuild writes it.
    std::string GetDocumentText(bool withSize) const;

    void SetSize(const C2DSize& size) override;
    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint& point) override;
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override;

    CSVGGraphics& GetInner() { return m_inner; }

private:
    void Rebuild(bool withSize) const;
    void MarkForRebuild();

    Containers::CNamedAttributes m_attributes;
    std::string m_markup;
    mutable CSVGGraphics m_inner;
    double m_scale = 1.0;
    double m_horizontalMargin = 0.0;
    double m_verticalMargin = 0.0;
    mutable bool m_rebuild = false;
};

} // namespace Corvel::Graphics
