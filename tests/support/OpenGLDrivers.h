#pragma once

// Mesa unloads its driver with the last connection that used it; loading it again for every test
// costs most of a test's time, and leaks of the driver's own would be reported from an unknown
// module that no suppression can name. Tests that make OpenGL contexts (or host plug-ins that do)
// keep the drivers loaded for the program's life. The vendor library that libGLX opens per display
// (libGLX_mesa) stays too: it has thread-local storage, and once it is unloaded LeakSanitizer's
// exit-time scan reads the freed block through its stale record of that storage and crashes.

#include <GL/glx.h>

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace CorvelTest {

inline void KeepOpenGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr &&
                (std::strstr(info->dlpi_name, "_dri.so") != nullptr || std::strstr(info->dlpi_name, "libGLX_") != nullptr))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A hosted plug-in makes its OpenGL context whenever it first draws, which may be after a test's last
// chance to keep the drivers; a context of our own, made once up front, loads them and keeps them.
inline void PreloadOpenGLDrivers(Display* display)
{
    static bool done = false;
    if (done || display == nullptr)
        return;
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr)
        return;
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    if (context != nullptr) {
        XSetWindowAttributes windowAttributes{};
        windowAttributes.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
        Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 1, 1, 0, visual->depth,
                                      InputOutput, visual->visual, CWColormap, &windowAttributes);
        if (glXMakeCurrent(display, window, context))
            glXMakeCurrent(display, None, nullptr);
        glXDestroyContext(display, context);
        XDestroyWindow(display, window);
        XFreeColormap(display, windowAttributes.colormap);
        XSync(display, False);
    }
    XFree(visual);
    KeepOpenGLDriversLoaded();
    done = true;
}

} // namespace CorvelTest
