// Top-level window objects as real X windows under a private Xvfb: the window-manager hints of
// their styles as xprop reads them, and a window shown modal while the thread's loop serves the X connection, closed by a
// key that xdotool sends (a press alone: the window is gone before a release could reach it). Each test skips with the reason when Xvfb is missing.

#include "gui/windows/Window.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

namespace {

using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DSize;

class WindowX11Test : public CorvelTest::CX11HostTest {
protected:
    std::string Properties(Corvel::Platform::X11Window window)
    {
        m_x->Flush();
        m_x->Sync();
        return Run("xprop -id " + std::to_string(window) +
                   " _NET_WM_WINDOW_TYPE _NET_WM_STATE _MOTIF_WM_HINTS _NET_WM_NAME _NET_WM_WINDOW_OPACITY");
    }
};

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST_F(WindowX11Test, StylesBecomeWindowManagerHints)
{
    CGenericWindow tool;
    tool.SetFlags(CGenericWindow::kEnableTitleBar | CGenericWindow::kFloating); // no close button
    tool.SetSize(C2DSize(120, 80));
    tool.SetTitle("Réglages");
    tool.SetOpacity(0.5f);
    ASSERT_TRUE(tool.Create(nullptr));
    tool.SetTopMost();
    ASSERT_TRUE(m_host->Attach(tool.GetHandle()));
    m_host->Pump();
    const std::string toolProperties = Properties(m_host->GetXWindow(tool.GetHandle()));
    EXPECT_TRUE(Has(toolProperties, "_NET_WM_WINDOW_TYPE_UTILITY")) << toolProperties;
    EXPECT_TRUE(Has(toolProperties, "_NET_WM_STATE_SKIP_TASKBAR")) << toolProperties;
    EXPECT_TRUE(Has(toolProperties, "_NET_WM_STATE_ABOVE")) << toolProperties;
    EXPECT_TRUE(Has(toolProperties, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x21, 0x0, 0x0, 0x0")) << toolProperties;
    EXPECT_TRUE(Has(toolProperties, "\"Réglages\"")) << toolProperties;
    EXPECT_TRUE(Has(toolProperties, "_NET_WM_WINDOW_OPACITY(CARDINAL) = ")) << toolProperties;

    CFrameWindow frame;
    frame.SetSize(C2DSize(120, 80));
    ASSERT_TRUE(frame.Create(nullptr));
    ASSERT_TRUE(m_host->Attach(frame.GetHandle()));
    m_host->Pump();
    const std::string frameProperties = Properties(m_host->GetXWindow(frame.GetHandle()));
    EXPECT_TRUE(Has(frameProperties, "_NET_WM_WINDOW_TYPE_NORMAL")) << frameProperties;
    EXPECT_TRUE(Has(frameProperties, "_MOTIF_WM_HINTS:  not found")) << frameProperties;
    EXPECT_TRUE(Has(frameProperties, "_NET_WM_WINDOW_OPACITY:  not found")) << frameProperties;

    // Opacity given later follows, and goes again at full opacity.
    frame.SetOpacity(0.25f);
    m_host->Pump();
    EXPECT_TRUE(Has(Properties(m_host->GetXWindow(frame.GetHandle())), "_NET_WM_WINDOW_OPACITY(CARDINAL)"));
    frame.SetOpacity(1.0f);
    m_host->Pump();
    EXPECT_TRUE(Has(Properties(m_host->GetXWindow(frame.GetHandle())), "_NET_WM_WINDOW_OPACITY:  not found"));

    // An owner given later makes the window transient for the owner's X window.
    frame.SetOwnerHandle(tool.GetHandle());
    m_host->Pump();
    m_x->Sync();
    char owner[32];
    std::snprintf(owner, sizeof owner, "window id # 0x%lx", m_host->GetXWindow(tool.GetHandle()));
    const std::string transient = Run("xprop -id " + std::to_string(m_host->GetXWindow(frame.GetHandle())) + " WM_TRANSIENT_FOR");
    EXPECT_TRUE(Has(transient, owner)) << transient;
}

TEST_F(WindowX11Test, AWindowShownModalClosesWithTheUsersKeyWhileTheThreadsLoopServesIt)
{
    CFrameWindow dialog;
    dialog.SetSize(C2DSize(120, 80));
    dialog.SetPosition(C2DPoint(20, 20));
    dialog.SetCloseOnEscape(true);
    ASSERT_TRUE(dialog.Create(nullptr));
    ASSERT_TRUE(m_host->Attach(dialog.GetHandle()));
    bool ended = false;
    ASSERT_TRUE(dialog.ShowModal([&ended] { ended = true; }));
    EXPECT_FALSE(ended);
    m_host->Pump();
    W::SetFocus(dialog.GetHandle());
    const std::string xWindow = std::to_string(m_host->GetXWindow(dialog.GetHandle()));
    auto key = std::async(std::launch::async, [this, xWindow] { return Run("xdotool keydown --window " + xWindow + " Escape"); });
    EXPECT_TRUE(m_host->RunUntil([&ended] { return ended; }, TestSupport::kHangLimitMs));
    key.get();
    EXPECT_FALSE(dialog.IsCreated());
}

} // namespace
