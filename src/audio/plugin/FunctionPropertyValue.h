#pragma once

// A custom property value holding a whole function: a curve (IFunction) or a surface
// (IBinaryFunction). Copies share the function instead of copying it, compare by identity, and the
// value is stored as a typed object, so that the object registry can build it again by class GUID
// when a preset, a state chunk or the undo history is read back.

#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/RefCount.h"
#include "datamodel/values/DynamicPropertyValue.h"
#include "math/Function.h"

namespace Corvel::Audio::Plugin {

template <class T>
class GenericPropertyValueWrapper : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    GenericPropertyValueWrapper() = default;
    // Holds a clone of function (null holds nothing).
    explicit GenericPropertyValueWrapper(const T* function);
    // Shares the other's function.
    GenericPropertyValueWrapper(const GenericPropertyValueWrapper& other);
    GenericPropertyValueWrapper& operator=(const GenericPropertyValueWrapper&) = delete;
    ~GenericPropertyValueWrapper() override;

    // Takes ownership of function (null allowed); the function held before is released.
    void SetFunction(T* function);
    const T* GetFunction() const { return m_holder ? m_holder->Get() : nullptr; }

    // The wrapper's class GUID answers the wrapper, the function's interface GUID the function.
    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override;

    IDynamicPropertyValue* Clone() const override { return new GenericPropertyValueWrapper(*this); }
    // The same function object (or both empty): equal but distinct functions are not equal.
    bool IsEqual(const IDynamicPropertyValue& other) const override;

    // The function (or a null object) as the typed entry "object".
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // True when the entry "object" was read. An incremental entry without a "type" record
    // updates a copy of the function held; nothing read from a full stream leaves the value empty.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

private:
    using Holder = Core::MTRefCountItem<T*, Core::OwnedPtr<T>>;
    Holder* m_holder = nullptr;
};

using CFunctionPropertyValue = GenericPropertyValueWrapper<Math::IFunction>;
using CBinaryFunctionPropertyValue = GenericPropertyValueWrapper<Math::IBinaryFunction>;

extern template class GenericPropertyValueWrapper<Math::IFunction>;
extern template class GenericPropertyValueWrapper<Math::IBinaryFunction>;

} // namespace Corvel::Audio::Plugin

CORVEL_DECLARE_GUID(Corvel::Guids::kGenericPropertyValueWrapperIFunction,
                    Corvel::Audio::Plugin::GenericPropertyValueWrapper<Corvel::Math::IFunction>);
CORVEL_DECLARE_GUID(Corvel::Guids::kGenericPropertyValueWrapperIBinaryFunction,
                    Corvel::Audio::Plugin::GenericPropertyValueWrapper<Corvel::Math::IBinaryFunction>);
