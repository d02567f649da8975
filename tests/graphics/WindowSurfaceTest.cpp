/*
 * These tests draw on a real X window through device contexts and compare single pixels read back
 * from the X server. The fixture maps a white 80 x 60 window on its own connection, m_display, and
 * each test wraps a device context for it in an adapted surface, draws, detaches the surface and
 * then reads with Grab. The last test draws over a second connection, so it has to sync that one
 * itself before a pixel is read on the first.
 */
#include "graphics/DeviceBridge.h"
#include "graphics/Offscreen.h"

#include "platform/windowing/X11Display.h"
#include "support/XDisplayFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <string>

using namespace Corvel::Graphics;
using Corvel::Platform::CDeviceContext;
using Corvel::Platform::CreateWindowDeviceContext;

namespace {

struct CGrabbedColor {
    int red;
    int green;
    int blue;
    bool operator==(const CGrabbedColor& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const CGrabbedColor& c)
{
    return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// Scales one colour channel of a pixel to 0..255. The mask's lowest set bit gives the shift, and
// the shifted mask is the channel's largest value: with a mask of 0xF800 the shift is 11 and the
// maximum 31, so a full channel gives 31 * 255 / 31 = 255.
int Channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no set bit for the loop below to stop at.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255 / maximum);
}

class WindowSurfaces : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (m_display == nullptr)
            return;
        const int screen = DefaultScreen(m_display);
        m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 80, 60, 0,
                                       BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        // Selected before the window is mapped: an Expose event sent earlier would not be
        // delivered, and the wait below would block forever.
        XSelectInput(m_display, m_window, ExposureMask);
        XMapWindow(m_display, m_window);
        XEvent event;
        // Waits until the window is on screen, as what is drawn on an unmapped window is lost.
        XWindowEvent(m_display, m_window, ExposureMask, &event);
    }

    void TearDown() override
    {
        // m_window is 0 when SetUp made no window or the test has destroyed it already.
        if (m_display != nullptr && m_window != 0)
            XDestroyWindow(m_display, m_window);
        CXDisplayTest::TearDown();
    }

    // The window's pixel as the X server has it.
    CGrabbedColor Grab(int x, int y)
    {
        // Covers the requests of m_display only; drawing sent over another connection needs a sync
        // there first.
        XSync(m_display, False);
        XImage* image = XGetImage(m_display, m_window, x, y, 1, 1, AllPlanes, ZPixmap);
        // Channel never returns a negative value, so a failed grab equals no expected colour.
        if (image == nullptr)
            return {-1, -1, -1};
        const unsigned long pixel = XGetPixel(image, 0, 0);
        const CGrabbedColor color{Channel(pixel, image->red_mask), Channel(pixel, image->green_mask),
                                  Channel(pixel, image->blue_mask)};
        XDestroyImage(image);
        return color;
    }

    Window m_window = 0;
};

// A red rectangle drawn through a device context.
void FillRed(CDeviceContext* dc)
{
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(dc));
    // ASSERT_NE needs a function returning void, and on failure it leaves FillRed only, not the
    // test that called it.
    ASSERT_NE(surface, nullptr);
    surface->GetSource().SetRGB(1, 0, 0);
    surface->GetPath().Rectangle(5, 5, 40, 30);
    surface->FillPath();
    surface->Detach();
}

int g_processErrors = 0;
int CountProcessError(Display*, XErrorEvent*)
{
    ++g_processErrors;
    return 0;
}

} // namespace

