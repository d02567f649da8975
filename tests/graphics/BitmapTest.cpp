/*
 * Checks how bitmaps are stored, shared, sized and saved, mostly by writing a pixel through an
 * IRGBPixelAccess and looking at the raw bytes. The same memory is also drawn on or read by cairo,
 * so the byte layout and the row padding have to agree with cairo's formats. Sizes are bounded
 * before memory is asked for, and a refused size leaves a bitmap without handle, bits, pixel
 * access or drawing surface. Several owners can share one native bitmap, which lives until the
 * last share is gone.
 */
#include "graphics/Bitmap.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Corvel::Graphics;
using Corvel::Core::C2DPoint;
using CorvelTest::CStoredPixel;
using CorvelTest::StoredPixel;

TEST(Bitmap, ThirtyTwoBitPixelIsStoredBlueGreenRedAlpha)
{
    CDIBBitmap bitmap({8, 4}, 32);
    ASSERT_NE(bitmap.GetBits(), nullptr);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 32);
    std::unique_ptr<IRGBPixelAccess> pixels(bitmap.CreatePixelAccess());
    ASSERT_NE(pixels, nullptr);
    pixels->SetPixel({3, 2}, {10, 20, 30});
    // Row 2 of 8 pixels and column 3, at four bytes each: 64 + 12 = byte 76. Rows run from the top
    // down.
    const unsigned char* p = bitmap.GetBits() + 2 * 8 * 4 + 3 * 4;
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    // SetPixel takes no alpha and writes the pixel as opaque.
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(pixels->GetPixel({3, 2}), (CRGBColor{10, 20, 30}));
    // cairo sees the written pixel: drawing the bitmap elsewhere carries it.
    pixels.reset();
    CDIBBitmap copy({8, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(copy.CreateDrawSurface());
    // The copy starts empty, so the colour found in it below can only have come through cairo's
    // view of the first bitmap.
    surface->GetSource().SetBitmap(bitmap, 0, 0, kExtendNone, kFilterNearest);
    surface->Paint();
    surface->Flush();
    EXPECT_EQ(StoredPixel(copy, 3, 2), (CStoredPixel{255, 10, 20, 30}));
}

TEST(Bitmap, PixelLayoutsOfEveryDepth)
{
    // Raw memory of each layout, four rows of width 5.
    std::vector<std::uint8_t> memory(4 * 32, 0);
    {
        // Each channel keeps its upper five bits: 255, 128 and 7 become 31, 16 and 0, and (31 <<
        // 10) | (16 << 5) is 0x7E00. Read back, 31 gives 248 and the blue of 7 is lost.
        TDIBPixelAccess<CDIB16BGRIterator> access(memory.data(), 5, 4);
        access.SetPixel({0, 0}, {255, 128, 7});
        // Five pixels take 10 bytes, padded to 12 so that rows start on multiples of four. Row 0
        // of the picture is the last one in memory.
        const std::size_t lastRow = 3 * 12; // rows bottom-up, (5 + 1) * 2 bytes each
        EXPECT_EQ(memory[lastRow] | (memory[lastRow + 1] << 8), 0x7E00);
        EXPECT_EQ(access.GetPixel({0, 0}), (CRGBColor{248, 128, 0}));
    }
    std::fill(memory.begin(), memory.end(), 0);
    {
        TDIBPixelAccess<CDIB8MonoIterator> access(memory.data(), 5, 4);
        access.SetPixel({1, 1}, {100, 50, 0});
        // Here rows run top-down, five bytes padded to 8, so row 1 starts at byte 8. One grey byte
        // stands for the pixel and comes back in all three channels.
        EXPECT_EQ(memory[8 + 1], 50) << "rows of 8 bytes";
        EXPECT_EQ(access.GetPixel({1, 1}), (CRGBColor{50, 50, 50}));
    }
    std::fill(memory.begin(), memory.end(), 0);
    {
        TDIBPixelAccess<CDIB24BGRIterator> access(memory.data(), 5, 4);
        // Fifteen bytes are padded to 16. Pixel (4, 1) then starts at 16 + 4 * 3 = 28, with blue
        // first.
        EXPECT_EQ(CDIB24BGRIterator::Stride(5), 16u);
        access.SetPixel({4, 1}, {1, 2, 3});
        EXPECT_EQ(memory[28], 3);
        EXPECT_EQ(memory[29], 2);
        EXPECT_EQ(memory[30], 1);
        EXPECT_EQ(access.GetPixel({4, 1}), (CRGBColor{1, 2, 3}));
    }
}

TEST(Bitmap, PointsOutsideTheBitmapNeitherReadNorWriteMemory)
{
    CDIBBitmap bitmap({4, 4}, 32);
    std::unique_ptr<IRGBPixelAccess> pixels(bitmap.CreatePixelAccess());
    // Covers one step past each edge and the ends of the int range. An x of INT_MAX times four
    // bytes overflows an int, so the bounds have to be tested before an offset is computed.
    const C2DPoint outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 4}, {std::numeric_limits<int>::max(), 0},
                                {0, std::numeric_limits<int>::min()}};
    for (const C2DPoint& point : outside) {
        pixels->SetPixel(point, {255, 255, 255});
        // A read outside gives black rather than an error, so callers cannot tell it from a black
        // pixel.
        EXPECT_EQ(pixels->GetPixel(point), (CRGBColor{0, 0, 0}));
    }
    // The 64 bytes are still zero, which also shows that a new bitmap starts cleared.
    for (int i = 0; i < 4 * 4 * 4; ++i)
        ASSERT_EQ(bitmap.GetBits()[i], 0) << "byte " << i;
}

