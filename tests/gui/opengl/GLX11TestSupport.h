#pragma once

// Tests of OpenGL views on a private Xvfb: Mesa's software renderer, so that pictures are the same
// on every machine; each test skips with the reason when the server offers no GLX.

#include "gui/X11HostTestSupport.h"
#include "support/OpenGLDrivers.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cstdlib>

namespace CorvelTest {

class CGLX11HostTest : public CX11HostTest {
protected:
    static void SetUpTestSuite()
    {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        CX11HostTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        int errorBase = 0;
        int eventBase = 0;
        if (!glXQueryExtension(m_display, &errorBase, &eventBase))
            GTEST_SKIP() << "OpenGL tests skipped: the X server offers no GLX";
    }

    void TearDown() override
    {
        KeepOpenGLDriversLoaded();
        CX11HostTest::TearDown();
    }
};

} // namespace CorvelTest
