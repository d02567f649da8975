#pragma once

// A read-only parameter whose value is a surface evaluated at two other parameters' values,
// z = surface(x, y). Its descriptor follows the surface's Z axis.

#include "datamodel/values/DerivedValueParams.h"

namespace Corvel::DataModel::Objects {

class CCaptureSurfaceValueParam : public TDerivedParam<3> {
public:
    // Each may be null; none is owned.
    explicit CCaptureSurfaceValueParam(const IConstCaptureSurface* surface = nullptr, const IConstCaptureParam* xParam = nullptr,
                                       const IConstCaptureParam* yParam = nullptr);
    ~CCaptureSurfaceValueParam() override;

    void SetSurface(const IConstCaptureSurface* surface);
    void SetXParam(const IConstCaptureParam* xParam);
    void SetYParam(const IConstCaptureParam* yParam);

    // The surface at (x, y), unclamped; the descriptor's default while a source is missing.
    double GetValue() const override;
    void Disconnect() override;

private:
    void OnSurfaceInfoChanged();

    const IConstCaptureSurface* m_surface = nullptr;
    const IConstCaptureParam* m_xParam = nullptr;
    const IConstCaptureParam* m_yParam = nullptr;
    Core::TCommand<CCaptureSurfaceValueParam> m_surfaceInfoListener;
};

} // namespace Corvel::DataModel::Objects
