/*
 * Tests a graphic that shows one image in three ways: mode 0 draws it once at the top left, mode 1
 * tiles it and mode 2 stretches it to the graphic's size. Most tests build a red-over-blue
 * picture, set image, mode and size on the graphic, draw it onto a cleared canvas and compare
 * single stored pixels. Where a probe falls tells which tile or scaled row was drawn. Hit testing,
 * change notifications, opacity and the reuse of the stretched picture are checked in the same
 * way.
 */
#include "graphics/ImageGraphics.h"

#include "graphics/DrawingUtilities.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel::Graphics;
using CorvelTest::CStoredPixel;

namespace {

// Channels are in the order alpha, red, green, blue. The last of these constants, all zero, is
// what a cleared canvas holds, so it marks pixels that nothing drew on.
const CStoredPixel kRedPixel{255, 255, 0, 0};
const CStoredPixel kBluePixel{255, 0, 0, 255};
const CStoredPixel kGreenPixel{255, 0, 255, 0};
const CStoredPixel kUntouched{0, 0, 0, 0};

// Paints an opaque rectangle through a short-lived surface and flushes it, so the bitmap's memory
// is up to date when the function returns.
void FillArea(IBitmap& bitmap, const C2DRectangle& area, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    const std::uint8_t rgb[3] = {r, g, b};
    SetSourceColor(*surface, rgb, 1.0);
    FillRectangle(*surface, area);
    surface->Flush();
}

// Red over the top half, blue under it.
std::unique_ptr<CDIBBitmap> RedOverBlue(int width, int height)
{
    auto image = std::make_unique<CDIBBitmap>(C2DSize(width, height), 32);
    FillArea(*image, C2DRectangle(0, 0, width, height / 2), 255, 0, 0);
    // Subtracting the rounded-down half gives blue the odd row. At a height of 1 the red area is
    // empty and the whole image is blue, which the stretch test makes use of.
    FillArea(*image, C2DRectangle(0, height / 2, width, height - height / 2), 0, 0, 255);
    return image;
}

// Graphics showing image in a mode at a size.
std::unique_ptr<CImageGraphics> ShowImage(const ISharedBitmap& image, int mode, const C2DSize& size)
{
    auto graphics = std::make_unique<CImageGraphics>();
    graphics->SetImage(image, nullptr);
    graphics->SetDrawMode(mode);
    graphics->SetSize(size);
    return graphics;
}

// Canvas that is cleared before a drawing, so a pixel left by an earlier picture cannot pass for a
// new one. Draw flushes its surface before returning, which is why At can read the bitmap
// directly.
struct CImageGraphicsCanvas {
    CImageGraphicsCanvas(int width, int height) : bitmap({width, height}, 32) {}
    void Draw(CImageGraphics& graphics, const char* snapshot)
    {
        bitmap.Clear();
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        graphics.Draw(*surface);
        surface->Flush();
        CorvelTest::Snapshot(bitmap, snapshot);
    }
    CStoredPixel At(int x, int y) const { return CorvelTest::StoredPixel(bitmap, x, y); }
    CDIBBitmap bitmap;
};

} // namespace

TEST(ImageGraphics, StartsEmptyAndFitsToItsImage)
{
    CImageGraphics graphics;
    graphics.SetSize(C2DSize(10, 10));
    EXPECT_EQ(C2DSize(0, 0), graphics.GetImageSize());
    EXPECT_TRUE(graphics.IsTransparent());
    for (int mode : {0, 1, 2}) {
        graphics.SetDrawMode(mode);
        CImageGraphicsCanvas canvas(10, 10);
        canvas.Draw(graphics, "image_graphics_empty");
        EXPECT_EQ(kUntouched, canvas.At(5, 5)) << "mode " << mode;
        // Without an image there is nothing to hit in modes 0 and 1, while stretch mode still
        // takes the hit.
        EXPECT_EQ(mode == 2, graphics.HitTest(C2DPoint(5, 5))) << "mode " << mode;
    }

    const auto image = RedOverBlue(30, 20);
    graphics.SetImage(*image, nullptr);
    EXPECT_FALSE(graphics.IsTransparent());
    graphics.FitToImage();
    EXPECT_EQ(C2DSize(30, 20), graphics.GetSize());
    // The same image set as an alpha image makes the graphic report transparent, even with an
    // opacity byte of 255.
    graphics.SetAlphaImage(*image, nullptr, 255);
    EXPECT_TRUE(graphics.IsTransparent());
}