TEST(Bitmap, OneBitBitmapsReadBlackAndWhiteLeastSignificantBitFirst)
{
    CDIBBitmap bitmap({10, 2}, 1);
    ASSERT_NE(bitmap.GetBits(), nullptr);
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 1);
    std::unique_ptr<IRGBPixelAccess> pixels(bitmap.CreatePixelAccess());
    ASSERT_NE(pixels, nullptr);
    // A bit is either on or off: the bright 200 sets it and the dark 20 leaves it clear.
    pixels->SetPixel({1, 0}, {255, 255, 255});
    pixels->SetPixel({9, 1}, {200, 200, 200});
    pixels->SetPixel({2, 0}, {20, 20, 20});
    // Pixel 1 is bit 1, or 0x02. Pixel 9 is bit 1 of the second byte of its row, and the second
    // row starts at byte 4 because ten bits are padded to 32.
    EXPECT_EQ(bitmap.GetBits()[0], 0x02);
    EXPECT_EQ(bitmap.GetBits()[4 + 1], 0x02) << "rows of 4 bytes";
    EXPECT_EQ(pixels->GetPixel({1, 0}), (CRGBColor{255, 255, 255}));
    EXPECT_EQ(pixels->GetPixel({0, 0}), (CRGBColor{0, 0, 0}));
    pixels.reset();
    // What cairo draws reads back in the same order.
    {
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        ASSERT_NE(surface, nullptr);
        // Covers just the pixel (3, 1), which is bit 3 of byte 4, hence 0x08. Pixel 9 of that row
        // lies in the next byte and does not disturb the comparison.
        surface->GetPath().Rectangle(3, 1, 1, 1);
        surface->FillPath();
        surface->Flush();
    }
    EXPECT_EQ(bitmap.GetBits()[4], 0x08);
    EXPECT_EQ(std::unique_ptr<IRGBPixelAccess>(bitmap.CreatePixelAccess())->GetPixel({3, 1}), (CRGBColor{255, 255, 255}));
    bitmap.Clear();
    EXPECT_EQ(bitmap.GetBits()[0], 0x02) << "clearing leaves 1-bit bitmaps alone";
}

TEST(Bitmap, SharesKeepTheNativeBitmapAlive)
{
    // Held by a plain pointer because it is deleted halfway through, before the shares made from
    // it.
    auto* first = new CSharedBitmap(CreateTopDownDIB({4, 4}, 32));
    std::unique_ptr<ISharedBitmap> second(first->CreateSharedBitmap());
    std::unique_ptr<ISharedBitmap> third(first->CreateSharedBitmap());
    // The first owner counts as well as the two shares.
    EXPECT_EQ(first->GetShareCount(), 3);
    std::unique_ptr<IRGBPixelAccess>(first->CreatePixelAccess())->SetPixel({1, 1}, {9, 8, 7});
    delete first;
    EXPECT_EQ(second->GetShareCount(), 2);
    // The pixel was written through the deleted share and is read through another, so the shares
    // use one memory and deleting the first did not free it.
    EXPECT_EQ(std::unique_ptr<IRGBPixelAccess>(third->CreatePixelAccess())->GetPixel({1, 1}), (CRGBColor{9, 8, 7}));
    EXPECT_EQ(second->GetHandle(), third->GetHandle());
}

TEST(Bitmap, ResizingMakesAFreshBitmapOnlyWhenTheSizeChanges)
{
    CDIBBitmap bitmap({10, 10}, 32);
    std::unique_ptr<IRGBPixelAccess>(bitmap.CreatePixelAccess())->SetPixel({2, 2}, {1, 2, 3});
    // Asking for the size it already has is a no-op: the pixel survives.
    bitmap.SetSize({10, 10});
    EXPECT_EQ(std::unique_ptr<IRGBPixelAccess>(bitmap.CreatePixelAccess())->GetPixel({2, 2}), (CRGBColor{1, 2, 3}));

    // One empty side empties the whole bitmap, and the size reads {0, 0} rather than {0, 10}. The
    // depth is kept, so a later SetSize can allocate in the same format.
    bitmap.SetSize({0, 10});
    EXPECT_EQ(bitmap.GetHandle(), nullptr);
    EXPECT_EQ(bitmap.GetBits(), nullptr);
    EXPECT_EQ(bitmap.GetSize(), (C2DSize{0, 0}));
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 32);
    EXPECT_EQ(bitmap.CreatePixelAccess(), nullptr);
    EXPECT_EQ(bitmap.CreateDrawSurface(), nullptr);

    bitmap.SetSize({10, 10});
    ASSERT_NE(bitmap.GetBits(), nullptr);
    // The new bitmap starts black; nothing is carried over from the one before.
    EXPECT_EQ(std::unique_ptr<IRGBPixelAccess>(bitmap.CreatePixelAccess())->GetPixel({2, 2}), (CRGBColor{0, 0, 0}));
}

