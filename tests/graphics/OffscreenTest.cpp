/*
 * Checks that drawing through cairo surfaces lands on the right pixels of off-screen bitmaps and
 * of device contexts with a bitmap selected. The drawing tests paint, finish or flush the surface,
 * and then read the stored pixels back as alpha, red, green and blue. Others carry cairo's clip
 * and translation the opposite way, into the device context, or draw natively and restore saved
 * state. Region arithmetic is tested on its own first, since clipping builds on the same
 * rectangles.
 */
#include "graphics/Offscreen.h"

#include "graphics/DeviceBridge.h"
#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace Corvel::Graphics;
using Corvel::Platform::CDeviceContext;
using Corvel::Platform::MakeDeviceColor;
using CorvelTest::CStoredPixel;
using CorvelTest::IsNear;
using CorvelTest::StoredPixel;

namespace {

// A memory device context with a 32-bit bitmap selected, as a paint into a back buffer has.
struct CMemoryPaint {
    CMemoryPaint(int width, int height) : bitmap({width, height}, 32)
    {
        // SelectBitmap returns the bitmap that was selected before, and the caller has to release
        // it.
        ReleaseNativeBitmapOf(dc.SelectBitmap(bitmap.GetHandle()));
    }
    // Deselecting comes first, while both members still exist, and releases what the constructor
    // selected.
    ~CMemoryPaint() { ReleaseNativeBitmapOf(dc.SelectBitmap(nullptr)); }
    static void ReleaseNativeBitmapOf(NativeBitmap previous) { DeleteNativeBitmap(previous); }

    CStoredPixel At(int x, int y) { return StoredPixel(bitmap, x, y); }

    // Declared before the device context so that it is destroyed after it, and the pixels outlast
    // their user.
    CDIBBitmap bitmap;
    CDeviceContext dc;
};

void Fill(IDrawSurface& surface, double r, double g, double b)
{
    surface.GetSource().SetRGB(r, g, b);
    surface.Paint();
}

} // namespace

TEST(Regions, RectangleOperations)
{
    EXPECT_TRUE(CSimple2DRegion({10, 10, 0, 5}).IsEmpty());
    // An empty region does not keep its position: the 10, 10 is dropped and the box is the default
    // rectangle.
    EXPECT_EQ(CSimple2DRegion({10, 10, 0, 5}).GetBoundingBox(), C2DRectangle());
    EXPECT_TRUE(CSimple2DRegion({10, 10, -5, 5}).IsEmpty());

    CSimple2DRegion region({0, 0, 100, 100});
    // The last two values are width and height: 90 + 50 would reach 140, the region ends at 100,
    // so 10 remain each way.
    EXPECT_EQ(region.GetIntersectionBox({90, 90, 50, 50}), C2DRectangle(90, 90, 10, 10));
    EXPECT_EQ(region.GetBoundingBox(), C2DRectangle(0, 0, 100, 100)) << "the intersection box leaves the region";
    region.IntersectWithRectangle({50, 50, 100, 100});
    EXPECT_EQ(region.GetBoundingBox(), C2DRectangle(50, 50, 50, 50));
    region.Offset({-50, -50});
    EXPECT_EQ(region.GetBoundingBox(), C2DRectangle(0, 0, 50, 50));

    // The clone has its own rectangle, so moving it by 5 leaves the source at 0, 0.
    std::unique_ptr<ISimple2DRegion> clone(region.Clone());
    clone->Offset({5, 5});
    EXPECT_EQ(clone->GetBoundingBox(), C2DRectangle(5, 5, 50, 50));
    EXPECT_EQ(region.GetBoundingBox(), C2DRectangle(0, 0, 50, 50));
    region.IntersectWithRectangle({200, 200, 10, 10});
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_TRUE(IsRegionEmpty(region.GetRegion()));
}

