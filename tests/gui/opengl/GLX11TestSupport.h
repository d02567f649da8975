#pragma once

// Tests of OpenGL views on a private Xvfb: Mesa's software renderer, so that pictures are the same
// on every machine; each test skips with the reason when the server offers no GLX.

#include "gui/X11HostTestSupport.h"

#include <gtest/gtest.h>

#include <GL/glx.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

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

private:
    // Mesa unloads its driver with the last connection that used it; loading it again for every
    // test costs most of a test's time, and leaks of the driver's own would be reported from an
    // unknown module that no suppression can name. Keep the drivers loaded for the program's life.
    static void KeepOpenGLDriversLoaded()
    {
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void*) {
                if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
    }
};

} // namespace CorvelTest
