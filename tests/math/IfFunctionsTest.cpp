/*
 * Tests the functions that evaluate a condition and then one of two branches, for constants and
 * for functions of one and two variables. The first test fixes which conditions count as true and
 * that the other branch is not run. The rest cover creation through the registry, full and
 * incremental reading from a memory stream, and cloning. Ownership runs through all of it: objects
 * built with a final 1 delete their three parts, so shared library functions are cloned before
 * being passed in.
 */
#include "math/BinaryFunctions.h"
#include "math/Combinations.h"
#include "math/Constants.h"
#include "math/IfFunctions.h"
#include "math/UnaryFunctions.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
namespace FL = Corvel::Math::FunctionsLibrary;
using Serialization::CMemDataObject;

namespace {

// Counts evaluations, to check that only the chosen branch runs.
class CCountingFunction : public CConstantFunction {
public:
    // Mutable because Evaluate is const and still has to count.
    mutable int calls = 0;
    explicit CCountingFunction(double value) : CConstantFunction(value) {}
    double Evaluate(double x) const override
    {
        ++calls;
        return CConstantFunction::Evaluate(x);
    }
};

TEST(IfFunctions, ConditionSelectsOneBranch)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The condition holds for any non-zero number, so -5 and 0.001 choose the first branch. NaN
    // must choose the second, although a plain test against zero in C++ would treat it as true.
    const struct {
        double condition, expected;
    } cases[] = {{0, 2}, {-0.0, 2}, {nan, 2}, {0.001, 1}, {-5, 1}, {std::numeric_limits<double>::infinity(), 1}};
    for (const auto& c : cases) {
        CConstantsIf f(new CConstant(c.condition), new CConstant(1), new CConstant(2), 1);
        EXPECT_EQ(f.Evaluate(), c.expected) << c.condition;
    }

    // if(x > 0.5, 1, 0)
    CFunctionsIf step(new CFunctionsCombination(GetIdentityFunction()->Clone(), new CConstantFunction(0.5),
                                                TBinaryFunction<FL::GreaterThan>::GetInstance().Clone(), 1),
                      new CConstantFunction(1), new CConstantFunction(0), 1);
    // The comparison is strict, so 0.5 itself still gives 0.
    EXPECT_EQ(step.Evaluate(0.5), 0.0);
    EXPECT_EQ(step.Evaluate(0.6), 1.0);

    // The raw pointer is kept to read the counter after the function object has taken ownership;
    // it is valid as long as that object lives.
    auto* thenBranch = new CCountingFunction(1);
    CFunctionsIf lazy(GetIdentityFunction()->Clone(), thenBranch, new CConstantFunction(0), 1);
    EXPECT_EQ(lazy.Evaluate(0), 0.0);
    EXPECT_EQ(thenBranch->calls, 0);

    // Chooses x if x < y and y otherwise, which makes it the minimum of the two.
    CBinaryFunctionsIf binary(TBinaryFunction<FL::LowerThan>::GetInstance().Clone(),
                              TBinaryFunction<FL::X>::GetInstance().Clone(),
                              TBinaryFunction<FL::Y>::GetInstance().Clone(), 1);
    EXPECT_EQ(binary.Evaluate(1, 2), 1.0);
    EXPECT_EQ(binary.Evaluate(3, 2), 2.0);
}