TEST(Offscreens, EmptyOrHugeSizesHaveNoBitmap)
{
    // Zero, negative and oversized extents end alike: null handle, null draw surface, and a zero
    // size instead of the one asked for.
    for (const C2DSize& size : {C2DSize{0, 100}, C2DSize{100, -1}, C2DSize{100000, 10}}) {
        CDDBOffscreen offscreen(size, nullptr);
        EXPECT_EQ(offscreen.GetHandle(), nullptr);
        EXPECT_EQ(offscreen.CreateDrawSurface(nullptr), nullptr);
        EXPECT_EQ(offscreen.GetSize(), C2DSize());
    }
}

TEST(Offscreens, ComposedWithHalfAlphaGivesPremultipliedValues)
{
    CDDBOffscreen offscreen({40, 30}, nullptr);
    ASSERT_EQ(offscreen.GetSize(), (C2DSize{40, 30}));
    {
        std::unique_ptr<IDrawSurface> surface(offscreen.CreateDrawSurface(nullptr));
        ASSERT_NE(surface, nullptr);
        Fill(*surface, 1, 0, 0);
    }
    // The view gets a reference of its own, so the offscreen keeps its bitmap when the view goes.
    CBitmap view(cairo_surface_reference(offscreen.GetHandle()));

    // Over white: half red, half white, opaque.
    CDIBBitmap white({40, 30}, 32);
    std::unique_ptr<IDrawSurface> target(white.CreateDrawSurface());
    Fill(*target, 1, 1, 1);
    target->GetSource().SetBitmap(view, 0, 0, kExtendNone, kFilterNearest);
    target->PaintWithAlpha(0.5);
    target->Flush();
    CorvelTest::Snapshot(white, "offscreen-over-white");
    // Red stays 255 * 0.5 + 255 * 0.5 = 255, while green and blue get 0 * 0.5 + 255 * 0.5 = 127.5,
    // stored as about 128.
    EXPECT_TRUE(IsNear(StoredPixel(white, 20, 15), {255, 255, 128, 128})) << StoredPixel(white, 20, 15);

    // Over nothing: stored premultiplied, red scaled by the alpha.
    CDIBBitmap clear({40, 30}, 32);
    std::unique_ptr<IDrawSurface> over(clear.CreateDrawSurface());
    over->GetSource().SetBitmap(view, 0, 0, kExtendNone, kFilterNearest);
    over->PaintWithAlpha(0.5);
    over->Flush();
    // Alpha and red are both about 128 here; unpremultiplied storage would have kept red at 255.
    EXPECT_TRUE(IsNear(StoredPixel(clear, 20, 15), {128, 128, 0, 0})) << StoredPixel(clear, 20, 15);
}

TEST(AdaptedSurfaces, DrawAtTheOriginOfTheDeviceContextWithinItsClip)
{
    CMemoryPaint paint(60, 40);
    // The origin must be set before the surface is created, which takes it over: the device
    // context then reports 0, 0, yet the unit square drawn at 0, 0 lands on pixel 10, 20.
    paint.dc.SetOrigin(10, 20);
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(&paint.dc));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(GetViewportOrigin(&paint.dc), C2DPoint(0, 0));
    EXPECT_EQ(surface->GetInterface(kDeviceContextInterfaceId), &paint.dc);
    surface->GetSource().SetRGB(0, 0, 1);
    surface->GetPath().Rectangle(0, 0, 1, 1);
    surface->FillPath();
    // The first Detach hands the device context back; a second one has nothing left to return.
    EXPECT_EQ(surface->Detach(), &paint.dc);
    EXPECT_EQ(surface->Detach(), nullptr);
    surface.reset();
    EXPECT_EQ(paint.At(10, 20), (CStoredPixel{255, 0, 0, 255}));
    EXPECT_EQ(paint.At(9, 20).alpha, 0);
    EXPECT_EQ(paint.At(10, 19).alpha, 0);
    EXPECT_EQ(CreateAdaptedDrawSurface(nullptr), nullptr);
    // No bitmap is selected here, so there are no pixels to draw on and no surface is made.
    CDeviceContext empty;
    EXPECT_EQ(CreateAdaptedDrawSurface(&empty), nullptr);
}

