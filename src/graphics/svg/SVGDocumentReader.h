#pragma once

// An SVG document's elements as libxml2 hands them to librsvg: entities expanded, character
// references decoded, attributes defaulted from the document type's own declarations, comments
// left out. Only the estimate of an SVG document's work uses it; the text is one librsvg has
// parsed already, so it is well formed.

#include "graphics/svg/SVGGeometry.h"
#include "graphics/svg/SVGStyles.h"

#include <string>
#include <string_view>
#include <vector>

namespace Corvel::Graphics {

// A length of a filter's or a primitive's region as written.
struct CSVGRegionLength {
    double value = 0.0;
    bool given = false;
    bool percentage = false;
    // False when it is given but does not read as a length in user units or a percentage.
    bool readable = true;
};

// What a filter or a filter primitive says about the region it works over.
struct CSVGRegion {
    CSVGRegionLength x, y, width, height;
    // A filter's units: filterUnits="userSpaceOnUse", primitiveUnits="objectBoundingBox".
    bool userSpace = false;
    bool primitivesInBox = false;
    // A primitive's kernelUnitLength (0 when not given): librsvg scales its input by its inverse.
    double kernelUnitX = 0.0;
    double kernelUnitY = 0.0;
    // A morphology's radius, in user units: its work per pixel grows with the pixels it spans.
    double radiusX = 0.0;
    double radiusY = 0.0;
};

struct CSVGElement {
    int parent = -1;
    std::string name; // without its namespace prefix
    std::string id;
    std::string classes;
    // The vertices a marker may stand at (a path's, a polyline's).
    double vertices = 0.0;
    // A filter primitive's units of work per pixel.
    double primitiveUnits = 0.0;
    bool shape = false;
    bool use = false;
    // Drawn only where something refers to it (a definition, a pattern, a filter ...).
    bool isTemplate = false;
    bool style = false;
    // Its own attributes' effect in the document's effects, or -1 without one.
    int effect = -1;
    // Inside a viewport of its own (a nested svg, a symbol, a pattern, a marker), whose size the
    // percentages of its lengths are not read against.
    bool nestedViewport = false;
    // A shape's own box in its user space, as its attributes give it.
    CSVGBounds bounds;
    // Its box is its children's (a group) or its target's (a use).
    bool container = false;
    // From its user space to its parent's: its transform, then a use's x and y, the root's viewBox;
    // not known for a nested viewport or a transform that does not read.
    CSVGMatrix transform;
    bool transformKnown = true;
    // A filter's or a filter primitive's region in the document's regions, or -1.
    int region = -1;
    // A shape's outline is at most this long in its user space (a curve's control polygon, the box
    // an arc stays in, standing for them) and has at most this many subpaths: a stroke's dashes
    // run along it, their pattern started again at each subpath. cairo dashes curves slower than
    // lines. A pathLength rescales the pattern by a length not read here.
    double length = 0.0;
    double subpaths = 0.0;
    bool curved = false;
    bool rescalesDashes = false;
    // At least as many pairs of its edges cross (a path's, a polyline's, a polygon's): cairo sweeps
    // each crossing apart.
    double crossings = 0.0;
    // Inside a text element, and the characters of its own text there (references decoded), of
    // which those past ASCII and the Latin letters (U+023F) apart: no font on the machine may
    // have them, and the boxes of their codes drawn in their place cost many times more.
    bool inText = false;
    double characters = 0.0;
    double otherCharacters = 0.0;
    // Inside a text element: that element (itself for a text element), else -1.
    int text = -1;
    // A text element whose characters follow each other from its x and y: each of them one
    // length, and no element in it that moves them apart (x, y, dx, dy, rotate, textLength, a
    // textPath).
    bool textPlaced = false;
    CSVGRegionLength textX, textY;
    // A feTile of another primitive's result: that primitive (-2 when it is not read here), which
    // librsvg aborts on when its result covers no pixel; -1 for any other element.
    int tiles = -1;
};

struct CSVGDocument {
    std::vector<CSVGElement> elements;
    std::vector<CSVGStyleEffect> effects;
    // The text of each style element.
    std::vector<std::string> sheets;
    // The filter primitives and functions written, and the most primitives of one filter.
    int primitives = 0;
    int results = 0;
    std::vector<CSVGRegion> regions;
    // The root's viewport in pixels (its absolute width and height, else its viewBox's); 0 x 0
    // when neither gives it.
    double viewportWidth = 0.0;
    double viewportHeight = 0.0;
    // The same in the root's user units, which percentages of it refer to.
    double userWidth = 0.0;
    double userHeight = 0.0;
    // Why the document cannot be read for what it will draw; empty when it can.
    std::string unreadable;
};

CSVGDocument ReadSVGDocument(std::string_view text);

// A morphology's units of work per pixel for its radius in pixels: it reads its whole kernel.
double SVGMorphologyUnits(double radiusX, double radiusY);

} // namespace Corvel::Graphics
