#pragma once

// Frequency responses of the first-order recursive filter y[n] = a0 x[n] + a1 x[n-1] + b1 y[n-1],
// as curves over frequency in hertz, so that a skin can draw what a DSP script publishes.
// Stored form: "inputCoeff0" (a0), "inputCoeff1" (a1), "outputCoeff1" (b1), "invSampleRate"
// (seconds per sample); every value is 0 until set or read.

#include "math/Function.h"

namespace Corvel::Audio::DSP::Functions {

class CMonoQuadFrequencyResponse : public Math::IFunction {
public:
    void SetCoefficients(double a0, double a1, double b1)
    {
        m_values[kInputCoeff0] = a0;
        m_values[kInputCoeff1] = a1;
        m_values[kOutputCoeff1] = b1;
    }
    void SetSamplingPeriod(double seconds) { m_values[kInvSampleRate] = seconds; }
    double GetInputCoeff0() const { return m_values[kInputCoeff0]; }
    double GetInputCoeff1() const { return m_values[kInputCoeff1]; }
    double GetOutputCoeff1() const { return m_values[kOutputCoeff1]; }
    double GetSamplingPeriod() const { return m_values[kInvSampleRate]; }

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

protected:
    enum { kInputCoeff0, kInputCoeff1, kOutputCoeff1, kInvSampleRate, kValuesCount };

    CMonoQuadFrequencyResponse() = default;
    CMonoQuadFrequencyResponse(const CMonoQuadFrequencyResponse&) = default;
    CMonoQuadFrequencyResponse& operator=(const CMonoQuadFrequencyResponse&) = default;

    double m_values[kValuesCount] = {};
};

// Linear magnitude; above half the sample rate, that of half the sample rate.
class CMonoQuadGain : public CMonoQuadFrequencyResponse {
public:
    double Evaluate(double frequency) const override;
    Math::IFunction* Clone() const override { return new CMonoQuadGain(*this); }
    const char* GetTypeID() const override { return Guids::kCMonoQuadGain; }
};

// The phase lag in turns (-arg H / 2 pi, each term taken modulo a turn), between -1 and 1; 0 above
// half the sample rate.
class CMonoQuadPhaseShift : public CMonoQuadFrequencyResponse {
public:
    double Evaluate(double frequency) const override;
    Math::IFunction* Clone() const override { return new CMonoQuadPhaseShift(*this); }
    const char* GetTypeID() const override { return Guids::kCMonoQuadPhaseShift; }
};

} // namespace Corvel::Audio::DSP::Functions

CORVEL_DECLARE_GUID(Corvel::Guids::kCMonoQuadGain, Corvel::Audio::DSP::Functions::CMonoQuadGain);
CORVEL_DECLARE_GUID(Corvel::Guids::kCMonoQuadPhaseShift, Corvel::Audio::DSP::Functions::CMonoQuadPhaseShift);
