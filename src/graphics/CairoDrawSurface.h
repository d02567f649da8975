#pragma once

// The draw surface over a cairo context, with its path, its source and mask selectors and the
// pattern objects it makes. Each operation is one or two cairo calls; cairo keeps errors in the
// context, which then ignores further drawing.

#include "graphics/DrawSurface.h"

#include <cairo.h>

#include <vector>

namespace Corvel::Graphics {

class CairoDrawSurface;
class IFontDescription;

class CairoPath : public IDrawPath {
public:
    explicit CairoPath(cairo_t* context);
    ~CairoPath() override;
    CairoPath(const CairoPath&) = delete;
    CairoPath& operator=(const CairoPath&) = delete;

    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void Arc(double xc, double yc, double radius, double angle1, double angle2) override;
    void ArcNegative(double xc, double yc, double radius, double angle1, double angle2) override;
    void Rectangle(double x, double y, double width, double height) override;
    void RelMoveTo(double dx, double dy) override;
    void RelLineTo(double dx, double dy) override;
    void RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) override;
    void Text(const char* utf8) override;
    void NewSubPath() override;
    void Close() override;
    void Clear() override;
    void GetExtents(double& x1, double& y1, double& x2, double& y2) override;
    bool GetCurrentPoint(double& x, double& y) override;

private:
    cairo_t* m_context;
};

// A pattern made by a surface's factory or PopGroup; selecting it goes through that surface, so it
// must be destroyed first.
class CairoPattern : public virtual IDrawPattern {
public:
    // Takes its own reference to pattern.
    CairoPattern(CairoDrawSurface* owner, cairo_pattern_t* pattern);
    ~CairoPattern() override;
    CairoPattern(const CairoPattern&) = delete;
    CairoPattern& operator=(const CairoPattern&) = delete;

    void SelectAsSource() override;
    void SelectAsMask() override;
    void SetExtend(PatternExtend extend) override;
    void SetFilter(PatternFilter filter) override;

protected:
    CairoDrawSurface* m_owner;
    cairo_pattern_t* m_pattern;
};

class CairoGradientPattern : public CairoPattern, public virtual IGradientDrawPattern {
public:
    using CairoPattern::CairoPattern;
    void AddColorStopRGB(double offset, double r, double g, double b) override;
    void AddColorStopRGBA(double offset, double r, double g, double b, double a) override;
};

