#pragma once

// An OpenGL view on X: a real X window inside one of ours, with its own colormap and the visual of
// a framebuffer configuration chosen once, when the view is made (the visual of an X window cannot
// change afterwards): 4 samples, else 2, else none when multisampling is asked for; a depth buffer
// of 24 bits, else 16; double buffered. The view selects no input, so pointer and key events go on
// to the window it sits in. No Xlib or GLX type leaves this file pair. The GUI thread that owns the
// display connection uses the view.

namespace Corvel::Platform {

class CX11Display;
using X11Window = unsigned long;

struct CGLViewFormat {
    int samples = 0;   // 0: not multisampled
    int depthBits = 0;
};

// Whether an OpenGL context is current on the calling thread (a view's during its paint, or one of
// the host's).
bool HasCurrentGLContext();

class CX11GLView {
public:
    CX11GLView() = default;
    ~CX11GLView() { Destroy(); }
    CX11GLView(const CX11GLView&) = delete;
    CX11GLView& operator=(const CX11GLView&) = delete;

    // Makes the window (unmapped) inside parent at (x, y) and its context. False, with nothing
    // made, when the connection is closed, the server has no GLX, no configuration fits or X
    // refuses.
    bool Create(CX11Display& display, X11Window parent, int x, int y, int width, int height, bool multisample);
    // The context and the window go; a window that X destroyed already with its parent is no error.
    void Destroy();
    bool IsCreated() const { return m_context != nullptr; }
    X11Window GetWindow() const { return m_window; }
    const CGLViewFormat& GetFormat() const { return m_format; }
    // The GLXContext, null without one.
    void* GetContext() const { return m_context; }

    void SetGeometry(int x, int y, int width, int height);
    void Show(bool show);

    // Makes the view's context current on the calling thread and remembers the context that was
    // current before (a host may keep its own current on the UI thread); false without a context.
    bool MakeCurrent();
    // Makes the remembered context current again, or none when there was none.
    void DoneCurrent();
    void SwapBuffers();

private:
    struct CCurrent {
        void* display = nullptr;
        void* context = nullptr;
        unsigned long draw = 0;
        unsigned long read = 0;
    };

    void* m_display = nullptr; // the Xlib Display* of the connection
    X11Window m_window = 0;
    unsigned long m_colormap = 0;
    void* m_context = nullptr;
    CGLViewFormat m_format;
    CCurrent m_previous;
    bool m_current = false;
    bool m_shown = false;
    int m_geometry[4] = {0, 0, 0, 0};
};

} // namespace Corvel::Platform
