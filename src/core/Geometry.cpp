/*
 * Works on integer points and rectangles in which the far edge is origin plus size. Point moves,
 * the corner constructor and Normalize go through Add and Sub and wrap on overflow, while
 * Intersection and Subtract compute edges in 64 bits and narrow only the result. Subtract picks
 * the axis to cut and leaves the cutting to SubtractAxis.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <cstdint>

namespace Corvel::Core {

namespace {

// Wrapping 32-bit arithmetic, without the undefined behaviour of signed overflow.
std::int32_t Add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t Sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

} // namespace

C2DPoint& C2DPoint::operator+=(const C2DPoint& other)
{
    x = Add(x, other.x);
    y = Add(y, other.y);
    return *this;
}

C2DPoint& C2DPoint::operator+=(const C2DVector& offset)
{
    x = Add(x, offset.x);
    y = Add(y, offset.y);
    return *this;
}

void C2DPoint::Negate()
{
    // Subtracting from 0 leaves the lowest int32 value unchanged, since its negation wraps to
    // itself.
    x = Sub(0, x);
    y = Sub(0, y);
}

// The added 1 counts the last pixel: x from 2 to 5 gives width 4.
C2DRectangle::C2DRectangle(const C2DPoint& topLeft, const C2DPoint& bottomRight)
    : origin(topLeft),
      size(Add(Sub(bottomRight.x, topLeft.x), 1), Add(Sub(bottomRight.y, topLeft.y), 1))
{
}

C2DRectangle C2DRectangle::Intersection(const C2DRectangle& a, const C2DRectangle& b)
{
    // Edges in 64 bits: a right edge near the int32 limit must not wrap.
    std::int64_t x = std::max(a.origin.x, b.origin.x);
    std::int64_t y = std::max(a.origin.y, b.origin.y);
    std::int64_t right = std::min<std::int64_t>(std::int64_t(a.origin.x) + a.size.width,
                                                std::int64_t(b.origin.x) + b.size.width);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a.origin.y) + a.size.height,
                                                 std::int64_t(b.origin.y) + b.size.height);
    // Disjoint areas give a negative difference, clamped to 0: spans 0 to 10 and 20 to 30 yield x
    // 20, width 0.
    return C2DRectangle(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                        static_cast<std::int32_t>(std::max<std::int64_t>(right - x, 0)),
                        static_cast<std::int32_t>(std::max<std::int64_t>(bottom - y, 0)));
}

void C2DRectangle::Normalize()
{
    // The origin moves while the extent is still negative: x 10 with width -4 becomes x 6, width
    // 4.
    if (size.width < 0) {
        origin.x = Add(origin.x, size.width);
        size.width = Sub(0, size.width);
    }
    if (size.height < 0) {
        origin.y = Add(origin.y, size.height);
        size.height = Sub(0, size.height);
    }
}

namespace {

// One axis of Subtract: other spans the rectangle on the other axis. Returns the new start and
// extent along this axis.
void SubtractAxis(std::int64_t& start, std::int64_t& extent, std::int64_t otherStart,
                  std::int64_t otherEnd)
{
    std::int64_t end = start + extent;
    // Other reaches the near edge, so the start moves: 0 to 10 less -5 to 4 leaves 4 to 10. When
    // other covers everything the extent can turn negative, which Subtract clamps to 0. An other
    // strictly inside matches neither branch, as two pieces would remain.
    if (otherStart <= start) {
        std::int64_t covered = otherEnd - start;
        if (covered > 0) {
            start = otherEnd;
            extent -= covered;
        }
    } else if (otherEnd >= end) {
        std::int64_t covered = end - otherStart;
        if (covered > 0)
            extent -= covered;
    }
}

} // namespace

void C2DRectangle::Subtract(const C2DRectangle& other)
{
    std::int64_t x = origin.x, y = origin.y, width = size.width, height = size.height;
    std::int64_t right = x + width, bottom = y + height;
    std::int64_t otherX = other.origin.x, otherY = other.origin.y;
    std::int64_t otherRight = otherX + other.size.width, otherBottom = otherY + other.size.height;

    // A cut needs other to span the whole opposite axis, otherwise the rest would be L-shaped or
    // have a hole and the rectangle stays as it is.
    if (otherX <= x && right <= otherRight)
        SubtractAxis(y, height, otherY, otherBottom);
    else if (otherY <= y && bottom <= otherBottom)
        SubtractAxis(x, width, otherX, otherRight);

    origin.x = static_cast<std::int32_t>(x);
    origin.y = static_cast<std::int32_t>(y);
    size.width = static_cast<std::int32_t>(std::max<std::int64_t>(width, 0));
    size.height = static_cast<std::int32_t>(std::max<std::int64_t>(height, 0));
}

int GetIntValue(const int* value)
{
    return value ? *value : 0;
}

void SetIntValue(int* target, int value)
{
    if (target)
        *target = value;
}

} // namespace Corvel::Core
