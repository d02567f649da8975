#pragma once

// A read-only parameter whose value is a curve evaluated at another parameter's value,
// y = curve(x). Its descriptor follows the curve's Y axis.

#include "datamodel/values/DerivedValueParams.h"

namespace Corvel::DataModel::Objects {

class CCaptureCurveValueParam : public TDerivedParam<2> {
public:
    // Either may be null; neither is owned.
    explicit CCaptureCurveValueParam(const IConstCaptureCurve* curve = nullptr, const IConstCaptureParam* xParam = nullptr);
    ~CCaptureCurveValueParam() override;

    void SetCurve(const IConstCaptureCurve* curve);
    void SetXParam(const IConstCaptureParam* xParam);
    const IConstCaptureCurve* GetCurve() const { return m_curve; }
    const IConstCaptureParam* GetXParam() const { return m_xParam; }

    // The curve at x, unclamped; the descriptor's default while a source is missing.
    double GetValue() const override;
    void Disconnect() override;

private:
    void OnCurveInfoChanged();

    const IConstCaptureCurve* m_curve = nullptr;
    const IConstCaptureParam* m_xParam = nullptr;
    Core::TCommand<CCaptureCurveValueParam> m_curveInfoListener;
};

} // namespace Corvel::DataModel::Objects
