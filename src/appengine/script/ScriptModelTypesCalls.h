#pragma once

// How the model types bind their operations: natively (methods called on the proxy, the casts and
// conversions as functions taking the object last), or through AngelScript's generic interface, one
// wrapper per operation generated from the same native operation, so that both forms behave alike.
// The proxies use no virtual inheritance: a method pointer of a base proxy is called on the same
// address as the derived proxy's.

#include "appengine/script/ScriptObjectsHolder.h"

#include <angelscript.h>
#include <angelscript/scripthandle.h>

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace Corvel::AppEngine::ScriptCalls {

// An argument read from the generic interface by its native type.
template <class T>
struct TGenericArgument;
template <>
struct TGenericArgument<double> {
    static double Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index) { return call->GetArgDouble(index); }
};
template <>
struct TGenericArgument<bool> {
    static bool Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index) { return call->GetArgByte(index) != 0; }
};
template <>
struct TGenericArgument<unsigned> {
    static unsigned Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index) { return call->GetArgDWord(index); }
};
template <class T>
struct TGenericArgument<T&> {
    static T& Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index)
    {
        return *static_cast<T*>(call->GetArgAddress(index));
    }
};
// A handle: the generic interface gives the object's address, and (as with the native conventions)
// the reference that comes with it belongs to the operation.
template <class T>
struct TGenericArgument<T*> {
    static T* Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index)
    {
        return static_cast<T*>(call->GetArgAddress(index));
    }
};

inline void SetGenericReturn(AngelScript::asIScriptGeneric* call, double value) { call->SetReturnDouble(value); }
inline void SetGenericReturn(AngelScript::asIScriptGeneric* call, bool value) { call->SetReturnByte(value ? 1 : 0); }
// Copied into the return location.
inline void SetGenericReturn(AngelScript::asIScriptGeneric* call, std::string value) { call->SetReturnObject(&value); }
// "ref@": the handle object is copied into the return location, with the reference it holds.
inline void SetGenericReturn(AngelScript::asIScriptGeneric* call, AngelScript::CScriptHandle value)
{
    call->SetReturnObject(&value);
}
// A reference return.
template <class T>
void SetGenericReturn(AngelScript::asIScriptGeneric* call, T& value)
{
    call->SetReturnAddress(const_cast<std::remove_const_t<T>*>(&value));
}
// A handle return whose reference the native operation added already (SetReturnAddress adds none).
template <class T>
void SetGenericReturn(AngelScript::asIScriptGeneric* call, T* value)
{
    call->SetReturnAddress(const_cast<std::remove_const_t<T>*>(value));
}

template <class R, class Invoke>
void InvokeGeneric(AngelScript::asIScriptGeneric* call, Invoke&& invoke)
{
    if constexpr (std::is_void_v<R>)
        invoke();
    else
        SetGenericReturn(call, static_cast<R>(invoke()));
}

template <class F>
struct TCallTraits;

template <class C, class R, class... A>
struct TCallTraits<R (C::*)(A...)> {
    template <auto M, std::size_t... I>
    static void Call(AngelScript::asIScriptGeneric* call, std::index_sequence<I...>)
    {
        C* self = static_cast<C*>(call->GetObject());
        InvokeGeneric<R>(call, [&]() -> decltype(auto) { return (self->*M)(TGenericArgument<A>::Get(call, I)...); });
    }
    template <auto M>
    static void Generic(AngelScript::asIScriptGeneric* call)
    {
        Call<M>(call, std::index_sequence_for<A...>{});
    }
};

template <class C, class R, class... A>
struct TCallTraits<R (C::*)(A...) const> {
    template <auto M, std::size_t... I>
    static void Call(AngelScript::asIScriptGeneric* call, std::index_sequence<I...>)
    {
        const C* self = static_cast<const C*>(call->GetObject());
        InvokeGeneric<R>(call, [&]() -> decltype(auto) { return (self->*M)(TGenericArgument<A>::Get(call, I)...); });
    }
    template <auto M>
    static void Generic(AngelScript::asIScriptGeneric* call)
    {
        Call<M>(call, std::index_sequence_for<A...>{});
    }
};

// A function taking the object as its only (last) argument.
template <class C, class R>
struct TCallTraits<R (*)(C*)> {
    template <auto F>
    static void Generic(AngelScript::asIScriptGeneric* call)
    {
        C* self = static_cast<C*>(call->GetObject());
        InvokeGeneric<R>(call, [&]() -> decltype(auto) { return F(self); });
    }
};

template <auto F>
void GenericCall(AngelScript::asIScriptGeneric* call)
{
    TCallTraits<decltype(F)>::template Generic<F>(call);
}

// Registers the operations of one type in the engine's current default namespace, natively or
// generically as UsesGenericScriptCalls says when it is made. Results are not looked at (a type
// registered twice keeps its first registration).
class CTypeRegistrar {
public:
    CTypeRegistrar(AngelScript::asIScriptEngine* engine, const char* typeName, bool generic)
        : m_engine(engine), m_type(typeName), m_generic(generic)
    {
    }

    AngelScript::asIScriptEngine* GetEngine() const { return m_engine; }
    const char* GetTypeName() const { return m_type; }

    void ReferenceType() { m_engine->RegisterObjectType(m_type, 0, AngelScript::asOBJ_REF); }

    template <auto M>
    void Method(const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterObjectMethod(m_type, declaration, AngelScript::asFUNCTION(GenericCall<M>),
                                           AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterObjectMethod(m_type, declaration, AngelScript::asSMethodPtr<sizeof(M)>::Convert(M),
                                           AngelScript::asCALL_THISCALL);
    }

    template <auto F>
    void ObjectLastFunction(const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterObjectMethod(m_type, declaration, AngelScript::asFUNCTION(GenericCall<F>),
                                           AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterObjectMethod(m_type, declaration, AngelScript::asFUNCTION(F),
                                           AngelScript::asCALL_CDECL_OBJLAST);
    }

    template <auto M>
    void Behaviour(AngelScript::asEBehaviours behaviour, const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterObjectBehaviour(m_type, behaviour, declaration, AngelScript::asFUNCTION(GenericCall<M>),
                                              AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterObjectBehaviour(m_type, behaviour, declaration,
                                              AngelScript::asSMethodPtr<sizeof(M)>::Convert(M),
                                              AngelScript::asCALL_THISCALL);
    }

private:
    AngelScript::asIScriptEngine* m_engine;
    const char* m_type;
    bool m_generic;
};

// The frame of every registration function: with an engine, switches to nameSpace, declares the
// kind on typeName (the kind's default name for null; named tells which) and restores the default
// namespace. False only without an engine.
using KindDeclaration = std::function<void(CTypeRegistrar& type, bool named)>;
bool RegisterKind(AngelScript::asIScriptEngine* engine, const char* nameSpace, const char* typeName,
                  ScriptObjectKind kind, const KindDeclaration& declare);

// What every type starts with: the reference type, its ADDREF and RELEASE on the holder, and for a
// named type the cast to "Zq::Object".
void DeclareObjectType(CTypeRegistrar& type, bool named);
// The implicit cast to a base type: the same proxy, one reference more.
void DeclareCastTo(CTypeRegistrar& type, const char* declaration);

} // namespace Corvel::AppEngine::ScriptCalls
