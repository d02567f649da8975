#pragma once

// What the frequency-response function objects of first- and second-order filters share: the
// direction of a complex number in turns, and their stored form, a fixed list of named doubles.

#include "serialization/DataStreams.h"

namespace Corvel::Audio::DSP::Functions::Detail {

// The direction of (re, im) as a fraction of a full turn, in [0, 1); 0 for the origin.
double TurnAngle(double re, double im);

// Writes values[i] under names[i]; true when all were written.
bool WriteCoefficients(Serialization::IWriteDataStream& stream, const char* const* names, const double* values,
                       int count);
// Reads values[i] from names[i]: a missing entry keeps its value in an incremental stream and takes
// defaults[i] in a complete one. True when all were read or the stream is incremental.
bool ReadCoefficients(const Serialization::IReadDataStream& stream, const char* const* names,
                      const double* defaults, double* values, int count);

} // namespace Corvel::Audio::DSP::Functions::Detail
