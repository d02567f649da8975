/*
 * Makes cairo surfaces that draw on X windows and finishes cairo's per-connection device once its
 * window surfaces are gone. CreateWindowDeviceContext reads a window's visual and size for
 * CreateWindowSurface, which counts the new surface under its device; cairo calls SurfaceGone when
 * that surface is destroyed, which counts it off again. The count map is shared under one mutex,
 * and whichever of SurfaceGone and ForgetWindowSurfaces takes a device's entry out also finishes
 * the device.
 */
#include "platform/windowing/DeviceContext.h"

#include "X11Private.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <cairo-xcb.h>
#include <cairo.h>

#include <map>
#include <mutex>

namespace Corvel::Platform {

namespace X11Detail {

namespace {

// Cairo's device of each connection we made window surfaces on, with how many of them live.
std::mutex& DevicesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<cairo_device_t*, int>& DeviceSurfaces()
{
    static std::map<cairo_device_t*, int> devices;
    return devices;
}

// Cairo tells user data keys apart by address, so the value is never read.
const cairo_user_data_key_t s_deviceKey{};

void FinishDevice(cairo_device_t* device)
{
    // Finishing lets go of what the device holds on the connection; destroying then gives back the
    // one reference the map held.
    cairo_device_finish(device);
    cairo_device_destroy(device);
}

// Called as a window surface goes; the connection is still open (surfaces do not outlive it).
void SurfaceGone(void* data)
{
    auto* device = static_cast<cairo_device_t*>(data);
    {
        std::lock_guard<std::mutex> hold(DevicesLock());
        auto& devices = DeviceSurfaces();
        const auto found = devices.find(device);
        // With two surfaces the first to go leaves 1 and returns, the second reaches 0 and goes
        // on. A missing entry means ForgetWindowSurfaces has already finished the device.
        if (found == devices.end() || --found->second > 0)
            return;
        devices.erase(found);
    }
    FinishDevice(device);
}

// Xlib and XCB describe a visual with different types but share its id, so the id is looked up in
// the connection's setup data. The result points into that data: it is not to be freed and lasts
// as long as the connection.
xcb_visualtype_t* FindVisual(xcb_connection_t* connection, xcb_visualid_t id)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem; xcb_screen_next(&screens))
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths))
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == id)
                    return visuals.data;
    return nullptr;
}

} // namespace

cairo_surface_t* CreateWindowSurface(Display* display, unsigned long window, Visual* visual, int width, int height)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    xcb_visualtype_t* type = connection != nullptr && visual != nullptr ? FindVisual(connection, XVisualIDFromVisual(visual)) : nullptr;
    if (type == nullptr)
        return nullptr;
    cairo_surface_t* surface = cairo_xcb_surface_create(connection, static_cast<xcb_drawable_t>(window), type, width, height);
    // A failed creation gives an error surface, not null, so it is checked by status and still
    // destroyed. The device comes without a reference of its own.
    cairo_device_t* device = cairo_surface_get_device(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || device == nullptr ||
        cairo_surface_set_user_data(surface, &s_deviceKey, device, &SurfaceGone) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Counted only after the user data is attached, so the failure path above has no count to take
    // back.
    std::lock_guard<std::mutex> hold(DevicesLock());
    auto [found, added] = DeviceSurfaces().emplace(device, 0);
    // One reference per map entry, however many surfaces it counts; it keeps the device valid
    // until FinishDevice.
    if (added)
        cairo_device_reference(device);
    ++found->second;
    return surface;
}

// Finishes the display's device even if surfaces are still counted; call it while the display is
// open.
void ForgetWindowSurfaces(Display* display)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    cairo_device_t* device = nullptr;
    {
        std::lock_guard<std::mutex> hold(DevicesLock());
        auto& devices = DeviceSurfaces();
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (cairo_xcb_device_get_connection(it->first) == connection) {
                device = it->first;
                // Erasing invalidates the iterator, so the loop has to end here.
                devices.erase(it);
                break;
            }
    }
    if (device != nullptr)
        FinishDevice(device);
}

} // namespace X11Detail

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
    case CAIRO_SURFACE_TYPE_XCB: {
        // Cairo tells an XCB surface's size only as the bounds of drawing on it.
        cairo_t* context = cairo_create(bitmap);
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        // A new context has no clip, so the extents are the whole surface: 0, 0, 800, 600 for one
        // of 800 by 600.
        cairo_clip_extents(context, &x1, &y1, &x2, &y2);
        const bool known = cairo_status(context) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(context);
        width = known ? static_cast<int>(x2 - x1) : 0;
        height = known ? static_cast<int>(y2 - y1) : 0;
        return known;
    }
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
    // The size is the window's at this moment; cairo does not follow later resizes by itself.
    cairo_surface_t* surface = X11Detail::CreateWindowSurface(x, window, attributes.visual, attributes.width, attributes.height);
    if (surface == nullptr)
        return nullptr;
    auto* dc = new CDeviceContext(surface);
    // Drops the creation reference, so the surface lives on only through references held
    // elsewhere.
    cairo_surface_destroy(surface);
    return dc;
}

} // namespace Corvel::Platform
