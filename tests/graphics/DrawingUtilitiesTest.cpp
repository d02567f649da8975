/*
 * Runs the free drawing helpers against small canvases and checks stored pixels, cairo state or
 * the size of a returned bitmap. In the bitmap test the results feed one another: a red image is
 * stretched, then cut by a mask, and the alpha channel is taken from the cut image. The last test
 * draws turned text and finds its place by scanning for ink.
 */
#include "graphics/Bitmap.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/Font.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <memory>

using namespace Corvel::Graphics;
using CorvelTest::CStoredPixel;

namespace {

struct CUtilityCanvas {
    CUtilityCanvas(int width, int height) : bitmap({width, height}, 32), surface(bitmap.CreateDrawSurface()) {}
    CStoredPixel At(int x, int y)
    {
        surface->Flush();
        return CorvelTest::StoredPixel(bitmap, x, y);
    }
    cairo_t* Context() { return static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId)); }
    // Must stay ahead of the surface, which is created from it and has to be destroyed first.
    CDIBBitmap bitmap;
    std::unique_ptr<IDrawSurface> surface;
};

const std::uint8_t kBlack[3] = {0, 0, 0};

} // namespace

TEST(DrawingUtilities, RectanglesCoverWholePixels)
{
    CUtilityCanvas canvas(12, 12);
    SetSourceColor(*canvas.surface, kBlack, 1.0);
    canvas.surface->GetSettings().SetLineWidth(1.0);
    // cairo centres a stroke on its path, so a path on whole coordinates would smear a one-pixel
    // line over two half-covered pixels. Full alpha at columns 1 and 10 and none at 11 shows the
    // line lying wholly inside the rectangle.
    StrokeRectangle(*canvas.surface, {1, 1, 10, 10});
    EXPECT_EQ(canvas.At(1, 1).alpha, 255);
    EXPECT_EQ(canvas.At(10, 5).alpha, 255);
    EXPECT_EQ(canvas.At(11, 5).alpha, 0);
    EXPECT_EQ(canvas.At(5, 5).alpha, 0);
    CUtilityCanvas empty(4, 4);
    // A rectangle without width draws nothing, not even a line along its edge.
    StrokeRectangle(*empty.surface, {0, 0, 0, 10});
    EXPECT_EQ(empty.At(0, 0).alpha, 0);
}

TEST(DrawingUtilities, ClipBoundsAndSourceColour)
{
    CUtilityCanvas canvas(100, 100);
    canvas.surface->GetPath().Rectangle(10.5, 20.2, 30.1, 40.9);
    canvas.surface->ClipWithPath();
    // cairo keeps the clip's extents in whole pixels of the device; the bounds round outwards.
    const auto bounds = GetClipBounds(*canvas.surface);
    EXPECT_EQ(bounds.origin, Corvel::Core::C2DPoint(10, 20));
    EXPECT_FALSE(IsClipEmpty(*canvas.surface));
    // Clips only ever shrink by intersection. This one ends at 1 while the present one starts at
    // 10, so nothing is left.
    ClipToRectangle(*canvas.surface, {0, 0, 1, 1});
    EXPECT_TRUE(IsClipEmpty(*canvas.surface));

    CUtilityCanvas colour(2, 2);
    const std::uint8_t orange[3] = {255, 128, 0};
    SetSourceColor(*colour.surface, orange, 0.5);
    double r = 0, g = 0, b = 0, a = 0;
    // cairo answers with success only for a solid colour source, so this also checks the kind of
    // source that was set.
    ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(colour.Context()), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(r, 1.0);
    // 128 / 255 is about 0.50196: bytes are divided by 255, not 256, so that 255 gives exactly 1.
    EXPECT_NEAR(g, 0.50196, 1e-5);
    EXPECT_EQ(a, 0.5);
}