TEST_F(WindowSurfaces, RedRectangleOnAnAdaptedSurfaceReachesTheWindow)
{
    std::unique_ptr<CDeviceContext> dc(CreateWindowDeviceContext(m_display, m_window));
    ASSERT_NE(dc, nullptr);
    // The origin shifts the rectangle at (5, 5) to (10, 10) in the window, so its 40 x 30 pixels
    // end at (49, 39). The checks below take the first and last pixel inside and the nearest
    // diagonal ones outside.
    dc->SetOrigin(5, 5);
    std::unique_ptr<IAdaptedDrawSurface> surface(CreateAdaptedDrawSurface(dc.get()));
    ASSERT_NE(surface, nullptr);
    surface->GetSource().SetRGB(1, 0, 0);
    surface->GetPath().Rectangle(5, 5, 40, 30);
    surface->FillPath();
    EXPECT_EQ(surface->Detach(), dc.get());
    surface.reset();

    EXPECT_EQ(Grab(10, 10), (CGrabbedColor{255, 0, 0}));
    EXPECT_EQ(Grab(49, 39), (CGrabbedColor{255, 0, 0}));
    EXPECT_EQ(Grab(9, 9), (CGrabbedColor{255, 255, 255}));
    EXPECT_EQ(Grab(50, 40), (CGrabbedColor{255, 255, 255}));
}

TEST_F(WindowSurfaces, BackBufferOfTheWindowCopiesToIt)
{
    std::unique_ptr<CDeviceContext> dc(CreateWindowDeviceContext(m_display, m_window));
    ASSERT_NE(dc, nullptr);
    std::unique_ptr<IAdaptedDrawSurface> paint(CreateAdaptedDrawSurface(dc.get()));
    CDDBOffscreen back({80, 60}, paint.get());
    ASSERT_NE(back.GetHandle(), nullptr);
    EXPECT_EQ(back.GetSize(), (C2DSize{80, 60}));
    EXPECT_EQ(GetBitmapPixels(back.GetHandle()), nullptr) << "a window's back buffer lives in the X server";
    {
        std::unique_ptr<IDrawSurface> surface(back.CreateDrawSurface(paint.get()));
        ASSERT_NE(surface, nullptr);
        surface->GetSource().SetRGB(0, 0, 1);
        surface->Paint();
    }
    paint->Detach();
    BlitBitmap(dc.get(), back.GetHandle(), {0, 0}, {20, 20}, {10, 10});
    // The whole back buffer is blue, so the white pixel at (31, 31) shows that the blit copied
    // just the area asked for.
    EXPECT_EQ(Grab(25, 25), (CGrabbedColor{0, 0, 255}));
    EXPECT_EQ(Grab(31, 31), (CGrabbedColor{255, 255, 255}));
}

// Drawing of ours on a window that went away: the requests cairo makes for it on our connection fail,
// and their errors stay with the connection; the process's handler, the host's, never sees them.
TEST_F(WindowSurfaces, FailedDrawingOnOurConnectionNeverReachesTheProcessHandler)
{
    g_processErrors = 0;
    const XErrorHandler previous = XSetErrorHandler(&CountProcessError);
    {
        Corvel::Platform::CX11Display ours(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(ours.IsOpen());
        // Window ids are valid across the server, so this connection can draw on a window that
        // m_display created.
        std::unique_ptr<CDeviceContext> dc(CreateWindowDeviceContext(ours.GetNativeDisplay(), m_window));
        ASSERT_NE(dc, nullptr);
        FillRed(dc.get());
        ours.Sync();
        EXPECT_EQ(Grab(10, 10), (CGrabbedColor{255, 0, 0}));

        XDestroyWindow(m_display, m_window);
        // The server must have destroyed the window before the other connection's requests arrive,
        // or they would succeed.
        XSync(m_display, False);
        m_window = 0;
        testing::internal::CaptureStderr();
        FillRed(dc.get());
        ours.Sync();
        const std::string log = testing::internal::GetCapturedStderr();
        // Proves that a request did fail; otherwise a count of zero below would mean nothing.
        EXPECT_NE(log.find("X error ignored"), std::string::npos) << "no request failed: " << log;
        dc.reset();
    }
    // Read after the connection is closed, so errors raised while closing it would count too.
    EXPECT_EQ(g_processErrors, 0);
    // XSetErrorHandler returns the handler it replaces, so this both restores the previous one and
    // shows that ours was still installed.
    EXPECT_EQ(XSetErrorHandler(previous), &CountProcessError);
}
