/*
 * Checks a box drawn from nine pictures, first by its numbers and then by its pixels. CNineImages
 * builds one picture per slot, with sizes that differ between corners, edges and centre, so that a
 * mixed-up slot shows in the layout. The layout, transparency and hit tests ask the graphics
 * directly, without a window. The drawing test places the box in a real window through CHosted and
 * reads colours back, telling tiled from stretched by the dark pixel at the start of each picture.
 */
#include "skincontrols/ImageGroupBox.h"

#include "SkinControlsTestSupport.h"
#include "graphics/DrawingUtilities.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel::GUIWidgets;
using SkinTest::CHosted;
using GroupBox = CImageGroupBoxGraphics;

namespace {

// Corners red, edges green, centre blue.
constexpr std::uint8_t kCornerRed[3] = {255, 0, 0};
constexpr std::uint8_t kEdgeGreen[3] = {0, 255, 0};
constexpr std::uint8_t kCentreBlue[3] = {0, 0, 255};
constexpr std::uint32_t kCornerPixel = 0xFFFF0000u, kEdgePixel = 0xFF00FF00u, kCentrePixel = 0xFF0000FFu;

// Fills the whole picture with the colour first and then darkens pixel (0, 0). The surface is
// flushed before it goes out of scope, so the returned bitmap holds the finished drawing.
std::unique_ptr<Graphics::CDIBBitmap> BoxImage(const std::uint8_t rgb[3], int width, int height)
{
    auto image = std::make_unique<Graphics::CDIBBitmap>(Core::C2DSize(width, height), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(image->CreateDrawSurface());
    Graphics::SetSourceColor(*surface, rgb, 1.0);
    Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 0, width, height));
    // A dark first pixel shows where each tile starts.
    constexpr std::uint8_t black[3] = {0, 0, 0};
    Graphics::SetSourceColor(*surface, black, 1.0);
    Graphics::FillRectangle(*surface, Core::C2DRectangle(0, 0, 1, 1));
    surface->Flush();
    return image;
}

// Corners 10 x 10, top and bottom edges 4 x 6, left and right edges 6 x 4, centre 8 x 8.
struct CNineImages {
    CNineImages()
    {
        for (int i = 0; i < GroupBox::kImageCount; ++i) {
            // The slot constants are compared by name, so the pictures stay right whatever numbers
            // the slots have. What is neither a corner, the centre, top nor bottom falls through
            // to the 6 x 4 side edge.
            const bool corner = i == GroupBox::kTopLeft || i == GroupBox::kTopRight || i == GroupBox::kBottomLeft ||
                                i == GroupBox::kBottomRight;
            const bool horizontal = i == GroupBox::kTop || i == GroupBox::kBottom;
            if (corner)
                images[i] = BoxImage(kCornerRed, 10, 10);
            else if (i == GroupBox::kCenter)
                images[i] = BoxImage(kCentreBlue, 8, 8);
            else
                images[i] = horizontal ? BoxImage(kEdgeGreen, 4, 6) : BoxImage(kEdgeGreen, 6, 4);
        }
    }
    void SetOn(GroupBox& box) const
    {
        for (int i = 0; i < GroupBox::kImageCount; ++i)
            box.SetImage(i, *images[i], nullptr);
    }
    std::unique_ptr<Graphics::CDIBBitmap> images[GroupBox::kImageCount];
};

} // namespace

TEST(ImageGroupBox, LayoutFollowsTheSize)
{
    CNineImages nine;
    CGUIImageGroupBox box;
    GroupBox& graphics = box.GetGroupBoxGraphics();
    nine.SetOn(graphics);
    // With 10-pixel corners the top edge gets 100 - 10 - 10 = 80 and the left edge 50 - 10 - 10 =
    // 30. The centre is inset by the 6-pixel edge thickness instead, giving 88 x 38 at (6, 6), so
    // it reaches under the inner part of the corners.
    box.SetSize(Core::C2DSize(100, 50));
    using R = Core::C2DRectangle;
    const R expected100[] = {R(0, 0, 10, 10), R(10, 0, 80, 6),  R(90, 0, 10, 10), R(0, 10, 6, 30), R(6, 6, 88, 38),
                             R(94, 10, 6, 30), R(0, 40, 10, 10), R(10, 44, 80, 6), R(90, 40, 10, 10)};
    for (int i = 0; i < GroupBox::kImageCount; ++i)
        EXPECT_EQ(graphics.GetImageRectangle(i), expected100[i]) << i;
    // Another 100 pixels of width move the right-hand column and widen the middle one.
    box.SetSize(Core::C2DSize(200, 50));
    for (int i : {GroupBox::kTopRight, GroupBox::kRight, GroupBox::kBottomRight})
        EXPECT_EQ(graphics.GetImageRectangle(i).origin.x, expected100[i].origin.x + 100) << i;
    for (int i : {GroupBox::kTop, GroupBox::kCenter, GroupBox::kBottom})
        EXPECT_EQ(graphics.GetImageRectangle(i).size.width, expected100[i].size.width + 100) << i;

    // Smaller than two corners: 15 - 20 would be -5 and must become 0. The centre still has 15 - 6
    // - 6 = 3 pixels each way.
    box.SetSize(Core::C2DSize(15, 15));
    for (int i : {GroupBox::kTop, GroupBox::kBottom})
        EXPECT_EQ(graphics.GetImageRectangle(i).size.width, 0) << "no negative sizes: " << i;
    for (int i : {GroupBox::kLeft, GroupBox::kRight})
        EXPECT_EQ(graphics.GetImageRectangle(i).size.height, 0) << i;
    EXPECT_EQ(graphics.GetImageRectangle(GroupBox::kCenter).size, Core::C2DSize(3, 3));
}

