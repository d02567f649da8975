/*
 * Keeps one model transform, changes it from setters and mouse gestures, and draws a scene through
 * it with fixed-function OpenGL. Setters and gestures write the translation, angles or ratios and
 * invalidate the widget; PaintGL later builds the matrix for DrawScene from them. Rotation is
 * stored as three angles, so a trackball step composes them into a matrix, multiplies the step in
 * and takes new angles out. A drag reads the viewport and projection back from the context, so it
 * depends on ResizeGL having set them.
 */
#include "gui/opengl/OpenGLWidget.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace Corvel::GUI::OpenGL {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kInverseOfPi = 0.3183098861837907;
// Below this length a trackball vector or axis counts as none.
constexpr double kTinyLength = 4.37114e-05;
// These limits bind the wheel only; SetTz and SetDefaultTz accept values outside them.
constexpr float kNearestTz = 0.0f;
constexpr float kFarthestTz = -10.0f;

// Computes x * y for column-major matrices, where row r of column c sits at 4 * c + r, so a vertex
// meets y first. The product is written while x and y are still being read, so it must be a
// separate array.
void Multiply(const float x[16], const float y[16], float product[16])
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i)
                sum += x[4 * i + r] * y[4 * c + i];
            product[4 * c + r] = sum;
        }
}

void Identity(float m[16])
{
    std::fill(m, m + 16, 0.0f);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

} // namespace

// A positive angle turns the opposite way to glRotatef. With ry at 90 degrees, b[0] is 0 and b[2]
// is 1, so the point (1, 0, 0) goes to (0, 0, 1), while glRotatef about +y would send it to (0, 0,
// -1).
void ComposeRotationMatrix(float rx, float ry, float rz, float matrix[16])
{
    float a[16], b[16], c[16], ab[16];
    Identity(a);
    Identity(b);
    Identity(c);
    const float cx = std::cos(rx), sx = std::sin(rx);
    const float cy = std::cos(ry), sy = std::sin(ry);
    const float cz = std::cos(rz), sz = std::sin(rz);
    a[5] = cx;
    a[6] = -sx;
    a[9] = sx;
    a[10] = cx;
    b[0] = cy;
    b[2] = sy;
    b[8] = -sy;
    b[10] = cy;
    c[0] = cz;
    c[1] = -sz;
    c[4] = sz;
    c[5] = cz;
    // The product a * b * c turns a vertex about z first, then y, then x. DecomposeRotationMatrix
    // reads single elements of exactly this product, so a new order or sign here needs a matching
    // change there.
    Multiply(a, b, ab);
    Multiply(ab, c, matrix);
}

void DecomposeRotationMatrix(const float m[16], float& rx, float& ry, float& rz)
{
    // In the composed matrix m[8] is -sin(ry), m[9] and m[10] are sin(rx) and cos(rx) times
    // cos(ry), and m[4] and m[0] are the same for rz. The factor cos(ry) cancels in each atan2,
    // except when it is 0, at m[8] = 1 or -1.
    if (m[8] != -1.0f && m[8] != 1.0f) {
        ry = -std::asin(m[8]);
        rx = std::atan2(m[9], m[10]);
        rz = std::atan2(m[4], m[0]);
        return;
    }
    // Gimbal lock: only rx + rz or rx - rz is known; rz 0 re-composes the same matrix.
    ry = m[8] < 0.0f ? static_cast<float>(M_PI / 2) : static_cast<float>(-M_PI / 2);
    rx = std::atan2(-m[6], m[5]);
    rz = 0.0f;
}

float COpenGLWidget::ToRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kDegreesToRadians); }

float COpenGLWidget::ToDegrees(float radians) { return static_cast<float>(static_cast<double>(radians * 180.0f) * kInverseOfPi); }

// The qualified call picks the base widget's target; a plain GetMouseTarget() would return
// m_mouseTarget itself and make it its own successor.
COpenGLWidget::COpenGLWidget() : COpenGLWidgetBase(true), m_mouseTarget(*this, &CWidget::GetMouseTarget()) {}

