#pragma once

// Bitmaps: the framework's view of a native bitmap (a cairo surface, platform/DeviceContext.h) with
// its size, depth and pixels, a draw surface on it and per-pixel access. Shared bitmaps hand out
// cheap copies of one native bitmap, which lives as long as any copy.
//
// Pixels are 32-bit top-down premultiplied blue, green, red, alpha in memory (cairo's ARGB32 on
// x86-64); 24-bit bitmaps are made 32-bit; 8-bit bitmaps are grey (alpha) bytes and 1-bit ones
// rows of bits, least significant first (cairo's A8 and A1).

#include "core/Geometry.h"
#include "graphics/DrawSurface.h"
#include "graphics/PixelAccess.h"
#include "graphics/SharedHandle.h"
#include "platform/windowing/DeviceContext.h"

#include <cairo.h>

namespace Corvel::Graphics {

using Core::C2DSize;
using Platform::NativeBitmap;

// The largest width or height of a bitmap the framework makes.
inline constexpr int kMaxBitmapDimension = 16384;

// A bitmap size from scaled skin dimensions, rounded to whole pixels: 0 x 0 when either is NaN,
// infinite, below one pixel after rounding or above kMaxBitmapDimension (the last is logged).
C2DSize BoundedBitmapSize(double width, double height);

class IImage;

// A new record with one share of handle (may be null), which it owns.
CSharedHandle* NewBitmapHandle(NativeBitmap handle);

class IBitmap {
public:
    virtual NativeBitmap GetHandle() const = 0;
    virtual C2DSize GetSize() const = 0;
    virtual int GetBitsPerPixel() const = 0;
    // The first pixel, rows top-down; null without accessible pixels.
    virtual const unsigned char* GetBits() const = 0;
    virtual unsigned char* GetBits() = 0;
    virtual IDrawSurface* CreateDrawSurface() const = 0;
    // A new surface drawing into the bitmap, for the caller; null when none can be made.
    virtual IDrawSurface* CreateDrawSurface() = 0;
    // Every pixel byte to 0 (1-bit bitmaps stay as they are).
    virtual void Clear() = 0;
    // A new image view sharing the native bitmap, for the caller; null when none can be made.
    virtual IImage* CreateImage() = 0;
    virtual IRGBPixelAccess* CreatePixelAccess() const = 0;
    // A new pixel access for the caller, null without pixels or for a depth it cannot read. It must
    // not outlive the bitmap; drawing on the bitmap meanwhile is seen by it.
    virtual IRGBPixelAccess* CreatePixelAccess() = 0;
    virtual ~IBitmap() = default;
};

class ISharedBitmap : public virtual IBitmap {
public:
    virtual ISharedBitmap* CreateSharedBitmap() const = 0;
    virtual ISharedBitmap* CreateSharedBitmap() = 0;
    // The live shares of the native bitmap; 1 means this one alone.
    virtual int GetShareCount() const = 0;
};

class CBitmap : public virtual IBitmap {
public:
    // Owns handle (may be null).
    explicit CBitmap(NativeBitmap handle = nullptr);
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Owns handle from now on; the previous share is released.
    virtual void Attach(NativeBitmap handle);

    NativeBitmap GetHandle() const override;
    C2DSize GetSize() const override;
    int GetBitsPerPixel() const override;
    const unsigned char* GetBits() const override;
    unsigned char* GetBits() override;
    IDrawSurface* CreateDrawSurface() const override;
    IDrawSurface* CreateDrawSurface() override;
    void Clear() override;
    IImage* CreateImage() override;
    IRGBPixelAccess* CreatePixelAccess() const override;
    IRGBPixelAccess* CreatePixelAccess() override;

protected:
    // Takes a share of shared.
    explicit CBitmap(CSharedHandle* shared);

    CSharedHandle* m_shared;
};

class CSharedBitmap : public CBitmap, public virtual ISharedBitmap {
public:
    explicit CSharedBitmap(NativeBitmap handle = nullptr) : CBitmap(handle) {}
    // A new share of shared.
    explicit CSharedBitmap(CSharedHandle* shared) : CBitmap(shared) {}

    ISharedBitmap* CreateSharedBitmap() const override;
    ISharedBitmap* CreateSharedBitmap() override;
    int GetShareCount() const override;
};

// The framework's own offscreen bitmap of a size and depth (32, 8 or 1; 24 gives 32).
class CDIBBitmap : public CSharedBitmap {
public:
    CDIBBitmap(const C2DSize& size, int bitsPerPixel);

    int GetBitsPerPixel() const override;
    // A new zeroed bitmap when the size changes, none for a size that is not positive.
    void SetSize(const C2DSize& size);

private:
    int m_bitsPerPixel;
};

// A view of a native bitmap that may belong to someone else.
class CBitmapAdapter : public CBitmap {
public:
    explicit CBitmapAdapter(NativeBitmap handle) : CBitmap(handle) {}
    // The native bitmap taken out; the caller owns it.
    virtual NativeBitmap Detach();
    // The last release then leaves the native bitmap alone.
    void Disown() { m_shared->Disown(); }
};

// A view of a cairo image surface, which on this platform is a native bitmap: it keeps a reference
// of its own while it lives.
class CCairoBitmap : public CBitmap {
public:
    explicit CCairoBitmap(cairo_surface_t* surface);
};

} // namespace Corvel::Graphics
