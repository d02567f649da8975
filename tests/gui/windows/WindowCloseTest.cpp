// The close sequence of the default window procedure: the window manager's close button arrives as
// the close system command, which becomes Close, which destroys unless the window answers it.

#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

namespace W = Corvel::GUI::Windows;

int g_closeMessages = 0;

// Keeps itself open: answers Close without the default processing.
Corvel::Platform::MessageResult StubbornCloseProcedure(Corvel::Platform::WindowHandle window, unsigned message,
                                                       Corvel::Platform::MessageParam wParam,
                                                       Corvel::Platform::MessageLParam lParam)
{
    if (message == W::Messages::kClose) {
        ++g_closeMessages;
        return 0;
    }
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST(WindowCloseSequence, CloseCommandDestroysUnlessTheWindowAnswersClose)
{
    Corvel::Platform::WindowHandle plain = CorvelTest::NewTopLevelWindow(50, 40);
    // Other system commands do nothing by default.
    W::SendMessage(plain, W::Messages::kSysCommand, 0xF020, 0);
    EXPECT_TRUE(W::IsWindow(plain));
    W::SendMessage(plain, W::Messages::kSysCommand, W::kSysCommandClose, 0);
    EXPECT_FALSE(W::IsWindow(plain));

    Corvel::Platform::WindowHandle stubborn =
        W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::StubbornClose", &StubbornCloseProcedure), 0, Corvel::Core::C2DRectangle(0, 0, 50, 40), nullptr, nullptr);
    g_closeMessages = 0;
    W::SendMessage(stubborn, W::Messages::kSysCommand, W::kSysCommandClose, 0);
    EXPECT_EQ(g_closeMessages, 1);
    EXPECT_TRUE(W::IsWindow(stubborn));
    W::DestroyWindow(stubborn);
}

} // namespace
