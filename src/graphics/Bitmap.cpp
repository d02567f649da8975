/*
 * Gives a native bitmap, here a cairo image surface, a size, a depth, pixel access and draw
 * surfaces. A bitmap object holds one share of a CSharedHandle record; copies and images made from
 * it share that record, and its last release ends in DeleteBitmapHandle while the record owns the
 * bitmap. The record pointer is set even for a null handle, so the methods use it unchecked.
 * Attach gives one object a new record and leaves the other sharers on the old one. Code that
 * touches pixel memory directly has to tell cairo, which the helpers at the top take care of.
 */
#include "graphics/Bitmap.h"

#include "graphics/CairoDrawSurface.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Corvel::Graphics {

namespace {

void DeleteBitmapHandle(void* handle)
{
    DeleteNativeBitmap(static_cast<NativeBitmap>(handle));
}

// Pixel memory of an image surface: zeroed rows, or an access by depth.
void ClearImageSurface(cairo_surface_t* surface)
{
    unsigned char* bits = GetBitmapPixels(surface);
    if (bits == nullptr || GetBitmapBitsPerPixel(surface) == 1)
        return;
    // The stride counts the padding at the end of a row too: with a stride of 8 and 3 rows, 24
    // bytes are cleared in one go.
    const std::size_t bytes = static_cast<std::size_t>(GetBitmapStride(surface)) * static_cast<std::size_t>(GetBitmapSize(surface).height);
    std::memset(bits, 0, bytes);
    // The memset goes past cairo, which would otherwise keep using what it cached of the old
    // pixels.
    cairo_surface_mark_dirty(surface);
}

// Keeps the surface alive and tells cairo of written pixels, so that no copy cairo made of the
// surface (a snapshot, an upload to the X server) stays stale.
class CSurfacePixelAccess : public IRGBPixelAccess {
public:
    // Takes over access, which the destructor deletes, and adds a reference of its own to the
    // surface.
    CSurfacePixelAccess(IRGBPixelAccess* access, cairo_surface_t* surface)
        : m_access(access), m_surface(cairo_surface_reference(surface))
    {
    }
    ~CSurfacePixelAccess() override
    {
        // Has to come before the reference is dropped, which may free the surface. An access that
        // only read leaves cairo's caches valid.
        if (m_written)
            cairo_surface_mark_dirty(m_surface);
        cairo_surface_destroy(m_surface);
        delete m_access;
    }
    CSurfacePixelAccess(const CSurfacePixelAccess&) = delete;
    CSurfacePixelAccess& operator=(const CSurfacePixelAccess&) = delete;

    CRGBColor GetPixel(const Core::C2DPoint& point) const override
    {
        // Finishes pending cairo drawing, so that the read from memory sees it.
        cairo_surface_flush(m_surface);
        return m_access->GetPixel(point);
    }
    void SetPixel(const Core::C2DPoint& point, const CRGBColor& color) override
    {
        // One flush before the first write is enough to bring memory up to date; later writes skip
        // its cost. The flag also tells the destructor to mark the surface dirty.
        if (!m_written) {
            cairo_surface_flush(m_surface);
            m_written = true;
        }
        m_access->SetPixel(point, color);
    }

private:
    IRGBPixelAccess* m_access;
    cairo_surface_t* m_surface;
    bool m_written = false;
};

// cairo's pixel layouts, which the access reads through the surface's own stride; the 32-bit
// access covers RGB24 too (four bytes a pixel). Other formats have no access.
IRGBPixelAccess* PixelAccessOnImageSurface(cairo_surface_t* surface)
{
    unsigned char* bits = GetBitmapPixels(surface);
    if (bits == nullptr)
        return nullptr;
    const C2DSize size = GetBitmapSize(surface);
    const auto stride = static_cast<std::size_t>(GetBitmapStride(surface));
    IRGBPixelAccess* access = nullptr;
    switch (cairo_image_surface_get_format(surface)) {
    case CAIRO_FORMAT_ARGB32:
    case CAIRO_FORMAT_RGB24:
        access = new TDIBPixelAccess<CDIB32BGRIterator>(bits, size.width, size.height, stride);
        break;
    case CAIRO_FORMAT_A8:
        access = new TDIBPixelAccess<CDIB8MonoIterator>(bits, size.width, size.height, stride);
        break;
    case CAIRO_FORMAT_A1:
        access = new CDIB1PixelAccess(bits, size.width, size.height, stride);
        break;
    default:
        // Leaves before the wrapper is made, so no reference to the surface is taken.
        return nullptr;
    }
    return new CSurfacePixelAccess(access, surface);
}

} // namespace

C2DSize BoundedBitmapSize(double width, double height)
{
    // NaN fails both range comparisons below and would reach the conversion to int, which is
    // undefined for it.
    if (!std::isfinite(width) || !std::isfinite(height))
        return {};
    // Halves round up: 20.5 gives 21 and 0.5 gives 1, while 0.4 gives 0 and is refused.
    const double w = std::floor(width + 0.5);
    const double h = std::floor(height + 0.5);
    if (w < 1.0 || h < 1.0)
        return {};
    // Tests the rounded value: 16384.4 becomes 16384 and passes, 16384.5 becomes 16385 and does
    // not.
    if (w > kMaxBitmapDimension || h > kMaxBitmapDimension) {
        std::fprintf(stderr, "Corvel: Error: a bitmap of %g x %g pixels is too large (at most %d per side)\n", w, h,
                     kMaxBitmapDimension);
        return {};
    }
    return {static_cast<int>(w), static_cast<int>(h)};
}

CSharedHandle* NewBitmapHandle(NativeBitmap handle)
{
    return new CSharedHandle(handle, true, DeleteBitmapHandle);
}

