// The desktop services on a private Xvfb: message boxes as top-level X windows that return at once
// and tell the answer given by keys that xdotool sends, the screen as RandR lists its monitors, and cursor files as X cursors. Each
// test skips with the reason when Xvfb is missing. Without a display the services log the box and
// answer at once.

#include "core/desktop/Desktop.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11DesktopServices.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;

class DesktopServicesX11Test : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_screen = W::GetScreenSize(); // the services set the table's screen to Xvfb's
        m_services = std::make_unique<Corvel::GUI::CX11DesktopServices>(*m_x, *m_host);
        m_previous = Corvel::System::SetDesktopServices(m_services.get());
    }

    void TearDown() override
    {
        if (m_services != nullptr) {
            Corvel::System::SetDesktopServices(m_previous);
            W::SetScreenSize(m_screen);
        }
        m_services.reset();
        CX11HostTest::TearDown();
    }

    // While the box runs its modal loop on this thread, another one finds its X window by its
    // title, describes it with xwininfo and sends it a key; the description.
    std::future<std::string> AnswerBox(const std::string& title, const std::string& key)
    {
        const std::string display = OnTestDisplay("");
        return std::async(std::launch::async, [display, title, key] {
            const std::string found =
                CorvelTest::CommandOutput(display + "timeout " + std::to_string(TestSupport::kHangLimit.count()) + " xdotool search --sync --onlyvisible --name '^" + title + "$' 2>/dev/null");
            const std::string id = found.substr(0, found.find('\n'));
            if (id.empty())
                return std::string("no window titled ") + title;
            const std::string info = CorvelTest::CommandOutput(display + "xwininfo -id " + id + "; " + display + "xwininfo -children -id " +
                                                id + "; " + display + "xprop WM_NORMAL_HINTS -id " + id);
            // The box takes the focus as it shows; focused here first, the key never races that.
            CorvelTest::CommandOutput(display + "xdotool windowfocus --sync " + id + " key " + key + " 2>/dev/null");
            return info;
        });
    }

    // Shows a box through the front end; it returns before the box is answered, and the answer
    // comes while the host serves X (-2: none within the time).
    int AnswerOfBox(const Corvel::System::MessageBoxInfo& info)
    {
        int answer = -2;
        bool told = false;
        Corvel::System::ShowMessageBox(info, [&](int index) {
            answer = index;
            told = true;
        });
        EXPECT_FALSE(told) << "the box waited for its answer";
        m_host->RunUntil([&] { return told; }, TestSupport::kHangLimitMs);
        return answer;
    }

    std::unique_ptr<Corvel::GUI::CX11DesktopServices> m_services;
    Corvel::System::IDesktopServices* m_previous = nullptr;
    Corvel::Core::C2DSize m_screen;
};

