#include "graphics/svg/SVGWorkCost.h"

#include "platform/memory/HeapReuse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Corvel::Graphics {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SVGCost {

// A layer is a picture of the image's size cleared, drawn into and composed: 2 ns a pixel for
// opacity, 4 for a mask's, up to 8 for a blend mode, its memory kept for reuse
// (KeepSVGPicturesForReuse); a shape drawn again covers at most the image, about 1 ns a pixel.
// The heap kept stops at 32 MB: past it, each picture of a layer or a filter is mapped afresh and
// its pages faulted in, 26 ns a pixel for a layer, about 100 for a filter's pictures. The
// pictures held at once stay within 512 MB. librsvg draws recursively, on the caller's stack: the
// nesting its drawing reaches stays within 2 MB of it, a quarter of a thread's usual stack.
constexpr double kLayerUnits = 0.1;
constexpr double kFreshLayerUnits = 0.45;
constexpr double kFreshFilterUnits = 1.2;
// cairo's sweep takes 300 to 550 ns for each pair of a shape's edges that cross, a stroke's outline
// about twice a fill's.
constexpr double kCrossingUnits = 16.0;
constexpr double kCopyUnits = 0.01;
constexpr double kMaxPictureBytes = 512.0 * 1024 * 1024;
constexpr double kMaxStackBytes = 2.0 * 1024 * 1024;
// Text, whatever the image's size: Pango lays out the characters of each text element in time
// that grows with their square, and its glyphs in time that grows with the root of the size they
// are drawn at (4000 characters at 16 pixels take about 0.8 s, at 2000 pixels 8 s; 2000 at 2000
// pixels 4 s). Characters past ASCII and the Latin letters (U+023F) cost about 3 times as much
// where a font has them (CJK: 2000 take 0.3 s, 4000 2 s), about 10 times where none has and each
// is drawn as a box of its code's digits (2000 take 1.6 s on a quiet machine, 3 s on a busy one,
// 4000 7 s): they are charged as the latter, as the fonts of the machine are not known. Latin
// letters with accents cost as ASCII. Each text element is a layout of its own. Below 16 pixels
// the time does not shrink.
constexpr double kTextElementUnits = 1500.0;
constexpr double kCharacterUnits = 200.0;
constexpr double kOtherCharacterUnits = 1560.0;
constexpr double kCharacterPairUnits = 0.35;
constexpr double kOtherCharacterPairUnits = 1.1;
constexpr double kSmallestTextPixels = 16.0;
// librsvg 2.54 hands the font library a font size times the square of the scale it is drawn at
// (above 1), which the font library cannot draw from 65536 pixels on (nor, saturated in 32 bits
// of 1/1024 pixel, from 2097152 on, where librsvg aborts the process measuring it).
constexpr double kMaxFontLibraryPixels = 65536.0;

// cairo 1.16 makes a polygon of each dash of a pattern and sweeps them all: on a busy machine,
// about 0.3 us a dash on a line, 0.6 on a curve, each pixel of the stroke's width 0.15 and 0.3 us
// more, and 0.3 us for each pixel the dashes run along; round or square caps 1 us and 6 us a
// pixel of the width more (horizontal lines with round caps are the slowest). A pattern makes a
// dash of each entry that draws (every other one, each in turn for an odd count): its dashes are
// counted from all its entries, not one a period. A
// pattern whose period is shorter than a tenth of a pixel on the device is drawn as one of two
// entries and that period; one longer draws at most its dashes in each tenth of a pixel. So a
// stroke makes at most ten times a period's dashes a pixel of its length, wherever a pattern is
// not read. A dash wider than the image costs as one that spans it. Only the drawing of an image
// makes them: drawn small, a pattern makes few.
constexpr double kMostDashesPerPixel = 10.0;
constexpr double kDashUnits = 3.5;
constexpr double kCurvedDashUnits = 7.0;
constexpr double kDashWidthUnits = 1.75;
constexpr double kCurvedDashWidthUnits = 3.5;
constexpr double kDashLengthUnits = 3.5;
constexpr double kCapUnits = 12.5;
constexpr double kCapWidthUnits = 75.0;

