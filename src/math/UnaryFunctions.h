/*
 * Wraps plain double-to-double functions as IFunction objects by making the function a template
 * argument, so that each one becomes a type of its own. Evaluate calls that function directly, and
 * GetTypeID finds the identifier declared for the type at the end of the header. A compile-time
 * flag decides which of these types offer a shared instance through GetInstance; any of them can
 * also be created separately, as Clone does.
 */
#pragma once

// Function objects over the unary functions of FunctionsLibrary: TFunction<FunctionsLibrary::Exp>
// and so on. They hold no data and store no content (only their type). 25 of them have a shared
// instance, borrowed through GetInstance and never destroyed by a user.

#include "math/Function.h"
#include "math/FunctionsLibrary.h"

namespace Corvel::Math {

using UnaryLibraryFunction = double (*)(double);

// Whether a library function has a shared instance.
template <UnaryLibraryFunction F>
inline constexpr bool kHasSharedFunctionInstance = true;

// The template argument is the object's entire state, so two objects of one type behave alike and
// a single instance can serve many callers.
template <UnaryLibraryFunction F>
class TFunction : public IFunction {
public:
    double Evaluate(double x) const override { return F(x); }
    // Gives a new heap object even when called on the shared instance, so a holder that deletes
    // its curves should store a clone and not the borrowed pointer.
    IFunction* Clone() const override { return new TFunction(); }
    const char* GetTypeID() const override { return Runtime::TGuidOf<TFunction>::Get(); }
    // The type alone says which function this is, so there is nothing to write here and nothing
    // that could fail to load.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }

    // The shared instance: borrowed, never destroyed by the caller.
    static IFunction* GetInstance()
        requires kHasSharedFunctionInstance<F>
    {
        static TFunction instance;
        return &instance;
    }
};

// For the functions set to false, the requires clause makes a call to GetInstance a compile error,
// while the class itself stays usable. Such a specialization has to be declared before the flag is
// first used for that function, so new ones belong here, ahead of any code that calls GetInstance.
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::FromdB> = false;
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::NormSymSquare> = false;
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::NormSymSquareRoot> = false;
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::SignedSquare> = false;
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::SignedSquareRoot> = false;
template <>
inline constexpr bool kHasSharedFunctionInstance<FunctionsLibrary::TodB> = false;

// The shared identity: the default curve and the default operand of the combinators.
inline IFunction* GetIdentityFunction()
{
    // The object is constructed on the first call, once even if several threads arrive together,
    // and later calls return the same pointer.
    return TFunction<FunctionsLibrary::Identity>::GetInstance();
}

} // namespace Corvel::Math

// These identifiers carry the whole meaning of a stored function, because the objects write no
// content: only the identifier separates a stored Abs from a stored Ceil. Pairing one with another
// function would change what existing data means.
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionAbs, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Abs>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionCeil, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Ceil>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionCos, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Cos>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionCosh, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Cosh>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionExp, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Exp>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionFloor, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Floor>);
// An identifier doesn't depend on a shared instance: FromdB has none, yet its objects still report
// their type.
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionFromdB, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::FromdB>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionIdentity, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Identity>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionLog, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Log>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNegate, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Negate>);
// The NormExp and NormLog variants are used in pairs of the same number: GetResponseCurveFunctions
// hands out one as the inverse of the other.
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormExp, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormExp>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormExp1, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormExp1>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormExp2, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormExp2>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormExp3, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormExp3>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormLog, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormLog>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormLog1, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormLog1>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormLog2, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormLog2>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormLog3, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormLog3>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormSymSquare, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormSymSquare>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNormSymSquareRoot, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::NormSymSquareRoot>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionNot, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Not>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionRound, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Round>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSignedSquare, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::SignedSquare>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSignedSquareRoot, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::SignedSquareRoot>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSin, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Sin>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSinh, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Sinh>);
// Square and SquareRoot form another such pair, with SquareRoot as the inverse for the square
// response curve and the reverse for square_root.
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSquare, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Square>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionSquareRoot, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::SquareRoot>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionTan, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Tan>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionTanh, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::Tanh>);
CORVEL_DECLARE_GUID(Corvel::Guids::kFunctionTodB, Corvel::Math::TFunction<Corvel::Math::FunctionsLibrary::TodB>);
