/*
 * Finds the principal axes of a set of observations with Eigen and turns the first two into a
 * triangulated plane for interpolation. Control runs in one order: fill the model, compute it,
 * compute the map, then project or synthesize through the map. The map keeps its own projected
 * points but uses the model's current eigenvectors, so it has to be recomputed whenever the
 * model's results change. No projection subtracts the mean, which keeps observations, map points
 * and newly projected values in the same coordinates.
 */
#include "math/PCA.h"

#include "math/DelaunayTriangulation.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace Corvel::Math {

namespace {

using CRowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using CConstRowMajorMap = Eigen::Map<const CRowMajorMatrix>;
using CConstMatrixMap = Eigen::Map<const Eigen::MatrixXd>;

// With count 0 the result is true and values is not read, so it may be null.
bool AllFinite(const double* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i]))
            return false;
    return true;
}

} // namespace

CPCAModel::CPCAModel(int variablesCount)
    : m_variablesCount(variablesCount >= 0 && variablesCount <= kMaxVariables ? variablesCount : 0)
{
}

bool CPCAModel::AreDimensionsAcceptable(std::int64_t observations, std::int64_t variables)
{
    // The bounds are tested before the product, which therefore cannot overflow. The product is a
    // limit of its own: with 1024 variables, 4194304 values allow 4096 observations, not 65536.
    return observations >= 0 && variables >= 0 && observations <= kMaxObservations && variables <= kMaxVariables &&
           observations * variables <= kMaxValues;
}

bool CPCAModel::SetVariablesCount(int count)
{
    if (count < 0 || count > kMaxVariables)
        return false;
    // Setting the same count again keeps the observations and results.
    if (count != m_variablesCount) {
        Clear();
        m_variablesCount = count;
    }
    return true;
}

void CPCAModel::Clear()
{
    m_observations.clear();
    // clear() alone would keep the capacity allocated.
    m_observations.shrink_to_fit();
    m_observationsCount = 0;
    m_eigenvalues.clear();
    m_eigenvectors.clear();
    m_dirty = true;
}

bool CPCAModel::AddObservation(const double* values)
{
    const auto d = static_cast<std::size_t>(m_variablesCount);
    // The null test comes before AllFinite reads the values. A model of 0 variables accepts null
    // and only counts the observation.
    if ((d > 0 && !values) || !AreDimensionsAcceptable(m_observationsCount + std::int64_t{1}, m_variablesCount) ||
        !AllFinite(values, d))
        return false;
    m_observations.insert(m_observations.end(), values, values + d);
    ++m_observationsCount;
    // Earlier results stay available, without this observation, until the next Compute.
    m_dirty = true;
    return true;
}

bool CPCAModel::SetObservations(std::int64_t rows, std::int64_t columns, const std::vector<double>& values)
{
    // The dimension test has to come first: it keeps rows * columns from overflowing.
    if (!AreDimensionsAcceptable(rows, columns) || static_cast<std::int64_t>(values.size()) != rows * columns ||
        !AllFinite(values.data(), values.size()))
        return false;
    Clear();
    m_variablesCount = static_cast<int>(columns);
    m_observationsCount = static_cast<int>(rows);
    m_observations = values;
    return true;
}

