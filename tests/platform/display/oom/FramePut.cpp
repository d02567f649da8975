// A program that sets a frame putter up on a connection of its own, puts one frame on a window
// through it and lets it go, for the test that refuses each allocation of that in turn with the
// out-of-memory sweeps' refusing library preloaded (X11FramePutMemoryTest.cpp):
//
//   corvel-frame-put        (on the server of DISPLAY)
//
// Before the putter is made it writes "mark: put <allocations so far>", after it went "mark: done
// <allocations so far>" (with the refusing library preloaded), then "frame: shown", "frame: left
// to cairo" (the putter declined the frame) or "frame: missing". Exit code 0 when the frame was
// shown or left to cairo, 3 when it is missing, 2 when the window could not be made; Xlib ends the
// program with 1 at its first request on a connection that broke.

#include "platform/display/X11FramePut.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>

#include <cstdio>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr unsigned long kColour = 0x3366CC;

// Text without the heap, so that the count is the putter's alone.
void Mark(const char* step)
{
    using CountFunction = long (*)();
    static const auto count = reinterpret_cast<CountFunction>(dlsym(RTLD_DEFAULT, "corvel_refuse_allocation_count"));
    if (count != nullptr)
        std::fprintf(stderr, "mark: %s %ld\n", step, count());
}

bool Shown(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, kWidth / 2, kHeight / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel == kColour;
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || !Corvel::Platform::X11Detail::KeepErrorsToConnection(display)) {
        std::fprintf(stderr, "error: no X connection (DISPLAY, memory)\n");
        return 2;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0,
                                              WhitePixel(display, screen));
    XMapWindow(display, window);
    cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* context = cairo_create(frame);
    cairo_set_source_rgb(context, 0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0);
    cairo_paint(context);
    cairo_destroy(context);
    XSync(display, False);

    Mark("put");
    bool put = false;
    {
        Corvel::Platform::X11Detail::CX11FramePut putter(display);
        put = putter.Put(window, frame, 0, 0, kWidth, kHeight, kWidth, kHeight);
    }
    Mark("done");

    const bool shown = put && Shown(display, window);
    std::fprintf(stderr, "frame: %s\n", !put ? "left to cairo" : shown ? "shown" : "missing");
    cairo_surface_destroy(frame);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return !put || shown ? 0 : 3;
}
