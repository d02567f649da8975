/*
 * Computes the gain and the phase shift of second-order filter sections at a given frequency,
 * straight from their coefficients. Gain and phase both turn the frequency into an angle per
 * sample and let EvaluateTerms work out the numerator and denominator as complex numbers; the
 * cascade multiplies the gains of its sections.
 */
#include "math/BiquadResponses.h"

#include "math/FrequencyResponse.h"
#include "math/VectorSerializers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Corvel::Audio::DSP::Functions {

namespace {
// Names, defaults and m_values are matched by position, so all three must keep the order of the
// index constants.
const char* const kBiquadEntries[] = {"inputCoeff0",  "inputCoeff1",  "inputCoeff2",
                                      "outputCoeff1", "outputCoeff2", "invSampleRate"};
// These defaults pass the signal unchanged: the numerator and the denominator are both 1, giving
// gain 1 and phase shift 0.
const double kBiquadDefaults[] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
} // namespace

bool CBiquadFrequencyResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    return Detail::WriteCoefficients(stream, kBiquadEntries, m_values, kValuesCount);
}

bool CBiquadFrequencyResponse::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    return Detail::ReadCoefficients(stream, kBiquadEntries, kBiquadDefaults, m_values, kValuesCount);
}

// Evaluates both polynomials with powers of e^(+iw). The output coefficients count as added
// feedback, hence their minus signs. With only inputCoeff1 = 1 the numerator is cos w + i sin w,
// so a delay of one sample shows as the positive angle w.
void CBiquadFrequencyResponse::EvaluateTerms(double w, double& nr, double& ni, double& dr, double& di) const
{
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    nr = m_values[kInputCoeff0] + m_values[kInputCoeff1] * c1 + m_values[kInputCoeff2] * c2;
    ni = m_values[kInputCoeff1] * s1 + m_values[kInputCoeff2] * s2;
    dr = 1.0 - m_values[kOutputCoeff1] * c1 - m_values[kOutputCoeff2] * c2;
    di = -(m_values[kOutputCoeff1] * s1 + m_values[kOutputCoeff2] * s2);
}

double CBiquadGain::Evaluate(double frequency) const
{
    // Above half the sample rate the gain stays at its value there: at 48000 Hz, a frequency of
    // 30000 gives 0.625, cut to 0.5, the same as 24000.
    const double w = 2.0 * std::numbers::pi * std::min(frequency * m_values[kInvSampleRate], 0.5);
    double nr, ni, dr, di;
    EvaluateTerms(w, nr, ni, dr, di);
    return std::hypot(nr, ni) / std::hypot(dr, di);
}

double CBiquadPhaseShift::Evaluate(double frequency) const
{
    const double r = frequency * m_values[kInvSampleRate];
    // Unlike the gain, the phase is 0 beyond half the sample rate; exactly 0.5 is still evaluated.
    if (r > 0.5)
        return 0.0;
    double nr, ni, dr, di;
    // The same denominator as the gain's, so that both describe one filter.
    EvaluateTerms(2.0 * std::numbers::pi * r, nr, ni, dr, di);
    return Detail::TurnAngle(nr, ni) - Detail::TurnAngle(dr, di);
}

double CFilterCascadeGainResponse::Evaluate(double frequency) const
{
    // Without the odd stage and without sections the gain is 1.
    double gain = m_useOddStage ? m_oddFilter.Evaluate(frequency) : 1.0;
    for (int i = 0; i < m_biquads.GetSize(); ++i)
        gain *= m_biquads[i].Evaluate(frequency);
    return gain;
}

bool CFilterCascadeGainResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const Serialization::TVectorSerializer<CBiquads> biquads(&m_biquads, "filter");
    bool ok = stream.WriteObject("biquads", biquads);
    // The call stands before "&& ok" so that the later entries are written even after one failed.
    ok = stream.WriteBool("useOddStage", m_useOddStage) && ok;
    ok = stream.WriteObject("oddFilter", m_oddFilter) && ok;
    return ok;
}

bool CFilterCascadeGainResponse::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // The stored count is bounded by the deserializer before the sections are allocated.
    Serialization::TDynamicVectorDeSerializer<CBiquads> biquads(&m_biquads, "filter");
    bool ok = stream.ReadObject("biquads", biquads);
    if (!stream.ReadBool("useOddStage", m_useOddStage)) {
        ok = false;
        if (!stream.IsIncremental())
            m_useOddStage = false;
    }
    ok = stream.ReadObject("oddFilter", m_oddFilter) && ok;
    // An incremental read accepts missing entries, and a missing flag keeps its value; a full read
    // resets the flag to false and reports the failure.
    return ok || stream.IsIncremental();
}

} // namespace Corvel::Audio::DSP::Functions

CORVEL_REGISTER_CLASS(Corvel::Audio::DSP::Functions::CBiquadGain, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Audio::DSP::Functions::CBiquadPhaseShift, Corvel::Math::IFunction);
CORVEL_REGISTER_CLASS(Corvel::Audio::DSP::Functions::CFilterCascadeGainResponse, Corvel::Math::IFunction);
