/*
 * Builds a Delaunay triangulation by sweeping outward from a small seed triangle. Points are
 * sorted by distance from the seed's circumcentre, and each is joined to the hull edges it can
 * see, after which Legalize flips edges until no neighbouring point lies inside a triangle's
 * circumcircle. The hull is a linked ring with an angular hash for finding a nearby vertex. Three
 * consecutive entries of m_triangles form a triangle, and the same index in m_halfEdges names the
 * twin edge, or kNone on the hull. The work happens in the constructor, which borrows the
 * coordinates only for that time.
 */
#include "math/DelaunayTriangulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace Corvel::Math {

namespace {

// The tolerance is absolute and applies to each axis, so for coordinates of magnitude above 2 only
// equal values count as duplicates.
constexpr double kNearDuplicate = std::numeric_limits<double>::epsilon();
constexpr double kNoRadius = std::numeric_limits<double>::max();

// True for a counter-clockwise turn with y pointing up: (0,0), (1,0), (1,1) gives 0 * 0 - 1 * 1 =
// -1. Collinear points give 0 and thus false.
bool OrientPoints(double px, double py, double qx, double qy, double rx, double ry)
{
    return (qy - py) * (rx - qx) - (qx - px) * (ry - qy) < 0.0;
}

// Returns the squared radius, which is enough for comparing. For (0,0), (2,0), (0,2) the centre
// offset is (1,1) and the result 2. Coincident or collinear points have no circle and yield
// kNoRadius.
double Circumradius(double ax, double ay, double bx, double by, double cx, double cy)
{
    const double dx = bx - ax, dy = by - ay, ex = cx - ax, ey = cy - ay;
    const double bl = dx * dx + dy * dy, cl = ex * ex + ey * ey, det = dx * ey - dy * ex;
    if (bl == 0.0 || cl == 0.0 || det == 0.0)
        return kNoRadius;
    const double x = (ey * bl - dy * cl) / (2.0 * det);
    const double y = (dx * cl - ex * bl) / (2.0 * det);
    return x * x + y * y;
}

// Divides by det unchecked, so the points must not be collinear; Triangulate calls it only after
// Circumradius has found a finite circle.
void Circumcentre(double ax, double ay, double bx, double by, double cx, double cy, double& x, double& y)
{
    const double dx = bx - ax, dy = by - ay, ex = cx - ax, ey = cy - ay;
    const double bl = dx * dx + dy * dy, cl = ex * ex + ey * ey, det = dx * ey - dy * ex;
    x = ax + (ey * bl - dy * cl) / (2.0 * det);
    y = ay + (dx * cl - ex * bl) / (2.0 * det);
}

// The sign holds for clockwise corners, the order in which triangles are built. A point exactly on
// the circle gives 0 and false, so four points on one circle do not cause a flip.
bool InCircle(double ax, double ay, double bx, double by, double cx, double cy, double px, double py)
{
    const double dx = ax - px, dy = ay - py, ex = bx - px, ey = by - py, fx = cx - px, fy = cy - py;
    const double ap = dx * dx + dy * dy, bp = ex * ex + ey * ey, cp = fx * fx + fy * fy;
    return dx * (ey * cp - bp * fy) - dy * (ex * cp - bp * fx) + ap * (ex * fy - ey * fx) < 0.0;
}

bool NearDuplicates(double ax, double ay, double bx, double by)
{
    return std::fabs(ax - bx) <= kNearDuplicate && std::fabs(ay - by) <= kNearDuplicate;
}

} // namespace

// Coordinates come as x, y pairs; a leftover single value is ignored by the halving. Too few,
// coincident or collinear points leave the triangle list empty, with the input still accepted.
CDelaunayTriangulation::CDelaunayTriangulation(const std::vector<double>& coordinates)
    : m_count(coordinates.size() / 2)
{
    // A non-finite coordinate would turn the angular hash key into a NaN converted to an index.
    for (std::size_t i = 0; i < 2 * m_count; ++i) {
        if (!std::isfinite(coordinates[i])) {
            m_inputAccepted = false;
            m_count = 0;
            return;
        }
    }
    if (m_count == 0)
        return;
    try {
        Triangulate(coordinates.data());
    } catch (const std::logic_error&) {
        // An inconsistent half-edge list: no triangulation rather than a wrong one.
        m_triangles.clear();
        m_halfEdges.clear();
    }
    m_points = nullptr;
}

