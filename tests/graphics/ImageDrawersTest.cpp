/*
 * Tests the image catalogue and the drawers that paint from it, reading back stored pixels and
 * share counts. FilledImage paints the source pictures, a drawer draws one onto a CDrawerCanvas,
 * and the canvas flushes its surface before a pixel is read. Hit tests are checked next to
 * drawing, because masks, frames and the drawer's size decide them. Expected colours are
 * premultiplied, so at half opacity the colour channels are halved along with alpha.
 */
#include "graphics/ImageDrawers.h"

#include "graphics/DrawingUtilities.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel::Graphics;
using CorvelTest::CStoredPixel;

namespace {

// An opaque image filled with one colour, or with horizontal bands of colours.
std::unique_ptr<CDIBBitmap> FilledImage(int width, int height, std::initializer_list<CRGBColor> bands)
{
    // The list must not be empty, since its size divides the height. The division drops any
    // remainder and would leave rows unpainted at the bottom, so callers pass heights that divide
    // evenly, such as 90 for three bands.
    auto image = std::make_unique<CDIBBitmap>(C2DSize(width, height), 32);
    std::unique_ptr<IDrawSurface> surface(image->CreateDrawSurface());
    const int bandHeight = height / static_cast<int>(bands.size());
    int top = 0;
    for (const CRGBColor& c : bands) {
        const std::uint8_t rgb[3] = {c.red, c.green, c.blue};
        SetSourceColor(*surface, rgb, 1.0);
        FillRectangle(*surface, C2DRectangle(0, top, width, bandHeight));
        top += bandHeight;
    }
    // Drawing may still be pending on the surface; the flush puts it into the bitmap before anyone
    // reads or copies the pixels.
    surface->Flush();
    return image;
}

// Listener that counts notifications and ignores the area they carry.
struct CInvalidations {
    int count = 0;
    void Hit(const C2DRectangle&) { ++count; }
};

// The bitmap is declared before the surface because the surface is created from it: members are
// initialised in this order and destroyed in reverse.
struct CDrawerCanvas {
    CDrawerCanvas(int width, int height) : bitmap({width, height}, 32), surface(bitmap.CreateDrawSurface()) {}
    CStoredPixel At(int x, int y)
    {
        // Pixels are read straight from the bitmap's memory, so drawing done so far has to be
        // flushed first.
        surface->Flush();
        return CorvelTest::StoredPixel(bitmap, x, y);
    }
    CDIBBitmap bitmap;
    std::unique_ptr<IDrawSurface> surface;
};

} // namespace

TEST(ImageCatalog, EmptyPlacesAndCounts)
{
    auto image = FilledImage(10, 10, {{255, 0, 0}});
    CDynamicImageCatalog catalog(3);
    catalog.SetImage(1, *image, nullptr);
    EXPECT_EQ(image->GetShareCount(), 2) << "the element holds its own share";
    EXPECT_EQ(catalog.GetImageSize(0), C2DSize());
    EXPECT_TRUE(catalog.IsTransparent(0));
    // An empty place reports itself transparent and takes no hits, and an index past the end, such
    // as 7 of 3, is also just a miss.
    EXPECT_FALSE(catalog.HitTest(0, {1, 1}, 0.2f, {0, 0}));
    EXPECT_FALSE(catalog.IsTransparent(1));
    EXPECT_FALSE(catalog.HitTest(7, {1, 1}, 0.2f, {0, 0}));
    // Without a mask the image's rectangle decides.
    EXPECT_TRUE(catalog.HitTest(1, {9, 9}, 0.2f, {0, 0}));
    // The right and bottom edges are outside: a 10 x 10 image covers 0 to 9 both ways.
    EXPECT_FALSE(catalog.HitTest(1, {10, 5}, 0.2f, {0, 0}));
    EXPECT_FALSE(catalog.HitTest(1, {5, 10}, 0.2f, {0, 0}));
    // The last argument is where the image stands, so {12, 12} with the image at {5, 5} tests its
    // pixel {7, 7}.
    EXPECT_TRUE(catalog.HitTest(1, {12, 12}, 0.2f, {5, 5}));
    // Shrinking removes element 1 and gives back its share. Growing again makes empty places and
    // does not bring the image back.
    catalog.SetCount(1);
    EXPECT_EQ(image->GetShareCount(), 1);
    catalog.SetCount(4);
    EXPECT_EQ(catalog.GetImage(1), nullptr);
    EXPECT_EQ(catalog.GetCount(), 4);
}

TEST(ImageCatalog, MaskBrightnessDecidesHits)
{
    struct CCase {
        CRGBColor mask;
        bool hit;
    };
    // The image is black throughout, so a hit can come from the mask's brightness and not from the
    // image.
    auto image = FilledImage(4, 4, {{0, 0, 0}});
    // The threshold of 0.2 lies at 0.2 x 255 = 51 and is inclusive: a grey of 51 hits and 50
    // misses.
    for (const CCase c : {CCase{{255, 255, 255}, true}, CCase{{50, 50, 50}, false}, CCase{{51, 51, 51}, true},
                          CCase{{0, 0, 0}, false}}) {
        auto mask = FilledImage(4, 4, {c.mask});
        CImageCatalog catalog(1);
        catalog.SetImage(0, *image, mask.get());
        EXPECT_EQ(catalog.HitTest(0, {2, 2}, 0.2f, {0, 0}), c.hit) << int(c.mask.red);
        EXPECT_FALSE(catalog.HitTest(0, {4, 2}, 0.2f, {0, 0})) << "outside the mask";
    }
    EXPECT_TRUE(IsBrightEnough({255, 255, 255}, 0.99f));
}

