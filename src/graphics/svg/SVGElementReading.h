#pragma once

// What one SVG element's attributes say, as librsvg reads them: its geometry and transform, where
// a text's characters go, a filter's or a primitive's region, the root's viewport, and the
// constructs librsvg aborts the process on. Only the document reader (SVGDocumentReader.h) uses it.

#include "graphics/svg/SVGDocumentReader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Corvel::Graphics {

// An element's attributes as written, their values decoded.
using CSVGAttributes = std::vector<std::pair<std::string_view, std::string>>;

// The first value of an attribute without a namespace prefix: librsvg reads geometry, regions
// and a primitive's parameters only from those, and libxml2 adds a declared default only where
// the element gives none (the reader adds it after the element's own).
const std::string* FindSVGPlainAttribute(const CSVGAttributes& attributes, std::string_view name);

std::string_view TrimSVGSpaces(std::string_view text);

// The numbers a value starts with ("2", "3 4"), at most two, as magnitudes; a missing second one
// is the first, both missing are fallback.
void ReadSVGTwoNumbers(std::string_view value, double fallback, double& first, double& second);

// Why librsvg 2.54 would abort the process on a feConvolveMatrix of these attributes; empty when
// it would not.
std::string SVGConvolutionLibrsvgAbortsOn(const CSVGAttributes& attributes);

// Whether a primitive's input (its "in", or none for the first primitive) is the source or a
// paint rather than another primitive's result.
bool IsSVGSourceInput(const std::string* input, bool first);

// Into element: its box, outline and transform from its attributes (root: the document's root
// element), its percentages of the document's viewport.
void ReadSVGElementGeometry(std::string_view name, const CSVGAttributes& attributes, bool root,
                            const CSVGDocument& document, CSVGElement& element);

// Where a text element's characters go; an element inside one tells its text element whether it
// moves them apart.
void ReadSVGTextPlacement(std::string_view name, const CSVGAttributes& attributes, CSVGDocument& document,
                          CSVGElement& element);

// The root's viewport into the document, and its viewBox's matrix into root's transform.
void ReadSVGViewport(const CSVGAttributes& attributes, CSVGElement& root, CSVGDocument& document);

// A filter's or a primitive's region into the document's regions: its index, or -1 for any other
// element.
int ReadSVGRegion(std::string_view name, const CSVGAttributes& attributes, bool primitive, CSVGDocument& document);

} // namespace Corvel::Graphics
