/*
 * Draws through the surface's sources, masks, patterns, paths and transforms onto small 32-bit
 * bitmaps, then checks the stored pixels or the cairo state behind them. Pixels are read through
 * the canvas, which flushes the surface first, and the cairo context is fetched with GetInterface.
 * Expected pixels are written alpha, red, green, blue, with the colour already multiplied by
 * alpha, so half-covered blue is {128, 0, 0, 128}.
 */
#include "graphics/CairoDrawSurface.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Corvel::Graphics;
using CorvelTest::CStoredPixel;
using CorvelTest::IsNear;
using CorvelTest::StoredPixel;

namespace {

// A 32-bit bitmap with a draw surface on it.
struct CCanvas {
    explicit CCanvas(int width = 100, int height = 50) : bitmap({width, height}, 32), surface(bitmap.CreateDrawSurface()) {}

    cairo_t* Context() { return static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId)); }
    CStoredPixel At(int x, int y)
    {
        // cairo may hold drawing back, so the bitmap's own memory is read only after a flush.
        surface->Flush();
        return StoredPixel(bitmap, x, y);
    }

    // Declared before the surface, so it exists when the constructor asks it for one and outlives
    // it on destruction.
    CDIBBitmap bitmap;
    std::unique_ptr<IDrawSurface> surface;
};

// Compares without tolerance: a quarter turn whose cosine came out as 6e-17 instead of 0 would
// fail. The last two checks require that no translation has crept in.
void ExpectMatrix(cairo_t* context, double xx, double yx, double xy, double yy)
{
    cairo_matrix_t m;
    cairo_get_matrix(context, &m);
    EXPECT_EQ(m.xx, xx);
    EXPECT_EQ(m.yx, yx);
    EXPECT_EQ(m.xy, xy);
    EXPECT_EQ(m.yy, yy);
    EXPECT_EQ(m.x0, 0.0);
    EXPECT_EQ(m.y0, 0.0);
}

} // namespace

TEST(DrawSurface, BlackToWhiteGradientIsMidGreyInTheMiddle)
{
    CCanvas canvas(100, 50);
    std::unique_ptr<IGradientDrawPattern> gradient(canvas.surface->GetPatterns().NewLinearGradient(0, 0, 100, 0));
    ASSERT_NE(gradient, nullptr);
    gradient->AddColorStopRGB(0, 0, 0, 0);
    gradient->AddColorStopRGB(1, 1, 1, 1);
    gradient->SelectAsSource();
    canvas.surface->Paint();
    CorvelTest::Snapshot(canvas.bitmap, "gradient");

    // The middle lies between columns 49 and 50, sampled at their centres (x 49.5 and 50.5).
    for (int y : {0, 25, 49}) {
        const CStoredPixel left = canvas.At(49, y);
        const CStoredPixel right = canvas.At(50, y);
        EXPECT_NEAR(left.red, 0.495 * 255, 1.0) << left;
        EXPECT_NEAR(right.red, 0.505 * 255, 1.0) << right;
        // 0.495 * 255 is 126.2 and 0.505 * 255 is 128.8. Stored as 126 and 129, they add up to
        // 255, and integer division gives 127, hence the range of 127 to 128.
        const int middle = (left.red + right.red) / 2;
        EXPECT_GE(middle, 127);
        EXPECT_LE(middle, 128);
        EXPECT_EQ(right.red, right.green);
        EXPECT_EQ(right.red, right.blue);
        EXPECT_EQ(right.alpha, 255);
    }
    // The end columns are sampled half a pixel inside the gradient: 0.005 * 255 is 1.3 and 0.995 *
    // 255 is 253.7, so neither need be pure black or white.
    EXPECT_LE(canvas.At(0, 0).red, 2);
    EXPECT_GE(canvas.At(99, 0).red, 253);
}

