#include "graphics/svg/SVGElementReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGElementXml {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The runs of characters of a kind in a text.
std::size_t CountRuns(std::string_view text, bool (*inRun)(char))
{
    std::size_t runs = 0;
    bool previous = false;
    for (const char c : text) {
        const bool in = inRun(c);
        runs += in && !previous ? 1 : 0;
        previous = in;
    }
    return runs;
}

// How many numbers a list may hold at most, as CSS reads them: each holds a run of digits of its own.
std::size_t MostNumbers(std::string_view list)
{
    return CountRuns(list, [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// An unsigned integer as CSS reads one, and nothing else: digits with an optional plus sign.
bool ReadPlainInteger(std::string_view text, std::size_t& at, std::uint64_t& value)
{
    if (at < text.size() && text[at] == '+')
        ++at;
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 12)
        value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    return at > start && (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])));
}

// The numbers of a list as written, between spaces and commas.
std::size_t ListedNumbers(std::string_view list)
{
    return CountRuns(list, [](char c) { return !IsSpace(c) && c != ','; });
}

// A region's length as written: a number (user units, or a fraction of a bounding box), a
// length in absolute units, a percentage.
CSVGRegionLength ReadRegionLength(const CSVGAttributes& attributes, std::string_view name)
{
    CSVGRegionLength length;
    const std::string* text = FindSVGPlainAttribute(attributes, name);
    if (text == nullptr)
        return length;
    length.given = true;
    length.readable = ReadSVGLength(*text, length.value, length.percentage);
    return length;
}

// A units keyword: 1 for the one given as userSpaceOnUse, 0 for objectBoundingBox, -1 for what
// librsvg may read otherwise than this reading.
int ReadUnits(const CSVGAttributes& attributes, std::string_view name, bool userSpaceByDefault)
{
    const std::string* text = FindSVGPlainAttribute(attributes, name);
    if (text == nullptr)
        return userSpaceByDefault ? 1 : 0;
    const std::string_view value = TrimSVGSpaces(*text);
    return value == "userSpaceOnUse" ? 1 : value == "objectBoundingBox" ? 0 : -1;
}

// An upper bound of the pairs of a shape's edges that cross, read at most so far: past a million
// edges (the data of a path can hold ten times that), or with coordinates out of any picture's
// reach, every pair of those its data may hold. Crossings do not change with a transform: the
// edges are counted in a square of a million pixels, where the cells of the count are sized well.
double CrossingBound(std::vector<CSweepEdge>& edges, std::size_t dataBytes)
{
    constexpr std::size_t kMostEdges = 1000000;
    constexpr double kSide = 1e6;
    const double most = static_cast<double>(dataBytes);
    CSVGBox box;
    bool finite = true;
    for (const CSweepEdge& edge : edges) {
        finite = finite && std::isfinite(edge.x0) && std::isfinite(edge.y0) && std::isfinite(edge.x1) &&
                 std::isfinite(edge.y1);
        box.Add(edge.x0, edge.y0);
        box.Add(edge.x1, edge.y1);
    }
    const double extent = std::max(box.Width(), box.Height());
    if (edges.size() > kMostEdges || !finite || !std::isfinite(extent))
        return most * most / 2.0;
    const double scale = extent > 0.0 ? kSide / extent : 1.0;
    for (CSweepEdge& edge : edges)
        edge = {(edge.x0 - box.x0) * scale, (edge.y0 - box.y0) * scale, (edge.x1 - box.x0) * scale,
                (edge.y1 - box.y0) * scale};
    return BoundCrossingsInCells(edges);
}

} // namespace SVGElementXml

void ReadSVGTwoNumbers(std::string_view value, double fallback, double& first, double& second)
{
    first = second = fallback;
    std::size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        while (at < value.size() && (SVGElementXml::IsSpace(value[at]) || value[at] == ',' || value[at] == '+'))
            ++at;
        double number = 0.0;
        const auto [end, error] = std::from_chars(value.data() + at, value.data() + value.size(), number);
        if (error != std::errc() && error != std::errc::result_out_of_range)
            return;
        number = error == std::errc() && std::isfinite(number) ? std::fabs(number) : HUGE_VAL;
        second = number;
        if (i == 0)
            first = number;
        at = static_cast<std::size_t>(end - value.data());
    }
}

const std::string* FindSVGPlainAttribute(const CSVGAttributes& attributes, std::string_view name)
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return &value;
    return nullptr;
}

