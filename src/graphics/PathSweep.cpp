#include "graphics/PathSweep.h"

#include "platform/memory/HeapReuse.h"
#include "platform/threads/ModuleThreadSlot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace Corvel::Graphics {

namespace {

// std::floor for the coordinates of a target (far within 64-bit integers), in a few instructions
// where the library's call is what a bound of many edges would spend its time in.
inline double FloorOf(double value)
{
    const double truncated = static_cast<double>(static_cast<std::int64_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

// Edges oriented downwards; horizontal ones are left out, as cairo's sweep leaves them out.
struct CDownEdge {
    double top;
    double bottom;
    double xTop;
    double slope; // dx / dy
    double XAt(double y) const { return xTop + (y - top) * slope; }
};

// Where an edge lies in a band: its x at the band's top and bottom (at its own ends where it
// starts or stops within the band), and whether it passes through the band.
struct CBandItem {
    double xTop;
    double xBottom;
    bool through;
};

// The rows of a band grow with the edge-rows, so that the sweep visits about this many edges.
constexpr double kSweepItems = 1 << 17;

// Pairs (i, j), i before j, whose values fall: merge sort, counting as it merges.
double CountFalls(std::vector<double>& values, std::vector<double>& scratch)
{
    double falls = 0.0;
    const std::size_t count = values.size();
    scratch.resize(count);
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count; left += 2 * width) {
            const std::size_t middle = std::min(left + width, count);
            const std::size_t right = std::min(left + 2 * width, count);
            std::size_t i = left;
            std::size_t j = middle;
            std::size_t out = left;
            while (i < middle && j < right) {
                if (values[j] < values[i]) {
                    falls += static_cast<double>(middle - i);
                    scratch[out++] = values[j++];
                } else {
                    scratch[out++] = values[i++];
                }
            }
            while (i < middle)
                scratch[out++] = values[i++];
            while (j < right)
                scratch[out++] = values[j++];
        }
        values.swap(scratch);
    }
    return falls;
}

class CSweepCounter {
public:
    explicit CSweepCounter(double cap) : m_cap(cap) {}

    bool IsDone() const { return m_crossings >= m_cap; }
    double GetCrossings() const { return m_crossings; }

    // Exact for edges through the band (their order changes once per crossing); where an edge
    // starts or ends, each pair of x-ranges that overlap is taken as a crossing.
    void CountBand(const std::vector<CDownEdge>& edges, const std::vector<std::size_t>& active, double top, double bottom)
    {
        m_items.clear();
        for (std::size_t index : active) {
            const CDownEdge& edge = edges[index];
            const double from = std::max(edge.top, top);
            const double to = std::min(edge.bottom, bottom);
            m_items.push_back({edge.XAt(from), edge.XAt(to), edge.top <= top && edge.bottom >= bottom});
        }
        // Edges that leave one point apart count as crossing there: crossings on a band's edge
        // are counted in the band below it.
        std::sort(m_items.begin(), m_items.end(), [](const CBandItem& a, const CBandItem& b) {
            return a.xTop != b.xTop ? a.xTop < b.xTop : a.xBottom > b.xBottom;
        });
        m_values.clear();
        for (const CBandItem& item : m_items)
            if (item.through)
                m_values.push_back(item.xBottom);
        double crossings = CountFalls(m_values, m_scratch);
        if (m_values.size() < m_items.size())
            crossings += CountOverlaps(false) - CountOverlaps(true);
        m_crossings += crossings;
    }

private:
    // Pairs of items (only those through the band, or all) whose x-ranges overlap.
    double CountOverlaps(bool throughOnly)
    {
        m_values.clear();
        m_scratch.clear();
        for (const CBandItem& item : m_items) {
            if (throughOnly && !item.through)
                continue;
            m_values.push_back(std::min(item.xTop, item.xBottom));
            m_scratch.push_back(std::max(item.xTop, item.xBottom));
        }
        std::sort(m_scratch.begin(), m_scratch.end());
        const double count = static_cast<double>(m_values.size());
        double apart = 0.0;
        for (double low : m_values)
            apart += static_cast<double>(std::upper_bound(m_scratch.begin(), m_scratch.end(), low) - m_scratch.begin());
        return std::max(0.0, count * (count - 1.0) / 2.0 - apart);
    }

