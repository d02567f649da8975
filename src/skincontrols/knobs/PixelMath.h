#pragma once

// Pixel coordinates computed in double precision from skin settings and parameter values, turned
// into integers without overflowing: a value beyond the 32-bit range is held at its end.

#include <climits>
#include <cmath>
#include <cstdint>

namespace Corvel::DataModel::GUIWidgets {

// Truncated toward zero; NaN gives 0.
inline int TruncatedPixel(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

inline int ClampedPixel(std::int64_t value)
{
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

} // namespace Corvel::DataModel::GUIWidgets
