// A file dialog over a window of ours on a private Xvfb: its program takes the keyboard focus while
// it is up, as zenity does (played here by the test), and once it ended the focus is back on the
// window that opened the dialog, not wherever the desktop put it: for a window embedded in another
// program's, that program's window.

#include "gui/ControlKitSupport.h"
#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/X11HostTestSupport.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DRectangle;

class FileDialogX11Test : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (IsSkipped())
            return;
        m_x = std::make_unique<Corvel::Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<Corvel::GUI::CX11WindowHost>(*m_x);
        m_owner = std::make_unique<CorvelTest::CControlWindow>(200, 120);
        W::MoveWindow(m_owner->top, C2DRectangle(40, 30, 200, 120));
        ASSERT_TRUE(m_host->Attach(m_owner->top));
        W::ShowWindow(m_owner->top, true);
        CorvelTest::SettleHost(*m_host, 50);
        // A program alone in PATH that answers once the test lets it.
        char pattern[] = "/tmp/corvel-dialog-focus-XXXXXX";
        m_folder = ::mkdtemp(pattern);
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", m_folder.c_str(), 1);
        const std::string program = m_folder + "/zenity";
        std::ofstream(program) << "#!/bin/sh\ni=0; while [ ! -e '" << Marker() << "' ] && [ $i -lt 1000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                               << "printf '%s\\n' /chosen\n";
        ::chmod(program.c_str(), 0755);
    }
    void TearDown() override
    {
        if (!m_folder.empty()) {
            ::setenv("PATH", m_savedPath.c_str(), 1);
            std::filesystem::remove_all(m_folder);
        }
        m_owner.reset();
        m_host.reset();
        m_x.reset();
        CXDisplayTest::TearDown();
    }
    std::string Marker() const { return m_folder + "/answer"; }
    ::Window Focus()
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        return focus;
    }

    std::unique_ptr<Corvel::Platform::CX11Display> m_x;
    std::unique_ptr<Corvel::GUI::CX11WindowHost> m_host;
    std::unique_ptr<CorvelTest::CControlWindow> m_owner;
    std::string m_folder;
    std::string m_savedPath;
};

// Once for a top-level window of ours, once for one embedded in another program's window (a
// plug-in's editor in its host's), whose focus is that program's window.
TEST_F(FileDialogX11Test, TheFocusGoesBackToTheWindowThatOpenedTheDialog)
{
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "top-level");
        ::Window foreign = 0;
        std::optional<CorvelTest::CControlWindow> editor;
        W::WindowHandle owner = m_owner->top;
        if (embedded) {
            foreign = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 300, 30, 200, 120, 0, 0, 0);
            XMapWindow(m_display, foreign);
            XSync(m_display, False);
            editor.emplace(200, 120);
            owner = editor->top;
            ASSERT_TRUE(m_host->Attach(owner, foreign));
            W::ShowWindow(owner, true);
        }
        const ::Window expected = embedded ? foreign : m_host->GetXWindow(owner);
        ASSERT_NE(expected, 0u);
        W::SetActiveWindow(owner);
        ASSERT_TRUE(m_host->RunUntil([&] { return Focus() == expected; }, TestSupport::kHangLimitMs)) << "the window never had the focus";
        CorvelTest::SettleHost(*m_host, 100); // its focus-in event too

        auto answer = std::make_shared<std::optional<std::string>>();
        Corvel::GUI::Dialogs::CFileOpenDialog dialog;
        dialog.Open(Corvel::GUI::CWidgetAdapter::FromHandle(owner), [answer](const std::string& chosen) { *answer = chosen; });
        // The program's window takes the keys, as a desktop gives them to a new dialog.
        const ::Window program = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 300, 200, 100, 80, 0, 0, 0);
        XMapWindow(m_display, program);
        XSync(m_display, False);
        CorvelTest::SettleHost(*m_host, 50);
        XSetInputFocus(m_display, program, RevertToParent, CurrentTime);
        XSync(m_display, False);
        CorvelTest::SettleHost(*m_host, 50);
        EXPECT_FALSE(W::IsWindowEnabled(owner)) << "the owner takes no input while the dialog is up";

        std::ofstream(Marker()).put('x');
        XDestroyWindow(m_display, program); // the program ends
        XSync(m_display, False);
        ASSERT_TRUE(m_host->RunUntil([&] { return answer->has_value(); }, TestSupport::kHangLimitMs));
        EXPECT_EQ(answer->value_or(""), "/chosen");
        EXPECT_TRUE(W::IsWindowEnabled(owner));
        EXPECT_TRUE(m_host->RunUntil([&] { return Focus() == expected; }, TestSupport::kHangLimitMs)) << "the focus went elsewhere: 0x" << std::hex << Focus();
        CorvelTest::SettleHost(*m_host, 100); // its focus-in event too
        std::filesystem::remove(Marker());
        if (embedded) {
            editor.reset();
            XDestroyWindow(m_display, foreign);
            XSync(m_display, False);
        }
    }
}

} // namespace
