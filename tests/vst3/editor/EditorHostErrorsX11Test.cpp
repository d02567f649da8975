// The built bundle's editor opened and closed over and over in a window of the host's, while a
// thread of the host makes requests that fail on a connection of its own: each of its errors
// reaches the handler the host set, and none of the editor's does, whether the host's handler
// stays put or the host swaps it around each request. Neither the editor nor a library drawing for
// it sets the process's error handler while it opens, draws or closes.

#include "vst3/BundleX11TestSupport.h"
#include "vst3/VST3PlugTestSupport.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#if defined(CORVEL_BUNDLE_DIR)

namespace {

// Calls of XSetErrorHandler by threads other than the host's, while counted. The test program
// exports this definition (tests/vst3/CMakeLists.txt), so that the bundle's libraries call it too.
std::atomic<bool> g_countSwaps{false};
std::atomic<int> g_swaps{0};
thread_local bool t_hostThread = false;

} // namespace

extern "C" __attribute__((visibility("default"))) XErrorHandler XSetErrorHandler(XErrorHandler handler)
{
    using Real = XErrorHandler (*)(XErrorHandler);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XSetErrorHandler"));
    if (g_countSwaps && !t_hostThread)
        ++g_swaps;
    return real(handler);
}

namespace EditorHostErrorsTesting {

using namespace CorvelExt::VST3Interfaces;
using Corvel::Tools::VST3Host::CPlugFrame;
using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CRunLoop;
using Corvel::Tools::VST3Host::CVST3Module;

// What reached the host's handlers: errors of the host's connection, and of any other.
Display* g_hostConnection = nullptr;
std::atomic<long> g_hostErrors{0};
std::atomic<long> g_foreignErrors{0};
std::atomic<long> g_newestHandlerErrors{0};

int HostHandler(Display* display, XErrorEvent*)
{
    ++(display == g_hostConnection ? g_hostErrors : g_foreignErrors);
    return 0;
}

int NewestHostHandler(Display* display, XErrorEvent*)
{
    ++(display == g_hostConnection ? g_newestHandlerErrors : g_foreignErrors);
    return 0;
}

class EditorHostErrorsX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        g_hostErrors = g_foreignErrors = g_newestHandlerErrors = 0;
        g_swaps = 0;
        m_previousHandler = XSetErrorHandler(&HostHandler);
    }
    void TearDown() override
    {
        StopHostThread();
        if (m_previousHandler != nullptr)
            XSetErrorHandler(m_previousHandler);
        CBundleX11Test::TearDown();
    }

    // A thread of the host on a connection of its own: each round makes a request that fails
    // (beforeRequest and afterRequest around it) and waits until its error was handled, then
    // sleeps for pauseUs, until stopped.
    void StartHostThread(int pauseUs, std::function<void()> beforeRequest, std::function<void()> afterRequest)
    {
        g_hostConnection = XOpenDisplay(s_server->GetDisplayName().c_str());
        ASSERT_NE(g_hostConnection, nullptr);
        // A window of the host's that is gone: every request on it fails.
        const Window gone = XCreateSimpleWindow(g_hostConnection, DefaultRootWindow(g_hostConnection), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow(g_hostConnection, gone);
        XSync(g_hostConnection, False);
        m_host = std::thread([this, gone, pauseUs, beforeRequest, afterRequest] {
            t_hostThread = true;
            while (!m_stop) {
                beforeRequest();
                XMapWindow(g_hostConnection, gone);
                XSync(g_hostConnection, False);
                afterRequest();
                ++m_requests;
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
            }
        });
    }
    long StopHostThread()
    {
        m_stop = true;
        if (m_host.joinable())
            m_host.join();
        if (g_hostConnection != nullptr)
            XCloseDisplay(g_hostConnection);
        g_hostConnection = nullptr;
        return m_requests;
    }

    // Opens the editor in a window of the host's, waits until it shows its skin and the host's
    // thread made a request meanwhile, and closes it; openings times over.
    void OpenAndCloseEditor(int openings)
    {
        CVST3Module module;
        CPluginInstance plugin;
        std::string error;
        ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
        const Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(m_display, parent);
        XSync(m_display, False);
        auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
        g_countSwaps = true;
        for (int opening = 0; opening < openings && !HasFailure(); ++opening) {
            const long requestsBefore = m_requests;
            auto view = AttachEditor(plugin.GetController(), frame.Get(), parent);
            ASSERT_TRUE(view);
            EXPECT_TRUE(runLoop->RunUntil([&] { return ShowsDrawing(parent) && m_requests > requestsBefore; },
                                          TestSupport::kHangLimitMs))
                << "opening " << opening << ": the editor drew nothing, or the host's thread made no request";
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
        }
        g_countSwaps = false;
        XDestroyWindow(m_display, parent);
        XSync(m_display, False);
    }

    // Whether anything but the white of a new window shows in window.
    bool ShowsDrawing(Window window)
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            return false;
        XImage* image = XGetImage(m_display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        bool drawn = false;
        for (int y = 0; y < image->height && !drawn; y += 4)
            for (int x = 0; x < image->width && !drawn; x += 4)
                drawn = (XGetPixel(image, x, y) & 0xFFFFFFul) != 0xFFFFFFul;
        XDestroyImage(image);
        return drawn;
    }

    XErrorHandler m_previousHandler = nullptr;
    std::thread m_host;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_requests{0};
};

TEST_F(EditorHostErrorsX11, EveryErrorOfAHostThreadReachesItsHandlerWhileTheEditorOpensAndCloses)
{
    StartHostThread(2000, [] {}, [] {});
    OpenAndCloseEditor(50);
    const long requests = StopHostThread();
    EXPECT_GE(requests, 50);
    EXPECT_EQ(g_hostErrors, requests) << "errors of the host's thread went elsewhere";
    EXPECT_EQ(g_foreignErrors, 0) << "errors of the editor's connection reached the host's handler";
    EXPECT_EQ(g_swaps, 0) << "the process's error handler was set while the editor opened and closed";
}

TEST_F(EditorHostErrorsX11, AHostThreadSwappingItsHandlerMissesNoneOfItsErrors)
{
    // The handler each round sets, and the one it puts back after.
    thread_local XErrorHandler previous = nullptr;
    StartHostThread(
        500, [] { previous = XSetErrorHandler(&NewestHostHandler); }, [] { XSetErrorHandler(previous); });
    OpenAndCloseEditor(30);
    const long requests = StopHostThread();
    EXPECT_GE(requests, 30);
    EXPECT_EQ(g_newestHandlerErrors, requests) << "the handler the host's thread had just set missed some of its errors";
    EXPECT_EQ(g_foreignErrors, 0);
    EXPECT_EQ(g_hostErrors, 0) << "the host's errors reached a handler it had put away";
    EXPECT_EQ(g_swaps, 0) << "the process's error handler was set while the editor opened and closed";
    EXPECT_EQ(XSetErrorHandler(&HostHandler), &HostHandler) << "the handler the host put back was replaced";
}

} // namespace EditorHostErrorsTesting

#endif
