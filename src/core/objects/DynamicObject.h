#pragma once

// Dynamic objects: bags of interface implementations keyed by interface GUID, so that code that
// knows an object only by identifier can ask for the interface it needs and get null when the
// object does not offer it.

#include "core/containers/Containers.h"
#include "core/events/Events.h"
#include "core/text/Hash.h"
#include "core/objects/ObjectRegistry.h"
#include "core/objects/Ownership.h"

#include <type_traits>
#include <utility>

namespace Corvel::Containers {

// Iterators over objects, created on demand and deleted by the caller. They report done until
// First is called and must not be used across a change of what they walk.
template <class T>
class IConstIterator {
public:
    virtual bool IsDone() const = 0;
    virtual void MoveToEnd() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual const T* GetValue() const = 0;
    virtual ~IConstIterator() = default;
};

template <class T>
class IIterator : public IConstIterator<T> {
public:
    using IConstIterator<T>::GetValue;
    virtual T* GetValue() = 0;
};

} // namespace Corvel::Containers

namespace Corvel::Runtime {

class IDynamicObject {
public:
    // The implementation registered for interfaceId, null when there is none. The result points
    // to the interface that the GUID names.
    virtual const void* GetInterface(const char* interfaceId) const = 0;
    virtual void* GetInterface(const char* interfaceId) = 0;
    virtual ~IDynamicObject() = default;
};

class CDynamicObject : public IDynamicObject {
public:
    CDynamicObject();
    // Sized for about expectedInterfaces implementations.
    explicit CDynamicObject(int expectedInterfaces);
    ~CDynamicObject() override;
    CDynamicObject(const CDynamicObject&) = delete;
    CDynamicObject& operator=(const CDynamicObject&) = delete;

    // Takes the holder (a TOwnership of the interface type). When interfaceId is already present
    // the holder is destroyed at once, deleting an owned implementation, and the result is false;
    // so it is when the entry cannot be made, with the exception passed on.
    bool AddInterface(Core::IVoid* holder, const char* interfaceId);

    // Interface must be named explicitly: the stored pointer is read back as that interface.
    // An owned implementation is deleted also when it cannot be added (a refused id, no memory).
    template <class Interface>
    bool AddInterface(std::type_identity_t<Interface>* implementation, bool owned, const char* interfaceId)
    {
        Core::TOwnership<Interface> held(implementation, owned ? 1 : 0);
        auto* holder = new Core::TOwnership<Interface>(std::move(held));
        return AddInterface(holder, interfaceId);
    }
    template <class Interface>
    bool AddInterface(std::type_identity_t<Interface>* implementation, bool owned)
    {
        return AddInterface<Interface>(implementation, owned, TGuidOf<Interface>::Get());
    }

    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;

private:
    Core::TCharKeyMap<Core::IVoid*> m_interfaces;
};

// Factories that hand out objects by name rather than by class (metadata items, collection
// items).
class INamedObjectsFactory {
public:
    // A new object giving access to the item called name through interfaceId, or null. extra is
    // passed through. The caller destroys the result.
    virtual void* CreateObject(const char* name, const char* interfaceId, void* extra) = 0;
    // Deletes an object that CreateObject gave out for interfaceId; true when this factory
    // serves that interface.
    virtual bool DestroyObject(void* object, const char* interfaceId) = 0;
    // A new iterator over the item names (deleted by the caller), or null.
    virtual Containers::IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual ~INamedObjectsFactory() = default;
};

class IClonableNamedObjectsFactory : public virtual INamedObjectsFactory {
public:
    virtual IClonableNamedObjectsFactory* Clone() const = 0;
};

} // namespace Corvel::Runtime

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIDynamicObjectName, Corvel::Guids::kIDynamicObject,
                         Corvel::Runtime::IDynamicObject);
CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIEventProviderName, Corvel::Guids::kIEventProvider,
                         Corvel::Core::IEventProvider);
