#include "platform/windowing/DeviceContext.h"

#include <X11/Xlib.h>
#include <cairo-xlib.h>
#include <cairo.h>

namespace Corvel::Platform {

bool GetNativeBitmapSize(NativeBitmap bitmap, int& width, int& height)
{
    width = 0;
    height = 0;
    if (bitmap == nullptr || cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS)
        return false;
    switch (cairo_surface_get_type(bitmap)) {
    case CAIRO_SURFACE_TYPE_IMAGE:
        width = cairo_image_surface_get_width(bitmap);
        height = cairo_image_surface_get_height(bitmap);
        return true;
    case CAIRO_SURFACE_TYPE_XLIB:
        width = cairo_xlib_surface_get_width(bitmap);
        height = cairo_xlib_surface_get_height(bitmap);
        return true;
    default:
        return false;
    }
}

CDeviceContext* CreateWindowDeviceContext(void* display, unsigned long window)
{
    if (display == nullptr || window == 0)
        return nullptr;
    Display* x = static_cast<Display*>(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) == 0)
        return nullptr;
    cairo_surface_t* surface = cairo_xlib_surface_create(x, window, attributes.visual, attributes.width, attributes.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    auto* dc = new CDeviceContext(surface);
    cairo_surface_destroy(surface);
    return dc;
}

} // namespace Corvel::Platform
