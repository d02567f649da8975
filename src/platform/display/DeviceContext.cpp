/*
 * Draws with cairo on a window surface or a selected bitmap, under an origin, a clip region and
 * colours that can be saved and restored as a stack. Fills and copies go through
 * BeginNativeDrawing, which obtains the cairo context, saves its state and applies clip and
 * origin; afterwards they restore that state and flush the target. The clip is held in surface
 * coordinates, whereas drawing positions are relative to the origin. A device context can also be
 * recorded on its target surface and looked up from it.
 */
#include "platform/windowing/DeviceContext.h"

#include <cairo.h>

namespace Corvel::Platform {

namespace {

// The address is the key of the device-context record on a surface.
const cairo_user_data_key_t kDeviceContextKey{};

// Red sits in the lowest byte: 0x0000FF becomes (1, 0, 0) and 0xFF0000 becomes (0, 0, 1).
void SetCairoColor(cairo_t* context, DeviceColor color)
{
    cairo_set_source_rgb(context, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
}

} // namespace

CDeviceContext::CDeviceContext() = default;

CDeviceContext::CDeviceContext(cairo_surface_t* windowSurface)
    : m_window(true), m_windowSurface(windowSurface ? cairo_surface_reference(windowSurface) : nullptr)
{
}

CDeviceContext::~CDeviceContext()
{
    // Must come while the target is still held: the surface may outlive this object and would keep
    // a dangling pointer to it.
    ForgetRecord();
    DropContext();
    for (CState& state : m_saved)
        cairo_region_destroy(state.clip);
    // cairo's destroy functions accept null, so unset members need no test.
    cairo_region_destroy(m_clip);
    cairo_surface_destroy(m_bitmap);
    cairo_surface_destroy(m_windowSurface);
}

cairo_surface_t* CDeviceContext::GetTarget() const
{
    return m_window ? m_windowSurface : m_bitmap;
}

// Created on first use and kept until DropContext; null while there is no target.
cairo_t* CDeviceContext::GetContext()
{
    if (m_context == nullptr && GetTarget() != nullptr)
        m_context = cairo_create(GetTarget());
    return m_context;
}

void CDeviceContext::DropContext()
{
    if (m_context != nullptr) {
        cairo_surface_flush(cairo_get_target(m_context));
        cairo_destroy(m_context);
        m_context = nullptr;
    }
}

// Takes a reference of its own to the new bitmap. The previous one is returned with the reference
// held here, which passes to the caller. A window's context refuses the selection and returns
// null.
NativeBitmap CDeviceContext::SelectBitmap(NativeBitmap bitmap)
{
    if (m_window)
        return nullptr;
    // Both steps work on the old target, so they precede the change of m_bitmap.
    ForgetRecord();
    DropContext();
    NativeBitmap previous = m_bitmap;
    m_bitmap = bitmap ? cairo_surface_reference(bitmap) : nullptr;
    return previous;
}

// A surface holds one record under this key, so the latest caller replaces an earlier one. No
// destroy callback is given, as the surface does not own the device context.
void CDeviceContext::RecordOnTarget()
{
    if (GetTarget() != nullptr)
        cairo_surface_set_user_data(GetTarget(), &kDeviceContextKey, this, nullptr);
}

void CDeviceContext::ForgetRecord()
{
    cairo_surface_t* target = GetTarget();
    // Another device context may have recorded itself on the same surface since; its record stays.
    if (target != nullptr && cairo_surface_get_user_data(target, &kDeviceContextKey) == this)
        cairo_surface_set_user_data(target, &kDeviceContextKey, nullptr, nullptr);
}

CDeviceContext* GetDeviceContextOfSurface(cairo_surface_t* surface)
{
    if (surface == nullptr)
        return nullptr;
    return static_cast<CDeviceContext*>(cairo_surface_get_user_data(surface, &kDeviceContextKey));
}

void CDeviceContext::SetOrigin(int x, int y)
{
    m_originX = x;
    m_originY = y;
}

void CDeviceContext::OffsetOrigin(int dx, int dy)
{
    // Wraps like the 32-bit coordinates of the system rather than overflowing.
    m_originX = static_cast<int>(static_cast<unsigned>(m_originX) + static_cast<unsigned>(dx));
    m_originY = static_cast<int>(static_cast<unsigned>(m_originY) + static_cast<unsigned>(dy));
}

void CDeviceContext::SetClipRegion(const cairo_region_t* region)
{
    cairo_region_destroy(m_clip);
    m_clip = region ? cairo_region_copy(region) : nullptr;
}

// The rectangle is moved by the origin of this moment: with origin (10, 20), a rectangle at (5, 5)
// clips from (15, 25) on the surface. Later origin changes do not move it.
void CDeviceContext::IntersectClipRectangle(int x, int y, int width, int height)
{
    // Wrapping like the origin itself, never overflowing.
    const int left = static_cast<int>(static_cast<unsigned>(x) + static_cast<unsigned>(m_originX));
    const int top = static_cast<int>(static_cast<unsigned>(y) + static_cast<unsigned>(m_originY));
    // A negative size counts as zero, which leaves an empty clip and hides all drawing.
    const cairo_rectangle_int_t rectangle{left, top, width > 0 ? width : 0, height > 0 ? height : 0};
    if (m_clip == nullptr)
        m_clip = cairo_region_create_rectangle(&rectangle);
    else
        cairo_region_intersect_rectangle(m_clip, &rectangle);
}

// Like the other colour setters, returns the old value so that the caller can put it back.
DeviceColor CDeviceContext::SetTextColor(DeviceColor color)
{
    const DeviceColor previous = m_textColor;
    m_textColor = color;
    return previous;
}

DeviceColor CDeviceContext::SetBackgroundColor(DeviceColor color)
{
    const DeviceColor previous = m_backgroundColor;
    m_backgroundColor = color;
    return previous;
}

DeviceColor CDeviceContext::SetBrushColor(DeviceColor color)
{
    const DeviceColor previous = m_brushColor;
    m_brushColor = color;
    return previous;
}

void CDeviceContext::SaveState()
{
    // The clip is copied because IntersectClipRectangle changes m_clip in place and would
    // otherwise alter the saved state too.
    m_saved.push_back({m_originX, m_originY, m_clip ? cairo_region_copy(m_clip) : nullptr, m_textColor,
                       m_backgroundColor, m_brushColor});
}

bool CDeviceContext::RestoreState()
{
    if (m_saved.empty())
        return false;
    const CState state = m_saved.back();
    m_saved.pop_back();
    m_originX = state.originX;
    m_originY = state.originY;
    cairo_region_destroy(m_clip);
    // Ownership of the saved region moves to m_clip, so it is not destroyed with the popped entry.
    m_clip = state.clip;
    m_textColor = state.textColor;
    m_backgroundColor = state.backgroundColor;
    m_brushColor = state.brushColor;
    return true;
}

// After a non-null result the caller must call cairo_restore once; on null nothing was saved.
cairo_t* CDeviceContext::BeginNativeDrawing()
{
    cairo_t* context = GetContext();
    if (context == nullptr)
        return nullptr;
    cairo_save(context);
    if (m_clip != nullptr)
        ClipToRegion(context, m_clip);
    // Follows the clip, whose region is already in surface coordinates and would be shifted by the
    // origin a second time.
    cairo_translate(context, m_originX, m_originY);
    return context;
}

void CDeviceContext::FillRectangle(int x, int y, int width, int height)
{
    cairo_t* context = BeginNativeDrawing();
    if (context == nullptr)
        return;
    SetCairoColor(context, m_brushColor);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
    cairo_restore(context);
    cairo_surface_flush(GetTarget());
}

void CDeviceContext::CopyBitmap(NativeBitmap bitmap, int sourceX, int sourceY, int x, int y, int width, int height)
{
    if (bitmap == nullptr || width <= 0 || height <= 0)
        return;
    cairo_t* context = BeginNativeDrawing();
    if (context == nullptr)
        return;
    cairo_surface_flush(bitmap);
    // Replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    // Places the bitmap's corner so that the source point lands on the destination: with sourceX 8
    // and x 20 the corner is at 12, and column 8 falls on 20.
    cairo_set_source_surface(context, bitmap, static_cast<double>(x) - sourceX, static_cast<double>(y) - sourceY);
    cairo_rectangle(context, x, y, width, height);
    cairo_fill(context);
    cairo_restore(context);
    cairo_surface_flush(GetTarget());
}

CDeviceContext* CreateMemoryDeviceContext(const CDeviceContext*)
{
    return new CDeviceContext();
}

// Image targets, and a missing one, get a plain ARGB32 image; other targets get a surface similar
// to their own. The caller owns the result.
NativeBitmap CreateCompatibleBitmap(const CDeviceContext* dc, int width, int height)
{
    cairo_surface_t* target = dc ? dc->GetTarget() : nullptr;
    if (target == nullptr || cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE)
        return CreateImageBitmap(CAIRO_FORMAT_ARGB32, width, height);
    if (width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* surface = cairo_surface_create_similar(target, CAIRO_CONTENT_COLOR_ALPHA, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

void ClipToRegion(cairo_t* context, const cairo_region_t* region)
{
    if (context == nullptr || region == nullptr)
        return;
    // A path left over in the context would otherwise become part of the clip.
    cairo_new_path(context);
    const int count = cairo_region_num_rectangles(region);
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        cairo_rectangle(context, r.x, r.y, r.width, r.height);
    }
    // An empty region leaves an empty path: nothing stays visible.
    cairo_clip(context);
}

NativeBitmap CreateImageBitmap(int cairoFormat, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(static_cast<cairo_format_t>(cairoFormat), width, height);
    // cairo reports failure through a surface in an error state, not through null, hence the
    // status test.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// Drops one reference; a bitmap still selected into a device context lives on through the
// reference held there.
void ReleaseNativeBitmap(NativeBitmap bitmap)
{
    cairo_surface_destroy(bitmap);
}

} // namespace Corvel::Platform
