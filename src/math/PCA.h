#pragma once

// Principal-component analysis of parameter settings, and the plane of its first two components in
// which a user moves between the analysed settings.
//
// CPCAModel analyses n observations of d variables (one row per setting, one column per
// parameter position). CPCAMap projects them onto the plane of the first two components, adds four
// corner points that frame them, triangulates the plane and interpolates between the settings.
// Matrices are row-major vectors of doubles. Neither class locks: one thread uses a model and its
// map.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Corvel::Math {

// A dense row-major matrix of doubles.
struct CPCAMatrix {
    int rows = 0;
    int columns = 0;
    std::vector<double> values;

    double At(int row, int column) const { return values[static_cast<std::size_t>(row) * columns + column]; }
};

class CPCAModel {
public:
    // Bounds of what a model accepts, so that stored dimensions read back cannot make it allocate
    // without limit.
    static constexpr int kMaxVariables = 1024;
    static constexpr int kMaxObservations = 1 << 16;
    static constexpr std::int64_t kMaxValues = std::int64_t{1} << 22;

    // variablesCount outside 0..kMaxVariables is taken as 0.
    explicit CPCAModel(int variablesCount = 0);

    static bool AreDimensionsAcceptable(std::int64_t observations, std::int64_t variables);

    // A different count clears the model; a count outside 0..kMaxVariables is refused (false).
    bool SetVariablesCount(int count);
    int GetVariablesCount() const { return m_variablesCount; }
    // Frees the observations and the results.
    void Clear();

    // Appends d values; refused (false, nothing changes) when a value is not finite or the model is
    // full.
    bool AddObservation(const double* values);
    // Replaces the observations by rows x columns row-major values, the variables count becoming
    // columns; refused, with the model unchanged, for dimensions beyond the bounds, a size that does
    // not match or a non-finite value.
    bool SetObservations(std::int64_t rows, std::int64_t columns, const std::vector<double>& values);
    int GetObservationsCount() const { return m_observationsCount; }
    const std::vector<double>& GetObservations() const { return m_observations; }

    bool IsDirty() const { return m_dirty; }
    // When dirty and not empty: the eigen decomposition of the scatter matrix of the centred
    // observations.
    void Compute();
    bool HasResults() const { return !m_eigenvalues.empty(); }

    // Ascending; the first principal component is the last.
    const std::vector<double>& GetEigenvalues() const { return m_eigenvalues; }
    // Unit eigenvectors as columns, in the order of the eigenvalues: component k of variable v.
    double GetEigenvectorComponent(int variable, int component) const
    {
        return m_eigenvectors[static_cast<std::size_t>(component) * m_variablesCount + variable];
    }
    // Column-major, variables x variables.
    const std::vector<double>& GetEigenvectors() const { return m_eigenvectors; }

    // The share of the k largest eigenvalues in their sum (the sum itself when the total is 0).
    double GetExplainedVariance(int k) const;
    // In place, d values: onto the eigenvectors (no mean subtracted), and back. False, values
    // untouched, without results.
    bool Project(double* values) const;
    bool Unproject(double* values) const;
    // The observations on the eigenvectors, each column scaled to 0..1 over its range when any
    // column has one. Empty without results.
    CPCAMatrix GetNormalizedProjection() const;

private:
    int m_variablesCount = 0;
    int m_observationsCount = 0;
    std::vector<double> m_observations; // row-major, observations x variables
    bool m_dirty = true;
    std::vector<double> m_eigenvalues;
    std::vector<double> m_eigenvectors; // column-major, variables x variables
};

class CPCAMap {
public:
    // The model is not owned and must outlive the map.
    explicit CPCAMap(const CPCAModel& model) : m_model(model) {}

    // From the model's results (compute the model first); without them, or with fewer than two
    // variables, the map is empty.
    void Compute();

    // The point of the plane of d values (projected in place), each axis 0..1 over the analysed
    // settings (values beyond may result; both 0 when a range is 0). False, nothing touched, when
    // the map is empty.
    bool Project(double* values, double& x, double& y) const;
    // Fills d values for the plane point (x, y) by interpolating in the triangle holding it; the
    // row of the point matrix that weighs most there, or -1 outside every triangle (the values are
    // still filled) and when the map is empty (the values untouched).
    int Synthesize(double x, double y, double* values) const;

    // The projected observations followed by the four corners (x min y min, x max y min, x min
    // y max, x max y max), row-major, variables columns; the plane's x is the last column, its y
    // the one before.
    const CPCAMatrix& GetPoints() const { return m_points; }
    // Rows of the points, three per triangle.
    const std::vector<std::size_t>& GetTriangles() const { return m_triangles; }
    double GetMinX() const { return m_minX; }
    double GetMaxX() const { return m_maxX; }
    double GetMinY() const { return m_minY; }
    double GetMaxY() const { return m_maxY; }

private:
    const CPCAModel& m_model;
    CPCAMatrix m_points;
    std::vector<std::size_t> m_triangles;
    double m_minX = 0.0;
    double m_maxX = 0.0;
    double m_minY = 0.0;
    double m_maxY = 0.0;
};

} // namespace Corvel::Math
