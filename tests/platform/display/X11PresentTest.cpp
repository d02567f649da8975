// A frame presented on a window of ours, on screens of the depths a server may have: the part asked
// for shows as the image has it, the rest of the window keeps its background. At 24 bits the
// image's pixels go to the server as they are; at 16 cairo converts them.

#include "platform/windowing/X11Display.h"
#include "support/XConnectionErrors.h"
#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <string>

namespace {

using Corvel::Platform::CX11Display;
using Corvel::Platform::X11Window;

// A pixel's colour as 0xRRGGBB, each channel scaled to 8 bits.
unsigned long ColourAt(Display* display, Window window, int x, int y)
{
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    unsigned long colour = 0;
    for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask}) {
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1) == 0)
            ++shift;
        const unsigned long maximum = mask >> shift;
        colour = colour << 8 | (maximum != 0 ? ((pixel & mask) >> shift) * 255 / maximum : 0);
    }
    XDestroyImage(image);
    return colour;
}

TEST(X11Present, TheAskedPartOfTheFrameShowsAtEachDepth)
{
    for (const char* screen : {"320x240x24", "320x240x16"}) {
        SCOPED_TRACE(screen);
        CorvelTest::CXvfbServer server(screen);
        if (!server.IsRunning())
            GTEST_SKIP() << "X11 tests skipped: " << server.GetProblem();
        Display* user = XOpenDisplay(server.GetDisplayName().c_str());
        ASSERT_NE(user, nullptr);
        CorvelTest::DropErrorsOf(user);
        {
            CX11Display ours(server.GetDisplayName().c_str());
            ASSERT_TRUE(ours.IsOpen());
            const X11Window window = ours.CreateWindow(0, 0, 0, 80, 60);
            ASSERT_NE(window, 0u);
            ours.Show(window, true);
            ours.Sync();
            // Blue, with a red square at (10, 10) to (29, 29); presented from (5, 5) to (44, 34).
            cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 80, 60);
            cairo_t* context = cairo_create(frame);
            cairo_set_source_rgb(context, 0, 0, 1);
            cairo_paint(context);
            cairo_set_source_rgb(context, 1, 0, 0);
            cairo_rectangle(context, 10, 10, 20, 20);
            cairo_fill(context);
            cairo_destroy(context);
            ours.Present(window, frame, 5, 5, 40, 30);
            ours.Sync();
            cairo_surface_destroy(frame);

            struct Point {
                int x, y;
                unsigned long colour;
            };
            const Point points[] = {{10, 10, 0xFF0000}, {29, 29, 0xFF0000}, {5, 5, 0x0000FF}, {44, 34, 0x0000FF},
                                    {30, 20, 0x0000FF}, {4, 4, 0xFFFFFF}, {45, 20, 0xFFFFFF}, {20, 35, 0xFFFFFF}};
            for (const Point& point : points)
                EXPECT_EQ(ColourAt(user, window, point.x, point.y), point.colour) << point.x << ", " << point.y;
        }
        XCloseDisplay(user);
    }
}

} // namespace