class CairoDrawSurface : public virtual Runtime::IDynamicObject,
                         public virtual IDrawSurface,
                         public virtual IDrawSettings,
                         public virtual IDrawTransform,
                         public virtual IDrawClipping,
                         public virtual IDrawFont,
                         public virtual IDrawPatternFactory {
public:
    // Takes its own reference to context; the caller keeps (and usually drops) its own.
    explicit CairoDrawSurface(cairo_t* context);
    ~CairoDrawSurface() override;
    CairoDrawSurface(const CairoDrawSurface&) = delete;
    CairoDrawSurface& operator=(const CairoDrawSurface&) = delete;

    // The cairo context (no reference added), the device context of the target, or the bitmap
    // view of the target (made once, kept by the surface); null for anything else.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;

    IDrawSettings& GetSettings() override { return *this; }
    IDrawPath& GetPath() override { return m_path; }
    IDrawPatternSelect& GetSource() override { return m_source; }
    IDrawPatternSelect& GetMask() override { return m_maskSelector; }
    IDrawTransform& GetTransform() override { return *this; }
    IDrawClipping& GetClipping() override { return *this; }
    IDrawFont& GetFont() override { return *this; }
    IDrawPatternFactory& GetPatterns() override { return *this; }
    void Paint() override;
    void PaintWithAlpha(double alpha) override;
    void PaintWithMask() override;
    void StrokePath() override;
    void FillPath() override;
    void ClipWithPath() override;
    void WriteText(const char* utf8) override;
    void SaveState() override;
    void RestoreState() override;
    void PushGroup() override;
    IDrawPattern* PopGroup() override;
    void ShowPage() override;
    void Flush() override;
    void MarkDirty() override;
    C2DDoublePoint GetDeviceScale() override;

    void SetAntialias(AntialiasMode mode) override;
    void SetBlendMode(BlendMode mode) override;
    void SetFillRule(FillRule rule) override;
    void SetTolerance(double tolerance) override;
    void SetLineWidth(double width) override;
    void SetLineCap(LineCap cap) override;
    void SetLineJoin(LineJoin join) override;
    void SetDash(const double* dashes, int count, double offset) override;

    void Translate(double x, double y) override;
    void Scale(double sx, double sy) override;
    void Rotate(double degrees) override;
    C2DDoublePoint UserToDevice(const C2DDoublePoint& point) override;
    C2DDoublePoint UserToDeviceDistance(const C2DDoublePoint& distance) override;

    C2DDoubleRectangle GetClipExtents() override;
    void ResetClip() override {}
    bool IsInClip(double x, double y) override;

    C2DDoubleRectangle GetTextExtents(const char* utf8, TextExtentMode mode) override;
    C2DDoublePoint GetTextSize(const char* utf8, TextExtentMode mode) override;
    void SelectFontFace(const char* family, FontSlant slant, FontWeight weight) override;
    void SetFontSize(double size) override;
    double GetDeviceFontSize() override;
    void SetNativeFont(Platform::CNativeFont* font) override;
    void SetFont(const IFont* font) override;

    IDrawPattern* NewRGB(double r, double g, double b) override;
    IDrawPattern* NewRGBA(double r, double g, double b, double a) override;
    IDrawPattern* NewBitmapPattern(const IBitmap& bitmap, double x, double y) override;
    IGradientDrawPattern* NewLinearGradient(double x0, double y0, double x1, double y1) override;
    IGradientDrawPattern* NewRadialGradient(double cx0, double cy0, double radius0, double cx1, double cy1,
                                            double radius1) override;

    cairo_t* GetCairoContext() const { return m_context; }

private:
    void ApplyNativeFont(Platform::CNativeFont* font, const IFontDescription& description);
    // cairo draws no underline or strike-out: the lines along the text from start to end.
    void DrawTextDecorations(double startX, double startY, double endX, double endY);

public:
    // The pattern PaintWithMask uses; the surface takes a reference of its own (null: none).
    void SetMaskPattern(cairo_pattern_t* pattern);

protected:
    // Releases the context (the adapted surface's Detach); drawing afterwards does nothing.
    void ReleaseContext();
    bool IsReleased() const { return m_released; }

private:
    class CairoSourcePatternSelector : public IDrawPatternSelect {
    public:
        explicit CairoSourcePatternSelector(cairo_t* context);
        ~CairoSourcePatternSelector() override;
        CairoSourcePatternSelector(const CairoSourcePatternSelector&) = delete;
        CairoSourcePatternSelector& operator=(const CairoSourcePatternSelector&) = delete;
        void SetRGB(double r, double g, double b) override;
        void SetRGBA(double r, double g, double b, double a) override;
        void SetBitmap(const IBitmap& bitmap, double x, double y, PatternExtend extend, PatternFilter filter) override;

    private:
        cairo_t* m_context;
    };

    class CairoMaskPatternSelector : public IDrawPatternSelect {
    public:
        explicit CairoMaskPatternSelector(CairoDrawSurface* surface) : m_surface(surface) {}
        void SetRGB(double r, double g, double b) override;
        void SetRGBA(double r, double g, double b, double a) override;
        void SetBitmap(const IBitmap& bitmap, double x, double y, PatternExtend extend, PatternFilter filter) override;

    private:
        CairoDrawSurface* m_surface;
    };

    // Wraps a new cairo pattern (creation reference dropped); null when cairo failed.
    template <class Pattern>
    Pattern* WrapPattern(cairo_pattern_t* pattern);

    cairo_t* m_context;
    bool m_released = false;
    CairoPath m_path;
    cairo_pattern_t* m_mask = nullptr;
    IBitmap* m_bitmapView = nullptr;
    CairoMaskPatternSelector m_maskSelector;
    CairoSourcePatternSelector m_source;
    // The current font's underline and strike-out, saved and restored with the context's state.
    struct CTextDecoration {
        bool underline = false;
        bool strikeOut = false;
    };
    CTextDecoration m_decoration;
    std::vector<CTextDecoration> m_savedDecorations;
};

// A new draw surface on surface for the caller, taking over the caller's reference to surface;
// null for a null surface or when no context can be made on it.
IDrawSurface* CreateDrawSurfaceOnCairoSurface(cairo_surface_t* surface);

} // namespace Corvel::Graphics
