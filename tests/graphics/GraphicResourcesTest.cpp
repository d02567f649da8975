/*
 * Checks the image cache through its bookkeeping: after requests and purges the tests read entry
 * counts, byte totals, share counts and native handles, and a few stored pixels. Images come back
 * as raw pointers the caller owns, so CShare wraps them, and resetting one gives up that caller's
 * share while the cache may keep its own. Purges depend on those shares, so the order of resets
 * and purges inside a test is part of what it checks. The proxy test layers a second cache over a
 * global one and follows how entries leave both.
 */
#include "graphics/GraphicResources.h"

#include "graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Corvel::Graphics;
using Corvel::Core::C2DSize;

namespace {

std::string ResourceFixture(const char* name)
{
    return std::string(CORVEL_TEST_DATA_DIR) + "/" + name;
}

using CShare = std::unique_ptr<ISharedBitmap>;

} // namespace

TEST(GraphicResources, ScalesAreSeparateEntriesResampledFromScaleOne)
{
    CGraphicResourcesManager manager;
    const std::string path = ResourceFixture("interlaced.png");
    bool hasAlpha = true;
    // The flag starts as true and the fixture is opaque, so reading false afterwards proves that
    // the call wrote it.
    CShare doubled(manager.GetImage(path.c_str(), 2.0, &hasAlpha));
    ASSERT_NE(doubled, nullptr);
    EXPECT_FALSE(hasAlpha);
    EXPECT_EQ(doubled->GetSize(), C2DSize(32, 32));
    EXPECT_EQ(manager.GetImageEntryCount(), 2) << "the 2.0 entry is made from a cached 1.0 entry";
    CShare single(manager.GetImage(path.c_str(), 1.0, nullptr));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetSize(), C2DSize(16, 16));
    EXPECT_EQ(manager.GetImageEntryCount(), 2);
    // Both entries count at four bytes a pixel: 16 x 16 x 4 = 1024 and 32 x 32 x 4 = 4096,
    // together 5120.
    EXPECT_EQ(manager.GetImageBytes(), 16u * 16u * 4u + 32u * 32u * 4u);
    CShare again(manager.GetImage(path.c_str(), 2.0, nullptr));
    // A repeated request gives a new owner object over the same native bitmap, so the handles are
    // compared and not the pointers.
    EXPECT_EQ(again->GetHandle(), doubled->GetHandle());
    EXPECT_EQ(again->GetShareCount(), 3) << "the cache's share and two callers'";

    // Purge(false) keeps held entries; the 1.0 entry is held by `single`.
    again.reset();
    // Both callers' shares of the 2.0 image must be gone before Purge(false); with one left, that
    // entry would count as held and two entries would remain.
    doubled.reset();
    manager.Purge(false);
    EXPECT_EQ(manager.GetImageEntryCount(), 1);
    EXPECT_EQ(manager.GetImageBytes(), 16u * 16u * 4u);
    // Purge(true) drops everything while the caller's share stays drawable.
    manager.Purge(true);
    EXPECT_EQ(manager.GetImageEntryCount(), 0);
    EXPECT_EQ(manager.GetImageBytes(), 0u);
    // Reading a pixel after the full purge shows that `single` alone keeps the bitmap's memory
    // alive.
    EXPECT_EQ(CorvelTest::StoredPixel(*single, 0, 0), (CorvelTest::CStoredPixel{255, 255, 0, 0}));
}

TEST(GraphicResources, FailuresAreRememberedAsNullEntries)
{
    CGraphicResourcesManager manager;
    EXPECT_EQ(manager.GetImage("", 1.0, nullptr), nullptr);
    EXPECT_EQ(manager.GetImageEntryCount(), 0) << "an empty path caches nothing";
    const std::string missing = ResourceFixture("missing.png");
    EXPECT_EQ(manager.GetImage(missing.c_str(), 1.0, nullptr), nullptr);
    EXPECT_EQ(manager.GetImageEntryCount(), 1);
    // Nobody can hold a null entry, yet this purge, which drops unheld images, leaves it in place.
    manager.Purge(false);
    EXPECT_EQ(manager.GetImageEntryCount(), 1) << "null entries stay";
    // An opaque image has no alpha bitmap, cached as null.
    const std::string opaque = ResourceFixture("rgb-16bit.png");
    EXPECT_EQ(manager.GetAlphaBitmap(opaque.c_str(), 1.0), nullptr);
    EXPECT_EQ(manager.GetBitmapEntryCount(), 1);
    EXPECT_EQ(manager.GetAlphaBitmap(opaque.c_str(), 1.0), nullptr);
}

