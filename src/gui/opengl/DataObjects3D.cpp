/*
 * Turns viewer positions into immediate-mode OpenGL vertices for a coloured surface, a reference
 * grid and a space curve with its band. Constructors subscribe the inherited child listener to the
 * viewers' change events and destructors unsubscribe it, so a data change ends in NotifyIfVisible.
 * Setters store a value and ask for a redraw only when it differs. The drawing code reads the axis
 * configurations afresh at every draw, and returns before glBegin when a count is below two,
 * because the steps divide by the count less one.
 */
#include "gui/opengl/DataObjects3D.h"

#include <GL/gl.h>

#include <algorithm>

namespace Corvel::DataModel::GUIWidgets {

namespace {

// One 255th: maps a colour byte of 0..255 to 0..1, so the grid's 225 becomes about 0.88.
constexpr float kByteToUnit = 0.003921569f;

// The positions count of an axis (fallback when it sets none), at most kMax3DMeshPositions.
int MeshCount(const Controls::IParamViewerConfig& axis, int fallback)
{
    // Only -1 selects the fallback. Zero and other negative counts pass through, so callers must
    // reject results below two before they call MeshStep.
    const int count = axis.GetPositionsCount();
    return std::min(count != -1 ? count : fallback, kMax3DMeshPositions);
}

// The step between mesh positions: from the zoomed count when there is one, else from the count;
// never finer than the capped count allows.
double MeshStep(const Controls::IParamViewerConfig& axis, int count)
{
    // A zoomed count of 11 gives a step of 0.1 whatever count is; with a zoomed count of 1 or
    // less, a count of 5 gives 0.25. A zoomed 5000 is cut to 1024, a step of 1/1023.
    const double zoomed = std::min(axis.GetZoomedPositionsCount(), kMax3DMeshPositions);
    return zoomed > 1 ? 1.0 / (zoomed - 1.0) : 1.0 / (count - 1.0);
}

} // namespace

C3DColorSurface::C3DColorSurface(Objects::IConstCaptureSurface* surface) : m_viewer(surface)
{
    m_viewer.GetChangedEventProvider().AddListener(&GetChildListener());
}

C3DColorSurface::~C3DColorSurface() { m_viewer.GetChangedEventProvider().RemoveListener(&GetChildListener()); }

void C3DColorSurface::SetStartColor(const CRGBColor& color)
{
    // m_startColor serves this comparison; drawing takes its colours from m_colorRange, so both
    // must be updated together.
    if (color == m_startColor)
        return;
    m_startColor = color;
    m_colorRange.SetStartColor(color);
    NotifyIfVisible();
}

void C3DColorSurface::SetEndColor(const CRGBColor& color)
{
    if (color == m_endColor)
        return;
    m_endColor = color;
    m_colorRange.SetEndColor(color);
    NotifyIfVisible();
}

void C3DColorSurface::SetDrawStyle(int style)
{
    if (style == m_style)
        return;
    m_style = style;
    NotifyIfVisible();
}

// Sweeps the mesh column by column along x and keeps the previous column's heights and colours, so
// each mesh point is evaluated once although up to four quads share it. A 3 by 3 mesh takes 9
// height lookups for 4 quads, which have 16 vertices.
void C3DColorSurface::DrawObject()
{
    const Controls::IParamViewerConfig& xAxis = m_viewer.GetXConfig();
    const Controls::IParamViewerConfig& yAxis = m_viewer.GetYConfig();
    const int nx = MeshCount(xAxis, 128);
    const int ny = MeshCount(yAxis, 128);
    if (nx <= 1 || ny <= 1)
        return;
    const double dx = MeshStep(xAxis, nx);
    const double dy = MeshStep(yAxis, ny);
    const double opacity = GetOpacity();
    auto height = [&](double x, double y) { return m_viewer.GetPosition(x, y, false); };
    auto colour = [&](double z, std::array<double, 3>& rgb) {
        // The clamp applies to the colour lookup alone; the vertex keeps its unclamped height.
        m_colorRange.GetColor(std::max(std::min(z, 1.0), 0.0), rgb.data());
    };
    // A style other than points or wireframe is drawn filled, as SetDrawStyle accepts any int.
    glPolygonMode(GL_FRONT_AND_BACK, m_style == kDrawPoints ? GL_POINT : m_style == kDrawWireframe ? GL_LINE : GL_FILL);
    glBegin(GL_QUADS);
    m_heights.resize(static_cast<std::size_t>(ny));
    m_colors.resize(static_cast<std::size_t>(ny));
    // Evaluates the first column up front, since the main loop starts at column 1 and needs a left
    // edge to join to.
    double x0 = xAxis.GetMinPosition(false);
    double y = yAxis.GetMinPosition(false);
    for (std::size_t i = 0; i < m_heights.size(); ++i, y += dy) {
        m_heights[i] = height(x0, y);
        colour(m_heights[i], m_colors[i]);
    }
    auto vertex = [&](double x, double vy, double z, const std::array<double, 3>& rgb) {
        glColor4d(rgb[0], rgb[1], rgb[2], opacity);
        glVertex3d(x, vy, z);
    };
    for (int column = 1; column < nx; ++column) {
        const double x1 = x0 + dx;
        double yk = yAxis.GetMinPosition(false);
        double hk = height(x1, yk);
        std::array<double, 3> ck;
        colour(hk, ck);
        // Here yk, hk and ck are the new column's lower corner, and the Next values its upper one.
        // Entry k is overwritten only after its quad has used it, while entry k + 1 still holds
        // the old column for the next round.
        for (std::size_t k = 0; k + 1 < m_heights.size(); ++k) {
            const double yNext = yk + dy;
            const double hNext = height(x1, yNext);
            std::array<double, 3> cNext;
            colour(hNext, cNext);
            vertex(x0, yk, m_heights[k], m_colors[k]);
            vertex(x1, yk, hk, ck);
            vertex(x1, yNext, hNext, cNext);
            vertex(x0, yNext, m_heights[k + 1], m_colors[k + 1]);
            m_heights[k] = hk;
            m_colors[k] = ck;
            yk = yNext;
            hk = hNext;
            ck = cNext;
        }
        // The inner loop stores entries 0 to ny - 2. The topmost point is left in hk and ck and
        // completes the column before it becomes the left edge.
        m_heights.back() = hk;
        m_colors.back() = ck;
        x0 = x1;
    }
    glEnd();
}

C3DGrid::C3DGrid(const Objects::IConstParamInfo* x, const Objects::IConstParamInfo* y, const Objects::IConstParamInfo* z)
{
    const Objects::IConstParamInfo* infos[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        m_axes[axis].SetParamInfo(infos[axis]);
        m_axes[axis].GetChangedEventProvider().AddListener(&GetChildListener());
    }
}

C3DGrid::~C3DGrid()
{
    for (Controls::CParamViewerConfig& axis : m_axes)
        axis.GetChangedEventProvider().RemoveListener(&GetChildListener());
}

void C3DGrid::DrawObject()
{
    double step[3];
    float start[3], end[3], origin[3];
    for (int axis = 0; axis < 3; ++axis) {
        const Controls::CParamViewerConfig& config = m_axes[axis];
        const int count = MeshCount(config, 11);
        // One axis with fewer than two positions suppresses the whole grid, not just its own
        // lines.
        if (count <= 1)
            return;
        step[axis] = MeshStep(config, count);
        start[axis] = static_cast<float>(config.GetMinPosition(false));
        end[axis] = static_cast<float>(config.GetMaxPosition(false));
        origin[axis] = static_cast<float>(config.GetDefaultPosition(false));
    }
    const float grey = 225 * kByteToUnit;
    glColor4f(grey, grey, grey, GetOpacity());
    glBegin(GL_LINES);
    // Lines through the default position and every step from it to the range's ends (a quarter
    // step of tolerance), in the two planes through the other axes' defaults.
    auto walk = [&](int axis, auto&& lines) {
        const double g = step[axis];
        int drawn = 0;
        // With origin 0.5, end 1 and step 0.25 this draws 0.5, 0.75 and 1.0. The quarter step
        // keeps the end line when repeated addition lands slightly past the end.
        for (double v = origin[axis]; v < end[axis] + g / 4 && drawn < kMax3DMeshPositions; v += g, ++drawn)
            lines(static_cast<float>(v));
        drawn = 0;
        // Starts one step below the origin so that the origin's line isn't drawn twice. With start
        // 0 the same example adds 0.25 and 0.0, then stops at -0.25.
        for (double v = origin[axis] - g; v > start[axis] - g / 4 && drawn < kMax3DMeshPositions; v -= g, ++drawn)
            lines(static_cast<float>(v));
    };
    // Each x gives two segments: one along the y range at the default z, one along the z range at
    // the default y. The other two walks do the same for their axes.
    walk(0, [&](float x) {
        glVertex3f(x, start[1], origin[2]);
        glVertex3f(x, end[1], origin[2]);
        glVertex3f(x, origin[1], start[2]);
        glVertex3f(x, origin[1], end[2]);
    });
    walk(1, [&](float y) {
        glVertex3f(start[0], y, origin[2]);
        glVertex3f(end[0], y, origin[2]);
        glVertex3f(origin[0], y, start[2]);
        glVertex3f(origin[0], y, end[2]);
    });
    walk(2, [&](float z) {
        glVertex3f(origin[0], start[1], z);
        glVertex3f(origin[0], end[1], z);
        glVertex3f(start[0], origin[1], z);
        glVertex3f(end[0], origin[1], z);
    });
    glEnd();
}

C3DXYZCurves::C3DXYZCurves(Objects::IConstCaptureCurve* xCurve, Objects::IConstCaptureCurve* yCurve)
    : m_xCurve(xCurve), m_yCurve(yCurve)
{
    m_xCurve.GetChangedEventProvider().AddListener(&GetChildListener());
    m_yCurve.GetChangedEventProvider().AddListener(&GetChildListener());
}

C3DXYZCurves::~C3DXYZCurves()
{
    m_xCurve.GetChangedEventProvider().RemoveListener(&GetChildListener());
    m_yCurve.GetChangedEventProvider().RemoveListener(&GetChildListener());
}

void C3DXYZCurves::SetColor(const CRGBColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    NotifyIfVisible();
}

void C3DXYZCurves::SetPositionsCount(int count)
{
    // Capping before the comparison means that repeating an oversized request causes no second
    // redraw: 70000 is stored as 65536 and compares equal the next time. Counts of 1 or less are
    // stored too, and make DrawObject draw nothing.
    count = std::min(count, kMax3DCurvePositions);
    if (count == m_positionsCount)
        return;
    m_positionsCount = count;
    NotifyIfVisible();
}

void C3DXYZCurves::DrawObject()
{
    const int n = m_positionsCount;
    if (n <= 1)
        return;
    const Controls::IParamViewerConfig& xIn = m_xCurve.GetXConfig();
    const Controls::IParamViewerConfig& yIn = m_yCurve.GetXConfig();
    const float r = m_color.red * kByteToUnit;
    const float g = m_color.green * kByteToUnit;
    const float b = m_color.blue * kByteToUnit;
    const double dx = (xIn.GetMaxPosition(false) - xIn.GetMinPosition(false)) / (n - 1);
    const double dy = (yIn.GetMaxPosition(false) - yIn.GetMinPosition(false)) / (n - 1);
    auto curvePoint = [&](double a, double bIn) {
        glVertex3f(static_cast<float>(m_xCurve.GetYPosition(a, false)), static_cast<float>(m_yCurve.GetYPosition(bIn, false)),
                   static_cast<float>((a + bIn) / 2));
    };
    glBegin(GL_LINES);
    glColor4f(r, g, b, GetOpacity());
    double a = xIn.GetMinPosition(false);
    double bIn = yIn.GetMinPosition(false);
    // GL_LINES takes vertices in pairs: n = 4 emits 1 + 2 + 2 + 1 = 6 vertices, which make three
    // segments.
    for (int i = 0; i < n; ++i, a += dx, bIn += dy) {
        curvePoint(a, bIn);
        if (i != 0 && i != n - 1)
            curvePoint(a, bIn); // each inner point ends one segment and starts the next
    }
    glEnd();

    glBegin(GL_QUADS);
    glColor4f(r, g, b, GetOpacity() / 2);
    // The band's straight edge runs parallel to z through the default positions of the two output
    // axes.
    const auto ax = static_cast<float>(m_xCurve.GetYConfig().GetDefaultPosition(false));
    const auto ay = static_cast<float>(m_yCurve.GetYConfig().GetDefaultPosition(false));
    // The line pass has moved both inputs past their ranges' ends, so they start again from the
    // minimum.
    a = xIn.GetMinPosition(false);
    bIn = yIn.GetMinPosition(false);
    for (int j = 0; j < n; ++j, a += dx, bIn += dy) {
        const auto z = static_cast<float>((a + bIn) / 2);
        // The first sample opens a quad with two vertices; each later one closes that quad with
        // two and opens another with two. For n = 3 that is 2 + 4 + 4 = 10 vertices: two full
        // quads, and a last pair that OpenGL ignores as incomplete.
        if (j == 0) {
            glVertex3f(ax, ay, z);
            curvePoint(a, bIn);
            continue;
        }
        // Quads of (axis j-1, curve j-1, curve j, axis j): a band between the curve and the axis.
        curvePoint(a, bIn);
        glVertex3f(ax, ay, z);
        glVertex3f(ax, ay, z);
        curvePoint(a, bIn);
    }
    glEnd();
}

} // namespace Corvel::DataModel::GUIWidgets
