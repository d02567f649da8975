/*
 * Converts drawing state and pixels between device contexts and cairo. One path opens a cairo
 * context on a device context's target and carries its clip and origin over; the opposite path
 * pushes cairo's clip and translation back into the device context for native drawing. Bitmaps
 * cross as cairo surfaces, either sharing the native bitmap by reference or wrapping its pixel
 * memory without a copy, and PNG saving builds on the same surfaces. The remaining functions are
 * null-tolerant helpers that query or adjust a device context or bitmap.
 */
#include "graphics/DeviceBridge.h"

#include "core/files/FileSystem.h"
#include "graphics/Bitmap.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace Corvel::Graphics {

void InitializeCairo()
{
    // cairo initialises its locks statically on this platform; its static data stays alone at
    // unload because the host may be using the same library.
}

int RoundToDevicePixel(double value)
{
    // Only NaN differs from itself; it would pass both range tests below and reach the cast.
    if (!(value == value))
        return 0;
    const double rounded = value >= 0.0 ? value + 0.5 : value - 0.5;
    // Clamped before the cast, because converting a double outside the int range is undefined
    // behaviour.
    if (rounded >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(rounded);
}

cairo_t* CreateCairoContextForDC(CDeviceContext* dc)
{
    if (dc == nullptr || dc->GetTarget() == nullptr)
        return nullptr;
    InitializeCairo();
    cairo_t* context = cairo_create(dc->GetTarget());
    // cairo_create reports failure through an error context instead of null, and that context must
    // be destroyed too.
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(context);
        return nullptr;
    }
    dc->RecordOnTarget();
    // Read before SetOrigin clears them: from here the cairo translation carries the offset, and
    // leaving it in dc as well would count it twice.
    const int originX = dc->GetOriginX();
    const int originY = dc->GetOriginY();
    dc->SetOrigin(0, 0);
    // Must come before the translation, since the region is in device pixels and would otherwise
    // be shifted by the origin.
    ClipCairoToDCClipRegion(dc, context);
    cairo_translate(context, originX, originY);
    return context;
}

IBitmap* GetBitmapOfCairoContext(cairo_t* context)
{
    return context ? GetBitmapOfCairoSurface(cairo_get_target(context)) : nullptr;
}

IBitmap* GetBitmapOfCairoSurface(cairo_surface_t* surface)
{
    if (surface == nullptr)
        return nullptr;
    const cairo_surface_type_t type = cairo_surface_get_type(surface);
    if (type != CAIRO_SURFACE_TYPE_IMAGE && type != CAIRO_SURFACE_TYPE_XCB)
        return nullptr;
    // A surface without a device context, or whose context has no pixel memory selected, gives
    // null here and falls through to the plain image case.
    NativeBitmap section = GetDIBSectionOfDC(GetDCOfCairoSurface(surface));
    if (section != nullptr) {
        // GetDIBSectionOfDC adds no reference, so one is taken for the pointer handed to the
        // adapter.
        auto* adapter = new CBitmapAdapter(cairo_surface_reference(section));
        return adapter;
    }
    if (type != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    return new CCairoBitmap(surface);
}

// Callers test for a negative result before casting to cairo_format_t. 24 is not accepted here;
// CreateTopDownDIB maps it to 32 first.
int GetCairoFormat(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 32:
        return CAIRO_FORMAT_ARGB32;
    case 8:
        return CAIRO_FORMAT_A8;
    case 1:
        return CAIRO_FORMAT_A1;
    default:
        return -1;
    }
}