bool CDelaunayTriangulation::Orient(double px, double py, std::size_t q, std::size_t r) const
{
    return OrientPoints(px, py, X(q), Y(q), X(r), Y(r));
}

// Maps the direction from the centre to a bucket with a cheap substitute for the angle that grows
// steadily around the circle. Straight up, p is 0 and the angle (3 - 0) / 4 = 0.75, which is
// bucket 3 of 4. The centre and the hash size must be set first.
std::size_t CDelaunayTriangulation::HashKey(double x, double y) const
{
    const std::size_t size = m_hash.size();
    const double dx = x - m_centreX, dy = y - m_centreY;
    const double p = dx / (std::fabs(dx) + std::fabs(dy));
    const double angle = dy > 0.0 ? (3.0 - p) / 4.0 : (1.0 + p) / 4.0;
    // A point on the centre gives 0 / 0: it goes to the first bucket like any other angle outside 0..1.
    if (!(angle >= 0.0 && angle < 1.0))
        return 0;
    const auto key = static_cast<std::size_t>(std::floor(static_cast<double>(size) * angle));
    // The product can round up to size itself, which the modulo wraps to bucket 0.
    return key < size ? key : key % size;
}

void CDelaunayTriangulation::Triangulate(const double* points)
{
    m_points = points;
    const std::size_t n = m_count;

    double minX = X(0), maxX = X(0), minY = Y(0), maxY = Y(0);
    for (std::size_t i = 1; i < n; ++i) {
        minX = std::min(minX, X(i));
        maxX = std::max(maxX, X(i));
        minY = std::min(minY, Y(i));
        maxY = std::max(maxY, Y(i));
    }
    const double middleX = (minX + maxX) / 2.0, middleY = (minY + maxY) / 2.0;

    auto squaredDistance = [](double ax, double ay, double bx, double by) {
        const double dx = ax - bx, dy = ay - by;
        return dx * dx + dy * dy;
    };

    std::size_t i0 = kNone, i1 = kNone, i2 = kNone;
    double minDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = squaredDistance(middleX, middleY, X(i), Y(i));
        // The first test guarantees a seed even if every distance overflows to infinity.
        if (i0 == kNone || d < minDistance) {
            i0 = i;
            minDistance = d;
        }
    }
    minDistance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = squaredDistance(X(i0), Y(i0), X(i), Y(i));
        // Requiring d > 0 excludes the seed itself and exact copies of it.
        if (d > 0.0 && d < minDistance) {
            i1 = i;
            minDistance = d;
        }
    }
    if (i1 == kNone)
        return;
    double minRadius = kNoRadius;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == i0 || i == i1)
            continue;
        const double r = Circumradius(X(i0), Y(i0), X(i1), Y(i1), X(i), Y(i));
        if (r < minRadius) {
            i2 = i;
            minRadius = r;
        }
    }
    if (minRadius == kNoRadius)
        return;
    // Puts the seed in clockwise order, on which the visibility and circle tests rely.
    if (OrientPoints(X(i0), Y(i0), X(i1), Y(i1), X(i2), Y(i2)))
        std::swap(i1, i2);

    Circumcentre(X(i0), Y(i0), X(i1), Y(i1), X(i2), Y(i2), m_centreX, m_centreY);
    if (!std::isfinite(m_centreX) || !std::isfinite(m_centreY))
        return; // coordinates so large that the seed circle overflows

    std::vector<double> distances(n);
    for (std::size_t i = 0; i < n; ++i)
        distances[i] = squaredDistance(X(i), Y(i), m_centreX, m_centreY);
    std::vector<std::size_t> ids(n);
    std::iota(ids.begin(), ids.end(), std::size_t{0});
    // Nearest points come first, so the hull grows outward. Ties are ordered by x and y to bring
    // equal points next to each other, where one comparison with the previous point finds them.
    std::sort(ids.begin(), ids.end(), [&](std::size_t a, std::size_t b) {
        if (distances[a] != distances[b])
            return distances[a] < distances[b];
        if (X(a) != X(b))
            return X(a) < X(b);
        return Y(a) < Y(b);
    });

    m_hash.assign(static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n)))), kNone);
    m_hullPrevious.assign(n, kNone);
    m_hullNext.assign(n, kNone);
    m_hullTriangles.assign(n, kNone);
    m_hullStart = i0;
    m_hullNext[i0] = m_hullPrevious[i2] = i1;
    m_hullNext[i1] = m_hullPrevious[i0] = i2;
    m_hullNext[i2] = m_hullPrevious[i1] = i0;
    m_hullTriangles[i0] = 0;
    m_hullTriangles[i1] = 1;
    m_hullTriangles[i2] = 2;
    m_hash[HashKey(X(i0), Y(i0))] = i0;
    m_hash[HashKey(X(i1), Y(i1))] = i1;
    m_hash[HashKey(X(i2), Y(i2))] = i2;

    // A triangulation of n points has at most 2n - 5 triangles, as the hull has at least three
    // corners: 3 for n = 4, when one point lies inside the other three.
    const std::size_t maxTriangles = n < 3 ? 1 : 2 * n - 5;
    m_triangles.reserve(3 * maxTriangles);
    m_halfEdges.reserve(3 * maxTriangles);
    AddTriangle(i0, i1, i2, kNone, kNone, kNone);

    double previousX = 0.0, previousY = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = ids[k];
        const double x = X(i), y = Y(i);
        // The k > 0 test keeps a first point at the origin from matching the initial zeros.
        if (k > 0 && NearDuplicates(x, y, previousX, previousY))
            continue;
        previousX = x;
        previousY = y;
        if (NearDuplicates(x, y, X(i0), Y(i0)) || NearDuplicates(x, y, X(i1), Y(i1)) ||
            NearDuplicates(x, y, X(i2), Y(i2)))
            continue;

        std::size_t start = kNone;
        const std::size_t key = HashKey(x, y);
        for (std::size_t j = 0; j < m_hash.size(); ++j) {
            const std::size_t candidate = m_hash[(key + j) % m_hash.size()];
            // A vertex whose next link points to itself has left the hull, though its bucket may
            // still name it.
            if (candidate != kNone && candidate != m_hullNext[candidate]) {
                start = candidate;
                break;
            }
        }
        if (start == kNone)
            continue;
        // The bucket gives only a nearby vertex, so the search begins one edge earlier and walks
        // forward to the first edge visible from the new point. A full turn without one ends the
        // search.
        start = m_hullPrevious[start];
        std::size_t e = start;
        while (!Orient(x, y, e, m_hullNext[e])) {
            e = m_hullNext[e];
            if (e == start) {
                e = kNone;
                break;
            }
        }
        if (e == kNone)
            continue; // on the hull or inside it: a near-duplicate

        std::size_t t = AddTriangle(e, i, m_hullNext[e], kNone, kNone, m_hullTriangles[e]);
        // Edge t + 2 borders the old hull and may need flipping. Legalize returns the half-edge
        // that leaves the new point along the hull.
        m_hullTriangles[i] = Legalize(t + 2);
        m_hullTriangles[e] = t;

        std::size_t next = m_hullNext[e];
        // Fills in the further visible edges ahead. Each vertex passed gets a next link to itself,
        // which marks it as removed.
        while (Orient(x, y, next, m_hullNext[next])) {
            t = AddTriangle(next, i, m_hullNext[next], m_hullTriangles[i], kNone, m_hullTriangles[next]);
            m_hullTriangles[i] = Legalize(t + 2);
            const std::size_t former = m_hullNext[next];
            m_hullNext[next] = next;
            next = former;
        }
        // Looking backward is needed only if the very first edge was visible; otherwise the search
        // has already passed an invisible edge just before e.
        if (e == start) {
            while (Orient(x, y, m_hullPrevious[e], e)) {
                const std::size_t q = m_hullPrevious[e];
                t = AddTriangle(q, i, e, kNone, m_hullTriangles[e], m_hullTriangles[q]);
                Legalize(t + 2);
                m_hullTriangles[q] = t;
                m_hullNext[e] = e;
                e = q;
            }
        }

        // The previous links change only now, so Legalize could walk the old ring during the
        // insertion. Both ends of the new edge are hashed again, replacing stale entries.
        m_hullStart = m_hullPrevious[i] = e;
        m_hullNext[e] = m_hullPrevious[next] = i;
        m_hullNext[i] = next;
        m_hash[HashKey(x, y)] = i;
        m_hash[HashKey(X(e), Y(e))] = e;
    }
}