TEST(ImageGraphics, DrawModeChangeInvalidatesOnce)
{
    CImageGraphics graphics;
    // The size is set before the listener is added, so just the mode changes below can be counted.
    graphics.SetSize(C2DSize(10, 10));
    int invalidations = 0;
    struct CCounter {
        int* count;
        void Hit(const C2DRectangle& area)
        {
            // A mode change may alter any pixel, so the whole 10 x 10 area must be reported.
            EXPECT_EQ(C2DRectangle(0, 0, 10, 10), area);
            ++*count;
        }
    } counter{&invalidations};
    Corvel::Core::TArgCommand<CCounter, const C2DRectangle&> command(&counter, &CCounter::Hit);
    graphics.GetInvalidateEventProvider().AddListener(command);
    // The first call changes the mode and notifies; the second sets the same mode again and must
    // stay silent, which leaves a count of one.
    graphics.SetDrawMode(CImageGraphics::kDrawRepeat);
    graphics.SetDrawMode(CImageGraphics::kDrawRepeat);
    EXPECT_EQ(1, invalidations);
    graphics.GetInvalidateEventProvider().RemoveListener(&command);
}

// A 30 x 20 image in a 70 x 50 area: three rows of three tiles, the last row and column cut to
// the image's top-left 10 pixels, nothing past the area.
TEST(ImageGraphics, RepeatTilesFromTheTopLeftAndCutsTheLastRowAndColumn)
{
    const auto image = RedOverBlue(30, 20);
    const auto graphics = ShowImage(*image, CImageGraphics::kDrawRepeat, C2DSize(70, 50));
    // The canvas is 10 pixels larger than the area both ways, so tiles drawn past 70 x 50 would
    // show up at the three untouched probes.
    CImageGraphicsCanvas canvas(80, 60);
    canvas.Draw(*graphics, "image_graphics_repeat");
    // Tiles start at x = 0, 30, 60 and y = 0, 20, 40. The probe 69,49 falls in the tile at 60,40
    // on image pixel 9,9, the last red row; 35,35 falls in the tile at 30,20 on row 15, which is
    // blue.
    const struct {
        int x, y;
        CStoredPixel expected;
    } cases[] = {
        {5, 5, kRedPixel},    {5, 15, kBluePixel},  {35, 25, kRedPixel},   {35, 35, kBluePixel},
        {65, 5, kRedPixel},   {65, 15, kBluePixel}, {69, 49, kRedPixel},   {5, 45, kRedPixel},
        {72, 5, kUntouched},  {5, 52, kUntouched},  {75, 55, kUntouched},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, canvas.At(c.x, c.y)) << c.x << "," << c.y;
}

