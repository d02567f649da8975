#pragma once

// The bridge between device contexts and native bitmaps (platform/DeviceContext.h) and cairo:
// cairo contexts for device contexts and bitmaps, the cairo clip and translation carried into a
// device context for native drawing and back, the framework's bitmaps, and PNG output.

#include "core/Geometry.h"
#include "platform/windowing/DeviceContext.h"

#include <cairo.h>

namespace Corvel::Graphics {

class IBitmap;

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;
using Platform::CDeviceContext;
using Platform::NativeBitmap;

// Cairo's static data belongs to the process (a host may use cairo itself): nothing here resets it.
void InitializeCairo();

// A context drawing where logical (0, 0) of dc is, clipped by dc's clip region; dc's origin is
// (0, 0) afterwards (callers save and restore dc around a paint). Null for a null dc, one without
// a target, or on failure; the caller owns the context.
cairo_t* CreateCairoContextForDC(CDeviceContext* dc);

// The bitmap view of a context's (or surface's) target for the caller: the bitmap selected in the
// target's device context when it has pixels (never deleted by the view), else a view of an image
// surface; null for other surfaces.
IBitmap* GetBitmapOfCairoContext(cairo_t* context);
IBitmap* GetBitmapOfCairoSurface(cairo_surface_t* surface);

// Surfaces drawing into (target) or reading (source) a bitmap: its native bitmap, else an image
// surface on its pixels when the depth has a cairo format. A new reference, or null.
cairo_surface_t* CreateTargetSurfaceForBitmap(IBitmap& bitmap);
cairo_surface_t* CreateSourceSurfaceForBitmap(const IBitmap& bitmap);
cairo_surface_t* CreateSurfaceForNativeBitmap(NativeBitmap bitmap);

// 32 bits: CAIRO_FORMAT_ARGB32, 8: A8, 1: A1; -1 for other depths.
int GetCairoFormat(int bitsPerPixel);

CDeviceContext* GetDCOfCairoContext(cairo_t* context);
CDeviceContext* GetDCOfCairoSurface(cairo_surface_t* surface);

// Before native drawing inside a cairo paint: the cairo clip (its extents when it is not made of
// rectangles) becomes dc's clip, and the cairo translation moves dc's origin.
void SelectCairoClipIntoDC(cairo_t* context, CDeviceContext* dc);
void OffsetDCByCairoTranslation(cairo_t* context, CDeviceContext* dc);

// dc's clip region (device pixels) into the cairo clip; apply it while the transformation is the
// identity. An empty region clips everything away.
void ClipCairoToDCClipRegion(CDeviceContext* dc, cairo_t* context);
void ClipCairoToRegion(const cairo_region_t* region, cairo_t* context);

// False when the bitmap gives no surface or cairo cannot write the file.
bool SaveBitmapAsPNG(const IBitmap& bitmap, const char* path);

// A zeroed bitmap of the depth (32, 24 as 32, 8 or 1); null for other depths or a size outside
// 1 to kMaxBitmapDimension (logged).
NativeBitmap CreateTopDownDIB(const C2DSize& size, int bitsPerPixel);

void ReleaseOrDeleteDC(CDeviceContext* dc);
void BlitBitmap(CDeviceContext* target, NativeBitmap bitmap, const C2DPoint& source, const C2DPoint& destination,
                const C2DSize& size);
// The bitmap selected in dc when it has pixel memory, else null (no reference added).
NativeBitmap GetDIBSectionOfDC(CDeviceContext* dc);

unsigned char* GetBitmapPixels(NativeBitmap bitmap);
C2DSize GetBitmapSize(NativeBitmap bitmap);
int GetBitmapBitsPerPixel(NativeBitmap bitmap);
// The row stride of a bitmap's pixels, 0 without pixels.
int GetBitmapStride(NativeBitmap bitmap);

C2DPoint GetViewportOrigin(CDeviceContext* dc);
void OffsetViewportOrigin(CDeviceContext* dc, int dx, int dy);
void IntersectClipRectangle(CDeviceContext* dc, const C2DRectangle& rectangle);
bool IsRegionEmpty(const cairo_region_t* region);
void SaveDCState(CDeviceContext* dc);
void RestoreDCState(CDeviceContext* dc);
void DeleteNativeBitmap(NativeBitmap bitmap);

// Halves away from zero, into the 32-bit range.
int RoundToDevicePixel(double value);

} // namespace Corvel::Graphics