    double m_cap;
    double m_crossings = 0.0;
    std::vector<CBandItem> m_items;
    std::vector<double> m_values;
    std::vector<double> m_scratch;
};

// Pairs of edges that share a row (of the rows each edge counts in edgeRows): no pair crosses
// without sharing one.
double CountPairsSharingRows(const std::vector<CDownEdge>& edges)
{
    std::vector<double> starts;
    std::vector<double> ends;
    starts.reserve(edges.size());
    ends.reserve(edges.size());
    for (const CDownEdge& edge : edges) {
        starts.push_back(std::floor(edge.top));
        ends.push_back(std::floor(edge.bottom) + 1.0);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    double pairs = 0.0;
    double active = 0.0;
    double row = starts.front();
    std::size_t s = 0;
    std::size_t e = 0;
    while (e < ends.size()) {
        const double next = s < starts.size() ? std::min(starts[s], ends[e]) : ends[e];
        pairs += active * (active - 1.0) / 2.0 * (next - row);
        row = next;
        for (; s < starts.size() && starts[s] == row; ++s)
            active += 1.0;
        for (; e < ends.size() && ends[e] == row; ++e)
            active -= 1.0;
    }
    return pairs;
}

} // namespace

double CountEdgeRows(const std::vector<CSweepEdge>& edges)
{
    double rows = 0.0;
    for (const CSweepEdge& edge : edges)
        if (edge.y0 != edge.y1)
            rows += std::fabs(std::floor(edge.y1) - std::floor(edge.y0)) + 1.0;
    return rows;
}

namespace {

// An area of the grid bound whose every cell may hold weight edges, as the pieces of a curve lie
// within its control points' bounds.
struct CCellItem {
    CSweepEdge edge;
    double weight;
};

// What the bounds of a thread keep from call to call: a frame bounds many paths, and memory handed
// back and asked for again costs the kernel's page faults. Kept by the module, not the thread,
// which is mostly the host's; a call without it (no memory to make it) uses its own.
struct CSweepScratch {
    std::vector<double> cells;
    std::vector<C2DDoublePoint> line;
    std::vector<CSweepEdge> edges;
    std::vector<CCellItem> boxes;
    std::vector<CCellItem> subPathBoxes;
    CPathShape copied;
};

constinit Platform::TModuleThreadObject<CSweepScratch> s_sweepScratch;

// What the grid is laid over: the items' bounds, the length of their edges and boxes (across and
// down), the boxes' area, their count and their weight.
struct CCellMeasure {
    CDeviceBox bounds{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double length = 0.0;
    double area = 0.0;
    double items = 0.0;
    double weight = 0.0;

    void Add(const CSweepEdge& e, double w)
    {
        bounds = {std::min({bounds.left, e.x0, e.x1}), std::min({bounds.top, e.y0, e.y1}),
                  std::max({bounds.right, e.x0, e.x1}), std::max({bounds.bottom, e.y0, e.y1})};
        length += std::fabs(e.x1 - e.x0) + std::fabs(e.y1 - e.y0);
        weight += w;
        items += 1.0;
    }
};

// The pairs of items that share a cell: the edges (those the sweep takes), the boxes, and the
// extra edges (may be null). The edges and boxes are measured already when measured is given.
double PairsInCells(const std::vector<CSweepEdge>& edges, const std::vector<CCellItem>& boxes,
                    const std::vector<CSweepEdge>* extra, double cellCount, const CCellMeasure* measured = nullptr)
{
    const auto forEachEdge = [&](const auto& visit) {
        for (const CSweepEdge& edge : edges)
            if (edge.y0 != edge.y1)
                visit(edge);
        if (extra)
            for (const CSweepEdge& edge : *extra)
                if (edge.y0 != edge.y1)
                    visit(edge);
    };
    CCellMeasure measure;
    if (measured) {
        measure = *measured;
        if (extra)
            for (const CSweepEdge& edge : *extra)
                if (edge.y0 != edge.y1)
                    measure.Add(edge, 1.0);
    } else {
        forEachEdge([&](const CSweepEdge& edge) { measure.Add(edge, 1.0); });
        for (const CCellItem& box : boxes) {
            measure.Add(box.edge, box.weight);
            measure.area += std::fabs(box.edge.x1 - box.edge.x0) * std::fabs(box.edge.y1 - box.edge.y0);
        }
    }
    const CDeviceBox& bounds = measure.bounds;
    const double length = measure.length;
    const double area = measure.area;
    const double items = measure.items;
    if (measure.weight < 2.0)
        return 0.0;
    // Square cells, as small as the count allows, no more than 4096 across either way, and large
    // enough that the items step through a few cells each on average.
    constexpr double kMostCellsAcross = 4096.0;
    constexpr double kCellsPerItem = 8.0;
    const double visits = kCellsPerItem * items;
    const double width = std::max(bounds.right - bounds.left, 1.0);
    const double height = std::max(bounds.bottom - bounds.top, 1.0);
    const double side = std::max({1.0, std::sqrt(width * height / std::max(cellCount, 1.0)), width / kMostCellsAcross,
                                  height / kMostCellsAcross, 2.0 * length / visits, std::sqrt(2.0 * area / visits)});
    const int columns = static_cast<int>(width / side) + 1;
    const int rows = static_cast<int>(height / side) + 1;
    CSweepScratch* scratch = s_sweepScratch.Get();
    std::vector<double> ownCells;
    std::vector<double>& cells = scratch ? scratch->cells : ownCells;
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0.0);
    const auto cellOf = [](double at, int last) { return std::clamp(static_cast<int>(at), 0, last); };
    const auto at = [&](int row, int column) -> double& {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
    };
    for (const CCellItem& box : boxes) {
        const CSweepEdge& e = box.edge;
        const int column0 = cellOf((std::min(e.x0, e.x1) - bounds.left) / side, columns - 1);
        const int column1 = cellOf((std::max(e.x0, e.x1) - bounds.left) / side, columns - 1);
        const int row0 = cellOf((std::min(e.y0, e.y1) - bounds.top) / side, rows - 1);
        const int row1 = cellOf((std::max(e.y0, e.y1) - bounds.top) / side, rows - 1);
        for (int r = row0; r <= row1; ++r)
            for (int c = column0; c <= column1; ++c)
                at(r, c) += box.weight;
    }
    const double perSide = 1.0 / side;
    forEachEdge([&](const CSweepEdge& edge) {
        // Through the cells the edge passes, one step across or down at a time.
        const double u0 = (edge.x0 - bounds.left) * perSide;
        const double v0 = (edge.y0 - bounds.top) * perSide;
        const double du = (edge.x1 - edge.x0) * perSide;
        const double dv = (edge.y1 - edge.y0) * perSide;
        int column = cellOf(u0, columns - 1);
        int row = cellOf(v0, rows - 1);
        const int lastColumn = cellOf(u0 + du, columns - 1);
        const int lastRow = cellOf(v0 + dv, rows - 1);
        // Most edges of an ordinary path lie in one cell.
        if (column == lastColumn && row == lastRow) {
            at(row, column) += 1.0;
            return;
        }
        const int stepColumn = lastColumn >= column ? 1 : -1;
        const int stepRow = lastRow >= row ? 1 : -1;
        // Where along the edge (0 to 1) it next enters another column or row.
        double nextU = du != 0.0 ? ((stepColumn > 0 ? column + 1 : column) - u0) / du : HUGE_VAL;
        double nextV = dv != 0.0 ? ((stepRow > 0 ? row + 1 : row) - v0) / dv : HUGE_VAL;
        const double stepU = du != 0.0 ? 1.0 / std::fabs(du) : HUGE_VAL;
        const double stepV = dv != 0.0 ? 1.0 / std::fabs(dv) : HUGE_VAL;
        for (int steps = std::abs(lastColumn - column) + std::abs(lastRow - row);; --steps) {
            at(row, column) += 1.0;
            if (steps == 0)
                break;
            if (row == lastRow || (column != lastColumn && nextU < nextV)) {
                column += stepColumn;
                nextU += stepU;
            } else {
                row += stepRow;
                nextV += stepV;
            }
        }
    });
    double pairs = 0.0;
    for (const double count : cells)
        pairs += count * (count - 1.0) / 2.0;
    return pairs;
}

} // namespace

double BoundCrossingsInCells(const std::vector<CSweepEdge>& edges, double cellCount)
{
    return PairsInCells(edges, {}, nullptr, cellCount);
}

CSweepWork MeasureSweepWork(const std::vector<CSweepEdge>& input, double edgeRowCap, double crossingCap,
                            double enoughPairs)
{
    CSweepWork work;
    std::vector<CDownEdge> edges;
    edges.reserve(input.size());
    for (const CSweepEdge& edge : input) {
        if (!(edge.y0 != edge.y1))
            continue;
        const bool down = edge.y0 < edge.y1;
        const double top = down ? edge.y0 : edge.y1;
        const double bottom = down ? edge.y1 : edge.y0;
        const double xTop = down ? edge.x0 : edge.x1;
        const double xBottom = down ? edge.x1 : edge.x0;
        edges.push_back({top, bottom, xTop, (xBottom - xTop) / (bottom - top)});
        work.edgeRows += std::floor(bottom) - std::floor(top) + 1.0;
    }
    if (edges.empty() || work.edgeRows > edgeRowCap)
        return work;
    if (const double pairs = CountPairsSharingRows(edges); pairs <= enoughPairs) {
        work.crossings = pairs;
        return work;
    }
    std::sort(edges.begin(), edges.end(), [](const CDownEdge& a, const CDownEdge& b) { return a.top < b.top; });

    const double rows = std::max(1.0, std::ceil(work.edgeRows / kSweepItems));
    CSweepCounter counter(crossingCap);
    std::vector<std::size_t> active;
    std::vector<std::size_t> kept;
    std::size_t next = 0;
    double band = std::floor(edges.front().top / rows);
    while (!counter.IsDone() && (next < edges.size() || !active.empty())) {
        if (active.empty())
            band = std::max(band, std::floor(edges[next].top / rows));
        const double top = band * rows;
        const double bottom = top + rows;
        while (next < edges.size() && edges[next].top < bottom)
            active.push_back(next++);
        counter.CountBand(edges, active, top, bottom);
        kept.clear();
        for (std::size_t index : active)
            if (edges[index].bottom > bottom)
                kept.push_back(index);
        active.swap(kept);
        band += 1.0;
    }
    work.crossings = counter.IsDone() ? std::max(counter.GetCrossings(), crossingCap) : counter.GetCrossings();
    return work;
}

double EstimateSweepNanoseconds(const std::vector<CSweepEdge>& edges, const CSweepCost& cost, double room,
                                const std::vector<CSweepEdge>* clipEdges)
{
    const double rows = CountEdgeRows(edges) * cost.perEdgeRow;
    if (rows > room)
        return rows;
    std::vector<CSweepEdge> withClip;
    if (clipEdges && !clipEdges->empty()) {
        withClip.reserve(edges.size() + clipEdges->size());
        withClip.insert(withClip.end(), edges.begin(), edges.end());
        withClip.insert(withClip.end(), clipEdges->begin(), clipEdges->end());
    }
    const std::vector<CSweepEdge>& crossing = withClip.empty() ? edges : withClip;
    const double crossingRoom = (room - rows) / cost.perCrossing;
    const double count = static_cast<double>(crossing.size());
    double crossings = count * (count - 1.0) / 2.0;
    if (crossings > crossingRoom)
        crossings = BoundCrossingsInCells(crossing);
    if (crossings > crossingRoom)
        crossings = MeasureSweepWork(crossing, HUGE_VAL, crossingRoom, crossingRoom).crossings;
    return rows + crossings * cost.perCrossing;
}

namespace {

// The outline of a stroked sub-path (points in pixels of the target): both sides of each segment,
// joined by bevels, and closed by the line's ends or by the join back to its start.
void AddStrokedLine(std::vector<CSweepEdge>& edges, const std::vector<C2DDoublePoint>& points, bool closed,
                    double halfWidth)
{
    struct CSides {
        C2DDoublePoint leftFrom, leftTo, rightFrom, rightTo;
    };
    const auto add = [&](const C2DDoublePoint& from, const C2DDoublePoint& to) {
        edges.push_back({from.x, from.y, to.x, to.y});
    };
    CSides first{};
    CSides last{};
    bool any = false;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const C2DDoublePoint& a = points[i - 1];
        const C2DDoublePoint& b = points[i];
        const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        if (!(length > 0.0))
            continue;
        const double nx = -(b.y - a.y) / length * halfWidth;
        const double ny = (b.x - a.x) / length * halfWidth;
        const CSides sides{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}};
        add(sides.leftFrom, sides.leftTo);
        add(sides.rightFrom, sides.rightTo);
        if (any) {
            add(last.leftTo, sides.leftFrom);
            add(last.rightTo, sides.rightFrom);
        } else {
            first = sides;
            any = true;
        }
        last = sides;
    }
    if (!any)
        return;
    if (closed) {
        add(last.leftTo, first.leftFrom);
        add(last.rightTo, first.rightFrom);
    } else {
        add(first.leftFrom, first.rightFrom);
        add(last.leftTo, last.rightTo);
    }
}

