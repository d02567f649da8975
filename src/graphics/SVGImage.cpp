#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include <librsvg/rsvg.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// SVG documents through librsvg, drawn on the surface's own cairo context (its transform and clip
// hold) at 96 DPI.

namespace Corvel::Graphics {

namespace {

constexpr double kSVGDotsPerInch = 96.0;
constexpr std::size_t kMaxSVGTextBytes = 64u * 1024u * 1024u;

// Inline documents are written without namespaces; librsvg draws nothing of an element outside
// the SVG namespace, so the root declares them when it does not.
std::string WithNamespaceDeclarations(const char* text)
{
    std::string document(text);
    std::size_t root = document.find("<svg");
    while (root != std::string::npos) {
        const char after = root + 4 < document.size() ? document[root + 4] : '\0';
        if (after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '>' || after == '/')
            break;
        root = document.find("<svg", root + 4);
    }
    if (root == std::string::npos)
        return document;
    const std::size_t end = document.find('>', root);
    const std::string tag = document.substr(root, end == std::string::npos ? std::string::npos : end - root);
    std::string declarations;
    if (tag.find("xmlns=") == std::string::npos)
        declarations += " xmlns=\"http://www.w3.org/2000/svg\"";
    if (tag.find("xmlns:xlink=") == std::string::npos)
        declarations += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
    document.insert(root + 4, declarations);
    return document;
}

void LogSVGError(const char* name, GError* error)
{
    std::fprintf(stderr, "Corvel: Error: SVG document \"%s\" could not be read: %s\n", name,
                 error != nullptr && error->message != nullptr ? error->message : "unknown error");
    if (error != nullptr)
        g_error_free(error);
}

// The size in pixels: the intrinsic width and height when both are absolute, then the viewBox,
// then the extent of what the document draws.
void DocumentSize(RsvgHandle* handle, double& width, double& height)
{
    width = 0.0;
    height = 0.0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return;
    gboolean hasWidth = FALSE;
    gboolean hasHeight = FALSE;
    gboolean hasViewBox = FALSE;
    RsvgLength intrinsicWidth{};
    RsvgLength intrinsicHeight{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &intrinsicWidth, &hasHeight, &intrinsicHeight, &hasViewBox,
                                         &viewBox);
    if (hasViewBox) {
        width = viewBox.width;
        height = viewBox.height;
        return;
    }
    const RsvgRectangle viewport{0.0, 0.0, 100.0, 100.0};
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    if (rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr)) {
        width = logical.x + logical.width;
        height = logical.y + logical.height;
    }
}

class CRsvgImage : public IConstSVGImage {
public:
    explicit CRsvgImage(RsvgHandle* handle) : m_handle(handle) { DocumentSize(handle, m_width, m_height); }
    ~CRsvgImage() override { g_object_unref(m_handle); }
    CRsvgImage(const CRsvgImage&) = delete;
    CRsvgImage& operator=(const CRsvgImage&) = delete;

    double GetWidth() const override { return m_width; }
    double GetHeight() const override { return m_height; }

    void Draw(IDrawSurface& surface) const override
    {
        auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
        if (context == nullptr || !(m_width > 0.0) || !(m_height > 0.0))
            return;
        // librsvg adds its shapes to the context's current path: a path left there by the caller
        // (a clip rectangle) would be filled with the first shape.
        cairo_new_path(context);
        const RsvgRectangle viewport{0.0, 0.0, m_width, m_height};
        GError* error = nullptr;
        if (!rsvg_handle_render_document(m_handle, context, &viewport, &error))
            LogSVGError("(drawing)", error);
    }

private:
    RsvgHandle* m_handle;
    double m_width = 0.0;
    double m_height = 0.0;
};

RsvgHandle* ParseSVG(const unsigned char* data, std::size_t size, const char* name)
{
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(data, size, &error);
    if (handle == nullptr) {
        LogSVGError(name, error);
        return nullptr;
    }
    rsvg_handle_set_dpi(handle, kSVGDotsPerInch);
    return handle;
}

} // namespace

IConstSVGImage* CreateSVGImage(const char* text)
{
    if (text == nullptr)
        return nullptr;
    if (std::strlen(text) > kMaxSVGTextBytes) {
        std::fprintf(stderr, "Corvel: Error: an SVG document of more than %zu bytes was refused\n", kMaxSVGTextBytes);
        return nullptr;
    }
    const std::string document = WithNamespaceDeclarations(text);
    RsvgHandle* handle = ParseSVG(reinterpret_cast<const unsigned char*>(document.data()), document.size(), "(inline)");
    return handle ? new CRsvgImage(handle) : nullptr;
}

NativeBitmap RenderSVGFile(const char* path, double scale, bool* hasAlpha)
{
    if (hasAlpha != nullptr)
        *hasAlpha = true;
    std::string bytes;
    if (!ReadImageFileBytes(path, kMaxSVGTextBytes, bytes))
        return nullptr;
    RsvgHandle* handle = ParseSVG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
    if (handle == nullptr)
        return nullptr;
    CRsvgImage image(handle);
    const double width = image.GetWidth();
    const double height = image.GetHeight();
    const double pixelWidth = RoundToDevicePixel(width * scale);
    const double pixelHeight = RoundToDevicePixel(height * scale);
    if (pixelWidth < 1 || pixelHeight < 1)
        return nullptr;
    if (pixelWidth > kMaxBitmapDimension || pixelHeight > kMaxBitmapDimension) {
        std::fprintf(stderr, "Corvel: Error: SVG image \"%s\" at scale %g is too large\n", path, scale);
        return nullptr;
    }
    if (!WithinImagePixelBudget(static_cast<std::int64_t>(pixelWidth), static_cast<std::int64_t>(pixelHeight), path))
        return nullptr;
    NativeBitmap bitmap = CreateTopDownDIB(C2DSize(static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)), 32);
    if (bitmap == nullptr)
        return nullptr;
    CBitmapAdapter adapter(bitmap);
    {
        std::unique_ptr<IDrawSurface> surface(adapter.CreateDrawSurface());
        if (surface) {
            surface->GetTransform().Scale(pixelWidth / width, pixelHeight / height);
            image.Draw(*surface);
            surface->Flush();
        }
    }
    return adapter.Detach();
}

} // namespace Corvel::Graphics