TEST(IfFunctions, RegistryInstancesAndStoredForm)
{
    std::unique_ptr<IFunction> created(static_cast<IFunction*>(Runtime::CreateObject(Guids::kCFunctionsIf, Guids::kIFunction)));
    ASSERT_TRUE(created);
    // A newly created object returns its argument here, and the constant version below gives 0.
    EXPECT_EQ(created->Evaluate(3), 3.0);
    EXPECT_EQ(Runtime::CreateObject("{73bd765d-a0cb-4069-8b58-a08aba3a88f7}", Guids::kIFunction), nullptr);
    std::unique_ptr<IConstant> constant(static_cast<IConstant*>(Runtime::CreateObject(Guids::kCConstantsIf, Guids::kIConstant)));
    ASSERT_TRUE(constant);
    EXPECT_EQ(constant->Evaluate(), 0.0);

    // Gives 7 where sin(x) is non-zero and x squared elsewhere. In the loop below x = 0 takes the
    // square, while 3.14159 is not quite pi, so its sine is about 0.0000027 and the result is 7.
    CFunctionsIf source(TFunction<FL::Sin>::GetInstance()->Clone(), new CConstantFunction(7),
                        TFunction<FL::Square>::GetInstance()->Clone(), 1);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    ASSERT_TRUE(created->DeSerializeFrom(stream));
    auto* read = dynamic_cast<CFunctionsIf*>(created.get());
    EXPECT_EQ(read->GetOwnership(), 1);
    EXPECT_STREQ(read->GetCondition()->GetTypeID(), Guids::kFunctionSin);
    // The object read back owns its parts, so it must hold its own sine function and not the
    // shared one.
    EXPECT_NE(read->GetCondition(), TFunction<FL::Sin>::GetInstance());
    for (double x : {0.0, 1.0, -2.0, 3.14159})
        EXPECT_EQ(created->Evaluate(x), source.Evaluate(x)) << x;

    // A full stream without "func2" gives the default; an incremental one keeps func2.
    stream.RemoveAttribute("func2");
    CFunctionsIf full(new CConstantFunction(1), new CConstantFunction(5), new CConstantFunction(6), 1);
    // A missing part makes a full read return false, yet the object stays usable with the default
    // in its place.
    EXPECT_FALSE(full.DeSerializeFrom(stream));
    EXPECT_EQ(full.Evaluate(4), 4.0); // sin(4) is non-zero: func2, now the identity
    CFunctionsIf incremental(new CConstantFunction(1), new CConstantFunction(5), new CConstantFunction(6), 1);
    stream.SetIncremental(true);
    EXPECT_TRUE(incremental.DeSerializeFrom(stream));
    EXPECT_EQ(incremental.Evaluate(4), 5.0);
}

TEST(IfFunctions, StoredNullNeverMakesASharedFunctionOwned)
{
    CBinaryFunctionsIf source(TBinaryFunction<FL::LowerThan>::GetInstance().Clone(),
                              TBinaryFunction<FL::X>::GetInstance().Clone(),
                              TBinaryFunction<FL::Y>::GetInstance().Clone(), 1);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    // Replaces the stored third function with a null, while the stream still says that the parts
    // are owned.
    ASSERT_TRUE(stream.WriteObject("func3", Serialization::CTypeSerializer(nullptr)));
    {
        CBinaryFunctionsIf read; // refers to the shared Average
        EXPECT_TRUE(read.DeSerializeFrom(stream));
        // If the reader kept its pointer to the shared Average while becoming an owner, its
        // destructor would delete an object the whole library uses.
        EXPECT_NE(read.GetElse(), &GetAverageFunction());
        // 3 < 1 is false, so the else branch runs: the average of 3 and 1 is 2, a result neither X
        // nor Y would give.
        EXPECT_EQ(read.Evaluate(3, 1), 2.0);
    }
    // The inner scope has destroyed the reader by now, so this call shows that the shared object
    // survived it.
    EXPECT_EQ(GetAverageFunction().Evaluate(1, 3), 2.0);
}

TEST(IfFunctions, CloneOutlivesTheSource)
{
    auto* source = new CConstantsIf(new CConstant(1), new CConstant(8), new CConstant(9), 1);
    std::unique_ptr<IConstant> clone(source->Clone());
    // Deleting the source first means that a clone sharing any part with it would read freed
    // memory below.
    delete source;
    EXPECT_EQ(clone->Evaluate(), 8.0);
}

} // namespace
