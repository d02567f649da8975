/*
 * Turns image bytes into native bitmaps and wraps bitmaps in shared views. LoadImageFile picks a
 * decoder by extension; the PNG and BMP paths first read the whole file through
 * ReadImageFileBytes, so their decoders work on memory alone. The BMP decoder checks header, size,
 * pixel budget, pixel data and palette in that order before it makes a bitmap, then writes
 * premultiplied rows from the top down. CImage and CSharedImage copy no pixels: each holds a share
 * of a handle and releases it when destroyed.
 */
#include "graphics/ImageLoading.h"

#include "graphics/Bitmap.h"
#include "graphics/CairoDrawSurface.h"
#include "graphics/DeviceBridge.h"

#include "platform/files/Files.h"

#include <cairo.h>

#include <algorithm>
#include <climits>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::Graphics {

bool ReadImageFileBytes(const char* path, std::size_t maxBytes, std::string& bytes)
{
    bytes.clear();
    if (path == nullptr || *path == '\0')
        return false;
    // Outcome and log text in one: null means success, anything else ends the sentence printed
    // below.
    const char* problem = nullptr;
    // The limit is capped at INT64_MAX before the cast, because a larger size_t would come out
    // negative.
    switch (Platform::ReadRegularFile(path, static_cast<std::int64_t>(std::min<std::size_t>(maxBytes, INT64_MAX)), bytes)) {
    case Platform::EFileReadResult::kRead:
        if (bytes.empty())
            problem = "is empty";
        break;
    case Platform::EFileReadResult::kMissing: problem = "does not exist"; break;
    case Platform::EFileReadResult::kNotRegular: problem = "is not a regular file"; break;
    case Platform::EFileReadResult::kTooLarge: problem = "is too large"; break;
    case Platform::EFileReadResult::kFailed: problem = "could not be read"; break;
    }
    if (problem == nullptr)
        return true;
    std::fprintf(stderr, "Corvel: Error: the image file \"%s\" %s\n", path, problem);
    bytes.clear();
    return false;
}

bool WithinImagePixelBudget(std::int64_t width, std::int64_t height, const char* name)
{
    // Only the upper limit is judged here, so sizes that are not positive pass; LoadBMPData
    // rejects those itself beforehand. The limit is inclusive: 8192 x 8192 is exactly 67108864
    // pixels and passes, 8192 x 8193 does not.
    if (width <= 0 || height <= 0 || width * height <= kMaxImagePixels)
        return true;
    std::fprintf(stderr,
                 "Corvel: Error: the image \"%s\" of %lld x %lld pixels exceeds the budget of %lld pixels per image\n",
                 name ? name : "", static_cast<long long>(width), static_cast<long long>(height),
                 static_cast<long long>(kMaxImagePixels));
    return false;
}

