#pragma once

// Delaunay triangulation of points in the plane by the sweep-hull method: points are added in
// order of distance from a seed triangle, each is joined to the part of the convex hull it sees,
// and edge flips restore the empty-circumcircle condition.
//
// Degenerate input (fewer than three distinct points, all points on one line) gives no triangle.
// A point with a non-finite coordinate is refused with the whole input: no triangle either.

#include <cstddef>
#include <vector>

namespace Corvel::Math {

class CDelaunayTriangulation {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    // coordinates: x0, y0, x1, y1 ...; read during construction only. A trailing odd value is
    // ignored.
    explicit CDelaunayTriangulation(const std::vector<double>& coordinates);

    // Point indices, three per triangle.
    const std::vector<std::size_t>& GetTriangles() const { return m_triangles; }
    // For each entry of the triangles, the opposite half-edge of the neighbouring triangle, or kNone.
    const std::vector<std::size_t>& GetHalfEdges() const { return m_halfEdges; }
    std::size_t GetHullStart() const { return m_hullStart; }
    const std::vector<std::size_t>& GetHullNext() const { return m_hullNext; }
    const std::vector<std::size_t>& GetHullPrevious() const { return m_hullPrevious; }
    // False when the input held a non-finite coordinate.
    bool IsInputAccepted() const { return m_inputAccepted; }

private:
    void Triangulate(const double* points);
    std::size_t HashKey(double x, double y) const;
    std::size_t AddTriangle(std::size_t i0, std::size_t i1, std::size_t i2, std::size_t a, std::size_t b,
                            std::size_t c);
    void Link(std::size_t a, std::size_t b);
    void SetHalfEdge(std::size_t edge, std::size_t opposite);
    std::size_t Legalize(std::size_t a);
    bool Orient(double px, double py, std::size_t q, std::size_t r) const;
    double X(std::size_t i) const { return m_points[2 * i]; }
    double Y(std::size_t i) const { return m_points[2 * i + 1]; }

    const double* m_points = nullptr; // the input, during construction only
    std::size_t m_count = 0;
    bool m_inputAccepted = true;

    std::vector<std::size_t> m_triangles;
    std::vector<std::size_t> m_halfEdges;
    std::vector<std::size_t> m_hullPrevious;
    std::vector<std::size_t> m_hullNext;
    std::vector<std::size_t> m_hullTriangles;
    std::size_t m_hullStart = kNone;
    std::vector<std::size_t> m_hash;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    std::vector<std::size_t> m_edgeStack;
};

} // namespace Corvel::Math