COpenGLWidget::~COpenGLWidget() = default;

void COpenGLWidget::SetTranslation(int axis, float value)
{
    // Setting the current value again sends no event, so a listener that writes the value back
    // does not start a loop.
    if (value == m_translation[axis])
        return;
    m_translation[axis] = value;
    InvalidateAll();
    m_changed[axis].Notify();
}

void COpenGLWidget::SetRotation(int axis, float degrees)
{
    // Angles are not wrapped: 370 degrees is stored as about 6.46 and reads back as about 370,
    // until a trackball drag replaces it with a decomposed angle.
    const float radians = ToRadians(degrees);
    if (radians == m_rotation[axis])
        return;
    m_rotation[axis] = radians;
    InvalidateAll();
    m_changed[3 + axis].Notify();
}

void COpenGLWidget::SetRatio(int axis, float ratio)
{
    if (ratio == m_ratio[axis])
        return;
    m_ratio[axis] = ratio;
    InvalidateAll();
}

void COpenGLWidget::ResetView()
{
    // All six values are in place before the first event, so no listener sees a half-reset view.
    // The ratios stay as they are.
    std::copy(m_defaultRotation, m_defaultRotation + 3, m_rotation);
    std::copy(m_defaultTranslation, m_defaultTranslation + 3, m_translation);
    InvalidateAll();
    for (Core::CEventProvider& changed : m_changed)
        changed.Notify();
}

void COpenGLWidget::ResizeGL()
{
    const C2DSize size = GetSize();
    const int width = std::max(size.width, 0);
    const int height = std::max(size.height, 0);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A view without height (or width) keeps a square aspect instead of dividing by zero.
    const float aspect = width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    // The 45 degrees are the vertical angle, so a wider window shows more at the sides: 800 by 400
    // gives aspect 2.
    gluPerspective(45.0, aspect, static_cast<double>(0.1f), 100.0);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_POLYGON_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_MULTISAMPLE);
}

void COpenGLWidget::PaintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // OpenGL applies the last call first, so a vertex is scaled, then rotated, then moved. With x
    // ratio 2, ry 90 degrees and tz -5, the point (1, 0, 0) becomes (2, 0, 0), then (0, 0, 2),
    // then (0, 0, -3).
    glTranslatef(m_translation[0], m_translation[1], m_translation[2]);
    float rotation[16];
    ComposeRotationMatrix(m_rotation[0], m_rotation[1], m_rotation[2], rotation);
    glMultMatrixf(rotation);
    glScalef(m_ratio[0], m_ratio[1], m_ratio[2]);
    DrawScene();
    glPopMatrix();
}

