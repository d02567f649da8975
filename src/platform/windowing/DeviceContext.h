#pragma once

// Device contexts: where native drawing goes. A device context targets a window (an X11 window
// through a cairo XCB surface on its Xlib connection) or, as a memory context, the bitmap selected into it. It carries
// what native drawing needs beside the target: a viewport origin, a clip region in device pixels,
// the text, background and brush colours, and a stack of saved states.
//
// Native bitmaps are cairo surfaces: an image surface is a bitmap with pixel memory, a surface made
// similar to a window's (an X pixmap) is one without. Whoever holds a NativeBitmap holds one cairo
// reference to it. Without a display every bitmap and every device context is an image surface.

#include <cstdint>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

namespace Corvel::Platform {

using NativeBitmap = cairo_surface_t*;

// Colours as 0x00BBGGRR, red in the low byte.
using DeviceColor = std::uint32_t;

constexpr DeviceColor MakeDeviceColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return static_cast<DeviceColor>(red) | (static_cast<DeviceColor>(green) << 8) | (static_cast<DeviceColor>(blue) << 16);
}

class CDeviceContext {
public:
    // A memory context: nothing to draw on until a bitmap is selected.
    CDeviceContext();
    // A context on a window's surface (one reference taken).
    explicit CDeviceContext(cairo_surface_t* windowSurface);
    ~CDeviceContext();
    CDeviceContext(const CDeviceContext&) = delete;
    CDeviceContext& operator=(const CDeviceContext&) = delete;

    bool IsWindow() const { return m_window; }
    // What drawing lands on: the window's surface or the selected bitmap; null for an empty
    // memory context.
    cairo_surface_t* GetTarget() const;
    // A cairo context on the target with the identity transformation and no clip, for native
    // drawing; the device context keeps it. Null without a target.
    cairo_t* GetContext();

    // Memory contexts: selects bitmap (a reference is taken, null deselects) and returns the one
    // selected before, whose reference passes to the caller. A window context refuses (null).
    NativeBitmap SelectBitmap(NativeBitmap bitmap);
    NativeBitmap GetSelectedBitmap() const { return m_bitmap; }

    // Records this context on its target, so that GetDeviceContextOfSurface finds it; the record
    // goes when the context dies or its bitmap is deselected.
    void RecordOnTarget();

    int GetOriginX() const { return m_originX; }
    int GetOriginY() const { return m_originY; }
    void SetOrigin(int x, int y);
    void OffsetOrigin(int dx, int dy);

    // The clip region in device pixels, null when drawing is not clipped. The context keeps it.
    const cairo_region_t* GetClipRegion() const { return m_clip; }
    // A copy of region becomes the clip; null removes the clip.
    void SetClipRegion(const cairo_region_t* region);
    // Intersects the clip with a rectangle in logical coordinates (moved by the origin); without a
    // clip the rectangle becomes the clip.
    void IntersectClipRectangle(int x, int y, int width, int height);

    DeviceColor GetTextColor() const { return m_textColor; }
    DeviceColor GetBackgroundColor() const { return m_backgroundColor; }
    DeviceColor GetBrushColor() const { return m_brushColor; }
    // Each returns the colour it replaces.
    DeviceColor SetTextColor(DeviceColor color);
    DeviceColor SetBackgroundColor(DeviceColor color);
    DeviceColor SetBrushColor(DeviceColor color);

    // Origin, clip and colours; RestoreState takes back the last saved ones and is false when none
    // was saved.
    void SaveState();
    bool RestoreState();

    // Fills a rectangle of logical coordinates with the brush colour, within the clip.
    void FillRectangle(int x, int y, int width, int height);
    // Copies a part of bitmap, from (sourceX, sourceY), to (x, y) in logical coordinates, within
    // the clip; the pixels replace what was there.
    void CopyBitmap(NativeBitmap bitmap, int sourceX, int sourceY, int x, int y, int width, int height);

private:
    struct CState {
        int originX;
        int originY;
        cairo_region_t* clip;
        DeviceColor textColor;
        DeviceColor backgroundColor;
        DeviceColor brushColor;
    };

    void DropContext();
    void ForgetRecord();
    // The native context with origin and clip applied, inside a cairo_save the caller restores.
    cairo_t* BeginNativeDrawing();

    bool m_window = false;
    cairo_surface_t* m_windowSurface = nullptr;
    NativeBitmap m_bitmap = nullptr;
    cairo_t* m_context = nullptr;
    int m_originX = 0;
    int m_originY = 0;
    cairo_region_t* m_clip = nullptr;
    DeviceColor m_textColor = MakeDeviceColor(0, 0, 0);
    DeviceColor m_backgroundColor = MakeDeviceColor(255, 255, 255);
    DeviceColor m_brushColor = MakeDeviceColor(255, 255, 255);
    std::vector<CState> m_saved;
};

// A memory context for bitmaps that can go to dc's target (null: the screen).
CDeviceContext* CreateMemoryDeviceContext(const CDeviceContext* dc);

// A bitmap of the given size that can be copied fast to dc's target: an X pixmap for a window's
// context, a 32-bit image surface otherwise (also when dc is null). Null for a size that is not
// positive or when the system refuses; the caller owns the reference.
NativeBitmap CreateCompatibleBitmap(const CDeviceContext* dc, int width, int height);

// The device context recorded on surface (CDeviceContext::RecordOnTarget), or null.
CDeviceContext* GetDeviceContextOfSurface(cairo_surface_t* surface);

// Width and height of a native bitmap; false (and 0 x 0) for null or a surface of no known size.
bool GetNativeBitmapSize(NativeBitmap bitmap, int& width, int& height);

// Intersects context's clip with region (device pixels, drawn while the transformation is the
// identity); an empty region clips everything away. The current path is dropped.
void ClipToRegion(cairo_t* context, const cairo_region_t* region);

// A zeroed image bitmap of a cairo format (cairo_format_t); null for a size that is not positive
// or when cairo refuses. The caller owns the reference.
NativeBitmap CreateImageBitmap(int cairoFormat, int width, int height);

// Drops one reference of a native bitmap; nothing for null.
void ReleaseNativeBitmap(NativeBitmap bitmap);

// A device context on an X11 window of display (an Xlib Display*) with the window's current size
// and visual. Null when the window's attributes cannot be read. Its surface must be gone before
// the display closes.
CDeviceContext* CreateWindowDeviceContext(void* display, unsigned long window);

} // namespace Corvel::Platform