void CPCAModel::Compute()
{
    if (!m_dirty || m_observationsCount == 0 || m_variablesCount == 0)
        return;
    // The old results go first, so if the solver fails the model has none and stays dirty, and the
    // next call tries again.
    m_eigenvalues.clear();
    m_eigenvectors.clear();
    const CConstRowMajorMap observations(m_observations.data(), m_observationsCount, m_variablesCount);
    const Eigen::RowVectorXd mean = observations.colwise().mean();
    // For the observations (0, 0) and (2, 0) the mean is (1, 0), the centred rows are (-1, 0) and
    // (1, 0), and the scatter matrix has the eigenvalues 0 and 2.
    const Eigen::MatrixXd centred = observations.rowwise() - mean;
    // Not divided by n or n - 1: that changes no eigenvector and no ratio of eigenvalues.
    const Eigen::MatrixXd scatter = centred.transpose() * centred;
    // The scatter matrix is symmetric, as this solver requires. Its ascending order of eigenvalues
    // is relied on by GetExplainedVariance and by the map's choice of columns.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(scatter, Eigen::ComputeEigenvectors);
    if (solver.info() != Eigen::Success)
        return;
    m_eigenvalues.assign(solver.eigenvalues().data(), solver.eigenvalues().data() + m_variablesCount);
    const Eigen::MatrixXd& vectors = solver.eigenvectors();
    // MatrixXd is column-major, so the copy holds one whole eigenvector after another, as
    // GetEigenvectorComponent indexes it.
    m_eigenvectors.assign(vectors.data(), vectors.data() + vectors.size());
    m_dirty = false;
}

double CPCAModel::GetExplainedVariance(int k) const
{
    const int d = static_cast<int>(m_eigenvalues.size());
    double total = 0.0;
    for (double value : m_eigenvalues)
        total += value;
    double sum = 0.0;
    // Walks back from the largest eigenvalue: for 1, 3, 6 and k = 2 the result is (6 + 3) / 10 =
    // 0.9. A k above d takes them all, a k of 0 none.
    for (int i = d - 1; i >= 0 && i >= d - k; --i)
        sum += m_eigenvalues[static_cast<std::size_t>(i)];
    return total == 0.0 ? sum : sum / total;
}

bool CPCAModel::Project(double* values) const
{
    if (!HasResults() || !values)
        return false;
    const CConstMatrixMap vectors(m_eigenvectors.data(), m_variablesCount, m_variablesCount);
    Eigen::Map<Eigen::RowVectorXd> row(values, m_variablesCount);
    // Each result is the dot product with one eigenvector and needs the whole input row, so the
    // product is finished before values is overwritten.
    const Eigen::RowVectorXd projected = row * vectors;
    row = projected;
    return true;
}

bool CPCAModel::Unproject(double* values) const
{
    if (!HasResults() || !values)
        return false;
    const CConstMatrixMap vectors(m_eigenvectors.data(), m_variablesCount, m_variablesCount);
    Eigen::Map<Eigen::RowVectorXd> row(values, m_variablesCount);
    // The eigenvectors are orthonormal, so the transpose is the inverse: Project followed by
    // Unproject gives the input back up to rounding.
    const Eigen::RowVectorXd unprojected = row * vectors.transpose();
    row = unprojected;
    return true;
}

namespace {

// The observations times the eigenvectors, row-major.
CRowMajorMatrix ProjectObservations(const std::vector<double>& observations, int rows,
                                    const std::vector<double>& eigenvectors, int variables)
{
    // The two inputs differ in layout, observations row-major and eigenvectors column-major, and
    // each map type must match its own.
    const CConstRowMajorMap matrix(observations.data(), rows, variables);
    const CConstMatrixMap vectors(eigenvectors.data(), variables, variables);
    return matrix * vectors;
}

// The parameter is row-major, so its storage can be copied straight into the layout that At()
// indexes.
CPCAMatrix ToPCAMatrix(const CRowMajorMatrix& matrix)
{
    CPCAMatrix result;
    result.rows = static_cast<int>(matrix.rows());
    result.columns = static_cast<int>(matrix.cols());
    result.values.assign(matrix.data(), matrix.data() + matrix.size());
    return result;
}

} // namespace