// Links the edges in ascending order, because SetHalfEdge can append only at the end of the list.
std::size_t CDelaunayTriangulation::AddTriangle(std::size_t i0, std::size_t i1, std::size_t i2, std::size_t a,
                                                std::size_t b, std::size_t c)
{
    const std::size_t t = m_triangles.size();
    m_triangles.push_back(i0);
    m_triangles.push_back(i1);
    m_triangles.push_back(i2);
    Link(t, a);
    Link(t + 1, b);
    Link(t + 2, c);
    return t;
}

// A gap in the list would break the pairing with m_triangles, so it throws; the constructor
// catches this and clears the result.
void CDelaunayTriangulation::SetHalfEdge(std::size_t edge, std::size_t opposite)
{
    if (edge == m_halfEdges.size())
        m_halfEdges.push_back(opposite);
    else if (edge < m_halfEdges.size())
        m_halfEdges[edge] = opposite;
    else
        throw std::logic_error("Cannot link edge");
}

void CDelaunayTriangulation::Link(std::size_t a, std::size_t b)
{
    SetHalfEdge(a, b);
    if (b != kNone)
        SetHalfEdge(b, a);
}

// Checks edge a against its twin b and flips it if the opposite corner lies inside the circle. An
// explicit stack replaces recursion. Within a triangle, indices wrap modulo 3: for a = 4, a0 is 3,
// al is 5 and ar is 3.
std::size_t CDelaunayTriangulation::Legalize(std::size_t a)
{
    m_edgeStack.clear();
    std::size_t ar = 0;
    for (;;) {
        const std::size_t b = m_halfEdges[a];
        const std::size_t a0 = a - a % 3;
        ar = a0 + (a + 2) % 3;
        if (b == kNone) {
            if (m_edgeStack.empty())
                break;
            a = m_edgeStack.back();
            m_edgeStack.pop_back();
            continue;
        }
        const std::size_t b0 = b - b % 3;
        const std::size_t al = a0 + (a + 1) % 3;
        const std::size_t bl = b0 + (b + 2) % 3;
        const std::size_t p0 = m_triangles[ar], pr = m_triangles[a], pl = m_triangles[al], p1 = m_triangles[bl];
        if (InCircle(X(p0), Y(p0), X(pr), Y(pr), X(pl), Y(pl), X(p1), Y(p1))) {
            m_triangles[a] = p1;
            m_triangles[b] = p0;
            const std::size_t hbl = m_halfEdges[bl];
            // The flip moves the outer edge bl to index a, so the hull vertex that recorded bl
            // must now record a.
            if (hbl == kNone) {
                std::size_t e = m_hullStart;
                do {
                    if (m_hullTriangles[e] == bl) {
                        m_hullTriangles[e] = a;
                        break;
                    }
                    e = m_hullPrevious[e];
                } while (e != m_hullStart);
            }
            Link(a, hbl);
            // Must precede the next link, which overwrites the twin of ar.
            Link(b, m_halfEdges[ar]);
            Link(ar, bl);
            // The loop goes on with a, which now borders a new neighbour; the other exposed edge
            // waits on the stack.
            m_edgeStack.push_back(b0 + (b + 1) % 3);
        } else {
            if (m_edgeStack.empty())
                break;
            a = m_edgeStack.back();
            m_edgeStack.pop_back();
        }
    }
    return ar;
}

} // namespace Corvel::Math
