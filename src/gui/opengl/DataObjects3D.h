#pragma once

// 3D objects that draw data-model values: a surface as a mesh coloured by height, reference grid
// lines along three axes, and two curves as one space curve with a translucent band down to an
// axis line. They work in display positions: each axis of the data is read through its viewer
// configuration, and the scene's ratios and transform place the unit cube on screen. A change of
// the data redraws the viewer while the object is visible. The counts of positions that decide
// how much is drawn come from skins and parameters, so they are capped.

#include "datamodel/bindings/PlotViewers.h"
#include "graphics/HSVColor.h"
#include "gui/opengl/Objects3D.h"

#include <array>
#include <vector>

namespace Corvel::DataModel::GUIWidgets {

using GUI::OpenGL::C3DObjectBase;
using Graphics::CRGBColor;

enum E3DDrawStyle : int { kDrawPoints = 0, kDrawWireframe = 1, kDrawSolid = 2 };

// At most this many mesh positions per axis of a surface, and grid lines per axis and direction.
inline constexpr int kMax3DMeshPositions = 1024;
// At most this many points of a space curve.
inline constexpr int kMax3DCurvePositions = 65536;

class C3DColorSurface : public C3DObjectBase {
public:
    // The surface may be null and connected later through the viewer.
    explicit C3DColorSurface(Objects::IConstCaptureSurface* surface);
    ~C3DColorSurface() override;

    Controls::CSurfaceViewer& GetSurfaceViewer() { return m_viewer; }
    void SetStartColor(const CRGBColor& color);
    void SetEndColor(const CRGBColor& color);
    void SetDrawStyle(int style);
    int GetDrawStyle() const { return m_style; }

protected:
    void DrawObject() override;

private:
    Controls::CSurfaceViewer m_viewer;
    CRGBColor m_startColor{0, 0, 0};
    CRGBColor m_endColor{255, 255, 255};
    int m_style = kDrawSolid;
    Graphics::CHSVColorRange m_colorRange;
    std::vector<double> m_heights;             // of the previous mesh column
    std::vector<std::array<double, 3>> m_colors; // of the previous mesh column
};

class C3DGrid : public C3DObjectBase {
public:
    // Each descriptor may be null and connected later through its configuration.
    C3DGrid(const Objects::IConstParamInfo* x, const Objects::IConstParamInfo* y, const Objects::IConstParamInfo* z);
    ~C3DGrid() override;

    Controls::CParamViewerConfig& GetConfig(int axis) { return m_axes[axis]; }

protected:
    void DrawObject() override;

private:
    Controls::CParamViewerConfig m_axes[3];
};

class C3DXYZCurves : public C3DObjectBase {
public:
    // Either curve may be null and connected later through its viewer.
    C3DXYZCurves(Objects::IConstCaptureCurve* xCurve, Objects::IConstCaptureCurve* yCurve);
    ~C3DXYZCurves() override;

    Controls::CCurveViewer& GetXCurveViewer() { return m_xCurve; }
    Controls::CCurveViewer& GetYCurveViewer() { return m_yCurve; }
    void SetColor(const CRGBColor& color);
    const CRGBColor& GetColor() const { return m_color; }
    // Capped to kMax3DCurvePositions.
    void SetPositionsCount(int count);
    int GetPositionsCount() const { return m_positionsCount; }

protected:
    void DrawObject() override;

private:
    Controls::CCurveViewer m_xCurve;
    Controls::CCurveViewer m_yCurve;
    CRGBColor m_color{0, 0, 0};
    int m_positionsCount = 1024;
};

} // namespace Corvel::DataModel::GUIWidgets