TEST(Bitmap, SizesFromSkinsAreBoundedBeforeAllocating)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Sides are rounded first, so 0.4 becomes 0 and empties the size, while 99.6 x 20.2 gives 100
    // x 20. A side of 16384 is the largest allowed; 16385 is refused, not cut down. NaN and
    // infinity have to be caught before the cast to int, which is undefined for them.
    const struct {
        double width, height;
        C2DSize expected;
    } cases[] = {
        {0, 10, {}},        {-5, 10, {}},         {nan, 10, {}},         {10, nan, {}},
        {inf, 10, {}},      {1e9, 10, {}},        {10, -1e9, {}},        {0.4, 10, {}},
        {99.6, 20.2, {100, 20}}, {16384, 1, {16384, 1}}, {16385, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(BoundedBitmapSize(c.width, c.height), c.expected);
    }
    // Integer sizes that reach the allocation directly are refused there.
    EXPECT_EQ(CreateTopDownDIB({1000000000, 1000000000}, 32), nullptr);
    EXPECT_EQ(CreateTopDownDIB({-4, 4}, 32), nullptr);
    EXPECT_EQ(CreateTopDownDIB({4, 4}, 16), nullptr) << "no cairo format";
    // The constructor does not report the refusal; callers have to look at the handle.
    CDIBBitmap huge({20000, 20000}, 32);
    EXPECT_EQ(huge.GetHandle(), nullptr);
}

TEST(Bitmap, DepthsOfTheMadeBitmaps)
{
    // 24 bits are asked for but 32 are made, so code that walks the memory must go by
    // GetBitsPerPixel and not by the depth it asked for.
    const struct {
        int asked;
        int made;
    } cases[] = {{32, 32}, {24, 32}, {8, 8}, {1, 1}};
    for (const auto& c : cases) {
        CDIBBitmap bitmap({5, 3}, c.asked);
        ASSERT_NE(bitmap.GetHandle(), nullptr) << c.asked;
        EXPECT_EQ(bitmap.GetBitsPerPixel(), c.made);
        EXPECT_EQ(bitmap.GetSize(), (C2DSize{5, 3}));
    }
}

TEST(Bitmap, CairoBitmapReadsImageSurfaces)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 6, 3);
    CCairoBitmap bitmap(surface);
    // The test gives up its reference at once, so the bitmap must have taken one of its own.
    cairo_surface_destroy(surface);
    EXPECT_EQ(bitmap.GetSize(), (C2DSize{6, 3}));
    EXPECT_EQ(bitmap.GetBitsPerPixel(), 32) << "four bytes a pixel in memory";
    std::unique_ptr<IRGBPixelAccess> pixels(bitmap.CreatePixelAccess());
    ASSERT_NE(pixels, nullptr);
    // The last pixel of the last row, where a wrong stride or size would show.
    pixels->SetPixel({5, 2}, {10, 20, 30});
    EXPECT_EQ(pixels->GetPixel({5, 2}), (CRGBColor{10, 20, 30}));
    pixels.reset();

    // Both layouts take 16 bits, so the depth alone cannot decide; the cairo format has to be
    // looked at.
    cairo_surface_t* other = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, 4, 4);
    CCairoBitmap packed(other);
    cairo_surface_destroy(other);
    EXPECT_EQ(packed.CreatePixelAccess(), nullptr) << "5-6-5 pixels are not the 5-5-5 layout";
}

TEST(Bitmap, PngOfABitmapReadsBack)
{
    CDIBBitmap bitmap({3, 2}, 32);
    std::unique_ptr<IRGBPixelAccess>(bitmap.CreatePixelAccess())->SetPixel({2, 1}, {10, 20, 30});
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bitmap.png";
    ASSERT_TRUE(SaveBitmapAsPNG(bitmap, path.c_str()));
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    // cairo reports a failed load through the status of the surface it returns, never through a
    // null pointer.
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    CCairoBitmap back(read);
    cairo_surface_destroy(read);
    EXPECT_EQ(std::unique_ptr<IRGBPixelAccess>(back.CreatePixelAccess())->GetPixel({2, 1}), (CRGBColor{10, 20, 30}));

    // With no native bitmap there is nothing to write, and the save returns false. A path that
    // cannot be opened is reported in the same way.
    CBitmap empty;
    EXPECT_FALSE(SaveBitmapAsPNG(empty, path.c_str()));
    EXPECT_FALSE(SaveBitmapAsPNG(bitmap, "/nonexistent-folder/x.png"));
}
