#pragma once

// The graphics of a line of text: the current value of an observable string drawn in its
// rectangle with a font, colours, an alignment, a rotation, an optional shortening when the text is
// wider than the rectangle, and an opacity; it can size itself to its text. It re-measures and
// redraws by itself when the string changes.

#include "core/events/Values.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/Font.h"
#include "graphics/Graphics2D.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Corvel::Graphics {

enum : int { kFitNone = 0, kFitTruncate = 1, kFitEllipsis = 2, kFitAbbreviate = 3 };

class CTextDrawer : public C2DGraphicsBase {
public:
    // The source must outlive the drawer.
    CTextDrawer(const Core::TIConstValue<const char*>& text, bool autoSize);
    ~CTextDrawer() override;

    void SetColor(const std::uint8_t rgb[3]);
    const std::uint8_t* GetColor() const { return m_color; }
    void SetBackgroundColor(const std::uint8_t rgb[3]);
    void SetTransparent(bool transparent);
    void SetFitMode(int mode);
    void SetFont(const IFont& font);
    const IFont& GetFont() const { return *m_font; }
    void SetTextFormat(const CTextFormat& format);
    CTextFormat GetTextFormat() const { return m_format; }
    void SetAutoSize(bool width, bool height);
    void SetAutoSize(bool autoSize) { SetAutoSize(autoSize, autoSize); }
    // Pixels per unit of the skin that shows the text (1 by default): the box the text needs is
    // found in units and scaled, so that at twice the scale it is twice as large, not a pixel off
    // by its own rounding.
    void SetPixelScale(double scale);
    void UpdateAutoSize();
    // The box the whole text needs; widthLimit is not used.
    void ComputeTextSize(C2DSize& size, int widthLimit, IDrawSurface* surface);

    // The text as Draw writes it on surface: shortened by the fit mode to the drawer's width.
    std::string GetFittedText(IDrawSurface& surface);

    void Draw(IDrawSurface& surface) override;
    bool HitTest(const C2DPoint&) override { return true; }
    // A filled background is always drawn opaque: only a transparent drawer takes the opacity.
    bool SetOpacity(double opacity) override;
    bool IsTransparent() const override { return m_transparent; }

private:
    void OnTextChanged();
    void Measure(IDrawSurface* surface);
    C2DSize GetBoxSize() const;
    // Shortens text step by step until it fits the width; whole UTF-8 characters go.
    std::string FitText(IDrawSurface& surface, const std::string& text) const;

    const Core::TIConstValue<const char*>& m_text;
    std::unique_ptr<IFont> m_font;
    CTextFormat m_format;
    std::uint8_t m_color[3] = {0, 0, 0};
    std::uint8_t m_background[3] = {0, 0, 0};
    bool m_transparent = false;
    bool m_autoWidth;
    bool m_autoHeight;
    int m_fitMode = kFitNone;
    Core::TCommand<CTextDrawer> m_textChanged{this, &CTextDrawer::OnTextChanged};
    double m_opacity = 1.0;
    bool m_remeasure = true;
    C2DDoubleRectangle m_extents;
    double m_pixelScale = 1.0;
};

// The length of the longest prefix of text[0, length) that ends on a UTF-8 character boundary.
std::size_t TrimToUTF8Boundary(const char* text, std::size_t length);

} // namespace Corvel::Graphics
