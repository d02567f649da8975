// Real X windows for the window table, under a private Xvfb: sizes as xwininfo sees them, input
// sent by xdotool, closing, grabs against the back buffer, embedding into a foreign window and the
// CLIPBOARD selection as xclip sees it.

#include "gui/windows/WindowTable.h"
#include "gui/controls/ControlKit.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11DesktopServices.h"
#include "gui/windows/NullWindow.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Platform::WindowHandle;

// What the test windows saw.
struct CX11HostLog {
    std::vector<std::pair<WindowHandle, C2DPoint>> clicks;
    int paints = 0;
    int destroys = 0;
    std::vector<int> widths; // of Size messages
};
CX11HostLog g_x11HostLog;

// Paints its colour (property "colour", 0xRRGGBB), logs clicks and destroys, closes on Escape.
Corvel::Platform::MessageResult X11HostTestProcedure(WindowHandle window, unsigned message,
                                                     Corvel::Platform::MessageParam wParam,
                                                     Corvel::Platform::MessageLParam lParam)
{
    switch (message) {
    case W::Messages::kPaint: {
        ++g_x11HostLog.paints;
        W::CPaintContext paint;
        if (W::BeginPaint(window, paint)) {
            const auto colour = reinterpret_cast<std::uintptr_t>(W::GetProperty(window, "colour"));
            cairo_set_source_rgb(paint.context, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                 (colour & 0xFF) / 255.0);
            cairo_paint(paint.context);
            W::EndPaint(window, paint);
        }
        return 0;
    }
    case Corvel::Platform::Messages::kLButtonDown:
        g_x11HostLog.clicks.emplace_back(window, C2DPoint(static_cast<std::int16_t>(lParam & 0xFFFF),
                                                          static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)));
        return 0;
    case Corvel::Platform::Messages::kKeyDown:
        if (wParam == Corvel::Platform::VirtualKeys::kEscape) {
            W::DestroyWindow(W::GetTopLevelWindow(window));
            return 0;
        }
        break;
    case W::Messages::kDestroy:
        ++g_x11HostLog.destroys;
        break;
    case Corvel::Platform::Messages::kSize:
        g_x11HostLog.widths.push_back(static_cast<int>(lParam & 0xFFFF));
        // Fits itself to a content width, as a window that follows its content does.
        if (const auto fit = reinterpret_cast<std::uintptr_t>(W::GetProperty(window, "fit"));
            fit != 0 && static_cast<int>(lParam & 0xFFFF) != static_cast<int>(fit))
            W::MoveWindow(window, C2DRectangle(W::GetWindowRectangle(window).origin,
                                               Corvel::Core::C2DSize(static_cast<int>(fit), 120)));
        return 0;
    default:
        break;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

const char* X11HostTestClass() { return CorvelTest::TestWindowClass("CorvelTest::X11HostWindow", &X11HostTestProcedure); }

WindowHandle NewColouredWindow(const C2DRectangle& rectangle, WindowHandle parent, std::uintptr_t colour)
{
    const unsigned style = W::Styles::kVisible | (parent != nullptr ? W::Styles::kChild : 0);
    WindowHandle window = W::CreateWindow(X11HostTestClass(), style, rectangle, parent, nullptr);
    W::SetProperty(window, "colour", reinterpret_cast<void*>(colour));
    W::InvalidateRectangle(window, nullptr);
    return window;
}

class X11WindowHostTest : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_x11HostLog = CX11HostLog();
        m_waker = W::CreateWindow(X11HostTestClass(), 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
        m_windows.push_back(m_waker);
    }

    void TearDown() override
    {
        for (WindowHandle window : m_windows)
            W::DestroyWindow(window);
        CX11HostTest::TearDown();
    }

    // A 200 x 120 white top-level window with a red child at (10, 20) and a blue one at (100, 20).
    WindowHandle NewScene(Corvel::Platform::X11Window foreignParent = 0)
    {
        WindowHandle top = NewColouredWindow(C2DRectangle(40, 30, 200, 120), nullptr, 0xFFFFFF);
        m_windows.push_back(top);
        m_red = NewColouredWindow(C2DRectangle(10, 20, 30, 30), top, 0xFF0000);
        m_blue = NewColouredWindow(C2DRectangle(100, 20, 30, 30), top, 0x0000FF);
        EXPECT_TRUE(m_host->Attach(top, foreignParent));
        CorvelTest::SettleHost(*m_host, 50);
        return top;
    }

    // Runs a shell command on the test's display while the host serves X; its standard output.
    std::string Run(const std::string& command) { return RunWhileServing(command, m_waker, TestSupport::kHangLimitMs); }

    bool HasOpacity(Window window)
    {
        m_x->Sync(); // the property was set on the other connection
        const Atom opacity = XInternAtom(m_display, "_NET_WM_WINDOW_OPACITY", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data);
        if (data != nullptr)
            XFree(data);
        return items == 1;
    }

    static std::string Hex(unsigned long value) { return std::to_string(value); }

    std::vector<WindowHandle> m_windows;
    WindowHandle m_waker = nullptr;
    WindowHandle m_red = nullptr;
    WindowHandle m_blue = nullptr;
};