TEST_F(DesktopServicesX11Test, MessageBoxIsATopLevelWindowAnsweredByKeys)
{
    // Enter presses the default (first) button; the time-out only ends a test whose keys got lost.
    Corvel::System::MessageBoxInfo info;
    info.title = "Unsaved changes";
    info.message = "Save the preset before closing?";
    info.buttonLabels[0] = "Save";
    info.buttonLabels[1] = "Discard";
    info.buttonCount = 2;
    info.timeout = 20;
    const std::size_t windows = W::CountWindows();
    std::future<std::string> seen = AnswerBox(info.title, "Return");
    EXPECT_EQ(AnswerOfBox(info), 0);
    const std::string description = seen.get();
    EXPECT_NE(description.find("Map State: IsViewable"), std::string::npos) << description;
    EXPECT_NE(description.find("(the root window)"), std::string::npos) << "top-level: " << description;
    // The window manager is asked to keep the box at the size it was laid out for.
    const std::size_t width = description.find("Width: ");
    const std::size_t height = description.find("Height: ");
    ASSERT_NE(width, std::string::npos);
    ASSERT_NE(height, std::string::npos);
    const std::string size = std::to_string(std::atoi(description.c_str() + width + 7)) + " by " +
                             std::to_string(std::atoi(description.c_str() + height + 8));
    EXPECT_NE(description.find("program specified minimum size: " + size), std::string::npos) << description;
    EXPECT_NE(description.find("program specified maximum size: " + size), std::string::npos) << description;
    EXPECT_EQ(W::CountWindows(), windows) << "the box's window is gone";
    EXPECT_TRUE(m_host->GetXWindows().empty()) << "and so is its X window";

    // Escape closes a box: the front end's -1.
    info.title = "Second box";
    seen = AnswerBox(info.title, "Escape");
    EXPECT_EQ(AnswerOfBox(info), -1);
    EXPECT_NE(seen.get().find("IsViewable"), std::string::npos);

    // A plain box answers OK at once and stays on the screen until it is closed.
    seen = AnswerBox("Loading error", "Return");
    EXPECT_EQ(Corvel::System::ShowErrorMessage(nullptr, "The skin could not be read.", "Loading error"),
              Corvel::System::kMessageBoxOK);
    EXPECT_TRUE(m_host->RunUntil([&] { return W::CountWindows() == windows; }, TestSupport::kHangLimitMs)) << "the box went when closed";
    EXPECT_NE(seen.get().find("IsViewable"), std::string::npos);
}

TEST_F(DesktopServicesX11Test, BoxIsCentredOnAnEmbeddedOwnerWhereXHasIt)
{
    // The owner is embedded in a window at (60, 40) on the screen, as a plug-in editor in a host's
    // window; the table has the owner at its parent's origin.
    const Corvel::Platform::X11Window foreign = m_x->CreateWindow(0, 60, 40, 200, 150);
    ASSERT_NE(foreign, 0u);
    m_x->Show(foreign, true);
    const W::WindowHandle owner = CorvelTest::NewTopLevelWindow(200, 150);
    ASSERT_TRUE(m_host->Attach(owner, foreign));
    CorvelTest::SettleHost(*m_host, 50);

    std::future<std::string> seen = AnswerBox("Embedded owner", "Return");
    EXPECT_EQ(Corvel::System::ShowWarningMessage(owner, "Centred on the editor.", "Embedded owner"),
              Corvel::System::kMessageBoxOK);
    EXPECT_FALSE(W::IsWindowEnabled(owner)) << "the editor waits while the box is up";
    EXPECT_TRUE(m_host->RunUntil([&] { return W::IsWindowEnabled(owner); }, TestSupport::kHangLimitMs));
    const std::string description = seen.get();
    const std::size_t left = description.find("Absolute upper-left X: ");
    const std::size_t width = description.find("Width: ");
    ASSERT_NE(left, std::string::npos) << description;
    ASSERT_NE(width, std::string::npos) << description;
    const int boxWidth = std::atoi(description.c_str() + width + 7);
    const int expected = std::max(0, std::min(60 + (200 - boxWidth) / 2, 320 - boxWidth));
    EXPECT_EQ(std::atoi(description.c_str() + left + 23), expected) << description;
    W::DestroyWindow(owner);
    m_host->Pump();
    m_x->DestroyWindow(foreign);
}

TEST_F(DesktopServicesX11Test, BoxAskedForOnAnotherThreadIsLoggedAndAnsweredAtOnce)
{
    // The X connection and the window table belong to the GUI thread: another thread is answered
    // as without a display instead of touching them.
    Corvel::System::MessageBoxInfo info;
    info.title = "Worker";
    info.message = "From another thread";
    testing::internal::CaptureStderr();
    const int answer = std::async(std::launch::async, [&] {
                           int told = -2;
                           Corvel::System::ShowMessageBox(info, [&](int index) { told = index; });
                           return told;
                       }).get();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, 0);
    EXPECT_NE(logged.find("Worker: From another thread"), std::string::npos) << logged;
    EXPECT_TRUE(m_host->GetXWindows().empty());
}

