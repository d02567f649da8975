// Plot elements: curve graph, grid, ruler, colour scale, surface and curve-over-time colour maps,
// and the grid and rulers of a curve's axes.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIPlotSupport.h"
#include "graphics/DrawingUtilities.h"
#include "graphics/Font.h"
#include "skincontrols/plots/ColorMaps.h"
#include "skincontrols/plots/CurveGraph.h"
#include "skincontrols/plots/CurveOverTime.h"
#include "skincontrols/plots/Grid.h"
#include "skincontrols/plots/Ruler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace Corvel::AppEngine {

// The steps the plot handlers share; named, so that no other source of a batched build sees them.
namespace PlotElements {

using namespace DataModel::GUIWidgets;
using DataModel::Controls::CParamViewerConfig;
using Attributes = CSkinUIElementsHandler::Attributes;

// Connections are queued, not made on the spot, so the viewer may have no curve yet while the rest
// of a start handler runs. The curve elements share this so that "curve_id" and the interface type
// are spelled in one place.
template <class TViewer>
void QueueCurveConnection(CSkinUIElementsHandler& handler, const Attributes& attributes, TViewer& viewer)
{
    handler.QueueControlConnection<DataModel::Objects::IConstCaptureCurve>(attributes, "curve_id", viewer);
}

struct CTextRGB {
    std::uint8_t rgb[3];
};

// Reads the handler's current text colour, so it belongs after PushElementState, as in the start
// handlers below.
CTextRGB TextRGB(CSkinUIElementsHandler& handler)
{
    CTextRGB color;
    PlotElements::TextColorToRGB(handler.GetTextColor(), color.rgb);
    return color;
}

// The label font of rulers: the element state's font.
Graphics::CFont StateFont(const CStateFont& state)
{
    Graphics::CFont font;
    Graphics::IFontDescription& description = font.GetDescription();
    description.SetFaceName(state.face.c_str());
    // Only sizeMode 1 measures the height by character; every other value measures it by cell.
    description.SetSize(state.height, state.sizeMode == 1 ? Graphics::kFontSizeUnitCharacter : Graphics::kFontSizeUnitCell);
    description.SetWeight(state.weight);
    description.SetItalic(state.italic);
    description.SetUnderline(state.underline);
    // The position in this table is the state's quality number: 0 default, 1 gray, 2 subpixel, 3
    // none. Reordering it changes what a skin's quality means.
    const int modes[] = {Graphics::kFontAntialiasDefault, Graphics::kFontAntialiasGray, Graphics::kFontAntialiasSubpixel,
                         Graphics::kFontAntialiasNone};
    // The clamp keeps the index inside the table: a quality of 7 uses entry 3, no antialiasing,
    // and -2 uses entry 0.
    description.SetAntialiasMode(modes[std::clamp(state.quality, 0, 3)]);
    return font;
}

// "x_extra_pixels" and "y_extra_pixels" of a plot whose graphics tell them.
template <class TGraphics>
bool ExposeExtraPixels(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget, const Attributes& attributes,
                       TGraphics& graphics)
{
    bool result = true;
    // The first pass exposes the x value, the second the y value.
    for (const bool y : {false, true}) {
        CElementValue value;
        value.name = y ? "y_extra_pixels" : "x_extra_pixels";
        value.max = INT_MAX;
        // The getter keeps a reference to the graphics, which therefore have to outlive the
        // exposed value, but copies y because the loop variable is gone after each pass. No setter
        // is assigned here.
        value.get = [&graphics, y] { return y ? graphics.GetYExtraPixels() : graphics.GetXExtraPixels(); };
        value.changed = &graphics.GetExtraPixelsChangedEventProvider();
        // The call stands before "&& result" so that y is still exposed when x has failed; the
        // other way round, short-circuiting would skip it.
        result = PlotElements::ExposeElementValue(handler, widget, attributes, value) && result;
    }
    return result;
}

// Builds an on/off value carried as a double. The texts are separated by a semicolon with the one
// for 0 first, as in "Off;On". Getters passed here answer 1.0 or 0.0, and setters take 0.5 and
// above as on.
CElementValue FlagValue(const char* name, const char* texts, std::function<double()> get, std::function<void(double)> set)
{
    CElementValue value;
    value.name = name;
    value.type = DataModel::kParamTypeBoolean;
    value.max = 1;
    value.valueTexts = texts;
    value.info = CElementValue::kObjectInfo;
    value.get = std::move(get);
    value.set = std::move(set);
    return value;
}

// The single fallback byte is used for red, green and blue, so a missing colour becomes a grey: 0
// gives black and 255 gives white.
Graphics::CRGBColor ReadMapColor(const Attributes& attributes, const char* name, std::uint8_t fallback)
{
    const CColor color = GetColorAttribute(attributes, name, CColor{fallback, fallback, fallback});
    return Graphics::CRGBColor{color.red, color.green, color.blue};
}

// Gives 1 for "vertical" and 0 for anything else, including a missing attribute.
int ReadOrientation(const Attributes& attributes)
{
    return IsAttributeEqual(attributes, "orientation", "vertical") ? 1 : 0;
}

// The low and high colours, sample rate and orientation of the two colour maps.
template <class TDrawer>
void ApplyColorMapLook(TDrawer& drawer, const Attributes& attributes)
{
    // Without either colour attribute the map runs from black (0) to white (255).
    drawer.SetLowColor(ReadMapColor(attributes, "low_color", 0));
    drawer.SetHighColor(ReadMapColor(attributes, "high_color", 255));
    drawer.SetOrientation(ReadOrientation(attributes));
    drawer.SetSampleRate(GetFloatAttribute(attributes, "sample_rate", 1.0f));
}

} // namespace PlotElements