TEST_F(X11WindowHostTest, TopLevelWindowHasItsSizeTakesClicksAndClosesOnEscape)
{
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    ASSERT_NE(xWindow, 0u);
    const std::string info = Run("xwininfo -id " + Hex(xWindow));
    EXPECT_NE(info.find("Width: 200"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 120"), std::string::npos) << info;
    EXPECT_NE(info.find("Map State: IsViewable"), std::string::npos) << info;

    Run("xdotool mousemove --window " + Hex(xWindow) + " 15 25 click 1");
    m_host->RunUntil([] { return !g_x11HostLog.clicks.empty(); }, TestSupport::kHangLimitMs);
    ASSERT_EQ(g_x11HostLog.clicks.size(), 1u);
    EXPECT_EQ(g_x11HostLog.clicks[0].first, m_red);
    EXPECT_EQ(g_x11HostLog.clicks[0].second, C2DPoint(5, 5));

    Run("xdotool key --window " + Hex(xWindow) + " Escape");
    EXPECT_TRUE(m_host->RunUntil([&] { return !W::IsWindow(top); }, TestSupport::kHangLimitMs));
    EXPECT_EQ(g_x11HostLog.destroys, 3); // the window and its two children
    EXPECT_EQ(m_host->GetXWindow(top), 0u);
    EXPECT_EQ(Run("xwininfo -id " + Hex(xWindow) + " 2>&1 | grep -c 'No such window'"), "1\n");
}

// The focus moving with the pointer, or a grab, is no change of the window's own focus: the table's
// focus stays; the window losing the focus for real takes it away.
TEST_F(X11WindowHostTest, OnlyTheWindowsOwnFocusChangesMoveTheTablesFocus)
{
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    ASSERT_NE(xWindow, 0u);
    // The window takes the X focus as it shows; the events below come after that.
    EXPECT_TRUE(m_host->RunUntil([&] { return W::GetActiveWindow() == top; }, TestSupport::kHangLimitMs));
    W::SetFocus(m_red);
    const auto focusOut = [&](int detail, int mode) {
        XEvent x{};
        x.xfocus.type = FocusOut;
        x.xfocus.display = m_display;
        x.xfocus.window = xWindow;
        x.xfocus.detail = detail;
        x.xfocus.mode = mode;
        XSendEvent(m_display, xWindow, False, FocusChangeMask, &x);
        XSync(m_display, False);
        // The host reads the event, however long that takes.
        CorvelTest::SettleHost(*m_host, 100);
    };
    const std::pair<int, int> notOurs[] = {{NotifyPointer, NotifyNormal},
                                           {NotifyPointerRoot, NotifyNormal},
                                           {NotifyDetailNone, NotifyNormal},
                                           {NotifyNonlinear, NotifyGrab},
                                           {NotifyNonlinear, NotifyWhileGrabbed}};
    for (const auto& [detail, mode] : notOurs) {
        focusOut(detail, mode);
        EXPECT_EQ(W::GetFocus(), m_red) << detail << "/" << mode;
    }
    focusOut(NotifyNonlinear, NotifyNormal);
    EXPECT_EQ(W::GetFocus(), nullptr);
}

TEST_F(X11WindowHostTest, OwnedWindowIsTransientForItsOwner)
{
    WindowHandle top = NewScene();
    WindowHandle owned = W::CreateWindow(X11HostTestClass(), W::Styles::kVisible, C2DRectangle(0, 0, 40, 30), top, nullptr);
    m_windows.push_back(owned);
    ASSERT_EQ(W::GetParent(owned), top);
    ASSERT_TRUE(m_host->Attach(owned));
    m_x->Sync();
    Window owner = 0;
    ASSERT_NE(XGetTransientForHint(m_display, m_host->GetXWindow(owned), &owner), 0);
    EXPECT_EQ(owner, m_host->GetXWindow(top));
}

// Whoever shows a top-level window (a dialog opened by a widget of an editor that a host embeds),
// it gets its X window from that alone: on the screen, titled, transient for the host's window.
// A null window, which only measures, never reaches the screen.
TEST_F(X11WindowHostTest, EveryShownTopLevelWindowReachesTheScreenTransientForTheHostsWindow)
{
    const Window hostWindow = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 300, 200, 260, 180, 0, 0, 0);
    XMapWindow(m_display, hostWindow);
    XSync(m_display, False);
    NewScene(hostWindow);
    WindowHandle dialog = W::CreateWindow(X11HostTestClass(), 0, C2DRectangle(-500, 5000, 80, 60), m_red, nullptr);
    m_windows.push_back(dialog);
    W::SetWindowText(dialog, "Settings");
    W::ShowWindow(dialog, true);
    m_host->Pump();
    const Corvel::Platform::X11Window xDialog = m_host->GetXWindow(dialog);
    ASSERT_NE(xDialog, 0u) << "the shown window has no X window";
    m_x->Sync();
    Window owner = 0;
    ASSERT_NE(XGetTransientForHint(m_display, xDialog, &owner), 0);
    EXPECT_EQ(owner, hostWindow);
    const std::string info = Run("xwininfo -id " + Hex(xDialog));
    EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;
    EXPECT_NE(info.find("\"Settings\""), std::string::npos) << info;
    // Inside the 320 x 240 screen.
    const C2DRectangle placed = W::GetWindowRectangle(dialog);
    EXPECT_GE(placed.GetX(), 0);
    EXPECT_LE(placed.GetBottom(), 240);

    Corvel::GUI::CNullWindow measuring;
    ASSERT_TRUE(measuring.Create(nullptr));
    W::ShowWindow(measuring.GetHandle(), true);
    m_host->Pump();
    EXPECT_EQ(m_host->GetXWindow(measuring.GetHandle()), 0u);
    XDestroyWindow(m_display, hostWindow);
    XSync(m_display, False);
}

// A menu that a first click opened and Escape closed: a second click on the same spot soon after is
// a press of its own, which a button takes, not the second half of a double click.
TEST_F(X11WindowHostTest, APressAfterAWindowAppearedIsNoSecondClick)
{
    WindowHandle top = NewScene();
    const std::string xWindow = Hex(m_host->GetXWindow(top));
    Run("xdotool mousemove --window " + xWindow + " 15 25 click 1");
    ASSERT_EQ(g_x11HostLog.clicks.size(), 1u);
    WindowHandle menu = NewColouredWindow(C2DRectangle(60, 60, 40, 40), nullptr, 0x00FF00);
    m_host->Pump();
    W::DestroyWindow(menu);
    m_host->Pump();
    Run("xdotool click 1");
    EXPECT_EQ(g_x11HostLog.clicks.size(), 2u) << "the second press came as a double click";
}

TEST_F(X11WindowHostTest, WindowManagerCloseRunsTheCloseCommand)
{
    WindowHandle top = NewScene();
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = m_host->GetXWindow(top);
    close.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    XSendEvent(m_display, close.xclient.window, False, NoEventMask, &close);
    XFlush(m_display);
    EXPECT_TRUE(m_host->RunUntil([&] { return !W::IsWindow(top); }, TestSupport::kHangLimitMs));
}

TEST_F(X11WindowHostTest, GrabOfTheWindowMatchesItsBackBuffer)
{
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    XSync(m_display, False);
    XImage* image = XGetImage(m_display, xWindow, 0, 0, 200, 120, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    cairo_surface_t* buffer = W::GetBackBuffer(top);
    ASSERT_NE(buffer, nullptr);
    cairo_surface_flush(buffer);
    const unsigned char* data = cairo_image_surface_get_data(buffer);
    const int stride = cairo_image_surface_get_stride(buffer);
    int mismatches = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF;
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != pixel)
                ++mismatches;
        }
    XDestroyImage(image);
    EXPECT_EQ(mismatches, 0);
    // The scene itself, so that two blank pictures do not pass.
    const auto at = [&](int x, int y) { return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) & 0xFFFFFF; };
    EXPECT_EQ(at(15, 25), 0xFF0000u);
    EXPECT_EQ(at(105, 25), 0x0000FFu);
    EXPECT_EQ(at(5, 5), 0xFFFFFFu);
}