// cairo sweeps only the rows of the clip (the target's own, if nothing smaller): edges are cut
// to them, a pixel either side.
void KeepRowsInClip(const CDeviceBox& clip, std::vector<CSweepEdge>& edges)
{
    const double top = std::floor(clip.top) - 1.0;
    const double bottom = std::ceil(clip.bottom) + 1.0;
    std::size_t kept = 0;
    const auto cut = [](double& x, double& y, double towardsX, double towardsY, double at) {
        x += (at - y) * (towardsX - x) / (towardsY - y);
        y = at;
    };
    for (CSweepEdge edge : edges) {
        if (std::max(edge.y0, edge.y1) < top || std::min(edge.y0, edge.y1) > bottom)
            continue;
        for (const double at : {top, bottom}) {
            if ((edge.y0 < at) != (edge.y1 < at) && edge.y0 != at && edge.y1 != at) {
                // The end beyond the row at is moved onto it.
                if ((at == top) == (edge.y0 < at))
                    cut(edge.x0, edge.y0, edge.x1, edge.y1, at);
                else
                    cut(edge.x1, edge.y1, edge.x0, edge.y0, at);
            }
        }
        edges[kept++] = edge;
    }
    edges.resize(kept);
}

cairo_t* CairoOf(IDrawSurface& surface)
{
    return static_cast<cairo_t*>(surface.GetInterface(kCairoContextInterfaceId));
}

} // namespace

