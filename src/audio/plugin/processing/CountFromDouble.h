#pragma once

#include <limits>

namespace Corvel::Audio::Plugin {

// Truncates a non-negative count given as a double; NaN and negatives give 0, too large the
// largest int.
inline int ToCount(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

} // namespace Corvel::Audio::Plugin