// Builds the graph in a fixed sequence: push the state, create the widget, queue its curve, apply
// the axis attributes, set the look, expose the values and place it. A failing step only turns the
// result false; the later steps still run, so the widget is placed in any case.
bool CSkinUIElementsHandler::StartCurveGraph(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* graph = new CGUICurveViewer();
    QueueCurveConnection(*this, attributes, graph->GetViewer());
    bool result = ApplyXYViewerAttributes(graph->GetViewer(), attributes, "");
    CCurveGraphics& graphics = graph->GetCurveGraphics();
    std::uint8_t color[3];
    // A graph without "color" is drawn in the current text colour.
    PlotElements::ReadColor(attributes, "color", TextRGB(*this).rgb, color);
    graphics.SetColor(color);
    graphics.SetGraphStyle(ParseGraphStyle(attributes, "graph_style"));
    // Antialiasing stays on unless the attribute is explicitly false, so leaving it out means on.
    graphics.SetAntialias(!IsAttributeFalse(attributes, "anti_alias"));
    graphics.SetAntialiasMode(IsAttributeEqual(attributes, "anti_alias_mode", "fast") ? 4 : 6);
    graphics.SetSampleRate(GetFloatAttribute(attributes, "sample_rate", 1.0f));
    // The width is given in skin units: 1.5 at a pixel scale of 2 becomes a line of 3 pixels.
    graphics.SetLineWidth(GetPixelScale() * GetFloatAttribute(attributes, "line_width", 1.0f));

    result = ExposeExtraPixels(*this, *graph, attributes, graphics) && result;
    // Lets the skin read and switch antialiasing at run time. Both functions work on the graphics
    // directly, so the value reported is the one in effect, including the initial state set from
    // the attribute above.
    result = PlotElements::ExposeElementValue(
                 *this, *graph, attributes,
                 FlagValue("anti_alias", "Off;On", [&graphics] { return graphics.IsAntialiased() ? 1.0 : 0.0; },
                           [&graphics](double v) { graphics.SetAntialias(v >= 0.5); })) &&
             result;
    return PlotElements::PlaceSizedWidget(*this, *graph, attributes, false) && result;
}

