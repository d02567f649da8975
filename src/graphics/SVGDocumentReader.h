#pragma once

// An SVG document's elements as libxml2 hands them to librsvg: entities expanded, character
// references decoded, attributes defaulted from the document type's own declarations, comments
// left out. Only the estimate of an SVG document's work uses it; the text is one librsvg has
// parsed already, so it is well formed.

#include "graphics/SVGStyles.h"

#include <string>
#include <string_view>
#include <vector>

namespace Corvel::Graphics {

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
};

struct CSVGDocument {
    std::vector<CSVGElement> elements;
    std::vector<CSVGStyleEffect> effects;
    // The text of each style element.
    std::vector<std::string> sheets;
    // The filter primitives and functions written, and the most primitives of one filter.
    int primitives = 0;
    int results = 0;
    // Why the document cannot be read for what it will draw; empty when it can.
    std::string unreadable;
};

CSVGDocument ReadSVGDocument(std::string_view text);

} // namespace Corvel::Graphics