CPCAMatrix CPCAModel::GetNormalizedProjection() const
{
    if (!HasResults() || m_observationsCount == 0)
        return {};
    CRowMajorMatrix projection =
        ProjectObservations(m_observations, m_observationsCount, m_eigenvectors, m_variablesCount);
    const Eigen::RowVectorXd minimum = projection.colwise().minCoeff();
    const Eigen::RowVectorXd maximum = projection.colwise().maxCoeff();
    // When no column varies, as with a single observation, the projection is returned unscaled.
    // Otherwise a column of 2, 4, 6 becomes 0, 0.5, 1, and a constant column becomes 0 instead of
    // dividing by zero.
    if ((maximum - minimum).cwiseAbs().maxCoeff() != 0.0) {
        for (int column = 0; column < m_variablesCount; ++column) {
            const double range = maximum[column] - minimum[column];
            if (range == 0.0)
                projection.col(column).setZero();
            else
                projection.col(column) = (projection.col(column).array() - minimum[column]) / range;
        }
    }
    return ToPCAMatrix(projection);
}

void CPCAMap::Compute()
{
    // Resetting first makes every early return leave an empty map, which Project and Synthesize
    // recognise by its 0 rows.
    m_points = {};
    m_triangles.clear();
    m_minX = m_maxX = m_minY = m_maxY = 0.0;
    const int d = m_model.GetVariablesCount();
    const int n = m_model.GetObservationsCount();
    if (d < 2 || n == 0 || !m_model.HasResults())
        return;

    const CRowMajorMatrix projection = ProjectObservations(m_model.GetObservations(), n, m_model.GetEigenvectors(), d);
    // Eigenvalues ascend, so the last column is the first component and the one before it the
    // second.
    const int xColumn = d - 1, yColumn = d - 2;
    // The observation attaining each bound, the last one in row order on ties.
    int xMinRow = 0, xMaxRow = 0, yMinRow = 0, yMaxRow = 0;
    for (int row = 1; row < n; ++row) {
        if (projection(row, xColumn) <= projection(xMinRow, xColumn))
            xMinRow = row;
        if (projection(row, xColumn) >= projection(xMaxRow, xColumn))
            xMaxRow = row;
        if (projection(row, yColumn) <= projection(yMinRow, yColumn))
            yMinRow = row;
        if (projection(row, yColumn) >= projection(yMaxRow, yColumn))
            yMaxRow = row;
    }
    m_minX = projection(xMinRow, xColumn);
    m_maxX = projection(xMaxRow, xColumn);
    m_minY = projection(yMinRow, yColumn);
    m_maxY = projection(yMaxRow, yColumn);

    CRowMajorMatrix points(n + 4, d);
    points.topRows(n) = projection;
    const struct {
        int xRow;
        int yRow;
    } corners[4] = {{xMinRow, yMinRow}, {xMaxRow, yMinRow}, {xMinRow, yMaxRow}, {xMaxRow, yMaxRow}};
    for (int c = 0; c < 4; ++c) {
        // Row a attains the corner's x bound and row b its y bound; they may be the same
        // observation.
        const auto a = projection.row(corners[c].xRow);
        const auto b = projection.row(corners[c].yRow);
        const double cornerX = a[xColumn], cornerY = b[yColumn];
        // The observation nearer to the corner along the other axis weighs more.
        const double f = cornerY - a[yColumn], g = cornerX - b[xColumn];
        // f is how far a lies from the corner in y, g how far b lies from it in x. With f = 1 and
        // g = 3, a weighs 9/10 and b 1/10; when both sit on the corner each weighs half.
        const double h = f * f + g * g;
        const double weightA = h == 0.0 ? 0.5 : g * g / h;
        const double weightB = h == 0.0 ? 0.5 : f * f / h;
        auto corner = points.row(n + c);
        corner = weightA * a + weightB * b;
        // The blend alone would fall between a and b; only the other components keep it, while x
        // and y are set to the exact corner.
        corner[xColumn] = cornerX;
        corner[yColumn] = cornerY;
    }
    m_points = ToPCAMatrix(points);

    // The x, y pairs follow the row order of the points, so the triangle indices are also rows of
    // m_points.
    std::vector<double> plane(static_cast<std::size_t>(2 * (n + 4)));
    for (int row = 0; row < n + 4; ++row) {
        plane[static_cast<std::size_t>(2 * row)] = points(row, xColumn);
        plane[static_cast<std::size_t>(2 * row + 1)] = points(row, yColumn);
    }
    const CDelaunayTriangulation triangulation(plane);
    m_triangles = triangulation.GetTriangles();
}

