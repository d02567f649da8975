// Shared steps of the pad and plot elements.

#include "appengine/ui/attributes/SkinUIPlotSupport.h"

#include "appengine/ui/SkinUIElementsHandler.h"
#include "datamodel/bindings/ParamViewerConfig.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "core/text/StringFunctions.h"
#include "gui/widgets/LightWidget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace Corvel::AppEngine {

namespace PlotElements {

using DataModel::Controls::CParamViewerConfig;

// Connects an axis configuration to the descriptor of the parameter that the identifier names.
class CParamInfoConnectCommand : public Core::TIReturnCommand<bool> {
public:
    // Stores references to the dictionary and the configuration, so both must still be alive when
    // the command runs, which may be well after this constructor.
    CParamInfoConnectCommand(const IConstAppObjectsDictionary& dictionary, CParamViewerConfig& config, const char* id)
        : m_dictionary(dictionary), m_config(config), m_id(id)
    {
    }
    // Looks the parameter up when the command runs and reports false if the dictionary has no
    // parameter of that name, in which case the configuration is left as it was.
    bool Execute() override
    {
        auto* param = GetTypedObject<DataModel::Objects::IConstCaptureParam>(m_dictionary, m_id.GetString(), true);
        if (!param)
            return false;
        // The configuration receives a pointer to the parameter's own descriptor, not a copy made
        // here. That is why a disconnect command has to clear it.
        m_config.SetParamInfo(&param->GetInfo());
        return true;
    }

private:
    const IConstAppObjectsDictionary& m_dictionary;
    CParamViewerConfig& m_config;
    Core::CCharString m_id;
};

class CParamInfoDisconnectCommand : public Core::ICommand {
public:
    explicit CParamInfoDisconnectCommand(CParamViewerConfig& config) : m_config(config) {}
    void Execute() override { m_config.SetParamInfo(nullptr); }

private:
    CParamViewerConfig& m_config;
};

// Queues both halves of the connection. Because the lookup waits for the connect command, the
// parameter need not be in the dictionary yet when the element is built.
void QueueParamInfoConnection(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                              const char* name, CParamViewerConfig& config)
{
    CSkinModelFactory& factory = handler.GetModelFactory();
    factory.AddConnectCommand(
        new CParamInfoConnectCommand(factory.GetObjectsDictionary(), config, attributes.GetAttribute(name)));
    // Clears the pointer again, so the configuration does not keep referring to a descriptor after
    // the disconnect.
    handler.AddDisconnectCommand(new CParamInfoDisconnectCommand(config));
}

// Gives the one-based place of the attribute's value in the word list. A missing attribute and an
// unknown word both give 0, and the comparison is case-sensitive.
int StyleKeyword(const Containers::IConstNamedAttributes& attributes, const char* name,
            std::initializer_list<const char*> words)
{
    const char* value = attributes.GetAttribute(name);
    int index = 1;
    for (const char* word : words) {
        if (value && std::strcmp(value, word) == 0)
            return index;
        ++index;
    }
    return 0;
}

} // namespace PlotElements

int ParseDashStyle(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    // The order of the words fixes the style numbers: "dash" is 1, "dot" is 2, "dash_dot" is 3 and
    // "dash_dot_dot" is 4. Reordering them would change what existing skins draw.
    return PlotElements::StyleKeyword(attributes, name, {"dash", "dot", "dash_dot", "dash_dot_dot"});
}

int ParseGraphStyle(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    // A missing or unknown style gives 0, "bargraph" 1 and "filled" 2.
    return PlotElements::StyleKeyword(attributes, name, {"bargraph", "filled"});
}

