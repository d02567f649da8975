/*
 * Renders image light widgets over white and checks stored pixels, sizes and hit tests. A helper
 * paints a two-coloured source image, so a pixel's colour tells which part of the image landed
 * there. The image is set on the widget's graphics object, and the widget reports that object's
 * size as its own. The first test fits one widget to its image and then tiles it; the second
 * places an image widget inside a parent that has a size but no image.
 */
#include "graphics/DrawingUtilities.h"
#include "graphics/GraphicsTestSupport.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::GUI;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;
using CorvelTest::CStoredPixel;

namespace {

// Left half red, right half green.
std::unique_ptr<Graphics::CDIBBitmap> RedAndGreenImage(int width, int height)
{
    auto image = std::make_unique<Graphics::CDIBBitmap>(C2DSize(width, height), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    const std::uint8_t red[3] = {255, 0, 0};
    const std::uint8_t green[3] = {0, 255, 0};
    Graphics::SetSourceColor(*surface, red, 1.0);
    Graphics::FillRectangle(*surface, C2DRectangle(0, 0, width / 2, height));
    Graphics::SetSourceColor(*surface, green, 1.0);
    // The right half takes the remainder of the integer division, so an odd width leaves no
    // unpainted column: width 5 gives 2 red and 3 green.
    Graphics::FillRectangle(*surface, C2DRectangle(width / 2, 0, width - width / 2, height));
    // The surface ends with this function while the bitmap goes on to the caller, so the drawing
    // is flushed into it first.
    surface->Flush();
    return image;
}

} // namespace

TEST(BitmapLightWidget, ShowsItsImageAtTheSizeAndModeItsOwnerSets)
{
    const auto image = RedAndGreenImage(20, 10);
    LightWidgets::CBitmapLightWidget widget;
    Graphics::CImageGraphics& graphics = *widget.GetGraphics();
    EXPECT_EQ(static_cast<const ILightWidget&>(widget).GetGraphics(), &graphics);
    graphics.SetImage(*image, nullptr);
    graphics.FitToImage();
    EXPECT_EQ(C2DSize(20, 10), widget.GetSize());
    {
        const auto shown = CorvelTest::RenderOnWhite(widget, "bitmap_light_widget");
        // Stored pixels read alpha, red, green, blue.
        EXPECT_EQ((CStoredPixel{255, 255, 0, 0}), CorvelTest::StoredPixel(*shown, 5, 5));
        EXPECT_EQ((CStoredPixel{255, 0, 255, 0}), CorvelTest::StoredPixel(*shown, 15, 5));
        EXPECT_TRUE(widget.HitTest(C2DPoint(15, 5)));
    }

    graphics.SetDrawMode(Graphics::CImageGraphics::kDrawRepeat);
    graphics.SetSize(C2DSize(50, 10));
    EXPECT_EQ(C2DSize(50, 10), widget.GetSize());
    const auto tiled = CorvelTest::RenderOnWhite(widget, "bitmap_light_widget_repeat");
    // The 20 pixel image repeats over 50 pixels, so x % 20 below 10 is red: 25 gives 5 (red), 35
    // gives 15 (green), and 45 and 49 fall in the third tile, cut off after its red half.
    const struct {
        int x;
        CStoredPixel expected;
    } cases[] = {{25, {255, 255, 0, 0}}, {35, {255, 0, 255, 0}}, {45, {255, 255, 0, 0}}, {49, {255, 255, 0, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CorvelTest::StoredPixel(*tiled, c.x, 5)) << c.x;
}

// Image widgets nest like any light widget, and the parent deletes the child it owns.
TEST(BitmapLightWidget, ImageChildDrawsInItsParentAndGoesWithIt)
{
    LightWidgets::CBitmapLightWidget parent;
    parent.GetGraphics()->SetSize(C2DSize(30, 30));
    auto* child = new LightWidgets::CBitmapLightWidget;
    const auto image = RedAndGreenImage(10, 10);
    child->GetGraphics()->SetImage(*image, nullptr);
    child->GetGraphics()->FitToImage();
    child->SetPosition(C2DPoint(10, 10));
    parent.AddChild(child, true, nullptr);
    const auto shown = CorvelTest::RenderOnWhite(parent, "bitmap_light_widget_child");
    // The child starts at (10, 10), so (12, 15) is its own (2, 5), in the red half. The point (5,
    // 5) lies outside the child, where the parent without an image neither paints nor counts as
    // hit.
    EXPECT_EQ((CStoredPixel{255, 255, 0, 0}), CorvelTest::StoredPixel(*shown, 12, 15));
    EXPECT_EQ((CStoredPixel{255, 255, 255, 255}), CorvelTest::StoredPixel(*shown, 5, 5));
    EXPECT_TRUE(parent.GetRecursiveGraphics().HitTest(C2DPoint(12, 15)));
    EXPECT_FALSE(parent.GetRecursiveGraphics().HitTest(C2DPoint(5, 5)));
}
