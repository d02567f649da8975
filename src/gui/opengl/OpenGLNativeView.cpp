/*
 * Keeps an X window with an OpenGL context over a widget's window and runs the widget's hooks from
 * that window's messages. OnMessage is the entry point: create builds the view, size and move make
 * it follow, paint draws and swaps, and destroy takes it down. Follow can also be called directly
 * when visibility changes. MakeCurrent and DoneCurrent are paired around the hooks, with
 * DoneCurrent called only after a success.
 */
#include "gui/opengl/OpenGLNativeView.h"

#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"

#include <GL/gl.h>

namespace Corvel::GUI::OpenGL {

namespace {

std::string DriverString(GLenum name)
{
    // glGetString can return null, from which a std::string must not be built.
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? std::string(text) : std::string();
}

} // namespace

// The view is a child of the top-level's X window, so its place is the difference of the two
// client origins on the screen: (130, 90) less (100, 50) gives (30, 40).
Core::C2DRectangle COpenGLNativeView::PlaceInTopLevel() const
{
    const WindowHandle top = Windows::GetTopLevelWindow(m_window);
    const Core::C2DPoint origin = Windows::ClientToScreen(m_window, Core::C2DPoint(0, 0));
    const Core::C2DPoint topOrigin = Windows::ClientToScreen(top, Core::C2DPoint(0, 0));
    const Core::C2DRectangle own = Windows::GetWindowRectangle(m_window);
    return Core::C2DRectangle(origin.x - topOrigin.x, origin.y - topOrigin.y, own.size.width, own.size.height);
}

bool COpenGLNativeView::Create(WindowHandle window, bool shown, IOpenGLHooks& hooks)
{
    m_window = window;
    m_vendor.clear();
    m_renderer.clear();
    m_version.clear();
    CX11WindowHost* host = CX11WindowHost::GetThreadHost();
    const Platform::X11Window parent = host != nullptr ? host->GetXWindow(Windows::GetTopLevelWindow(window)) : 0;
    if (parent == 0)
        return false;
    const Core::C2DRectangle place = PlaceInTopLevel();
    if (!m_view.Create(host->GetDisplay(), parent, place.origin.x, place.origin.y, place.size.width, place.size.height,
                       m_multisample))
        return false;
    Follow(shown);
    if (!m_view.MakeCurrent())
        return false;
    m_vendor = DriverString(GL_VENDOR);
    m_renderer = DriverString(GL_RENDERER);
    m_version = DriverString(GL_VERSION);
    hooks.InitGL();
    // The window has its size already and no size message follows its creation here.
    hooks.ResizeGL();
    m_view.DoneCurrent();
    return true;
}

void COpenGLNativeView::Destroy(IOpenGLHooks& hooks)
{
    // ReleaseGL runs even when the context can't be made current, so the hook must cope with that.
    const bool current = m_view.MakeCurrent();
    hooks.ReleaseGL();
    if (current)
        m_view.DoneCurrent();
    m_view.Destroy();
    m_window = nullptr;
}

void COpenGLNativeView::Follow(bool shown)
{
    // Visibility changes can arrive before Create or after Destroy, when there is nothing to move.
    if (m_window == nullptr || !m_view.IsCreated())
        return;
    const Core::C2DRectangle place = PlaceInTopLevel();
    m_view.SetGeometry(place.origin.x, place.origin.y, place.size.width, place.size.height);
    const WindowHandle parent = Windows::GetParent(m_window);
    // The X view isn't a child of the widget's parent, so a hidden parent has to be checked for
    // explicitly.
    m_view.Show(shown && (parent == nullptr || Windows::IsWindowVisible(parent)));
}

void COpenGLNativeView::Resize(bool shown, IOpenGLHooks& hooks)
{
    Follow(shown);
    if (!m_view.MakeCurrent())
        return;
    hooks.ResizeGL();
    m_view.DoneCurrent();
}

void COpenGLNativeView::Paint(const Core::C2DSize& size, IOpenGLHooks& hooks)
{
    // BeginPaint and EndPaint enclose the drawing even without a context, so the window is still
    // validated.
    Windows::CPaintContext paint;
    Windows::BeginPaint(m_window, paint);
    if (m_view.MakeCurrent()) {
        hooks.PaintGL();
        hooks.DrawGL(Core::C2DRectangle(0, 0, size.width, size.height));
        m_view.SwapBuffers();
        m_view.DoneCurrent();
    }
    Windows::EndPaint(m_window, paint);
}

void COpenGLNativeView::OnMessage(const INativeEvent& event, bool shown, const Core::C2DSize& size, IOpenGLHooks& hooks,
                                  const std::function<void()>& frameworkHandling)
{
    switch (event.GetMessage()) {
    case Platform::Messages::kCreate:
        frameworkHandling();
        // A result of -1 means the framework's handling rejected the creation, so no view is made.
        if (event.GetResult() == -1)
            return;
        Create(event.GetWindowHandle(), shown, hooks);
        // Set whether or not Create succeeded: the widget's window lives on without a view.
        event.SetResult(0);
        return;
    case Windows::Messages::kDestroy:
        // Reverses the order of creation: the hooks and the view finish while the window is still
        // there, then the framework handles the message.
        Destroy(hooks);
        frameworkHandling();
        return;
    case Platform::Messages::kSize:
        frameworkHandling();
        Resize(shown, hooks);
        return;
    case Platform::Messages::kMove:
        frameworkHandling();
        Follow(shown);
        return;
    case Windows::Messages::kPaint:
        // Catches up with a changed place or parent visibility before drawing.
        Follow(shown);
        Paint(size, hooks);
        return;
    default:
        frameworkHandling();
        return;
    }
}

bool COpenGLNativeView::MakeCurrent() { return m_view.MakeCurrent(); }

void COpenGLNativeView::DoneCurrent() { m_view.DoneCurrent(); }

} // namespace Corvel::GUI::OpenGL
