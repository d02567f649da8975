/*
 * Puts an OpenGL view into another X window: a child window with a visual, colormap and GLX
 * context of its own. Create builds all of these or none, and the other methods do nothing while
 * the view is empty. MakeCurrent remembers the context that was current on the thread, SwapBuffers
 * presents the drawing, and DoneCurrent gives the remembered context back, so drawing goes between
 * the first and the last. SetGeometry keeps the size as asked, and Show reads it to decide whether
 * the window is mapped.
 */
#include "platform/windowing/X11GLView.h"

#include "platform/windowing/X11Display.h"

#include "X11Private.h"

#include <GL/glx.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace Corvel::Platform {

using namespace X11Detail;

namespace {

// X coordinates and sizes are 16-bit on the wire.
int ViewCoordinate(int value) { return std::clamp(value, -32767, 32767); }
// A size of 0 would be a BadValue error, so 0 becomes 1; 40000 becomes 32767.
unsigned ViewSize(int value) { return static_cast<unsigned>(std::clamp(value, 1, 32767)); }

// The first configuration with a visual for the sample count and depth, null for none.
GLXFBConfig ChooseConfig(Display* display, int samples, int depthBits)
{
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                              GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                              GLX_DEPTH_SIZE, depthBits, GLX_DOUBLEBUFFER, True, GLX_SAMPLE_BUFFERS, samples > 0 ? 1 : 0,
                              GLX_SAMPLES, samples, None};
    int count = 0;
    // The sizes asked for are minimums, so a configuration may offer more; GLX returns the best
    // matches first.
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        if (XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[i])) {
            chosen = configs[i];
            XFree(visual);
        }
    }
    // Frees only the array; the chosen handle stays valid after it.
    if (configs != nullptr)
        XFree(configs);
    return chosen;
}

} // namespace

bool CX11GLView::Create(CX11Display& connection, X11Window parent, int x, int y, int width, int height, bool multisample)
{
    Destroy();
    auto* display = Dpy(connection.GetNativeDisplay());
    int errorBase = 0;
    int eventBase = 0;
    if (display == nullptr || parent == 0 || !glXQueryExtension(display, &errorBase, &eventBase))
        return false;
    GLXFBConfig config = nullptr;
    CGLViewFormat format;
    // Samples count for more than depth: 4 with 24 bits, 4 with 16, then 2 with 24, and so on.
    // Without multisample only 0 samples are tried.
    for (const int samples : {4, 2, 0}) {
        if (samples > 0 && !multisample)
            continue;
        for (const int depthBits : {24, 16}) {
            config = ChooseConfig(display, samples, depthBits);
            if (config != nullptr) {
                format.samples = samples;
                format.depthBits = depthBits;
                break;
            }
        }
        if (config != nullptr)
            break;
    }
    if (config == nullptr)
        return false;
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    if (visual == nullptr)
        return false;
    CErrorTrap trap(display);
    // A window whose visual differs from its parent's needs its own colormap and border pixel;
    // inheriting the parent's would end in BadMatch.
    const Colormap colormap = XCreateColormap(display, parent, visual->visual, AllocNone);
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None; // the view draws all of it: no flash of a background
    attributes.event_mask = 0;           // input goes on to the window the view sits in
    const Window window = XCreateWindow(display, parent, ViewCoordinate(x), ViewCoordinate(y), ViewSize(width),
                                        ViewSize(height), 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(visual);
    GLXContext context = window != 0 ? glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True) : nullptr;
    // XCreateWindow hands out an id before the server has answered, so a nonzero window proves
    // nothing. Failed() waits for the server and shows whether a request was refused. The trap
    // still covers the cleanup below, where the window may never have existed.
    if (trap.Failed() || context == nullptr) {
        if (context != nullptr)
            glXDestroyContext(display, context);
        if (window != 0)
            XDestroyWindow(display, window);
        XFreeColormap(display, colormap);
        return false;
    }
    // Members are set only once everything exists, so a failed Create leaves the view empty.
    m_display = display;
    m_window = window;
    m_colormap = colormap;
    m_context = context;
    m_format = format;
    m_shown = false;
    // Kept unclamped: a width of 0 stays 0 here though the window is 1 wide, which lets Show tell
    // an empty view.
    m_geometry[0] = x;
    m_geometry[1] = y;
    m_geometry[2] = width;
    m_geometry[3] = height;
    return true;
}

