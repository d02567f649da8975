#pragma once

// A compiled formula presented as a read-only parameter, curve or surface. The formula's free
// names are bound late to other model objects (ConnectParameter, ConnectCurve, ConnectSurface);
// every change of a bound object is written into the formula's leaves and announced as a change
// of this object, and a capture of any bound object as a capture of this object. The value part
// refers to the formula's root without copying it, so readers always evaluate the live tree.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/events/Events.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/ConstantParamAdapter.h"
#include "datamodel/values/DerivedValueParams.h"
#include "math/FormulaParametrizedFunction.h"

#include <map>
#include <memory>
#include <string>

namespace Corvel::DataModel::Objects {

namespace Detail {

// The value and capture events of the value parts are plain event providers.
inline void NotifyProvider(Core::IEventProvider& provider)
{
    if (auto* notify = dynamic_cast<Core::INotify*>(&provider))
        notify->Notify();
}

// What the formula receives from a bound object of each kind.
template <class TFunction>
bool WriteBoundValue(Math::TIParametrizedFunction<TFunction>& formula, const char* name, double value)
{
    return formula.SetConstantParameter(name, value);
}
template <class TFunction>
bool WriteBoundValue(Math::TIParametrizedFunction<TFunction>& formula, const char* name, const Math::IFunction& value)
{
    return formula.SetFunctionParameter(name, value);
}
template <class TFunction>
bool WriteBoundValue(Math::TIParametrizedFunction<TFunction>& formula, const char* name,
                     const Math::IBinaryFunction& value)
{
    return formula.SetBinaryFunctionParameter(name, value);
}

} // namespace Detail

template <class TFunction, class TCaptureBase, class TWrapper>
class TParametrizedCaptureObject : public TCaptureBase, public virtual TWrapper {
public:
    using Formula = Math::TIParametrizedFunction<TFunction>;

    // Takes ownership of formula (not null).
    explicit TParametrizedCaptureObject(Formula* formula) : TCaptureBase(formula->GetFunction(), false), m_formula(formula)
    {
    }
    TParametrizedCaptureObject(const TParametrizedCaptureObject&) = delete;
    TParametrizedCaptureObject& operator=(const TParametrizedCaptureObject&) = delete;
    ~TParametrizedCaptureObject() override { Disconnect(); }

    using TCaptureBase::GetWritableInfo;

    // Binds name to object, replacing an earlier binding of that name.
    void ConnectParameter(const char* name, IConstCaptureParam& object) { Bind(m_parameters, name, object); }
    void ConnectCurve(const char* name, IConstCaptureCurve& object) { Bind(m_curves, name, object); }
    void ConnectSurface(const char* name, IConstCaptureSurface& object) { Bind(m_surfaces, name, object); }

    // The formula keeps the values last written into it.
    void Disconnect() override
    {
        m_captureCount = 0;
        m_parameters.clear();
        m_curves.clear();
        m_surfaces.clear();
    }

    const Formula& GetFormula() const { return *m_formula; }
    int GetBindingCount() const { return static_cast<int>(m_parameters.size() + m_curves.size() + m_surfaces.size()); }

private:
    // One bound variable: its three listeners live as long as the binding.
    template <class I>
    class THandler {
    public:
        THandler(TParametrizedCaptureObject& owner, const char* name, I& bound)
            : m_owner(owner), m_name(name), m_bound(bound), m_begin(this, &THandler::OnBeginCapture),
              m_end(this, &THandler::OnEndCapture), m_changed(this, &THandler::OnValueChanged)
        {
            m_bound.GetBeginCaptureEventProvider().AddListener(m_begin);
            m_bound.GetEndCaptureEventProvider().AddListener(m_end);
            m_bound.GetValueChangedEventProvider().AddListener(m_changed);
            if (m_bound.IsCapturing())
                OnBeginCapture();
            OnValueChanged();
        }
        ~THandler()
        {
            m_bound.GetBeginCaptureEventProvider().RemoveListener(&m_begin);
            m_bound.GetEndCaptureEventProvider().RemoveListener(&m_end);
            m_bound.GetValueChangedEventProvider().RemoveListener(&m_changed);
        }
        THandler(const THandler&) = delete;
        THandler& operator=(const THandler&) = delete;

        void OnValueChanged()
        {
            if (Detail::WriteBoundValue(*m_owner.m_formula, m_name.c_str(), m_bound.GetValue()))
                Detail::NotifyProvider(m_owner.GetValueChangedEventProvider());
        }
        void OnBeginCapture()
        {
            if (m_owner.m_captureCount++ == 0)
                Detail::NotifyProvider(m_owner.GetBeginCaptureEventProvider());
        }
        void OnEndCapture()
        {
            if (m_owner.m_captureCount-- == 1)
                Detail::NotifyProvider(m_owner.GetEndCaptureEventProvider());
        }

    private:
        TParametrizedCaptureObject& m_owner;
        std::string m_name;
        I& m_bound;
        Core::TCommand<THandler> m_begin;
        Core::TCommand<THandler> m_end;
        Core::TCommand<THandler> m_changed;
    };

    template <class I>
    using TBindings = std::map<std::string, std::unique_ptr<THandler<I>>>;

    template <class I>
    void Bind(TBindings<I>& bindings, const char* name, I& object)
    {
        const std::string key(name ? name : "");
        bindings.erase(key);
        auto handler = std::make_unique<THandler<I>>(*this, key.c_str(), object);
        bindings.emplace(key, std::move(handler));
    }

    std::unique_ptr<Formula> m_formula;
    TBindings<IConstCaptureParam> m_parameters;
    TBindings<IConstCaptureCurve> m_curves;
    TBindings<IConstCaptureSurface> m_surfaces;
    int m_captureCount = 0;
};

// A formula over model objects as a read-only parameter.
using CParametrizedCaptureParam =
    TParametrizedCaptureObject<Math::IConstant, CConstantToCaptureParamAdapter, TIConstCaptureObjectWrapper<double, IConstParamInfo>>;
// A formula in one variable as a read-only curve.
using CParametrizedCaptureCurve =
    TParametrizedCaptureObject<Math::IFunction, CCaptureCurve, TIConstCaptureObjectWrapper<const Math::IFunction&, IConstCurveInfo>>;
// A formula in two variables as a read-only surface.
using CParametrizedCaptureSurface = TParametrizedCaptureObject<Math::IBinaryFunction, CCaptureSurface,
                                                               TIConstCaptureObjectWrapper<const Math::IBinaryFunction&, IConstSurfaceInfo>>;

} // namespace Corvel::DataModel::Objects
