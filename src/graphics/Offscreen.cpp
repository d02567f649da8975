/*
 * Puts cairo regions, offscreen bitmaps and cairo contexts for a paint behind objects that clean
 * up when destroyed. An offscreen keeps its bitmap in a shared handle, which CDDBOffscreen fills
 * at construction, and makes a new draw surface on it for each request. For a paint,
 * CreateAdaptedDrawSurface wraps the device context, and Detach ends the drawing and gives that
 * context back.
 */
#include "graphics/Offscreen.h"

#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"

#include <cstdio>

namespace Corvel::Graphics {

namespace {

cairo_rectangle_int_t ToCairoRectangle(const C2DRectangle& r)
{
    return {r.GetX(), r.GetY(), r.GetWidth() > 0 ? r.GetWidth() : 0, r.GetHeight() > 0 ? r.GetHeight() : 0};
}

C2DRectangle BoxOf(const cairo_region_t* region)
{
    if (region == nullptr || cairo_region_is_empty(region))
        return {};
    cairo_rectangle_int_t extents;
    cairo_region_get_extents(region, &extents);
    return {extents.x, extents.y, extents.width, extents.height};
}

void DeleteOffscreenBitmap(void* handle)
{
    DeleteNativeBitmap(static_cast<NativeBitmap>(handle));
}

} // namespace

CSimple2DRegion::CSimple2DRegion(const C2DRectangle& rectangle)
{
    const cairo_rectangle_int_t r = ToCairoRectangle(rectangle);
    m_region = cairo_region_create_rectangle(&r);
}

CSimple2DRegion::~CSimple2DRegion()
{
    cairo_region_destroy(m_region);
}

C2DRectangle CSimple2DRegion::GetBoundingBox() const
{
    return BoxOf(m_region);
}

bool CSimple2DRegion::IsEmpty() const
{
    return GetBoundingBox().IsEmpty();
}

ISimple2DRegion* CSimple2DRegion::Clone() const
{
    // The constructor takes only a rectangle, so the copy starts with an empty region, which has
    // to be destroyed before the real one replaces it or it would leak.
    auto* copy = new CSimple2DRegion(C2DRectangle());
    cairo_region_destroy(copy->m_region);
    copy->m_region = cairo_region_copy(m_region);
    return copy;
}

void CSimple2DRegion::IntersectWithRectangle(const C2DRectangle& rectangle)
{
    const cairo_rectangle_int_t r = ToCairoRectangle(rectangle);
    cairo_region_intersect_rectangle(m_region, &r);
}

void CSimple2DRegion::Offset(const C2DPoint& offset)
{
    cairo_region_translate(m_region, offset.x, offset.y);
}

C2DRectangle CSimple2DRegion::GetIntersectionBox(const C2DRectangle& rectangle) const
{
    // Cairo intersects in place, so the work is done on a copy that is destroyed again below.
    cairo_region_t* part = cairo_region_copy(m_region);
    const cairo_rectangle_int_t r = ToCairoRectangle(rectangle);
    cairo_region_intersect_rectangle(part, &r);
    const C2DRectangle box = BoxOf(part);
    cairo_region_destroy(part);
    return box;
}

// Starting with a handle around null lets SetBitmap and the destructor release m_shared without a
// check.
COffscreen::COffscreen() : m_shared(new CSharedHandle(nullptr, true, DeleteOffscreenBitmap)) {}

COffscreen::~COffscreen()
{
    m_shared->Release();
}

void COffscreen::SetBitmap(NativeBitmap bitmap)
{
    m_shared->Release();
    m_shared = new CSharedHandle(bitmap, true, DeleteOffscreenBitmap);
}

NativeBitmap COffscreen::GetHandle() const
{
    return static_cast<NativeBitmap>(m_shared->GetHandle());
}

NativeBitmap COffscreen::GetHandle()
{
    return static_cast<NativeBitmap>(m_shared->GetHandle());
}

C2DSize COffscreen::GetSize() const
{
    return GetBitmapSize(GetHandle());
}

IDrawSurface* COffscreen::CreateDrawSurface(const IDrawSurface* compatible) const
{
    // The cast selects the other overload; without it this method would call itself without end.
    return const_cast<COffscreen*>(this)->CreateDrawSurface(compatible);
}

IDrawSurface* COffscreen::CreateDrawSurface(const IDrawSurface*)
{
    return CreateDrawSurfaceOnCairoSurface(CreateSurfaceForNativeBitmap(GetHandle()));
}

CDDBOffscreen::CDDBOffscreen(const C2DSize& size, const IDrawSurface* compatible)
{
    // Returning early keeps the handle around null that the base constructor made.
    if (size.width <= 0 || size.height <= 0)
        return;
    if (size.width > kMaxBitmapDimension || size.height > kMaxBitmapDimension) {
        std::fprintf(stderr, "Corvel: Error: refused an offscreen of %d x %d pixels (at most %d per side)\n", size.width,
                     size.height, kMaxBitmapDimension);
        return;
    }
    const auto* dc = compatible
                         ? static_cast<const Platform::CDeviceContext*>(compatible->GetInterface(kDeviceContextInterfaceId))
                         : nullptr;
    SetBitmap(Platform::CreateCompatibleBitmap(dc, size.width, size.height));
}

CAdaptedCairoSurface::CAdaptedCairoSurface(cairo_t* context, Platform::CDeviceContext* dc)
    : CairoDrawSurface(context), m_dc(dc)
{
}

CAdaptedCairoSurface::~CAdaptedCairoSurface()
{
    // Flushes the drawing of a caller that never detached; after an earlier Detach this does
    // nothing.
    Detach();
}

Platform::CDeviceContext* CAdaptedCairoSurface::Detach()
{
    if (IsReleased())
        return nullptr;
    // Has to come before ReleaseContext, since the flush needs the context. The device context
    // itself is only handed back, not destroyed.
    Flush();
    ReleaseContext();
    Platform::CDeviceContext* dc = m_dc;
    m_dc = nullptr;
    return dc;
}

IAdaptedDrawSurface* CreateAdaptedDrawSurface(Platform::CDeviceContext* dc)
{
    cairo_t* context = CreateCairoContextForDC(dc);
    if (context == nullptr)
        return nullptr;
    auto* surface = new CAdaptedCairoSurface(context, dc);
    // Gives up the reference from the creation; the surface goes on drawing with the context and
    // so depends on holding its own.
    cairo_destroy(context);
    return surface;
}

} // namespace Corvel::Graphics
