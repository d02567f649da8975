#pragma once

// Image files into native bitmaps: PNG through libpng, SVG through librsvg at any scale, BMP
// through a bounded reader of ours; and IImage, the read-only view a bitmap hands out. Every file
// is untrusted: a damaged, truncated or oversized one gives null and one log line, never a crash. Loaded bitmaps are 32-bit top-down premultiplied
// blue, green, red, alpha in memory; has-alpha (may be null) tells whether any pixel is not opaque.

#include "core/Geometry.h"
#include "graphics/SharedHandle.h"
#include "platform/windowing/DeviceContext.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvel::Graphics {

using Platform::NativeBitmap;

class IDrawSurface;

// The largest image file read into memory.
inline constexpr std::size_t kMaxImageFileBytes = 256u * 1024u * 1024u;
// The most pixels one decoded image may hold (256 MB of 32-bit pixels): a small compressed file
// may claim a huge picture, whose pixels are what costs memory.
inline constexpr std::int64_t kMaxImagePixels = 64ll * 1024 * 1024;
// The most pixels the images of one skin may hold together.
inline constexpr std::int64_t kMaxSkinImagePixels = 128ll * 1024 * 1024;

// By the lower-cased extension: ".png", ".svg" (scale 1), anything else the BMP reader. Null for a
// null or empty path (has-alpha untouched). An image refused for what it would cost to render (an
// SVG too large, or whose filters would take too long) also gives its reason in refusal.
NativeBitmap LoadImageFile(const char* path, bool* hasAlpha, std::string* refusal = nullptr);
// has-alpha false when the file cannot be opened.
NativeBitmap LoadPNGFile(const char* path, bool* hasAlpha);
// The same from bytes in memory; name is only for the log.
NativeBitmap LoadPNGData(const unsigned char* data, std::size_t size, bool* hasAlpha, const char* name);
// Windows bitmaps (1, 4, 8, 24 and 32 bits, uncompressed or bit fields); 32-bit files are
// premultiplied and report alpha, the others are made opaque 32-bit bitmaps.
NativeBitmap LoadBMPFile(const char* path, bool* hasAlpha);
NativeBitmap LoadBMPData(const unsigned char* data, std::size_t size, bool* hasAlpha, const char* name);

// A read-only view of a native bitmap that a bitmap hands out.
class IImage {
public:
    virtual NativeBitmap GetHandle() const = 0;
    virtual NativeBitmap GetHandle() = 0;
    virtual Core::C2DSize GetSize() const = 0;
    virtual int GetBitsPerPixel() const = 0;
    virtual ~IImage() = default;
};

class ISharedImage : public virtual IImage {
public:
    virtual ISharedImage* CreateSharedImage() const = 0;
    virtual ISharedImage* CreateSharedImage() = 0;
    // The live shares of the native bitmap, bitmaps sharing it included.
    virtual int GetShareCount() const = 0;
};

// Holds one share of its native bitmap.
class CImage : public virtual IImage {
public:
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    NativeBitmap GetHandle() const override;
    NativeBitmap GetHandle() override;
    Core::C2DSize GetSize() const override;
    int GetBitsPerPixel() const override;

protected:
    // Takes a share of shared; null gives an empty owning one.
    explicit CImage(CSharedHandle* shared);
    // Owns handle (may be null).
    explicit CImage(NativeBitmap handle);

    CSharedHandle* m_shared;
};

class CSharedImage : public CImage, public virtual ISharedImage {
public:
    // A new share of shared (null gives an empty owning one).
    explicit CSharedImage(CSharedHandle* shared) : CImage(shared) {}
    // Owns handle (may be null).
    explicit CSharedImage(NativeBitmap handle) : CImage(handle) {}

    ISharedImage* CreateSharedImage() const override;
    ISharedImage* CreateSharedImage() override;
    int GetShareCount() const override;
};

// A parsed SVG document that draws itself on a surface in the surface's transform and clip.
class IConstSVGImage {
public:
    // The document's size in pixels, 0 without a document.
    virtual double GetWidth() const = 0;
    virtual double GetHeight() const = 0;
    virtual void Draw(IDrawSurface& surface) const = 0;
    virtual ~IConstSVGImage() = default;
};

// Null for null text or a document librsvg rejects (logged). Missing xmlns and xmlns:xlink
// declarations of the root are added.
IConstSVGImage* CreateSVGImage(const char* text);
// The document at scale pixels per unit, its size rounded half away from zero; null below one
// pixel, beyond the bitmap bounds, or when its filters, layers, shapes drawn again and text would
// take librsvg too long over that many pixels or hold too much memory, however its style sheets and
// references reach them, when the font library cannot draw its text at that scale, or when it
// would draw what its text does not show (the reason in refusal too). has-alpha is always set true. An SVG image drawn on a surface is held to the same bound
// over its own area in pixels of the surface (librsvg filters all of it, whatever the clip), and
// draws nothing past it.
NativeBitmap RenderSVGFile(const char* path, double scale, bool* hasAlpha, std::string* refusal = nullptr);

// Reads a whole regular file of 1 to maxBytes bytes; false (logged) when it cannot be read, is
// empty or larger, or is no regular file (a FIFO or device is refused without blocking or reading).
bool ReadImageFileBytes(const char* path, std::size_t maxBytes, std::string& bytes);
// False (logged, naming the image) when width x height exceeds kMaxImagePixels.
bool WithinImagePixelBudget(std::int64_t width, std::int64_t height, const char* name);

} // namespace Corvel::Graphics