TEST(GraphicResources, DerivedBitmapsAndMasks)
{
    CGraphicResourcesManager manager;
    const std::string image = ResourceFixture("palette-trns.png");
    CShare alpha(manager.GetAlphaBitmap(image.c_str(), 1.0));
    ASSERT_NE(alpha, nullptr);
    // The three derived forms differ in depth: 8 bits a pixel for the alpha bitmap, 1 for the
    // monochrome one, 32 for the masked image read further down.
    EXPECT_EQ(alpha->GetBitsPerPixel(), 8);
    CShare mono(manager.GetMonochromeBitmap(image.c_str(), 1.0));
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->GetBitsPerPixel(), 1);
    std::unique_ptr<IRGBPixelAccess> bits(mono->CreatePixelAccess());
    ASSERT_NE(bits, nullptr);
    // A set bit reads back as white: pixel 0 of the fixture is opaque and gives 255, pixel 1 is
    // transparent and gives 0.
    EXPECT_EQ(bits->GetPixel({0, 0}), (CRGBColor{255, 255, 255}));
    EXPECT_EQ(bits->GetPixel({1, 0}), (CRGBColor{0, 0, 0})) << "the transparent pixel sets no bit";

    // A grey-scale mask: white keeps, black clears.
    const std::string mask = ResourceFixture("grey-1bit.png");
    const std::string rgb = ResourceFixture("rgb-16bit.png");
    bool hasAlpha = false;
    CShare masked(manager.GetMaskedImage(rgb.c_str(), mask.c_str(), 1.0, &hasAlpha));
    ASSERT_NE(masked, nullptr);
    EXPECT_TRUE(hasAlpha);
    // The mask's pixel 0 is black and its pixel 1 white, so the first pixel loses colour and alpha
    // together while the second keeps 10, 20, 30 at full alpha.
    EXPECT_EQ(CorvelTest::StoredPixel(*masked, 0, 0), (CorvelTest::CStoredPixel{0, 0, 0, 0}));
    EXPECT_EQ(CorvelTest::StoredPixel(*masked, 1, 0), (CorvelTest::CStoredPixel{255, 10, 20, 30}));
    // A missing mask gives the plain image, not cached under the masked key.
    const int entries = manager.GetImageEntryCount();
    const std::string missing = ResourceFixture("missing.png");
    CShare plain(manager.GetMaskedImage(rgb.c_str(), missing.c_str(), 1.0, &hasAlpha));
    ASSERT_NE(plain, nullptr);
    // The flag is still true from the masked call, so false here shows that it was written again
    // for the plain image.
    EXPECT_FALSE(hasAlpha);
    EXPECT_EQ(manager.GetImageEntryCount(), entries + 1) << "only the missing mask's null entry";
}

TEST(GraphicResources, ProxyDropsWhatItsSkinUsed)
{
    CGraphicResourcesManager global;
    const std::string path = ResourceFixture("rgba-half-alpha.png");
    CShare held;
    {
        CGraphicResourcesManagerProxy skin(global);
        bool hasAlpha = false;
        CShare first(skin.GetImage(path.c_str(), 1.0, &hasAlpha));
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(hasAlpha);
        CShare second(skin.GetImage(path.c_str(), 1.0, nullptr));
        EXPECT_EQ(second->GetHandle(), first->GetHandle());
        EXPECT_EQ(second->GetShareCount(), 3) << "proxy cache and two callers on one record";
        EXPECT_EQ(global.GetImageEntryCount(), 1);
        // This third share outlives the two resets below and stands for a caller that still uses
        // the image while its skin is being purged.
        held.reset(skin.GetImage(path.c_str(), 1.0, nullptr));
        first.reset();
        second.reset();
        skin.Purge(true);
        EXPECT_EQ(skin.GetImageEntryCount(), 0);
        EXPECT_EQ(global.GetImageEntryCount(), 1) << "still held through the caller's share";
        // Order matters: the purge above ran while this share existed and left the global entry
        // behind. Once the share is gone, the same purge lets the global cache drop it too.
        held.reset();
        skin.Purge(true);
        EXPECT_EQ(global.GetImageEntryCount(), 0);
        // Declared after the proxy, this share is destroyed before it at the end of the block, so
        // no caller holds the image when the proxy goes.
        CShare again(skin.GetImage(path.c_str(), 1.0, nullptr));
        EXPECT_EQ(global.GetImageEntryCount(), 1);
    }
    EXPECT_EQ(global.GetImageEntryCount(), 0) << "destroying the proxy lets the global cache drop it";
}

TEST(GraphicResources, OverLimitPurgesUnheldEntries)
{
    CGraphicResourcesManager manager;
    const std::string a = ResourceFixture("interlaced.png");
    const std::string b = ResourceFixture("rgb-16bit.png");
    CShare held(manager.GetImage(a.c_str(), 1.0, nullptr));
    // Deleting the returned object at once gives up the caller's share, which leaves an entry that
    // the cache alone holds.
    delete manager.GetImage(b.c_str(), 1.0, nullptr);
    // The limit of 1048576 bytes is far above the 1024 bytes of the first image, and both entries
    // stay.
    manager.SetMemoryLimit(1u << 20);
    manager.PurgeIfOverLimit();
    EXPECT_EQ(manager.GetImageEntryCount(), 2);
    // With a limit of zero any cached pixel is too much. The unheld entry goes, but the held one
    // stays even though its bytes still exceed the limit.
    manager.SetMemoryLimit(0);
    manager.PurgeIfOverLimit();
    EXPECT_EQ(manager.GetImageEntryCount(), 1);
}

TEST(GraphicResources, SVGIsRenderedAtEachScale)
{
    CGraphicResourcesManager manager;
    const std::string svg = ResourceFixture("shapes.svg");
    CShare doubled(manager.GetImage(svg.c_str(), 2.0, nullptr));
    ASSERT_NE(doubled, nullptr);
    // The picture is 40 x 30 at scale one, hence 80 x 60 here. A raster image at 2.0 would have
    // left a second entry for scale one.
    EXPECT_EQ(doubled->GetSize(), C2DSize(80, 60));
    EXPECT_EQ(manager.GetImageEntryCount(), 1) << "rendered afresh, not resampled";
}
