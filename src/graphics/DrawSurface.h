#pragma once

// The one 2D drawing interface: widgets, image drawers, plots and scripts draw through an
// IDrawSurface, a family of small interfaces held by one object. Enumerations use cairo's own
// numbers, so values cairo knows pass unchanged; angles are in degrees.

#include "core/objects/DynamicObject.h"
#include "core/Geometry.h"

namespace Corvel::Platform {
struct CNativeFont;
}

namespace Corvel::Graphics {

using Core::C2DDoublePoint;

struct C2DDoubleRectangle {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool operator==(const C2DDoubleRectangle& other) const = default;
};

using AntialiasMode = int;
using BlendMode = int;
using FillRule = int;
using LineCap = int;
using LineJoin = int;
using PatternExtend = int;
using PatternFilter = int;
using FontSlant = int;
using FontWeight = int;
using TextExtentMode = int;

enum : int { kDrawOpClear = 0, kDrawOpSource = 1, kDrawOpOver = 2, kDrawOpXor = 11, kDrawOpAdd = 12, kDrawOpMultiply = 14, kDrawOpDifference = 23 };
enum : int { kExtendNone = 0, kExtendRepeat = 1, kExtendReflect = 2, kExtendPad = 3 };
enum : int { kFilterFast = 0, kFilterGood = 1, kFilterBest = 2, kFilterNearest = 3, kFilterBilinear = 4, kFilterGaussian = 5 };
enum : int { kFontSlantNormal = 0, kFontSlantItalic = 1 };
enum : int { kFontWeightNormal = 0, kFontWeightBold = 1 };
enum : int { kTextBoundaries = 0, kTextAsTypographicLine = 1 };

// What the GUI layer asks a draw surface for through IDynamicObject::GetInterface.
inline constexpr const char* kCairoContextInterfaceId = "{EFF15238-B378-4259-BF2A-958202B7F8A2}";
inline constexpr const char* kDeviceContextInterfaceId = "{C2CE2AC1-241E-42EF-8AE6-A24463B7B392}";
inline constexpr const char* kBitmapInterfaceId = "{B7124001-4058-4C35-8760-A88EF7DA49C8}";
// The cairo pattern PaintWithMask masks with; null when none is selected.
inline constexpr const char* kCairoMaskPatternInterfaceId = "{5A0D3C71-9E42-4B8E-A1C6-2F7D84E93B10}";

class IBitmap;
class IFont;

class IDrawPattern {
public:
    virtual void SelectAsSource() = 0;
    virtual void SelectAsMask() = 0;
    virtual void SetExtend(PatternExtend extend) = 0;
    virtual void SetFilter(PatternFilter filter) = 0;
    virtual ~IDrawPattern() = default;
};

class IGradientDrawPattern : public virtual IDrawPattern {
public:
    virtual void AddColorStopRGB(double offset, double r, double g, double b) = 0;
    virtual void AddColorStopRGBA(double offset, double r, double g, double b, double a) = 0;
};

class IDrawSettings {
public:
    virtual void SetAntialias(AntialiasMode mode) = 0;
    virtual void SetBlendMode(BlendMode mode) = 0;
    virtual void SetFillRule(FillRule rule) = 0;
    virtual void SetTolerance(double tolerance) = 0;
    virtual void SetLineWidth(double width) = 0;
    virtual void SetLineCap(LineCap cap) = 0;
    virtual void SetLineJoin(LineJoin join) = 0;
    virtual void SetDash(const double* dashes, int count, double offset) = 0;
    virtual ~IDrawSettings() = default;
};

class IDrawPath {
public:
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void Arc(double xc, double yc, double radius, double angle1, double angle2) = 0;
    virtual void ArcNegative(double xc, double yc, double radius, double angle1, double angle2) = 0;
    virtual void Rectangle(double x, double y, double width, double height) = 0;
    virtual void RelMoveTo(double dx, double dy) = 0;
    virtual void RelLineTo(double dx, double dy) = 0;
    virtual void RelCurveTo(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) = 0;
    virtual void Text(const char* utf8) = 0;
    virtual void NewSubPath() = 0;
    virtual void Close() = 0;
    virtual void Clear() = 0;
    virtual void GetExtents(double& x1, double& y1, double& x2, double& y2) = 0;
    // The point the path ends at, in user space; false when the path has none.
    virtual bool GetCurrentPoint(double& x, double& y) = 0;
    virtual ~IDrawPath() = default;
};

class IDrawTransform {
public:
    virtual void Translate(double x, double y) = 0;
    virtual void Scale(double sx, double sy) = 0;
    virtual void Rotate(double degrees) = 0;
    // A point and a distance of user space in pixels of the target, the target's own scale included.
    virtual C2DDoublePoint UserToDevice(const C2DDoublePoint& point) = 0;
    virtual C2DDoublePoint UserToDeviceDistance(const C2DDoublePoint& distance) = 0;
    virtual ~IDrawTransform() = default;
};

class IDrawClipping {
public:
    virtual C2DDoubleRectangle GetClipExtents() = 0;
    // Nothing on a cairo surface: the clip is reset by RestoreState.
    virtual void ResetClip() = 0;
    virtual bool IsInClip(double x, double y) = 0;
    virtual ~IDrawClipping() = default;
};

class IDrawFont {
public:
    virtual C2DDoubleRectangle GetTextExtents(const char* utf8, TextExtentMode mode) = 0;
    virtual C2DDoublePoint GetTextSize(const char* utf8, TextExtentMode mode) = 0;
    virtual void SelectFontFace(const char* family, FontSlant slant, FontWeight weight) = 0;
    virtual void SetFontSize(double size) = 0;
    // The current font's size in pixels of the target (the longer image of its em square's sides).
    virtual double GetDeviceFontSize() = 0;
    // The native font's face at its pixel size, rendered as its record says; null restores
    // cairo's default face.
    virtual void SetNativeFont(Platform::CNativeFont* font) = 0;
    // The font's native face at its pixel size; without a native font the face is chosen by name
    // and the size stays. Null restores cairo's default face.
    virtual void SetFont(const IFont* font) = 0;
    virtual ~IDrawFont() = default;
};

class IDrawPatternFactory {
public:
    virtual IDrawPattern* NewRGB(double r, double g, double b) = 0;
    virtual IDrawPattern* NewRGBA(double r, double g, double b, double a) = 0;
    // The bitmap's top-left pixel lands at (x, y) of user space.
    virtual IDrawPattern* NewBitmapPattern(const IBitmap& bitmap, double x, double y) = 0;
    virtual IGradientDrawPattern* NewLinearGradient(double x0, double y0, double x1, double y1) = 0;
    virtual IGradientDrawPattern* NewRadialGradient(double cx0, double cy0, double radius0, double cx1, double cy1,
                                                    double radius1) = 0;
    virtual ~IDrawPatternFactory() = default;
};

class IDrawPatternSelect {
public:
    virtual void SetRGB(double r, double g, double b) = 0;
    virtual void SetRGBA(double r, double g, double b, double a) = 0;
    // The bitmap's pixel (x, y) goes to the origin of user space.
    virtual void SetBitmap(const IBitmap& bitmap, double x, double y, PatternExtend extend, PatternFilter filter) = 0;
    virtual ~IDrawPatternSelect() = default;
};

// Stroke, fill and clip keep the path: a new figure starts with GetPath().Clear().
class IDrawSurface : public virtual Runtime::IDynamicObject {
public:
    virtual IDrawSettings& GetSettings() = 0;
    virtual IDrawPath& GetPath() = 0;
    virtual IDrawPatternSelect& GetSource() = 0;
    virtual IDrawPatternSelect& GetMask() = 0;
    virtual IDrawTransform& GetTransform() = 0;
    virtual IDrawClipping& GetClipping() = 0;
    virtual IDrawFont& GetFont() = 0;
    virtual IDrawPatternFactory& GetPatterns() = 0;
    virtual void Paint() = 0;
    virtual void PaintWithAlpha(double alpha) = 0;
    // Paints through the mask selected last; plainly when there is none.
    virtual void PaintWithMask() = 0;
    virtual void StrokePath() = 0;
    virtual void FillPath() = 0;
    virtual void ClipWithPath() = 0;
    virtual void WriteText(const char* utf8) = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    virtual void PushGroup() = 0;
    // The group drawn since PushGroup as a new pattern for the caller, null on failure.
    virtual IDrawPattern* PopGroup() = 0;
    virtual void ShowPage() = 0;
    virtual void Flush() = 0;
    virtual void MarkDirty() = 0;
    // Device pixels per user unit, the surface's own scale included; (0, 0) without a target.
    virtual C2DDoublePoint GetDeviceScale() = 0;
};

} // namespace Corvel::Graphics