TEST(AdaptedSurfaces, TheClipRegionOfTheDeviceContextClipsCairo)
{
    CMemoryPaint paint(50, 20);
    cairo_region_t* region = cairo_region_create();
    const cairo_rectangle_int_t left{0, 0, 10, 10}, right{30, 0, 10, 10};
    cairo_region_union_rectangle(region, &left);
    cairo_region_union_rectangle(region, &right);
    paint.dc.SetClipRegion(region);
    // The region can go right after the call, so the device context must not depend on the
    // caller's reference.
    cairo_region_destroy(region);
    {
        std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(&paint.dc));
        Fill(*surface, 0, 1, 0);
    }
    CorvelTest::Snapshot(paint.bitmap, "clip-region");
    const CStoredPixel green{255, 0, 255, 0};
    EXPECT_EQ(paint.At(5, 5), green);
    EXPECT_EQ(paint.At(35, 5), green);
    // This point lies in the gap between the two rectangles but inside their common bounding box,
    // so it would turn green if just the extents were clipped.
    EXPECT_EQ(paint.At(20, 5).alpha, 0);
    EXPECT_EQ(paint.At(5, 15).alpha, 0);

    // Without a clip region nothing is clipped.
    CMemoryPaint open(10, 10);
    {
        std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(&open.dc));
        Fill(*surface, 0, 1, 0);
    }
    EXPECT_EQ(open.At(0, 0), green);
    EXPECT_EQ(open.At(9, 9), green);

    // A clip region without any rectangle shows nothing.
    CMemoryPaint hidden(10, 10);
    cairo_region_t* nothing = cairo_region_create();
    hidden.dc.SetClipRegion(nothing);
    cairo_region_destroy(nothing);
    {
        std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(&hidden.dc));
        Fill(*surface, 0, 1, 0);
    }
    EXPECT_EQ(hidden.At(5, 5).alpha, 0);
}

TEST(DeviceBridge, CairoClipAndTranslationReachTheDeviceContext)
{
    CMemoryPaint paint(100, 100);
    paint.dc.SetOrigin(1, 2);
    cairo_t* context = paint.dc.GetContext();
    // cairo_clip can only shrink the current clip, so each case is bracketed by save and restore
    // to start from the full area.
    cairo_save(context);
    cairo_rectangle(context, 10, 10, 20, 5);
    cairo_rectangle(context, 50, 60, 10, 10);
    cairo_clip(context);
    SelectCairoClipIntoDC(context, &paint.dc);
    const cairo_region_t* clip = paint.dc.GetClipRegion();
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(cairo_region_num_rectangles(clip), 2);
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip, 0, &r);
    // The region is in device pixels: 10, 10 shifted by the origin 1, 2 gives 11, 12. Cairo orders
    // region rectangles from top to bottom, so this one comes before the one at 62.
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.width, r.height}), (std::array<int, 4>{11, 12, 20, 5}));
    cairo_region_get_rectangle(clip, 1, &r);
    EXPECT_EQ((std::array<int, 4>{r.x, r.y, r.width, r.height}), (std::array<int, 4>{51, 62, 10, 10}));
    cairo_restore(context);

    // A rotated clip is not made of rectangles: its extents stand in.
    cairo_save(context);
    cairo_translate(context, 50, 50);
    cairo_rotate(context, 0.5);
    cairo_rectangle(context, -10, -10, 20, 20);
    cairo_clip(context);
    double x1, y1, x2, y2;
    cairo_clip_extents(context, &x1, &y1, &x2, &y2);
    paint.dc.SetOrigin(0, 0);
    SelectCairoClipIntoDC(context, &paint.dc);
    ASSERT_EQ(cairo_region_num_rectangles(paint.dc.GetClipRegion()), 1);
    cairo_region_get_rectangle(paint.dc.GetClipRegion(), 0, &r);
    EXPECT_EQ(r.x, RoundToDevicePixel(x1));
    EXPECT_EQ(r.width, RoundToDevicePixel(x2) - RoundToDevicePixel(x1));
    cairo_restore(context);

    cairo_save(context);
    cairo_translate(context, 2.5, -2.5);
    OffsetDCByCairoTranslation(context, &paint.dc);
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3, and are added to the origin, which was
    // reset to 0, 0 above.
    EXPECT_EQ(GetViewportOrigin(&paint.dc), C2DPoint(3, -3));
    cairo_restore(context);
}

