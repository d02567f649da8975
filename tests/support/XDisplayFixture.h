#pragma once

// Tests that need X11 itself: one private Xvfb per suite and, per test, a display connection of the
// test's own (m_display) that may play the host or another program; the test skips with the reason
// when Xvfb is missing.

#include "support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace CorvelTest {

// DISPLAY set to value (unset when null) for the object's life, for code that opens the default
// display; the value before comes back after.
class CScopedDisplayVariable {
public:
    explicit CScopedDisplayVariable(const char* value)
    {
        if (const char* saved = std::getenv("DISPLAY"))
            m_saved = saved;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~CScopedDisplayVariable()
    {
        if (m_saved)
            setenv("DISPLAY", m_saved->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    CScopedDisplayVariable(const CScopedDisplayVariable&) = delete;
    CScopedDisplayVariable& operator=(const CScopedDisplayVariable&) = delete;

private:
    std::optional<std::string> m_saved;
};

class CXDisplayTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new CXvfbServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_server->IsRunning())
            GTEST_SKIP() << "X11 tests skipped: " << s_server->GetProblem();
        m_display = XOpenDisplay(s_server->GetDisplayName().c_str());
        ASSERT_NE(m_display, nullptr);
    }

    void TearDown() override
    {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }

    // A window's children on the test's display, bottom first (empty when the window is gone).
    std::vector<unsigned long> ChildrenOf(unsigned long window)
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::vector<unsigned long> result;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count) != 0) {
            result.assign(children, children + count);
            XFree(children);
        }
        return result;
    }

    static inline CXvfbServer* s_server = nullptr;
    Display* m_display = nullptr;
};

} // namespace CorvelTest