// A dashed stroke's units over a canvas, and the dashes it makes.
double DashUnits(const CSVGDashWork& dash, const CSVGCanvas& canvas, double& dashes)
{
    dashes = 0.0;
    if (!(canvas.pixels > 0.0) || !(dash.times > 0.0))
        return 0.0;
    const double scale = dash.scale * canvas.scale;
    const double side = 2.0 * std::sqrt(canvas.pixels);
    const double device = dash.length > 0.0 ? dash.length * scale : 0.0;
    const double pattern = dash.spacing > 0.0 ? dash.length / dash.spacing : HUGE_VAL;
    const double count = std::min(pattern, kMostDashesPerPixel * std::max(dash.perPeriod, 1.0) * device) + dash.subpaths;
    const double width = dash.width > 0.0 ? std::min(dash.width * scale, side) : 0.0;
    const double each = (dash.curved ? kCurvedDashUnits + kCurvedDashWidthUnits * width : kDashUnits + kDashWidthUnits * width) +
                        (dash.caps ? kCapUnits + kCapWidthUnits * width : 0.0);
    dashes = dash.times * count;
    return dash.times * (count * each + kDashLengthUnits * std::min(device, count * side));
}

double TextUnits(const CSVGTextWork& text, double scale)
{
    const double n = text.characters;
    const double other = text.otherCharacters;
    const double root = std::sqrt(std::max(text.drawnPixels * scale, kSmallestTextPixels));
    return text.times * (kTextElementUnits + root * (n * kCharacterUnits + other * kOtherCharacterUnits +
                                                     n * n * kCharacterPairUnits + other * n * kOtherCharacterPairUnits));
}

template <typename... Values>
std::string Formatted(const char* format, Values... values)
{
    char text[400];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// "what, N pixel-units" for a part of the cost that is not 0, after those there already.
void AddPart(std::string& parts, double units, const std::string& what)
{
    if (units > 0.0)
        parts += (parts.empty() ? "" : "; ") + what +
                 (std::isfinite(units) ? Formatted(", %.3g pixel-units", units) : std::string(", without end"));
}

} // namespace SVGCost

CSVGCost SVGWorkCost(const CSVGWork& work, const CSVGCanvas& canvas)
{
    CSVGCost cost;
    cost.filters = canvas.pixels * (work.filterUnits + work.growingUnits * std::max(1.0, canvas.scale * canvas.scale)) +
                   canvas.documentPixels * work.documentUnits;
    const double kept = SVGKeptHeapBytes(work, canvas);
    const bool fresh = !(kept <= static_cast<double>(Platform::kMostKeptFreedHeapBytes));
    if (fresh)
        cost.filters += canvas.pixels * work.filterPasses * SVGCost::kFreshFilterUnits;
    cost.layers = canvas.pixels * work.layers * (fresh ? SVGCost::kFreshLayerUnits : SVGCost::kLayerUnits);
    cost.copies = canvas.pixels * work.copies * SVGCost::kCopyUnits;
    cost.crossings = work.crossings * SVGCost::kCrossingUnits;
    for (const CSVGDashWork& dash : work.dashes) {
        double dashes = 0.0;
        cost.dashes += SVGCost::DashUnits(dash, canvas, dashes);
        cost.dashCount += dashes;
    }
    double costliest = -1.0;
    for (const CSVGTextWork& text : work.texts) {
        const double units = SVGCost::TextUnits(text, canvas.scale);
        cost.text += units;
        if (units > costliest) {
            costliest = units;
            cost.costliestText = text;
            cost.costliestText.drawnPixels = text.drawnPixels * canvas.scale;
        }
    }
    return cost;
}

double SVGPictureBytes(const CSVGWork& work, const CSVGCanvas& canvas)
{
    return 4.0 * (canvas.pixels * (1.0 + work.depth + work.results) + canvas.documentPixels * work.largestScaledInput);
}

double SVGKeptHeapBytes(const CSVGWork& work, const CSVGCanvas& canvas)
{
    const double picture = 4.0 * canvas.pixels + 4096.0;
    const double filterPictures = work.filterPasses > 0.0 ? 2.0 : 0.0;
    return std::max(2.0 * picture, picture * (1.0 + work.depth + filterPictures));
}

