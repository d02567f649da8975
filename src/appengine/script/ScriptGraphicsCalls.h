#pragma once

// How the graphics binding registers its operations: each is one plain function (the object first
// for methods), registered natively or through a wrapper of AngelScript's generic interface made
// from the same function, so that both conventions run the same code.

#include <angelscript.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace Corvel::AppEngine::ScriptGraphics {

// A value type of the binding: two doubles, returned in registers by the native convention.
struct CScriptXY {
    double x = 0.0;
    double y = 0.0;
};

struct CScriptRectangle {
    CScriptXY origin;
    CScriptXY size;
};

template <class T>
struct TGraphicsArgument;
template <>
struct TGraphicsArgument<double> {
    static double Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index) { return call->GetArgDouble(index); }
};
// Enums and int.
template <>
struct TGraphicsArgument<int> {
    static int Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index)
    {
        return static_cast<int>(call->GetArgDWord(index));
    }
};
// A reference (to a string or a bitmap): its address, which a native call receives alike.
template <class T>
struct TGraphicsArgument<const T*> {
    static const T* Get(AngelScript::asIScriptGeneric* call, AngelScript::asUINT index)
    {
        return static_cast<const T*>(call->GetArgAddress(index));
    }
};

inline void SetGraphicsReturn(AngelScript::asIScriptGeneric* call, bool value) { call->SetReturnByte(value ? 1 : 0); }
inline void SetGraphicsReturn(AngelScript::asIScriptGeneric* call, int value)
{
    call->SetReturnDWord(static_cast<AngelScript::asDWORD>(value));
}
inline void SetGraphicsReturn(AngelScript::asIScriptGeneric* call, CScriptXY value) { call->SetReturnObject(&value); }
inline void SetGraphicsReturn(AngelScript::asIScriptGeneric* call, CScriptRectangle value) { call->SetReturnObject(&value); }
// A handle whose reference the function added, or a reference: the address as it is.
template <class T>
void SetGraphicsReturn(AngelScript::asIScriptGeneric* call, T* value)
{
    call->SetReturnAddress(value);
}

template <class R, class Invoke>
void InvokeGraphicsCall(AngelScript::asIScriptGeneric* call, Invoke&& invoke)
{
    if constexpr (std::is_void_v<R>)
        invoke();
    else
        SetGraphicsReturn(call, invoke());
}

template <class F>
struct TGraphicsCallTraits;

template <class R, class... A>
struct TGraphicsCallTraits<R (*)(A...)> {
    template <auto F, std::size_t... I>
    static void Function(AngelScript::asIScriptGeneric* call, std::index_sequence<I...>)
    {
        InvokeGraphicsCall<R>(call, [&]() { return F(TGraphicsArgument<A>::Get(call, I)...); });
    }
    static constexpr std::size_t kArguments = sizeof...(A);
};

template <class F>
struct TGraphicsMethodTraits;

template <class R, class C, class... A>
struct TGraphicsMethodTraits<R (*)(C*, A...)> {
    template <auto F, std::size_t... I>
    static void Method(AngelScript::asIScriptGeneric* call, std::index_sequence<I...>)
    {
        C* self = static_cast<C*>(call->GetObject());
        InvokeGraphicsCall<R>(call, [&]() { return F(self, TGraphicsArgument<A>::Get(call, I)...); });
    }
    static constexpr std::size_t kArguments = sizeof...(A);
};

template <auto F>
void GenericGraphicsFunction(AngelScript::asIScriptGeneric* call)
{
    using Traits = TGraphicsCallTraits<decltype(F)>;
    Traits::template Function<F>(call, std::make_index_sequence<Traits::kArguments>{});
}

template <auto F>
void GenericGraphicsMethod(AngelScript::asIScriptGeneric* call)
{
    using Traits = TGraphicsMethodTraits<decltype(F)>;
    Traits::template Method<F>(call, std::make_index_sequence<Traits::kArguments>{});
}

// Registers in the engine's current default namespace; the answers are not looked at.
class CGraphicsRegistrar {
public:
    CGraphicsRegistrar(AngelScript::asIScriptEngine* engine, bool generic) : m_engine(engine), m_generic(generic) {}

    template <auto F>
    void Method(const char* type, const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterObjectMethod(type, declaration, AngelScript::asFUNCTION(GenericGraphicsMethod<F>),
                                           AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterObjectMethod(type, declaration, AngelScript::asFUNCTION(F),
                                           AngelScript::asCALL_CDECL_OBJFIRST);
    }

    template <auto F>
    void Behaviour(const char* type, AngelScript::asEBehaviours behaviour, const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterObjectBehaviour(type, behaviour, declaration,
                                              AngelScript::asFUNCTION(GenericGraphicsMethod<F>),
                                              AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterObjectBehaviour(type, behaviour, declaration, AngelScript::asFUNCTION(F),
                                              AngelScript::asCALL_CDECL_OBJFIRST);
    }

    template <auto F>
    void Function(const char* declaration)
    {
        if (m_generic)
            m_engine->RegisterGlobalFunction(declaration, AngelScript::asFUNCTION(GenericGraphicsFunction<F>),
                                             AngelScript::asCALL_GENERIC);
        else
            m_engine->RegisterGlobalFunction(declaration, AngelScript::asFUNCTION(F), AngelScript::asCALL_CDECL);
    }

    AngelScript::asIScriptEngine* GetEngine() const { return m_engine; }

private:
    AngelScript::asIScriptEngine* m_engine;
    bool m_generic;
};

} // namespace Corvel::AppEngine::ScriptGraphics
