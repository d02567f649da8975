/*
 * Exercises the objects that join constants and functions: combinations pass two operands to a
 * combining function, compositions pass an inner result to an outer function, and proxies forward
 * to a replaceable target. For these the tests look at evaluation order, registry defaults,
 * ownership, and what full, incremental or incomplete streams leave behind. Ownership 1 means that
 * the object deletes its parts, 0 that it borrows them. Shared instances are passed with mode 0 or
 * cloned for mode 1, and some are evaluated again at the end to show that they were not destroyed.
 */
#include "math/BinaryFunctions.h"
#include "math/Combinations.h"
#include "math/Constants.h"
#include "math/UnaryFunctions.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"

#include <gtest/gtest.h>

#include "math/IncrementalView.h"

#include <limits>
#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
namespace FL = Corvel::Math::FunctionsLibrary;
using Serialization::CMemDataObject;

namespace {

// A constant that counts its live instances, to see who destroys what.
class CCountedConstant : public CConstant {
public:
    // Static, so the test that counts sets it to 0 first.
    static inline int live = 0;
    explicit CCountedConstant(double value) : CConstant(value) { ++live; }
    // Clones are made through this constructor and have to be counted, or their destruction would
    // push the counter below the true number.
    CCountedConstant(const CCountedConstant& other) : CConstant(other) { ++live; }
    ~CCountedConstant() override { --live; }
    IConstant* Clone() const override { return new CCountedConstant(*this); }
};


// Gives a new object on each call, fit for ownership mode 1, unlike GetInstance, whose result is
// shared and must not be deleted.
template <BinaryLibraryFunction F>
IBinaryFunction* New()
{
    return new TBinaryFunction<F>();
}

TEST(Combinations, EvaluateCombinesTheOperandsInOrder)
{
    CConstantsCombination product(new CConstant(2), new CConstant(3), New<FL::Product>(), 1);
    EXPECT_EQ(product.Evaluate(), 6.0);
    CConstantsCombination difference(new CConstant(2), new CConstant(3), New<FL::Difference>(), 1);
    CConstantsCombination swapped(new CConstant(3), new CConstant(2), New<FL::Difference>(), 1);
    // 2 - 3 = -1 and 3 - 2 = 1: a product would not notice swapped operands, a difference does.
    EXPECT_EQ(difference.Evaluate(), -1.0);
    EXPECT_EQ(swapped.Evaluate(), 1.0);
    CConstantsCombination division(new CConstant(1), new CConstant(0), New<FL::Division>(), 1);
    // Division by zero is not intercepted and follows floating-point rules.
    EXPECT_EQ(division.Evaluate(), std::numeric_limits<double>::infinity());

    CFunctionsCombination f(GetIdentityFunction()->Clone(), new CConstantFunction(1), New<FL::Sum>(), 1);
    EXPECT_EQ(f.Evaluate(4), 5.0);
    CBinaryFunctionsCombination b(New<FL::X>(), New<FL::Y>(), New<FL::Power>(), 1);
    // 2 to the power 10 is 1024; with the operands swapped it would be 100.
    EXPECT_EQ(b.Evaluate(2, 10), 1024.0);
}

TEST(Combinations, RegistryDefaults)
{
    // The cast must name the same interface as the second id, since static_cast cannot check it.
    std::unique_ptr<IFunction> f(
        static_cast<IFunction*>(Runtime::CreateObject(Guids::kCFunctionsCombination, Guids::kIFunction)));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Evaluate(3.5), 3.5);
    std::unique_ptr<IBinaryFunction> b(
        static_cast<IBinaryFunction*>(Runtime::CreateObject(Guids::kCBinaryFunctionsCombination, Guids::kIBinaryFunction)));
    ASSERT_TRUE(b);
    // A default binary combination averages its arguments: (1 + 4) / 2 = 2.5. The default
    // composition and the default proxy further down do the same.
    EXPECT_EQ(b->Evaluate(1, 4), 2.5);
    std::unique_ptr<IConstant> c(
        static_cast<IConstant*>(Runtime::CreateObject(Guids::kCConstantsCombination, Guids::kIConstant)));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Evaluate(), 0.0);

    std::unique_ptr<IConstant> cc(
        static_cast<IConstant*>(Runtime::CreateObject(Guids::kCConstantComposition, Guids::kIConstant)));
    ASSERT_TRUE(cc);
    EXPECT_EQ(cc->Evaluate(), 0.0);
    std::unique_ptr<IBinaryFunction> bc(
        static_cast<IBinaryFunction*>(Runtime::CreateObject(Guids::kCBinaryFunctionComposition, Guids::kIBinaryFunction)));
    ASSERT_TRUE(bc);
    EXPECT_EQ(bc->Evaluate(1, 4), 2.5);
    std::unique_ptr<IFunction> p(static_cast<IFunction*>(Runtime::CreateObject(Guids::kCFunctionProxy, Guids::kIFunction)));
    ASSERT_TRUE(p);
    // A proxy without a target acts as the identity.
    EXPECT_EQ(p->Evaluate(-2), -2.0);
    std::unique_ptr<IBinaryFunction> bp(
        static_cast<IBinaryFunction*>(Runtime::CreateObject(Guids::kCBinaryFunctionProxy, Guids::kIBinaryFunction)));
    ASSERT_TRUE(bp);
    EXPECT_EQ(bp->Evaluate(1, 2), 1.5);
}

