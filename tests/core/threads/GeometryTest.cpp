/*
 * Checks value arithmetic on points, sizes and rectangles, version comparison, and two locks under
 * real threads. The geometry cases compare whole rectangles with operator==, several of them from
 * tables that pair inputs with the expected result. The lock cases start helper threads and join
 * them before reading what those threads wrote, so plain variables are enough to carry the results
 * back.
 */
#include "core/threads/CriticalSection.h"
#include "core/Geometry.h"
#include "core/threads/LockableBool.h"
#include "core/desktop/VersionTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

using namespace Corvel::Core;
using Corvel::System::CCriticalSection;

namespace {

::testing::AssertionResult IsRect(const C2DRectangle& r, int x, int y, int w, int h)
{
    if (r == C2DRectangle(x, y, w, h))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.GetX() << ", " << r.GetY() << ", "
                                         << r.GetWidth() << ", " << r.GetHeight() << ")";
}

} // namespace

TEST(Geometry, PointsAndSizes)
{
    C2DPoint point(3, -4);
    point += C2DPoint(1, 1);
    point += C2DVector(10, 0);
    EXPECT_EQ(point, C2DPoint(14, -3));
    point.Negate();
    EXPECT_EQ(point, C2DPoint(-14, 3));
    EXPECT_TRUE(C2DPoint(1, 2) != C2DPoint(1, 3));
    EXPECT_FALSE(C2DSize(4, 5) != C2DSize(4, 5));
    EXPECT_TRUE(C2DSize(4, 5) != C2DSize(5, 5));

    C2DPoint wraps(INT_MAX, INT_MIN);
    wraps += C2DPoint(1, -1);
    EXPECT_EQ(wraps, C2DPoint(INT_MIN, INT_MAX)) << "32-bit wrap, no clamping, no UB";
}

TEST(Geometry, RectangleConstruction)
{
    // Two corner points are both inside the rectangle, so the width is 9 - 0 + 1 = 10 and equal
    // corners give 1 by 1. A C2DSize is taken as it is.
    EXPECT_TRUE(IsRect(C2DRectangle(C2DPoint(2, 3), C2DPoint(2, 3)), 2, 3, 1, 1));
    EXPECT_TRUE(IsRect(C2DRectangle(C2DPoint(0, 0), C2DPoint(9, 4)), 0, 0, 10, 5));
    EXPECT_TRUE(IsRect(C2DRectangle(C2DPoint(1, 2), C2DSize(3, 4)), 1, 2, 3, 4));
}

TEST(Geometry, Intersection)
{
    struct Case {
        C2DRectangle a, b, expected;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {{0, 0, 4, 4}, {10, 20, 5, 5}, {10, 20, 0, 0}}, // disjoint: larger origin, empty
        {{0, 0, 4, 4}, {4, 0, 4, 4}, {4, 0, 0, 4}},     // touching edges
        {{INT_MAX - 1, 0, 10, 10}, {0, 0, INT_MAX, 5}, {INT_MAX - 1, 0, 1, 5}},
    };
    // Both argument orders must agree. In the last case x + width of the first rectangle exceeds
    // INT_MAX, yet the overlap still has to come out as INT_MAX - (INT_MAX - 1) = 1 wide.
    for (const Case& c : cases) {
        EXPECT_EQ(C2DRectangle::Intersection(c.a, c.b), c.expected);
        EXPECT_EQ(C2DRectangle::Intersection(c.b, c.a), c.expected);
    }
}

TEST(Geometry, Normalize)
{
    // A negative extent moves the origin: 10 - 4 = 6 and 10 - 2 = 8, with the extents turned
    // positive. The second call must leave that result alone.
    C2DRectangle r(10, 10, -4, -2);
    r.Normalize();
    EXPECT_TRUE(IsRect(r, 6, 8, 4, 2));
    r.Normalize();
    EXPECT_TRUE(IsRect(r, 6, 8, 4, 2));
}

TEST(Geometry, Subtract)
{
    // The result is one rectangle, so a cut counts where the other spans the full width or height
    // and covers an edge. When covered, the top moves to -1 + 12 = 11 and the height stops at 0
    // instead of going to -1.
    struct Case {
        C2DRectangle other, expected;
    } cases[] = {
        {{0, 0, 10, 4}, {0, 4, 10, 6}},     // top band
        {{0, 6, 10, 10}, {0, 0, 10, 6}},    // bottom band
        {{0, 3, 10, 4}, {0, 0, 10, 10}},    // strictly inside vertically: no change
        {{-5, -5, 20, 4}, {0, 0, 10, 10}},  // spans but does not reach
        {{0, 0, 3, 10}, {3, 0, 7, 10}},     // left band
        {{7, -1, 5, 12}, {0, 0, 7, 10}},    // right band
        {{2, 2, 3, 3}, {0, 0, 10, 10}},     // a hole: no change
        {{-1, -1, 12, 12}, {0, 11, 10, 0}}, // covered: empty
    };
    for (const Case& c : cases) {
        C2DRectangle r(0, 0, 10, 10);
        r.Subtract(c.other);
        EXPECT_EQ(r, c.expected) << "other (" << c.other.GetX() << ", " << c.other.GetY() << ", "
                                 << c.other.GetWidth() << ", " << c.other.GetHeight() << ")";
    }
}

TEST(Geometry, IntAccessors)
{
    int value = 3;
    EXPECT_EQ(GetIntValue(&value), 3);
    SetIntValue(&value, 9);
    EXPECT_EQ(value, 9);
}

TEST(VersionTest, RequiresSixPointOne)
{
    using Corvel::System::IsVersionOrLater;
    EXPECT_FALSE(IsVersionOrLater(6, 0, 6, 1));
    EXPECT_FALSE(IsVersionOrLater(5, 9, 6, 1));
    EXPECT_TRUE(IsVersionOrLater(6, 1, 6, 1));
    EXPECT_TRUE(IsVersionOrLater(10, 0, 6, 1));
    EXPECT_TRUE(Corvel::System::IsWindows7OrLater());
}

TEST(CriticalSectionThreads, RecursiveLockReleasesAfterTheLastUnlock)
{
    CCriticalSection section;
    // The probe needs its own thread because the holder's TryLock succeeds. It unlocks on the
    // thread that locked, leaving the section as it was.
    auto otherThreadGetsIt = [&] {
        bool taken = false;
        std::thread other([&] {
            taken = section.TryLock();
            if (taken)
                section.Unlock();
        });
        other.join();
        return taken;
    };
    // Two Lock calls and the TryLock make three holds, so the probe must fail after the first and
    // second Unlock.
    section.Lock();
    section.Lock();
    EXPECT_TRUE(section.TryLock()) << "the holder may take it again";
    section.Unlock();
    EXPECT_FALSE(otherThreadGetsIt());
    section.Unlock();
    EXPECT_FALSE(otherThreadGetsIt());
    section.Unlock();
    EXPECT_TRUE(otherThreadGetsIt());
}

TEST(CriticalSectionThreads, LockableBoolGuardsItsFlag)
{
    Corvel::System::CLockableBool guard(true);
    EXPECT_TRUE(guard.Get());
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            Corvel::System::CScopedLock lock(guard);
            // 20000 flips are an even number, so the flag ends at true again unless one was lost.
            guard.Set(!guard.Get());
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_TRUE(guard.Get());
}