namespace PlotElements {

int ScaleToPixels(double value, double scale)
{
    // The limit of 16777216 lies far inside the int range, so sums of a few scaled values cannot
    // overflow.
    constexpr double kLimit = 1 << 24;
    // Halves round away from zero: 10 at a scale of 1.25 is 12.5 and gives 13, and -10 gives -13.
    const double pixels = std::round(value * scale);
    // An infinite or NaN product has no sensible pixel value and becomes 0 before the cast, which
    // would be undefined for NaN.
    if (!std::isfinite(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, -kLimit, kLimit));
}

int ScaleSide(double units, double scale)
{
    // A side is a length, so a negative result becomes 0 and a large one stops at the shared
    // maximum.
    return std::clamp(ScaleToPixels(units, scale), 0, kMaxSidePixels);
}

// Rounds to the nearest count, unlike the truncation used for positions: 2.5 gives 3, -4 gives 0
// and 1e12 gives INT_MAX. For NaN or infinity it returns false and leaves count untouched, so the
// caller keeps its previous value.
bool ToCount(double value, int& count)
{
    if (!std::isfinite(value))
        return false;
    count = static_cast<int>(std::clamp(std::round(value), 0.0, static_cast<double>(INT_MAX)));
    return true;
}

void TextColorToRGB(std::uint32_t textColor, std::uint8_t rgb[3])
{
    // Red sits in the lowest byte, so 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF. The top
    // byte is ignored.
    rgb[0] = static_cast<std::uint8_t>(textColor & 0xFF);
    rgb[1] = static_cast<std::uint8_t>((textColor >> 8) & 0xFF);
    rgb[2] = static_cast<std::uint8_t>((textColor >> 16) & 0xFF);
}

void ColorToRGB(const CColor& color, std::uint8_t rgb[3])
{
    rgb[0] = color.red;
    rgb[1] = color.green;
    rgb[2] = color.blue;
}

void ReadColor(const Containers::IConstNamedAttributes& attributes, const char* name, const std::uint8_t fallback[3],
               std::uint8_t rgb[3])
{
    // The fallback bytes are copied into a temporary color before rgb is written, so both
    // arguments may name the same array.
    ColorToRGB(GetColorAttribute(attributes, name, CColor{fallback[0], fallback[1], fallback[2]}), rgb);
}

// Keeps two sizes apart: the cell gets the skin's unscaled units, while the drawing surface gets
// pixels. A width of 200 at a scale of 1.5 gives a cell of 200 and a surface of 300, as long as
// the side limit allows it.
bool PlaceSizedWidget(CSkinUIElementsHandler& handler, GUI::ILightWidget& widget,
                      const Containers::IConstNamedAttributes& attributes, bool mouseSensitive)
{
    const int width = GetIntAttribute(attributes, "width", -1);
    const int height = GetIntAttribute(attributes, "height", -1);
    // Only -1 leaves an axis to the layout; any other negative size is empty.
    const Core::C2DSize cell(width == -1 ? 0 : std::clamp(width, 0, kMaxSidePixels),
                             height == -1 ? 0 : std::clamp(height, 0, kMaxSidePixels));
    const double scale = handler.GetPixelScale();
    // A widget may have no graphics, in which case it is still added to the layout.
    if (Graphics::I2DGraphics* graphics = widget.GetGraphics())
        graphics->SetSize(Core::C2DSize(ScaleSide(cell.width, scale), ScaleSide(cell.height, scale)));
    // The two comparisons tell the layout which axes the skin left open. They test the raw
    // attributes because the cell holds 0 both for -1 and for an empty size such as -5.
    return handler.AddLightWidget(&widget, attributes, mouseSensitive, cell, width == -1, height == -1, true, true);
}

// Publishes one value of a plot element under the element's id. A missing id or an unused name
// returns true, since neither is an error.
bool ExposeElementValue(CSkinUIElementsHandler& handler, GUI::ILightWidget& owner,
                        const Containers::IConstNamedAttributes& attributes, const CElementValue& value)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id))
        return true;
    CSkinModelFactory& factory = handler.GetModelFactory();
    ISkinModelExposure& used = factory.GetRequiredObjects();
    const std::string name = std::string(id) + "." + value.name;
    if (!used.IsExposed(name.c_str()))
        return true;

    DataModel::Objects::CParamInfo info(value.type, value.min, value.max, value.get(), name.c_str());
    if (value.valueTexts)
        info.SetValueToText(new DataModel::Objects::CEnumToText(value.valueTexts, 0), true);
    const std::string infoPrefix = std::string(value.name) + ".";
    bool result = true;
    // A kind other than these two leaves the descriptor as built, and the skin's info attributes
    // are not read.
    if (value.info == CElementValue::kParamInfo)
        result = factory.ApplyParamInfoAttributes(info, attributes, infoPrefix.c_str());
    else if (value.info == CElementValue::kObjectInfo)
        result = factory.ApplyObjectInfoAttributes(info, attributes, infoPrefix.c_str());

    // The function is copied into the lambda, so the CElementValue may go away after this call.
    // Whatever the function itself refers to must live on. The widget argument is ignored; it is
    // there because the wrapper is bound to the owner.
    const auto get = [get = value.get](GUI::ILightWidget*) { return get(); };
    ISkinModel& model = factory.GetModel();
    if (value.set) {
        const auto set = [set = value.set](GUI::ILightWidget*, double v) { set(v); };
        // The object is added even if the info attributes failed, and that failure still shows in
        // the returned result.
        return model.AddObject(name.c_str(),
                               DataModel::CreateCaptureValueWrapper(&owner, AsConst(info), get, set, value.changed),
                               &used, 1) &&
               result;
    }
    return model.AddObject(name.c_str(), DataModel::CreateConstCaptureValueWrapper(&owner, AsConst(info), get, value.changed),
                           &used, 1) &&
           result;
}

} // namespace PlotElements

} // namespace Corvel::AppEngine
