/*
 * Turns a complex number into an angle counted in turns, and moves lists of named doubles to and
 * from data streams, carrying on past entries that fail.
 */
#include "math/FrequencyResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Corvel::Audio::DSP::Functions::Detail {

double TurnAngle(double re, double im)
{
    const double radius = std::hypot(re, im);
    // The origin has no direction, and dividing by its radius would give NaN.
    if (radius == 0.0)
        return 0.0;
    // hypot keeps large coefficients from overflowing; the clamp keeps acos inside its domain.
    const double turns = std::acos(std::clamp(re / radius, -1.0, 1.0)) / (2.0 * std::numbers::pi);
    // acos covers only the upper half, 0 to 0.5 turns, so the lower half is mirrored: (0, 1) gives
    // 0.25 and (0, -1) gives 1 - 0.25 = 0.75.
    return im >= 0.0 ? turns : 1.0 - turns;
}

bool WriteCoefficients(Serialization::IWriteDataStream& stream, const char* const* names, const double* values,
                       int count)
{
    bool ok = true;
    // WriteDouble stands before "&& ok" so that one failure does not skip the remaining values.
    for (int i = 0; i < count; ++i)
        ok = stream.WriteDouble(names[i], values[i]) && ok;
    return ok;
}

bool ReadCoefficients(const Serialization::IReadDataStream& stream, const char* const* names,
                      const double* defaults, double* values, int count)
{
    const bool incremental = stream.IsIncremental();
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        if (stream.ReadDouble(names[i], values[i]))
            continue;
        // The loop goes on, so the entries after a missing one are still read.
        ok = false;
        if (!incremental)
            values[i] = defaults[i];
    }
    return ok || incremental;
}

} // namespace Corvel::Audio::DSP::Functions::Detail
