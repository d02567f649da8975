#pragma once

// What cairo's scan conversion of a path costs, measured before it runs. cairo sweeps the edges
// of a path's polygon row by row in pixels of the target; a row that edges cross is swept in
// sub-rows whose edges are sorted again, so its time grows with the edge-rows it steps through
// and, much faster, with the crossings of the edges. A stroke sweeps the outline of the line,
// whose edges cross where the line does and where its width makes neighbours overlap.

#include "graphics/DrawSurface.h"

#include <cstdint>
#include <vector>

namespace Corvel::Graphics {

// A straight edge in pixels of the target.
struct CSweepEdge {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

struct CSweepWork {
    // The rows the edges step through, one more for each edge.
    double edgeRows = 0.0;
    // An upper bound of the pairs of edges that cross: exact for edges that pass through a row
    // band, the overlapping pairs for edges that start or end in it. At least crossingCap once
    // past it (the count stops there).
    double crossings = 0.0;
};

// The edge-rows alone, as MeasureSweepWork counts them.
double CountEdgeRows(const std::vector<CSweepEdge>& edges);

// The crossings are counted only for edges within edgeRowCap (else 0). When the pairs of edges
// that share a row are no more than enoughPairs, they are the bound, found without a sweep.
CSweepWork MeasureSweepWork(const std::vector<CSweepEdge>& edges, double edgeRowCap, double crossingCap,
                            double enoughPairs = 0.0);

// An upper bound of the crossings, in time linear in the edges' length: edges that cross share
// the cell of a grid where they cross, so the pairs of edges in each cell, summed, are never fewer.
// The grid has at most about cellCount cells over the edges' bounds.
double BoundCrossingsInCells(const std::vector<CSweepEdge>& edges, double cellCount = 16384.0);

// cairo's time per edge-row and per crossing of a sweep, in nanoseconds.
struct CSweepCost {
    double perEdgeRow;
    double perCrossing;
};

// The nanoseconds cairo's sweep of the edges is estimated to take, found as far as room: the
// crossings come from the cheapest bound that keeps within it (every pair, then the pairs that
// share a cell of a grid, then the sweep counted, which stops past room). Past room, some time
// above it. Linear in the edges' length unless the sweep must count. With clipEdges (a clip of
// more than one rectangle, whose own rows are estimated already), the crossings of the edges and
// the clip's together.
double EstimateSweepNanoseconds(const std::vector<CSweepEdge>& edges, const CSweepCost& cost, double room,
                                const std::vector<CSweepEdge>* clipEdges = nullptr);

// A rectangle in pixels of the target; empty when right <= left or bottom <= top.
struct CDeviceBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    double Area() const { return right > left && bottom > top ? (right - left) * (bottom - top) : 0.0; }
    CDeviceBox Intersect(const CDeviceBox& other) const;
};

// The surface's current path as cairo keeps it, in pixels of the target (the transform at the
// time of a call does not change it): lines, and curves by their control points. cairo flattens
// curves only to draw them, which costs it about as much again as a fill: the bound looks at the
// control points instead.
struct CPathShape {
    enum EOperation : std::uint8_t { kMove, kLine, kCurve, kClose };
    std::vector<EOperation> operations;
    // One point for a move and a line, three for a curve.
    std::vector<C2DDoublePoint> points;
    // The points' bounds (empty without points): the path lies within them.
    CDeviceBox bounds;
    // For a fill, each sub-path in brief, so that most paths are bounded without their edges: the
    // box of its points (its edges lie within it), and its edges as cairo's sweep takes them, at most
    // (curves as the most pieces cairo makes of them, lines across left out).
    struct CSubPath {
        CDeviceBox box;
        double edges = 0.0;
    };
    std::vector<CSubPath> subPaths;
    // The rows a fill's edges step through, at most (the clip not taken into account).
    double fillRows = 0.0;
    // Whether the operations and points are copied: a fill is mostly bounded without them.
    bool withOperations = false;
};
// Into shape, whose memory is used again; without operations, the bounds and sub-paths alone (the
// estimate copies the rest from the surface when it needs them).
void CopyPathShape(IDrawSurface& surface, CPathShape& shape, bool withOperations = true);

// The nanoseconds cairo's fill or stroke (at the surface's line width) of the surface's path,
// whose shape is given, is estimated to take, found as far as room: for a fill, first from its
// sub-paths in brief; then from the shape's bound (every curve taken as the most pieces cairo makes
// of it, anywhere within its control points), then, past room, from the path flattened as
// EstimateSweepNanoseconds counts it. With clipEdges, as there.
double EstimatePathSweepNanoseconds(IDrawSurface& surface, const CPathShape& shape, bool stroke, const CSweepCost& cost,
                                    double room, const std::vector<CSweepEdge>* clipEdges = nullptr);

// The clip's extent in pixels of the target (the target's own without a smaller clip); empty for
// a surface that is not drawn by cairo.
CDeviceBox GetClipBox(IDrawSurface& surface);
// Half the surface's line width in pixels of the target, the longer of its images along both axes.
double GetDeviceHalfLineWidth(IDrawSurface& surface);

// The edges of the surface's current path as cairo flattens it: for a fill, its sub-paths closed;
// for a stroke, the outline of the line at the surface's line width (both sides of each segment,
// with bevels between them). Only the rows of the clip count (cairo sweeps no others): edges are
// cut to them. Nothing for a surface that is not drawn by cairo.
std::vector<CSweepEdge> CollectPathEdges(IDrawSurface& surface, bool stroke);

} // namespace Corvel::Graphics
