/*
 * Exercises a ring of time and value points that is read by an offset back from the newest point,
 * and a second ring whose entries are whole curves. Capacity has to be set before a point is
 * accepted, times must rise, and reading interpolates between neighbours or falls back to a
 * default before the oldest point. Both rings also travel through a CMemDataObject. Those tests
 * either compare the copy with its source or overwrite one stored entry and expect the reader to
 * refuse the ring, except for the point rate, which must not alter results.
 */
#include "math/Constants.h"
#include "math/SweptValues.h"
#include "math/UnaryFunctions.h"
#include "math/VectorSerializers.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Corvel;
using namespace Corvel::Math;
using Serialization::CMemDataObject;

namespace {

TEST(SweptValues, CapacityIsAPowerOfTwo)
{
    // Requests round up to a power of two, so 5 gives 8 and 9 gives 16. At the low end 1 gives 2,
    // and only 0 gives a ring of one.
    const struct {
        unsigned request;
        int capacity;
    } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 4}, {5, 8}, {6, 8}, {8, 8}, {9, 16}};
    for (const auto& c : cases) {
        CSweptValues values;
        values.SetCapacity(c.request);
        EXPECT_EQ(values.GetCapacity(), c.capacity) << c.request;
        EXPECT_EQ(values.GetPointsCount(), 0);
    }
}

class SweptValuesThreePoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        values.SetCapacity(4);
        values.SetDefaultValue(-1);
        ASSERT_TRUE(values.AddValue(1, 10));
        ASSERT_TRUE(values.AddValue(2, 20));
        ASSERT_TRUE(values.AddValue(3, 30));
    }
    CSweptValues values;
};

TEST_F(SweptValuesThreePoints, InterpolatesBackFromTheNewestPoint)
{
    // Three points from time 1 to 3 make two intervals in two seconds, hence 1.0 and not 1.5.
    EXPECT_EQ(values.GetPointsPerSecond(), 1.0);
    // Offset 0 stands for time 3, so -0.5 is time 2.5, halfway between 20 and 30. Offset -2 still
    // hits the oldest point, while -2.5 lies before it and gives the default -1. Positive offsets
    // hold the newest value, and NaN gives the default.
    const struct {
        double offset, expected;
    } cases[] = {{0, 30}, {5, 30}, {-0.5, 25}, {-1, 20}, {-2, 10}, {-2.5, -1}, {-1e300, -1},
                 {std::numeric_limits<double>::quiet_NaN(), -1}};
    for (const auto& c : cases)
        EXPECT_EQ(values.Evaluate(c.offset), c.expected) << c.offset;
}

TEST_F(SweptValuesThreePoints, RefusesTimesThatDoNotIncrease)
{
    // An equal time is refused as well as an earlier one or NaN, and a refused point must leave
    // the ring as it was.
    EXPECT_FALSE(values.AddValue(3, 99));
    EXPECT_FALSE(values.AddValue(1.5, 99));
    EXPECT_FALSE(values.AddValue(std::numeric_limits<double>::quiet_NaN(), 99));
    EXPECT_EQ(values.GetPointsCount(), 3);
    EXPECT_EQ(values.Evaluate(0), 30.0);
}

TEST_F(SweptValuesThreePoints, FullRingDropsTheOldestPoint)
{
    // The fifth point overwrites time 1, which leaves times 2 to 5. Offset -4 now falls before the
    // oldest point, -3 is time 2, and -0.25 is time 4.75, giving 47.5.
    ASSERT_TRUE(values.AddValue(4, 40));
    ASSERT_TRUE(values.AddValue(5, 50));
    EXPECT_EQ(values.GetPointsCount(), 4);
    EXPECT_EQ(values.Evaluate(-4), -1.0);
    EXPECT_EQ(values.Evaluate(-3), 20.0);
    EXPECT_EQ(values.Evaluate(-0.25), 47.5);
}

TEST(SweptValues, FewPointsAndNoCapacity)
{
    CSweptValues values;
    EXPECT_FALSE(values.AddValue(1, 5)); // no capacity yet
    EXPECT_EQ(values.Evaluate(0), 0.0);
    values.SetCapacity(2);
    values.SetDefaultValue(7);
    EXPECT_EQ(values.Evaluate(-1), 7.0);
    // A single point answers only from its own time onwards. There is no neighbour to interpolate
    // with, so any earlier offset gives the default.
    ASSERT_TRUE(values.AddValue(1, 5));
    EXPECT_EQ(values.Evaluate(0), 5.0);
    EXPECT_EQ(values.Evaluate(-0.1), 7.0);
}