CDeviceBox CDeviceBox::Intersect(const CDeviceBox& other) const
{
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

CDeviceBox GetClipBox(IDrawSurface& surface)
{
    cairo_t* context = CairoOf(surface);
    if (!context)
        return {};
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    cairo_clip_extents(context, &x1, &y1, &x2, &y2);
    CDeviceBox box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const auto& [cx, cy] : {std::pair{x1, y1}, std::pair{x2, y1}, std::pair{x1, y2}, std::pair{x2, y2}}) {
        double x = cx, y = cy;
        cairo_user_to_device(context, &x, &y);
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
    }
    return box;
}

double GetDeviceHalfLineWidth(IDrawSurface& surface)
{
    cairo_t* context = CairoOf(surface);
    if (!context)
        return 0.0;
    const double width = cairo_get_line_width(context);
    double ax = width, ay = 0.0, bx = 0.0, by = width;
    cairo_user_to_device_distance(context, &ax, &ay);
    cairo_user_to_device_distance(context, &bx, &by);
    return std::max(std::hypot(ax, ay), std::hypot(bx, by)) / 2.0;
}

namespace {

// The surface's current path as cairo flattens it, in pixels of the target.
struct CFlatPath {
    std::vector<C2DDoublePoint> points;
    // One past the last point of each sub-path, and whether the path closes it.
    std::vector<std::size_t> ends;
    std::vector<bool> closed;
};

CFlatPath FlattenPath(IDrawSurface& surface)
{
    CFlatPath flat;
    cairo_t* context = CairoOf(surface);
    if (!context)
        return flat;
    cairo_path_t* path = cairo_copy_path_flat(context);
    if (!path)
        return flat;
    flat.points.reserve(static_cast<std::size_t>(path->num_data) / 2 + 1);
    const auto endSubPath = [&](bool closed) {
        if (flat.points.size() > (flat.ends.empty() ? 0 : flat.ends.back())) {
            flat.ends.push_back(flat.points.size());
            flat.closed.push_back(closed);
        }
    };
    if (path->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t& header = path->data[i];
            if (header.header.type == CAIRO_PATH_CLOSE_PATH) {
                endSubPath(true);
                continue;
            }
            C2DDoublePoint point{path->data[i + 1].point.x, path->data[i + 1].point.y};
            cairo_user_to_device(context, &point.x, &point.y);
            if (header.header.type == CAIRO_PATH_MOVE_TO)
                endSubPath(false);
            flat.points.push_back(point);
        }
        endSubPath(false);
    }
    cairo_path_destroy(path);
    return flat;
}

