#pragma once

// The geometry of an SVG document as librsvg reads it from attributes: lengths, transforms, the
// bounding boxes of shapes and paths, and the regions filters work over. Only the estimate of an
// SVG document's work uses it. Whatever it cannot read exactly is reported as unknown, for the
// estimate to count over the whole image instead.

#include "graphics/PathSweep.h"

#include <string_view>
#include <vector>

namespace Corvel::Graphics {

// An affine matrix: x' = a x + c y + e, y' = b x + d y + f.
struct CSVGMatrix {
    double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

    // This matrix applied after other (other's points go through other first).
    CSVGMatrix Then(const CSVGMatrix& other) const;
    bool IsFinite() const;
    // The most it stretches a length along any direction (its largest singular value).
    double LargestScale() const;
};

// A rectangle, empty when it covers nothing.
struct CSVGBox {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    bool empty = true;

    void Add(double x, double y);
    void Add(const CSVGBox& other);
    double Width() const { return empty ? 0.0 : x1 - x0; }
    double Height() const { return empty ? 0.0 : y1 - y0; }
    // The box around this one's corners through matrix.
    CSVGBox Through(const CSVGMatrix& matrix) const;
    CSVGBox Intersect(const CSVGBox& other) const;
};

// A bounding box that may not be known.
struct CSVGBounds {
    CSVGBox box;
    bool known = false;
    // The box holds what librsvg finds but may be wider (text, whose glyphs are not read here).
    bool wider = false;
};

// A length's value in user units (numbers, px, pt, pc, mm, cm, in); false for what depends on
// anything else (percentages, em, ex) or is no length. A percentage is given apart, as a fraction.
bool ReadSVGLength(std::string_view text, double& value, bool& percentage);

// User units in one of an absolute length unit (empty, px, pt, pc, mm, cm, in, in lower case); 0
// for any other unit.
double SVGUserUnitsPer(std::string_view unit);

// A transform attribute's functions; false when any of them does not read (librsvg would then
// ignore the attribute, or read it in a way this reading does not follow).
bool ReadSVGTransform(std::string_view text, CSVGMatrix& matrix);

// Every point a path's data reaches, its control points and the ellipses of its arcs included;
// false when the data does not read to its end. With edges, the path's edges are added to them:
// its lines, the control polygons of its curves, the box each arc stays in.
bool ReadSVGPathBox(std::string_view data, CSVGBox& box, std::vector<CSweepEdge>* edges = nullptr);

// The points of a polyline or polygon; false when they do not read as pairs. With edges, the
// lines between them (closed, for a polygon) are added to them.
bool ReadSVGPointsBox(std::string_view points, CSVGBox& box, std::vector<CSweepEdge>* edges = nullptr,
                      bool closed = false);

// The matrix from a viewBox to a viewport of width x height by preserveAspectRatio; false when
// either does not read (the viewBox is then left out by librsvg too, but this reading does not
// follow it there).
bool ReadSVGViewBox(std::string_view viewBox, std::string_view preserveAspectRatio, double width, double height,
                    CSVGMatrix& matrix);

} // namespace Corvel::Graphics
