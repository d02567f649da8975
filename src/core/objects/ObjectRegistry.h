#pragma once

// Creation of objects by (class GUID, interface GUID).
//
// A creatable class declares its GUID once, at global scope, next to its declaration:
//     CORVEL_DECLARE_GUID(Corvel::Guids::kCConstant, Corvel::Math::CConstant);
// and registers itself, also at global scope, in exactly one .cpp of its module:
//     CORVEL_REGISTER_CLASS(Corvel::Math::CConstant, Corvel::Math::IConstant);
// The registration is a static object initialised while the module loads; modules are linked as
// object libraries, so no registration is dropped by the linker.
// GUID texts are compared byte for byte: take them from core/ClassIds.h, never retype them.

#include "core/objects/ClassIds.h"
#include "core/text/Hash.h"

#include <cstring>
#include <type_traits>

namespace Corvel::Runtime {

class IObjectFactory {
public:
    // A new object of classId, as a pointer to the interface interfaceId; null when this factory
    // does not serve the pair. The caller owns the object.
    virtual void* CreateInstance(const char* classId, const char* interfaceId) = 0;
    virtual ~IObjectFactory() = default;
};

// The GUID of a class or interface, given by CORVEL_DECLARE_GUID. There is deliberately no
// general definition: creating or registering a type without a GUID does not compile.
template <class T>
struct TGuidOf;

// The run-time type name of an interface, given by CORVEL_DECLARE_TYPE_INFO.
template <class T>
struct TTypeNameOf;

bool RegisterObjectFactory(const char* classId, const char* interfaceId, IObjectFactory* factory);
// A new object (owned by the caller) as the requested interface, or null.
void* CreateObject(const char* classId, const char* interfaceId);
bool IsObjectRegistered(const char* classId, const char* interfaceId);

namespace Detail {
inline bool SameGuid(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}
} // namespace Detail

// The factory of one pair. char, float and double (class and interface alike) are created as a
// zero value.
template <class Class, class Interface>
class TObjectFactory : public virtual IObjectFactory {
    static_assert(std::is_convertible_v<Class*, Interface*>, "the class must implement the interface");
    static_assert(std::is_same_v<Class, Interface> || std::has_virtual_destructor_v<Interface>,
                  "objects are deleted through the interface");

public:
    void* CreateInstance(const char* classId, const char* interfaceId) override
    {
        if (!Detail::SameGuid(classId, TGuidOf<Class>::Get()) ||
            !Detail::SameGuid(interfaceId, TGuidOf<Interface>::Get()))
            return nullptr;
        Interface* object = new Class();
        return object;
    }

    // Deletes an object handed out as interfaceId; a foreign interface is refused untouched.
    virtual bool DestroyInstance(const char* interfaceId, void* object)
    {
        if (!Detail::SameGuid(interfaceId, TGuidOf<Interface>::Get()))
            return false;
        delete static_cast<Interface*>(object);
        return true;
    }
};

// The one factory of a pair and its registration at load time.
template <class Class, class Interface>
class TStaticFactory {
public:
    static TObjectFactory<Class, Interface>& GetFactory()
    {
        static TObjectFactory<Class, Interface> factory;
        return factory;
    }

    // False when another factory had taken the pair first.
    static const bool registered;
};

template <class Class, class Interface>
const bool TStaticFactory<Class, Interface>::registered =
    RegisterObjectFactory(TGuidOf<Class>::Get(), TGuidOf<Interface>::Get(),
                          &TStaticFactory<Class, Interface>::GetFactory());

// The module's registry: a hashed map from "classId-interfaceId" to the factory of the pair.
// Registrations happen on the loader's thread before any other thread exists; afterwards the
// map is only read, so lookups need no lock.
class CObjectsFactory : public virtual IObjectFactory {
public:
    CObjectsFactory();
    CObjectsFactory(const CObjectsFactory&) = delete;
    CObjectsFactory& operator=(const CObjectsFactory&) = delete;
    ~CObjectsFactory() override;

    // The module's one registry, built on first use whatever order static initialisers run in.
    static CObjectsFactory& GetInstance();

    // The first registration of a pair wins; a later one returns false. The factory is not owned.
    bool Register(const char* classId, const char* interfaceId, IObjectFactory* factory);
    void* CreateInstance(const char* classId, const char* interfaceId) override;
    bool IsRegistered(const char* classId, const char* interfaceId) const;

private:
    Core::TCharKeyMap<IObjectFactory*> m_factories;
};

// A name and a GUID for an interface that dynamic objects are asked for at run time.
class IRTTypeInfo {
public:
    virtual const char* GetTypeName() const = 0;
    virtual const char* GetTypeId() const = 0;
    virtual ~IRTTypeInfo() = default;
};

// One instance per interface: two type infos describe the same interface exactly when they are
// the same object.
template <class Interface>
class TTypeInfo : public IRTTypeInfo {
public:
    static const TTypeInfo* GetInstance()
    {
        static const TTypeInfo instance;
        return &instance;
    }

    const char* GetTypeName() const override { return TTypeNameOf<Interface>::Get(); }
    const char* GetTypeId() const override { return TGuidOf<Interface>::Get(); }

private:
    TTypeInfo() = default;
};

} // namespace Corvel::Runtime

// Gives a type its GUID text. Use at global scope; the type may contain commas.
#define CORVEL_DECLARE_GUID(guid, ...)                                                              \
    template <>                                                                                     \
    struct Corvel::Runtime::TGuidOf<__VA_ARGS__> {                                                  \
        static constexpr const char* Get() noexcept { return guid; }                                \
    }

// Gives an interface its run-time type name and GUID. Use at global scope.
#define CORVEL_DECLARE_TYPE_INFO(name, guid, ...)                                                   \
    CORVEL_DECLARE_GUID(guid, __VA_ARGS__);                                                         \
    template <>                                                                                     \
    struct Corvel::Runtime::TTypeNameOf<__VA_ARGS__> {                                              \
        static constexpr const char* Get() noexcept { return name; }                                \
    }

// Registers (Class, Interface) when the module loads. Use at global scope, once per pair, in the
// class's .cpp.
#define CORVEL_REGISTER_CLASS(Class, Interface) template class Corvel::Runtime::TStaticFactory<Class, Interface>

// The plain values that serialized data may hold by type.
CORVEL_DECLARE_GUID(Corvel::Guids::kChar, char);
CORVEL_DECLARE_GUID(Corvel::Guids::kFloat, float);
CORVEL_DECLARE_GUID(Corvel::Guids::kDouble, double);