TEST(Combinations, OwnershipModeDecidesWhoDestroysTheOperands)
{
    CCountedConstant::live = 0;
    auto* a = new CCountedConstant(1);
    auto* b = new CCountedConstant(2);
    auto* combine = New<FL::Sum>();
    // Mode 0 must come first: it leaves both operands and the combining function alive for the
    // second object, which then deletes them. In the reverse order the second object would work on
    // deleted ones.
    delete new CConstantsCombination(a, b, combine, 0);
    EXPECT_EQ(CCountedConstant::live, 2);
    delete new CConstantsCombination(a, b, combine, 1);
    EXPECT_EQ(CCountedConstant::live, 0);
}

TEST(Combinations, CloneOwnsClonesOfBorrowedOperands)
{
    // Created on the heap so that it can be destroyed before the clone is used; the clone must not
    // depend on it.
    auto* combination = new CFunctionsCombination(GetIdentityFunction(), TFunction<FL::Square>::GetInstance(),
                                                  &TBinaryFunction<FL::Sum>::GetInstance(), 0);
    std::unique_ptr<IFunction> clone(combination->Clone());
    delete combination;
    auto* typed = dynamic_cast<CFunctionsCombination*>(clone.get());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->GetOwnership(), 1);
    EXPECT_NE(typed->GetFunc1(), GetIdentityFunction());
    EXPECT_NE(typed->GetCombineFunction(), &TBinaryFunction<FL::Sum>::GetInstance());
    // Identity plus square at 3: 3 + 9 = 12.
    EXPECT_EQ(clone->Evaluate(3), 12.0);
    clone.reset();
    // The clone has deleted its parts by now, so the shared instances still answer only if those
    // parts were copies.
    EXPECT_EQ(GetIdentityFunction()->Evaluate(5), 5.0);
    EXPECT_EQ(TBinaryFunction<FL::Sum>::GetInstance().Evaluate(1, 2), 3.0);
}

TEST(Combinations, FullStreamWithoutCombineFunctionGetsAnAverage)
{
    CFunctionsCombination source(new CConstantFunction(2), new CConstantFunction(6), New<FL::Product>(), 1);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    stream.RemoveAttribute("combineFunction");
    CFunctionsCombination read;
    // The missing entry makes the read fail, yet the object stays usable: the average of 2 and 6
    // is 4, where the stored product would give 12.
    EXPECT_FALSE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(0), 4.0);
    EXPECT_STREQ(read.GetCombineFunction()->GetTypeID(), Guids::kBinaryFunctionAverage);
    // The combination owns its parts after the read, so its default has to be a private Average;
    // it would otherwise delete the shared one.
    EXPECT_NE(read.GetCombineFunction(), &GetAverageFunction());
    EXPECT_EQ(read.GetOwnership(), 1);
}

