#pragma once

// Frequency responses of second-order sections y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2]
// + a1 y[n-1] + a2 y[n-2] (the feedback is added to the output), and of a cascade of them with an
// optional first-order stage, as curves over frequency in hertz.
// Stored form of a section: "inputCoeff0" (b0, 1 until set or read), "inputCoeff1", "inputCoeff2",
// "outputCoeff1", "outputCoeff2" and "invSampleRate" (seconds per sample), all 0 until set or read.

#include "core/containers/DynamicVector.h"
#include "math/FirstOrderResponses.h"

namespace Corvel::Audio::DSP::Functions {

class CBiquadFrequencyResponse : public Math::IFunction {
public:
    void SetCoefficients(double b0, double b1, double b2, double a1, double a2)
    {
        m_values[kInputCoeff0] = b0;
        m_values[kInputCoeff1] = b1;
        m_values[kInputCoeff2] = b2;
        m_values[kOutputCoeff1] = a1;
        m_values[kOutputCoeff2] = a2;
    }
    void SetSamplingPeriod(double seconds) { m_values[kInvSampleRate] = seconds; }
    double GetSamplingPeriod() const { return m_values[kInvSampleRate]; }
    // b0, b1, b2, a1, a2 in this order.
    double GetCoefficient(int index) const { return index >= 0 && index < kInvSampleRate ? m_values[index] : 0.0; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

protected:
    enum { kInputCoeff0, kInputCoeff1, kInputCoeff2, kOutputCoeff1, kOutputCoeff2, kInvSampleRate, kValuesCount };

    CBiquadFrequencyResponse() = default;
    CBiquadFrequencyResponse(const CBiquadFrequencyResponse&) = default;
    CBiquadFrequencyResponse& operator=(const CBiquadFrequencyResponse&) = default;

    // The conjugates at z = e^{jw} of the numerator b0 + b1 z^-1 + b2 z^-2 and of the denominator
    // 1 - a1 z^-1 - a2 z^-2.
    void EvaluateTerms(double w, double& nr, double& ni, double& dr, double& di) const;

    double m_values[kValuesCount] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// Linear magnitude; above half the sample rate, that of half the sample rate.
class CBiquadGain : public CBiquadFrequencyResponse {
public:
    double Evaluate(double frequency) const override;
    Math::IFunction* Clone() const override { return new CBiquadGain(*this); }
    const char* GetTypeID() const override { return Guids::kCBiquadGain; }
};

// The phase lag in turns (-arg H / 2 pi, each term taken modulo a turn), between -1 and 1; 0 above
// half the sample rate.
class CBiquadPhaseShift : public CBiquadFrequencyResponse {
public:
    double Evaluate(double frequency) const override;
    Math::IFunction* Clone() const override { return new CBiquadPhaseShift(*this); }
    const char* GetTypeID() const override { return Guids::kCBiquadPhaseShift; }
};

// The product of the sections' gains, times the first-order stage's when it is used.
// Stored form: "biquads" (filterCount, filter0, filter1 ...), "useOddStage", "oddFilter".
class CFilterCascadeGainResponse : public Math::IFunction {
public:
    using CBiquads = Core::TDynamicVector<CBiquadGain, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>;

    CFilterCascadeGainResponse() = default;
    CFilterCascadeGainResponse(const CFilterCascadeGainResponse&) = default;
    CFilterCascadeGainResponse& operator=(const CFilterCascadeGainResponse&) = default;

    CBiquads& GetBiquads() { return m_biquads; }
    const CBiquads& GetBiquads() const { return m_biquads; }
    void SetUseOddStage(bool use) { m_useOddStage = use; }
    bool GetUseOddStage() const { return m_useOddStage; }
    CMonoQuadGain& GetOddFilter() { return m_oddFilter; }
    const CMonoQuadGain& GetOddFilter() const { return m_oddFilter; }

    double Evaluate(double frequency) const override;
    Math::IFunction* Clone() const override { return new CFilterCascadeGainResponse(*this); }
    const char* GetTypeID() const override { return Guids::kCFilterCascadeGainResponse; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    CBiquads m_biquads;
    bool m_useOddStage = false;
    CMonoQuadGain m_oddFilter;
};

} // namespace Corvel::Audio::DSP::Functions

CORVEL_DECLARE_GUID(Corvel::Guids::kCBiquadGain, Corvel::Audio::DSP::Functions::CBiquadGain);
CORVEL_DECLARE_GUID(Corvel::Guids::kCBiquadPhaseShift, Corvel::Audio::DSP::Functions::CBiquadPhaseShift);
CORVEL_DECLARE_GUID(Corvel::Guids::kCFilterCascadeGainResponse,
                    Corvel::Audio::DSP::Functions::CFilterCascadeGainResponse);
