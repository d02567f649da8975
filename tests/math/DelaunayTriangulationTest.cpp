/*
 * Compares the triangulation with a slow independent search and checks its tables on random,
 * degenerate and extreme point sets. Points go in as a flat list of x and y pairs; triangles come
 * back as three point indices each, with a parallel table that names the opposite of each
 * half-edge or kNone. Comparison with the search needs points whose triangulation is unique.
 * ExpectConsistentDelaunay also works where several answers are right, as with the two diagonals
 * of a square.
 */
#include "math/DelaunayTriangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

using Corvel::Math::CDelaunayTriangulation;

namespace {

using CTriangle = std::array<std::size_t, 3>;

// Sorts the corners of each triangle and collects them in a set, so that neither the starting
// corner, the orientation nor the order of triangles matters: 7, 2, 5 and 5, 7, 2 both become 2,
// 5, 7. Repeated triangles merge.
std::set<CTriangle> SortedTriangles(const std::vector<std::size_t>& triangles)
{
    std::set<CTriangle> result;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        CTriangle triangle{triangles[t], triangles[t + 1], triangles[t + 2]};
        std::sort(triangle.begin(), triangle.end());
        result.insert(triangle);
    }
    return result;
}

// Whether p lies strictly inside the circle through a, b, c, in long double and without the
// orientation of a, b, c mattering.
bool StrictlyInsideCircumcircle(const std::vector<double>& xy, std::size_t a, std::size_t b, std::size_t c,
                                std::size_t p)
{
    auto X = [&](std::size_t i) { return static_cast<long double>(xy[2 * i]); };
    auto Y = [&](std::size_t i) { return static_cast<long double>(xy[2 * i + 1]); };
    // Twice the signed area of a, b, c. Its sign flips with the orientation, and so does that of
    // the determinant below, which is why the last line has two cases.
    const long double orientation = (X(b) - X(a)) * (Y(c) - Y(a)) - (Y(b) - Y(a)) * (X(c) - X(a));
    const long double dx = X(a) - X(p), dy = Y(a) - Y(p), ex = X(b) - X(p), ey = Y(b) - Y(p), fx = X(c) - X(p),
                      fy = Y(c) - Y(p);
    // In-circle determinant relative to p. For a = (0, 0), b = (1, 0), c = (0, 1) and p = (0.25,
    // 0.25) it is 0.375, positive and so inside.
    const long double det = (dx * dx + dy * dy) * (ex * fy - ey * fx) - (ex * ex + ey * ey) * (dx * fy - dy * fx) +
                            (fx * fx + fy * fy) * (dx * ey - dy * ex);
    // A point on the circle, such as the fourth corner of a unit square, gives 0 and does not
    // count as inside. The margin is absolute while the determinant grows with the fourth power of
    // the scale, so very small point sets would fall below it.
    return orientation > 0 ? det > 1e-18L : det < -1e-18L;
}

// Every triangle of points in general position whose circumcircle holds no other point: the
// Delaunay triangulation, found without any cleverness.
std::set<CTriangle> BruteForceDelaunay(const std::vector<double>& xy)
{
    // Tests each triple against the other points, 19600 triples for 50 points, so keep the sets
    // small. With a < b < c the triangles are sorted just as in SortedTriangles. Four points on
    // one circle would yield overlapping triangles.
    const std::size_t n = xy.size() / 2;
    std::set<CTriangle> result;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            for (std::size_t c = b + 1; c < n; ++c) {
                bool empty = true;
                for (std::size_t p = 0; p < n && empty; ++p)
                    if (p != a && p != b && p != c)
                        empty = !StrictlyInsideCircumcircle(xy, a, b, c, p);
                if (empty)
                    result.insert({a, b, c});
            }
    return result;
}

// The half-edges pair up: the opposite of the opposite is the edge itself, with its two ends
// swapped; every triangle is counted once and no circumcircle holds another point.
void ExpectConsistentDelaunay(const std::vector<double>& xy, const CDelaunayTriangulation& triangulation)
{
    const auto& triangles = triangulation.GetTriangles();
    const auto& halfEdges = triangulation.GetHalfEdges();
    ASSERT_EQ(triangles.size() % 3, 0u);
    ASSERT_EQ(halfEdges.size(), triangles.size());
    // Steps to the next half-edge within the same triangle: 3 to 4, 4 to 5 and 5 back to 3.
    auto next = [](std::size_t e) { return e % 3 == 2 ? e - 2 : e + 1; };
    for (std::size_t e = 0; e < halfEdges.size(); ++e) {
        // An edge with kNone has no triangle on its other side.
        const std::size_t o = halfEdges[e];
        if (o == CDelaunayTriangulation::kNone)
            continue;
        // Has to stop here on a bad index, since the next lines use it to read both tables.
        ASSERT_LT(o, halfEdges.size());
        EXPECT_EQ(halfEdges[o], e);
        EXPECT_EQ(triangles[e], triangles[next(o)]);
        EXPECT_EQ(triangles[next(e)], triangles[o]);
    }
    // A triangle listed twice would merge in the set and make it smaller than the list.
    EXPECT_EQ(SortedTriangles(triangles).size(), triangles.size() / 3);
    const std::size_t n = xy.size() / 2;
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3)
        for (std::size_t p = 0; p < n; ++p) {
            // Corners are skipped by index only. A duplicate of a corner is still tested, but it
            // gives a determinant of 0 and passes.
            if (p != triangles[t] && p != triangles[t + 1] && p != triangles[t + 2]) {
                EXPECT_FALSE(StrictlyInsideCircumcircle(xy, triangles[t], triangles[t + 1], triangles[t + 2], p))
                    << "point " << p << " in triangle " << t / 3;
            }
        }
}