TEST(DrawingUtilities, BitmapsScaleAndPadAndConvert)
{
    CDIBBitmap image({10, 10}, 32);
    {
        std::unique_ptr<IDrawSurface> s(image.CreateDrawSurface());
        const std::uint8_t red[3] = {255, 0, 0};
        SetSourceColor(*s, red, 1.0);
        FillRectangle(*s, {0, 0, 10, 10});
    }
    CUtilityCanvas canvas(20, 30);
    // The image is stretched twice across and three times down. A bilinear filter at the border
    // would otherwise blend in transparent pixels from outside the image.
    DrawBitmap(*canvas.surface, image, {0, 0, 10, 10}, {0, 0, 20, 30}, kFilterBilinear, 1.0);
    EXPECT_EQ(canvas.At(0, 0), (CStoredPixel{255, 255, 0, 0})) << "padded edges do not fade";
    EXPECT_EQ(canvas.At(19, 29), (CStoredPixel{255, 255, 0, 0}));

    CDIBBitmap odd({10, 7}, 32);
    std::unique_ptr<ISharedBitmap> rescaled(Rescale(odd, 1.5));
    ASSERT_NE(rescaled, nullptr);
    // 7 * 1.5 is 10.5, and the height becomes 11.
    EXPECT_EQ(rescaled->GetSize(), Corvel::Core::C2DSize(15, 11));
    // 10 * 1e9 does not fit a 32-bit int, so the call gives null instead of a bitmap.
    EXPECT_EQ(Rescale(odd, 1e9), nullptr);

    CDIBBitmap mask({10, 10}, 32);
    {
        std::unique_ptr<IDrawSurface> s(mask.CreateDrawSurface());
        const std::uint8_t white[3] = {255, 255, 255};
        SetSourceColor(*s, white, 1.0);
        FillRectangle(*s, {0, 0, 5, 10});
    }
    // The mask is opaque in columns 0 to 4 and clear from 5 on, so column 2 keeps its red and
    // column 7 loses both colour and alpha.
    std::unique_ptr<ISharedBitmap> masked(ApplyMask(image, mask));
    EXPECT_EQ(CorvelTest::StoredPixel(*masked, 2, 2), (CStoredPixel{255, 255, 0, 0}));
    EXPECT_EQ(CorvelTest::StoredPixel(*masked, 7, 2), (CStoredPixel{0, 0, 0, 0}));

    std::unique_ptr<ISharedBitmap> alpha(ExtractAlpha(*masked));
    ASSERT_EQ(alpha->GetBitsPerPixel(), 8);
    EXPECT_EQ(GetPixelColor(*alpha, {2, 2}), (CRGBColor{255, 255, 255}));
    EXPECT_EQ(GetPixelColor(*alpha, {7, 2}), (CRGBColor{0, 0, 0}));
    // Column 10 is one past the last, and reading outside the bitmap gives black.
    EXPECT_EQ(GetPixelColor(*alpha, {10, 2}), (CRGBColor{0, 0, 0}));
}

TEST(DrawingUtilities, TurnedTextReadsUpwardsInItsBox)
{
    CFontDescription description;
    description.SetFaceName("DejaVu Sans");
    description.SetSize(12, kFontSizeUnitCharacter);
    CFont font(description);
    CUtilityCanvas canvas(20, 100);
    canvas.surface->GetFont().SetFont(&font);
    SetSourceColor(*canvas.surface, kBlack, 1.0);
    CTextFormat format;
    format.angle = 90;
    format.horizontalAlignment = kTextAlignLeft;
    DrawText(*canvas.surface, "Wide text", {0, 0, 20, 100}, format, nullptr);
    canvas.surface->Flush();
    CorvelTest::Snapshot(canvas.bitmap, "text-turned-90");
    // Left-aligned text turned counter-clockwise starts at the bottom of the box.
    int lowest = -1, highest = 100;
    // Both bounds start outside rows 0 to 99, so a blank canvas leaves the lowest row at -1 and
    // fails the first check below. The alpha threshold skips faint antialiased edges.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 20; ++x)
            if (canvas.At(x, y).alpha > 64) {
                lowest = std::max(lowest, y);
                highest = std::min(highest, y);
            }
    EXPECT_GE(lowest, 95);
    EXPECT_GT(highest, 20) << "the text is shorter than the box";
}
