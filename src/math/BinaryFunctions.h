/*
 * Turns a plain function of two doubles, given as a template argument, into an IBinaryFunction
 * object, so that each operation is a class of its own. The operation is therefore known from the
 * type identifier alone, and cloning, writing and reading have no state to carry. A compile-time
 * flag per operation decides whether GetInstance exists for it, and the list at the end gives each
 * operation its identifier.
 */
#pragma once

// Function objects over the binary operations of FunctionsLibrary: TBinaryFunction<
// FunctionsLibrary::Sum> and so on. They hold no data and store no content (only their type).
// All but Distance and Module have a shared instance, borrowed through GetInstance and never
// destroyed by a user.

#include "math/Function.h"
#include "math/FunctionsLibrary.h"

namespace Corvel::Math {

using BinaryLibraryFunction = double (*)(double, double);

// Whether a library operation has a shared instance.
template <BinaryLibraryFunction F>
inline constexpr bool kHasSharedBinaryFunctionInstance = true;

// F is part of the type, not a member: two objects of one instantiation are interchangeable, and
// the operation of an object can't be changed after it is made.
template <BinaryLibraryFunction F>
class TBinaryFunction : public IBinaryFunction {
public:
    double Evaluate(double x, double y) const override { return F(x, y); }
    // Makes a new object even when called on the shared instance, so unlike that one the result is
    // the caller's to destroy.
    IBinaryFunction* Clone() const override { return new TBinaryFunction(); }
    // The identifier is found per operation among those declared at the end of this header; a new
    // operation needs its line there too.
    const char* GetTypeID() const override { return Runtime::TGuidOf<TBinaryFunction>::Get(); }
    // Succeeds without touching the stream: which operation it is comes from the type identifier,
    // which is not written here.
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    // Nothing is read, so stored content can neither change the object nor make the read fail, in
    // a full or an incremental read.
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }

    // The shared instance: borrowed, never destroyed by the caller.
    static IBinaryFunction& GetInstance()
        requires kHasSharedBinaryFunctionInstance<F>
    {
        static TBinaryFunction instance;
        return instance;
    }
};

// With false the constraint on GetInstance fails and a call to it does not compile; objects of the
// operation can still be created and cloned. These specialisations must come before anything that
// uses the flag for the same operation, since a template may not be specialised after it was
// instantiated.
template <>
inline constexpr bool kHasSharedBinaryFunctionInstance<FunctionsLibrary::Distance> = false;
template <>
inline constexpr bool kHasSharedBinaryFunctionInstance<FunctionsLibrary::Module> = false;

// The shared Average: the default combine function and operand of the combinators.
inline IBinaryFunction& GetAverageFunction()
{
    // Built on the first call, and the same object for every caller after that. Code that must own
    // its function takes a Clone of it.
    return TBinaryFunction<FunctionsLibrary::Average>::GetInstance();
}

} // namespace Corvel::Math

// Stored functions are told apart by these identifiers only. Pairing one with another operation
// would make existing data read back as that operation.
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionAnd, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::And>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionAverage, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Average>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionBitValue, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::BitValue>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionDifference, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Difference>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionDistance, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Distance>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionDivision, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Division>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionEquality, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Equality>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionGreaterThan, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::GreaterThan>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionGreaterThanEqual, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::GreaterThanEqual>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionLowerThan, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::LowerThan>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionLowerThanEqual, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::LowerThanEqual>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionMax, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Max>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionMin, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Min>);
// Module and Modulo are separate operations with an identifier each; only Modulo has a shared
// instance.
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionModule, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Module>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionModulo, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Modulo>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionNotEqual, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::NotEqual>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionOr, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Or>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionPower, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Power>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionProduct, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Product>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionSum, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Sum>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionX, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::X>);
CORVEL_DECLARE_GUID(Corvel::Guids::kBinaryFunctionY, Corvel::Math::TBinaryFunction<Corvel::Math::FunctionsLibrary::Y>);