TEST(DrawSurface, RotationsInDegreesKeepQuarterTurnsExact)
{
    // Angles beyond one turn must reduce to the same exact values: 450 is 360 + 90 and expects the
    // quarter turn 0, 1, -1, 0, while -720 is two whole turns and expects the identity.
    const struct {
        double degrees;
        double xx, yx, xy, yy;
    } cases[] = {
        {0, 1, 0, 0, 1}, {360, 1, 0, 0, 1}, {-720, 1, 0, 0, 1}, {-90, 0, -1, 1, 0}, {450, 0, 1, -1, 0}, {180, -1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        // A new canvas starts from the identity, so no case builds on the rotation before it.
        CCanvas canvas;
        canvas.surface->GetTransform().Rotate(c.degrees);
        ExpectMatrix(canvas.Context(), c.xx, c.yx, c.xy, c.yy);
    }
    CCanvas canvas;
    canvas.surface->GetTransform().Rotate(45);
    cairo_matrix_t m;
    cairo_get_matrix(canvas.Context(), &m);
    // The sine and cosine of 45 degrees are irrational, about 0.7071, so this angle needs a
    // tolerance.
    EXPECT_NEAR(m.xx, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(m.yx, std::sqrt(0.5), 1e-12);
    // A NaN angle changes nothing and leaves the context usable.
    canvas.surface->GetTransform().Rotate(std::nan(""));
    // A cairo context that has entered an error state stays there and ignores later drawing, so
    // one bad angle passed through would end the use of this surface.
    EXPECT_EQ(cairo_status(canvas.Context()), CAIRO_STATUS_SUCCESS);
}

TEST(DrawSurface, ArcAnglesAreDegreesAndDrawingKeepsThePath)
{
    CCanvas canvas;
    IDrawPath& path = canvas.surface->GetPath();
    path.Arc(50, 25, 10, 0, 360);
    double x1, y1, x2, y2;
    // A circle of radius 10 round (50, 25) spans 40 to 60 across and 15 to 35 down. The tolerance
    // allows for cairo building arcs from Bézier curves.
    path.GetExtents(x1, y1, x2, y2);
    EXPECT_NEAR(x1, 40, 0.01);
    EXPECT_NEAR(x2, 60, 0.01);
    EXPECT_NEAR(y1, 15, 0.01);
    EXPECT_NEAR(y2, 35, 0.01);

    canvas.surface->GetSource().SetRGB(1, 0, 0);
    // cairo's plain stroke, fill and clip calls consume the path. All three run here on one path,
    // so each later step, and the extents read afterwards, depend on its being preserved.
    canvas.surface->StrokePath();
    canvas.surface->FillPath();
    canvas.surface->ClipWithPath();
    path.GetExtents(x1, y1, x2, y2);
    EXPECT_NEAR(x2 - x1, 20, 0.01) << "stroke, fill and clip keep the path";
    EXPECT_TRUE(IsNear(canvas.At(50, 25), {255, 255, 0, 0}));
    path.Clear();
    path.GetExtents(x1, y1, x2, y2);
    EXPECT_EQ(x2 - x1, 0.0);
}

TEST(DrawSurface, MaskPaintsAtItsCoverageAndPaintsPlainlyWithoutOne)
{
    CCanvas plain;
    plain.surface->GetSource().SetRGB(0, 0, 1);
    plain.surface->PaintWithMask();
    EXPECT_EQ(plain.At(10, 10), (CStoredPixel{255, 0, 0, 255}));

    CCanvas half;
    half.surface->GetSource().SetRGB(0, 0, 1);
    half.surface->GetMask().SetRGBA(0, 0, 0, 0.5);
    half.surface->PaintWithMask();
    // 0.5 * 255 is 127.5, so rounding may go either way and the comparison is a near one.
    EXPECT_TRUE(IsNear(half.At(10, 10), {128, 0, 0, 128})) << half.At(10, 10);

    // The surface holds its own reference: the pattern object may go first.
    CCanvas kept;
    {
        std::unique_ptr<IDrawPattern> mask(kept.surface->GetPatterns().NewRGBA(0, 0, 0, 0.25));
        mask->SelectAsMask();
    }
    kept.surface->GetSource().SetRGB(1, 1, 1);
    kept.surface->PaintWithMask();
    // White at a coverage of 0.25 gives 63.75 in all four channels, stored as about 64. Full white
    // here would mean the mask was lost with its pattern object.
    EXPECT_TRUE(IsNear(kept.At(0, 0), {64, 64, 64, 64})) << kept.At(0, 0);
}

TEST(DrawSurface, BitmapPatternsAndSelectorsUseOppositeOffsets)
{
    CDIBBitmap red({4, 4}, 32);
    {
        // This surface lives only inside the braces, so it is gone before the bitmap serves as a
        // source.
        std::unique_ptr<IDrawSurface> s(red.CreateDrawSurface());
        s->GetSource().SetRGB(1, 0, 0);
        s->Paint();
    }
    const CStoredPixel kRed{255, 255, 0, 0};

    CCanvas pattern(40, 40);
    // The offset is where the bitmap's top left corner goes: 4 by 4 pixels at (10, 20) cover
    // columns 10 to 13 and rows 20 to 23, so columns 9 and 14 stay clear.
    std::unique_ptr<IDrawPattern> p(pattern.surface->GetPatterns().NewBitmapPattern(red, 10, 20));
    ASSERT_NE(p, nullptr);
    p->SelectAsSource();
    pattern.surface->Paint();
    EXPECT_EQ(pattern.At(10, 20), kRed);
    EXPECT_EQ(pattern.At(13, 23), kRed);
    EXPECT_EQ(pattern.At(9, 20).alpha, 0);
    EXPECT_EQ(pattern.At(14, 20).alpha, 0);

    CCanvas selected(40, 40);
    selected.surface->GetTransform().Translate(12, 22);
    // Here the offset names the bitmap pixel that falls on the origin. With the origin moved to
    // (12, 22), the corner lands at 12 - 2 = 10 and 22 - 2 = 20, the same place as above.
    selected.surface->GetSource().SetBitmap(red, 2, 2, kExtendNone, kFilterNearest);
    selected.surface->Paint();
    EXPECT_EQ(selected.At(10, 20), kRed) << "pixel (2, 2) at the origin puts the corner at (-2, -2)";
    EXPECT_EQ(selected.At(13, 23), kRed);
    EXPECT_EQ(selected.At(14, 24).alpha, 0);

    // A bitmap without pixels changes nothing.
    CCanvas unchanged(10, 10);
    unchanged.surface->GetSource().SetRGB(0, 1, 0);
    CBitmap empty;
    unchanged.surface->GetSource().SetBitmap(empty, 0, 0, kExtendRepeat, kFilterGood);
    unchanged.surface->Paint();
    EXPECT_EQ(unchanged.At(5, 5), (CStoredPixel{255, 0, 255, 0}));
    // The factory reports the same case with null, so callers must check its result before
    // selecting it.
    EXPECT_EQ(unchanged.surface->GetPatterns().NewBitmapPattern(empty, 0, 0), nullptr);
}

TEST(DrawSurface, GroupsComeBackAsPatterns)
{
    CCanvas canvas(20, 20);
    canvas.surface->PushGroup();
    canvas.surface->GetSource().SetRGB(0, 1, 0);
    canvas.surface->GetPath().Rectangle(0, 0, 10, 10);
    canvas.surface->FillPath();
    // From here on the caller owns the group's pattern.
    std::unique_ptr<IDrawPattern> group(canvas.surface->PopGroup());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(canvas.At(5, 5).alpha, 0) << "nothing reaches the target before the group is painted";
    group->SelectAsSource();
    canvas.surface->PaintWithAlpha(0.5);
    // Inside the group the rectangle is opaque green; painting at 0.5 halves alpha and green
    // together. The point (15, 15) lies outside the rectangle, so the group is transparent there.
    EXPECT_TRUE(IsNear(canvas.At(5, 5), {128, 0, 128, 0})) << canvas.At(5, 5);
    EXPECT_EQ(canvas.At(15, 15).alpha, 0);
}

TEST(DrawSurface, InterfacesByIdentifier)
{
    CCanvas canvas;
    EXPECT_NE(canvas.Context(), nullptr);
    void* first = canvas.surface->GetInterface(kBitmapInterfaceId);
    ASSERT_NE(first, nullptr);
    // Repeated requests give the same object, and the test does not delete it.
    EXPECT_EQ(canvas.surface->GetInterface(kBitmapInterfaceId), first);
    auto* view = static_cast<IBitmap*>(first);
    EXPECT_EQ(view->GetSize(), (C2DSize{100, 50}));
    // The view exposes the canvas's own pixel memory, not a copy.
    EXPECT_EQ(view->GetBits(), canvas.bitmap.GetBits());
    EXPECT_EQ(canvas.surface->GetInterface(nullptr), nullptr);
    EXPECT_EQ(canvas.surface->GetInterface("{00000000-0000-0000-0000-000000000000}"), nullptr);
    EXPECT_EQ(canvas.surface->GetInterface(kDeviceContextInterfaceId), nullptr) << "a bitmap has no device context";
}

TEST(DrawSurface, DeviceScaleAndClipExtents)
{
    CCanvas canvas(100, 50);
    canvas.surface->GetTransform().Scale(2, 3);
    EXPECT_EQ(canvas.surface->GetDeviceScale(), (C2DDoublePoint{2, 3}));
    canvas.surface->GetPath().Rectangle(5, 5, 10, 5);
    canvas.surface->ClipWithPath();
    // The clip comes back in user units, although on the device it spans 10 to 30 across and 15 to
    // 30 down. IsInClip takes user units too: (6, 6) would miss that device area if it were read
    // as pixels.
    EXPECT_EQ(canvas.surface->GetClipping().GetClipExtents(), (C2DDoubleRectangle{5, 5, 10, 5}));
    EXPECT_TRUE(canvas.surface->GetClipping().IsInClip(6, 6));
    EXPECT_FALSE(canvas.surface->GetClipping().IsInClip(20, 6));
}

TEST(DrawSurface, TypographicLineIgnoresInkHeight)
{
    CCanvas canvas;
    IDrawFont& font = canvas.surface->GetFont();
    font.SelectFontFace("DejaVu Sans", kFontSlantNormal, kFontWeightNormal);
    font.SetFontSize(20);
    // This mode takes its top and height from the font rather than the letters, so lines of
    // different text can be placed alike.
    const C2DDoubleRectangle a = font.GetTextExtents("a", kTextAsTypographicLine);
    const C2DDoubleRectangle ag = font.GetTextExtents("Ag", kTextAsTypographicLine);
    EXPECT_EQ(a.y, ag.y);
    EXPECT_EQ(a.height, ag.height);
    // Extents are measured from the baseline with y growing downwards, so the top of the line is
    // negative.
    EXPECT_LT(a.y, 0.0);
    const C2DDoubleRectangle inkA = font.GetTextExtents("a", kTextBoundaries);
    const C2DDoubleRectangle inkAg = font.GetTextExtents("Ag", kTextBoundaries);
    // By ink, "Ag" is taller: A rises above a small letter and g hangs below the baseline.
    EXPECT_LT(inkA.height, inkAg.height);
    EXPECT_GE(inkA.width, 0.0);
    EXPECT_EQ(font.GetTextSize("Ag", kTextBoundaries), (C2DDoublePoint{inkAg.width, inkAg.height}));
    EXPECT_EQ(font.GetTextExtents(nullptr, kTextBoundaries).width, 0.0);
}