TEST(ImageDrawers, OpacityOfElements)
{
    auto image = FilledImage(4, 4, {{255, 0, 0}});
    struct CCase {
        bool alphaElement;
        int opacityByte;
        double opacity;
        int alpha;
    };
    // Half of 255 is 127.5, hence 128 with a tolerance of one. An opacity byte of 128 at full
    // drawer opacity gives the same alpha; for plain elements the byte goes unused.
    for (const CCase c : {CCase{false, 0, 0.5, 128}, CCase{false, 0, 1.0, 255}, CCase{true, 255, 0.5, 128},
                          CCase{true, 128, 1.0, 128}}) {
        CMultiImageDrawer drawer;
        drawer.GetCatalog().SetCount(1);
        if (c.alphaElement)
            drawer.GetCatalog().SetAlphaImage(0, *image, nullptr, c.opacityByte);
        else
            drawer.GetCatalog().SetImage(0, *image, nullptr);
        drawer.FitSizeToImages();
        EXPECT_EQ(drawer.GetSize(), C2DSize(4, 4));
        EXPECT_TRUE(drawer.SetOpacity(c.opacity));
        CDrawerCanvas canvas(4, 4);
        drawer.Draw(*canvas.surface);
        // The image is pure red and the pixel premultiplied, so red must equal alpha.
        EXPECT_TRUE(CorvelTest::IsNear(canvas.At(1, 1), {c.alpha, c.alpha, 0, 0}, 1)) << canvas.At(1, 1);
        // Transparency follows the kind of element: a plain image at half opacity still reports
        // opaque, and an alpha element with byte 255 reports transparent.
        EXPECT_EQ(drawer.IsTransparent(), c.alphaElement);
    }
}

TEST(ImageDrawers, FilmStripDrawsAndHitsTheSelectedFrame)
{
    auto strip = FilledImage(30, 90, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
    CMultiFilmStripDrawer drawer;
    drawer.GetCatalog().SetCount(2);
    drawer.GetCatalog().SetImage(0, *strip, nullptr);
    drawer.GetCatalog().SetImage(1, *strip, nullptr);
    drawer.SetFrameCount(3);
    drawer.FitSizeToImages();
    // Three frames share the strip's height of 90, so the fitted size is one frame, 30 x 30.
    EXPECT_EQ(drawer.GetSize(), C2DSize(30, 30));
    CInvalidations invalidations;
    Corvel::Core::TArgCommand<CInvalidations, const C2DRectangle&> listener(&invalidations, &CInvalidations::Hit);
    // The listener is added after the size and frame count are set, so the counts below come from
    // the index changes alone.
    drawer.GetInvalidateEventProvider().AddListener(listener);
    drawer.SetFrameIndex(2);
    EXPECT_EQ(invalidations.count, 1);
    drawer.SetImageIndex(1);
    EXPECT_EQ(invalidations.count, 1) << "the same native image needs no repaint";
    CDrawerCanvas canvas(30, 30);
    drawer.Draw(*canvas.surface);
    CorvelTest::Snapshot(canvas.bitmap, "film-strip-frame-2");
    // Frame 2 is rows 60 to 89 of the strip. Blue in two opposite corners shows that the cut is
    // exact and no row of the green frame slips in.
    EXPECT_EQ(canvas.At(0, 0), (CStoredPixel{255, 0, 0, 255}));
    EXPECT_EQ(canvas.At(29, 29), (CStoredPixel{255, 0, 0, 255}));
    EXPECT_TRUE(drawer.HitTest({0, 0}));
    EXPECT_TRUE(drawer.HitTest({29, 29}));
    EXPECT_FALSE(drawer.HitTest({30, 5}));
    // The listener is a local that dies before the drawer, so it is removed while both still
    // exist.
    drawer.GetInvalidateEventProvider().RemoveListener(&listener);
}

TEST(ImageDrawers, ColorDrawerFillsAndStaysOpaque)
{
    const std::uint8_t orange[3] = {255, 128, 0};
    CColorDrawer drawer(orange, true);
    drawer.SetSize({6, 4});
    drawer.SetOpacity(0.5);
    CDrawerCanvas canvas(6, 4);
    drawer.Draw(*canvas.surface);
    // Half of (255, 128, 0) is about (128, 64, 0), premultiplied under an alpha of 128.
    EXPECT_TRUE(CorvelTest::IsNear(canvas.At(5, 3), {128, 128, 64, 0}, 1)) << canvas.At(5, 3);
    EXPECT_FALSE(drawer.IsTransparent());
    // The point lies far outside the 6 x 4 size and still hits: this drawer does not test the
    // position against its size.
    EXPECT_TRUE(drawer.HitTest({100, 100}));
}
