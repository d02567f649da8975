#pragma once

// Cairo drawing on an OpenGL view. This cairo has no OpenGL back end, so a device keeps an image
// surface at the view's size; a context draws into it (cleared first), and presenting the context
// uploads the image to a texture (BGRA, premultiplied) and draws it at the view's top-left with
// premultiplied blending. Every call runs with the device's OpenGL context current, on the thread
// of the view.

typedef struct _cairo cairo_t;

namespace Corvel::GUI::OpenGL {

class CCairoGLDevice;

// A device for the current OpenGL context (glContext: that context, as a check); null without one.
CCairoGLDevice* CreateCairoGLDevice(const void* glContext);
// Frees the texture and the image; with the device's context current. Null is accepted.
void DestroyCairoGLDevice(CCairoGLDevice* device);
// A cleared context on the device's image at (width, height); null for no device, a size that is
// empty or larger than the driver's textures, or a surface cairo cannot make. Present it when done.
cairo_t* CreateCairoGLContext(CCairoGLDevice* device, int width, int height);
// Destroys the context and draws what it drew at the top-left of a view of that size.
void PresentCairoGLContext(CCairoGLDevice* device, cairo_t* context, int viewWidth, int viewHeight);

} // namespace Corvel::GUI::OpenGL
