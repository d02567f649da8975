#include "graphics/Bitmap.h"
#include "graphics/DeviceBridge.h"
#include "graphics/ImageLoading.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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

// librsvg renders each filter primitive over the filter's region in pixels, each into a picture
// of its own, and nothing stops it once it runs: its work is bounded before, from the document's
// text. Each primitive counts for units of work per pixel (a turbulence an octave each),
// and the whole for every element that names a filter. The text is read generously: anything
// named like a primitive counts, whatever its place.
struct CSVGFilterWork {
    double units = 0.0;
    int primitives = 0;
    // The most layers nested (each a picture of the image's size), and the most primitives of one
    // filter (whose results librsvg keeps until the filter is done).
    int layers = 0;
    int results = 0;
};

// The numbers of an attribute's value ("2", "3 4"), at most two; missing ones are fallback.
void ReadTwoNumbers(const std::string& tag, const char* attribute, double fallback, double& first, double& second)
{
    first = second = fallback;
    const std::string key = std::string(attribute) + "=";
    const std::size_t at = tag.find(key);
    if (at == std::string::npos || at + key.size() >= tag.size())
        return;
    const char* text = tag.c_str() + at + key.size() + 1;
    char* end = nullptr;
    const double a = std::strtod(text, &end);
    if (end == text)
        return;
    first = second = std::isfinite(a) ? std::fabs(a) : HUGE_VAL;
    const char* next = end;
    while (*next == ' ' || *next == ',')
        ++next;
    const double b = std::strtod(next, &end);
    if (end != next)
        second = std::isfinite(b) ? std::fabs(b) : HUGE_VAL;
}

double PrimitiveUnits(const std::string& name, const std::string& tag)
{
    double a = 0.0, b = 0.0;
    if (name == "feTurbulence") {
        ReadTwoNumbers(tag, "numOctaves", 1.0, a, b);
        return std::max(a, 1.0);
    }
    if (name == "feGaussianBlur" || name == "feDropShadow")
        return 5.0;
    if (name == "feMorphology" || name == "feConvolveMatrix") {
        ReadTwoNumbers(tag, name == "feMorphology" ? "radius" : "order", name == "feMorphology" ? 0.0 : 3.0, a, b);
        const double taps = name == "feMorphology" ? (2.0 * a + 1.0) * (2.0 * b + 1.0) : a * b;
        return 1.0 + taps / 16.0;
    }
    if (name == "feDiffuseLighting" || name == "feSpecularLighting")
        return 3.0;
    return 1.0;
}

// Whether a tag's attributes (or its style) name what makes librsvg render the element and its
// children into a picture of their own before compositing it: opacity, a mask, a clip path or a
// filter.
bool MakesLayer(const std::string& attributes)
{
    for (const char* property : {"opacity", "mask", "clip-path", "filter"}) {
        const std::size_t length = std::strlen(property);
        for (std::size_t at = attributes.find(property); at != std::string::npos;
             at = attributes.find(property, at + length)) {
            const char before = at > 0 ? attributes[at - 1] : ' ';
            std::size_t after = at + length;
            while (after < attributes.size() && attributes[after] == ' ')
                ++after;
            if (before != '-' && !std::isalnum(static_cast<unsigned char>(before)) && after < attributes.size() &&
                (attributes[after] == '=' || attributes[after] == ':'))
                return true;
        }
    }
    return false;
}

CSVGFilterWork InspectSVGFilters(const std::string& text)
{
    CSVGFilterWork work;
    double uses = 0.0;
    // The layers open around each element, and the primitives of the filter being read.
    std::vector<int> layers;
    int filterPrimitives = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == '/') {
            if (!layers.empty())
                layers.pop_back();
            continue;
        }
        std::size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == ':' ||
                                     text[end] == '-' || text[end] == '_' || text[end] == '.'))
            ++end;
        if (end == at + 1)
            continue; // a comment, a declaration or an instruction
        std::string name = text.substr(at + 1, end - at - 1);
        if (const std::size_t colon = name.rfind(':'); colon != std::string::npos)
            name.erase(0, colon + 1);
        // The tag's attributes, to its end outside quotes.
        char quote = 0;
        std::size_t close = end;
        for (; close < text.size() && (quote || text[close] != '>'); ++close)
            if (text[close] == '"' || text[close] == '\'')
                quote = quote == 0 ? text[close] : quote == text[close] ? 0 : quote;
        const std::string attributes = text.substr(end, close - end);
        const bool layer = MakesLayer(attributes);
        uses += layer && attributes.find("filter") != std::string::npos ? 1.0 : 0.0;
        const int depth = (layers.empty() ? 0 : layers.back()) + (layer ? 1 : 0);
        work.layers = std::max(work.layers, depth);
        if (close == 0 || text[close - 1] != '/')
            layers.push_back(depth);
        if (name == "filter")
            filterPrimitives = 0;
        if (name.size() < 3 || name[0] != 'f' || name[1] != 'e' || !std::isupper(static_cast<unsigned char>(name[2])))
            continue;
        work.units += PrimitiveUnits(name, attributes);
        ++work.primitives;
        work.results = std::max(work.results, ++filterPrimitives);
    }
    if (work.primitives == 0)
        return work;
    // Entities may spell out more than the text shows.
    constexpr double kEntityFactor = 16.0;
    const double entities = text.find("<!ENTITY") != std::string::npos ? kEntityFactor : 1.0;
    work.units *= std::max(uses, 1.0) * entities;
    return work;
}