TEST(SweptValues, UnevenPointsAreFoundWhateverTheStartGuess)
{
    CSweptValues values;
    values.SetCapacity(64);
    // Gaps from 0.001 to 11 make an average point rate a poor guide to a point's index, so the
    // search has to correct its first guess in both directions. Values are twice the time, which
    // makes the expected result at time 20 + offset simply double that.
    const double times[] = {0, 0.01, 0.02, 5, 5.5, 9, 9.001, 20};
    for (double t : times)
        ASSERT_TRUE(values.AddValue(t, t * 2));
    for (double offset = -20; offset <= 0; offset += 0.125)
        EXPECT_NEAR(values.Evaluate(offset), (20 + offset) * 2, 1e-9) << offset;
}

TEST(SweptValues, StoredBufferComesBackIdentical)
{
    CSweptValues source;
    source.SetCapacity(8);
    source.SetDuration(3);
    source.SetDefaultValue(-2);
    // Eleven points in a ring of 8 make it wrap, so the copy must also restore where the ring
    // starts. Times 1.5 to 5 remain, and the sweep below runs from before the oldest to past the
    // newest.
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(source.AddValue(i * 0.5, i * i));
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    // The cast is not checked at run time, so the interface id asked for has to match the type
    // cast to.
    std::unique_ptr<IFunction> read(static_cast<IFunction*>(Runtime::CreateObject(Guids::kCSweptValues, Guids::kIFunction)));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->DeSerializeFrom(stream));
    for (double x = -5; x <= 0.5; x += 0.0625)
        EXPECT_EQ(read->Evaluate(x), source.Evaluate(x)) << x;
}

// Stores a buffer, lets the test spoil one entry, and reads it back.
class SweptValuesStored : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSweptValues source;
        source.SetCapacity(4);
        source.SetDefaultValue(3);
        ASSERT_TRUE(source.AddValue(1, 10));
        ASSERT_TRUE(source.AddValue(2, 20));
        ASSERT_TRUE(source.SerializeTo(stream));
    }

    // Reads the stream; a rejected buffer comes back empty with capacity 0.
    void ExpectRejected()
    {
        CSweptValues read;
        EXPECT_FALSE(read.DeSerializeFrom(stream));
        EXPECT_EQ(read.GetCapacity(), 0);
        EXPECT_EQ(read.GetPointsCount(), 0);
        // The stream holds a default of 3. Getting 0 shows that a refused read does not keep that
        // default either.
        EXPECT_EQ(read.Evaluate(0), 0.0);
        EXPECT_FALSE(read.AddValue(5, 1));
    }

    CMemDataObject stream;
};

TEST_F(SweptValuesStored, MaskThatIsNotAPowerOfTwoMinusOne)
{
    // A ring of 4 needs mask 3. Mask 2, binary 10, could only ever reach slots 0 and 2.
    ASSERT_TRUE(stream.WriteInt("mask", 2));
    ExpectRejected();
}

TEST_F(SweptValuesStored, CurrentIndexOutsideTheRing)
{
    // The valid slots are 0 to 3, so 4 is the first one past the end. Each write replaces the
    // previous bad entry, so a single fault is tested at a time.
    for (int index : {4, 1000000, -2}) {
        ASSERT_TRUE(stream.WriteInt("currentIndex", index));
        ExpectRejected();
    }
}

TEST_F(SweptValuesStored, PointsCountOutsideTheRing)
{
    for (int count : {5, -1}) {
        ASSERT_TRUE(stream.WriteInt("pointsCount", count));
        ExpectRejected();
    }
}

TEST_F(SweptValuesStored, UnequalVectorLengths)
{
    // Two times would match the two points added, yet the read must fail: the lengths of the
    // stored vectors have to agree with each other, not with the number of points.
    CDoubleVector times;
    times.Resize(2);
    times[0] = 1;
    times[1] = 2;
    ASSERT_TRUE(stream.WriteObject("times", Serialization::TVectorSerializer<CDoubleVector>(&times, "time")));
    ExpectRejected();
}

TEST_F(SweptValuesStored, WildPointsPerSecondOnlyChangesTheSearchStart)
{
    // The results stay those of the good buffer: -0.5 is time 1.5, halfway between 10 and 20, and
    // -2 is time 0, before the oldest point, so the default 3.
    for (double pps : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), -3.0}) {
        ASSERT_TRUE(stream.WriteDouble("pointsPerSecond", pps));
        CSweptValues read;
        EXPECT_TRUE(read.DeSerializeFrom(stream));
        EXPECT_EQ(read.Evaluate(-0.5), 15.0) << pps;
        EXPECT_EQ(read.Evaluate(-2), 3.0) << pps;
    }
}

