#pragma once

// Recent history of a changing quantity: a ring buffer of timed points (CSweptValues) or timed
// curves (CSweptCurvesFunction), evaluated at a time offset into the past (offset <= 0 seconds
// from the newest point) with linear interpolation between the recorded points.
// The capacity is a power of two; slot indexes are taken AND mask.

#include "core/containers/DynamicVector.h"
#include "math/Function.h"

namespace Corvel::Math {

using CDoubleVector = Core::TDynamicVector<double, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>;

class CSweptValues : public IFunction {
public:
    CSweptValues() = default;
    CSweptValues(const CSweptValues&) = default;
    CSweptValues& operator=(const CSweptValues&) = default;

    // Empties the buffer and sizes it to the power of two at or above count (at least 2).
    void SetCapacity(unsigned count);
    // Records a point; refused (false) unless time is later than the newest point's, or when the
    // buffer has no capacity.
    bool AddValue(double time, double value);
    void SetDuration(double seconds);
    void SetDefaultValue(double value) { m_defaultValue = value; }

    int GetCapacity() const { return m_times.GetSize(); }
    int GetPointsCount() const { return m_pointsCount; }
    int GetCurrentIndex() const { return m_currentIndex; }
    double GetDuration() const { return m_duration; }
    double GetPointsPerSecond() const { return m_pointsPerSecond; }
    double GetDefaultValue() const { return m_defaultValue; }

    // The value x seconds after the newest point (x <= 0).
    double Evaluate(double x) const override;
    IFunction* Clone() const override { return new CSweptValues(*this); }
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    double m_defaultValue = 0.0;
    CDoubleVector m_values;
    CDoubleVector m_times;
    int m_currentIndex = -1;
    int m_mask = 0;
    int m_pointsCount = 0;
    double m_duration = 0.0;
    double m_pointsPerSecond = 0.0;
};

class CSweptCurvesFunction : public IBinaryFunction {
public:
    using CCurveVector = Core::TDynamicVector<IFunction*, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>;

    CSweptCurvesFunction();
    // Clones the default curve and every stored curve.
    CSweptCurvesFunction(const CSweptCurvesFunction& other);
    CSweptCurvesFunction& operator=(const CSweptCurvesFunction&) = delete;
    ~CSweptCurvesFunction() override;

    void SetCapacity(unsigned count);
    // Records a clone of curve; refused as CSweptValues::AddValue refuses.
    bool AddCurve(double time, const IFunction& curve);
    // Stores a clone of curve as the default curve.
    void SetDefaultFunction(const IFunction& curve);
    void SetDuration(double seconds) { m_duration = seconds; }
    // Deletes every stored curve and empties both vectors.
    void Clear();

    int GetCapacity() const { return m_times.GetSize(); }
    int GetPointsCount() const { return m_pointsCount; }
    double GetDuration() const { return m_duration; }
    double GetPointsPerSecond() const { return m_pointsPerSecond; }

    // The value at x of the curve t seconds after the newest one (t <= 0).
    double Evaluate(double t, double x) const override;
    IBinaryFunction* Clone() const override { return new CSweptCurvesFunction(*this); }
    const char* GetTypeID() const override;
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    void ResetEmpty();

    IFunction* m_defaultValue;
    CCurveVector m_values;
    CDoubleVector m_times;
    int m_currentIndex = -1;
    int m_mask = 0;
    int m_pointsCount = 0;
    double m_duration = 0.0;
    double m_pointsPerSecond = 0.0;
};

} // namespace Corvel::Math

CORVEL_DECLARE_GUID(Corvel::Guids::kCSweptValues, Corvel::Math::CSweptValues);
CORVEL_DECLARE_GUID(Corvel::Guids::kCSweptCurvesFunction, Corvel::Math::CSweptCurvesFunction);
