/*
 * Checks that a property value holding a principal component analysis survives being stored and
 * loaded, and that stored sizes which do not fit are refused. The tests fill a value through its
 * model and serialize it to a memory object, which holds two counts and one block of doubles. They
 * then load it and compare the rows, and the eigenvalues against a closed form worked out here.
 */
#include "appengine/actions/PCADataPropertyValue.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace Corvel;
using AppEngine::ModelActions::CPCADataPropertyValue;

// 20 settings of two parameters along a noisy line.
void FillSettings(CPCADataPropertyValue& value)
{
    value.GetModel().SetVariablesCount(2);
    for (int i = 0; i < 20; ++i) {
        const double t = i / 19.0;
        // The sine term keeps the points off an exact line, so the smaller eigenvalue is not
        // simply zero.
        const double row[2] = {t, 0.5 * t + 0.05 * std::sin(7.0 * i)};
        ASSERT_TRUE(value.GetModel().AddObservation(row));
    }
    value.Compute();
}

TEST(PCADataPropertyValue, StoredRowsComeBackWithTheSameDecomposition)
{
    CPCADataPropertyValue value;
    FillSettings(value);
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(value.SerializeTo(stream));
    std::uint64_t size = 0;
    // With a null buffer the call reports only the size: 20 rows of 2 doubles are 320 bytes.
    ASSERT_TRUE(stream.ReadDataToBuffer("binary_data", nullptr, size));
    EXPECT_EQ(size, 20u * 2u * sizeof(double));

    CPCADataPropertyValue restored;
    ASSERT_TRUE(restored.DeSerializeFrom(stream));
    EXPECT_TRUE(restored.IsEqual(value));
    // The scatter matrix of two variables, and its eigenvalues in closed form.
    const auto& rows = value.GetModel().GetObservations();
    double mean[2] = {0, 0};
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 2; ++j)
            mean[j] += rows[i * 2 + j] / 20.0;
    double a = 0, b = 0, c = 0;
    for (int i = 0; i < 20; ++i) {
        const double x = rows[i * 2] - mean[0], y = rows[i * 2 + 1] - mean[1];
        a += x * x;
        b += x * y;
        c += y * y;
    }
    // The symmetric matrix [a b; b c] has the eigenvalues (a + c) / 2 minus and plus half. The
    // smaller comes first, as the model orders them, and the sums are not divided by the 20 rows.
    const double half = std::sqrt((a - c) * (a - c) / 4 + b * b);
    const std::vector<double> expected = {(a + c) / 2 - half, (a + c) / 2 + half};
    const std::vector<double>& eigenvalues = restored.GetModel().GetEigenvalues();
    ASSERT_EQ(eigenvalues.size(), 2u);
    EXPECT_NEAR(eigenvalues[0], expected[0], 1e-9);
    EXPECT_NEAR(eigenvalues[1], expected[1], 1e-9);
}

TEST(PCADataPropertyValue, HostileStoredSizesLeaveTheValueAsItWas)
{
    struct Case {
        std::int64_t variables, rows;
        std::uint64_t blockBytes;
    };
    // A block for 2 variables and 20 rows must have 320 bytes; the last two cases offer 312 and
    // 328. In the overflow case 2^61 * 4 * 8 is 2^66, which wraps to 0 in 64 bits.
    const Case cases[] = {
        {-2, 20, 0},                       // negative
        {2, -20, 0},                       // negative
        {1 << 20, 1 << 20, 0},             // far too large
        {std::int64_t{1} << 61, 4, 64},    // n * v * 8 overflows
        {2, 20, 2 * 20 * 8 - 8},           // block too short
        {2, 20, 2 * 20 * 8 + 8},           // block too long
    };
    for (const Case& c : cases) {
        CPCADataPropertyValue value;
        FillSettings(value);
        Serialization::CMemDataObject stream;
        stream.WriteInt64("variables_count", c.variables);
        stream.WriteInt64("values_count", c.rows);
        std::vector<char> block(c.blockBytes, 0);
        stream.WriteData("binary_data", block.data(), c.blockBytes);
        EXPECT_FALSE(value.DeSerializeFrom(stream)) << c.variables << " x " << c.rows;
        // The value held 20 rows before the load, so clearing it ahead of checking the sizes would
        // show up here as 0.
        EXPECT_EQ(value.GetModel().GetObservationsCount(), 20);
    }
}

TEST(PCADataPropertyValue, IdenticalSettingsRestoreWithoutThrowing)
{
    CPCADataPropertyValue value;
    value.GetModel().SetVariablesCount(3);
    const double row[3] = {0.25, 0.25, 0.25};
    // Equal rows are all zero once centred, so the scatter matrix is zero and there is no variance
    // to divide by.
    for (int i = 0; i < 5; ++i)
        value.GetModel().AddObservation(row);
    Serialization::CMemDataObject stream;
    ASSERT_TRUE(value.SerializeTo(stream));
    CPCADataPropertyValue restored;
    EXPECT_NO_THROW(restored.DeSerializeFrom(stream));
    EXPECT_TRUE(restored.IsEqual(value));
    EXPECT_EQ(restored.GetInterface(Guids::kIDynamicPropertyValue), nullptr);
}

} // namespace
