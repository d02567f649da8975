/*
 * Turns the text of a formula into a tree of objects: a constant, a function of one variable or a
 * function of two. The parsed nodes are walked from the root; the token of a node picks a rule,
 * which builds the children and then joins them through the family templates, where the
 * differences between the three kinds are kept. A part that can't be built gives null, and that
 * null passes up to the root while unique_ptrs free the finished pieces. The parametrized builders
 * also turn unknown names into parameters, registered in a holder that is made before the tree and
 * receives it at the end.
 */
#include "math/FormulaBuilder.h"

#include "math/Aggregates.h"
#include "math/BinaryFunctions.h"
#include "math/Combinations.h"
#include "math/Constants.h"
#include "math/IfFunctions.h"
#include "math/UnaryFunctions.h"

#include <cstring>
#include <memory>

using namespace Corvel::Math;
using Corvel::Core::CCharString;

namespace {

constexpr double kPi = 3.141592653589793;

// The objects a builder of kind T makes; each takes over the pointers it is given.
template <class T>
struct TFormulaFamily;

// The three specializations offer the same four functions, so the builder can be written once for
// every kind. A further kind needs its own specialization here.
template <>
struct TFormulaFamily<IConstant> {
    static IConstant* NewConstant(double value) { return new CConstant(value); }
    static IConstant* NewCombination(std::unique_ptr<IConstant>& a, std::unique_ptr<IConstant>& b,
                                     std::unique_ptr<IBinaryFunction>& function)
    {
        // The parts stay with their unique_ptrs until the constructor has returned. If the
        // allocation or the constructor throws, they are still freed; releasing them earlier would
        // leak them.
        IConstant* result = new CConstantsCombination(a.get(), b.get(), function.get(), 1);
        a.release(), b.release(), function.release();
        return result;
    }
    static IConstant* NewComposition(std::unique_ptr<IConstant>& inner, std::unique_ptr<IFunction>& function)
    {
        // The constructor wants the outer function first and the inner part second, the reverse of
        // this method's own parameters.
        IConstant* result = new CConstantComposition(function.get(), inner.get(), 1);
        inner.release(), function.release();
        return result;
    }
    static IConstant* NewIf(std::unique_ptr<IConstant> (&parts)[3])
    {
        IConstant* result = new CConstantsIf(parts[0].get(), parts[1].get(), parts[2].get(), 1);
        parts[0].release(), parts[1].release(), parts[2].release();
        return result;
    }
};

template <>
struct TFormulaFamily<IFunction> {
    static IFunction* NewConstant(double value) { return new CConstantFunction(value); }
    static IFunction* NewCombination(std::unique_ptr<IFunction>& a, std::unique_ptr<IFunction>& b,
                                     std::unique_ptr<IBinaryFunction>& function)
    {
        IFunction* result = new CFunctionsCombination(a.get(), b.get(), function.get(), 1);
        a.release(), b.release(), function.release();
        return result;
    }
    // The argument first, then the function applied to it.
    static IFunction* NewComposition(std::unique_ptr<IFunction>& inner, std::unique_ptr<IFunction>& function)
    {
        // This composition is filled slot by slot instead of through its constructor. For cos(x)
        // with the variable x, slot 0 gets the identity and slot 1 the cosine.
        auto* result = new CFunctionsComposition(2, 1);
        result->SetFunction(0, inner.release());
        result->SetFunction(1, function.release());
        return result;
    }
    static IFunction* NewIf(std::unique_ptr<IFunction> (&parts)[3])
    {
        IFunction* result = new CFunctionsIf(parts[0].get(), parts[1].get(), parts[2].get(), 1);
        parts[0].release(), parts[1].release(), parts[2].release();
        return result;
    }
};

template <>
struct TFormulaFamily<IBinaryFunction> {
    static IBinaryFunction* NewConstant(double value) { return new CConstantBinaryFunction(value); }
    static IBinaryFunction* NewCombination(std::unique_ptr<IBinaryFunction>& a, std::unique_ptr<IBinaryFunction>& b,
                                           std::unique_ptr<IBinaryFunction>& function)
    {
        IBinaryFunction* result = new CBinaryFunctionsCombination(a.get(), b.get(), function.get(), 1);
        a.release(), b.release(), function.release();
        return result;
    }
    static IBinaryFunction* NewComposition(std::unique_ptr<IBinaryFunction>& inner,
                                           std::unique_ptr<IFunction>& function)
    {
        // The outer function takes a single argument, so the part with two arguments can only be
        // the inner one: sqrt(x + y) wraps the sum in the square root.
        IBinaryFunction* result = new CBinaryFunctionComposition(function.get(), inner.get(), 1);
        inner.release(), function.release();
        return result;
    }
    static IBinaryFunction* NewIf(std::unique_ptr<IBinaryFunction> (&parts)[3])
    {
        IBinaryFunction* result = new CBinaryFunctionsIf(parts[0].get(), parts[1].get(), parts[2].get(), 1);
        parts[0].release(), parts[1].release(), parts[2].release();
        return result;
    }
};

// Gives the caller an object of its own. The tree deletes its nodes, so the shared library
// instance itself must not be put into it.
template <UnaryLibraryFunction F>
IFunction* CloneUnary()
{
    return TFunction<F>::GetInstance()->Clone();
}

template <BinaryLibraryFunction F>
IBinaryFunction* CloneBinary()
{
    return TBinaryFunction<F>::GetInstance().Clone();
}

// Pairs a name with a function that makes the object, so nothing is allocated until a name has
// matched.
struct SUnaryName {
    const char* name;
    IFunction* (*create)();
};

// Names of the one-argument calls, compared exactly and with case. A name added here is also taken
// away from the parametrized builders, which would otherwise make a function parameter of it.
const SUnaryName kUnaryNames[] = {
    {"exp", CloneUnary<FunctionsLibrary::Exp>},     {"log", CloneUnary<FunctionsLibrary::Log>},
    {"cosh", CloneUnary<FunctionsLibrary::Cosh>},   {"sinh", CloneUnary<FunctionsLibrary::Sinh>},
    {"tanh", CloneUnary<FunctionsLibrary::Tanh>},   {"sqrt", CloneUnary<FunctionsLibrary::SquareRoot>},
    {"cos", CloneUnary<FunctionsLibrary::Cos>},     {"sin", CloneUnary<FunctionsLibrary::Sin>},
    {"tan", CloneUnary<FunctionsLibrary::Tan>},     {"floor", CloneUnary<FunctionsLibrary::Floor>},
    {"ceil", CloneUnary<FunctionsLibrary::Ceil>},   {"round", CloneUnary<FunctionsLibrary::Round>},
    {"abs", CloneUnary<FunctionsLibrary::Abs>},
};

struct SBinaryName {
    const char* name;
    IBinaryFunction* (*create)();
};

// Kept apart from the one-argument names because the number of arguments selects the table. In a
// parametrized formula min(a, b) is the library minimum, while min(a) isn't found among the unary
// names and becomes a function parameter called "min".
const SBinaryName kBinaryNames[] = {
    {"min", CloneBinary<FunctionsLibrary::Min>},
    {"max", CloneBinary<FunctionsLibrary::Max>},
    {"bitvalue", CloneBinary<FunctionsLibrary::BitValue>},
};

const SUnaryName* FindUnary(const char* name)
{
    for (const SUnaryName& entry : kUnaryNames)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

const SBinaryName* FindBinary(const char* name)
{
    for (const SBinaryName& entry : kBinaryNames)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

// The operator's library function, or null for a node that is no binary operator.
IBinaryFunction* CloneOperator(EFormulaToken type)
{
    // Every matching case allocates a new object that the caller must take over. Negate and Not
    // are missing because they have one operand and BuildNode handles them before it gets here.
    switch (type) {
    case EFormulaToken::Or: return CloneBinary<FunctionsLibrary::Or>();
    case EFormulaToken::And: return CloneBinary<FunctionsLibrary::And>();
    case EFormulaToken::Equals: return CloneBinary<FunctionsLibrary::Equality>();
    case EFormulaToken::NotEquals: return CloneBinary<FunctionsLibrary::NotEqual>();
    case EFormulaToken::Lth: return CloneBinary<FunctionsLibrary::LowerThan>();
    case EFormulaToken::LtEq: return CloneBinary<FunctionsLibrary::LowerThanEqual>();
    case EFormulaToken::Gt: return CloneBinary<FunctionsLibrary::GreaterThan>();
    case EFormulaToken::GtEq: return CloneBinary<FunctionsLibrary::GreaterThanEqual>();
    case EFormulaToken::Plus: return CloneBinary<FunctionsLibrary::Sum>();
    case EFormulaToken::Minus: return CloneBinary<FunctionsLibrary::Difference>();
    case EFormulaToken::Mult: return CloneBinary<FunctionsLibrary::Product>();
    case EFormulaToken::Div: return CloneBinary<FunctionsLibrary::Division>();
    case EFormulaToken::Mod: return CloneBinary<FunctionsLibrary::Modulo>();
    case EFormulaToken::Pow: return CloneBinary<FunctionsLibrary::Power>();
    default: return nullptr;
    }
}

// Reads the first character at once, so the node's text may be empty but not null.
bool HasText(const CFormulaNode& node)
{
    return node.GetText()[0] != '\0';
}

} // namespace

// Returns a new tree that the caller owns, or null for null text, a failed parse or a node that
// can't be built.
template <class T>
T* TLocalFormulaBuilder<T>::Build(const char* text)
{
    if (!text)
        return nullptr;
    // Exceptions end here as a null result. While they unwind, the unique_ptrs in the nested build
    // calls delete the parts already made. The parse object lives until BuildNode has returned,
    // since the nodes and their text are read from it.
    try {
        CFormulaParse parse(text);
        if (!parse.Succeeded())
            return nullptr;
        return BuildNode(parse.GetTree());
    } catch (...) {
        return nullptr;
    }
}

// Builds one node and, through the rule it picks, everything below it. The operation rules call
// back into this method for their operands, so the recursion is as deep as the formula is nested.
template <class T>
T* TLocalFormulaBuilder<T>::BuildNode(const CNode& node)
{
    const EFormulaToken type = node.GetType();
    switch (type) {
    case EFormulaToken::Param:
        return BuildParameter(node);
    case EFormulaToken::Negate:
        return BuildUnaryOperation(node, CloneUnary<FunctionsLibrary::Negate>());
    case EFormulaToken::Not:
        return BuildUnaryOperation(node, CloneUnary<FunctionsLibrary::Not>());
    case EFormulaToken::Integer:
    case EFormulaToken::Float: {
        double value = 0.0;
        // Integers go through a double as well, so above 2^53 neighbouring integers can become the
        // same constant.
        if (!CCharString(node.GetText()).ToDouble(value))
            return nullptr;
        return TFormulaFamily<T>::NewConstant(value);
    }
    // Truth values become the numbers 1 and 0, which lets them be used in arithmetic: true + 1
    // adds two constants, 1.0 and 1.0.
    case EFormulaToken::Boolean:
        if (std::strcmp(node.GetText(), "true") == 0)
            return TFormulaFamily<T>::NewConstant(1.0);
        if (std::strcmp(node.GetText(), "false") == 0)
            return TFormulaFamily<T>::NewConstant(0.0);
        return nullptr;
    case EFormulaToken::Ident:
        return BuildFunctionCall(node);
    default:
        // The operator object is made before the operands are checked. That doesn't leak, because
        // BuildBinaryOperation owns it from its first line on.
        if (IBinaryFunction* function = CloneOperator(type))
            return BuildBinaryOperation(node, function);
        return nullptr; // strings, dates and anything unknown
    }
}

// Takes ownership of the function, also when it fails. Operands are built left to right and keep
// that order, which matters for Minus, Div, Mod and Pow; the second isn't tried once the first has
// failed.
template <class T>
T* TLocalFormulaBuilder<T>::BuildBinaryOperation(const CNode& node, IBinaryFunction* function)
{
    std::unique_ptr<IBinaryFunction> combine(function);
    if (node.GetChildCount() != 2)
        return nullptr;
    std::unique_ptr<T> first(BuildNode(node.GetChild(0)));
    if (!first)
        return nullptr;
    std::unique_ptr<T> second(BuildNode(node.GetChild(1)));
    if (!second)
        return nullptr;
    return TFormulaFamily<T>::NewCombination(first, second, combine);
}

// Takes ownership of the function, also when it fails. Nothing is folded: a Negate node over the
// integer 3 becomes a composition around the constant 3, not the constant -3.
template <class T>
T* TLocalFormulaBuilder<T>::BuildUnaryOperation(const CNode& node, IFunction* function)
{
    std::unique_ptr<IFunction> outer(function);
    if (node.GetChildCount() != 1)
        return nullptr;
    std::unique_ptr<T> inner(BuildNode(node.GetChild(0)));
    if (!inner)
        return nullptr;
    return TFormulaFamily<T>::NewComposition(inner, outer);
}

// The argument count alone chooses the rule, before the name is looked at. Calls with no argument
// or more than three fail.
template <class T>
T* TLocalFormulaBuilder<T>::BuildFunctionCall(const CNode& node)
{
    switch (node.GetChildCount()) {
    case 1: return BuildUnaryCall(node);
    case 2: return BuildBinaryCall(node);
    case 3: return BuildTernaryCall(node);
    default: return nullptr;
    }
}

// The name is the text of the node's only child, not of the node itself. The pointer belongs to
// that child, so use it only while the parse is alive.
template <class T>
const char* TLocalFormulaBuilder<T>::GetParameterName(const CNode& node)
{
    if (node.GetChildCount() != 1 || !HasText(node.GetChild(0)))
        return nullptr;
    return node.GetChild(0).GetText();
}

// Knows only pi. The derived builders ask this rule first, so a variable that is itself named "pi"
// is never reached and the constant wins.
template <class T>
T* TLocalFormulaBuilder<T>::BuildParameter(const CNode& node)
{
    const char* name = GetParameterName(node);
    if (name && std::strcmp(name, "pi") == 0)
        return TFormulaFamily<T>::NewConstant(kPi);
    return nullptr;
}

// An unknown name fails before anything is allocated. The count is checked here too, so the method
// doesn't depend on having been called through BuildFunctionCall.
template <class T>
T* TLocalFormulaBuilder<T>::BuildUnaryCall(const CNode& node)
{
    if (node.GetChildCount() != 1 || !HasText(node))
        return nullptr;
    const SUnaryName* entry = FindUnary(node.GetText());
    if (!entry)
        return nullptr;
    return BuildUnaryOperation(node, entry->create());
}

template <class T>
T* TLocalFormulaBuilder<T>::BuildBinaryCall(const CNode& node)
{
    if (node.GetChildCount() != 2 || !HasText(node))
        return nullptr;
    const SBinaryName* entry = FindBinary(node.GetText());
    if (!entry)
        return nullptr;
    return BuildBinaryOperation(node, entry->create());
}

// Accepts only the name "if". Its parts keep the order in which the formula lists them.
template <class T>
T* TLocalFormulaBuilder<T>::BuildTernaryCall(const CNode& node)
{
    if (node.GetChildCount() != 3 || std::strcmp(node.GetText(), "if") != 0)
        return nullptr;
    std::unique_ptr<T> parts[3];
    bool complete = true;
    // The loop runs on after a failed part, so the flag has to remember the failure. The array
    // then frees the parts that did succeed.
    for (unsigned i = 0; i < 3; ++i) {
        parts[i].reset(BuildNode(node.GetChild(i)));
        complete = complete && parts[i];
    }
    if (!complete)
        return nullptr;
    return TFormulaFamily<T>::NewIf(parts);
}

// Each occurrence of the variable gets its own identity object, because the tree owns every node
// separately: x * x is a product over two identities. Names other than pi and the variable fail.
IFunction* CFunctionFormulaBuilder::BuildParameter(const CNode& node)
{
    if (IFunction* result = TLocalFormulaBuilder<IFunction>::BuildParameter(node))
        return result;
    const char* name = GetParameterName(node);
    if (name && m_variable == name)
        return CloneUnary<FunctionsLibrary::Identity>();
    return nullptr;
}

IBinaryFunction* CBinaryFunctionFormulaBuilder::BuildParameter(const CNode& node)
{
    if (IBinaryFunction* result = TLocalFormulaBuilder<IBinaryFunction>::BuildParameter(node))
        return result;
    const char* name = GetParameterName(node);
    if (!name)
        return nullptr;
    // X is tested first, so if both variables have the same name, that name means the first
    // argument.
    if (m_xVariable == name)
        return CloneBinary<FunctionsLibrary::X>();
    if (m_yVariable == name)
        return CloneBinary<FunctionsLibrary::Y>();
    return nullptr;
}

// Builds a holder and its tree together. The caller owns the returned holder; a failure of any
// kind gives null.
template <class T>
Corvel::Math::TIParametrizedFunction<T>* TParametrizedFunctionFormulaBuilder<T>::BuildParametrized(const char* text)
{
    try {
        auto holder = std::make_unique<TParametrizedFunction<T>>();
        // Non-null only while the tree is being built: this is where the name rules register their
        // parameters. When it is null, unknown names fail as in the plain builders.
        m_function = holder.get();
        T* result = this->Build(text);
        // Cleared before the holder is destroyed or given away, so a later Build on the same
        // builder can't register into it.
        m_function = nullptr;
        if (!result)
            return nullptr; // the holder goes, with the dangling entries of the failed tree
        holder->SetFunction(result);
        return holder.release();
    } catch (...) {
        m_function = nullptr;
        return nullptr;
    }
}

template <class T>
T* TParametrizedFunctionFormulaBuilder<T>::BuildParameter(const CNode& node)
{
    const char* name = this->GetParameterName(node);
    if (!name)
        return nullptr;
    // The base rule goes first, so a name it knows, such as pi, doesn't turn into a parameter.
    if (T* result = Base::BuildParameter(node))
        return result;
    if (!m_function)
        return nullptr;
    using CParameter = typename TParametrizedFunction<T>::CConstantParameter;
    // An unknown name becomes a constant that starts at 0. Each occurrence makes and registers an
    // object of its own: a + a calls AddConstantParameter twice with the name "a". The unique_ptr
    // keeps the object until registration has succeeded, so an exception there doesn't leak it.
    auto parameter = std::make_unique<CParameter>(0.0);
    m_function->AddConstantParameter(name, parameter.get());
    return parameter.release();
}

// A known name never becomes a parameter: its call is built once, by the plain rule, so a failing
// argument is not built a second time (nested calls would cost twice per level).
template <class T>
T* TParametrizedFunctionFormulaBuilder<T>::BuildUnaryCall(const CNode& node)
{
    if (node.GetChildCount() != 1 || !HasText(node))
        return nullptr;
    if (FindUnary(node.GetText()) || !m_function)
        return Base::BuildUnaryCall(node);
    // The proxy starts without a target and stands in the tree for the unknown function. It is
    // registered before its argument is built, so f(a) registers f first and then a. If the
    // argument fails, the proxy is deleted while its entry remains, so the holder must not touch
    // its entries when it is discarded.
    auto proxy = std::make_unique<CFunctionProxy>(nullptr, 0);
    m_function->AddFunctionParameter(node.GetText(), proxy.get());
    return this->BuildUnaryOperation(node, proxy.release());
}

template <class T>
T* TParametrizedFunctionFormulaBuilder<T>::BuildBinaryCall(const CNode& node)
{
    if (node.GetChildCount() != 2 || !HasText(node))
        return nullptr;
    // The name is looked up for two arguments only, so sin(a, b) isn't the library sine: it makes
    // a function parameter called "sin".
    if (FindBinary(node.GetText()) || !m_function)
        return Base::BuildBinaryCall(node);
    // For mix(a, b) the entries are registered in the order mix, a, b, provided that a and b are
    // unknown names too.
    auto proxy = std::make_unique<CBinaryFunctionProxy>(nullptr, 0);
    m_function->AddBinaryFunctionParameter(node.GetText(), proxy.get());
    return this->BuildBinaryOperation(node, proxy.release());
}

// The template bodies are in this source file, so other source files can link only to the kinds
// instantiated here. A new kind needs its line in both groups besides its family specialization.
template class TLocalFormulaBuilder<IConstant>;
template class TLocalFormulaBuilder<IFunction>;
template class TLocalFormulaBuilder<IBinaryFunction>;
template class TParametrizedFunctionFormulaBuilder<IConstant>;
template class TParametrizedFunctionFormulaBuilder<IFunction>;
template class TParametrizedFunctionFormulaBuilder<IBinaryFunction>;

namespace Corvel::Math {

IConstant* CreateConstantFromFormula(const char* text)
{
    CConstantFormulaBuilder builder;
    return builder.Build(text);
}

// The variable is the one free name the formula may use; the caller owns the result and must check
// it for null.
IFunction* CreateFunctionFromFormula(const char* text, const char* variable)
{
    CFunctionFormulaBuilder builder(variable);
    return builder.Build(text);
}

TIParametrizedFunction<IConstant>* CreateParametrizedConstantFromFormula(const char* text)
{
    TParametrizedFunctionFormulaBuilder<IConstant> builder;
    return builder.BuildParametrized(text);
}

// The local builder is gone on return, but the holder doesn't depend on it: ownership of the
// holder, with the tree set in it, passes to the caller.
TIParametrizedFunction<IFunction>* CreateParametrizedFunctionFromFormula(const char* text, const char* variable)
{
    CParametrizedFunctionFormulaBuilder builder(variable);
    return builder.BuildParametrized(text);
}

TIParametrizedFunction<IBinaryFunction>* CreateParametrizedBinaryFunctionFromFormula(const char* text,
                                                                                      const char* xVariable,
                                                                                      const char* yVariable)
{
    CParametrizedBinaryFunctionFormulaBuilder builder(xVariable, yVariable);
    return builder.BuildParametrized(text);
}

} // namespace Corvel::Math