void CX11GLView::Destroy()
{
    if (m_display == nullptr)
        return;
    auto* display = Dpy(m_display);
    // Must come before the context goes and while m_display is still set, as DoneCurrent returns
    // early without it.
    if (m_current)
        DoneCurrent();
    {
        // The window may be gone with its parent already.
        CErrorTrap trap(display);
        if (m_context != nullptr)
            glXDestroyContext(display, static_cast<GLXContext>(m_context));
        if (m_window != 0)
            XDestroyWindow(display, m_window);
        if (m_colormap != 0)
            XFreeColormap(display, m_colormap);
    }
    m_display = nullptr;
    m_window = 0;
    m_colormap = 0;
    m_context = nullptr;
    m_format = CGLViewFormat();
    m_shown = false;
}

// Does not map or unmap: when a size becomes empty or stops being so, Show has to be called again.
void CX11GLView::SetGeometry(int x, int y, int width, int height)
{
    if (m_window == 0 || (m_geometry[0] == x && m_geometry[1] == y && m_geometry[2] == width && m_geometry[3] == height))
        return;
    m_geometry[0] = x;
    m_geometry[1] = y;
    m_geometry[2] = width;
    m_geometry[3] = height;
    XMoveResizeWindow(Dpy(m_display), m_window, ViewCoordinate(x), ViewCoordinate(y), ViewSize(width), ViewSize(height));
}

void CX11GLView::Show(bool show)
{
    // X has no window of size 0: an empty view is unmapped.
    show = show && m_geometry[2] > 0 && m_geometry[3] > 0;
    if (m_window == 0 || show == m_shown)
        return;
    m_shown = show;
    if (show)
        XMapWindow(Dpy(m_display), m_window);
    else
        XUnmapWindow(Dpy(m_display), m_window);
}

bool CX11GLView::MakeCurrent()
{
    if (m_context == nullptr)
        return false;
    // Saved only on the first of repeated calls; a second save would record the view's own context
    // as the previous one.
    if (!m_current) {
        m_previous.display = glXGetCurrentDisplay();
        m_previous.context = glXGetCurrentContext();
        m_previous.draw = glXGetCurrentDrawable();
        m_previous.read = glXGetCurrentReadDrawable();
    }
    m_current = glXMakeCurrent(Dpy(m_display), m_window, static_cast<GLXContext>(m_context)) == True;
    // Puts the previous context back after a failure too.
    if (!m_current)
        DoneCurrent();
    return m_current;
}

void CX11GLView::DoneCurrent()
{
    if (m_display == nullptr)
        return;
    // With no earlier context, or with the view's own recorded as the earlier one, the thread is
    // left with none.
    if (m_previous.context != nullptr && m_previous.display != nullptr && m_previous.context != m_context)
        glXMakeContextCurrent(Dpy(m_previous.display), m_previous.draw, m_previous.read,
                              static_cast<GLXContext>(m_previous.context));
    else
        glXMakeCurrent(Dpy(m_display), None, nullptr);
    m_previous = CCurrent();
    m_current = false;
}

void CX11GLView::SwapBuffers()
{
    if (m_current)
        glXSwapBuffers(Dpy(m_display), m_window);
}

// Answers for the calling thread and for any GLX context, not just a view's.
bool HasCurrentGLContext()
{
    return glXGetCurrentContext() != nullptr;
}

} // namespace Corvel::Platform
