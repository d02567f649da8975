#pragma once

// Reading and writing single pixels of bitmap memory as red, green and blue. The layouts are
// those of the framework's bitmaps: 8-bit grey, 16-bit 5-5-5 with rows bottom-up, 24-bit and
// 32-bit blue-green-red top-down, and 1-bit rows (least significant bit first, as cairo's A1).
// Points outside the bitmap read black and write nothing.

#include "core/Geometry.h"

#include <cstddef>
#include <cstdint>

namespace Corvel::Graphics {

struct CRGBColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const CRGBColor& other) const = default;
};

class IRGBPixelAccess {
public:
    virtual CRGBColor GetPixel(const Core::C2DPoint& point) const = 0;
    virtual void SetPixel(const Core::C2DPoint& point, const CRGBColor& color) = 0;
    virtual ~IRGBPixelAccess() = default;
};

// Row strides in bytes; widths are positive and bounded (see Bitmap.h).
struct CDIB8MonoIterator {
    static std::size_t Stride(int width) { return (static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }
    static std::size_t RowOf(int y, int) { return static_cast<std::size_t>(y); }
    static std::size_t ColumnOffset(int x) { return static_cast<std::size_t>(x); }
    static CRGBColor Get(const std::uint8_t* p) { return {p[0], p[0], p[0]}; }
    static void Set(std::uint8_t* p, const CRGBColor& c) { p[0] = static_cast<std::uint8_t>((c.red + 2 * c.green + c.blue) / 4); }
};

struct CDIB16BGRIterator {
    static std::size_t Stride(int width) { return (static_cast<std::size_t>(width) + (width & 1)) * 2; }
    static std::size_t RowOf(int y, int height) { return static_cast<std::size_t>(height - 1 - y); }
    static std::size_t ColumnOffset(int x) { return static_cast<std::size_t>(x) * 2; }
    static CRGBColor Get(const std::uint8_t* p)
    {
        const unsigned value = p[0] | (p[1] << 8);
        return {static_cast<std::uint8_t>(((value >> 10) & 31) << 3), static_cast<std::uint8_t>(((value >> 5) & 31) << 3),
                static_cast<std::uint8_t>((value & 31) << 3)};
    }
    static void Set(std::uint8_t* p, const CRGBColor& c)
    {
        const unsigned value = ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
        p[0] = static_cast<std::uint8_t>(value & 0xFF);
        p[1] = static_cast<std::uint8_t>(value >> 8);
    }
};

struct CDIB24BGRIterator {
    static std::size_t Stride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3}; }
    static std::size_t RowOf(int y, int) { return static_cast<std::size_t>(y); }
    static std::size_t ColumnOffset(int x) { return static_cast<std::size_t>(x) * 3; }
    static CRGBColor Get(const std::uint8_t* p) { return {p[2], p[1], p[0]}; }
    static void Set(std::uint8_t* p, const CRGBColor& c)
    {
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
    }
};

struct CDIB32BGRIterator {
    static std::size_t Stride(int width) { return static_cast<std::size_t>(width) * 4; }
    static std::size_t RowOf(int y, int) { return static_cast<std::size_t>(y); }
    static std::size_t ColumnOffset(int x) { return static_cast<std::size_t>(x) * 4; }
    static CRGBColor Get(const std::uint8_t* p) { return {p[2], p[1], p[0]}; }
    static void Set(std::uint8_t* p, const CRGBColor& c)
    {
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
        p[3] = 255;
    }
};

template <class Iterator>
class TDIBPixelAccess : public IRGBPixelAccess {
public:
    // stride 0: the layout's own stride for the width.
    TDIBPixelAccess(void* bits, int width, int height, std::size_t stride = 0)
        : m_bits(static_cast<std::uint8_t*>(bits)), m_width(width), m_height(height),
          m_stride(stride != 0 ? stride : Iterator::Stride(width))
    {
    }

    CRGBColor GetPixel(const Core::C2DPoint& point) const override
    {
        if (!Contains(point))
            return {};
        return Iterator::Get(Address(point));
    }

    void SetPixel(const Core::C2DPoint& point, const CRGBColor& color) override
    {
        if (Contains(point))
            Iterator::Set(Address(point), color);
    }

private:
    bool Contains(const Core::C2DPoint& p) const { return m_bits != nullptr && p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height; }
    std::uint8_t* Address(const Core::C2DPoint& p) const
    {
        return m_bits + Iterator::RowOf(p.y, m_height) * m_stride + Iterator::ColumnOffset(p.x);
    }

    std::uint8_t* m_bits;
    int m_width;
    int m_height;
    std::size_t m_stride;
};

// 1-bit rows, least significant bit first: black for a clear bit, white for a set one; a colour at
// least half bright sets the bit.
class CDIB1PixelAccess : public IRGBPixelAccess {
public:
    CDIB1PixelAccess(void* bits, int width, int height, std::size_t stride = 0);
    CRGBColor GetPixel(const Core::C2DPoint& point) const override;
    void SetPixel(const Core::C2DPoint& point, const CRGBColor& color) override;

private:
    std::uint8_t* m_bits;
    int m_width;
    int m_height;
    std::size_t m_stride;
};

} // namespace Corvel::Graphics