namespace {

// Gives the extension with its dot and its ASCII letters lowered: "art/Logo.PNG" gives ".png". A
// dot before the last slash belongs to a directory, so "skin.v2/logo" gives an empty string. path
// must not be null.
std::string LowerExtension(const char* path)
{
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot == nullptr || (slash != nullptr && slash > dot))
        return {};
    std::string extension(dot);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// ---------------------------------------------------------------------------------------------
// BMP

class CBMPReader {
public:
    CBMPReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    // The length is compared with what remains after offset instead of being added to it, so huge
    // values from a file cannot wrap around. With 100 bytes, offset 60 and length 50 fail because
    // only 40 remain.
    bool Has(std::size_t offset, std::size_t length) const { return offset <= m_size && length <= m_size - offset; }
    // U16 and U32 read little-endian and check no bounds: the caller has to ask Has for the range
    // first.
    std::uint32_t U16(std::size_t o) const { return m_data[o] | (m_data[o + 1] << 8); }
    std::uint32_t U32(std::size_t o) const
    {
        return m_data[o] | (m_data[o + 1] << 8) | (m_data[o + 2] << 16) | (static_cast<std::uint32_t>(m_data[o + 3]) << 24);
    }
    const unsigned char* At(std::size_t o) const { return m_data + o; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

// The value of a bit-field mask scaled to 8 bits.
unsigned MaskedChannel(std::uint32_t pixel, std::uint32_t mask)
{
    // Without this, the search for the lowest set bit would find none and shift past bit 31.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    // Adding half of max rounds to nearest. Mask 0x03E0 with pixel 0x0200 has shift 5 and 5 bits,
    // so value 16 of 31 gives (4080 + 15) / 31 = 132. Wide masks need the 64-bit product.
    return static_cast<unsigned>((static_cast<std::uint64_t>(value) * 255 + max / 2) / max);
}

// Always returns false; callers use the comma operator to log and give null in one expression.
bool BMPFailure(const char* name, const char* reason)
{
    std::fprintf(stderr, "Corvel: Error: BMP image \"%s\" could not be read: %s\n", name, reason);
    return false;
}

} // namespace

NativeBitmap LoadBMPData(const unsigned char* data, std::size_t size, bool* hasAlpha, const char* name)
{
    name = name ? name : "";
    const CBMPReader in(data, data ? size : 0);
    // The 18 bytes cover the 14-byte file header and the header size field after it, both read
    // next. The number is "BM" in little-endian order.
    if (!in.Has(0, 18) || in.U16(0) != 0x4D42) {
        BMPFailure(name, "not a Windows bitmap");
        return nullptr;
    }
    const std::uint32_t pixelOffset = in.U32(10);
    const std::uint32_t headerSize = in.U32(14);
    const std::size_t header = 14;
    std::int64_t width = 0;
    std::int64_t height = 0;
    unsigned bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::size_t paletteOffset = 0;
    std::size_t paletteEntrySize = 4;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    if (headerSize == 12) {
        if (!in.Has(header, 12))
            return BMPFailure(name, "truncated header"), nullptr;
        width = in.U16(header + 4);
        height = static_cast<std::int16_t>(in.U16(header + 6));
        bitCount = in.U16(header + 10);
        paletteOffset = header + 12;
        paletteEntrySize = 3;
    } else if (headerSize >= 40 && headerSize <= 4096) {
        // With the whole claimed header present, the fixed offsets read below need no checks of
        // their own.
        if (!in.Has(header, headerSize))
            return BMPFailure(name, "truncated header"), nullptr;
        width = static_cast<std::int32_t>(in.U32(header + 4));
        height = static_cast<std::int32_t>(in.U32(header + 8));
        bitCount = in.U16(header + 14);
        compression = in.U32(header + 16);
        colorsUsed = in.U32(header + 32);
        paletteOffset = header + headerSize;
        if (compression == 3 || compression == 6) {
            // The masks start 40 bytes into the header either way: a longer header contains them,
            // while after a 40-byte one they follow it and push the palette back.
            std::size_t maskOffset = header + 40;
            const int maskCount = compression == 6 || headerSize >= 56 ? 4 : 3;
            if (headerSize == 40)
                paletteOffset += 12;
            if (!in.Has(maskOffset, maskCount * 4u))
                return BMPFailure(name, "truncated bit fields"), nullptr;
            for (int i = 0; i < maskCount; ++i)
                masks[i] = in.U32(maskOffset + 4u * i);
        } else if (headerSize >= 56 && compression == 0 && bitCount == 32) {
            masks[3] = in.U32(header + 52);
        }
    } else {
        return BMPFailure(name, "unknown header"), nullptr;
    }
    if (compression != 0 && compression != 3 && compression != 6)
        return BMPFailure(name, "compressed bitmaps are not supported"), nullptr;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return BMPFailure(name, "unsupported depth"), nullptr;
    if ((compression == 3 || compression == 6) && bitCount != 16 && bitCount != 32)
        return BMPFailure(name, "bit fields need 16 or 32 bits"), nullptr;
    const bool topDown = height < 0;
    // Negated in 64 bits, so that even the lowest 32-bit height becomes a positive row count for
    // the bounds check.
    const std::int64_t rows = topDown ? -height : height;
    if (width < 1 || rows < 1 || width > kMaxBitmapDimension || rows > kMaxBitmapDimension)
        return BMPFailure(name, "size out of bounds"), nullptr;
    if (!WithinImagePixelBudget(width, rows, name))
        return nullptr;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, rounded up to 3 words, so 12
    // bytes instead of 9.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    // Checked once for the whole pixel area; the loops below index the rows without further
    // checks.
    if (!in.Has(pixelOffset, stride * static_cast<std::size_t>(rows)))
        return BMPFailure(name, "truncated pixels"), nullptr;
    std::uint32_t paletteSize = 0;
    if (bitCount <= 8) {
        // A count of 0, or one above what the depth can index, means the full table: 16 entries at
        // 4 bits.
        paletteSize = colorsUsed == 0 || colorsUsed > (1u << bitCount) ? (1u << bitCount) : colorsUsed;
        if (!in.Has(paletteOffset, paletteSize * paletteEntrySize))
            return BMPFailure(name, "truncated palette"), nullptr;
    }
    // Without bit fields, a 16-bit pixel holds 5 bits each of red, green and blue, and its top bit
    // is ignored.
    if (bitCount == 16 && compression == 0) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }

