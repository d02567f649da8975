// Large clipboard contents under a private Xvfb: texts over one X request travel in parts (INCR)
// both ways, as xclip and a reader of our own see them, and contents over the 4 MiB cap are refused
// whole with a log line. Every change of the clipboard's owner reaches the framework's clipboard
// change listeners.

#include "gui/WindowTestSupport.h"
#include "gui/X11ForeignClient.h"
#include "gui/X11HostTestSupport.h"
#include "core/desktop/Clipboard.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/x11/X11Clipboard.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DRectangle;
using Corvel::Platform::WindowHandle;

// About the size given (at least that many bytes), two- and three-byte sequences mixed in, so that
// a cut anywhere shows.
std::string X11ClipLargeText(std::size_t bytes)
{
    static const std::string piece = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC #";
    std::string text;
    text.reserve(bytes + 64);
    for (std::size_t line = 0; text.size() < bytes; ++line)
        text += piece + std::to_string(line) + "\n";
    return text;
}

// Each step of a read waits this long here, not the product's 90 ms: xclip is another process,
// and a loaded test machine may keep it from answering that fast.
constexpr int kX11ClipWaitMs = TestSupport::kHangLimitMs;

class X11ClipboardTest : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_waker = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    }

    void TearDown() override
    {
        W::DestroyWindow(m_waker);
        CX11HostTest::TearDown();
    }

    // A shell command on the test's display while the host serves X; its standard output.
    std::string Run(const std::string& command) { return RunWhileServing(command, m_waker, TestSupport::kHangLimitMs); }

    // xclip takes the CLIPBOARD with the text (from a file: the text is too long for a command
    // line) and keeps it in the background.
    void XclipSets(const std::string& text)
    {
        ASSERT_TRUE(m_x->SetClipboardText("ours"));
        const std::string path = testing::TempDir() + "x11clip-input.txt";
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_EQ(std::system(("DISPLAY=" + s_server->GetDisplayName() + " xclip -i -selection clipboard < '" + path +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    }

    // Waits for an event of the test's own connection while the host serves ours.
    bool NextEventOf(Window window, int type, XEvent& event)
    {
        const auto deadline = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XCheckTypedWindowEvent(m_display, window, type, &event))
                return true;
            m_host->Pump();
            pollfd ready[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_x->GetFd(), POLLIN, 0}};
            poll(ready, 2, 20);
        }
        return false;
    }

    WindowHandle m_waker = nullptr;
};

TEST_F(X11ClipboardTest, LargeTextOfAnotherProgramReadsBackWhole)
{
    const std::string text = X11ClipLargeText(1100 * 1024); // more than one request even with big requests
    XclipSets(text);
    std::string back;
    ASSERT_TRUE(m_x->GetClipboardText(back, kX11ClipWaitMs));
    EXPECT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);

    ASSERT_TRUE(m_x->SetClipboardText("done")); // lets xclip quit
}

TEST_F(X11ClipboardTest, TextInManySmallPartsReadsBackWhole)
{
    const std::string text = X11ClipLargeText(1024 * 1024);
    ASSERT_TRUE(m_x->SetClipboardText("ours"));
    CorvelTest::CX11ForeignClient owner(s_server->GetDisplayName(), "CLIPBOARD", {{"UTF8_STRING", text}}, m_waker,
                                        64 * 1024);
    ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    std::string back;
    ASSERT_TRUE(m_x->GetClipboardText(back, kX11ClipWaitMs));
    EXPECT_TRUE(back == text);
}