void COpenGLWidget::DrawScene()
{
    // A pyramid on the left, a cube with one colour per face on the right.
    glTranslatef(-1.5f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    // Base corners alternately green and blue.
    const float base[5][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    auto cornerColour = [](int corner) { glColor3f(0.0f, corner % 2 == 0 ? 1.0f : 0.0f, corner % 2 == 0 ? 0.0f : 1.0f); };
    for (int side = 0; side < 4; ++side) {
        glColor3f(1.0f, 0.0f, 0.0f);
        glVertex3f(0.0f, 1.0f, 0.0f);
        cornerColour(side);
        glVertex3f(base[side][0], -1.0f, base[side][1]);
        cornerColour(side + 1);
        glVertex3f(base[side + 1][0], -1.0f, base[side + 1][1]);
    }
    glEnd();
    // Translations add up: -1.5 + 3 puts the cube's centre at x = 1.5. The call must stay between
    // glEnd and glBegin, which do not allow matrix calls inside them.
    glTranslatef(3.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    struct CFace {
        float r, g, b;
        float corners[4][3];
    };
    static const CFace faces[6] = {
        {0, 1, 0, {{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}},         // top
        {1, 0.5f, 0, {{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}},  // bottom
        {1, 0, 0, {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}},         // front
        {1, 1, 0, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},     // back
        {0, 0, 1, {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}}},     // left
        {1, 0, 1, {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}}},         // right
    };
    for (const CFace& face : faces) {
        glColor3f(face.r, face.g, face.b);
        for (const auto& corner : face.corners)
            glVertex3f(corner[0], corner[1], corner[2]);
    }
    glEnd();
}

void COpenGLWidget::Wheel(int notches, bool fine)
{
    const float step = fine ? 0.03f : 0.3f;
    // Positive notches move the scene away: from tz = -5, two of them give -5.6, or -5.06 when
    // fine. At -10 a further one changes nothing and sends no event.
    const float tz = std::min(std::max(m_translation[2] - static_cast<float>(notches) * step, kFarthestTz), kNearestTz);
    SetTranslation(2, tz);
}

void COpenGLWidget::Pan(const C2DPoint& from, const C2DPoint& to, const double projection[16], const int viewport[4])
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float tz = m_translation[2];
    // Where the ray under a window point meets the plane z = tz.
    auto planePoint = [&](const C2DPoint& q, float& x, float& y) {
        x = 0.0f;
        y = 0.0f;
        double n[3] = {0, 0, 0};
        double f[3] = {0, 0, 0};
        gluUnProject(q.x, q.y, 0.0, identity, projection, viewport, &n[0], &n[1], &n[2]);
        gluUnProject(q.x, q.y, 1.0, identity, projection, viewport, &f[0], &f[1], &f[2]);
        if (n[2] == f[2])
            return;
        // The share of the way from the near to the far point: with near z -0.1, far z -100 and tz
        // -5 it is 4.9 / 99.9, about 0.049.
        const auto t = static_cast<float>((n[2] - tz) / (n[2] - f[2]));
        x = static_cast<float>((f[0] - n[0]) * t + n[0]);
        y = static_cast<float>((f[1] - n[1]) * t + n[1]);
    };
    float ax, ay, bx, by;
    planePoint(from, ax, ay);
    planePoint(to, bx, by);
    SetTx(m_translation[0] + (bx - ax));
    // Window y grows downwards, OpenGL's upwards, and planePoint does not flip it, so the y
    // difference is subtracted.
    SetTy(m_translation[1] - (by - ay));
}

void COpenGLWidget::Rotate(const C2DPoint& from, const C2DPoint& to, const double projection[16], const int viewport[4])
{
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const C2DSize size = GetSize();
    double wx = 0, wy = 0, wz = 0;
    gluProject(m_translation[0], m_translation[1], m_translation[2], identity, projection, viewport, &wx, &wy, &wz);
    const auto cx = static_cast<float>(wx);
    const auto cy = static_cast<float>(size.height - wy);
    auto trackball = [&](const C2DPoint& q, float v[3]) {
        // Half the window's width or height counts as 1, and the point is lifted onto a unit
        // sphere. With width 401, 100 pixels right of the centre gives x = 0.5 and z = sqrt(0.75),
        // about 0.866. Outside the circle z is 0 and the division by length pulls the point back
        // to the rim.
        v[0] = 2.0f * (static_cast<float>(q.x) - cx) / static_cast<float>(size.width - 1);
        v[1] = -2.0f * (static_cast<float>(q.y) - cy) / static_cast<float>(size.height - 1);
        const float rest = 1.0f - v[0] * v[0] - v[1] * v[1];
        v[2] = rest > 0.0f ? std::sqrt(rest) : 0.0f;
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i)
            v[i] = static_cast<double>(length) > kTinyLength ? v[i] / length : 0.0f;
    };
    float a[3], b[3];
    trackball(from, a);
    trackball(to, b);
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
    const float cosine = std::max(std::min(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], 1.0f), -1.0f);
    const auto angle = static_cast<float>(static_cast<double>(std::acos(cosine) * 180.0f) * kInverseOfPi);
    float axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // The cross product's length is the sine of the angle, so equal or opposite points give no
    // usable axis. The step then ends with no change and no event.
    if (!(static_cast<double>(length) > kTinyLength))
        return;
    for (float& component : axis)
        component /= length;
    // The step turns the rotated model about an axis fixed in view space.
    float step[16], rotation[16], product[16];
    if (!MakeCurrent())
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glRotatef(angle, axis[0], axis[1], axis[2]);
    glGetFloatv(GL_MODELVIEW_MATRIX, step);
    glPopMatrix();
    DoneCurrent();
    ComposeRotationMatrix(m_rotation[0], m_rotation[1], m_rotation[2], rotation);
    // With step on the left it acts after the model rotation; the reverse order would turn about
    // the model's own axes. From zero rotation, a 30 degree step about +y stores ry as -30
    // degrees, because the stored angles run opposite to glRotatef.
    Multiply(step, rotation, product);
    // Writing the angles directly puts all three in place before the first event, which three
    // SetRotation calls would not.
    DecomposeRotationMatrix(product, m_rotation[0], m_rotation[1], m_rotation[2]);
    InvalidateAll();
    m_changed[3].Notify();
    m_changed[4].Notify();
    m_changed[5].Notify();
}

