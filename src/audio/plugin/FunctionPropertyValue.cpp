/*
 * Implements a property value that shares one function object between its copies through a
 * reference-counted holder. Cloning a value adds a reference, and replacing or reading back a
 * function gives this value a new holder, so other copies keep the old one. Equality compares
 * holders, which makes it a test of sharing and not of content. The template bodies live here and
 * are instantiated at the end for the two supported function interfaces.
 */
#include "audio/plugin/FunctionPropertyValue.h"

#include "serialization/TypeSerializers.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

namespace {

// A null id matches nothing. The comparison is case-sensitive, so a GUID must be spelled with the
// same letter case as the declared one.
bool IsFunctionValueId(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

template <class T>
GenericPropertyValueWrapper<T>::GenericPropertyValueWrapper(const T* function)
{
    if (function)
        m_holder = new Holder(function->Clone());
}

template <class T>
GenericPropertyValueWrapper<T>::GenericPropertyValueWrapper(const GenericPropertyValueWrapper& other)
    : IDynamicObject(), ISerialize(), IDeSerialize(), ISerializable(), ITypeSerializable(), IDynamicPropertyValue(),
      m_holder(other.m_holder)
{
    if (m_holder)
        m_holder->AddRef();
}

template <class T>
GenericPropertyValueWrapper<T>::~GenericPropertyValueWrapper()
{
    if (m_holder)
        m_holder->Release();
}

// The function must not already belong to a holder, since the new one would become its second
// owner. Only this value moves to the new holder; copies that share the previous one keep it alive
// until the last of them releases it.
template <class T>
void GenericPropertyValueWrapper<T>::SetFunction(T* function)
{
    Holder* previous = m_holder;
    m_holder = function ? new Holder(function) : nullptr;
    if (previous)
        previous->Release();
}

template <class T>
const void* GenericPropertyValueWrapper<T>::GetInterface(const char* interfaceId) const
{
    if (IsFunctionValueId(interfaceId, Runtime::TGuidOf<GenericPropertyValueWrapper>::Get()))
        return this;
    if (IsFunctionValueId(interfaceId, Runtime::TGuidOf<T>::Get()))
        return GetFunction();
    return nullptr;
}

template <class T>
void* GenericPropertyValueWrapper<T>::GetInterface(const char* interfaceId)
{
    if (IsFunctionValueId(interfaceId, Runtime::TGuidOf<GenericPropertyValueWrapper>::Get()))
        return this;
    if (IsFunctionValueId(interfaceId, Runtime::TGuidOf<T>::Get()))
        return m_holder ? m_holder->Get() : nullptr;
    return nullptr;
}

template <class T>
const char* GenericPropertyValueWrapper<T>::GetTypeID() const
{
    return Runtime::TGuidOf<GenericPropertyValueWrapper>::Get();
}

// A value of another class, or a wrapper of the other function interface, answers null here and is
// unequal. A Clone() of this value is equal, but a wrapper built from GetFunction() holds a clone
// of its own and is not.
template <class T>
bool GenericPropertyValueWrapper<T>::IsEqual(const IDynamicPropertyValue& other) const
{
    const void* same = other.GetInterface(Runtime::TGuidOf<GenericPropertyValueWrapper>::Get());
    if (!same)
        return false;
    return static_cast<const GenericPropertyValueWrapper*>(same)->m_holder == m_holder;
}

template <class T>
bool GenericPropertyValueWrapper<T>::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const Serialization::CTypeSerializer serializer(GetFunction());
    return stream.WriteObject("object", serializer);
}

template <class T>
bool GenericPropertyValueWrapper<T>::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // A first pass over the entry only learns its kind. Without a type record it can just update
    // an existing object, so a clone of the held function is offered as the target; the held one
    // may be shared with other values and must not change.
    Serialization::CTypeDeSerializerTester tester;
    stream.ReadObject("object", tester);
    T* copy = nullptr;
    if (tester.WasRead() && tester.IsIncremental() && !tester.HasType() && m_holder)
        copy = m_holder->Get()->Clone();

    T* target = copy;
    Serialization::TRuntimeDeSerializer<T> reader(&target);
    const bool read = stream.ReadObject("object", reader);
    T* result = read || stream.IsIncremental() ? target : nullptr;
    // The reader may have put a different object in target, or the result may be null; the clone
    // then has no other owner and is deleted here.
    if (copy && result != copy)
        delete copy;
    SetFunction(result);
    return read;
}

// Another function interface needs its own instantiation here, beside the extern declaration and
// GUID in the header, or its users fail to link.
template class GenericPropertyValueWrapper<Math::IFunction>;
template class GenericPropertyValueWrapper<Math::IBinaryFunction>;

} // namespace Corvel::Audio::Plugin

CORVEL_REGISTER_CLASS(Corvel::Audio::Plugin::GenericPropertyValueWrapper<Corvel::Math::IFunction>,
                      Corvel::DataModel::Objects::IDynamicPropertyValue);
CORVEL_REGISTER_CLASS(Corvel::Audio::Plugin::GenericPropertyValueWrapper<Corvel::Math::IBinaryFunction>,
                      Corvel::DataModel::Objects::IDynamicPropertyValue);