// Drawn in a window: corners at their size, edges and centre tiled, or stretched on request.
TEST(ImageGroupBox, DrawsCornersEdgesAndCentreTiledOrStretched)
{
    CNineImages nine;
    auto* box = new CGUIImageGroupBox();
    nine.SetOn(box->GetGroupBoxGraphics());
    box->SetSize(Core::C2DSize(100, 50));
    CHosted hosted(box, 120, 70, Core::C2DPoint(10, 10));
    ASSERT_TRUE(hosted.created);
    // The leading 10 in each coordinate is the position of the box in the window; the second
    // number is local to the box.
    EXPECT_EQ(hosted.Pixel(10 + 5, 10 + 5), kCornerPixel);
    EXPECT_EQ(hosted.Pixel(10 + 95, 10 + 45), kCornerPixel);
    EXPECT_EQ(hosted.Pixel(10 + 50, 10 + 3), kEdgePixel);
    EXPECT_EQ(hosted.Pixel(10 + 3, 10 + 25), kEdgePixel);
    EXPECT_EQ(hosted.Pixel(10 + 50, 10 + 25), kCentrePixel);
    // The top edge begins at x = 10 and its tiles are 4 wide, hence 14. The centre begins at x = 6
    // with tiles 8 wide, which also gives 14.
    EXPECT_EQ(hosted.Pixel(10 + 14, 10 + 0), 0xFF000000u) << "the second top tile starts at x = 14";
    EXPECT_EQ(hosted.Pixel(10 + 14, 10 + 6), 0xFF000000u) << "the second centre tile starts at (14, 6)";
    EXPECT_EQ(hosted.Pixel(10 + 100, 10 + 25), 0xFFFFFFFFu);
    hosted.Snapshot("group-box-tiled");

    // No explicit repaint is needed here, because the next Pixel call handles the waiting messages
    // before it reads.
    box->GetGroupBoxGraphics().SetFillMode(Graphics::CImageGraphics::kDrawStretch);
    EXPECT_NE(hosted.Pixel(10 + 14, 10 + 6), 0xFF000000u) << "stretched: one image over the whole centre";
    EXPECT_EQ(hosted.Pixel(10 + 0, 10 + 0), 0xFF000000u) << "corners never stretch";
    EXPECT_EQ(hosted.Pixel(10 + 1, 10 + 1), kCornerPixel);
    hosted.Snapshot("group-box-stretched");
}

TEST(ImageGroupBox, TransparencyFollowsWhatTheImagesCover)
{
    CNineImages nine;
    GroupBox onlyCentre;
    EXPECT_TRUE(onlyCentre.IsTransparent()) << "no image at all";
    onlyCentre.SetImage(GroupBox::kCenter, *nine.images[GroupBox::kCenter], nullptr);
    // With no edge pictures nothing insets the centre, so it gets the full 50 x 30.
    onlyCentre.SetSize(Core::C2DSize(50, 30));
    EXPECT_FALSE(onlyCentre.IsTransparent()) << "the centre alone covers the box";
    EXPECT_EQ(onlyCentre.GetImageRectangle(GroupBox::kCenter), Core::C2DRectangle(0, 0, 50, 30));

    GroupBox all;
    nine.SetOn(all);
    EXPECT_FALSE(all.IsTransparent());
    GroupBox noCorner;
    nine.SetOn(noCorner);
    // A 0 x 0 bitmap takes the place of the corner set just before and counts as no picture.
    noCorner.SetImage(GroupBox::kTopLeft, Graphics::CDIBBitmap(Core::C2DSize(0, 0), 32), nullptr);
    EXPECT_TRUE(noCorner.IsTransparent()) << "a missing corner leaves a hole";
    GroupBox alpha;
    nine.SetOn(alpha);
    // The same opaque picture at alpha 255 still makes the box transparent, so the answer depends
    // on how the picture was set and not on its pixels.
    alpha.SetAlphaImage(GroupBox::kCenter, *nine.images[GroupBox::kCenter], nullptr, 255);
    EXPECT_TRUE(alpha.IsTransparent());
}

TEST(ImageGroupBox, IsInsensitiveToTheMouseAndHitOnlyWhereAnImageLies)
{
    CNineImages nine;
    CGUIImageGroupBox box;
    EXPECT_FALSE(box.IsMouseSensitive());
    GroupBox& graphics = box.GetGroupBoxGraphics();
    // The lone 10 x 10 corner lies at (90, 40) in a 100 x 50 box, so (95, 45) hits it. The point
    // (5, 5) would hit only if the test forgot to subtract that origin.
    graphics.SetImage(GroupBox::kBottomRight, *nine.images[GroupBox::kBottomRight], nullptr);
    box.SetSize(Core::C2DSize(100, 50));
    EXPECT_TRUE(graphics.HitTest(Core::C2DPoint(95, 45)));
    EXPECT_FALSE(graphics.HitTest(Core::C2DPoint(5, 5))) << "not the bottom-right image at its own origin";
    graphics.SetImage(99, *nine.images[0], nullptr); // ignored
}
