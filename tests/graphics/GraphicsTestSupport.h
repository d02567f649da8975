#pragma once

// Reading drawn pixels back, and PNG snapshots of what a test drew for a developer to look at:
// set CORVEL_TEST_SNAPSHOTS to a folder and each snapshot goes there as <name>.png.

#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

namespace CorvelTest {

// A 32-bit pixel as stored: premultiplied, blue, green, red, alpha in memory.
struct CStoredPixel {
    int alpha = 0;
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const CStoredPixel& other) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CStoredPixel& p)
{
    return out << "(a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue << ")";
}

inline CStoredPixel StoredPixel(const Corvel::Graphics::IBitmap& bitmap, int x, int y)
{
    const unsigned char* bits = bitmap.GetBits();
    const int stride = Corvel::Graphics::GetBitmapStride(bitmap.GetHandle());
    if (bits == nullptr || bitmap.GetBitsPerPixel() != 32 || x < 0 || y < 0 || x >= bitmap.GetSize().width ||
        y >= bitmap.GetSize().height)
        return {-1, -1, -1, -1};
    const unsigned char* p = bits + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    return {p[3], p[2], p[1], p[0]};
}

// Each channel within tolerance of the expected one.
inline bool IsNear(const CStoredPixel& actual, const CStoredPixel& expected, int tolerance = 1)
{
    return std::abs(actual.alpha - expected.alpha) <= tolerance && std::abs(actual.red - expected.red) <= tolerance &&
           std::abs(actual.green - expected.green) <= tolerance && std::abs(actual.blue - expected.blue) <= tolerance;
}

inline void Snapshot(const Corvel::Graphics::IBitmap& bitmap, const char* name)
{
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        Corvel::Graphics::SaveBitmapAsPNG(bitmap, (std::string(folder) + "/" + name + ".png").c_str());
}

} // namespace CorvelTest