TEST_F(DesktopServicesX11Test, ScreenIsTheMonitorsOfRandR)
{
    // Xvfb has one monitor, its whole screen.
    const std::vector<Corvel::Platform::CX11Rectangle> monitors = m_x->GetMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0], (Corvel::Platform::CX11Rectangle{0, 0, 320, 240}));
    EXPECT_EQ(m_services->GetVirtualScreen(), C2DRectangle(0, 0, 320, 240));
    EXPECT_EQ(W::GetScreenSize(), Corvel::Core::C2DSize(320, 240));
    C2DPoint fitted;
    EXPECT_EQ(Corvel::System::FitToScreen(fitted, C2DRectangle(100, 100, 300, 200)), C2DPoint(20, 40));
    EXPECT_EQ(Corvel::System::FitToScreen(fitted, C2DRectangle(-50, 10, 400, 20)), C2DPoint(0, 10));

    // Gone, the services leave the table's screen as they found it, for windows placed later.
    Corvel::System::SetDesktopServices(m_previous);
    m_services.reset();
    EXPECT_EQ(W::GetScreenSize(), m_screen);
}

TEST_F(DesktopServicesX11Test, CursorFilesBecomeXCursors)
{
    // A 2 x 2 cursor file of 32-bit pixels with its hot spot at (1, 1).
    const unsigned char kCursor[] = {
        0, 0, 2, 0, 1, 0,                                     // cursor file, one picture
        2, 2, 0, 0, 1, 0, 1, 0, 64, 0, 0, 0, 22, 0, 0, 0,      // 2 x 2, hot spot, 64 bytes at 22
        40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0,      // BITMAPINFOHEADER: 2 x (2 + 2), 32 bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, // red pixels
        0, 0, 0, 0, 0, 0, 0, 0};                              // the AND mask
    const std::string path = std::string(std::getenv("HOME")) + "/red.cur";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kCursor), sizeof kCursor);

    void* file = Corvel::System::LoadCursorFile(path.c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file, Corvel::System::GetSystemCursor(0));
    EXPECT_NE(Corvel::System::LoadCursorFile(path.c_str()), file) << "each load is a cursor of its own";
    EXPECT_EQ(Corvel::System::LoadCursorFile((path + ".missing").c_str()), nullptr);
    EXPECT_EQ(Corvel::System::LoadCursorFile(nullptr), nullptr);

    // Set on a window of ours, the X server takes it.
    const W::WindowHandle top = CorvelTest::NewTopLevelWindow(50, 40);
    ASSERT_TRUE(m_host->Attach(top));
    Corvel::System::SetCursor(file);
    EXPECT_EQ(Corvel::System::GetCurrentCursor(), file);
    m_x->Sync();
    W::DestroyWindow(top);
}

TEST(DesktopServicesX11, WithoutADisplayBoxesAreLoggedAndAnsweredAtOnce)
{
    // A display that cannot be opened: the services stay, as without X.
    Corvel::Platform::CX11Display closed("/nonexistent/socket:0");
    ASSERT_FALSE(closed.IsOpen());
    Corvel::GUI::CX11WindowHost host(closed);
    const Corvel::Core::C2DSize screen = W::GetScreenSize();
    Corvel::GUI::CX11DesktopServices services(closed, host);
    EXPECT_EQ(W::GetScreenSize(), screen) << "no screen, no change";
    Corvel::System::MessageBoxInfo info;
    info.title = "Title";
    info.message = "Message";
    info.buttonLabels[0] = "A";
    info.buttonCount = 1;
    testing::internal::CaptureStderr();
    int told = -2;
    services.ShowMessageBox(info, [&](int index) { told = index; });
    EXPECT_EQ(told, 0);
    EXPECT_EQ(services.ShowMessage(nullptr, "Broken", "Error", Corvel::System::kMessageBoxError),
              Corvel::System::kMessageBoxOK);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Title: Message"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Error: Broken"), std::string::npos) << logged;
}

} // namespace