// A stride of 0 means rows padded to whole 32-bit words: a width of 33 gives (33 + 31) / 32 = 2
// words, so 8 bytes. The pixel memory stays the caller's.
CDIB1PixelAccess::CDIB1PixelAccess(void* bits, int width, int height, std::size_t stride)
    : m_bits(static_cast<std::uint8_t*>(bits)), m_width(width), m_height(height),
      m_stride(stride != 0 ? stride : ((static_cast<std::size_t>(width) + 31) / 32) * 4)
{
}

CRGBColor CDIB1PixelAccess::GetPixel(const Core::C2DPoint& p) const
{
    if (m_bits == nullptr || p.x < 0 || p.y < 0 || p.x >= m_width || p.y >= m_height)
        return {};
    // Pixel x = 10 is in byte 1 of its row, at bit 2 counted from the least significant.
    const std::uint8_t byte = m_bits[static_cast<std::size_t>(p.y) * m_stride + static_cast<std::size_t>(p.x) / 8];
    return (byte >> (p.x % 8)) & 1 ? CRGBColor{255, 255, 255} : CRGBColor{0, 0, 0};
}

void CDIB1PixelAccess::SetPixel(const Core::C2DPoint& p, const CRGBColor& color)
{
    if (m_bits == nullptr || p.x < 0 || p.y < 0 || p.x >= m_width || p.y >= m_height)
        return;
    std::uint8_t& byte = m_bits[static_cast<std::size_t>(p.y) * m_stride + static_cast<std::size_t>(p.x) / 8];
    const auto bit = static_cast<std::uint8_t>(1u << (p.x % 8));
    // Green counts twice in the brightness. Yellow (255, 255, 0) gives 765 / 4 = 191 and sets the
    // bit; pure green gives 510 / 4 = 127 and clears it.
    if ((color.red + 2 * color.green + color.blue) / 4 >= 128)
        byte = static_cast<std::uint8_t>(byte | bit);
    else
        byte = static_cast<std::uint8_t>(byte & ~bit);
}

CBitmap::CBitmap(NativeBitmap handle) : m_shared(NewBitmapHandle(handle)) {}

// A null record is replaced by an empty one, which keeps m_shared usable.
CBitmap::CBitmap(CSharedHandle* shared)
    : m_shared(shared ? shared->AddShare() : NewBitmapHandle(nullptr))
{
}

CBitmap::~CBitmap()
{
    m_shared->Release();
}

void CBitmap::Attach(NativeBitmap handle)
{
    CSharedHandle* previous = m_shared;
    // The new record exists before the old share goes, so m_shared never points at a released one.
    m_shared = NewBitmapHandle(handle);
    previous->Release();
}

NativeBitmap CBitmap::GetHandle() const
{
    return static_cast<NativeBitmap>(m_shared->GetHandle());
}

C2DSize CBitmap::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

int CBitmap::GetBitsPerPixel() const
{
    return GetBitmapBitsPerPixel(GetHandle());
}

const unsigned char* CBitmap::GetBits() const
{
    return GetBitmapPixels(GetHandle());
}

unsigned char* CBitmap::GetBits()
{
    return GetBitmapPixels(GetHandle());
}

IDrawSurface* CBitmap::CreateDrawSurface() const
{
    return const_cast<CBitmap*>(this)->CreateDrawSurface();
}

IDrawSurface* CBitmap::CreateDrawSurface()
{
    // The draw surface function consumes the target surface's reference, on failure too, so
    // nothing is left to destroy here.
    return CreateDrawSurfaceOnCairoSurface(CreateTargetSurfaceForBitmap(*this));
}

void CBitmap::Clear()
{
    ClearImageSurface(GetHandle());
}

IImage* CBitmap::CreateImage()
{
    return new CSharedImage(m_shared);
}

IRGBPixelAccess* CBitmap::CreatePixelAccess() const
{
    return const_cast<CBitmap*>(this)->CreatePixelAccess();
}

IRGBPixelAccess* CBitmap::CreatePixelAccess()
{
    return PixelAccessOnImageSurface(GetHandle());
}

ISharedBitmap* CSharedBitmap::CreateSharedBitmap() const
{
    return new CSharedBitmap(m_shared);
}

ISharedBitmap* CSharedBitmap::CreateSharedBitmap()
{
    return new CSharedBitmap(m_shared);
}

int CSharedBitmap::GetShareCount() const
{
    return m_shared->GetShareCount();
}

// The depth is remembered as 32 when 24 is asked for, so that SetSize later requests what was
// really made.
CDIBBitmap::CDIBBitmap(const C2DSize& size, int bitsPerPixel)
    : CSharedBitmap(CreateTopDownDIB(size, bitsPerPixel)), m_bitsPerPixel(bitsPerPixel == 24 ? 32 : bitsPerPixel)
{
}

int CDIBBitmap::GetBitsPerPixel() const
{
    // Without a native bitmap, as after an empty size, the remembered depth still answers.
    return GetHandle() != nullptr ? GetBitmapBitsPerPixel(GetHandle()) : m_bitsPerPixel;
}

void CDIBBitmap::SetSize(const C2DSize& size)
{
    // An unchanged size keeps the pixels as they are; they are not cleared.
    if (size == GetSize())
        return;
    // Copies that share the old native bitmap keep its size and pixels.
    Attach(CreateTopDownDIB(size, m_bitsPerPixel));
}

NativeBitmap CBitmapAdapter::Detach()
{
    return static_cast<NativeBitmap>(m_shared->TakeHandle());
}

// The added reference is the one the record gives back, so the caller's own stays untouched.
CCairoBitmap::CCairoBitmap(cairo_surface_t* surface) : CBitmap(surface ? cairo_surface_reference(surface) : nullptr) {}

} // namespace Corvel::Graphics