// Handles each axis on its own: an axis with a parameter info is connected and configured, one
// without has its lines hidden. Colours and widths are then resolved from the main line outwards,
// and the subdivision counts are exposed for reading and writing.
bool CSkinUIElementsHandler::StartGrid(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* grid = new CGUIGrid();
    CGridGraphics& graphics = grid->GetGridGraphics();
    // The axes' own attribute results do not count for a grid.
    const bool x = attributes.GetAttribute("x_param_info_id") != nullptr;
    // The presence of the attribute decides, not its text. The flag is kept for the y branch,
    // which needs to know whether both axes are unconnected.
    if (x) {
        QueueParamInfoConnection(*this, attributes, "x_param_info_id", grid->GetXConfig());
        ApplyParamViewerAttributes(grid->GetXConfig(), attributes, "x_");
    } else {
        graphics.SetShowXLines(false);
    }
    if (attributes.GetAttribute("y_param_info_id")) {
        QueueParamInfoConnection(*this, attributes, "y_param_info_id", grid->GetYConfig());
        ApplyParamViewerAttributes(grid->GetYConfig(), attributes, "y_");
    } else {
        graphics.SetShowYLines(false);
        // The warning is for a grid with neither axis. It does not change the result, and the
        // element is still built, with no lines on either axis.
        if (!x)
            Log(Core::IMessageLog::kWarning, std::string(m_parser.GetCurrentElementName()) +
                                                 ", not connected to any parameter information (x or y)");
    }

    const double scale = GetPixelScale();
    std::uint8_t main[3], origin[3], subdiv[3];
    // The main colour has to be read first, because the origin and subdivision colours below fall
    // back to it.
    PlotElements::ReadColor(attributes, "color", TextRGB(*this).rgb, main);
    // Kept unscaled, since it is also the default for the other two widths, which are scaled on
    // their own. With "line_width" 2 alone and a scale of 1.5, all three lines are 3 pixels wide;
    // scaling here as well would apply the factor twice.
    const float width = GetFloatAttribute(attributes, "line_width", 1.0f);
    graphics.SetColor(main);
    graphics.SetLineWidth(scale * width);
    PlotElements::ReadColor(attributes, "origin_color", main, origin);
    graphics.SetOriginColor(origin);
    graphics.SetOriginLineWidth(scale * GetFloatAttribute(attributes, "origin_line_width", width));
    PlotElements::ReadColor(attributes, "subdiv_color", main, subdiv);
    graphics.SetSubdivColor(subdiv);
    graphics.SetSubdivLineWidth(scale * GetFloatAttribute(attributes, "subdiv_line_width", width));
    // A negative count is raised to 0, which is also the default.
    graphics.SetXSubdivCount(std::max(GetIntAttribute(attributes, "x_subdiv_count", 0), 0));
    graphics.SetYSubdivCount(std::max(GetIntAttribute(attributes, "y_subdiv_count", 0), 0));

    // The result starts here, so only the exposures and the placement can make it false.
    bool result = ExposeExtraPixels(*this, *grid, attributes, graphics);
    for (const bool y : {false, true}) {
        CElementValue value;
        value.name = y ? "y_subdiv_count" : "x_subdiv_count";
        value.max = INT_MAX;
        value.info = CElementValue::kParamInfo;
        value.get = [&graphics, y] { return static_cast<double>(y ? graphics.GetYSubdivCount() : graphics.GetXSubdivCount()); };
        // A number that ToCount rejects leaves the present count untouched instead of setting 0.
        value.set = [&graphics, y](double v) {
            int count = 0;
            if (PlotElements::ToCount(v, count))
                y ? graphics.SetYSubdivCount(count) : graphics.SetXSubdivCount(count);
        };
        result = PlotElements::ExposeElementValue(*this, *grid, attributes, value) && result;
    }
    return PlotElements::PlaceSizedWidget(*this, *grid, attributes, false) && result;
}

