#pragma once

// What cairo's scan conversion of a path costs, measured before it runs. cairo sweeps the edges
// of a path's polygon row by row in pixels of the target; a row that edges cross is swept in
// sub-rows whose edges are sorted again, so its time grows with the edge-rows it steps through
// and, much faster, with the crossings of the edges. A stroke sweeps the outline of the line,
// whose edges cross where the line does and where its width makes neighbours overlap.

#include "graphics/DrawSurface.h"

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

// The edges of the surface's current path as cairo flattens it, in pixels of the target; for a
// stroke, the outline of the line at the surface's line width (both sides of each segment, with
// bevels between them). Only the rows of the clip count (cairo sweeps no others): edges are cut to
// them. Nothing for a surface that is not drawn by cairo.
std::vector<CSweepEdge> CollectPathEdges(IDrawSurface& surface, bool stroke);

} // namespace Corvel::Graphics