// About a second of librsvg's filters (a turbulence takes 60 to 120 ns per pixel and octave), and
// the pictures it holds at once within 512 MB.
constexpr double kMaxSVGFilterWork = 1.6e7;
constexpr double kMaxSVGPictureBytes = 512.0 * 1024 * 1024;

// False, with the reason in refusal and the log, when the document's filters would take too long
// over pixels, or its pictures would hold too much memory.
bool AreSVGFiltersWithinBounds(const CSVGFilterWork& work, double pixels, const char* name, std::string* refusal)
{
    const double pictures = 1.0 + work.layers + work.results;
    char text[256];
    if (work.primitives > 0 && pixels * work.units > kMaxSVGFilterWork) {
        std::snprintf(text, sizeof text,
                      "the SVG image's filters would take too long over its %.0f pixels (%d primitives of %.0f units "
                      "of work per pixel; at most %.0f pixel-units)",
                      pixels, work.primitives, work.units, kMaxSVGFilterWork);
    } else if (pixels * 4.0 * pictures > kMaxSVGPictureBytes) {
        std::snprintf(text, sizeof text,
                      "the SVG image would hold %.0f pictures of its %.0f pixels at once (layers for opacity, masks, "
                      "clips and filters, and a filter's results), more than 512 MB",
                      pictures, pixels);
    } else {
        return true;
    }
    std::fprintf(stderr, "Corvel: Error: SVG image \"%s\" refused: %s\n", name, text);
    if (refusal)
        *refusal = text;
    return false;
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
    CRsvgImage(RsvgHandle* handle, const CSVGFilterWork& filters) : m_handle(handle), m_filters(filters)
    {
        DocumentSize(handle, m_width, m_height);
    }
    ~CRsvgImage() override { g_object_unref(m_handle); }
    CRsvgImage(const CRsvgImage&) = delete;
    CRsvgImage& operator=(const CRsvgImage&) = delete;

    double GetWidth() const override { return m_width; }
    double GetHeight() const override { return m_height; }
    const CSVGFilterWork& GetFilters() const { return m_filters; }

    void Draw(IDrawSurface& surface) const override
    {
        auto* context = static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
        if (context == nullptr || !(m_width > 0.0) || !(m_height > 0.0) ||
            !AreSVGFiltersWithinBounds(m_filters, DevicePixels(context), "(drawing)", nullptr))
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
    // librsvg filters the document's whole area, whatever the clip.
    double DevicePixels(cairo_t* context) const
    {
        cairo_matrix_t matrix;
        cairo_get_matrix(context, &matrix);
        return m_width * m_height * std::fabs(matrix.xx * matrix.yy - matrix.xy * matrix.yx);
    }

    RsvgHandle* m_handle;
    CSVGFilterWork m_filters;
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
    return handle ? new CRsvgImage(handle, InspectSVGFilters(document)) : nullptr;
}

NativeBitmap RenderSVGFile(const char* path, double scale, bool* hasAlpha, std::string* refusal)
{
    if (hasAlpha != nullptr)
        *hasAlpha = true;
    std::string bytes;
    if (!ReadImageFileBytes(path, kMaxSVGTextBytes, bytes))
        return nullptr;
    RsvgHandle* handle = ParseSVG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path);
    if (handle == nullptr)
        return nullptr;
    CRsvgImage image(handle, InspectSVGFilters(bytes));
    const double width = image.GetWidth();
    const double height = image.GetHeight();
    const double pixelWidth = RoundToDevicePixel(width * scale);
    const double pixelHeight = RoundToDevicePixel(height * scale);
    if (pixelWidth < 1 || pixelHeight < 1)
        return nullptr;
    if (pixelWidth > kMaxBitmapDimension || pixelHeight > kMaxBitmapDimension ||
        !WithinImagePixelBudget(static_cast<std::int64_t>(pixelWidth), static_cast<std::int64_t>(pixelHeight), path)) {
        std::fprintf(stderr, "Corvel: Error: SVG image \"%s\" at scale %g is too large\n", path, scale);
        if (refusal)
            *refusal = "the SVG image is larger than 16384 pixels a side or 64 M pixels";
        return nullptr;
    }
    if (!AreSVGFiltersWithinBounds(image.GetFilters(), pixelWidth * pixelHeight, path, refusal))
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
