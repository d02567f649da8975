#pragma once

// Value wrappers: a plain getter (and setter) of any object shown as a model object, so that
// skins and bindings use it like any parameter. Nothing is cached: every read calls the getter,
// every write the setter, on the calling thread.

#include "core/events/Capture.h"
#include "datamodel/values/CaptureObjects.h"

#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>

namespace Corvel::DataModel {

namespace Detail {

// From the source's type to the model value, and back.
template <class TModel, class TSource>
TModel ToModelValue(const TSource& value)
{
    if constexpr (std::is_same_v<TModel, double> && std::is_same_v<std::remove_cvref_t<TSource>, bool>)
        return value ? 1.0 : 0.0;
    else
        return static_cast<TModel>(value);
}

template <class TSource, class TModel>
TSource ToSourceValue(TModel value)
{
    using S = std::remove_cvref_t<TSource>;
    if constexpr (std::is_same_v<TModel, double> && std::is_same_v<S, bool>) {
        return value != 0.0 && !std::isnan(value); // NaN counts as false
    } else if constexpr (std::is_same_v<TModel, double> && std::is_integral_v<S>) {
        // Toward zero, range-checked first: NaN gives 0, out of range the nearest end.
        if (std::isnan(value))
            return 0;
        double truncated = std::trunc(value);
        if (truncated <= static_cast<double>(std::numeric_limits<S>::min()))
            return std::numeric_limits<S>::min();
        if (truncated >= static_cast<double>(std::numeric_limits<S>::max()))
            return std::numeric_limits<S>::max();
        return static_cast<S>(truncated);
    } else {
        return static_cast<S>(value);
    }
}

template <class TConstInfo>
struct TInfoClassOf;
template <>
struct TInfoClassOf<Objects::IConstParamInfo> {
    using Type = Objects::CParamInfo;
};
template <>
struct TInfoClassOf<Objects::IConstStringInfo> {
    using Type = Objects::CStringInfo;
};

// Parameter descriptors of wrappers start as a real-valued 0..0 range; texts start empty.
template <class TInfo>
TInfo* NewWrapperInfo()
{
    if constexpr (std::is_same_v<TInfo, Objects::CParamInfo>)
        return new TInfo(kParamTypeReal, 0.0, 0.0, 0.0);
    else
        return new TInfo();
}

} // namespace Detail

template <class TObject, class TConstInfo, class TInfo, class TGet>
class TConstCaptureValueWrapper : public virtual TIConstCaptureObject<typename TCaptureKind<TConstInfo>::Value, TConstInfo> {
public:
    using T = typename TCaptureKind<TConstInfo>::Value;
    using Getter = std::function<TGet(TObject*)>;

    // Without a provider (or capture) the wrapper makes its own. The object may be null.
    TConstCaptureValueWrapper(TObject* object, Getter getter, Core::IEventProvider* valueChangedProvider = nullptr,
                              Core::IConstCapture* capture = nullptr)
        : m_info(Detail::NewWrapperInfo<TInfo>()), m_object(object), m_getter(std::move(getter))
    {
        if (!valueChangedProvider) {
            m_ownProvider = new Core::CEventProvider();
            valueChangedProvider = m_ownProvider;
        }
        if (!capture) {
            m_ownCapture = new Core::CCapture();
            capture = m_ownCapture;
        }
        m_valueChanged = valueChangedProvider;
        m_capture = capture;
    }
    ~TConstCaptureValueWrapper() override
    {
        delete m_ownCapture;
        delete m_ownProvider;
        delete m_info;
    }
    TConstCaptureValueWrapper(const TConstCaptureValueWrapper&) = delete;
    TConstCaptureValueWrapper& operator=(const TConstCaptureValueWrapper&) = delete;

    Core::IEventProvider& GetValueChangedEventProvider() const override { return *m_valueChanged; }
    // The getter's value, or the descriptor's default without an object.
    T GetValue() const override
    {
        if (!m_object || !m_getter)
            return m_info->GetDefaultValue();
        return Detail::ToModelValue<T>(m_getter(m_object));
    }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_capture->GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_capture->GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_capture->IsCapturing(); }
    const TConstInfo& GetInfo() const override { return *m_info; }
    const TConstInfo& GetInfo() override { return *m_info; }
    // The descriptor, for the creator.
    TInfo& GetWritableInfo() { return *m_info; }

protected:
    TObject* GetObject() const { return m_object; }
    Core::CEventProvider* GetOwnProvider() const { return m_ownProvider; }
    Core::CCapture* GetOwnCapture() const { return m_ownCapture; }

private:
    TInfo* m_info;
    TObject* m_object;
    Getter m_getter;
    Core::IEventProvider* m_valueChanged = nullptr;
    Core::IConstCapture* m_capture = nullptr;
    Core::CEventProvider* m_ownProvider = nullptr;
    Core::CCapture* m_ownCapture = nullptr;
};

template <class TObject, class TConstInfo, class TInfo, class TGet, class TSet>
class TCaptureValueWrapper : public virtual TICaptureObject<typename TCaptureKind<TConstInfo>::Value, TConstInfo>,
                             public TConstCaptureValueWrapper<TObject, TConstInfo, TInfo, TGet> {
public:
    using Base = TConstCaptureValueWrapper<TObject, TConstInfo, TInfo, TGet>;
    using T = typename Base::T;
    using Setter = std::function<void(TObject*, TSet)>;

    TCaptureValueWrapper(TObject* object, typename Base::Getter getter, Setter setter,
                         Core::IEventProvider* valueChangedProvider = nullptr, Core::ICapture* capture = nullptr)
        : Base(object, std::move(getter), valueChangedProvider, capture), m_setter(std::move(setter)),
          m_captureTarget(capture ? capture : static_cast<Core::ICapture*>(this->GetOwnCapture()))
    {
    }

    // Nothing is compared: writing the current value notifies again (with the wrapper's own
    // provider; a given provider is the source's to notify). The range is not applied.
    void SetValue(T value) override
    {
        if (this->GetObject() && m_setter)
            m_setter(this->GetObject(), Detail::ToSourceValue<TSet>(value));
        if (Core::CEventProvider* provider = this->GetOwnProvider())
            provider->Notify();
    }
    void BeginCapture() override { m_captureTarget->BeginCapture(); }
    void EndCapture() override { m_captureTarget->EndCapture(); }

private:
    Setter m_setter;
    Core::ICapture* m_captureTarget;
};