bool CPCAMap::Project(double* values, double& x, double& y) const
{
    const int d = m_model.GetVariablesCount();
    // The column test catches a model whose variables count changed after the map was computed.
    // The model projects last, so values is untouched when the map is empty.
    if (d < 2 || m_points.rows == 0 || m_points.columns != d || !m_model.Project(values))
        return false;
    const double xRange = m_maxX - m_minX, yRange = m_maxY - m_minY;
    if (xRange == 0.0 || yRange == 0.0) {
        x = y = 0.0;
        return true;
    }
    // With x bounds -2 and 2, a component of 3 gives 1.25; nothing is clamped.
    x = (values[d - 1] - m_minX) / xRange;
    y = (values[d - 2] - m_minY) / yRange;
    return true;
}

int CPCAMap::Synthesize(double x, double y, double* values) const
{
    const int d = m_model.GetVariablesCount();
    if (d < 2 || m_points.rows == 0 || m_points.columns != d || !values)
        return -1;
    const int xColumn = d - 1, yColumn = d - 2;
    // Undoes the scaling of Project, from 0..1 back to plane coordinates.
    const double px = m_minX + x * (m_maxX - m_minX), py = m_minY + y * (m_maxY - m_minY);
    values[xColumn] = px;
    values[yColumn] = py;

    int result = -1;
    // Written as t + 2 < size because size() - 2 would wrap around for an empty list.
    for (std::size_t t = 0; t + 2 < m_triangles.size(); t += 3) {
        const int a = static_cast<int>(m_triangles[t]), b = static_cast<int>(m_triangles[t + 1]),
                  c = static_cast<int>(m_triangles[t + 2]);
        const double ax = m_points.At(a, xColumn), ay = m_points.At(a, yColumn);
        const double bx = m_points.At(b, xColumn), by = m_points.At(b, yColumn);
        const double cx = m_points.At(c, xColumn), cy = m_points.At(c, yColumn);
        // Barycentric weights of the point. For a (0, 0), b (1, 0), c (0, 1) and the point (0.25,
        // 0.5), det is 1, wA 0.25, wB 0.25 and wC 0.5, so c is returned.
        const double det = (ay - cy) * (cx - bx) + (ax - cx) * (by - cy);
        const double wA = ((cx - bx) * (py - cy) + (by - cy) * (px - cx)) / det;
        const double wB = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / det;
        // A triangle without area has det 0 and gives infinite or NaN weights; the negated test
        // rejects both.
        if (!(wA >= 0.0 && wA <= 1.0 && wB >= 0.0 && wB <= 1.0))
            continue;
        double wC = 1.0 - wA - wB;
        // On the edge between a and b rounding can leave wC slightly below 0; it is snapped to 0
        // so that the point still counts as inside.
        if (std::fabs(wC) < 1e-6)
            wC = 0.0;
        else if (!(wC >= 0.0 && wC <= 1.0))
            continue;
        for (int j = 0; j < d - 2; ++j)
            values[j] = wA * m_points.At(a, j) + wB * m_points.At(b, j) + wC * m_points.At(c, j);
        // A tie for the largest weight goes to a if a shares it, otherwise to c. The row can be n
        // or above, which is a corner and not an observation.
        if (wB > wA && wB > wC)
            result = b;
        else if (wC > wA)
            result = c;
        else
            result = a;
        break;
    }
    // Turns components back into variables. Outside every triangle only the two plane components
    // were set, so the caller's other values enter as components.
    m_model.Unproject(values);
    return result;
}

} // namespace Corvel::Math
