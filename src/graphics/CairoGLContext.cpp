/*
 * Drawing is done in software on one cairo image surface, which is then copied into a texture and
 * shown as a textured quad. CreateContext hands out a cleared context on the image, and Present
 * takes that context back, finishes the drawing, and runs Upload and then Draw. Image and texture
 * outlive a frame, so an unchanged size costs a copy and no new allocation. The free functions at
 * the end put null checks and size clamping in front of the device.
 */
#include "graphics/CairoGLContext.h"

#include <GL/gl.h>
#include <cairo.h>

#include <algorithm>

namespace Corvel::GUI::OpenGL {

class CCairoGLDevice {
public:
    ~CCairoGLDevice()
    {
        if (m_image != nullptr)
            cairo_surface_destroy(m_image);
        if (m_texture != 0)
            glDeleteTextures(1, &m_texture);
    }

    cairo_t* CreateContext(int width, int height)
    {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        // maxSize starts at 0, so if the query writes nothing, each size is refused. The check
        // comes before the image is made because the whole image has to fit one texture later.
        if (width <= 0 || height <= 0 || width > maxSize || height > maxSize)
            return nullptr;
        if (m_image == nullptr || cairo_image_surface_get_width(m_image) != width ||
            cairo_image_surface_get_height(m_image) != height) {
            if (m_image != nullptr)
                cairo_surface_destroy(m_image);
            m_image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        }
        // cairo reports a failed creation through the surface's status, not a null pointer.
        // Resetting m_image makes the next call try again instead of measuring a dead surface.
        if (cairo_surface_status(m_image) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(m_image);
            m_image = nullptr;
            return nullptr;
        }
        cairo_t* context = cairo_create(m_image);
        // A reused image still holds the previous frame. CLEAR makes it transparent, and the save
        // and restore pair hands the context out with its default operator.
        cairo_save(context);
        cairo_set_operator(context, CAIRO_OPERATOR_CLEAR);
        cairo_paint(context);
        cairo_restore(context);
        return context;
    }

    void Present(cairo_t* context, int viewWidth, int viewHeight)
    {
        // The context holds its own reference to the image, so destroying it leaves m_image alive.
        // The flush must come before Upload, which reads the pixel memory directly.
        cairo_destroy(context);
        if (m_image == nullptr)
            return;
        cairo_surface_flush(m_image);
        const int width = cairo_image_surface_get_width(m_image);
        const int height = cairo_image_surface_get_height(m_image);
        Upload(width, height);
        Draw(width, height, viewWidth, viewHeight);
    }

private:
    static int PowerOfTwo(int size)
    {
        int power = 1;
        // Rounds up: 300 gives 512, 256 stays 256, and anything below 2 gives 1.
        while (power < size)
            power *= 2;
        return power;
    }

    // A power-of-two texture holds the image at its top-left: every OpenGL 1.x driver takes it.
    void Upload(int width, int height)
    {
        if (m_texture == 0)
            glGenTextures(1, &m_texture);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        const int textureWidth = PowerOfTwo(width);
        const int textureHeight = PowerOfTwo(height);
        // Storage is remade only when the rounded size changes: going from 300 to 400 pixels wide
        // keeps the 512 texture. The minifying filter must be set, since GL's default expects
        // mipmaps and only level 0 exists.
        if (textureWidth != m_textureWidth || textureHeight != m_textureHeight) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         nullptr);
            m_textureWidth = textureWidth;
            m_textureHeight = textureHeight;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL counts the row length in pixels and cairo's stride is in bytes, hence the division by
        // 4. It is set back to 0 below because glPushAttrib does not cover unpack state.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, cairo_image_surface_get_stride(m_image) / 4);
        // Cairo's ARGB32 is a native 32-bit word: BGRA with the reversed packing on any byte order.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        cairo_image_surface_get_data(m_image));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    // The image at the view's top-left corner, one texel per pixel.
    void Draw(int width, int height, int viewWidth, int viewHeight)
    {
        // The attribute stack does not hold the matrices, so both are pushed separately below. The
        // matrix mode is not saved either and is left at GL_MODELVIEW.
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
        glViewport(0, 0, viewWidth, viewHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // the image is premultiplied
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        // Top is 0 and bottom is viewHeight, so y grows downwards as in cairo and the image's
        // first row lands at the top.
        glOrtho(0.0, viewWidth, viewHeight, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // The quad samples just the filled part of the texture: an image 300 wide in a 512 texture
        // ends at about 0.586. Texels beyond that were never written.
        const float right = static_cast<float>(width) / static_cast<float>(m_textureWidth);
        const float bottom = static_cast<float>(height) / static_cast<float>(m_textureHeight);
        const auto w = static_cast<float>(width);
        const auto h = static_cast<float>(height);
        glBegin(GL_QUADS);
        glTexCoord2f(0.0f, 0.0f);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(right, 0.0f);
        glVertex2f(w, 0.0f);
        glTexCoord2f(right, bottom);
        glVertex2f(w, h);
        glTexCoord2f(0.0f, bottom);
        glVertex2f(0.0f, h);
        glEnd();
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopAttrib();
    }

    cairo_surface_t* m_image = nullptr;
    GLuint m_texture = 0;
    // Size of the allocated texture storage. PowerOfTwo returns at least 1, so the initial 0
    // forces an allocation on the first upload.
    int m_textureWidth = 0;
    int m_textureHeight = 0;
};

CCairoGLDevice* CreateCairoGLDevice(const void* glContext) { return glContext != nullptr ? new CCairoGLDevice() : nullptr; }

void DestroyCairoGLDevice(CCairoGLDevice* device) { delete device; }

cairo_t* CreateCairoGLContext(CCairoGLDevice* device, int width, int height)
{
    return device != nullptr ? device->CreateContext(width, height) : nullptr;
}

void PresentCairoGLContext(CCairoGLDevice* device, cairo_t* context, int viewWidth, int viewHeight)
{
    if (context == nullptr)
        return;
    if (device == nullptr) {
        // The context is consumed even without a device, so the caller never destroys it after
        // this call.
        cairo_destroy(context);
        return;
    }
    device->Present(context, std::max(viewWidth, 0), std::max(viewHeight, 0));
}

} // namespace Corvel::GUI::OpenGL
