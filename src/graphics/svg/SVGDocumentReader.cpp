#include "graphics/svg/SVGDocumentReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <unordered_map>
#include <utility>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGXml {

// More elements than a document of ordinary size holds: the reading stops there.
constexpr std::size_t kMaxSVGElements = 1000000;
// Entities nest and repeat: the text they spell out is bounded as the document's is.
constexpr int kMaxEntityDepth = 16;
constexpr double kMaxEntityBytes = 64.0 * 1024 * 1024;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '-' || c == '_' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string_view LocalName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The numbers a value starts with ("2", "3 4"), at most two; a missing second one is the first,
// both missing are fallback.
void ReadTwoNumbers(std::string_view value, double fallback, double& first, double& second)
{
    first = second = fallback;
    std::size_t at = 0;
    for (int i = 0; i < 2; ++i) {
        while (at < value.size() && (IsSpace(value[at]) || value[at] == ',' || value[at] == '+'))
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

} // namespace SVGXml

double SVGMorphologyUnits(double radiusX, double radiusY)
{
    return 1.0 + (2.0 * radiusX + 1.0) * (2.0 * radiusY + 1.0) / 8.0;
}

namespace SVGXml {

// Units of work per pixel of a filter primitive over its region, fitted to librsvg 2.54's times
// (bench/graphics_bench.cpp), its pictures in memory kept for reuse: a turbulence's octave is 1, a
// blur 1.5 whatever its deviation, an offset 0.1, a kernel's pixel a twelfth (a convolution's) or
// an eighth (a morphology's, all of it read for each pixel); a displacement reads its two inputs
// at scattered places. librsvg 2.54 draws nothing of an element with a feDropShadow, in next to
// no time.
double PrimitiveUnits(std::string_view name, const std::vector<std::pair<std::string_view, std::string>>& attributes)
{
    const auto value = [&](std::string_view attribute) -> std::string_view {
        for (const auto& [key, text] : attributes)
            if (LocalName(key) == attribute)
                return text;
        return {};
    };
    double a = 0.0, b = 0.0;
    if (name == "feTurbulence") {
        ReadTwoNumbers(value("numOctaves"), 1.0, a, b);
        return 3.0 + std::max(a, 1.0);
    }
    if (name == "feGaussianBlur")
        return 1.5;
    if (name == "feColorMatrix")
        return 0.45;
    if (name == "feOffset")
        return 0.1;
    if (name == "feFlood")
        return 0.5;
    if (name == "feMorphology") {
        ReadTwoNumbers(value("radius"), 0.0, a, b);
        return SVGMorphologyUnits(a, b);
    }
    if (name == "feConvolveMatrix") {
        ReadTwoNumbers(value("order"), 3.0, a, b);
        return 1.0 + a * b / 12.0;
    }
    if (name == "feDiffuseLighting" || name == "feSpecularLighting")
        return 1.5;
    if (name == "feDisplacementMap")
        return 16.0;
    return 1.0;
}

// The vertices a path's markers may stand at: no more than its numbers and commands.
double PathVertices(std::string_view data)
{
    double count = 2.0;
    bool inNumber = false;
    for (const char c : data) {
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
        count += (digit && !inNumber) || std::isalpha(static_cast<unsigned char>(c)) ? 1.0 : 0.0;
        inNumber = digit || ((c == 'e' || c == 'E') && inNumber);
    }
    return count;
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements drawn only where something refers to them.
bool IsTemplate(std::string_view name)
{
    return IsOneOf(name, {"defs", "symbol", "pattern", "marker", "mask", "clipPath", "filter", "linearGradient",
                          "radialGradient", "style", "script", "title", "desc", "metadata"});
}

bool IsShape(std::string_view name)
{
    return IsOneOf(name, {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text", "image"});
}

bool IsRasterDataURL(std::string_view value)
{
    while (!value.empty() && IsSpace(value.front()))
        value.remove_prefix(1);
    std::string head(value.substr(0, 16));
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* type : {"data:image/png", "data:image/jpeg", "data:image/gif"})
        if (head.starts_with(type) && head.size() > std::strlen(type) &&
            (head[std::strlen(type)] == ';' || head[std::strlen(type)] == ','))
            return true;
    return false;
}

using CAttributes = std::vector<std::pair<std::string_view, std::string>>;

// The first value of an attribute without a namespace prefix: librsvg reads geometry, regions
// and a primitive's parameters only from those, and libxml2 adds a declared default only where
// the element gives none (this reading adds it after the element's own).
const std::string* PlainAttribute(const CAttributes& attributes, std::string_view name)
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return &value;
    return nullptr;
}

std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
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

// librsvg 2.54 reads at most 400 numbers of a convolution's kernelMatrix and then builds the matrix
// of its order from them, unchecked when it read 400: any other order than 400 elements aborts
// the process (a Rust panic in its matrix library). Why the element could come to that; empty
// when it cannot.
std::string ConvolutionLibrsvgAbortsOn(const CAttributes& attributes)
{
    const std::string* kernel = PlainAttribute(attributes, "kernelMatrix");
    if (kernel == nullptr || MostNumbers(*kernel) < 400)
        return {};
    const std::string numbers = std::to_string(ListedNumbers(*kernel));
    const std::string aborts = ", which librsvg aborts the process on";
    const std::string* order = PlainAttribute(attributes, "order");
    std::uint64_t x = 3, y = 3;
    // "x" or "x y" (a comma between allowed); anything else this reading does not follow.
    const std::string_view text = order == nullptr ? std::string_view("3") : TrimSpaces(*order);
    std::size_t at = 0;
    bool read = ReadPlainInteger(text, at, x);
    y = x;
    if (read && at < text.size()) {
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        if (at < text.size() && text[at] == ',')
            ++at;
        while (at < text.size() && IsSpace(text[at]))
            ++at;
        read = ReadPlainInteger(text, at, y) && at == text.size();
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
bool IsSourceInput(const std::string* input, bool first)
{
    if (input == nullptr)
        return first;
    const std::string_view name = TrimSpaces(*input);
    return name == "SourceGraphic" || name == "SourceAlpha" || name == "BackgroundImage" || name == "BackgroundAlpha" ||
           name == "FillPaint" || name == "StrokePaint";
}

// A region's length as written: a number (user units, or a fraction of a bounding box), a
// length in absolute units, a percentage.
CSVGRegionLength ReadRegionLength(const CAttributes& attributes, std::string_view name)
{
    CSVGRegionLength length;
    const std::string* text = PlainAttribute(attributes, name);
    if (text == nullptr)
        return length;
    length.given = true;
    length.readable = ReadSVGLength(*text, length.value, length.percentage);
    return length;
}

// A units keyword: 1 for the one given as userSpaceOnUse, 0 for objectBoundingBox, -1 for what
// librsvg may read otherwise than this reading.
int ReadUnits(const CAttributes& attributes, std::string_view name, bool userSpaceByDefault)
{
    const std::string* text = PlainAttribute(attributes, name);
    if (text == nullptr)
        return userSpaceByDefault ? 1 : 0;
    const std::string_view value = TrimSpaces(*text);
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

// A shape's box from its attributes in its user space, and the transform to its parent's. Its
// percentages are of the root's viewport, where no nested one is around it.
void ReadGeometry(std::string_view name, const CAttributes& attributes, bool root, const CSVGDocument& document,
                  CSVGElement& element)
{
    if (const std::string* transform = PlainAttribute(attributes, "transform"))
        element.transformKnown = ReadSVGTransform(*transform, element.transform);
    const bool viewport = !element.nestedViewport && document.userWidth > 0.0 && document.userHeight > 0.0;
    const double diagonal = std::sqrt((document.userWidth * document.userWidth + document.userHeight * document.userHeight) / 2.0);
    // A length, or the fallback where it is not given (NaN: not known). A percentage counts along
    // the viewport's width, height or normalized diagonal by the attribute's name.
    const auto length = [&](std::string_view attribute, double fallback, double& value) {
        const std::string* text = PlainAttribute(attributes, attribute);
        bool percentage = false;
        if (text == nullptr)
            value = fallback;
        else if (!ReadSVGLength(*text, value, percentage))
            value = NAN;
        else if (percentage && !viewport)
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
        element.curved = PlainAttribute(attributes, "rx") != nullptr || PlainAttribute(attributes, "ry") != nullptr;
    } else if (name == "circle" || name == "ellipse") {
        const bool circle = name == "circle";
        known = length("cx", 0.0, x) && length("cy", 0.0, y) && length(circle ? "r" : "rx", circle ? 0.0 : NAN, w) &&
                length(circle ? "r" : "ry", circle ? 0.0 : NAN, h) && w >= 0.0 && h >= 0.0;
        if (known && w > 0.0 && h > 0.0) {
            box.Add(x - w, y - h);
            box.Add(x + w, y + h);
        }
        // An ellipse's perimeter is at most pi times the root of twice its radii's squares.
        element.length = std::numbers::pi * std::sqrt(2.0 * (w * w + h * h));
        element.curved = true;
    } else if (name == "line") {
        known = length("x1", 0.0, x) && length("y1", 0.0, y) && length("x2", 0.0, w) && length("y2", 0.0, h);
        if (known) {
            box.Add(x, y);
            box.Add(w, h);
        }
        element.length = std::hypot(w - x, h - y);
    } else if (name == "polyline" || name == "polygon" || name == "path") {
        const std::string* data = PlainAttribute(attributes, name == "path" ? "d" : "points");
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
        element.crossings = CrossingBound(edges, data == nullptr ? 0 : data->size());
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
        element.transformKnown = element.transformKnown && PlainAttribute(attributes, "transform") == nullptr;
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
    element.rescalesDashes = PlainAttribute(attributes, "pathLength") != nullptr;
}

// What a text element, or an element inside one, says of where its characters go.
void ReadTextPlacement(std::string_view name, const CAttributes& attributes, CSVGDocument& document,
                       CSVGElement& element)
{
    if (!element.inText)
        return;
    const bool moves = name == "textPath" || PlainAttribute(attributes, "dx") != nullptr ||
                       PlainAttribute(attributes, "dy") != nullptr || PlainAttribute(attributes, "rotate") != nullptr ||
                       PlainAttribute(attributes, "textLength") != nullptr;
    if (name != "text") {
        CSVGElement& text = document.elements[static_cast<std::size_t>(element.text)];
        text.textPlaced = text.textPlaced && !moves && PlainAttribute(attributes, "x") == nullptr &&
                          PlainAttribute(attributes, "y") == nullptr;
        return;
    }
    element.textX = ReadRegionLength(attributes, "x");
    element.textY = ReadRegionLength(attributes, "y");
    element.textPlaced = !moves && element.textX.readable && element.textY.readable;
}

// The root's viewport as the image is sized from it (an absolute width and height, else the
// viewBox's), and the viewBox's matrix into it.
void ReadViewport(const CAttributes& attributes, CSVGElement& root, CSVGDocument& document)
{
    const std::string* width = PlainAttribute(attributes, "width");
    const std::string* height = PlainAttribute(attributes, "height");
    const std::string* viewBox = PlainAttribute(attributes, "viewBox");
    const std::string* aspect = PlainAttribute(attributes, "preserveAspectRatio");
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
int ReadRegion(std::string_view name, const CAttributes& attributes, bool primitive, CSVGDocument& document)
{
    if (name != "filter" && !primitive)
        return -1;
    CSVGRegion region;
    region.x = ReadRegionLength(attributes, "x");
    region.y = ReadRegionLength(attributes, "y");
    region.width = ReadRegionLength(attributes, "width");
    region.height = ReadRegionLength(attributes, "height");
    if (name == "filter") {
        const int units = ReadUnits(attributes, "filterUnits", false);
        const int primitiveUnits = ReadUnits(attributes, "primitiveUnits", true);
        region.userSpace = units == 1;
        region.primitivesInBox = primitiveUnits == 0;
        // Units this reading does not follow: the region is not read.
        if (units < 0 || primitiveUnits < 0)
            region.x.readable = false;
    }
    if (name == "feConvolveMatrix" || name == "feDiffuseLighting" || name == "feSpecularLighting") {
        if (const std::string* unit = PlainAttribute(attributes, "kernelUnitLength"))
            ReadTwoNumbers(*unit, 0.0, region.kernelUnitX, region.kernelUnitY);
    }
    if (name == "feMorphology") {
        if (const std::string* radius = PlainAttribute(attributes, "radius"))
            ReadTwoNumbers(*radius, 0.0, region.radiusX, region.radiusY);
    }
    document.regions.push_back(region);
    return static_cast<int>(document.regions.size() - 1);
}

// The document's elements as libxml2 hands them to librsvg: entities expanded, character
// references decoded, attributes defaulted from the document's own declarations.
class CDocumentReader {
public:
    explicit CDocumentReader(CSVGDocument& document) : m_document(document) {}

    void Read(std::string_view text) { ReadContent(text, 0); }

private:
    bool Refuse(std::string reason)
    {
        if (m_document.unreadable.empty())
            m_document.unreadable = std::move(reason);
        return false;
    }
    bool Failed() const { return !m_document.unreadable.empty(); }

    // Counts the bytes entities spell out.
    bool Expand(std::size_t bytes, int depth)
    {
        m_expanded += static_cast<double>(bytes);
        if (depth > kMaxEntityDepth)
            return Refuse("its entities nest more than 16 deep");
        if (m_expanded > kMaxEntityBytes)
            return Refuse("its entities spell out more than 64 MB");
        return true;
    }

    void ReadContent(std::string_view text, int depth)
    {
        std::size_t at = 0;
        while (at < text.size() && !Failed()) {
            const std::size_t open = text.find('<', at);
            ReadText(text.substr(at, open == std::string_view::npos ? open : open - at), depth);
            if (open == std::string_view::npos)
                return;
            const std::string_view rest = text.substr(open);
            if (rest.starts_with("<!--")) {
                at = Past(text, "-->", open + 4);
            } else if (rest.starts_with("<![CDATA[")) {
                const std::size_t end = text.find("]]>", open + 9);
                const std::string_view content = text.substr(open + 9, end == std::string_view::npos ? end : end - open - 9);
                if (InStyle())
                    m_style += content;
                else
                    CountCharacters(content, false);
                at = end == std::string_view::npos ? text.size() : end + 3;
            } else if (rest.starts_with("<?")) {
                at = Past(text, "?>", open + 2);
                ReadInstruction(text.substr(open, at - open));
            } else if (rest.starts_with("<!")) {
                at = ReadDeclarations(text, open + 2);
            } else if (rest.starts_with("</")) {
                at = Past(text, ">", open + 2);
                EndElement();
            } else {
                at = ReadStartTag(text, open + 1, depth);
            }
        }
    }

    // A processing instruction, in the document or its document type: librsvg loads the sheet an
    // xml-stylesheet one names, and reads its pseudo-attributes as an element's, references
    // decoded. Without a base location only a data: URL loads, which this reading does not read.
    void ReadInstruction(std::string_view instruction)
    {
        std::string target(instruction.substr(2, std::min<std::size_t>(instruction.size(), 16) - 2));
        for (char& c : target)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (MentionsDataURL(instruction))
            Refuse("it loads a style sheet from a data: URL");
        else if (target.starts_with("xml-stylesheet") && instruction.find('&') != std::string_view::npos)
            Refuse("its xml-stylesheet instruction spells its text with references, which are not read here");
    }

    static std::size_t Past(std::string_view text, std::string_view end, std::size_t from)
    {
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    }

    bool InStyle() const
    {
        return !m_open.empty() && m_document.elements[static_cast<std::size_t>(m_open.back())].style;
    }

    // Text between tags matters for the entities it refers to, which may hold elements, and for
    // the sheets of style elements.
    void ReadText(std::string_view text, int depth)
    {
        if (InStyle()) {
            m_style += Decode(text, depth);
            return;
        }
        CountCharacters(text, true);
        for (std::size_t at = text.find('&'); at != std::string_view::npos && !Failed(); at = text.find('&', at + 1)) {
            const std::size_t end = text.find(';', at);
            if (end == std::string_view::npos)
                return;
            const auto entity = m_entities.find(std::string(text.substr(at + 1, end - at - 1)));
            if (entity != m_entities.end() && Expand(entity->second.size(), depth + 1))
                ReadContent(entity->second, depth + 1);
        }
    }

    // The code of a character reference's name ("#65", "#x41").
    static std::uint32_t CharacterCode(std::string_view name)
    {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        std::uint32_t code = 0;
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        return code;
    }

    static bool IsPredefinedEntity(std::string_view name)
    {
        return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
    }

    // The characters of text inside a text element, counted on it: UTF-8 sequences, and with
    // references, each character reference and predefined entity as one (another entity's
    // text is counted as it is read).
    void CountCharacters(std::string_view text, bool references)
    {
        if (m_open.empty())
            return;
        CSVGElement& open = m_document.elements[static_cast<std::size_t>(m_open.back())];
        if (!open.inText)
            return;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto c = static_cast<unsigned char>(text[at]);
            const std::size_t end = references && c == '&' ? text.find(';', at) : std::string_view::npos;
            if (end != std::string_view::npos) {
                const std::string_view name = text.substr(at + 1, end - at - 1);
                at = end;
                const bool character = name.starts_with('#');
                if (character || IsPredefinedEntity(name)) {
                    open.characters += 1.0;
                    open.otherCharacters += character && CharacterCode(name) >= 0x80 ? 1.0 : 0.0;
                }
            } else if ((c & 0xC0) != 0x80) {
                open.characters += 1.0;
                open.otherCharacters += c >= 0x80 ? 1.0 : 0.0;
            }
        }
    }

    // Character and entity references decoded, as an attribute's value or a sheet's text is read.
    std::string Decode(std::string_view text, int depth)
    {
        std::string decoded;
        decoded.reserve(text.size());
        for (std::size_t at = 0; at < text.size() && !Failed();) {
            const std::size_t end = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
            if (end == std::string_view::npos) {
                decoded += text[at++];
                continue;
            }
            const std::string_view name = text.substr(at + 1, end - at - 1);
            at = end + 1;
            if (name.starts_with('#')) {
                const std::uint32_t code = CharacterCode(name);
                // Only ASCII means anything here; any other character stands as one byte that is
                // no space, quote or sign.
                decoded += code < 0x80 ? static_cast<char>(code) : '\x80';
            } else if (IsPredefinedEntity(name)) {
                decoded += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "quot" ? '"' : '\'';
            } else if (const auto entity = m_entities.find(std::string(name)); entity != m_entities.end()) {
                if (Expand(entity->second.size(), depth + 1))
                    decoded += Decode(entity->second, depth + 1);
            }
        }
        return decoded;
    }

    // A document type's internal subset: its entities, and the attributes it gives elements by
    // default, which libxml2 adds to every element of the name.
    std::size_t ReadDeclarations(std::string_view text, std::size_t at)
    {
        // <!DOCTYPE name ... [ subset ] >: the subset is what matters.
        const std::size_t end = FindOutsideQuotes(text, at, "[>");
        if (end == std::string_view::npos || text[end] == '>')
            return end == std::string_view::npos ? text.size() : end + 1;
        std::size_t position = end + 1;
        while (position < text.size() && !Failed()) {
            while (position < text.size() && IsSpace(text[position]))
                ++position;
            if (position >= text.size())
                return position;
            if (text[position] == ']')
                return Past(text, ">", position);
            if (text[position] == '%') {
                Refuse("its document type refers to parameter entities, which are not read here");
                return text.size();
            }
            const std::string_view rest = text.substr(position);
            if (rest.starts_with("<!--")) {
                position = Past(text, "-->", position + 4);
                continue;
            }
            if (rest.starts_with("<?")) {
                const std::size_t end = Past(text, "?>", position + 2);
                ReadInstruction(text.substr(position, end - position));
                position = end;
                continue;
            }
            // A declaration to its closing bracket outside quotes.
            const std::size_t close = std::min(FindOutsideQuotes(text, position + 1, ">"), text.size());
            const std::string_view declaration = text.substr(position, close - position);
            if (declaration.starts_with("<!ENTITY"))
                ReadEntity(declaration.substr(8));
            else if (declaration.starts_with("<!ATTLIST"))
                ReadAttributeList(declaration.substr(9));
            position = close + 1;
        }
        return position;
    }

    // Words and quoted strings of a declaration, in order.
    static std::vector<std::string_view> Tokens(std::string_view text)
    {
        std::vector<std::string_view> tokens;
        for (std::size_t at = 0; at < text.size();) {
            if (IsSpace(text[at])) {
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            if (text[at] == '"' || text[at] == '\'') {
                end = text.find(text[at], at + 1);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else if (text[at] == '(') {
                end = text.find(')', at);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else {
                while (end < text.size() && !IsSpace(text[end]) && text[end] != '"' && text[end] != '\'' &&
                       text[end] != '(')
                    ++end;
            }
            tokens.push_back(text.substr(at, end - at));
            at = end;
        }
        return tokens;
    }

    static bool IsQuoted(std::string_view token)
    {
        return token.size() >= 2 && (token.front() == '"' || token.front() == '\'') && token.back() == token.front();
    }

    void ReadEntity(std::string_view declaration)
    {
        const std::vector<std::string_view> tokens = Tokens(declaration);
        if (tokens.empty() || tokens[0] == "%")
            return; // a parameter entity: its uses are refused
        if (tokens.size() >= 2 && IsQuoted(tokens[1])) {
            // Character references are replaced as the entity is declared; entity references when
            // it is used.
            std::string value;
            const std::string_view text = tokens[1].substr(1, tokens[1].size() - 2);
            for (std::size_t at = 0; at < text.size();) {
                const std::size_t end = text.compare(at, 2, "&#") == 0 ? text.find(';', at) : std::string_view::npos;
                if (end == std::string_view::npos) {
                    value += text[at++];
                    continue;
                }
                value += Decode(text.substr(at, end + 1 - at), 0);
                at = end + 1;
            }
            m_entities.emplace(std::string(tokens[0]), std::move(value));
        } else if (MentionsDataURL(declaration)) {
            Refuse("an entity of it loads a data: URL");
        }
    }

    void ReadAttributeList(std::string_view declaration)
    {
        const std::vector<std::string_view> tokens = Tokens(declaration);
        if (tokens.empty())
            return;
        std::vector<std::pair<std::string, std::string>>& defaults = m_defaults[std::string(tokens[0])];
        // name type [#FIXED] "default" | name type #REQUIRED | #IMPLIED
        for (std::size_t at = 1; at + 2 < tokens.size() + 1;) {
            const std::string_view name = tokens[at];
            std::size_t next = at + 2;
            if (next < tokens.size() && tokens[at + 1] == "NOTATION")
                ++next;
            if (next < tokens.size() && tokens[next] == "#FIXED")
                ++next;
            if (next >= tokens.size())
                return;
            if (IsQuoted(tokens[next]))
                defaults.emplace_back(std::string(name), std::string(tokens[next].substr(1, tokens[next].size() - 2)));
            at = next + 1;
        }
    }

    std::size_t ReadStartTag(std::string_view text, std::size_t at, int depth)
    {
        std::size_t end = at;
        while (end < text.size() && IsNameCharacter(text[end]))
            ++end;
        if (end == at)
            return at; // a lone '<' libxml2 would have refused
        const std::string_view name = text.substr(at, end - at);
        CAttributes attributes;
        bool closed = false;
        while (end < text.size()) {
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size())
                break;
            if (text[end] == '>') {
                ++end;
                break;
            }
            if (text[end] == '/') {
                closed = true;
                ++end;
                continue;
            }
            const std::size_t start = end;
            while (end < text.size() && !IsSpace(text[end]) && text[end] != '=' && text[end] != '>' && text[end] != '/')
                ++end;
            const std::string_view attribute = text.substr(start, end - start);
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size() || text[end] != '=') {
                end += end == start ? 1 : 0;
                continue;
            }
            ++end;
            while (end < text.size() && IsSpace(text[end]))
                ++end;
            if (end >= text.size())
                break;
            const char quote = text[end];
            std::size_t valueEnd = quote == '"' || quote == '\'' ? text.find(quote, end + 1) : end;
            if (valueEnd == std::string_view::npos)
                valueEnd = text.size();
            const std::size_t valueStart = quote == '"' || quote == '\'' ? end + 1 : end;
            attributes.emplace_back(attribute, Decode(text.substr(valueStart, valueEnd - valueStart), depth));
            end = valueEnd + 1;
        }
        StartElement(name, attributes, closed);
        return end;
    }

    void StartElement(std::string_view qualifiedName, CAttributes& attributes, bool closed)
    {
        if (Failed())
            return;
        if (m_document.elements.size() >= kMaxSVGElements) {
            Refuse("it has more than 1000000 elements");
            return;
        }
        if (const auto defaults = m_defaults.find(std::string(qualifiedName)); defaults != m_defaults.end())
            for (const auto& [attribute, value] : defaults->second)
                attributes.emplace_back(attribute, value);
        CSVGElement element;
        element.parent = m_open.empty() ? -1 : m_open.back();
        const std::string_view name = LocalName(qualifiedName);
        element.name = name;
        element.shape = IsShape(name);
        element.use = name == "use";
        element.style = name == "style";
        element.isTemplate = IsTemplate(name);
        element.inText = name == "text" ||
                         (element.parent >= 0 && m_document.elements[static_cast<std::size_t>(element.parent)].inText);
        if (element.parent >= 0) {
            const CSVGElement& parent = m_document.elements[static_cast<std::size_t>(element.parent)];
            element.nestedViewport = parent.nestedViewport || (parent.name == "svg" && parent.parent >= 0) ||
                                     parent.name == "symbol" || parent.name == "pattern" || parent.name == "marker";
        }
        if (element.inText)
            element.text = name == "text" ? static_cast<int>(m_document.elements.size())
                                          : m_document.elements[static_cast<std::size_t>(element.parent)].text;
        CSVGStyleEffect effect;
        // A mask's content and a pattern's tile are drawn into pictures of their own.
        effect.layer = name == "mask" || name == "pattern";
        for (const auto& [qualifiedAttribute, value] : attributes) {
            const std::string_view attribute = LocalName(qualifiedAttribute);
            // A picture's data: URL is decoded as a picture (of its type), anything else may draw.
            const bool picture = attribute == "href" && (name == "image" || name == "feImage") && IsRasterDataURL(value);
            if (!picture && MentionsDataURL(value)) {
                Refuse("it draws from a data: URL, which is not read here");
                return;
            }
            if (attribute == "id") {
                element.id = value;
            } else if (attribute == "class") {
                element.classes = value;
            } else if (attribute == "style") {
                if (!ApplySVGDeclarations(value, effect, m_document.unreadable))
                    return;
            } else if (attribute == "href") {
                std::string_view target = value;
                while (!target.empty() && IsSpace(target.front()))
                    target.remove_prefix(1);
                if (target.size() > 1 && target.front() == '#')
                    effect.AddReference(std::string(target.substr(1)), ESVGReach::kHref);
            } else if ((attribute == "d" && name == "path") || (attribute == "points" && name != "path")) {
                element.vertices = PathVertices(value);
            } else if (!IsSVGGeometryProperty(attribute)) {
                ApplySVGProperty(attribute, value, effect);
            }
        }
        if (name == "line")
            element.vertices = 2.0;
        if (name == "feConvolveMatrix") {
            if (std::string aborts = ConvolutionLibrsvgAbortsOn(attributes); !aborts.empty()) {
                Refuse(std::move(aborts));
                return;
            }
        }
        const bool primitive = name.size() > 2 && name.starts_with("fe") &&
                               std::isupper(static_cast<unsigned char>(name[2])) && !name.starts_with("feFunc") &&
                               !name.ends_with("Light") && name != "feMergeNode";
        if (name == "filter") {
            m_filterPrimitives = 0;
            m_lastPrimitive = -2;
            m_results.clear();
        } else if (primitive) {
            element.primitiveUnits = PrimitiveUnits(name, attributes);
            ++m_document.primitives;
            m_document.results = std::max(m_document.results, ++m_filterPrimitives);
            const std::string* input = PlainAttribute(attributes, "in");
            if (name == "feTile" && !IsSourceInput(input, m_filterPrimitives == 1)) {
                // The primitive it tiles: the one before, or the last before that names the result.
                element.tiles = -2;
                if (input == nullptr) {
                    element.tiles = m_lastPrimitive;
                } else if (const auto named = m_results.find(std::string(TrimSpaces(*input))); named != m_results.end()) {
                    element.tiles = named->second;
                }
            }
            m_lastPrimitive = static_cast<int>(m_document.elements.size());
            if (const std::string* result = PlainAttribute(attributes, "result"))
                m_results[std::string(TrimSpaces(*result))] = m_lastPrimitive;
        } else if (name == "feMergeNode") {
            // Each input a merge composes is a pass over its region.
            element.primitiveUnits = 0.2;
        }
        ReadGeometry(name, attributes, m_open.empty(), m_document, element);
        ReadTextPlacement(name, attributes, m_document, element);
        if (m_open.empty() && name == "svg")
            ReadViewport(attributes, element, m_document);
        element.region = ReadRegion(name, attributes, primitive, m_document);
        m_document.primitives += effect.filterResults;
        if (!effect.Empty()) {
            element.effect = static_cast<int>(m_document.effects.size());
            m_document.effects.push_back(std::move(effect));
        }
        m_document.elements.push_back(std::move(element));
        if (!closed)
            m_open.push_back(static_cast<int>(m_document.elements.size() - 1));
    }

    void EndElement()
    {
        if (m_open.empty())
            return;
        const bool style = InStyle();
        m_open.pop_back();
        if (style) {
            m_document.sheets.push_back(std::move(m_style));
            m_style.clear();
        }
    }

    CSVGDocument& m_document;
    std::vector<int> m_open;
    std::string m_style;
    std::unordered_map<std::string, std::string> m_entities;
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> m_defaults;
    double m_expanded = 0.0;
    int m_filterPrimitives = 0;
    // The current filter's last primitive, and its primitives by the result they name.
    int m_lastPrimitive = -2;
    std::unordered_map<std::string, int> m_results;
};

} // namespace SVGXml

CSVGDocument ReadSVGDocument(std::string_view text)
{
    CSVGDocument document;
    SVGXml::CDocumentReader(document).Read(text);
    return document;
}

} // namespace Corvel::Graphics