TEST(ImageGraphics, HitTestsFollowTheDrawMode)
{
    // The mask lets the left half of the image hit.
    const auto image = RedOverBlue(30, 20);
    // Only the left 15 columns are painted white; the rest of the mask keeps the bitmap's initial
    // pixels, which do not count as bright.
    CDIBBitmap mask(C2DSize(30, 20), 32);
    FillArea(mask, C2DRectangle(0, 0, 15, 20), 255, 255, 255);
    CImageGraphics graphics;
    graphics.SetImage(*image, &mask);
    graphics.SetSize(C2DSize(70, 50));
    // Mode 1 folds the point into a tile before asking the mask: 35 becomes 5 and hits, 50 becomes
    // 20 and misses, and 65,45 becomes 5,5. A point at -5 is outside the area and misses. Mode 2
    // looks at neither mask nor area, so 25,5 and even 500,-3 hit.
    const struct {
        int mode, x, y;
        bool hit;
    } cases[] = {
        {0, 5, 5, true},    {0, 20, 5, false},  {0, 35, 5, false}, {1, 35, 5, true},  {1, 50, 5, false},
        {1, 65, 45, true},  {1, -5, 5, false},  {2, 25, 5, true},  {2, 500, -3, true},
    };
    for (const auto& c : cases) {
        graphics.SetDrawMode(c.mode);
        EXPECT_EQ(c.hit, graphics.HitTest(C2DPoint(c.x, c.y))) << "mode " << c.mode << " at " << c.x << "," << c.y;
    }
}

TEST(ImageGraphics, StretchRescalesOnlyWhenTheImageOrSizeChanges)
{
    const auto image = RedOverBlue(10, 10);
    const auto shown = ShowImage(*image, CImageGraphics::kDrawStretch, C2DSize(40, 40));
    CImageGraphics& graphics = *shown;
    CImageGraphicsCanvas canvas(40, 40);
    canvas.Draw(graphics, "image_graphics_stretch");
    // Ten rows become forty, so red ends near row 20. The probes at rows 2, 15 and 37 keep clear
    // of that border, where scaling may blend the colours.
    EXPECT_EQ(kRedPixel, canvas.At(20, 2));
    EXPECT_EQ(kRedPixel, canvas.At(39, 15));
    EXPECT_EQ(kBluePixel, canvas.At(20, 37));

    // New pixels behind the graphics' back stay unseen until the size or image changes.
    FillArea(*image, C2DRectangle(0, 0, 10, 10), 0, 255, 0);
    // Neither image nor size has changed, so the scaled copy made for the first drawing is used
    // again and still shows red.
    canvas.Draw(graphics, "image_graphics_stretch_cached");
    EXPECT_EQ(kRedPixel, canvas.At(20, 2));
    // One row less is enough to make a new scaled copy, which now picks up the green pixels; row
    // 39 is then outside the graphic and stays clear.
    graphics.SetSize(C2DSize(40, 39));
    canvas.Draw(graphics, "image_graphics_stretch_resized");
    EXPECT_EQ(kGreenPixel, canvas.At(20, 2));
    EXPECT_EQ(kUntouched, canvas.At(20, 39));

    const auto blue = RedOverBlue(10, 1);
    // The size stays the same here, so it is the new image that must discard the scaled copy.
    graphics.SetImage(*blue, nullptr);
    canvas.Draw(graphics, "image_graphics_stretch_new_image");
    EXPECT_EQ(kBluePixel, canvas.At(20, 2));
}

TEST(ImageGraphics, OpacityAppliesInEveryMode)
{
    const auto image = RedOverBlue(10, 10);
    const auto shown = ShowImage(*image, CImageGraphics::kDrawNormal, C2DSize(20, 20));
    CImageGraphics& graphics = *shown;
    EXPECT_TRUE(graphics.SetOpacity(0.5));
    for (int mode : {0, 1, 2}) {
        graphics.SetDrawMode(mode);
        CImageGraphicsCanvas canvas(20, 20);
        canvas.Draw(graphics, "image_graphics_half_opacity");
        // In mode 0 the image covers just 10 x 10, so the probe is at x = 2. The other modes are
        // probed at x = 12, beyond the image's own width, where a second tile or the stretched
        // picture must carry the opacity as well.
        EXPECT_TRUE(CorvelTest::IsNear(canvas.At(mode == 0 ? 2 : 12, 2), CStoredPixel{128, 128, 0, 0}))
            << "mode " << mode << " " << canvas.At(2, 2);
    }
}