// Unlike the other plots, a ruler can take its size from its label, so the orientation, margin and
// font are all set before it is measured. The measured pixels are turned into skin units for the
// layout cell, and the cell is scaled back to pixels for the drawing.
bool CSkinUIElementsHandler::StartRuler(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* ruler = new CGUIRuler();
    CGUIRulerGraphics& graphics = ruler->GetRulerGraphics();
    QueueParamInfoConnection(*this, attributes, "param_info_id", ruler->GetConfig());
    bool result = ApplyParamViewerAttributes(ruler->GetConfig(), attributes, "");
    // The call comes first in the expression so that the format attributes are applied even when
    // the axis attributes failed.
    result = m_modelFactory.ApplyValueFormatAttributes(graphics.GetTextViewer().GetConverter(), attributes, "") && result;
    std::uint8_t color[3];
    PlotElements::ReadColor(attributes, "color", TextRGB(*this).rgb, color);
    graphics.SetColor(color);

    const bool vertical = IsAttributeEqual(attributes, "orientation", "vertical");
    // Takes the present text format, changes at most one alignment and sets it again below, so
    // everything else in the format is kept.
    Graphics::CTextFormat format = graphics.GetTextDrawer().GetTextFormat();
    // A vertical ruler aligns its labels right and a horizontal one aligns them to the top, but
    // only when the skin does not give that alignment itself.
    if (vertical) {
        graphics.SetOrientation(1);
        if (!attributes.GetAttribute("text_h_align"))
            format.horizontalAlignment = Graphics::kTextAlignRight;
    } else if (!attributes.GetAttribute("text_v_align")) {
        format.verticalAlignment = Graphics::kTextAlignTop;
    }
    graphics.GetTextDrawer().SetTextFormat(format);
    // "margin" is the default for the margin of the ruler's own direction: margin 4 with no
    // "h_margin" at a scale of 1.5 gives a horizontal ruler 6 pixels, while an "h_margin" of 2
    // would give it 3.
    const int margin = GetIntAttribute(attributes, "margin", 0);
    const double scale = GetPixelScale();
    graphics.SetMargin(PlotElements::ScaleToPixels(GetIntAttribute(attributes, vertical ? "v_margin" : "h_margin", margin), scale));
    // Centring is looked up along the ruler only: "text_v_align" for a vertical one,
    // "text_h_align" for a horizontal one.
    graphics.SetCenteredLabels(IsAttributeEqual(attributes, vertical ? "text_v_align" : "text_h_align", "center"));
    // The font must be set before FitHeightToLabel, or the height would be fitted to a different
    // font.
    graphics.SetFont(StateFont(GetCurrentFont()));
    graphics.FitHeightToLabel();

    // The cell is the label's size in skin units unless the element gives one.
    const Core::C2DSize pixels = graphics.GetSize();
    // -1 stands for a size that was not given, so an explicit -1 acts the same as leaving the
    // attribute out.
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    // A label 30 pixels high at a scale of 1.5 takes 20 skin units. A scale of 0 or less gives an
    // empty cell and avoids the division.
    Core::C2DSize cell(scale > 0 ? ScaleSide(pixels.width, 1.0 / scale) : 0, scale > 0 ? ScaleSide(pixels.height, 1.0 / scale) : 0);
    if (width != -1)
        cell.width = std::clamp(width, 0, kMaxSidePixels);
    if (height != -1)
        cell.height = std::clamp(height, 0, kMaxSidePixels);
    // Sized from the cell rather than from the measured pixels, so that a given width or height
    // reaches the drawing too.
    graphics.SetSize(Core::C2DSize(ScaleSide(cell.width, scale), ScaleSide(cell.height, scale)));
    return AddLightWidget(ruler, attributes, false, cell, width == -1, false, true, true) && result;
}