TEST(SweptValues, CapacityOneIsRejectedOnReading)
{
    CSweptValues source;
    // A request of 0 makes a ring of one slot, which takes a point and can be stored, but the
    // reader does not accept it.
    source.SetCapacity(0);
    ASSERT_TRUE(source.AddValue(1, 4));
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    CSweptValues read;
    EXPECT_FALSE(read.DeSerializeFrom(stream));
    EXPECT_EQ(read.GetCapacity(), 0);
}

TEST(VectorSerializers, DoublesUseTheItemNameCountAndIndex)
{
    CDoubleVector values;
    values.Resize(2);
    values[0] = 0.5;
    values[1] = 2;
    CMemDataObject stream;
    ASSERT_TRUE(Serialization::TVectorSerializer<CDoubleVector>(&values, "value").SerializeTo(stream));
    int count = 0;
    double first = 0;
    double second = 0;
    EXPECT_TRUE(stream.ReadInt("valueCount", count));
    EXPECT_TRUE(stream.ReadDouble("value0", first));
    EXPECT_TRUE(stream.ReadDouble("value1", second));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 0.5);
    EXPECT_EQ(second, 2.0);

    CDoubleVector read;
    EXPECT_TRUE(Serialization::TDynamicVectorDeSerializer<CDoubleVector>(&read, "value").DeSerializeFrom(stream));
    ASSERT_EQ(read.GetSize(), 2);
    EXPECT_EQ(read[1], 2.0);
    // The stream has no entries named after "time", so reading fails and the target vector stays
    // empty.
    CDoubleVector untouched;
    EXPECT_FALSE(Serialization::TDynamicVectorDeSerializer<CDoubleVector>(&untouched, "time").DeSerializeFrom(stream));
    EXPECT_EQ(untouched.GetSize(), 0);
}

TEST(SweptCurves, InterpolatesBetweenTwoCurves)
{
    CSweptCurvesFunction surface;
    EXPECT_EQ(surface.Evaluate(-1, 3), 0.0);
    surface.SetCapacity(4);
    CConstantFunction f(2);
    ASSERT_TRUE(surface.AddCurve(1, f));
    ASSERT_TRUE(surface.AddCurve(2, *GetIdentityFunction()));
    EXPECT_FALSE(surface.AddCurve(2, f));
    // Offset -0.25 is time 1.75, so the identity weighs 0.75 against the constant 2. For x = 4
    // that gives 2 + 0.75 * 2 = 3.5.
    for (double x : {-1.0, 0.0, 4.0})
        EXPECT_DOUBLE_EQ(surface.Evaluate(-0.25, x), 2 + 0.75 * (x - 2)) << x;
    EXPECT_EQ(surface.Evaluate(0, 7), 7.0);
    // The argument is a temporary that is gone by the next line, so the surface has to keep a copy
    // of its own.
    surface.SetDefaultFunction(CConstantFunction(-8));
    EXPECT_EQ(surface.Evaluate(-3, 7), -8.0);

    std::unique_ptr<IBinaryFunction> clone(surface.Clone());
    // Changing the original must not reach the clone, which still averages 2 and 4 at time 1.5.
    surface.SetCapacity(4);
    EXPECT_EQ(clone->Evaluate(-0.5, 4), 3.0);
}

TEST(SweptCurves, StoredRingComesBackIdentical)
{
    CSweptCurvesFunction source;
    source.SetCapacity(4);
    source.SetDefaultFunction(CConstantFunction(-1));
    // Six curves in a ring of 4 leave times 2 to 5, so offsets below -3 read the default curve.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(source.AddCurve(i, CConstantFunction(i * 3)));
    CMemDataObject stream;
    ASSERT_TRUE(source.SerializeTo(stream));
    std::unique_ptr<IBinaryFunction> read(
        static_cast<IBinaryFunction*>(Runtime::CreateObject(Guids::kCSweptCurvesFunction, Guids::kIBinaryFunction)));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->DeSerializeFrom(stream));
    for (double t = -5; t <= 0; t += 0.25)
        EXPECT_EQ(read->Evaluate(t, 1), source.Evaluate(t, 1)) << t;

    // The object already holds a good ring, whose newest curve gives 15. A refused read must empty
    // it, so neither that value nor the default -1 remains.
    ASSERT_TRUE(stream.WriteInt("mask", 2));
    EXPECT_FALSE(read->DeSerializeFrom(stream));
    EXPECT_EQ(read->Evaluate(0, 5), 0.0);
}

} // namespace
