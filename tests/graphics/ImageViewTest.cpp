/*
 * Checks that an image view and the bitmap it came from share one native bitmap through a common
 * count. Owners are dropped one by one while the count and the pixels are watched, and further
 * tests cover images with nothing behind them and an image handed a native bitmap directly.
 */
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel::Graphics;

TEST(ImageView, SharesTheBitmapsNativeBitmapUntilTheLastShareGoes)
{
    auto bitmap = std::make_unique<CSharedBitmap>(CreateTopDownDIB({7, 5}, 32));
    const NativeBitmap handle = bitmap->GetHandle();
    ASSERT_NE(handle, nullptr);

    std::unique_ptr<IImage> image(bitmap->CreateImage());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetHandle(), handle);
    EXPECT_EQ(image->GetSize(), (Corvel::Core::C2DSize{7, 5}));
    EXPECT_EQ(image->GetBitsPerPixel(), 32);

    auto* shared = dynamic_cast<ISharedImage*>(image.get());
    ASSERT_NE(shared, nullptr);
    // The bitmap itself holds one share, so bitmap plus image make 2, and the copy below makes 3.
    EXPECT_EQ(shared->GetShareCount(), 2);
    std::unique_ptr<ISharedImage> copy(shared->CreateSharedImage());
    EXPECT_EQ(copy->GetShareCount(), 3);
    EXPECT_EQ(bitmap->GetShareCount(), 3);

    // The bitmap and the first image go; the copy still sees live pixels.
    bitmap.reset();
    image.reset();
    EXPECT_EQ(copy->GetShareCount(), 1);
    EXPECT_EQ(copy->GetHandle(), handle);
    EXPECT_EQ(GetBitmapSize(copy->GetHandle()), (Corvel::Core::C2DSize{7, 5}));
}

TEST(ImageView, EmptyImagesAnswerNothing)
{
    // The cast picks the overload, because the constructor also takes a native bitmap.
    CSharedImage empty(static_cast<CSharedHandle*>(nullptr));
    EXPECT_EQ(empty.GetHandle(), nullptr);
    EXPECT_EQ(empty.GetSize(), (Corvel::Core::C2DSize{0, 0}));
    EXPECT_EQ(empty.GetBitsPerPixel(), 0);
    std::unique_ptr<ISharedImage> copy(empty.CreateSharedImage());
    EXPECT_EQ(copy->GetShareCount(), 2);

    CDIBBitmap noPixels({0, 0}, 32);
    // A bitmap of zero size still yields an image object; just its handle is null.
    std::unique_ptr<IImage> image(noPixels.CreateImage());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetHandle(), nullptr);
}

TEST(ImageView, OwnsANativeBitmapItIsGiven)
{
    // Leak-checked under ASan: the last share deletes the owned bitmap.
    CSharedImage image(CreateTopDownDIB({3, 2}, 8));
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(image.GetShareCount(), 1);
}