// Sets the same colour and orientation defaults as the colour maps, but reads no sample rate and
// exposes no extra pixels.
bool CSkinUIElementsHandler::StartColorScale(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* scale = new CGUIColorScaleViewer();
    QueueParamInfoConnection(*this, attributes, "param_info_id", scale->GetConfig());
    const bool result = ApplyParamViewerAttributes(scale->GetConfig(), attributes, "");
    CColorScaleGraphics& graphics = scale->GetScaleGraphics();
    graphics.SetLowColor(ReadMapColor(attributes, "low_color", 0));
    graphics.SetHighColor(ReadMapColor(attributes, "high_color", 255));
    graphics.SetOrientation(ReadOrientation(attributes));
    return PlotElements::PlaceSizedWidget(*this, *scale, attributes, false) && result;
}

// The look and the extra pixels both go through the map's drawer, while the surface connection and
// the axis attributes go to its viewer.
bool CSkinUIElementsHandler::StartSurfaceColorMap(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* map = new CGUISurfaceColorMap();
    QueueControlConnection<DataModel::Objects::IConstCaptureSurface>(attributes, "surface_id", map->GetViewer());
    bool result = ApplyXYZViewerAttributes(map->GetViewer(), attributes, "");
    ApplyColorMapLook(map->GetDrawer(), attributes);
    result = ExposeExtraPixels(*this, *map, attributes, map->GetDrawer()) && result;
    return PlotElements::PlaceSizedWidget(*this, *map, attributes, false) && result;
}

bool CSkinUIElementsHandler::StartCurveOverTimeColorMap(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    // The map is created with the model's timer provider, unlike the other plots here, since it
    // shows the curve over time.
    auto* map = new CGUICurveOverTimeColorMap(m_modelFactory.GetModel().GetTimerProvider());
    QueueCurveConnection(*this, attributes, map->GetViewer());
    // The curve's X runs along the map's "y" axis and its values are the colours, the "z" axis.
    bool result = ApplyParamViewerAttributes(map->GetViewer().GetXConfig(), attributes, "y_");
    result = ApplyParamViewerAttributes(map->GetViewer().GetYConfig(), attributes, "z_") && result;
    CGUICurveOverTimeColorMapDrawer& drawer = map->GetDrawer();
    ApplyColorMapLook(drawer, attributes);
    // Five seconds of curve history by default.
    drawer.SetDuration(GetIntAttribute(attributes, "duration_ms", 5000));
    drawer.SetPaused(IsAttributeTrue(attributes, "paused"));

    result = ExposeExtraPixels(*this, *map, attributes, drawer) && result;
    // "running" is the text for 0 and "paused" the text for 1; swapping them would show the
    // opposite of what IsPaused returns.
    result = PlotElements::ExposeElementValue(
                 *this, *map, attributes,
                 FlagValue("paused", "running;paused", [&drawer] { return drawer.IsPaused() ? 1.0 : 0.0; },
                           [&drawer](double v) { drawer.SetPaused(v >= 0.5); })) &&
             result;
    return PlotElements::PlaceSizedWidget(*this, *map, attributes, false) && result;
}