TEST(DeviceBridge, DeviceContextStateAndNativeDrawing)
{
    CMemoryPaint paint(20, 20);
    EXPECT_EQ(GetDIBSectionOfDC(&paint.dc), paint.bitmap.GetHandle());
    paint.dc.SetBrushColor(MakeDeviceColor(0, 0, 255));
    SaveDCState(&paint.dc);
    OffsetViewportOrigin(&paint.dc, 5, 5);
    // The rectangle is relative to the origin just moved, so it covers pixels 5 to 9 both ways.
    // The fill below reaches far past the bitmap, which leaves the clip as its limit.
    IntersectClipRectangle(&paint.dc, {0, 0, 5, 5});
    paint.dc.SetBrushColor(MakeDeviceColor(255, 0, 0));
    paint.dc.FillRectangle(-100, -100, 1000, 1000);
    // Origin, clip and brush colour all return to their values at the save, including the absence
    // of a clip region.
    RestoreDCState(&paint.dc);
    EXPECT_EQ(GetViewportOrigin(&paint.dc), C2DPoint(0, 0));
    EXPECT_EQ(paint.dc.GetClipRegion(), nullptr);
    EXPECT_EQ(paint.dc.GetBrushColor(), MakeDeviceColor(0, 0, 255));
    // One state was saved and it has been used up, so another restore reports failure.
    EXPECT_FALSE(paint.dc.RestoreState());
    EXPECT_EQ(paint.At(5, 5), (CStoredPixel{255, 255, 0, 0}));
    EXPECT_EQ(paint.At(9, 9), (CStoredPixel{255, 255, 0, 0}));
    EXPECT_EQ(paint.At(10, 10).alpha, 0);
    EXPECT_EQ(paint.At(4, 4).alpha, 0);

    // A back buffer copied to the device replaces what was there.
    CDIBBitmap back({4, 4}, 32);
    // The temporary pixel access is destroyed at the end of this statement, before the blit reads
    // the bitmap.
    std::unique_ptr<IRGBPixelAccess>(back.CreatePixelAccess())->SetPixel({1, 1}, {10, 20, 30});
    // Source point, target point, then size: back buffer pixel 1, 1 goes to 15, 15, and 2, 2 goes
    // to 16, 16. Pixel 17, 17 is just outside.
    BlitBitmap(&paint.dc, back.GetHandle(), {1, 1}, {15, 15}, {2, 2});
    EXPECT_EQ(paint.At(15, 15), (CStoredPixel{255, 10, 20, 30}));
    EXPECT_EQ(paint.At(16, 16), (CStoredPixel{0, 0, 0, 0}));
    EXPECT_EQ(paint.At(17, 17).alpha, 0);
}

TEST(DeviceBridge, BitmapViewOfAPaintIsTheSelectedBitmapAndOutlivesTheDeviceContext)
{
    // Allocated with new so that the test can end its life before the last check.
    auto* paint = new CMemoryPaint(8, 8);
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(&paint->dc));
    // The interface comes back as an untyped pointer, so the cast must name the type that belongs
    // to the requested id.
    auto* view = static_cast<IBitmap*>(surface->GetInterface(kBitmapInterfaceId));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetHandle(), paint->bitmap.GetHandle());
    surface->Detach();
    surface.reset();
    NativeBitmap handle = paint->bitmap.GetHandle();
    // This extra reference keeps the cairo surface alive past the delete; without it the lookup
    // below could touch freed memory.
    cairo_surface_t* kept = cairo_surface_reference(handle);
    delete paint;
    EXPECT_EQ(GetDCOfCairoSurface(kept), nullptr) << "a dead device context is not found through its bitmap";
    cairo_surface_destroy(kept);
}