// The edges of a flattened path, as CollectPathEdges makes them, the line at halfWidth.
std::vector<CSweepEdge> PathEdges(IDrawSurface& surface, const CFlatPath& path, bool stroke, double halfWidth)
{
    std::vector<CSweepEdge> edges;
    // A point makes one edge, four for a stroke (its sides and bevels), and ends add two.
    edges.reserve(path.points.size() * (stroke ? 4 : 1) + 2 * path.ends.size());
    std::vector<C2DDoublePoint> points;
    std::size_t from = 0;
    for (std::size_t sub = 0; sub < path.ends.size(); ++sub) {
        const std::size_t to = path.ends[sub];
        if (stroke) {
            // A stroke closes only the sub-paths the path closes; a fill closes every one.
            points.assign(path.points.begin() + static_cast<std::ptrdiff_t>(from),
                          path.points.begin() + static_cast<std::ptrdiff_t>(to));
            AddStrokedLine(edges, points, path.closed[sub], halfWidth);
        } else {
            for (std::size_t i = from + 1; i < to; ++i)
                edges.push_back({path.points[i - 1].x, path.points[i - 1].y, path.points[i].x, path.points[i].y});
            if (to - from > 2)
                edges.push_back({path.points[to - 1].x, path.points[to - 1].y, path.points[from].x, path.points[from].y});
        }
        from = to;
    }
    KeepRowsInClip(GetClipBox(surface), edges);
    return edges;
}

} // namespace

namespace {

// cairo flattens curves within a tenth of a pixel: into at most about the square root of the
// control polygon's length over that many pieces (as no curve measured exceeds).
double CurvePieces(const C2DDoublePoint& p0, const C2DDoublePoint& p1, const C2DDoublePoint& p2, const C2DDoublePoint& p3)
{
    constexpr double kTolerance = 0.1;
    // Across and down: never shorter than the distance.
    const auto distance = [](const C2DDoublePoint& a, const C2DDoublePoint& b) {
        return std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    };
    const double length = distance(p0, p1) + distance(p1, p2) + distance(p2, p3);
    return 1.0 - FloorOf(-std::sqrt(length / kTolerance));
}

// A fill's sub-paths in brief, as CopyPathShape reads them: their boxes, their edges as the
// sweep takes them (a fill closes every sub-path) and the rows those step through, at most.
class CSubPathSummary {
public:
    explicit CSubPathSummary(CPathShape& shape) : m_shape(shape) {}