// Divides the 32-bit output by 2 to the power 32, so values lie from offset up to offset + scale.
// The sequence of mt19937 is fixed by the standard, so a seed gives the same points everywhere.
std::vector<double> RandomPoints(std::size_t count, unsigned seed, double scale = 1.0, double offset = 0.0)
{
    std::mt19937 generator(seed);
    std::vector<double> xy;
    for (std::size_t i = 0; i < 2 * count; ++i)
        xy.push_back(offset + scale * static_cast<double>(generator()) / 4294967296.0);
    return xy;
}

TEST(DelaunayTriangulation, FiftyRandomPointsMatchTheEmptyCircumcircleTriangles)
{
    const std::vector<double> xy = RandomPoints(50, 20261212);
    const CDelaunayTriangulation triangulation(xy);
    EXPECT_EQ(SortedTriangles(triangulation.GetTriangles()), BruteForceDelaunay(xy));
    ExpectConsistentDelaunay(xy, triangulation);

    // The same points shifted far into negative coordinates triangulate alike.
    std::vector<double> shifted = xy;
    for (double& v : shifted)
        v -= 1000.0;
    // Shifting keeps the point indices, so the result can be compared with the search on the
    // unshifted points.
    EXPECT_EQ(SortedTriangles(CDelaunayTriangulation(shifted).GetTriangles()), BruteForceDelaunay(xy));
}

TEST(DelaunayTriangulation, SmallAndDegenerateSets)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char* name;
        std::vector<double> xy;
        // Counts triangles, not indices. The lattice has 4 x 4 cells of two triangles each, which
        // makes 32; the diagonal in each cell is free, so only the number is fixed.
        std::size_t triangles;
    } const cases[] = {
        {"square", {0, 0, 1, 0, 1, 1, 0, 1}, 2},
        {"square and centre", {0, 0, 1, 0, 1, 1, 0, 1, 0.5, 0.5}, 4},
        {"three on a line", {0, 0, 1, 1, 2, 2}, 0},
        {"two coincide", {0, 0, 1, 0, 1, 0}, 0},
        {"one point", {3, 4}, 0},
        {"no point", {}, 0},
        {"all coincide", {2, 2, 2, 2, 2, 2, 2, 2}, 0},
        {"repeated corner", {0, 0, 1, 0, 0, 1, 1, 0, 1, 0}, 1},
        {"negative triangle", {-5, -5, -3, -5, -4, -2}, 1},
        {"lattice 5 x 5",
         {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 1, 1, 1, 2, 1, 3, 1, 4, 1, 0, 2, 1, 2, 2, 2,
          3, 2, 4, 2, 0, 3, 1, 3, 2, 3, 3, 3, 4, 3, 0, 4, 1, 4, 2, 4, 3, 4, 4, 4},
         32},
        {"NaN refused", {0, 0, 1, 0, 0, 1, nan, 0.5}, 0},
        {"infinity refused", {0, 0, 1, 0, 0, 1, 0.5, -inf}, 0},
    };
    for (const auto& c : cases) {
        const CDelaunayTriangulation triangulation(c.xy);
        EXPECT_EQ(triangulation.GetTriangles().size(), 3 * c.triangles) << c.name;
        ExpectConsistentDelaunay(c.xy, triangulation);
        // The expected answer is taken from the case name: a new case with NaN or infinity needs
        // the word "refused". Coinciding or collinear points are accepted and merely give no
        // triangles.
        EXPECT_EQ(triangulation.IsInputAccepted(), std::string(c.name).find("refused") == std::string::npos) << c.name;
    }

    // Coordinates whose squares overflow: whatever comes out is consistent, and construction ends.
    const std::vector<double> huge = {1e300, 1e300, -1e300, 1e300, 0, -1e300, 1e-300, 5, 3e299, -2e299};
    ExpectConsistentDelaunay(huge, CDelaunayTriangulation(huge));

    // A repeated point is used once.
    const CDelaunayTriangulation repeated({0, 0, 1, 0, 0, 1, 1, 0, 1, 0});
    std::set<std::size_t> used(repeated.GetTriangles().begin(), repeated.GetTriangles().end());
    // Any of the equal points may stand for the corner, so only the number of distinct indices is
    // checked.
    EXPECT_EQ(used.size(), 3u);
}

// Many small sets with duplicates, lattice points and points on the hull: the result stays a
// consistent Delaunay triangulation (the sanitizer builds watch the indexing).
TEST(DelaunayTriangulation, DegenerateRandomSetsStayConsistent)
{
    std::mt19937 generator(7);
    for (int round = 0; round < 300; ++round) {
        // Gives 3 to 22 points on only 25 possible places, so repeats and points on a common
        // circle or line are frequent.
        const std::size_t count = 3 + generator() % 20;
        std::vector<double> xy;
        for (std::size_t i = 0; i < count; ++i) {
            xy.push_back(static_cast<double>(generator() % 5));
            xy.push_back(static_cast<double>(generator() % 5) * 0.5);
        }
        const CDelaunayTriangulation triangulation(xy);
        ExpectConsistentDelaunay(xy, triangulation);
        // An ASSERT in the helper only leaves the helper, so the loop has to look for failures
        // itself to stop at the first bad round and name it.
        if (HasFailure())
            FAIL() << "round " << round;
    }
}

} // namespace
