/*
 * Decodes PNG bytes in memory into a premultiplied 32-bit bitmap with libpng. LoadPNGData checks
 * the signature and walks the chunks itself, then lets libpng pull the bytes through ReadPNGBytes.
 * The read and error callbacks share one CPNGSource on the stack of LoadPNGData, which has to
 * outlive the read structure. A libpng error is logged by PNGError and jumps back to the setjmp in
 * LoadPNGData, which frees what exists by then. Premultiplying comes last, when libpng has been
 * torn down.
 */
#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// libpng reports errors with longjmp: the frame below setjmp holds only plain data (no object with
// a destructor may be skipped), and what it allocates is released after the jump.

namespace Corvel::Graphics {

namespace {

struct CPNGSource {
    const unsigned char* data;
    std::size_t size;
    // Stays at or below size, which keeps the subtraction in ReadPNGBytes from wrapping.
    std::size_t offset;
    const char* name;
};

void ReadPNGBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<CPNGSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy runs only when enough bytes are left.
    if (length > source->size - source->offset)
        png_error(png, "the file ends early");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void PNGError(png_structp png, png_const_charp message)
{
    // The io pointer is set only by png_set_read_fn, so an error before that finds source null.
    auto* source = static_cast<CPNGSource*>(png_get_io_ptr(png));
    std::fprintf(stderr, "Corvel: Error: PNG image \"%s\" could not be read: %s\n", source ? source->name : "",
                 message ? message : "");
    // libpng requires that an error handler does not return to it.
    png_longjmp(png, 1);
}

void PNGWarning(png_structp, png_const_charp)
{
    // Warnings (unknown chunks, bad gamma) do not stop the load.
}

// Walks the chunks before libpng does: every chunk must lie inside the data (libpng allocates a
// chunk's claimed length before it finds out the file is shorter). Gives the bytes of image data.
bool ScanPNGChunks(const unsigned char* data, std::size_t size, std::size_t& imageDataBytes, const char* name)
{
    imageDataBytes = 0;
    std::size_t position = 8;
    // Besides its data a chunk has 12 bytes: length, type and checksum. A 13-byte chunk at
    // position 8 puts the next at 8 + 12 + 13 = 33. The condition also keeps size - position - 12
    // from wrapping.
    while (position + 12 <= size) {
        const std::uint32_t length = (std::uint32_t{data[position]} << 24) | (std::uint32_t{data[position + 1]} << 16) |
                                     (std::uint32_t{data[position + 2]} << 8) | data[position + 3];
        if (length > 0x7FFFFFFFu || length > size - position - 12) {
            std::fprintf(stderr, "Corvel: Error: PNG image \"%s\" could not be read: a chunk runs past the end\n", name);
            return false;
        }
        const unsigned char* type = data + position + 4;
        if (std::memcmp(type, "IDAT", 4) == 0)
            imageDataBytes += length;
        // The walk ends here, so bytes after the end chunk do not matter.
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        position += 12 + static_cast<std::size_t>(length);
    }
    std::fprintf(stderr, "Corvel: Error: PNG image \"%s\" could not be read: the file ends early\n", name);
    return false;
}

void PremultiplyRGBA(unsigned char* pixels, int width, int height, int stride, bool* hasAlpha)
{
    bool alpha = false;
    for (int y = 0; y < height; ++y) {
        auto* p = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
            alpha = alpha || a != 255;
            // Rounds to nearest: 201 at alpha 128 gives (25728 + 127) / 255 = 101. libpng delivers
            // red first; packed this way, the value lies in memory as blue, green, red, alpha on a
            // little-endian machine.
            const std::uint32_t value = (a << 24) | (((r * a + 127) / 255) << 16) | (((g * a + 127) / 255) << 8) |
                                        ((b * a + 127) / 255);
            std::memcpy(p, &value, 4);
        }
    }
    if (hasAlpha != nullptr)
        *hasAlpha = alpha;
}

} // namespace

NativeBitmap LoadPNGData(const unsigned char* data, std::size_t size, bool* hasAlpha, const char* name)
{
    CPNGSource source{data, size, 0, name ? name : ""};
    if (data == nullptr || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        std::fprintf(stderr, "Corvel: Error: \"%s\" is not a PNG image\n", source.name);
        return nullptr;
    }
    std::size_t imageDataBytes = 0;
    if (!ScanPNGChunks(data, size, imageDataBytes, source.name))
        return nullptr;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &PNGError, &PNGWarning);
    if (png == nullptr)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    // Bounds for hostile files: no image larger than the framework makes, no huge chunks.
    png_set_user_limits(png, kMaxBitmapDimension, kMaxBitmapDimension);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u * 1024u * 1024u);
    png_set_read_fn(png, &source, &ReadPNGBytes);

    // Both change after setjmp and are read after the jump; without volatile their values would be
    // indeterminate there.
    NativeBitmap volatile bitmap = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        if (bitmap != nullptr)
            Platform::ReleaseNativeBitmap(bitmap);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    // The refusal is already logged, so this jumps directly; png_error would log a second line.
    if (!WithinImagePixelBudget(width, height, source.name))
        png_longjmp(png, 1);
    // zlib expands at most about 1032 times: a file claiming more pixels than its data can hold is
    // refused before a bitmap of that size is made.
    if ((static_cast<std::uint64_t>(png_get_rowbytes(png, info)) + 1) * height >
        static_cast<std::uint64_t>(imageDataBytes) * 1032 + 1024)
        png_error(png, "too little image data for its size");
    // The requests from here on bring each color type to four 8-bit channels. They only take
    // effect through png_read_update_info, so they have to come before it.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (bitDepth < 8)
        png_set_packing(png);
    // Adds an opaque fourth byte where the image has no alpha channel; existing alpha is left
    // alone.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size now describes the converted output. Rows of another length would not fit the 4
    // bytes per pixel of the bitmap made next.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4)
        png_error(png, "unexpected row layout");
    bitmap = CreateTopDownDIB(C2DSize(static_cast<int>(width), static_cast<int>(height)), 32);
    if (bitmap == nullptr)
        png_error(png, "no bitmap of that size");
    unsigned char* pixels = GetBitmapPixels(bitmap);
    const int stride = GetBitmapStride(bitmap);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (rows == nullptr || pixels == nullptr)
        png_error(png, "out of memory");
    // The row pointers lead straight into the bitmap, so libpng decodes in place. It gets all rows
    // at once because an interlaced image visits them in several passes.
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = pixels + static_cast<std::size_t>(i) * stride;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    // No libpng call that could jump follows, so the cleanup is done here instead of in the error
    // branch.
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    PremultiplyRGBA(pixels, static_cast<int>(width), static_cast<int>(height), stride, hasAlpha);
    cairo_surface_mark_dirty(bitmap);
    return bitmap;
}

} // namespace Corvel::Graphics