    void Move(const C2DDoublePoint& to)
    {
        End();
        m_start = m_current = to;
        m_box = {to.x, to.y, to.x, to.y};
        m_open = true;
    }

    void Line(const C2DDoublePoint& to)
    {
        if (!m_open)
            Move(m_current);
        Edge(m_current, to);
        Include(to);
        m_current = to;
    }

    void Curve(const C2DDoublePoint& p1, const C2DDoublePoint& p2, const C2DDoublePoint& p3)
    {
        if (!m_open)
            Move(m_current);
        const C2DDoublePoint& p0 = m_current;
        const double pieces = CurvePieces(p0, p1, p2, p3);
        // As the shape's bound counts a curve's rows: the pieces step through the rows the control
        // points go up and down, one more at each end, and no piece through more than all of them.
        const double travel = std::fabs(p1.y - p0.y) + std::fabs(p2.y - p1.y) + std::fabs(p3.y - p2.y);
        const double top = std::min({p0.y, p1.y, p2.y, p3.y});
        const double bottom = std::max({p0.y, p1.y, p2.y, p3.y});
        m_shape.fillRows += std::min(travel + 2.0 * pieces, pieces * (FloorOf(bottom) - FloorOf(top) + 2.0));
        m_edges += pieces;
        Include(p1);
        Include(p2);
        Include(p3);
        m_current = p3;
    }

    // The sub-path closes; what follows without a move starts where it started.
    void Close()
    {
        End();
        m_current = m_start;
    }

    void End()
    {
        if (!m_open)
            return;
        Edge(m_current, m_start);
        if (m_edges > 0.0)
            m_shape.subPaths.push_back({m_box, m_edges});
        // The path's bounds hold every point, those of sub-paths without edges too.
        CDeviceBox& b = m_shape.bounds;
        b = {std::min(b.left, m_box.left), std::min(b.top, m_box.top), std::max(b.right, m_box.right),
             std::max(b.bottom, m_box.bottom)};
        m_edges = 0.0;
        m_open = false;
    }

private:
    void Edge(const C2DDoublePoint& from, const C2DDoublePoint& to)
    {
        if (from.y == to.y)
            return;
        m_edges += 1.0;
        m_shape.fillRows += std::fabs(FloorOf(to.y) - FloorOf(from.y)) + 1.0;
    }

    void Include(const C2DDoublePoint& point)
    {
        m_box = {std::min(m_box.left, point.x), std::min(m_box.top, point.y), std::max(m_box.right, point.x),
                 std::max(m_box.bottom, point.y)};
    }

    CPathShape& m_shape;
    C2DDoublePoint m_start{};
    C2DDoublePoint m_current{};
    CDeviceBox m_box;
    double m_edges = 0.0;
    bool m_open = false;
};

} // namespace

void CopyPathShape(IDrawSurface& surface, CPathShape& shape, bool withOperations)
{
    shape.operations.clear();
    shape.points.clear();
    shape.bounds = {};
    shape.subPaths.clear();
    shape.fillRows = 0.0;
    shape.withOperations = withOperations;
    cairo_t* context = CairoOf(surface);
    if (!context)
        return;
    cairo_path_t* path = cairo_copy_path(context);
    if (!path)
        return;
    // cairo's own path holds about as much heap as this copy, and a fill or stroke of it as much
    // again or more; all of it is freed once drawn, and drawn again the next frame.
    Platform::KeepFreedHeapForReuse(4 * static_cast<std::size_t>(std::max(path->num_data, 0)) * sizeof(cairo_path_data_t));
    cairo_matrix_t matrix;
    cairo_get_matrix(context, &matrix);
    if (withOperations) {
        shape.operations.reserve(static_cast<std::size_t>(path->num_data) / 2 + 1);
        shape.points.reserve(static_cast<std::size_t>(path->num_data));
    }
    CDeviceBox& b = shape.bounds;
    b = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    CSubPathSummary subPaths(shape);
    if (path->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
            const cairo_path_data_t& header = path->data[i];
            // cairo's path data types, in the order of the shape's operations.
            static_assert(CAIRO_PATH_MOVE_TO == 0 && CAIRO_PATH_LINE_TO == 1 && CAIRO_PATH_CURVE_TO == 2 &&
                          CAIRO_PATH_CLOSE_PATH == 3);
            if (withOperations)
                shape.operations.push_back(static_cast<CPathShape::EOperation>(header.header.type));
            C2DDoublePoint to[3];
            for (int p = 1; p < header.header.length && p <= 3; ++p) {
                const double x = path->data[i + p].point.x;
                const double y = path->data[i + p].point.y;
                C2DDoublePoint& point = to[p - 1];
                point = {matrix.xx * x + matrix.xy * y + matrix.x0, matrix.yx * x + matrix.yy * y + matrix.y0};
                if (withOperations)
                    shape.points.push_back(point);
            }
            switch (header.header.type) {
            case CAIRO_PATH_MOVE_TO:
                subPaths.Move(to[0]);
                break;
            case CAIRO_PATH_LINE_TO:
                subPaths.Line(to[0]);
                break;
            case CAIRO_PATH_CURVE_TO:
                subPaths.Curve(to[0], to[1], to[2]);
                break;
            default:
                subPaths.Close();
                break;
            }
        }
    }
    subPaths.End();
    cairo_path_destroy(path);
    if (!(b.left <= b.right))
        b = {};
}