cairo_surface_t* CreateSurfaceForNativeBitmap(NativeBitmap bitmap)
{
    if (bitmap == nullptr || cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return cairo_surface_reference(bitmap);
}

// Without a native bitmap the surface borrows the bitmap's pixels, so the bitmap must outlive it.
// Rows must follow cairo's stride for the width: an 8-bit picture 5 pixels wide takes 8 bytes a
// row.
cairo_surface_t* CreateSourceSurfaceForBitmap(const IBitmap& bitmap)
{
    InitializeCairo();
    if (bitmap.GetHandle() != nullptr)
        return CreateSurfaceForNativeBitmap(bitmap.GetHandle());
    const int format = GetCairoFormat(bitmap.GetBitsPerPixel());
    const C2DSize size = bitmap.GetSize();
    if (bitmap.GetBits() == nullptr || format < 0 || size.width <= 0 || size.height <= 0)
        return nullptr;
    const auto cairoFormat = static_cast<cairo_format_t>(format);
    // cairo takes a writable pointer even for a surface that is only read;
    // CreateTargetSurfaceForBitmap relies on drawing reaching these same pixels.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(const_cast<unsigned char*>(bitmap.GetBits()), cairoFormat,
                                                                   size.width, size.height,
                                                                   cairo_format_stride_for_width(cairoFormat, size.width));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

cairo_surface_t* CreateTargetSurfaceForBitmap(IBitmap& bitmap)
{
    return CreateSourceSurfaceForBitmap(bitmap);
}

CDeviceContext* GetDCOfCairoContext(cairo_t* context)
{
    return context ? GetDCOfCairoSurface(cairo_get_target(context)) : nullptr;
}

CDeviceContext* GetDCOfCairoSurface(cairo_surface_t* surface)
{
    return Platform::GetDeviceContextOfSurface(surface);
}

// cairo reports the clip in user space and dc's current origin is added to it, so moving the
// origin before or after this call gives a different clip. With origin 100, a rectangle at x 10
// starts at 110.
void SelectCairoClipIntoDC(cairo_t* context, CDeviceContext* dc)
{
    if (context == nullptr || dc == nullptr)
        return;
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(context);
    cairo_rectangle_t extents;
    const cairo_rectangle_t* rectangles = nullptr;
    int count = 0;
    // cairo returns an error status when the clip cannot be expressed as rectangles; its bounding
    // box then stands in, which may cover more than the clip itself.
    if (list == nullptr || list->status != CAIRO_STATUS_SUCCESS) {
        double x1, y1, x2, y2;
        cairo_clip_extents(context, &x1, &y1, &x2, &y2);
        extents = {x1, y1, x2 - x1, y2 - y1};
        if (extents.width != 0.0 && extents.height != 0.0) {
            rectangles = &extents;
            count = 1;
        }
    } else {
        rectangles = list->rectangles;
        count = list->num_rectangles;
    }
    if (count > 0) {
        cairo_region_t* region = cairo_region_create();
        const int ox = dc->GetOriginX();
        const int oy = dc->GetOriginY();
        for (int i = 0; i < count; ++i) {
            const cairo_rectangle_t& r = rectangles[i];
            const int left = RoundToDevicePixel(r.x) + ox;
            const int top = RoundToDevicePixel(r.y) + oy;
            // Both edges are rounded and the width is their difference, so touching rectangles
            // stay joined. From x 0.4 with width 1.2 the edges are 0 and 2, giving 2 pixels;
            // rounding the width alone would give 1 and leave a gap.
            const cairo_rectangle_int_t device{left, top, RoundToDevicePixel(r.x + r.width) + ox - left,
                                               RoundToDevicePixel(r.y + r.height) + oy - top};
            if (device.width > 0 && device.height > 0)
                cairo_region_union_rectangle(region, &device);
        }
        dc->SetClipRegion(region);
        cairo_region_destroy(region);
    }
    cairo_rectangle_list_destroy(list);
}

// Adds to dc's present origin, so a second call moves it again. Only the translation is carried
// over; scale and rotation are not.
void OffsetDCByCairoTranslation(cairo_t* context, CDeviceContext* dc)
{
    if (context == nullptr || dc == nullptr)
        return;
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    if (cairo_surface_t* target = cairo_get_target(context)) {
        double sx = 1.0, sy = 1.0, ox = 0.0, oy = 0.0;
        cairo_surface_get_device_scale(target, &sx, &sy);
        cairo_surface_get_device_offset(target, &ox, &oy);
        cairo_matrix_t device;
        cairo_matrix_init(&device, sx, 0.0, 0.0, sy, ox, oy);
        // Applies the user matrix first, then the surface's scale and offset: a translation of 10
        // with scale 2 and offset 5 ends at 25.
        cairo_matrix_multiply(&matrix, &matrix, &device);
    }
    dc->OffsetOrigin(RoundToDevicePixel(matrix.x0), RoundToDevicePixel(matrix.y0));
}

// A null region means dc has no clip, so cairo's clip stays as it is; an empty region is passed
// on.
void ClipCairoToDCClipRegion(CDeviceContext* dc, cairo_t* context)
{
    if (dc != nullptr && dc->GetClipRegion() != nullptr)
        ClipCairoToRegion(dc->GetClipRegion(), context);
}

void ClipCairoToRegion(const cairo_region_t* region, cairo_t* context)
{
    Platform::ClipToRegion(context, region);
}

bool SaveBitmapAsPNG(const IBitmap& bitmap, const char* path)
{
    if (path == nullptr)
        return false;
    cairo_surface_t* surface = CreateSourceSurfaceForBitmap(bitmap);
    if (surface == nullptr)
        return false;
    cairo_surface_flush(surface);
    // Encoded in memory first: the file is saved whole or not at all, never half written over an
    // older picture.
    std::string bytes;
    const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    };
    // The surface is released whether or not encoding worked, and an encoding failure skips the
    // save, leaving an existing file untouched.
    const bool encoded = cairo_surface_write_to_png_stream(surface, append, &bytes) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return encoded && System::SaveFileAtomically(path, bytes.data(), bytes.size());
}

