#pragma once

// A math constant presented as a read-only parameter, so that controls, links and scripts read it
// like any parameter. Classes that build the constant from a formula derive from it and notify
// value-changed when the constant's result changes; the adapter itself never notifies.

#include "core/objects/Ownership.h"
#include "datamodel/values/CaptureObjects.h"
#include "math/Function.h"

namespace Corvel::DataModel::Objects {

class CConstantToCaptureParamAdapter : public virtual IConstCaptureParam {
public:
    // A null constant is replaced by an owned constant 0.
    explicit CConstantToCaptureParamAdapter(Math::IConstant* constant = nullptr, bool owned = true);
    CConstantToCaptureParamAdapter(const CConstantToCaptureParamAdapter&) = delete;
    CConstantToCaptureParamAdapter& operator=(const CConstantToCaptureParamAdapter&) = delete;

    // Evaluated at each read; not clamped to the descriptor's range.
    double GetValue() const override { return m_constant->Evaluate(); }
    const IConstParamInfo& GetInfo() const override { return m_info; }
    const IConstParamInfo& GetInfo() override { return m_info; }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_valueChanged; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return false; }

    const Math::IConstant& GetConstant() const { return *m_constant; }

protected:
    CParamInfo& GetWritableInfo() { return m_info; }
    Core::CEventProvider& GetValueChangedProvider() const { return m_valueChanged; }

private:
    CParamInfo m_info;
    Core::TOwnershipWithClone<Math::IConstant> m_constant;
    mutable Core::CEventProvider m_valueChanged;
    mutable Core::CEventProvider m_beginCapture;
    mutable Core::CEventProvider m_endCapture;
};

} // namespace Corvel::DataModel::Objects
