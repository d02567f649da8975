#pragma once

// A small 3D scene view: a fixed perspective camera at the origin looking along -z, and a model
// transform (translation, rotation angles, per-axis scale) that callers read and write, each
// translation and rotation value with its change event. The mouse turns the scene like a trackball
// (left drag), pans it (drag with Ctrl or both buttons), moves it along z (wheel) and restores the
// default view (right button). A plain COpenGLWidget draws a fixed test scene; CGUI3DObjectViewer
// draws a tree of 3D objects and redraws whenever the tree reports a change. GUI thread only.

#include "core/events/Capture.h"
#include "gui/opengl/OpenGLWidgetBase.h"
#include "gui/opengl/Objects3D.h"

namespace Corvel::GUI::OpenGL {

// The model rotation of three angles (radians), as a column-major OpenGL matrix.
void ComposeRotationMatrix(float rx, float ry, float rz, float matrix[16]);
// The angles of such a rotation matrix; with ry at +-90 degrees, rz is 0 and rx takes the rest.
void DecomposeRotationMatrix(const float matrix[16], float& rx, float& ry, float& rz);

class COpenGLWidget : public COpenGLWidgetBase {
public:
    COpenGLWidget();
    ~COpenGLWidget() override;

    // Translation in scene units, rotation in degrees, ratios as factors.
    float GetTx() const { return m_translation[0]; }
    float GetTy() const { return m_translation[1]; }
    float GetTz() const { return m_translation[2]; }
    void SetTx(float value) { SetTranslation(0, value); }
    void SetTy(float value) { SetTranslation(1, value); }
    void SetTz(float value) { SetTranslation(2, value); }
    float GetRx() const { return ToDegrees(m_rotation[0]); }
    float GetRy() const { return ToDegrees(m_rotation[1]); }
    float GetRz() const { return ToDegrees(m_rotation[2]); }
    void SetRx(float degrees) { SetRotation(0, degrees); }
    void SetRy(float degrees) { SetRotation(1, degrees); }
    void SetRz(float degrees) { SetRotation(2, degrees); }
    float GetXRatio() const { return m_ratio[0]; }
    float GetYRatio() const { return m_ratio[1]; }
    float GetZRatio() const { return m_ratio[2]; }
    void SetXRatio(float ratio) { SetRatio(0, ratio); }
    void SetYRatio(float ratio) { SetRatio(1, ratio); }
    void SetZRatio(float ratio) { SetRatio(2, ratio); }
    void SetDefaultTx(float value) { m_defaultTranslation[0] = value; }
    void SetDefaultTy(float value) { m_defaultTranslation[1] = value; }
    void SetDefaultTz(float value) { m_defaultTranslation[2] = value; }
    void SetDefaultRx(float degrees) { m_defaultRotation[0] = ToRadians(degrees); }
    void SetDefaultRy(float degrees) { m_defaultRotation[1] = ToRadians(degrees); }
    void SetDefaultRz(float degrees) { m_defaultRotation[2] = ToRadians(degrees); }
    // The stored angle in radians.
    float GetRxRadians() const { return m_rotation[0]; }

    Core::IEventProvider& GetTxChangedEventProvider() { return m_changed[0]; }
    Core::IEventProvider& GetTyChangedEventProvider() { return m_changed[1]; }
    Core::IEventProvider& GetTzChangedEventProvider() { return m_changed[2]; }
    Core::IEventProvider& GetRxChangedEventProvider() { return m_changed[3]; }
    Core::IEventProvider& GetRyChangedEventProvider() { return m_changed[4]; }
    Core::IEventProvider& GetRzChangedEventProvider() { return m_changed[5]; }
    Core::ICapture& GetCapture() { return m_capture; }

    // The default rotation and translation, with a redraw and all six events.
    void ResetView();

    IMouseTarget& GetMouseTarget() override { return m_mouseTarget; }

    static float ToRadians(float degrees);
    static float ToDegrees(float radians);

protected:
    void ResizeGL() override;
    void PaintGL() override;
    // The scene, drawn with the model transform applied.
    virtual void DrawScene();

private:
    class CMouseTarget : public GUI::CMouseTarget {
    public:
        CMouseTarget(COpenGLWidget& owner, IMouseTarget* next) : GUI::CMouseTarget(next), m_owner(owner) {}
        void OnLeftButtonDown(const IMouseEvent& event) override;
        void OnLeftButtonUp(const IMouseEvent& event) override;
        void OnRightButtonDown(const IMouseEvent& event) override;
        bool OnMouseDrag(const IMouseEvent& event) override;
        void OnMouseWheel(const IMouseWheelEvent& event) override;

    private:
        COpenGLWidget& m_owner;
        bool m_dragging = false;
        C2DPoint m_last;
    };

    void SetTranslation(int axis, float value);
    void SetRotation(int axis, float degrees);
    void SetRatio(int axis, float ratio);
    void Pan(const C2DPoint& from, const C2DPoint& to, const double projection[16], const int viewport[4]);
    void Rotate(const C2DPoint& from, const C2DPoint& to, const double projection[16], const int viewport[4]);
    void Wheel(int notches, bool fine);

    float m_translation[3] = {0.0f, 0.0f, 0.0f};
    float m_defaultTranslation[3] = {0.0f, 0.0f, 0.0f};
    float m_ratio[3] = {1.0f, 1.0f, 1.0f};
    float m_rotation[3] = {0.0f, 0.0f, 0.0f};
    float m_defaultRotation[3] = {0.0f, 0.0f, 0.0f};
    CMouseTarget m_mouseTarget;
    Core::CEventProvider m_changed[6]; // tx, ty, tz, rx, ry, rz
    Core::CCapture m_capture;
};

// The 3D viewer of skins: the scene is a tree of 3D objects under one root, which it owns.
class CGUI3DObjectViewer : public COpenGLWidget {
public:
    // Owns root (not null).
    explicit CGUI3DObjectViewer(I3DObject* root);
    ~CGUI3DObjectViewer() override;

    I3DObject& GetRootObject() { return *m_root; }

protected:
    void DrawScene() override;

private:
    void OnRootChanged() { InvalidateAll(); }

    I3DObject* m_root;
    Core::TCommand<CGUI3DObjectViewer> m_rootListener;
};

} // namespace Corvel::GUI::OpenGL