// Takes both axes from one curve instead of two parameter infos, so neither axis is hidden. It
// reads no line widths and does not expose the subdivision counts.
bool CSkinUIElementsHandler::StartCurveGrid(const Attributes& attributes)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    auto* grid = new CGUICurveGridViewer();
    QueueCurveConnection(*this, attributes, grid->GetViewer());
    bool result = ApplyXYViewerAttributes(grid->GetViewer(), attributes, "");
    CGridGraphics& graphics = grid->GetGridGraphics();
    const CTextRGB text = TextRGB(*this);
    std::uint8_t main[3], origin[3], subdiv[3];
    // Here the origin falls back to the text colour and not to "color" as in StartGrid: a red grid
    // without "origin_color" keeps its origin line in the text colour. The subdivisions do follow
    // "color".
    PlotElements::ReadColor(attributes, "origin_color", text.rgb, origin);
    graphics.SetOriginColor(origin);
    PlotElements::ReadColor(attributes, "color", text.rgb, main);
    graphics.SetColor(main);
    PlotElements::ReadColor(attributes, "subdiv_color", main, subdiv);
    graphics.SetSubdivColor(subdiv);
    graphics.SetXSubdivCount(std::max(GetIntAttribute(attributes, "x_subdiv_count", 0), 0));
    graphics.SetYSubdivCount(std::max(GetIntAttribute(attributes, "y_subdiv_count", 0), 0));
    result = ExposeExtraPixels(*this, *grid, attributes, graphics) && result;
    return PlotElements::PlaceSizedWidget(*this, *grid, attributes, false) && result;
}

// Serves both curve rulers; the flag picks the class and which margin and alignment attributes are
// read. The size comes from PlaceSizedWidget, not from the label as in StartRuler.
bool CSkinUIElementsHandler::StartCurveScale(const Attributes& attributes, bool vertical)
{
    using namespace PlotElements;
    PushElementState(attributes, false);
    // The casts give both branches the common base type, which the conditional operator needs.
    CGUICurveRuler* ruler = vertical ? static_cast<CGUICurveRuler*>(new CGUIYCurveRuler())
                                     : static_cast<CGUICurveRuler*>(new CGUIXCurveRuler());
    QueueCurveConnection(*this, attributes, ruler->GetViewer());
    bool result = ApplyXYViewerAttributes(ruler->GetViewer(), attributes, "");
    CGUIRulerGraphics& graphics = ruler->GetRulerGraphics();
    result = m_modelFactory.ApplyValueFormatAttributes(graphics.GetTextViewer().GetConverter(), attributes, "") && result;
    std::uint8_t color[3];
    PlotElements::ReadColor(attributes, "color", TextRGB(*this).rgb, color);
    graphics.SetColor(color);
    // The margin of the curve rulers is in pixels, so that it matches the curve graph's.
    graphics.SetMargin(GetIntAttribute(attributes, vertical ? "v_margin" : "h_margin", 0));
    graphics.SetCenteredLabels(IsAttributeEqual(attributes, vertical ? "text_v_align" : "text_h_align", "center"));
    graphics.SetFont(StateFont(GetCurrentFont()));
    return PlotElements::PlaceSizedWidget(*this, *ruler, attributes, false) && result;
}

void CSkinUIElementsHandler::RegisterPlotElements()
{
    using H = CSkinUIElementsHandler;
    // Every entry must have the one-argument signature, so a start method with more parameters,
    // such as StartCurveScale, cannot be listed directly.
    const struct {
        const char* name;
        bool (H::*start)(const Attributes&);
    } elements[] = {{"CURVE_GRAPH", &H::StartCurveGraph},
                    {"GRID", &H::StartGrid},
                    {"RULER", &H::StartRuler},
                    {"COLOR_SCALE", &H::StartColorScale},
                    {"SURFACE_COLORMAP_2DPLOT", &H::StartSurfaceColorMap},
                    {"CURVE_OVER_TIME_COLOR_MAP", &H::StartCurveOverTimeColorMap},
                    {"CURVE_GRID", &H::StartCurveGrid},
                    {"CURVE_XSCALE", &H::StartCurveXScale},
                    {"CURVE_YSCALE", &H::StartCurveYScale}};
    for (const auto& element : elements) {
        m_parser.RegisterElementStartHandler(element.name, this, element.start);
        // One end handler closes all of these elements, so a new plot needs only a table row.
        m_parser.RegisterElementEndHandler(element.name, this, &H::EndWidget);
    }
}

} // namespace Corvel::AppEngine
