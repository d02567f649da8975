#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"
#include "graphics/svg/SVGImage.h"
#include "graphics/svg/SVGGeometry.h"
#include "graphics/svg/SVGWorkEstimate.h"
#include "platform/memory/HeapReuse.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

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

// False, with the reason in refusal and the log, when the document is not drawn over the canvas
// (SVGWorkRefusal).
bool IsSVGWorkWithinBounds(const CSVGWork& work, const CSVGCanvas& canvas, const char* name, std::string* refusal)
{
    std::string reason = SVGWorkRefusal(work, canvas);
    if (reason.empty())
        return true;
    std::fprintf(stderr, "Corvel: Warning: SVG image \"%s\" refused: %s\n", name, reason.c_str());
    if (refusal)
        *refusal = std::move(reason);
    return false;
}

// Refuses, before librsvg reads it, a document refused at any size: one whose work cannot be
// bounded from its text, whose text librsvg cannot lay out, whose drawing nests too deep, whose
// text or crossing edges alone take too long. librsvg may abort the process on them while it
// reads the document (a Rust panic, as on some convolutions) or measures it (its size from what
// it draws), or take that long.
bool IsSVGReadable(const CSVGWork& work, const char* name, std::string* refusal)
{
    return IsSVGWorkWithinBounds(work, CSVGCanvas(), name, refusal);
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
    CRsvgImage(RsvgHandle* handle, CSVGWork work) : m_handle(handle), m_work(std::move(work))
    {
        DocumentSize(handle, m_width, m_height);
    }
    ~CRsvgImage() override { g_object_unref(m_handle); }
    CRsvgImage(const CRsvgImage&) = delete;
    CRsvgImage& operator=(const CRsvgImage&) = delete;

    double GetWidth() const override { return m_width; }
    double GetHeight() const override { return m_height; }
    const CSVGWork& GetWork() const { return m_work; }

    void Draw(IDrawSurface& surface) const override
    {
        auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
        if (context == nullptr || !(m_width > 0.0) || !(m_height > 0.0))
            return;
        const CSVGCanvas canvas = Canvas(context);
        if (!IsSVGWorkWithinBounds(m_work, canvas, "(drawing)", nullptr))
            return;
        KeepSVGPicturesForReuse(m_work, canvas);
        // librsvg adds its shapes to the context's current path: a path left there by the caller
        // (a clip rectangle) would be filled with the first shape.
        cairo_new_path(context);
        const RsvgRectangle viewport{0.0, 0.0, m_width, m_height};
        GError* error = nullptr;
        if (!rsvg_handle_render_document(m_handle, context, &viewport, &error))
            LogSVGError("(drawing)", error);
    }

private:
    // librsvg filters the document's whole area, whatever the clip.
    CSVGCanvas Canvas(cairo_t* context) const
    {
        cairo_matrix_t matrix;
        cairo_get_matrix(context, &matrix);
        CSVGCanvas canvas;
        canvas.documentPixels = m_width * m_height;
        canvas.pixels = canvas.documentPixels * std::fabs(matrix.xx * matrix.yy - matrix.xy * matrix.yx);
        canvas.scale = CSVGMatrix{matrix.xx, matrix.yx, matrix.xy, matrix.yy, 0.0, 0.0}.LargestScale();
        return canvas;
    }

    RsvgHandle* m_handle;
    CSVGWork m_work;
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

void KeepSVGPicturesForReuse(const CSVGWork& work, const CSVGCanvas& canvas)
{
    const double bytes = SVGKeptHeapBytes(work, canvas);
    // Bounded before the conversion, which a larger double would overflow.
    Platform::KeepFreedHeapForReuse(
        static_cast<std::size_t>(std::min(bytes, static_cast<double>(Platform::kMostKeptFreedHeapBytes))));
}

IConstSVGImage* CreateSVGImage(const char* text)
{
    if (text == nullptr)
        return nullptr;
    if (std::strlen(text) > kMaxSVGTextBytes) {
        std::fprintf(stderr, "Corvel: Warning: an SVG document of more than %zu bytes was refused\n", kMaxSVGTextBytes);
        return nullptr;
    }
    const std::string document = WithNamespaceDeclarations(text);
    CSVGWork work = EstimateSVGWork(document);
    if (!IsSVGReadable(work, "(inline)", nullptr))
        return nullptr;
    // Drawn on a surface it may cover in part, a tiled result may fall outside it: librsvg aborts.
    if (work.tilesResults) {
        std::fprintf(stderr, "Corvel: Warning: SVG image \"(inline)\" refused: a feTile of it tiles another "
                             "primitive's result, which librsvg aborts the process on where that result falls "
                             "outside the surface it draws on\n");
        return nullptr;
    }
    RsvgHandle* handle = ParseSVG(reinterpret_cast<const unsigned char*>(document.data()), document.size(), "(inline)");
    return handle ? new CRsvgImage(handle, std::move(work)) : nullptr;
}

NativeBitmap RenderSVGFile(const char* path, double scale, bool* hasAlpha, std::string* refusal)
{
    if (hasAlpha != nullptr)
        *hasAlpha = true;
    std::string bytes;
    if (!ReadImageFileBytes(path, kMaxSVGTextBytes, bytes))
        return nullptr;
    return RenderSVGData(bytes, scale, path, hasAlpha, refusal);
}

NativeBitmap RenderSVGData(const std::string& bytes, double scale, const char* name, bool* hasAlpha,
                           std::string* refusal)
{
    if (hasAlpha != nullptr)
        *hasAlpha = true;
    const char* path = name;
    if (bytes.size() > kMaxSVGTextBytes) {
        std::fprintf(stderr, "Corvel: Warning: an SVG document of more than %zu bytes was refused\n", kMaxSVGTextBytes);
        return nullptr;
    }
    CSVGWork work = EstimateSVGWork(bytes);
    if (!IsSVGReadable(work, path, refusal))
        return nullptr;
    RsvgHandle* handle = ParseSVG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
    if (handle == nullptr)
        return nullptr;
    CRsvgImage image(handle, std::move(work));
    const double width = image.GetWidth();
    const double height = image.GetHeight();
    const double pixelWidth = RoundToDevicePixel(width * scale);
    const double pixelHeight = RoundToDevicePixel(height * scale);
    if (pixelWidth < 1 || pixelHeight < 1)
        return nullptr;
    if (pixelWidth > kMaxBitmapDimension || pixelHeight > kMaxBitmapDimension ||
        !WithinImagePixelBudget(static_cast<std::int64_t>(pixelWidth), static_cast<std::int64_t>(pixelHeight), path)) {
        std::fprintf(stderr, "Corvel: Warning: SVG image \"%s\" at scale %g is too large\n", path, scale);
        if (refusal)
            *refusal = "the SVG image is larger than 16384 pixels a side or 64 M pixels";
        return nullptr;
    }
    const CSVGCanvas canvas{pixelWidth * pixelHeight, width * height,
                            std::max(pixelWidth / width, pixelHeight / height)};
    if (!IsSVGWorkWithinBounds(image.GetWork(), canvas, path, refusal))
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
