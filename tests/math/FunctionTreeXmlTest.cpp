/*
 * Checks that trees of function objects survive being stored and copied without changing a single
 * result. Three builders return heap trees whose root owns its children, and the round-trip helper
 * writes a tree to XML text, parses that text into a second document and has the registry rebuild
 * the objects. The tests then evaluate source and copy over a range of arguments and compare the
 * results exactly, so a digit lost in the text would show. The last test compares a clone in the
 * same way, without any stream.
 */
#include "math/Aggregates.h"
#include "math/BinaryFunctions.h"
#include "math/Combinations.h"
#include "math/Constants.h"
#include "math/IfFunctions.h"
#include "math/SweptValues.h"
#include "math/UnaryFunctions.h"
#include "serialization/TypeSerializers.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
namespace FL = Corvel::Math::FunctionsLibrary;

namespace {

template <UnaryLibraryFunction F>
IFunction* U()
{
    return new TFunction<F>();
}

template <BinaryLibraryFunction F>
IBinaryFunction* B()
{
    return new TBinaryFunction<F>();
}

// A tree that uses every kind of function of one variable.
IFunction* BuildFunctionTree()
{
    // Twenty points go into a capacity of 16, so the tree is stored after its capacity has been
    // exceeded.
    auto* swept = new CSweptValues();
    swept->SetCapacity(16);
    swept->SetDefaultValue(0.25);
    for (int i = 0; i < 20; ++i)
        swept->AddValue(i * 0.1, std::sin(i * 0.7));

    // Four slots are made and slot 2 is never set, so the round trip also covers a sum with an
    // unfilled slot. The trailing 1 gives the parent ownership of its children, here and below.
    auto* sum = new CFunctionsSum(4, 1);
    sum->SetFunction(0, new CFunctionsCombination(U<FL::Cos>(), U<FL::Tanh>(), B<FL::Product>(), 1));
    sum->SetFunction(1, new CFunctionProxy(U<FL::SignedSquareRoot>(), 1));
    sum->SetFunction(3, swept);

    auto* chain = new CFunctionsComposition(3, 1);
    chain->SetFunction(0, U<FL::Abs>());
    chain->SetFunction(1, U<FL::NormLog2>());
    chain->SetFunction(2, U<FL::Round>());

    // The shared identity function is cloned because the combination owns its operands and would
    // otherwise delete an object that others use.
    auto* condition = new CFunctionsCombination(GetIdentityFunction()->Clone(), new CConstantFunction(0.5),
                                                B<FL::GreaterThan>(), 1);
    auto* quotient = new CFunctionsDivision(2, 1);
    quotient->SetFunction(0, chain);
    quotient->SetFunction(1, new CConstantFunction(3));
    // The finished tree is: if x > 0.5 then NormExp3(x), else the sum minus a third of the chain.
    auto* elseBranch = new CFunctionsDifference(2, 1);
    elseBranch->SetFunction(0, sum);
    elseBranch->SetFunction(1, quotient);
    return new CFunctionsIf(condition, U<FL::NormExp3>(), elseBranch, 1);
}

// A tree that uses every kind of function of two variables.
IBinaryFunction* BuildBinaryFunctionTree()
{
    auto* swept = new CSweptCurvesFunction();
    swept->SetCapacity(4);
    for (int i = 0; i < 5; ++i) {
        // The curve for i is sin(x) + i. It lives on the stack for one pass, while the swept
        // function is evaluated much later, so nothing may keep a reference to it.
        CFunctionsCombination curve(U<FL::Sin>(), new CConstantFunction(i), B<FL::Sum>(), 1);
        swept->AddCurve(i, curve);
    }
    auto* modulo = new CBinaryFunctionComposition(U<FL::Floor>(), B<FL::Modulo>(), 1);
    auto* bits = new CBinaryFunctionsCombination(modulo, new CBinaryFunctionProxy(B<FL::BitValue>(), 1),
                                                 B<FL::Max>(), 1);
    // Raising a negative value to the power 0.5 gives NaN, which is one reason the comparison
    // below must accept NaN on both sides.
    auto* mix = new CBinaryFunctionsCombination(swept, new CConstantBinaryFunction(0.5), B<FL::Power>(), 1);
    return new CBinaryFunctionsIf(B<FL::LowerThanEqual>(), bits, mix, 1);
}

IConstant* BuildConstantTree()
{
    // The inner pair gives 2^10 = 1024 and the outer function turns it into 20 * log10(1024),
    // about 60.2. The condition 1 is non-zero, so the -1 is not chosen.
    auto* inner = new CConstantsCombination(new CConstant(2), new CConstant(10), B<FL::Power>(), 1);
    auto* composed = new CConstantComposition(U<FL::TodB>(), inner, 1);
    return new CConstantsIf(new CConstant(1), composed, new CConstant(-1), 1);
}

// Writes the typed object into an XML document, prints it, parses the text into a new document
// and reads the object back through the registry.
template <class T>
std::unique_ptr<T> ThroughXml(const T& object)
{
    Serialization::CXmlDataObject written("FunctionTree");
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a pointer cannot do.
    EXPECT_TRUE(written.WriteObject("function", Serialization::CTypeSerializer(&object)));
    char* text = nullptr;
    EXPECT_TRUE(written.PrintToString(text));
    // Takes over the printed buffer, which stays alive until the parsing and reading below are
    // done.
    std::unique_ptr<char[]> owned(text);
    Serialization::CXmlDataObject parsed("FunctionTree");
    EXPECT_TRUE(parsed.Parse(text));
    // Stays null if nothing is created, which the callers catch with ASSERT_TRUE before
    // evaluating.
    T* read = nullptr;
    Serialization::TRuntimeDeSerializer<T> reader(&read);
    EXPECT_TRUE(parsed.ReadObject("function", reader));
    return std::unique_ptr<T>(read);
}

bool Same(double a, double b)
{
    // Zeros of either sign count as equal here; other numbers must match exactly, with no
    // tolerance.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST(FunctionTreeXml, FunctionTreeEvaluatesIdenticallyAfterTheRoundTrip)
{
    std::unique_ptr<IFunction> tree(BuildFunctionTree());
    std::unique_ptr<IFunction> read = ThroughXml<IFunction>(*tree);
    ASSERT_TRUE(read);
    EXPECT_STREQ(read->GetTypeID(), Guids::kCFunctionsIf);
    for (int i = -400; i <= 400; ++i) {
        const double x = i * 0.01;
        EXPECT_TRUE(Same(read->Evaluate(x), tree->Evaluate(x))) << x;
    }
    // The copy is independent of the source.
    tree.reset();
    // 0.7 lies above 0.5, so this call goes through the condition and the NormExp3 branch after
    // the source tree is gone.
    EXPECT_TRUE(std::isfinite(read->Evaluate(0.7)));
}

TEST(FunctionTreeXml, BinaryFunctionTreeEvaluatesIdenticallyAfterTheRoundTrip)
{
    std::unique_ptr<IBinaryFunction> tree(BuildBinaryFunctionTree());
    std::unique_ptr<IBinaryFunction> read = ThroughXml<IBinaryFunction>(*tree);
    ASSERT_TRUE(read);
    for (int i = -20; i <= 20; ++i) {
        for (int j = -20; j <= 20; ++j) {
            const double x = i * 0.37;
            const double y = j * 0.29;
            EXPECT_TRUE(Same(read->Evaluate(x, y), tree->Evaluate(x, y))) << x << ", " << y;
        }
    }
}

TEST(FunctionTreeXml, ConstantTreeEvaluatesIdenticallyAfterTheRoundTrip)
{
    std::unique_ptr<IConstant> tree(BuildConstantTree());
    EXPECT_DOUBLE_EQ(tree->Evaluate(), 20 * std::log10(1024.0));
    std::unique_ptr<IConstant> read = ThroughXml<IConstant>(*tree);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Evaluate(), tree->Evaluate());
}

TEST(FunctionTreeXml, ClonedTreeEvaluatesIdentically)
{
    std::unique_ptr<IFunction> tree(BuildFunctionTree());
    std::unique_ptr<IFunction> clone(tree->Clone());
    for (int i = -100; i <= 100; ++i)
        EXPECT_TRUE(Same(clone->Evaluate(i * 0.04), tree->Evaluate(i * 0.04)));
}

} // namespace