    NativeBitmap bitmap = CreateTopDownDIB(C2DSize(static_cast<int>(width), static_cast<int>(rows)), 32);
    unsigned char* pixels = GetBitmapPixels(bitmap);
    if (pixels == nullptr) {
        Platform::ReleaseNativeBitmap(bitmap);
        return nullptr;
    }
    const int outStride = GetBitmapStride(bitmap);
    const bool straightAlpha = bitCount == 32 && (compression == 0 || masks[3] != 0);
    bool anyAlpha = false;
    bool anyNonZeroAlpha = false;
    for (std::int64_t y = 0; y < rows; ++y) {
        // The output is top-down, so a bottom-up file is read from its last stored row: with 10
        // rows, y 0 takes stored row 9.
        const unsigned char* row = in.At(pixelOffset + stride * static_cast<std::size_t>(topDown ? y : rows - 1 - y));
        unsigned char* out = pixels + static_cast<std::size_t>(y) * outStride;
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            unsigned r = 0, g = 0, b = 0, a = 255;
            if (bitCount <= 8) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits and x 3, bit is
                // 12: byte 1 and shift 8 - 4 - 4 = 0, the low half.
                const std::size_t bit = static_cast<std::size_t>(x) * bitCount;
                const unsigned shift = 8 - bitCount - (bit % 8);
                const unsigned index = (row[bit / 8] >> shift) & ((1u << bitCount) - 1u);
                // An index beyond a shortened palette reads no entry and stays opaque black.
                if (index < paletteSize) {
                    const unsigned char* entry = in.At(paletteOffset + index * paletteEntrySize);
                    b = entry[0];
                    g = entry[1];
                    r = entry[2];
                }
            } else if (bitCount == 24) {
                const unsigned char* p = row + x * 3;
                b = p[0];
                g = p[1];
                r = p[2];
            } else if (bitCount == 16) {
                const std::uint32_t v = row[x * 2] | (row[x * 2 + 1] << 8);
                r = MaskedChannel(v, masks[0]);
                g = MaskedChannel(v, masks[1]);
                b = MaskedChannel(v, masks[2]);
            } else {
                const unsigned char* p = row + x * 4;
                const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
                if (compression == 0) {
                    b = p[0];
                    g = p[1];
                    r = p[2];
                    a = p[3];
                } else {
                    r = MaskedChannel(v, masks[0]);
                    g = MaskedChannel(v, masks[1]);
                    b = MaskedChannel(v, masks[2]);
                    a = masks[3] != 0 ? MaskedChannel(v, masks[3]) : 255;
                }
            }
            anyAlpha = anyAlpha || a != 255;
            anyNonZeroAlpha = anyNonZeroAlpha || a != 0;
            // Premultiplies and drops the fraction: 200 at alpha 128 gives 25600 / 255 = 100.
            out[0] = static_cast<unsigned char>(b * a / 255);
            out[1] = static_cast<unsigned char>(g * a / 255);
            out[2] = static_cast<unsigned char>(r * a / 255);
            out[3] = static_cast<unsigned char>(a);
        }
    }
    // Many writers leave the fourth byte of 32-bit pixels at 0: such a file is opaque, not empty.
    if (straightAlpha && !anyNonZeroAlpha) {
        // The first pass multiplied each color by alpha 0, so the colors have to come from the
        // file's rows again.
        for (std::int64_t y = 0; y < rows; ++y) {
            const unsigned char* row = in.At(pixelOffset + stride * static_cast<std::size_t>(topDown ? y : rows - 1 - y));
            unsigned char* out = pixels + static_cast<std::size_t>(y) * outStride;
            for (std::int64_t x = 0; x < width; ++x) {
                std::memcpy(out + x * 4, row + x * 4, 3);
                out[x * 4 + 3] = 255;
            }
        }
        anyAlpha = false;
    }
    // The pixels were written directly, and cairo has to be told before it draws from the surface.
    cairo_surface_mark_dirty(bitmap);
    if (hasAlpha != nullptr)
        *hasAlpha = straightAlpha && anyAlpha;
    return bitmap;
}

