/*
 * Computes the gain and the phase lag of a first-order recursive filter at a given frequency, and
 * stores or reads its four values as named entries. Both curves multiply the frequency by the
 * sampling period to get cycles per sample, then evaluate the filter at that angle on the unit
 * circle. With a period of 0, a finite frequency gives the response at 0 Hz.
 */
#include "math/FirstOrderResponses.h"

#include "math/FrequencyResponse.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Corvel::Audio::DSP::Functions {

namespace {
// Names, defaults and values are matched by position, so this order must stay that of the value
// indices in the class.
const char* const kMonoQuadEntries[] = {"inputCoeff0", "inputCoeff1", "outputCoeff1", "invSampleRate"};
const double kMonoQuadDefaults[] = {0.0, 0.0, 0.0, 0.0};
} // namespace

bool CMonoQuadFrequencyResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return Detail::WriteCoefficients(stream, kMonoQuadEntries, m_values, kValuesCount);
}

bool CMonoQuadFrequencyResponse::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    return Detail::ReadCoefficients(stream, kMonoQuadEntries, kMonoQuadDefaults, m_values, kValuesCount);
}

double CMonoQuadGain::Evaluate(double frequency) const
{
    const double a0 = m_values[kInputCoeff0], a1 = m_values[kInputCoeff1], b1 = m_values[kOutputCoeff1];
    // With a0 = 1, a1 = 0 and b1 = 0.5, 0 Hz gives 1 / 0.5 = 2, and the cap at w = pi gives 1 /
    // 1.5.
    const double w = 2.0 * std::numbers::pi * std::min(frequency * m_values[kInvSampleRate], 0.5);
    return std::hypot(a1 * std::sin(w), a0 + a1 * std::cos(w)) / std::hypot(b1 * std::sin(w), 1.0 - b1 * std::cos(w));
}

double CMonoQuadPhaseShift::Evaluate(double frequency) const
{
    const double r = frequency * m_values[kInvSampleRate];
    if (r > 0.5)
        return 0.0;
    const double a0 = m_values[kInputCoeff0], a1 = m_values[kInputCoeff1], b1 = m_values[kOutputCoeff1];
    const double w = 2.0 * std::numbers::pi * r;
    // The conjugates at z = e^{jw} of the numerator a0 + a1 z^-1 and of the denominator 1 - b1 z^-1
    // of the filter whose magnitude CMonoQuadGain gives: the feedback is added to the output.
    return Detail::TurnAngle(a0 + a1 * std::cos(w), a1 * std::sin(w)) -
           Detail::TurnAngle(1.0 - b1 * std::cos(w), -b1 * std::sin(w));
}

} // namespace Corvel::Audio::DSP::Functions

CORVEL_REGISTER_CLASS(Corvel::Audio::DSP::Functions::CMonoQuadGain, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Audio::DSP::Functions::CMonoQuadPhaseShift, Corvel::Math::IFunction);
