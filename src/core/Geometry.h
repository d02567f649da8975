#pragma once

// Integer and floating-point 2D values: positions, sizes and areas of windows, widgets and
// drawings. Plain structures copied by value; y grows downwards.

#include <cstdint>

namespace Corvel::Core {

struct C2DVector {
    std::int32_t x = 0;
    std::int32_t y = 0;

    C2DVector() = default;
    C2DVector(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}

    std::int32_t GetX() const { return x; }
    std::int32_t GetY() const { return y; }
    void SetX(std::int32_t value) { x = value; }
    void SetY(std::int32_t value) { y = value; }

    bool operator==(const C2DVector& other) const = default;
};

struct C2DPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    C2DPoint() = default;
    C2DPoint(std::int32_t x_, std::int32_t y_) : x(x_), y(y_) {}

    std::int32_t GetX() const { return x; }
    std::int32_t GetY() const { return y; }
    void SetX(std::int32_t value) { x = value; }
    void SetY(std::int32_t value) { y = value; }

    bool operator==(const C2DPoint& other) const = default;
    // Wrapping 32-bit additions, no clamping.
    C2DPoint& operator+=(const C2DPoint& other);
    C2DPoint& operator+=(const C2DVector& offset);
    void Negate();
};

struct C2DSize {
    std::int32_t width = 0;
    std::int32_t height = 0;

    C2DSize() = default;
    C2DSize(std::int32_t width_, std::int32_t height_) : width(width_), height(height_) {}

    std::int32_t GetWidth() const { return width; }
    std::int32_t GetHeight() const { return height; }
    void SetWidth(std::int32_t value) { width = value; }
    void SetHeight(std::int32_t value) { height = value; }

    bool operator==(const C2DSize& other) const = default;
};

// The area from (x, y) inclusive to (x + width, y + height) exclusive.
struct C2DRectangle {
    C2DPoint origin;
    C2DSize size;

    C2DRectangle() = default;
    C2DRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
        : origin(x, y), size(width, height)
    {
    }
    C2DRectangle(const C2DPoint& origin_, const C2DSize& size_) : origin(origin_), size(size_) {}
    // Corners inclusive: from (2, 3) to (2, 3) is one pixel.
    C2DRectangle(const C2DPoint& topLeft, const C2DPoint& bottomRight);

    std::int32_t GetX() const { return origin.x; }
    std::int32_t GetY() const { return origin.y; }
    std::int32_t GetWidth() const { return size.width; }
    std::int32_t GetHeight() const { return size.height; }
    std::int32_t GetRight() const { return origin.x + size.width; }
    std::int32_t GetBottom() const { return origin.y + size.height; }
    bool IsEmpty() const { return size.width <= 0 || size.height <= 0; }

    bool operator==(const C2DRectangle& other) const = default;

    // The overlap; width and height at least 0, origin at the larger x and y.
    static C2DRectangle Intersection(const C2DRectangle& a, const C2DRectangle& b);
    // A negative extent moves the origin by it and becomes positive.
    void Normalize();
    // Removes the part covered by other when what remains is still a rectangle.
    void Subtract(const C2DRectangle& other);
};

struct C2DDoublePoint {
    double x = 0.0;
    double y = 0.0;

    C2DDoublePoint() = default;
    C2DDoublePoint(double x_, double y_) : x(x_), y(y_) {}

    bool operator==(const C2DDoublePoint& other) const = default;
};

// Accessors handed as getter and setter of integer attributes.
int GetIntValue(const int* value);
void SetIntValue(int* target, int value);

} // namespace Corvel::Core
