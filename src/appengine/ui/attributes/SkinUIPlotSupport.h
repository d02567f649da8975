#pragma once

// What the pad and plot elements share: skin units to whole pixels, the pen and graph style
// keywords of plots, colours in the byte order the graphics take, the common sizing and placing
// step, and the element-made values that they publish as model objects.

#include "appengine/parser/AttributeReaders.h"
#include "datamodel/descriptors/ValueInfos.h"

#include <cstdint>
#include <functional>

namespace Corvel::GUI {
class ILightWidget;
}
namespace Corvel::DataModel::Controls {
class CParamViewerConfig;
}

namespace Corvel::AppEngine {

class CSkinUIElementsHandler;

// Pen style of "pen_style" and the like: "dash" 1, "dot" 2, "dash_dot" 3, "dash_dot_dot" 4, else 0
// (solid). Plots store it; their lines stay solid.
int ParseDashStyle(const Containers::IConstNamedAttributes& attributes, const char* name);
// Curve graph style: "bargraph" 1, "filled" 2, else 0 (line).
int ParseGraphStyle(const Containers::IConstNamedAttributes& attributes, const char* name);

namespace PlotElements {

// The largest side of a widget's graphics or cell: cairo draws no larger surface.
inline constexpr int kMaxSidePixels = 32767;

// value x scale to the nearest integer, halves away from zero; a skin may write anything, so a
// result that is not finite is 0 and one out of range is held to +-2^24 pixels.
int ScaleToPixels(double value, double scale);
// A side in skin units as pixels, held to 0..kMaxSidePixels.
int ScaleSide(double units, double scale);
// A value written to a count or a range through the model: false when not finite, else rounded
// and held to 0..INT_MAX.
bool ToCount(double value, int& count);
// The element state's text colour (red in the low byte) as red, green, blue bytes.
void TextColorToRGB(std::uint32_t textColor, std::uint8_t rgb[3]);
void ColorToRGB(const CColor& color, std::uint8_t rgb[3]);
// "color" and its siblings: the attribute's colour, else the fallback bytes.
void ReadColor(const Containers::IConstNamedAttributes& attributes, const char* name, const std::uint8_t fallback[3],
               std::uint8_t rgb[3]);

// Binds the axis configuration to the descriptor of the parameter that the attribute names once
// the model is built, and unbinds it when the skin goes.
void QueueParamInfoConnection(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                              const char* name, DataModel::Controls::CParamViewerConfig& config);

// The sizing every pad and plot ends with: "width" and "height" in skin units (-1 or absent: the
// layout decides), the graphics sized in pixels, the widget placed in the current cell.
bool PlaceSizedWidget(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget,
                      const Containers::IConstNamedAttributes& attributes, bool mouseSensitive);

// A value of a widget published as "id.name".
struct CElementValue {
    enum EInfo { kNoInfo, kObjectInfo, kParamInfo };
    const char* name = nullptr;
    DataModel::EParamType type = DataModel::kParamTypeInteger;
    double min = 0;
    double max = 0;
    const char* valueTexts = nullptr; // ';'-separated texts of the values from 0, or null
    EInfo info = kNoInfo;             // descriptor attributes read under "name."
    std::function<double()> get;
    std::function<void(double)> set;   // empty: read-only
    Core::IEventProvider* changed = nullptr;
};

// Publishes the value when the element has an "id" and the skin uses the name; true when it is
// not asked for, false when its descriptor or registration fails.
bool ExposeElementValue(CSkinUIElementsHandler& handler, GUI::ILightWidget& owner,
                        const Containers::IConstNamedAttributes& attributes, const CElementValue& value);

} // namespace PlotElements

} // namespace Corvel::AppEngine
