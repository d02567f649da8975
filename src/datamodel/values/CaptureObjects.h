#pragma once

// Capture objects: the observable value objects of the data model. Each holds one value (a
// parameter's number, a text, a curve, a surface, a custom property value), its descriptor, a
// value-changed event and a capture state that marks a user gesture in progress.

#include "core/events/Capture.h"
#include "core/threads/CriticalSection.h"
#include "core/events/Values.h"
#include "datamodel/descriptors/ValueInfos.h"

#include <atomic>

namespace Corvel::DataModel {

template <class T, class IConstInfo>
class TIConstCaptureObject : public virtual Core::TIConstCaptureValue<T> {
public:
    virtual const IConstInfo& GetInfo() const = 0;
    virtual const IConstInfo& GetInfo() = 0;
};

template <class T, class IConstInfo>
class TICaptureObject : public virtual TIConstCaptureObject<T, IConstInfo>, public virtual Core::TICaptureValue<T> {
};

// Equality rules of the values.
struct ParamFloatEquals {
    bool operator()(double a, double b) const { return a == b; }
};
using StringEquals = Core::DefaultEqualFunctor<const char*>;
struct MathFunctionEquals {
    bool operator()(const Math::IFunction& a, const Math::IFunction& b) const { return &a == &b; }
};
struct MathBinaryFunctionEquals {
    bool operator()(const Math::IBinaryFunction& a, const Math::IBinaryFunction& b) const { return &a == &b; }
};
struct DynamicPropertyValueEquals {
    bool operator()(const Objects::IDynamicPropertyValue& held, const Objects::IDynamicPropertyValue& other) const
    {
        return held.IsEqual(other);
    }
};

// The value type and equality rule of each kind, by descriptor interface.
template <class IConstInfo>
struct TCaptureKind;
template <>
struct TCaptureKind<Objects::IConstParamInfo> {
    using Value = double;
    using Equal = ParamFloatEquals;
};
template <>
struct TCaptureKind<Objects::IConstStringInfo> {
    using Value = const char*;
    using Equal = StringEquals;
};
template <>
struct TCaptureKind<Objects::IConstCurveInfo> {
    using Value = const Math::IFunction&;
    using Equal = MathFunctionEquals;
};
template <>
struct TCaptureKind<Objects::IConstSurfaceInfo> {
    using Value = const Math::IBinaryFunction&;
    using Equal = MathBinaryFunctionEquals;
};
template <>
struct TCaptureKind<Objects::IConstCustomPropertyInfo> {
    using Value = const Objects::IDynamicPropertyValue&;
    using Equal = DynamicPropertyValueEquals;
};

// The one template of every kind. With a lock, setters and capture gestures (and so every
// listener they run) are serialised under it; reads never lock.
template <class IConstInfo, class CInfo, class Provider = Core::CEventProvider>
class TCaptureObject : public virtual TICaptureObject<typename TCaptureKind<IConstInfo>::Value, IConstInfo> {
public:
    using T = typename TCaptureKind<IConstInfo>::Value;
    using CValue = Core::TValue<T, Provider, typename TCaptureKind<IConstInfo>::Equal>;

    explicit TCaptureObject(Core::ILock* lock = nullptr) : m_lock(lock) { m_value.SetValue(m_info.GetDefaultValue()); }
    TCaptureObject(const TCaptureObject&) = delete;
    TCaptureObject& operator=(const TCaptureObject&) = delete;
    ~TCaptureObject() override = default;

    // Stores without the kind's rule (a parameter is not clamped), under the lock.
    virtual void SetStoredValue(T value)
    {
        System::CScopedLock lock(m_lock);
        m_value.SetValue(value);
    }
    virtual T GetStoredValue() const { return m_value.GetValue(); }
    // Applies the kind's rule and stores; the caller holds the lock when one is needed.
    virtual void SetStoredValueUnlocked(T value) { m_value.SetValue(value); }

    T GetValue() const override { return GetStoredValue(); }
    void SetValue(T value) override
    {
        System::CScopedLock lock(m_lock);
        SetStoredValueUnlocked(value);
    }

    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_value.GetValueChangedEventProvider(); }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_beginCapture; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_endCapture; }
    bool IsCapturing() const override { return m_capturing.load(std::memory_order_acquire); }

    void BeginCapture() override
    {
        System::CScopedLock lock(m_lock);
        if (m_capturing.load(std::memory_order_relaxed))
            return;
        m_capturing.store(true, std::memory_order_release);
        m_beginCapture.Notify();
    }
    void EndCapture() override
    {
        System::CScopedLock lock(m_lock);
        if (!m_capturing.load(std::memory_order_relaxed))
            return;
        m_capturing.store(false, std::memory_order_release);
        m_endCapture.Notify();
    }

    const IConstInfo& GetInfo() const override { return m_info; }
    const IConstInfo& GetInfo() override { return m_info; }
    // The descriptor's write side, for the code that owns the object.
    CInfo& GetWritableInfo() { return m_info; }

protected:
    CValue& GetValueObject() { return m_value; }
    const CValue& GetValueObject() const { return m_value; }
    Core::ILock* GetLock() const { return m_lock; }

private:
    CInfo m_info;
    CValue m_value;
    mutable Provider m_beginCapture;
    mutable Provider m_endCapture;
    std::atomic<bool> m_capturing{false};
    Core::ILock* m_lock;
};

} // namespace Corvel::DataModel

