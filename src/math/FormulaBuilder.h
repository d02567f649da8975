#pragma once

// Compiles formula text into function objects. The plain builders know numbers, booleans, "pi",
// their variables, the operators and the named functions; the parametrized builders turn every
// other identifier into a parameter of the result. Every failure gives null and reports nothing.

#include "core/text/CharString.h"
#include "math/FormulaParametrizedFunction.h"
#include "math/FormulaParse.h"
#include "math/Function.h"

namespace Corvel::Math {

// Results are owned by the caller. Text is NUL-terminated UTF-8; a null variable name is empty.
IConstant* CreateConstantFromFormula(const char* text);
IFunction* CreateFunctionFromFormula(const char* text, const char* variable);
TIParametrizedFunction<IConstant>* CreateParametrizedConstantFromFormula(const char* text);
TIParametrizedFunction<IFunction>* CreateParametrizedFunctionFromFormula(const char* text, const char* variable);
TIParametrizedFunction<IBinaryFunction>* CreateParametrizedBinaryFunctionFromFormula(const char* text,
                                                                                      const char* xVariable,
                                                                                      const char* yVariable);

} // namespace Corvel::Math

// One builder per build, on the stack. T is IConstant, IFunction or IBinaryFunction.
template <class T>
class TLocalFormulaBuilder {
public:
    using CNode = Corvel::Math::CFormulaNode;

    virtual ~TLocalFormulaBuilder() = default;

    // Null for a null text, a syntax error or anything the builder cannot express.
    T* Build(const char* text);

protected:
    T* BuildNode(const CNode& node);
    // Both take function over, also when they fail.
    T* BuildBinaryOperation(const CNode& node, Corvel::Math::IBinaryFunction* function);
    T* BuildFunctionCall(const CNode& node);

    // "pi" and, in the derived builders, the variables.
    virtual T* BuildParameter(const CNode& node);
    virtual T* BuildUnaryOperation(const CNode& node, Corvel::Math::IFunction* function);
    virtual T* BuildUnaryCall(const CNode& node);
    virtual T* BuildBinaryCall(const CNode& node);
    virtual T* BuildTernaryCall(const CNode& node);

    // The identifier of a PARAM node, or null when the node is malformed.
    static const char* GetParameterName(const CNode& node);
};

class CConstantFormulaBuilder : public TLocalFormulaBuilder<Corvel::Math::IConstant> {
};

class CFunctionFormulaBuilder : public TLocalFormulaBuilder<Corvel::Math::IFunction> {
public:
    explicit CFunctionFormulaBuilder(const char* variable) : m_variable(variable ? variable : "") {}

protected:
    Corvel::Math::IFunction* BuildParameter(const CNode& node) override;

private:
    Corvel::Core::CCharString m_variable;
};

class CBinaryFunctionFormulaBuilder : public TLocalFormulaBuilder<Corvel::Math::IBinaryFunction> {
public:
    CBinaryFunctionFormulaBuilder(const char* xVariable, const char* yVariable)
        : m_xVariable(xVariable ? xVariable : ""), m_yVariable(yVariable ? yVariable : "")
    {
    }

protected:
    Corvel::Math::IBinaryFunction* BuildParameter(const CNode& node) override;

private:
    Corvel::Core::CCharString m_xVariable;
    Corvel::Core::CCharString m_yVariable;
};

// The plain builder that a parametrized builder of T extends.
template <class T>
struct TPlainFormulaBuilder;
template <>
struct TPlainFormulaBuilder<Corvel::Math::IConstant> {
    using Type = CConstantFormulaBuilder;
};
template <>
struct TPlainFormulaBuilder<Corvel::Math::IFunction> {
    using Type = CFunctionFormulaBuilder;
};
template <>
struct TPlainFormulaBuilder<Corvel::Math::IBinaryFunction> {
    using Type = CBinaryFunctionFormulaBuilder;
};

template <class T>
class TParametrizedFunctionFormulaBuilder : public TPlainFormulaBuilder<T>::Type {
public:
    using Base = typename TPlainFormulaBuilder<T>::Type;
    using CNode = Corvel::Math::CFormulaNode;

    // The variable names of the plain builder, if any.
    template <class... Variables>
    explicit TParametrizedFunctionFormulaBuilder(Variables... variables) : Base(variables...)
    {
    }

    // The function with its parameters, or null; on failure nothing that was registered survives.
    Corvel::Math::TIParametrizedFunction<T>* BuildParametrized(const char* text);

protected:
    T* BuildParameter(const CNode& node) override;
    T* BuildUnaryCall(const CNode& node) override;
    T* BuildBinaryCall(const CNode& node) override;

private:
    TParametrizedFunction<T>* m_function = nullptr;
};

class CParametrizedFunctionFormulaBuilder : public TParametrizedFunctionFormulaBuilder<Corvel::Math::IFunction> {
public:
    explicit CParametrizedFunctionFormulaBuilder(const char* variable)
        : TParametrizedFunctionFormulaBuilder<Corvel::Math::IFunction>(variable)
    {
    }
};

class CParametrizedBinaryFunctionFormulaBuilder
    : public TParametrizedFunctionFormulaBuilder<Corvel::Math::IBinaryFunction> {
public:
    CParametrizedBinaryFunctionFormulaBuilder(const char* xVariable, const char* yVariable)
        : TParametrizedFunctionFormulaBuilder<Corvel::Math::IBinaryFunction>(xVariable, yVariable)
    {
    }
};

extern template class TLocalFormulaBuilder<Corvel::Math::IConstant>;
extern template class TLocalFormulaBuilder<Corvel::Math::IFunction>;
extern template class TLocalFormulaBuilder<Corvel::Math::IBinaryFunction>;
extern template class TParametrizedFunctionFormulaBuilder<Corvel::Math::IConstant>;
extern template class TParametrizedFunctionFormulaBuilder<Corvel::Math::IFunction>;
extern template class TParametrizedFunctionFormulaBuilder<Corvel::Math::IBinaryFunction>;