TEST(Combinations, IncrementalStreamKeepsBehaviourAndStopsBorrowing)
{
    CFunctionsCombination combination(GetIdentityFunction(), TFunction<FL::Square>::GetInstance(),
                                      &TBinaryFunction<FL::Sum>::GetInstance(), 0);
    CMemDataObject empty;
    empty.SetIncremental(true);
    // Nothing is stored, and for an incremental read that is no failure. The result stays 3 + 9 =
    // 12, but the borrowed parts are exchanged for owned copies.
    EXPECT_TRUE(combination.DeSerializeFrom(empty));
    EXPECT_EQ(combination.Evaluate(3), 12.0);
    EXPECT_EQ(combination.GetOwnership(), 1);
    EXPECT_NE(combination.GetFunc1(), GetIdentityFunction());
    EXPECT_NE(combination.GetFunc2(), TFunction<FL::Square>::GetInstance());
}

TEST(Combinations, SameStoredTypeIsReadInPlace)
{
    CFunctionsCombination source(new CConstantFunction(5), new CConstantFunction(6), New<FL::Sum>(), 1);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    CFunctionsCombination target(new CConstantFunction(0), GetIdentityFunction()->Clone(), New<FL::Sum>(), 1);
    // Func1 already has the stored type and must survive the read as the same object. Func2 is an
    // identity and has to be replaced by the constant 6: 5 + 6 = 11, where a leftover identity
    // would give 105 at 100.
    IFunction* before = target.GetFunc1();
    EXPECT_TRUE(target.DeSerializeFrom(stream));
    EXPECT_EQ(target.GetFunc1(), before);
    EXPECT_EQ(target.Evaluate(100), 11.0);
}

TEST(Combinations, StoredNullOperandNeverMakesABorrowedFunctionOwned)
{
    CMemDataObject stream;
    CFunctionsCombination source(new CConstantFunction(4), new CConstantFunction(6), New<FL::Sum>(), 1);
    ASSERT_TRUE(source.SerializeTo(stream));
    // Replaces the stored constant 4 with an entry for a null object, which is not the same as a
    // missing entry.
    ASSERT_TRUE(stream.WriteObject("func1", Serialization::CTypeSerializer(nullptr)));
    {
        CFunctionsCombination read; // borrows the shared identity and Average
        EXPECT_TRUE(read.DeSerializeFrom(stream));
        // The null operand falls back to an identity, so the sum at 2 is 2 + 6 = 8.
        EXPECT_EQ(read.Evaluate(2), 8.0);
        EXPECT_NE(read.GetFunc1(), GetIdentityFunction());
    }
    // The combination that read the stream is gone here. Had it taken over the shared identity
    // instead of a copy, its destructor would have deleted it.
    EXPECT_EQ(GetIdentityFunction()->Evaluate(7), 7.0);
}

TEST(Compositions, EvaluateTheInnerFunctionFirst)
{
    CConstantComposition c(TFunction<FL::Square>::GetInstance()->Clone(), new CConstant(-3), 1);
    // The constant is evaluated first and then squared: (-3) * (-3) = 9.
    EXPECT_EQ(c.Evaluate(), 9.0);
    CBinaryFunctionComposition b(TFunction<FL::Negate>::GetInstance()->Clone(), New<FL::Difference>(), 1);
    // The difference 2 - 5 = -3 comes first and is then negated to 3.
    EXPECT_EQ(b.Evaluate(2, 5), 3.0);

    CMemDataObject stream;
    ASSERT_TRUE(b.SerializeTo(stream));
    CBinaryFunctionComposition read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(2, 5), 3.0);
    EXPECT_EQ(read.GetFunctionHolder().GetOwnership(), 1);
}