// What changes while the queue runs (work posted from another thread, a hosted editor's
// descriptor) is painted in that same run: it reaches the screen in that same pump, with no
// mouse event or timer needed to bring it there.
TEST_F(X11WindowHostTest, WhatThePostedWorkPaintsReachesTheScreenInTheSamePump)
{
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    m_host->Pump();
    W::PostTask([this] {
        W::SetProperty(m_red, "colour", reinterpret_cast<void*>(std::uintptr_t{0x00FF00}));
        W::InvalidateRectangle(m_red, nullptr);
    });
    m_host->Pump();
    XSync(m_display, False);
    XImage* image = XGetImage(m_display, xWindow, 15, 25, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x00FF00u);
    XDestroyImage(image);
}

TEST_F(X11WindowHostTest, EmbeddedWindowIsAChildOfTheForeignParentAndRepaintsOnExpose)
{
    const Window foreign = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(m_display, foreign);
    XSync(m_display, False);
    WindowHandle top = NewScene(foreign);
    const auto xWindow = m_host->GetXWindow(top);
    ASSERT_NE(xWindow, 0u);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    ASSERT_NE(XQueryTree(m_display, xWindow, &root, &parent, &children, &count), 0);
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, foreign);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(m_display, xWindow, &attributes), 0);
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.height, 120);
    EXPECT_EQ(attributes.map_state, IsViewable);

    const int paints = g_x11HostLog.paints;
    XClearArea(m_display, xWindow, 0, 0, 0, 0, True);
    XFlush(m_display);
    EXPECT_TRUE(m_host->RunUntil([&] { return g_x11HostLog.paints > paints; }, TestSupport::kHangLimitMs));

    // The foreign parent going takes our window along, and the table's window follows.
    XDestroyWindow(m_display, foreign);
    XFlush(m_display);
    EXPECT_TRUE(m_host->RunUntil([&] { return !W::IsWindow(top); }, TestSupport::kHangLimitMs));
}