// One int member of a structure the object hands out by value (a size, a point, an offset).
// Without the structure's or the member's getter, reads give the descriptor's default.
template <class TObject, class TConstInfo, class TInfo, class TStruct>
class TConstCaptureValueSubStructWrapper : public TConstCaptureValueWrapper<TObject, TConstInfo, TInfo, int> {
public:
    using Base = TConstCaptureValueWrapper<TObject, TConstInfo, TInfo, int>;
    using StructGetter = std::function<TStruct(TObject*)>;
    using MemberGetter = std::function<int(const TStruct&)>;

    TConstCaptureValueSubStructWrapper(TObject* object, StructGetter structGetter, MemberGetter memberGetter,
                                       Core::IEventProvider* valueChangedProvider = nullptr,
                                       Core::IConstCapture* capture = nullptr)
        : Base(object, Compose(std::move(structGetter), std::move(memberGetter)), valueChangedProvider, capture)
    {
    }

    static typename Base::Getter Compose(StructGetter structGetter, MemberGetter memberGetter)
    {
        if (!structGetter || !memberGetter)
            return {};
        return [structGetter, memberGetter](TObject* object) { return memberGetter(structGetter(object)); };
    }
};

// The writable variant: a write reads the whole structure, changes the one member and writes the
// whole structure back, so the other members stay as they are. Without any of the four
// accessors writes change nothing (but still notify the wrapper's own provider).
template <class TObject, class TConstInfo, class TInfo, class TStruct>
class TCaptureValueSubStructWrapper : public TCaptureValueWrapper<TObject, TConstInfo, TInfo, int, int> {
public:
    using Base = TCaptureValueWrapper<TObject, TConstInfo, TInfo, int, int>;
    using StructGetter = std::function<TStruct(TObject*)>;
    using StructSetter = std::function<void(TObject*, const TStruct&)>;
    using MemberGetter = std::function<int(const TStruct&)>;
    using MemberSetter = std::function<void(TStruct&, int)>;

    TCaptureValueSubStructWrapper(TObject* object, StructGetter structGetter, StructSetter structSetter, MemberGetter memberGetter,
                                  MemberSetter memberSetter, Core::IEventProvider* valueChangedProvider = nullptr,
                                  Core::ICapture* capture = nullptr)
        : Base(object, TConstCaptureValueSubStructWrapper<TObject, TConstInfo, TInfo, TStruct>::Compose(structGetter, memberGetter),
               Write(structGetter, std::move(structSetter), std::move(memberSetter)), valueChangedProvider, capture)
    {
    }

private:
    static typename Base::Setter Write(StructGetter structGetter, StructSetter structSetter, MemberSetter memberSetter)
    {
        if (!structGetter || !structSetter || !memberSetter)
            return {};
        return [structGetter, structSetter, memberSetter](TObject* object, int value) {
            TStruct whole = structGetter(object);
            memberSetter(whole, value);
            structSetter(object, whole);
        };
    }
};

// A read-only wrapper with a copy of info as descriptor; the caller owns the result.
template <class TObject, class TConstInfo, class Getter>
auto CreateConstCaptureValueWrapper(TObject* object, const TConstInfo& info, Getter getter,
                                    Core::IEventProvider* valueChangedProvider = nullptr, Core::IConstCapture* capture = nullptr)
    -> TIConstCaptureObject<typename TCaptureKind<TConstInfo>::Value, TConstInfo>*
{
    using TGet = std::remove_cvref_t<std::invoke_result_t<Getter, TObject*>>;
    using TInfo = typename Detail::TInfoClassOf<TConstInfo>::Type;
    auto* wrapper = new TConstCaptureValueWrapper<TObject, TConstInfo, TInfo, TGet>(
        object, [getter](TObject* o) { return std::invoke(getter, o); }, valueChangedProvider, capture);
    wrapper->GetWritableInfo().CopyFrom(info);
    return wrapper;
}

// A writable wrapper with a copy of info as descriptor; the caller owns the result.
template <class TObject, class TConstInfo, class Getter, class Setter>
auto CreateCaptureValueWrapper(TObject* object, const TConstInfo& info, Getter getter, Setter setter,
                               Core::IEventProvider* valueChangedProvider = nullptr, Core::ICapture* capture = nullptr)
    -> TICaptureObject<typename TCaptureKind<TConstInfo>::Value, TConstInfo>*
{
    using TGet = std::remove_cvref_t<std::invoke_result_t<Getter, TObject*>>;
    using TInfo = typename Detail::TInfoClassOf<TConstInfo>::Type;
    auto* wrapper = new TCaptureValueWrapper<TObject, TConstInfo, TInfo, TGet, TGet>(
        object, [getter](TObject* o) { return std::invoke(getter, o); },
        [setter](TObject* o, TGet value) { std::invoke(setter, o, value); }, valueChangedProvider, capture);
    wrapper->GetWritableInfo().CopyFrom(info);
    return wrapper;
}

} // namespace Corvel::DataModel