TEST(Compositions, MissingOrNullEntriesGiveTheClassDefaults)
{
    CConstantComposition source(TFunction<FL::Square>::GetInstance()->Clone(), new CConstant(-3), 1);
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    stream.RemoveAttribute("function");
    CConstantComposition read(TFunction<FL::Exp>::GetInstance()->Clone(), new CConstant(1), 1);
    // The target starts as exp(1), so a result of -3 shows that the old function is gone and the
    // stored constant was read.
    EXPECT_FALSE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(), -3.0); // identity of -3
    EXPECT_EQ(read.GetFunctionHolder().Get(), GetIdentityFunction());
    // Unlike a combination, a composition keeps an ownership mode in each holder, so the default
    // may be the shared identity itself as long as it is only borrowed.
    EXPECT_NE(read.GetFunctionHolder().GetOwnership(), 1);

    ASSERT_TRUE(stream.WriteObject("function", Serialization::CTypeSerializer(nullptr)));
    ASSERT_TRUE(stream.WriteObject("constFunction", Serialization::CTypeSerializer(nullptr)));
    CConstantComposition nulls(TFunction<FL::Exp>::GetInstance()->Clone(), new CConstant(1), 1);
    // Explicit nulls count as valid input and the read succeeds, while a missing entry makes it
    // fail. The defaults give the identity of 0, not the old exp(1).
    EXPECT_TRUE(nulls.DeSerializeFrom(stream));
    EXPECT_EQ(nulls.Evaluate(), 0.0);
}

TEST(Compositions, IncrementalEntryWithoutTypeUpdatesAPrivateCopy)
{
    // A borrowed constant updated by an incremental entry that only carries new content.
    CConstant shared(5);
    // Both parts are borrowed, so the read below may not change either of them in place.
    CConstantComposition composition(GetIdentityFunction(), &shared, 0);
    // The entry holds content only: no "isNull", no "type".
    struct CContentOnly : Serialization::ISerialize {
        bool SerializeTo(Serialization::IWriteDataStream& s) const override
        {
            Core::CCharString contentName;
            // The name is made from the type id of CConstant, the type the composition already
            // holds, so the content can be matched without a stored type.
            Serialization::MakeTypeContentName(Guids::kCConstant, contentName);
            return s.WriteObject(contentName.GetString(), CConstant(9));
        }
    };
    CMemDataObject stream;
    ASSERT_TRUE(stream.WriteObject("constFunction", CContentOnly()));
    EXPECT_TRUE(composition.DeSerializeFrom(CorvelTest::CIncrementalView(stream)));
    EXPECT_EQ(composition.Evaluate(), 9.0);
    // The new value 9 goes into a private copy that the holder then owns, and the caller's
    // constant keeps its 5.
    EXPECT_EQ(shared.Evaluate(), 5.0);
    EXPECT_NE(composition.GetConstFunctionHolder().Get(), &shared);
    EXPECT_EQ(composition.GetConstFunctionHolder().GetOwnership(), 1);
    // The stream has no entry for the function, so this holder keeps borrowing the shared
    // identity.
    EXPECT_EQ(composition.GetFunctionHolder().Get(), GetIdentityFunction());
}

TEST(Proxies, FollowTheirTargetUntilCloned)
{
    CFunctionProxy proxy(nullptr, 0);
    EXPECT_EQ(proxy.Evaluate(3), 3.0);
    proxy.GetValueHolder().Set(new CConstantFunction(1), 1);
    // Cloning copies the target of that moment, so the later change to 2 reaches the proxy but not
    // the clone.
    std::unique_ptr<IFunction> clone(proxy.Clone());
    proxy.GetValueHolder().Set(new CConstantFunction(2), 1);
    EXPECT_EQ(proxy.Evaluate(3), 2.0);
    EXPECT_EQ(clone->Evaluate(3), 1.0);

    CBinaryFunctionProxy binary;
    // Without a target the binary proxy averages: (2 + 4) / 2 = 3. With Max set it gives 4.
    EXPECT_EQ(binary.Evaluate(2, 4), 3.0);
    binary.GetValueHolder().Set(New<FL::Max>(), 1);
    EXPECT_EQ(binary.Evaluate(2, 4), 4.0);

    CMemDataObject stream;
    ASSERT_TRUE(binary.SerializeTo(stream));
    CBinaryFunctionProxy read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(2, 4), 4.0);
    stream.RemoveAttribute("value");
    // A full stream without the value fails and puts the default average back instead of keeping
    // Max, so the result falls from 4 to 3.
    EXPECT_FALSE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(2, 4), 3.0);
}

} // namespace