namespace Corvel::DataModel::Objects {

using IConstCaptureParam = TIConstCaptureObject<double, IConstParamInfo>;
using ICaptureParam = TICaptureObject<double, IConstParamInfo>;
using IConstCaptureString = TIConstCaptureObject<const char*, IConstStringInfo>;
using ICaptureString = TICaptureObject<const char*, IConstStringInfo>;
using IConstCaptureCurve = TIConstCaptureObject<const Math::IFunction&, IConstCurveInfo>;
using ICaptureCurve = TICaptureObject<const Math::IFunction&, IConstCurveInfo>;
using IConstCaptureSurface = TIConstCaptureObject<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using ICaptureSurface = TICaptureObject<const Math::IBinaryFunction&, IConstSurfaceInfo>;
using IConstCaptureCustomProperty = TIConstCaptureObject<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;
using ICaptureCustomProperty = TICaptureObject<const IDynamicPropertyValue&, IConstCustomPropertyInfo>;

// Clamps into the descriptor's range read at each set: a NaN becomes the maximum, and with the
// minimum above the maximum every value becomes the maximum. No rounding by type here.
class CCaptureParam : public TCaptureObject<IConstParamInfo, CParamInfo> {
public:
    CCaptureParam() = default;
    void SetStoredValueUnlocked(double value) override;
};

class CCaptureString : public virtual TCaptureObject<IConstStringInfo, CStringInfo> {
public:
    // A null text is taken as "".
    explicit CCaptureString(const char* text = "");
    void SetStoredValueUnlocked(const char* text) override;
    // Stores a copy of an accepted text: the hook of derived string kinds.
    virtual void StoreValue(const char* text);
};

class CCaptureCurve : public virtual TCaptureObject<IConstCurveInfo, CCurveInfo> {
public:
    // Holds function itself (owned or not); null holds a clone of the identity.
    explicit CCaptureCurve(const Math::IFunction* function = nullptr, bool owned = true);
    void SetStoredValueUnlocked(const Math::IFunction& function) override;
};

class CCaptureSurface : public virtual TCaptureObject<IConstSurfaceInfo, CSurfaceInfo> {
public:
    // Holds function itself (owned or not); null keeps the descriptor's default.
    explicit CCaptureSurface(const Math::IBinaryFunction* function = nullptr, bool owned = true);
    void SetStoredValueUnlocked(const Math::IBinaryFunction& function) override;
};

// Sees every value stored into a custom property through its rule, and may adjust it before the
// property keeps it (a context object of the model that created the property).
class ICustomPropertyCompanion {
public:
    virtual void SetInfo(const IConstCustomPropertyInfo& info) = 0;
    virtual void SetValue(IDynamicPropertyValue& value) = 0;
    virtual ~ICustomPropertyCompanion() = default;
};

class ICustomPropertyCompanionFactory {
public:
    // A new companion owned by the caller, or null.
    virtual ICustomPropertyCompanion* CreateCompanion() = 0;
    virtual ~ICustomPropertyCompanionFactory() = default;
};

class CCaptureCustomProperty : public virtual TCaptureObject<IConstCustomPropertyInfo, CCustomPropertyInfo> {
public:
    // The factory is not owned; while no companion exists it is asked for one at each store.
    explicit CCaptureCustomProperty(ICustomPropertyCompanionFactory* companionFactory = nullptr);
    ~CCaptureCustomProperty() override;
    void SetStoredValueUnlocked(const IDynamicPropertyValue& value) override;
    ICustomPropertyCompanion* GetCompanion() const { return m_companion; }

private:
    ICustomPropertyCompanionFactory* m_companionFactory;
    ICustomPropertyCompanion* m_companion = nullptr;
};

} // namespace Corvel::DataModel::Objects

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICaptureParamName, Corvel::Guids::kICaptureParam,
                         Corvel::DataModel::Objects::ICaptureParam);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCaptureParamName, Corvel::Guids::kIConstCaptureParam,
                         Corvel::DataModel::Objects::IConstCaptureParam);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICaptureStringName, Corvel::Guids::kICaptureString,
                         Corvel::DataModel::Objects::ICaptureString);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCaptureStringName, Corvel::Guids::kIConstCaptureString,
                         Corvel::DataModel::Objects::IConstCaptureString);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICaptureCurveName, Corvel::Guids::kICaptureCurve,
                         Corvel::DataModel::Objects::ICaptureCurve);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCaptureCurveName, Corvel::Guids::kIConstCaptureCurve,
                         Corvel::DataModel::Objects::IConstCaptureCurve);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICaptureSurfaceName, Corvel::Guids::kICaptureSurface,
                         Corvel::DataModel::Objects::ICaptureSurface);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCaptureSurfaceName, Corvel::Guids::kIConstCaptureSurface,
                         Corvel::DataModel::Objects::IConstCaptureSurface);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kICaptureCustomPropertyName, Corvel::Guids::kICaptureCustomProperty,
                         Corvel::DataModel::Objects::ICaptureCustomProperty);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstCaptureCustomPropertyName, Corvel::Guids::kIConstCaptureCustomProperty,
                         Corvel::DataModel::Objects::IConstCaptureCustomProperty);