std::string_view TrimSVGSpaces(std::string_view text)
{
    while (!text.empty() && SVGElementXml::IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && SVGElementXml::IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// librsvg 2.54 reads at most 400 numbers of a convolution's kernelMatrix and then builds the matrix
// of its order from them, unchecked when it read 400: any other order than 400 elements aborts
// the process (a Rust panic in its matrix library). Why the element could come to that; empty
// when it cannot.
std::string SVGConvolutionLibrsvgAbortsOn(const CSVGAttributes& attributes)
{
    const std::string* kernel = FindSVGPlainAttribute(attributes, "kernelMatrix");
    if (kernel == nullptr || SVGElementXml::MostNumbers(*kernel) < 400)
        return {};
    const std::string numbers = std::to_string(SVGElementXml::ListedNumbers(*kernel));
    const std::string aborts = ", which librsvg aborts the process on";
    const std::string* order = FindSVGPlainAttribute(attributes, "order");
    std::uint64_t x = 3, y = 3;
    // "x" or "x y" (a comma between allowed); anything else this reading does not follow.
    const std::string_view text = order == nullptr ? std::string_view("3") : TrimSVGSpaces(*order);
    std::size_t at = 0;
    bool read = SVGElementXml::ReadPlainInteger(text, at, x);
    y = x;
    if (read && at < text.size()) {
        while (at < text.size() && SVGElementXml::IsSpace(text[at]))
            ++at;
        if (at < text.size() && text[at] == ',')
            ++at;
        while (at < text.size() && SVGElementXml::IsSpace(text[at]))
            ++at;
        read = SVGElementXml::ReadPlainInteger(text, at, y) && at == text.size();
    }
    const std::string kernelNumbers = numbers + " numbers in its kernelMatrix";
    if (!read)
        return "a feConvolveMatrix of it has " + kernelNumbers + " (librsvg reads at most 400) and an order \"" +
               std::string(text.substr(0, 24)) + "\" not read here as one of 400 numbers" + aborts;
    if (x * y == 400)
        return {};
    const std::string size = "an order of " + std::to_string(x) + " x " + std::to_string(y);
    const std::string takes = std::to_string(x * y);
    if (takes == numbers)
        return "a feConvolveMatrix of it has " + size + " and the " + kernelNumbers +
               " that it takes, more than the 400 librsvg reads" + aborts;
    return "a feConvolveMatrix of it has " + size + ", which takes " + takes + " numbers, and " + kernelNumbers +
           " (librsvg reads at most 400)" + aborts;
}

// Whether a primitive's input is the source or a paint rather than another primitive's result:
// librsvg 2.54 asserts that the input of a feTile covers some pixel, and aborts the process when
// another primitive's result it tiles covers none (its element outside the image, an empty
// subregion); the source and the paints do not abort.
bool IsSVGSourceInput(const std::string* input, bool first)
{
    if (input == nullptr)
        return first;
    const std::string_view name = TrimSVGSpaces(*input);
    return name == "SourceGraphic" || name == "SourceAlpha" || name == "BackgroundImage" || name == "BackgroundAlpha" ||
           name == "FillPaint" || name == "StrokePaint";
}

// A shape's box from its attributes in its user space, and the transform to its parent's. Its
// percentages are of the root's viewport, where no nested one is around it.
void ReadSVGElementGeometry(std::string_view name, const CSVGAttributes& attributes, bool root, const CSVGDocument& document,
                  CSVGElement& element)
{
    if (const std::string* transform = FindSVGPlainAttribute(attributes, "transform"))
        element.transformKnown = ReadSVGTransform(*transform, element.transform);
    const bool viewport = !element.nestedViewport && document.userWidth > 0.0 && document.userHeight > 0.0;
    const double diagonal = std::sqrt((document.userWidth * document.userWidth + document.userHeight * document.userHeight) / 2.0);
    // A length, or the fallback where it is not given (NaN: not known). A percentage counts along
    // the viewport's width, height or normalized diagonal by the attribute's name.
    const auto length = [&](std::string_view attribute, double fallback, double& value) {
        const std::string* text = FindSVGPlainAttribute(attributes, attribute);
        bool percentage = false;
        if (text == nullptr)
            value = fallback;
        else if (!ReadSVGLength(*text, value, percentage) || (percentage && !viewport))
            value = NAN;
        else if (percentage)
            value *= attribute.find('x') != std::string_view::npos || attribute == "width" ? document.userWidth
                     : attribute.find('y') != std::string_view::npos || attribute == "height" ? document.userHeight
                                                                                               : diagonal;
        return std::isfinite(value);
    };
    CSVGBox box;
    bool known = true;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
    if (name == "rect" || name == "image") {
        const double size = name == "rect" ? 0.0 : NAN; // an image without a size takes its picture's
        known = length("x", 0.0, x) && length("y", 0.0, y) && length("width", size, w) && length("height", size, h) &&
                w >= 0.0 && h >= 0.0;
        if (known && w > 0.0 && h > 0.0) {
            box.Add(x, y);
            box.Add(x + w, y + h);
        }
        element.length = 2.0 * (w + h);
        element.curved = FindSVGPlainAttribute(attributes, "rx") != nullptr || FindSVGPlainAttribute(attributes, "ry") != nullptr;
    } else if (name == "circle" || name == "ellipse") {
        const bool circle = name == "circle";
        known = length("cx", 0.0, x) && length("cy", 0.0, y) && length(circle ? "r" : "rx", circle ? 0.0 : NAN, w) &&
                length(circle ? "r" : "ry", circle ? 0.0 : NAN, h) && w >= 0.0 && h >= 0.0;
        if (known && w > 0.0 && h > 0.0) {
            box.Add(x - w, y - h);
            box.Add(x + w, y + h);
        }
        // An ellipse's perimeter is at most pi times the root of twice its radii's squares; a
        // radius not given is the other's.
        const double a = std::isfinite(w) ? w : h, b = std::isfinite(h) ? h : w;
        element.length = std::numbers::pi * std::sqrt(2.0 * (a * a + b * b));
        element.curved = true;
    } else if (name == "line") {
        known = length("x1", 0.0, x) && length("y1", 0.0, y) && length("x2", 0.0, w) && length("y2", 0.0, h);
        if (known) {
            box.Add(x, y);
            box.Add(w, h);
        }
        element.length = std::hypot(w - x, h - y);
    } else if (name == "polyline" || name == "polygon" || name == "path") {
        const std::string* data = FindSVGPlainAttribute(attributes, name == "path" ? "d" : "points");
        std::vector<CSweepEdge> edges;
        known = data == nullptr || (name == "path" ? ReadSVGPathBox(*data, box, &edges)
                                                   : ReadSVGPointsBox(*data, box, &edges, name == "polygon"));
        for (const CSweepEdge& edge : edges)
            element.length += std::hypot(edge.x1 - edge.x0, edge.y1 - edge.y0);
        if (name == "path" && data != nullptr) {
            element.subpaths = static_cast<double>(std::count_if(data->begin(), data->end(), [](char c) {
                return c == 'M' || c == 'm' || c == 'Z' || c == 'z';
            }));
            element.curved = data->find_first_of("CcSsQqTtAa") != std::string::npos;
        }
        element.crossings = SVGElementXml::CrossingBound(edges, data == nullptr ? 0 : data->size());
    } else if (name == "use") {
        element.container = true;
        if (length("x", 0.0, x) && length("y", 0.0, y))
            element.transform = element.transform.Then(CSVGMatrix{1.0, 0.0, 0.0, 1.0, x, y});
        else
            element.transformKnown = false;
    } else if (name == "g" || name == "a" || name == "switch") {
        element.container = true;
    } else if (name == "svg" && root) {
        element.container = true;
        element.transformKnown = element.transformKnown && FindSVGPlainAttribute(attributes, "transform") == nullptr;
    } else if (name == "svg") {
        // A nested viewport: its size, position and viewBox are not followed here.
        element.container = true;
        element.transformKnown = false;
    } else {
        known = element.isTemplate || name == "title" || name == "desc" || name == "metadata";
    }
    element.bounds.box = box;
    element.bounds.known = known;
    element.length = std::isfinite(element.length) ? element.length : HUGE_VAL;
    element.subpaths = std::max(element.subpaths, 1.0);
    element.rescalesDashes = FindSVGPlainAttribute(attributes, "pathLength") != nullptr;
}

// What a text element, or an element inside one, says of where its characters go.
void ReadSVGTextPlacement(std::string_view name, const CSVGAttributes& attributes, CSVGDocument& document,
                       CSVGElement& element)
{
    if (!element.inText)
        return;
    bool moves = name == "textPath";
    for (const char* attribute : {"dx", "dy", "rotate", "textLength"})
        moves = moves || FindSVGPlainAttribute(attributes, attribute) != nullptr;
    if (name != "text") {
        CSVGElement& text = document.elements[static_cast<std::size_t>(element.text)];
        text.textPlaced = text.textPlaced && !moves && FindSVGPlainAttribute(attributes, "x") == nullptr &&
                          FindSVGPlainAttribute(attributes, "y") == nullptr;
        return;
    }
    element.textX = SVGElementXml::ReadRegionLength(attributes, "x");
    element.textY = SVGElementXml::ReadRegionLength(attributes, "y");
    element.textPlaced = !moves && element.textX.readable && element.textY.readable;
}

// The root's viewport as the image is sized from it (an absolute width and height, else the
// viewBox's), and the viewBox's matrix into it.
void ReadSVGViewport(const CSVGAttributes& attributes, CSVGElement& root, CSVGDocument& document)
{
    const std::string* width = FindSVGPlainAttribute(attributes, "width");
    const std::string* height = FindSVGPlainAttribute(attributes, "height");
    const std::string* viewBox = FindSVGPlainAttribute(attributes, "viewBox");
    const std::string* aspect = FindSVGPlainAttribute(attributes, "preserveAspectRatio");
    double w = 0.0, h = 0.0;
    bool percentWidth = false, percentHeight = false;
    const bool absolute = width != nullptr && height != nullptr && ReadSVGLength(*width, w, percentWidth) &&
                          ReadSVGLength(*height, h, percentHeight) && !percentWidth && !percentHeight && w > 0.0 &&
                          h > 0.0;
    CSVGMatrix matrix;
    CSVGMatrix unit;
    if (viewBox != nullptr) {
        // The viewBox's own size first, for a document sized by it.
        if (!ReadSVGViewBox(*viewBox, "none", 1.0, 1.0, unit)) {
            root.transformKnown = false;
            return;
        }
        if (!absolute) {
            w = 1.0 / unit.a;
            h = 1.0 / unit.d;
        }
        if (!ReadSVGViewBox(*viewBox, aspect ? std::string_view(*aspect) : std::string_view(), w, h, matrix)) {
            root.transformKnown = false;
            return;
        }
    } else if (!absolute) {
        return;
    }
    document.viewportWidth = w;
    document.viewportHeight = h;
    document.userWidth = viewBox != nullptr ? 1.0 / unit.a : w;
    document.userHeight = viewBox != nullptr ? 1.0 / unit.d : h;
    root.transform = matrix.Then(root.transform);
}

// What a filter or a primitive says about its region; -1 for an element that is neither.
int ReadSVGRegion(std::string_view name, const CSVGAttributes& attributes, bool primitive, CSVGDocument& document)
{
    if (name != "filter" && !primitive)
        return -1;
    CSVGRegion region;
    region.x = SVGElementXml::ReadRegionLength(attributes, "x");
    region.y = SVGElementXml::ReadRegionLength(attributes, "y");
    region.width = SVGElementXml::ReadRegionLength(attributes, "width");
    region.height = SVGElementXml::ReadRegionLength(attributes, "height");
    if (name == "filter") {
        const int units = SVGElementXml::ReadUnits(attributes, "filterUnits", false);
        const int primitiveUnits = SVGElementXml::ReadUnits(attributes, "primitiveUnits", true);
        region.userSpace = units == 1;
        region.primitivesInBox = primitiveUnits == 0;
        // Units this reading does not follow: the region is not read.
        if (units < 0 || primitiveUnits < 0)
            region.x.readable = false;
    }
    if (name == "feConvolveMatrix" || name == "feDiffuseLighting" || name == "feSpecularLighting") {
        if (const std::string* unit = FindSVGPlainAttribute(attributes, "kernelUnitLength"))
            ReadSVGTwoNumbers(*unit, 0.0, region.kernelUnitX, region.kernelUnitY);
    }
    if (name == "feMorphology") {
        if (const std::string* radius = FindSVGPlainAttribute(attributes, "radius"))
            ReadSVGTwoNumbers(*radius, 0.0, region.radiusX, region.radiusY);
    }
    document.regions.push_back(region);
    return static_cast<int>(document.regions.size() - 1);
}

} // namespace Corvel::Graphics