NativeBitmap CreateTopDownDIB(const C2DSize& size, int bitsPerPixel)
{
    // Zero or negative sides return null without a message; only oversized ones are logged.
    if (size.width <= 0 || size.height <= 0)
        return nullptr;
    if (size.width > kMaxBitmapDimension || size.height > kMaxBitmapDimension) {
        std::fprintf(stderr, "Corvel: Error: refused a bitmap of %d x %d pixels (at most %d per side)\n", size.width,
                     size.height, kMaxBitmapDimension);
        return nullptr;
    }
    const int format = GetCairoFormat(bitsPerPixel == 24 ? 32 : bitsPerPixel);
    if (format < 0)
        return nullptr;
    InitializeCairo();
    return Platform::CreateImageBitmap(format, size.width, size.height);
}

// Destroys dc, which must have been made with new; null is accepted.
void ReleaseOrDeleteDC(CDeviceContext* dc)
{
    delete dc;
}

void BlitBitmap(CDeviceContext* target, NativeBitmap bitmap, const C2DPoint& source, const C2DPoint& destination,
                const C2DSize& size)
{
    if (target != nullptr)
        target->CopyBitmap(bitmap, source.x, source.y, destination.x, destination.y, size.width, size.height);
}

NativeBitmap GetDIBSectionOfDC(CDeviceContext* dc)
{
    if (dc == nullptr)
        return nullptr;
    NativeBitmap bitmap = dc->GetSelectedBitmap();
    return GetBitmapPixels(bitmap) != nullptr ? bitmap : nullptr;
}

// Flushing first brings pending cairo drawing into the memory. Code that writes through the
// pointer must mark the surface dirty before cairo uses it again.
unsigned char* GetBitmapPixels(NativeBitmap bitmap)
{
    if (bitmap == nullptr || cairo_surface_get_type(bitmap) != CAIRO_SURFACE_TYPE_IMAGE)
        return nullptr;
    cairo_surface_flush(bitmap);
    return cairo_image_surface_get_data(bitmap);
}

C2DSize GetBitmapSize(NativeBitmap bitmap)
{
    int width = 0, height = 0;
    Platform::GetNativeBitmapSize(bitmap, width, height);
    return {width, height};
}

// Surfaces without image memory count as 32 bits, although GetBitmapPixels gives null and
// GetBitmapStride 0 for them. A result of 16 has no counterpart in GetCairoFormat, so it cannot be
// passed back to CreateTopDownDIB.
int GetBitmapBitsPerPixel(NativeBitmap bitmap)
{
    if (bitmap == nullptr || cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS)
        return 0;
    if (cairo_surface_get_type(bitmap) != CAIRO_SURFACE_TYPE_IMAGE)
        return 32;
    switch (cairo_image_surface_get_format(bitmap)) {
    case CAIRO_FORMAT_ARGB32:
    case CAIRO_FORMAT_RGB24: // four bytes a pixel in memory, the fourth unused
        return 32;
    case CAIRO_FORMAT_A8:
        return 8;
    case CAIRO_FORMAT_A1:
        return 1;
    case CAIRO_FORMAT_RGB16_565:
        return 16;
    default:
        return 0;
    }
}

// Step between rows with this value, not with width times pixel size, because rows may end in
// padding.
int GetBitmapStride(NativeBitmap bitmap)
{
    if (bitmap == nullptr || cairo_surface_get_type(bitmap) != CAIRO_SURFACE_TYPE_IMAGE)
        return 0;
    return cairo_image_surface_get_stride(bitmap);
}

C2DPoint GetViewportOrigin(CDeviceContext* dc)
{
    return dc ? C2DPoint(dc->GetOriginX(), dc->GetOriginY()) : C2DPoint();
}

void OffsetViewportOrigin(CDeviceContext* dc, int dx, int dy)
{
    if (dc != nullptr)
        dc->OffsetOrigin(dx, dy);
}

void IntersectClipRectangle(CDeviceContext* dc, const C2DRectangle& rectangle)
{
    if (dc != nullptr)
        dc->IntersectClipRectangle(rectangle.GetX(), rectangle.GetY(), rectangle.GetWidth(), rectangle.GetHeight());
}

// Null counts as empty here, while ClipCairoToDCClipRegion takes a null region as no clip at all.
bool IsRegionEmpty(const cairo_region_t* region)
{
    return region == nullptr || cairo_region_is_empty(region);
}

// Pair with RestoreDCState around a paint: CreateCairoContextForDC leaves the origin at (0, 0),
// and the clip and translation functions change dc without undoing it.
void SaveDCState(CDeviceContext* dc)
{
    if (dc != nullptr)
        dc->SaveState();
}

void RestoreDCState(CDeviceContext* dc)
{
    if (dc != nullptr)
        dc->RestoreState();
}

void DeleteNativeBitmap(NativeBitmap bitmap)
{
    Platform::ReleaseNativeBitmap(bitmap);
}

} // namespace Corvel::Graphics