namespace {

using DataLoader = NativeBitmap (*)(const unsigned char* data, std::size_t size, bool* hasAlpha, const char* name);

// Passes the path on as the name for the log. The bytes are gone on return, so a loader must not
// keep pointers into them; both loaders used here decode into a bitmap of its own memory.
NativeBitmap LoadFileWith(DataLoader loader, const char* path, bool* hasAlpha)
{
    std::string bytes;
    if (!ReadImageFileBytes(path, kMaxImageFileBytes, bytes)) {
        if (hasAlpha != nullptr)
            *hasAlpha = false;
        return nullptr;
    }
    return loader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hasAlpha, path);
}

} // namespace

NativeBitmap LoadBMPFile(const char* path, bool* hasAlpha)
{
    return LoadFileWith(&LoadBMPData, path, hasAlpha);
}

NativeBitmap LoadPNGFile(const char* path, bool* hasAlpha)
{
    return LoadFileWith(&LoadPNGData, path, hasAlpha);
}

NativeBitmap LoadImageFile(const char* path, bool* hasAlpha, std::string* refusal)
{
    if (path == nullptr || *path == '\0')
        return nullptr;
    const std::string extension = LowerExtension(path);
    if (extension == ".png")
        return LoadPNGFile(path, hasAlpha);
    if (extension == ".svg")
        return RenderSVGFile(path, 1.0, hasAlpha, refusal);
    // A name without an extension ends up here too; the signature check in LoadBMPData turns other
    // content away.
    return LoadBMPFile(path, hasAlpha);
}

// A null shared still gets a handle, one around no bitmap, so the other methods use m_shared
// without a null check.
CImage::CImage(CSharedHandle* shared) : m_shared(shared ? shared->AddShare() : NewBitmapHandle(nullptr)) {}

CImage::CImage(NativeBitmap handle) : m_shared(NewBitmapHandle(handle)) {}

CImage::~CImage()
{
    m_shared->Release();
}

NativeBitmap CImage::GetHandle() const
{
    return static_cast<NativeBitmap>(m_shared->GetHandle());
}

NativeBitmap CImage::GetHandle()
{
    return static_cast<NativeBitmap>(m_shared->GetHandle());
}

Core::C2DSize CImage::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

int CImage::GetBitsPerPixel() const
{
    return GetBitmapBitsPerPixel(GetHandle());
}

ISharedImage* CSharedImage::CreateSharedImage() const
{
    // m_shared selects the constructor that adds a share, so the two views can be destroyed in
    // either order.
    return new CSharedImage(m_shared);
}

ISharedImage* CSharedImage::CreateSharedImage()
{
    return new CSharedImage(m_shared);
}

int CSharedImage::GetShareCount() const
{
    return m_shared->GetShareCount();
}

} // namespace Corvel::Graphics
