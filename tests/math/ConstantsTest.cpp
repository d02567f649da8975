/*
 * Pins down the constant objects: their value ignores the arguments, the registry creates them as
 * 0, and clones are independent of their source. It also fixes how reading treats a missing value,
 * which depends on whether the stream is full or incremental.
 */
#include "math/Constants.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Corvel;
using namespace Corvel::Math;

namespace {

TEST(Constants, EvaluateIgnoresTheArguments)
{
    // Arithmetic on a NaN argument, even multiplying it by 0, would give NaN, so a plain 2.5 shows
    // that the argument is not used.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CConstantFunction f(2.5);
    EXPECT_EQ(f.Evaluate(-1e300), 2.5);
    EXPECT_EQ(f.Evaluate(0), 2.5);
    EXPECT_EQ(f.Evaluate(nan), 2.5);
    CConstantBinaryFunction b(-4);
    EXPECT_EQ(b.Evaluate(nan, 1e300), -4.0);
    EXPECT_EQ(CConstant().Evaluate(), 0.0);
}

TEST(Constants, RegistryCreatesZeroConstantsOnlyForTheirOwnPair)
{
    // The ids are spelled out here, so a change in their text fails the test.
    std::unique_ptr<IFunction> f(
        static_cast<IFunction*>(Runtime::CreateObject("{72E2E475-5248-41cb-BBE2-9E1F1E4BAF30}",
                                                      "{EC7456EE-AA8C-421c-B49E-3E5CA6519665}")));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Evaluate(12), 0.0);
    EXPECT_STREQ(f->GetTypeID(), Guids::kCConstantFunction);
    EXPECT_EQ(Runtime::CreateObject(Guids::kCConstantFunction, Guids::kIBinaryFunction), nullptr);
    // Ids are matched with regard to case: the lower-case spelling finds nothing.
    EXPECT_EQ(Runtime::CreateObject("{72e2e475-5248-41cb-bbe2-9e1f1e4baf30}", Guids::kIFunction), nullptr);

    std::unique_ptr<IConstant> c(static_cast<IConstant*>(Runtime::CreateObject(Guids::kCConstant, Guids::kIConstant)));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Evaluate(), 0.0);
    std::unique_ptr<IBinaryFunction> b(static_cast<IBinaryFunction*>(
        Runtime::CreateObject(Guids::kCConstantBinaryFunction, Guids::kIBinaryFunction)));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Evaluate(1, 2), 0.0);
}

TEST(Constants, DestroyInstanceRefusesAForeignInterface)
{
    auto& factory = Runtime::TStaticFactory<CConstant, IConstant>::GetFactory();
    auto* object = static_cast<IConstant*>(factory.CreateInstance(Guids::kCConstant, Guids::kIConstant));
    ASSERT_TRUE(object);
    // A refused call must leave the object alive, so it still has to be destroyed through the
    // matching interface afterwards.
    EXPECT_FALSE(factory.DestroyInstance(Guids::kIFunction, object));
    EXPECT_EQ(object->Evaluate(), 0.0); // still alive
    EXPECT_TRUE(factory.DestroyInstance(Guids::kIConstant, object));
}

TEST(Constants, StoredValueAndMissingEntries)
{
    CConstant source(3);
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    CConstant read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.Evaluate(), 3.0);

    Serialization::CMemDataObject empty;
    // A full read without the value fails and also resets the 3 read before to 0.
    EXPECT_FALSE(read.DeSerializeFrom(empty));
    EXPECT_EQ(read.Evaluate(), 0.0);

    // The failed read left 0 behind, so the value is set again to show that an incremental read
    // keeps it.
    read.SetValue(3);
    empty.SetIncremental(true);
    EXPECT_TRUE(read.DeSerializeFrom(empty));
    EXPECT_EQ(read.Evaluate(), 3.0);
}

TEST(Constants, CloneIsIndependent)
{
    CConstantFunction f;
    f.SetValue(7);
    std::unique_ptr<IFunction> clone(f.Clone());
    f.SetValue(8);
    EXPECT_EQ(clone->Evaluate(0), 7.0);
    EXPECT_STREQ(clone->GetTypeID(), Guids::kCConstantFunction);
}

} // namespace