TEST_F(X11ClipboardTest, LargeTextOfOursGoesToOtherProgramsInParts)
{
    const std::string text = X11ClipLargeText(1024 * 1024);
    ASSERT_TRUE(m_x->SetClipboardText(text));
    const std::string printed = Run("xclip -o -selection clipboard");
    EXPECT_EQ(printed.size(), text.size());
    EXPECT_TRUE(printed == text);

    // A reader of our own sees the transfer in parts: INCR first, then several parts, then an
    // empty one.
    const Window reader = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(m_display, reader, PropertyChangeMask);
    const Atom property = XInternAtom(m_display, "X11CLIP_TEST", False);
    XConvertSelection(m_display, XInternAtom(m_display, "CLIPBOARD", False), XInternAtom(m_display, "UTF8_STRING", False),
                      property, reader, CurrentTime);
    XFlush(m_display);
    XEvent event;
    ASSERT_TRUE(NextEventOf(reader, SelectionNotify, event));
    ASSERT_EQ(event.xselection.property, property);
    auto take = [&](Atom& type) {
        int format = 0;
        unsigned long count = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(m_display, reader, property, 0, 1L << 22, True, AnyPropertyType, &type, &format, &count, &left,
                           &data);
        std::string bytes = data != nullptr && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
        if (data != nullptr)
            XFree(data);
        return bytes;
    };
    Atom type = None;
    take(type);
    ASSERT_EQ(type, XInternAtom(m_display, "INCR", False));
    std::string received;
    int parts = 0;
    for (;;) {
        ASSERT_TRUE(NextEventOf(reader, PropertyNotify, event));
        if (event.xproperty.state != PropertyNewValue)
            continue;
        const std::string part = take(type);
        if (type == None)
            continue;
        if (part.empty())
            break;
        received += part;
        ++parts;
    }
    EXPECT_GE(parts, 2);
    EXPECT_TRUE(received == text);
    XDestroyWindow(m_display, reader);
}

TEST_F(X11ClipboardTest, ContentOverTheCapIsRefusedWholeWithALogLine)
{
    const std::string huge = X11ClipLargeText(5 * 1024 * 1024);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_x->SetClipboardText(huge));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over 4 MiB refused"), std::string::npos);

    // In parts (xclip sends 5 MiB so) and whole in one property (a program with big requests).
    XclipSets(huge);
    std::string back = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_x->GetClipboardText(back, kX11ClipWaitMs));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over 4 MiB refused"), std::string::npos);
    EXPECT_TRUE(back.empty());

    CorvelTest::CX11ForeignClient owner(s_server->GetDisplayName(), "CLIPBOARD", {{"UTF8_STRING", huge}}, m_waker);
    ASSERT_NE(owner.GetWindow(), 0u);
    ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    back = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_x->GetClipboardText(back, kX11ClipWaitMs));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over 4 MiB refused"), std::string::npos);
    EXPECT_TRUE(back.empty());
    owner.Stop();

    // In parts announced as small: counted as they arrive, dropped once past the cap.
    CorvelTest::CX11ForeignClient liar(s_server->GetDisplayName(), "CLIPBOARD", {{"UTF8_STRING", huge}}, m_waker,
                                       256 * 1024, 100);
    back = "untouched";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_x->GetClipboardText(back, kX11ClipWaitMs));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("over 4 MiB refused"), std::string::npos);
    EXPECT_TRUE(back.empty());
}

TEST_F(X11ClipboardTest, ChangesOfOwnerReachTheListenersWhichMayReadTheClipboard)
{
    namespace Utils = Corvel::System::ClipboardUtils;
    Corvel::GUI::CX11Clipboard clipboard(*m_x);
    ASSERT_TRUE(clipboard.NotifiesChanges()) << "Xvfb offers XFixes";
    int notices = 0;
    std::string seen;
    // As a paste action does: the clipboard is read while the notice is given.
    CorvelTest::CFunctionCommand listener([&] {
        ++notices;
        char* text = nullptr;
        seen = Utils::GetText(clipboard, text) ? text : "";
        delete[] text;
    });
    Corvel::System::AddClipboardChangeListener(&listener);

    const unsigned before = clipboard.GetSequenceNumber();
    CorvelTest::CX11ForeignClient owner(s_server->GetDisplayName(), "CLIPBOARD", {{"UTF8_STRING", "elsewhere"}}, m_waker);
    EXPECT_TRUE(m_host->RunUntil([&] { return notices == 1; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(seen, "elsewhere");
    EXPECT_NE(clipboard.GetSequenceNumber(), before);

    ASSERT_TRUE(Utils::SetText(clipboard, "ours"));
    EXPECT_TRUE(m_host->RunUntil([&] { return notices == 2; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(seen, "ours");

    owner.Stop();
    Corvel::System::RemoveClipboardChangeListener(&listener);
    ASSERT_TRUE(Utils::SetText(clipboard, "unheard"));
    m_x->Sync();
    m_host->Pump();
    EXPECT_EQ(notices, 2);
}

} // namespace
