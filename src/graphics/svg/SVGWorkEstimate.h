#pragma once

// What librsvg will do to render a document, read from its text before it renders: librsvg cannot
// be stopped once it runs. A layer (opacity, a mask, a clip path, a filter, a blend mode) is a
// picture of the image's size drawn into and composed, whatever the size of what it holds. A
// filter makes its pictures the image's size too, and each of its primitives works over the part
// of the image its region covers: the filter's region around the element it applies to (its
// bounding box and transforms, read where the document places the element itself), else the whole
// image. An element is drawn once for each way the renderer reaches it: in place, through <use>,
// as the content of a pattern, mask or marker (at every vertex of a path), through feImage.
// Its properties come from its attributes, its style attribute and the document's <style> sheets.
// The reading is conservative: a sheet's rule counts for every element that carries the name,
// class or id its selector ends with, whatever the rest of the selector says; a property inherited
// counts for every shape under the element that declares it; geometry a declaration sets is not
// read, and the element then counts as covering the whole image.

#include <string>
#include <vector>

namespace Corvel::Graphics {

// librsvg's stack for each element it draws inside another, with room to spare (measured at about
// 4.5 KB).
inline constexpr double kSVGElementStackBytes = 6.0 * 1024;

// A text element's own characters, as librsvg lays them out and draws them each time it is drawn.
struct CSVGTextWork {
    double characters = 0.0;
    // Those past ASCII and the Latin letters (U+023F): no font may have them, and the boxes of
    // their codes drawn in their place cost more.
    double otherCharacters = 0.0;
    // The largest size it may be drawn at, in pixels of the image at scale 1.
    double drawnPixels = 0.0;
    // How often it is drawn.
    double times = 0.0;
};

// A stroke drawn with a dash pattern: cairo makes a polygon of each dash.
struct CSVGDashWork {
    // Its outline at most this long in its user space, with this many subpaths, each of which
    // starts the pattern again.
    double length = 0.0;
    double subpaths = 0.0;
    // The length of outline per dash of the pattern in the same space, 0 where it is not read
    // here; and the most dashes one period of it draws.
    double spacing = 0.0;
    double perPeriod = 0.0;
    // The stroke's width in the same space (infinite where not read here), and the largest scale
    // from that space to the image's pixels at scale 1 (infinite where a transform is not read).
    double width = 0.0;
    double scale = 0.0;
    // cairo dashes curves slower than lines, and draws caps (round, square) at both ends of each dash.
    bool curved = false;
    bool caps = false;
    // How often it is drawn.
    double times = 0.0;
};

// Per pixel of the image, what rendering costs.
struct CSVGWork {
    // Units of filter work (a turbulence octave over the whole image is one), each primitive over
    // the part of the image it covers, for every time it runs.
    double filterUnits = 0.0;
    // Units that grow with the square of the scale the image is drawn at, above 1 (a morphology's
    // radius is in user units: the more pixels it spans, the more each pixel costs).
    double growingUnits = 0.0;
    // Units over the document's own pixels (its size at 96 DPI) rather than the image's: librsvg
    // scales the input of a primitive with a kernelUnitLength to one pixel per kernel unit. The
    // largest such input, in pictures of the document's size.
    double documentUnits = 0.0;
    double largestScaledInput = 0.0;
    // Filters applied: each makes image-sized pictures, and each of its primitives one more (their
    // cost is in filterUnits).
    double filterPasses = 0.0;
    // The filter primitives and filter functions written in the document.
    int primitives = 0;
    // Layers made, and shapes drawn again beyond their first time (through references).
    double layers = 0.0;
    double copies = 0.0;
    // Work whatever the image's size, in pixel-units: pairs of edges of shapes that cross.
    double crossings = 0.0;
    // Text laid out and drawn, one entry for each text element with characters of its own.
    std::vector<CSVGTextWork> texts;
    // Strokes drawn with dash patterns, one entry for the elements that draw alike in a row.
    std::vector<CSVGDashWork> dashes;
    // The largest font size its text may be set at, in user units, and the largest such size
    // times the square of the scale it is drawn at in the image at scale 1 (librsvg 2.54 hands
    // the font library that size); infinite where a transform above the text is not read here.
    double fontPixels = 0.0;
    double fontScaledPixels = 0.0;
    // Some text may be set at a negative size.
    bool negativeFont = false;
    // Pictures held at once beside the image: the layers nested deepest, the results of one filter.
    double depth = 0.0;
    int results = 0;
    // How deep librsvg's drawing recurses, in bytes of its stack: elements nested and the
    // references followed, one inside the other.
    double stackBytes = 0.0;
    // A feTile tiles another primitive's result, which covers some pixel of the image, but may
    // cover none of a surface the image is drawn on in part.
    bool tilesResults = false;
    // Why the document cannot be bounded from its text (it draws what the text does not show, as
    // a data: URL or a sheet it imports; librsvg aborts on it); empty when it can.
    std::string unreadable;
};

CSVGWork EstimateSVGWork(const std::string& text);

} // namespace Corvel::Graphics