namespace {

// The sweep's work bounded from a path's shape: its edges as cairo makes them for lines, a box of
// weight pieces for each curve. Rows within the clip's, as cairo sweeps no others.
class CShapeBound {
public:
    CShapeBound(CSweepScratch& scratch, bool stroke, double halfWidth, const CDeviceBox& clip)
        : m_stroke(stroke), m_halfWidth(halfWidth), m_top(std::floor(clip.top) - 1.0),
          m_bottom(std::ceil(clip.bottom) + 1.0), m_line(scratch.line), m_edges(scratch.edges), m_boxes(scratch.boxes)
    {
        m_line.clear();
        m_edges.clear();
        m_boxes.clear();
    }

    void Add(const CPathShape& shape)
    {
        std::size_t point = 0;
        C2DDoublePoint start{};
        C2DDoublePoint current{};
        bool open = false;
        for (const CPathShape::EOperation operation : shape.operations) {
            switch (operation) {
            case CPathShape::kMove:
                EndSubPath(false, start, current, open);
                start = current = shape.points[point++];
                if (m_stroke)
                    m_line.assign(1, current);
                open = true;
                m_curved = false;
                break;
            case CPathShape::kLine: {
                const C2DDoublePoint& to = shape.points[point++];
                if (m_stroke)
                    m_line.push_back(to);
                else
                    m_edges.push_back({current.x, current.y, to.x, to.y});
                current = to;
                break;
            }
            case CPathShape::kCurve:
                AddCurve(current, shape.points[point], shape.points[point + 1], shape.points[point + 2]);
                current = shape.points[point + 2];
                point += 3;
                m_curved = true;
                // The line goes on from the curve's end.
                EndLine(false);
                if (m_stroke)
                    m_line.assign(1, current);
                break;
            case CPathShape::kClose:
                EndSubPath(true, start, current, open);
                open = false;
                break;
            }
        }
        EndSubPath(false, start, current, open);
        // Most paths lie within the clip's rows: nothing to cut.
        const double widen = m_halfWidth + 1.0;
        if (shape.bounds.top - widen < m_top || shape.bounds.bottom + widen > m_bottom)
            KeepRowsInClip({0.0, m_top + 1.0, 0.0, m_bottom - 1.0}, m_edges);
        for (const CSweepEdge& edge : m_edges) {
            if (edge.y0 != edge.y1) {
                m_rows += std::fabs(FloorOf(edge.y1) - FloorOf(edge.y0)) + 1.0;
                m_measure.Add(edge, 1.0);
            }
        }
    }

    double Estimate(const CSweepCost& cost, double room, const std::vector<CSweepEdge>* clipEdges)
    {
        const double rows = m_rows * cost.perEdgeRow;
        if (rows > room)
            return rows;
        const double weight = m_measure.weight + (clipEdges ? static_cast<double>(clipEdges->size()) : 0.0);
        const double crossingRoom = (room - rows) / cost.perCrossing;
        double crossings = weight * (weight - 1.0) / 2.0;
        if (crossings > crossingRoom)
            crossings = PairsInCells(m_edges, m_boxes, clipEdges, 16384.0, &m_measure);
        return rows + crossings * cost.perCrossing;
    }

private:
    void AddCurve(const C2DDoublePoint& p0, const C2DDoublePoint& p1, const C2DDoublePoint& p2, const C2DDoublePoint& p3)
    {
        const double pieces = CurvePieces(p0, p1, p2, p3);
        const double widen = m_stroke ? m_halfWidth : 0.0;
        CSweepEdge box{std::min({p0.x, p1.x, p2.x, p3.x}) - widen, std::min({p0.y, p1.y, p2.y, p3.y}) - widen,
                       std::max({p0.x, p1.x, p2.x, p3.x}) + widen, std::max({p0.y, p1.y, p2.y, p3.y}) + widen};
        box.y0 = std::max(box.y0, m_top);
        box.y1 = std::min(box.y1, m_bottom);
        if (box.y1 < box.y0)
            return;
        // Each piece steps through the rows its part of the curve does, one more at each end: the
        // curve goes up and down no more than its control points.
        const double travel = std::fabs(p1.y - p0.y) + std::fabs(p2.y - p1.y) + std::fabs(p3.y - p2.y);
        double rows = travel + 2.0 * pieces;
        double weight = pieces;
        if (m_stroke) {
            // Both sides of each piece, and a join after it as tall as the line is wide.
            rows = 2.0 * rows + (pieces + 2.0) * (2.0 * m_halfWidth + 2.0);
            weight = 3.0 * pieces + 2.0;
        }
        m_rows += std::min(rows, weight * (FloorOf(box.y1) - FloorOf(box.y0) + 2.0));
        m_boxes.push_back({box, weight});
        m_measure.Add(box, weight);
        m_measure.area += (box.x1 - box.x0) * (box.y1 - box.y0);
    }