TEST_F(X11WindowHostTest, ClipboardTextAndFileListsTravelThroughXclip)
{
    const std::string text = "Grüße, € and 日本";
    ASSERT_TRUE(m_x->SetClipboardText(text));
    EXPECT_EQ(Run("xclip -o -selection clipboard"), text);
    std::string back;
    EXPECT_TRUE(m_x->GetClipboardText(back));
    EXPECT_EQ(back, text);

    ASSERT_EQ(std::system(("printf 'file:///tmp/a%%20b/%%C3%%A9.txt\\r\\n' | DISPLAY=" + s_server->GetDisplayName() +
                           " xclip -i -selection clipboard -t text/uri-list -l 1 >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    std::string list;
    ASSERT_TRUE(m_x->GetClipboardUriList(list, 2000));
    const std::vector<std::string> paths = Corvel::Platform::DecodeFileUriList(list);
    ASSERT_EQ(paths.size(), 1u) << list;
    EXPECT_EQ(paths[0], "/tmp/a b/\xC3\xA9.txt");
}

TEST_F(X11WindowHostTest, FrameworkClipboardExchangesTextAndFilesWithOtherPrograms)
{
    namespace Utils = Corvel::System::ClipboardUtils;
    Corvel::GUI::CX11Clipboard clipboard(*m_x);
    ASSERT_TRUE(Utils::SetText(clipboard, "h\xC3\xA9llo"));
    EXPECT_EQ(Run("xclip -o -selection clipboard"), "h\xC3\xA9llo");
    ASSERT_TRUE(Utils::SetFilePath(clipboard, "/tmp/my file.wav"));
    EXPECT_EQ(Run("xclip -o -selection clipboard -t text/uri-list"), "file:///tmp/my%20file.wav\r\n");
    // Both kinds stay published side by side.
    EXPECT_EQ(Run("xclip -o -selection clipboard"), "h\xC3\xA9llo");
    // A list of several files goes out whole.
    const std::vector<char> list = Corvel::GUI::MakeFileListBlock({"/tmp/a.wav", "/tmp/b c.wav"});
    ASSERT_TRUE(clipboard.SetData(list.data(), static_cast<int>(list.size()), Corvel::System::kClipboardFileListType));
    EXPECT_EQ(Run("xclip -o -selection clipboard -t text/uri-list"), "file:///tmp/a.wav\r\nfile:///tmp/b%20c.wav\r\n");

    // Another program's text replaces ours and reads back through the framework's type.
    ASSERT_EQ(std::system(("printf '\xC3\xBCn\xC3\xAF' | DISPLAY=" + s_server->GetDisplayName() +
                           " xclip -i -selection clipboard >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    EXPECT_TRUE(Utils::HasText(clipboard));
    char* text = nullptr;
    ASSERT_TRUE(Utils::GetText(clipboard, text));
    EXPECT_STREQ(text, "\xC3\xBCn\xC3\xAF");
    delete[] text;
    EXPECT_FALSE(Utils::HasFilePath(clipboard));
    // Taking the selection back lets xclip quit.
    EXPECT_TRUE(Utils::SetText(clipboard, "done"));
}

TEST_F(X11WindowHostTest, SizeTheWindowManagerRefusesIsNotAskedForAgain)
{
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    // The test becomes the window manager: resizing requests of other clients come to it.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureRedirectMask);
    XSync(m_display, False);
    W::SetProperty(top, "fit", reinterpret_cast<void*>(std::uintptr_t{260}));
    W::MoveWindow(top, C2DRectangle(W::GetWindowRectangle(top).origin, Corvel::Core::C2DSize(260, 120)));
    const auto nextRequest = [&](XEvent& request) {
        m_host->Pump();
        m_x->Sync();
        XSync(m_display, False);
        return XCheckTypedEvent(m_display, ConfigureRequest, &request) != 0;
    };
    XEvent request;
    ASSERT_TRUE(nextRequest(request));
    EXPECT_EQ(request.xconfigurerequest.width, 260);
    // Its size limit allows 220 at most; the content asks for 260 again when it gets 220.
    XResizeWindow(m_display, xWindow, 220, 120);
    XSync(m_display, False);
    ASSERT_TRUE(m_host->RunUntil([] { return std::count(g_x11HostLog.widths.begin(), g_x11HostLog.widths.end(), 220) > 0; }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(nextRequest(request));
    EXPECT_FALSE(nextRequest(request));
    XSelectInput(m_display, DefaultRootWindow(m_display), NoEventMask);
    XSync(m_display, False);
}

TEST_F(X11WindowHostTest, GoneWindowsAndClosedConnectionsAreRefusedQuietly)
{
    // A foreign parent that no longer exists: X answers with an error, the process goes on.
    const Window gone = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(m_display, gone);
    XSync(m_display, False);
    EXPECT_EQ(m_x->CreateWindow(gone, 0, 0, 10, 10), 0u);
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    EXPECT_FALSE(m_x->GetGeometry(gone, x, y, width, height));

    Corvel::Platform::CX11Display closed(":65000");
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.CreateWindow(0, 0, 0, 10, 10), 0u);
    std::string text;
    EXPECT_FALSE(closed.GetClipboardText(text));
    EXPECT_FALSE(closed.SetClipboardText("x"));
    Corvel::Platform::CX11Event event;
    EXPECT_FALSE(closed.NextEvent(event));
}

TEST_F(X11WindowHostTest, DesktopServicesAnswerFromTheXServer)
{
    Corvel::GUI::CX11DesktopServices services(*m_x, *m_host);
    Corvel::System::IDesktopServices* previous = Corvel::System::SetDesktopServices(&services);
    EXPECT_EQ(Corvel::System::GetDesktopServices().GetVirtualScreen(), C2DRectangle(0, 0, 320, 240));
    EXPECT_EQ(W::GetScreenSize(), Corvel::Core::C2DSize(320, 240));

    // Every cursor kind is a cursor of its own shape; other kinds have none.
    for (int kind = 0; kind < 14; ++kind)
        EXPECT_NE(services.GetSystemCursor(kind), nullptr) << kind;
    EXPECT_NE(services.GetSystemCursor(0), services.GetSystemCursor(1));
    EXPECT_EQ(services.GetSystemCursor(13), services.GetSystemCursor(13));
    EXPECT_NE(services.GetSystemCursor(13), services.GetSystemCursor(1));
    EXPECT_EQ(services.GetSystemCursor(14), nullptr);
    EXPECT_EQ(services.GetSystemCursor(-1), nullptr);

    for (const auto& [kind, red] : {std::pair{0, 0}, std::pair{1, 255}, std::pair{3, 255}, std::pair{7, 0}})
        EXPECT_EQ(services.GetSystemColor(kind).red, red) << kind;

    Run("xdotool mousemove 33 44");
    EXPECT_EQ(services.GetCursorPosition(), C2DPoint(33, 44));
    EXPECT_FALSE(services.IsMouseButtonDown(0));

    // Opacity: our top-level window changes; an embedded one leaves the host's windows alone.
    WindowHandle top = NewScene();
    const Window foreign = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(m_display, foreign);
    XSync(m_display, False);
    WindowHandle embedded = NewColouredWindow(C2DRectangle(0, 0, 50, 40), nullptr, 0x00FF00);
    m_windows.push_back(embedded);
    ASSERT_TRUE(m_host->Attach(embedded, foreign));
    services.SetWindowOpacity(top, 0.25f);
    services.SetWindowOpacity(embedded, 0.25f);
    EXPECT_FALSE(services.IsWindowOpaque(top));
    EXPECT_TRUE(services.IsWindowOpaque(embedded));
    EXPECT_FALSE(m_x->SetOpacity(foreign, 0.5f));
    EXPECT_TRUE(HasOpacity(m_host->GetXWindow(top)));
    EXPECT_FALSE(HasOpacity(m_host->GetXWindow(embedded)));
    EXPECT_FALSE(HasOpacity(foreign));
    services.SetWindowOpacity(top, 1.0f);
    EXPECT_TRUE(services.IsWindowOpaque(top));
    EXPECT_FALSE(HasOpacity(m_host->GetXWindow(top)));
    Corvel::System::SetDesktopServices(previous);
    XDestroyWindow(m_display, foreign);
}

} // namespace

// A window that closed on a key's press leaves its release, and the repeats of the key still held,
// to the window under them: those never reach that window (a repeated Escape would close it, or the
// menu it opens next); a press of its own does.
TEST_F(X11WindowHostTest, ARepeatOfAKeyPressedInAnotherWindowIsNotThisWindows)
{
    // xdotool's "key --window" at a window that closes on the press leaves the key held (its
    // release goes nowhere): let it go, so that the server's own repeats stay out of this test.
    Run("xdotool keyup Escape");
    WindowHandle top = NewScene();
    const auto xWindow = m_host->GetXWindow(top);
    ASSERT_NE(xWindow, 0u);
    const auto key = [&](int type, unsigned long time) {
        XEvent x{};
        x.xkey.type = type;
        x.xkey.display = m_display;
        x.xkey.window = xWindow;
        x.xkey.root = DefaultRootWindow(m_display);
        x.xkey.time = time;
        x.xkey.keycode = XKeysymToKeycode(m_display, XK_Escape);
        x.xkey.same_screen = True;
        XSendEvent(m_display, xWindow, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &x);
        XSync(m_display, False);
        CorvelTest::SettleHost(*m_host, 100);
    };
    key(KeyRelease, 100);
    key(KeyPress, 100); // X repeats a held key as a release and a press at one time
    key(KeyRelease, 140);
    key(KeyPress, 140);
    ASSERT_TRUE(W::IsWindow(top)) << "the repeats of a key pressed elsewhere closed the window";
    key(KeyPress, 500);
    EXPECT_FALSE(W::IsWindow(top)) << "a press of its own did not reach the window";
}

namespace {

// The presses and double clicks each window got, as "<window> <message>" lines.
std::vector<std::string> g_pressLog;

Corvel::Platform::MessageResult PressLogProcedure(WindowHandle window, unsigned message, Corvel::Platform::MessageParam wParam,
                                                  Corvel::Platform::MessageLParam lParam)
{
    namespace M = Corvel::Platform::Messages;
    const char* name = nullptr;
    switch (message) {
    case M::kLButtonDown:
        name = "down";
        break;
    case M::kLButtonDblClk:
        name = "double";
        break;
    case M::kRButtonDown:
        name = "right-down";
        break;
    case M::kRButtonDblClk:
        name = "right-double";
        break;
    default:
        return X11HostTestProcedure(window, message, wParam, lParam);
    }
    const auto* label = static_cast<const char*>(W::GetProperty(window, "label"));
    g_pressLog.push_back(std::string(label ? label : "?") + " " + name);
    return 0;
}

const char* PressLogClass(bool doubleClicks)
{
    const char* name = doubleClicks ? "CorvelTest::X11DoubleClickWindow" : "CorvelTest::X11PressWindow";
    if (!W::IsWindowClassRegistered(name)) {
        W::CWindowClass windowClass;
        windowClass.name = name;
        windowClass.procedure = &PressLogProcedure;
        windowClass.style = doubleClicks ? W::ClassStyles::kDoubleClicks : 0u;
        W::RegisterWindowClass(windowClass);
    }
    return name;
}

} // namespace

// Two quick presses on one spot reach a window as a press and a double click only when its class
// asks for double clicks; a window of another class gets two presses, and so does a window whose
// neighbour took the first press. The control kit's edit box asks: it selects the word.
TEST_F(X11WindowHostTest, OnlyWindowsWhoseClassAsksGetDoubleClicks)
{
    WindowHandle top = NewColouredWindow(C2DRectangle(40, 30, 220, 120), nullptr, 0xFFFFFF);
    m_windows.push_back(top);
    const auto child = [&](bool doubleClicks, const char* label, int x) {
        WindowHandle window = W::CreateWindow(PressLogClass(doubleClicks), W::Styles::kVisible | W::Styles::kChild,
                                              C2DRectangle(x, 20, 30, 30), top, nullptr);
        W::SetProperty(window, "label", const_cast<char*>(label));
        return window;
    };
    child(true, "asks", 10);
    child(true, "neighbour", 40);
    child(false, "plain", 100);
    Corvel::GUI::Controls::RegisterControlClasses();
    WindowHandle edit = W::CreateWindow(Corvel::GUI::Controls::kEditClass, W::Styles::kVisible | W::Styles::kChild,
                                        C2DRectangle(10, 70, 180, 24), top, nullptr);
    W::SendMessage(edit, Corvel::GUI::Controls::Messages::kSetText, 0, reinterpret_cast<Corvel::Platform::MessageLParam>("alpha beta"));
    ASSERT_TRUE(m_host->Attach(top));
    CorvelTest::SettleHost(*m_host, 50);
    const std::string xWindow = Hex(m_host->GetXWindow(top));

    const struct {
        const char* name;
        std::string input; // xdotool commands on the window
        std::vector<std::string> log;
    } cases[] = {
        {"double click, class asks", "mousemove --window " + xWindow + " 25 35 click --repeat 2 --delay 60 1", {"asks down", "asks double"}},
        {"double click, class does not ask", "mousemove --window " + xWindow + " 115 35 click --repeat 2 --delay 60 1", {"plain down", "plain down"}},
        {"right double click, class asks", "mousemove --window " + xWindow + " 25 35 click --repeat 2 --delay 60 3",
         {"asks right-down", "asks right-double"}},
        {"right double click, class does not ask", "mousemove --window " + xWindow + " 115 35 click --repeat 2 --delay 60 3",
         {"plain right-down", "plain right-down"}},
        {"second press in the neighbour",
         "mousemove --window " + xWindow + " 38 35 click 1 mousemove --window " + xWindow + " 41 35 click 1",
         {"asks down", "neighbour down"}},
        {"three presses", "mousemove --window " + xWindow + " 55 35 click --repeat 3 --delay 60 1",
         {"neighbour down", "neighbour double", "neighbour down"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        g_pressLog.clear();
        Run("xdotool " + test.input);
        m_host->RunUntil([&] { return g_pressLog.size() >= test.log.size(); }, TestSupport::kHangLimitMs);
        EXPECT_EQ(g_pressLog, test.log);
        // Far away and later: the next case starts with a first press.
        Run("xdotool mousemove --window " + xWindow + " 200 110 sleep 0.6");
    }

    Run("xdotool mousemove --window " + xWindow + " 22 82 click --repeat 2 --delay 60 1");
    m_host->RunUntil([&] { return W::SendMessage(edit, Corvel::GUI::Controls::Messages::kGetSelection, 0, 0) != 0; }, TestSupport::kHangLimitMs);
    EXPECT_EQ(W::SendMessage(edit, Corvel::GUI::Controls::Messages::kGetSelection, 0, 0), 0 | 5 << 16) << "the word \"alpha\"";
}
