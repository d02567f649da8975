/*
 * Tests a principal component model and the two-dimensional map built from it. The model is
 * checked against eigenvalues computed here by a separate method, on a scatter matrix also built
 * here, and then by projecting values and bringing them back. The map is checked by projecting
 * settings to the plane and synthesizing them again from their points. In both, Compute has to run
 * after the data is in place and before results are read.
 */
#include "math/PCA.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

using namespace Corvel::Math;

namespace {

// Seven settings of three parameters.
const std::vector<std::vector<double>> kSettings = {
    {0.10, 0.80, 0.30}, {0.25, 0.70, 0.35}, {0.40, 0.55, 0.50}, {0.55, 0.45, 0.40},
    {0.70, 0.30, 0.65}, {0.85, 0.20, 0.60}, {0.30, 0.35, 0.90},
};

CPCAModel AnalysedModel(const std::vector<std::vector<double>>& settings)
{
    // The first row sets the number of variables, so there must be at least one row, and the
    // others must be as long because they are passed as bare pointers.
    CPCAModel model(static_cast<int>(settings[0].size()));
    for (const auto& setting : settings)
        EXPECT_TRUE(model.AddObservation(setting.data()));
    model.Compute();
    return model;
}

// Eigenvalues of a symmetric matrix by cyclic Jacobi rotations, ascending: a computation that
// shares nothing with the model's.
std::vector<double> JacobiEigenvalues(std::vector<std::vector<long double>> a)
{
    const std::size_t d = a.size();
    // A rotation clears one off-diagonal element but can bring back others, so sweeps repeat until
    // their sum of squares is negligible, with 100 as a limit.
    for (int sweep = 0; sweep < 100; ++sweep) {
        long double off = 0;
        for (std::size_t p = 0; p < d; ++p)
            for (std::size_t q = p + 1; q < d; ++q)
                off += a[p][q] * a[p][q];
        if (off < 1e-40L)
            break;
        for (std::size_t p = 0; p < d; ++p)
            for (std::size_t q = p + 1; q < d; ++q) {
                // The element is a divisor in the next step, and a zero needs no rotation.
                if (a[p][q] == 0)
                    continue;
                const long double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // Takes the smaller of the two possible tangents, which keeps the angle within 45
                // degrees. For the matrix (2, 1; 1, 2) theta is 0, so t is 1, and the diagonal
                // becomes 1 and 3.
                const long double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const long double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (std::size_t k = 0; k < d; ++k) {
                    // Both old values are saved because the first assignment overwrites one that
                    // the second still needs.
                    const long double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                // The same rotation is applied to the rows after the columns; both are needed to
                // keep the matrix symmetric and its eigenvalues unchanged.
                for (std::size_t k = 0; k < d; ++k) {
                    const long double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
            }
    }
    std::vector<double> values;
    for (std::size_t i = 0; i < d; ++i)
        values.push_back(static_cast<double>(a[i][i]));
    // The model is compared index by index and lists its eigenvalues in ascending order.
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<std::vector<long double>> ScatterMatrix(const std::vector<std::vector<double>>& settings)
{
    const std::size_t n = settings.size(), d = settings[0].size();
    std::vector<long double> mean(d, 0);
    for (const auto& s : settings)
        for (std::size_t j = 0; j < d; ++j)
            mean[j] += s[j] / static_cast<long double>(n);
    // The sums are not divided by the number of settings, so the eigenvalues compared with these
    // are those of the scatter, not of a covariance.
    std::vector<std::vector<long double>> scatter(d, std::vector<long double>(d, 0));
    for (const auto& s : settings)
        for (std::size_t i = 0; i < d; ++i)
            for (std::size_t j = 0; j < d; ++j)
                scatter[i][j] += (s[i] - mean[i]) * (s[j] - mean[j]);
    return scatter;
}

TEST(PCAModel, EigenvaluesAndVectorsOfTheScatterMatrix)
{
    const CPCAModel model = AnalysedModel(kSettings);
    ASSERT_TRUE(model.HasResults());
    EXPECT_FALSE(model.IsDirty());
    const auto scatter = ScatterMatrix(kSettings);
    const std::vector<double> expected = JacobiEigenvalues(scatter);
    ASSERT_EQ(model.GetEigenvalues().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(model.GetEigenvalues()[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-9);

    // Unit columns with S v = lambda v.
    for (int k = 0; k < 3; ++k) {
        // The vectors are checked through their defining equation and length, not against fixed
        // numbers, because an eigenvector may equally well come out with the opposite sign.
        double norm = 0;
        for (int v = 0; v < 3; ++v) {
            norm += model.GetEigenvectorComponent(v, k) * model.GetEigenvectorComponent(v, k);
            double sv = 0;
            for (int w = 0; w < 3; ++w)
                sv += static_cast<double>(scatter[static_cast<std::size_t>(v)][static_cast<std::size_t>(w)]) *
                      model.GetEigenvectorComponent(w, k);
            EXPECT_NEAR(sv, model.GetEigenvalues()[static_cast<std::size_t>(k)] * model.GetEigenvectorComponent(v, k),
                        1e-9);
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }

    const double total = expected[0] + expected[1] + expected[2];
    // Two components means the two largest, which come last in ascending order.
    EXPECT_NEAR(model.GetExplainedVariance(2), (expected[1] + expected[2]) / total, 1e-9);
    // Asking for more components than there are variables counts them all, giving 1.
    EXPECT_NEAR(model.GetExplainedVariance(5), 1.0, 1e-12);

    // Projecting and unprojecting gives the values back.
    double values[3] = {0.2, 0.6, 0.4};
    // Both calls work in place: the array holds components after the first and parameter values
    // again after the second.
    ASSERT_TRUE(model.Project(values));
    ASSERT_TRUE(model.Unproject(values));
    EXPECT_NEAR(values[0], 0.2, 1e-12);
    EXPECT_NEAR(values[1], 0.6, 1e-12);
    EXPECT_NEAR(values[2], 0.4, 1e-12);
}

TEST(PCAModel, NormalizedProjectionAndEqualObservations)
{
    const CPCAModel model = AnalysedModel(kSettings);
    const CPCAMatrix projection = model.GetNormalizedProjection();
    ASSERT_EQ(projection.rows, 7);
    ASSERT_EQ(projection.columns, 3);
    for (int column = 0; column < 3; ++column) {
        // The starting values lie at the opposite ends of the expected range, so any value between
        // 0 and 1 replaces them.
        double minimum = 1, maximum = 0;
        for (int row = 0; row < 7; ++row) {
            minimum = std::min(minimum, projection.At(row, column));
            maximum = std::max(maximum, projection.At(row, column));
        }
        EXPECT_NEAR(minimum, 0.0, 1e-12);
        EXPECT_NEAR(maximum, 1.0, 1e-12);
    }

    // Equal settings have no variance at all, so the share is 0 divided by 0; the expected answer
    // is 0, not NaN.
    const CPCAModel flat = AnalysedModel({{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}});
    EXPECT_EQ(flat.GetExplainedVariance(2), 0.0);
}

TEST(PCAModel, RefusesNonFiniteValuesAndSizesBeyondItsBounds)
{
    CPCAModel model(2);
    const double nan[2] = {0.5, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(model.AddObservation(nan));
    // A refused observation must not be partly stored or counted.
    EXPECT_EQ(model.GetObservationsCount(), 0);

    // Stored dimensions are checked before anything is allocated.
    EXPECT_FALSE(model.SetObservations(1LL << 40, 1LL << 40, {}));
    EXPECT_FALSE(model.SetObservations(-1, 2, {}));
    // One column past the bound is refused, as are three values for a table that needs 2 * 2 = 4.
    EXPECT_FALSE(model.SetObservations(2, CPCAModel::kMaxVariables + 1, {}));
    EXPECT_FALSE(model.SetObservations(2, 2, {0.1, 0.2, 0.3}));
    EXPECT_FALSE(model.SetVariablesCount(-4));
    EXPECT_EQ(model.GetVariablesCount(), 2);

    // Three rows of two variables need exactly these six values. Accepting them marks the model
    // dirty, since any earlier results no longer belong to the data.
    ASSERT_TRUE(model.SetObservations(3, 2, {0.1, 0.2, 0.3, 0.5, 0.9, 0.4}));
    EXPECT_EQ(model.GetObservationsCount(), 3);
    EXPECT_TRUE(model.IsDirty());
    // Rows of two values cannot serve a model of three variables, so changing the count drops the
    // observations.
    EXPECT_TRUE(model.SetVariablesCount(3));
    EXPECT_EQ(model.GetObservationsCount(), 0);
}

TEST(PCAMap, CornersFrameTheSettingsAndSynthesisInterpolates)
{
    const CPCAModel model = AnalysedModel(kSettings);
    CPCAMap map(model);
    map.Compute();
    const int n = 7;
    // The settings keep rows 0 to 6, and the four corners of the plane follow as rows 7 to 10.
    ASSERT_EQ(map.GetPoints().rows, n + 4);
    EXPECT_FALSE(map.GetTriangles().empty());

    // Every analysed setting lies in the plane's square; the one with the largest first component
    // at x = 1.
    int xMaxRow = 0;
    for (int row = 0; row < n; ++row) {
        std::vector<double> values = kSettings[static_cast<std::size_t>(row)];
        // Both start outside the square, so a projection that left them untouched would fail the
        // checks below.
        double x = -1, y = -1;
        ASSERT_TRUE(map.Project(values.data(), x, y));
        EXPECT_GE(x, -1e-12);
        EXPECT_LE(x, 1 + 1e-12);
        EXPECT_GE(y, -1e-12);
        EXPECT_LE(y, 1 + 1e-12);
        // Column 2 belongs to the largest eigenvalue, because the components are in ascending
        // order; it is the horizontal axis of the plane.
        if (map.GetPoints().At(row, 2) >= map.GetPoints().At(xMaxRow, 2))
            xMaxRow = row;
    }
    std::vector<double> values = kSettings[static_cast<std::size_t>(xMaxRow)];
    double x = 0, y = 0;
    map.Project(values.data(), x, y);
    EXPECT_NEAR(x, 1.0, 1e-12);

    // The plane's corners give the corner rows; the settings come back from their own points.
    for (const auto& [px, py, row] : {std::tuple{0.0, 0.0, n}, std::tuple{1.0, 1.0, n + 3}}) {
        std::vector<double> synthesized(3, -1.0);
        EXPECT_EQ(map.Synthesize(px, py, synthesized.data()), row);
        // The points are stored row by row with three values each, so row 10 begins at index 30.
        std::vector<double> corner(map.GetPoints().values.begin() + 3 * row,
                                   map.GetPoints().values.begin() + 3 * row + 3);
        // Map points hold components, so the corner is turned back into parameter values before it
        // is compared with the synthesized ones.
        model.Unproject(corner.data());
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(synthesized[static_cast<std::size_t>(j)], corner[static_cast<std::size_t>(j)], 1e-9);
    }
    for (int row = 0; row < n; ++row) {
        std::vector<double> setting = kSettings[static_cast<std::size_t>(row)];
        double sx = 0, sy = 0;
        map.Project(setting.data(), sx, sy);
        std::vector<double> synthesized(3);
        // Standing exactly on a setting's point must report that setting's row and reproduce its
        // values, not a blend with its neighbours.
        EXPECT_EQ(map.Synthesize(sx, sy, synthesized.data()), row);
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(synthesized[j], kSettings[static_cast<std::size_t>(row)][j], 1e-9);
    }
    std::vector<double> outside(3);
    // No point is found outside the unit square, which is reported as -1.
    EXPECT_EQ(map.Synthesize(1.5, 0.5, outside.data()), -1);
}

TEST(PCAMap, OneVariableGivesAnEmptyMap)
{
    const CPCAModel model = AnalysedModel({{0.1}, {0.5}, {0.9}});
    CPCAMap map(model);
    map.Compute();
    EXPECT_TRUE(map.GetTriangles().empty());
    // A plane needs two components and one variable has just one. The starting values are markers:
    // the failed calls must leave the value at 0.3 and x at 7.
    double value = 0.3, x = 7, y = 7;
    EXPECT_FALSE(map.Project(&value, x, y));
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(x, 7.0);
    EXPECT_EQ(map.Synthesize(0.5, 0.5, &value), -1);
    EXPECT_EQ(value, 0.3);
}

} // namespace