    // The straight run of a stroke's sub-path so far, as its outline's edges (a fill's lines are
    // its edges as they come).
    void EndLine(bool closed)
    {
        if (m_stroke)
            AddStrokedLine(m_edges, m_line, closed, m_halfWidth);
        m_line.clear();
    }

    void EndSubPath(bool closed, const C2DDoublePoint& start, const C2DDoublePoint& current, bool open)
    {
        if (!open)
            return;
        // A fill closes every sub-path; a stroke those the path closes, with a line back to the
        // start (a run after a curve is not the whole sub-path: its line is taken to the start).
        if (!m_stroke && (current.x != start.x || current.y != start.y))
            m_edges.push_back({current.x, current.y, start.x, start.y});
        if (m_stroke && closed && m_curved)
            m_line.push_back(start);
        EndLine(closed && !m_curved);
    }

    bool m_stroke;
    double m_halfWidth;
    double m_top;
    double m_bottom;
    double m_rows = 0.0;
    CCellMeasure m_measure;
    bool m_curved = false;
    // The scratch's, kept from bound to bound on the thread as the cells are.
    std::vector<C2DDoublePoint>& m_line;
    std::vector<CSweepEdge>& m_edges;
    std::vector<CCellItem>& m_boxes;
};

// A fill bounded from its sub-paths in brief, its rows as the clip does not cut them: pairs of
// edges that cross share a cell of the grid where they cross, as their sub-paths' boxes do.
double EstimateFillFromSubPaths(CSweepScratch& scratch, const CPathShape& shape, const CSweepCost& cost, double room,
                                const std::vector<CSweepEdge>* clipEdges)
{
    const double rows = shape.fillRows * cost.perEdgeRow;
    if (rows > room)
        return rows;
    double weight = clipEdges ? static_cast<double>(clipEdges->size()) : 0.0;
    for (const CPathShape::CSubPath& subPath : shape.subPaths)
        weight += subPath.edges;
    const double crossingRoom = (room - rows) / cost.perCrossing;
    double crossings = weight * (weight - 1.0) / 2.0;
    if (crossings > crossingRoom) {
        std::vector<CCellItem>& boxes = scratch.subPathBoxes;
        boxes.clear();
        for (const CPathShape::CSubPath& subPath : shape.subPaths)
            boxes.push_back({{subPath.box.left, subPath.box.top, subPath.box.right, subPath.box.bottom}, subPath.edges});
        crossings = PairsInCells({}, boxes, clipEdges, 4096.0);
    }
    return rows + crossings * cost.perCrossing;
}

} // namespace

double EstimatePathSweepNanoseconds(IDrawSurface& surface, const CPathShape& shape, bool stroke, const CSweepCost& cost,
                                    double room, const std::vector<CSweepEdge>* clipEdges)
{
    if (!CairoOf(surface))
        return 0.0;
    const double halfWidth = stroke ? GetDeviceHalfLineWidth(surface) : 0.0;
    std::optional<CSweepScratch> own;
    CSweepScratch* scratch = s_sweepScratch.Get();
    if (!scratch)
        scratch = &own.emplace();
    if (!stroke && !shape.subPaths.empty())
        if (const double nanoseconds = EstimateFillFromSubPaths(*scratch, shape, cost, room, clipEdges); nanoseconds <= room)
            return nanoseconds;
    const CPathShape* detailed = &shape;
    if (!shape.withOperations) {
        CopyPathShape(surface, scratch->copied);
        detailed = &scratch->copied;
    }
    CShapeBound bound(*scratch, stroke, halfWidth, GetClipBox(surface));
    bound.Add(*detailed);
    if (const double nanoseconds = bound.Estimate(cost, room, clipEdges); nanoseconds <= room)
        return nanoseconds;
    return EstimateSweepNanoseconds(PathEdges(surface, FlattenPath(surface), stroke, halfWidth), cost, room, clipEdges);
}

std::vector<CSweepEdge> CollectPathEdges(IDrawSurface& surface, bool stroke)
{
    if (!CairoOf(surface))
        return {};
    return PathEdges(surface, FlattenPath(surface), stroke, stroke ? GetDeviceHalfLineWidth(surface) : 0.0);
}

} // namespace Corvel::Graphics