std::string SVGWorkRefusal(const CSVGWork& work, const CSVGCanvas& canvas)
{
    using SVGCost::Formatted;
    if (!work.unreadable.empty())
        return "the SVG image cannot be bounded before it is drawn: " + work.unreadable;
    if (work.negativeFont)
        return "its text may be set at a negative font size, which librsvg hands the font library as it is";
    if (!std::isfinite(work.fontScaledPixels))
        return "its text may be drawn under a transform not read here (a nested svg's viewport, a transform a style "
               "sheet sets, the content of a pattern, marker, mask or clip path), so the size the font library gets "
               "cannot be bounded";
    const double fontLibraryPixels = std::max(work.fontPixels, work.fontScaledPixels * canvas.scale * canvas.scale);
    if (!(fontLibraryPixels < SVGCost::kMaxFontLibraryPixels))
        return Formatted("its text would reach the font library at %.3g pixels (librsvg 2.54 hands it the font size "
                         "times the square of the scale the text is drawn at, above 1), which it draws no text of "
                         "from 65536 pixels on",
                         fontLibraryPixels);
    const double pixels = canvas.pixels;
    const CSVGCost cost = SVGWorkCost(work, canvas);
    const double pictureBytes = SVGPictureBytes(work, canvas);
    if (!(cost.filters <= kMaxSVGWork))
        return Formatted("the SVG image's filters would take too long over its %.0f pixels (%.0f primitives, %.0f "
                         "filters applied, %.3g units of work per pixel over the parts of the image they cover; at "
                         "most %.0f pixel-units)",
                         pixels, static_cast<double>(work.primitives), work.filterPasses, cost.filters / std::max(pixels, 1.0), kMaxSVGWork);
    if (!(pictureBytes <= SVGCost::kMaxPictureBytes))
        return Formatted("the SVG image would hold %.0f pictures of its %.0f pixels at once (layers for opacity, masks, "
                         "clips and filters, and a filter's results), more than 512 MB",
                         std::ceil(pictureBytes / 4.0 / std::max(pixels, 1.0)), pixels);
    if (!(work.stackBytes <= SVGCost::kMaxStackBytes))
        return Formatted("the SVG image nests its drawing %.0f levels deep (elements inside others, and the uses, "
                         "patterns, masks and markers they reach), more than the renderer's stack is sure to hold",
                         std::ceil(work.stackBytes / kSVGElementStackBytes));
    if (cost.Total() <= kMaxSVGWork)
        return {};
    std::string parts;
    double characters = 0.0;
    for (const CSVGTextWork& text : work.texts)
        characters += text.characters * text.times;
    const CSVGTextWork& costliest = cost.costliestText;
    SVGCost::AddPart(parts, cost.text,
                     Formatted("%.0f characters of text (the costliest a text of %.0f characters, %.0f of them past "
                               "the Latin letters, drawn at %.3g pixels)",
                               characters, costliest.characters, costliest.otherCharacters, costliest.drawnPixels));
    SVGCost::AddPart(parts, cost.filters, Formatted("its filters over %.0f pixels", pixels));
    SVGCost::AddPart(parts, cost.layers,
                     Formatted("%.0f layers for opacity, masks, clips and filters over %.0f pixels", work.layers, pixels));
    SVGCost::AddPart(parts, cost.copies,
                     Formatted("%.0f shapes drawn again through references over %.0f pixels", work.copies, pixels));
    SVGCost::AddPart(parts, cost.crossings, Formatted("%.3g crossings of its paths' edges", work.crossings));
    SVGCost::AddPart(parts, cost.dashes,
                     std::isfinite(cost.dashCount)
                         ? Formatted("%.3g dashes of its strokes' dash patterns", cost.dashCount)
                         : std::string("the dashes of a stroke whose length, or whose pattern and scale, are not "
                                       "read here"));
    return Formatted("the SVG image would take too long to draw (at most %.0f pixel-units): ", kMaxSVGWork) + parts;
}

} // namespace Corvel::Graphics