void COpenGLWidget::CMouseTarget::OnLeftButtonDown(const IMouseEvent& event)
{
    // The capture stays open from press to release, so the changes of a whole drag fall inside one
    // bracket.
    m_owner.m_capture.BeginCapture();
    m_last = event.GetPosition();
    m_dragging = true;
}

void COpenGLWidget::CMouseTarget::OnLeftButtonUp(const IMouseEvent&)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    m_owner.m_capture.EndCapture();
}

// The drag state is left alone, so a right press during a left drag resets the view and the drag
// goes on from there.
void COpenGLWidget::CMouseTarget::OnRightButtonDown(const IMouseEvent&)
{
    m_owner.m_capture.BeginCapture();
    m_owner.ResetView();
    m_owner.m_capture.EndCapture();
}

void COpenGLWidget::CMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    m_owner.m_capture.BeginCapture();
    m_owner.Wheel(event.GetWheelDelta(), event.IsModifierKeyDown(kShiftKey));
    m_owner.m_capture.EndCapture();
}

bool COpenGLWidget::CMouseTarget::OnMouseDrag(const IMouseEvent& event)
{
    if (!m_dragging)
        return true;
    const C2DPoint point = event.GetPosition();
    const C2DSize size = m_owner.GetSize();
    // Rotate divides by width - 1 and height - 1, so a size of 1 must not get through.
    if (size.width > 1 && size.height > 1 && m_owner.MakeCurrent()) {
        int viewport[4] = {0, 0, 0, 0};
        double projection[16];
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        // The matrices are copied out and the context is released first, because Rotate makes it
        // current again itself.
        m_owner.DoneCurrent();
        if (event.IsModifierKeyDown(kCtrlKey) || (event.IsButtonDown(kLeftButton) && event.IsButtonDown(kRightButton)))
            m_owner.Pan(m_last, point, projection, viewport);
        else
            m_owner.Rotate(m_last, point, projection, viewport);
    }
    // The point moves on even when the step was skipped, so the next step starts here and the
    // scene does not jump.
    m_last = point;
    return true;
}

CGUI3DObjectViewer::CGUI3DObjectViewer(I3DObject* root) : m_root(root), m_rootListener(this, &CGUI3DObjectViewer::OnRootChanged)
{
    m_root->GetChangedEventProvider().AddListener(&m_rootListener);
}

CGUI3DObjectViewer::~CGUI3DObjectViewer()
{
    // The provider is reached through the root, so the listener has to be removed before the
    // delete.
    m_root->GetChangedEventProvider().RemoveListener(&m_rootListener);
    delete m_root;
}

void CGUI3DObjectViewer::DrawScene()
{
    // A hidden root leaves the scene empty, since the rest of the tree is drawn only through its
    // Draw.
    if (m_root->IsVisible())
        m_root->Draw();
}

} // namespace Corvel::GUI::OpenGL
