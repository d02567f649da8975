#pragma once

// What librsvg will do to render a document, read from its text before it renders: librsvg cannot
// be stopped once it runs, and its costly features cost over the whole image whatever the size of
// the element they apply to. A layer (opacity, a mask, a clip path, a filter, a blend mode) is a
// picture of the image's size drawn into and composed; each filter primitive makes one more and
// works over it. An element is drawn once for each way the renderer reaches it: in place, through
// <use>, as the content of a pattern, mask or marker (at every vertex of a path), through feImage.
// Its properties come from its attributes, its style attribute and the document's <style> sheets.
// The reading is conservative: a sheet's rule counts for every element that carries the name,
// class or id its selector ends with, whatever the rest of the selector says; a property inherited
// counts for every shape under the element that declares it.

#include <string>

namespace Corvel::Graphics {

// Per pixel of the image, what rendering costs.
struct CSVGWork {
    // Units of filter work (a turbulence octave is one), each primitive for every time it runs.
    double filterUnits = 0.0;
    // The filter primitives and filter functions written in the document.
    int primitives = 0;
    // Layers made, and shapes drawn again beyond their first time (through references).
    double layers = 0.0;
    double copies = 0.0;
    // Pictures held at once beside the image: the layers nested deepest, the results of one filter.
    double depth = 0.0;
    int results = 0;
    // Why the document cannot be bounded from its text (it draws what the text does not show, as
    // a data: URL or a sheet it imports); empty when it can.
    std::string unreadable;
};

CSVGWork EstimateSVGWork(const std::string& text);

} // namespace Corvel::Graphics
