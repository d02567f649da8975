// The knob, slider and meter elements, and the state pictures that image controls share.

#include "appengine/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "skincontrols/ImageParamKnob.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace Corvel::AppEngine {

namespace {

// Looks in the order of the pushable state value: disabled, normal, focus, hover, pushed.
const char* const kLookSuffixes[] = {"_disabled", nullptr, "_focus", "_hover", "_pushed"};

// Skin units to pixels, to the nearest, halves away from zero, within the int range.
int ScaledPixels(int units, double scale)
{
    const double pixels = std::round(units * scale);
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(pixels, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The cell of a widget drawn at the pixel scale, in skin units: its pictures are loaded at that
// scale, so a frame of the file is one unit a pixel.
Core::C2DSize NaturalCellSize(const Core::C2DSize& pixels, double scale)
{
    if (!(scale > 0))
        return Core::C2DSize(0, 0);
    const auto units = [scale](int length) {
        return static_cast<int>(std::clamp(std::round(length / scale), 0.0, static_cast<double>(INT_MAX)));
    };
    return Core::C2DSize(units(pixels.width), units(pixels.height));
}

// What knobs and sliders read for their drag and wheel: the reset modifier ("ctrl", exactly, or
// Alt) and the wheel's direction.
void ApplyKnobInputAttributes(DataModel::GUIWidgets::CParamKnobMouseControl& mouse,
                              const Containers::IConstNamedAttributes& attributes)
{
    mouse.SetResetModifierKey(IsAttributeEqual(attributes, "reset_modifier_key", "ctrl") ? GUI::kCtrlKey : GUI::kAltKey);
    mouse.SetReverseMouseWheel(IsAttributeEqual(attributes, "reverse_mouse_wheel", "true"));
}

} // namespace

const Graphics::ISharedBitmap* CSkinUIElementsHandler::LoadImageAttribute(const Attributes& attributes, const char* name)
{
    std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {name}));
    return m_buildContext.LoadImage(path.get(), GetPixelScale());
}

bool CSkinUIElementsHandler::LoadStateImages(
    const Attributes& attributes, const char* name,
    const std::function<void(int look, const Graphics::ISharedBitmap& image)>& store)
{
    std::unique_ptr<char[]> basePath(m_parser.FindPathAttributeByParts(attributes, {name}));
    const Graphics::ISharedBitmap* base = m_buildContext.LoadImage(basePath.get(), GetPixelScale());
    if (!base) {
        Log(Core::IMessageLog::kError, std::string(m_parser.GetCurrentElementName()) + ": cannot load the image '" +
                                           (basePath ? basePath.get() : "") + "' of \"" + name + "\".");
        return false;
    }
    for (int look = 0; look < 5; ++look) {
        const Graphics::ISharedBitmap* image = nullptr;
        if (kLookSuffixes[look]) {
            std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {name, kLookSuffixes[look]}));
            if (path && std::strcmp(path.get(), basePath.get()) != 0)
                image = m_buildContext.LoadImage(path.get(), GetPixelScale());
        }
        store(look, image ? *image : *base);
    }
    return true;
}

bool CSkinUIElementsHandler::StartImageParamKnob(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIImageParamKnob;
    PushElementState(attributes, false);
    auto* knob = new CGUIImageParamKnob();
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", knob->GetBinding());
    // The graphics counts at least one frame, and so one position.
    knob->GetKnobGraphics().SetImagesCount(GetIntAttribute(attributes, "images_count", 2));
    const bool control = ApplyParamControlAttributes(knob->GetBinding(), attributes);
    const bool keys = m_modelFactory.ApplyEnabledAttribute(knob->GetKeyboardControl(), attributes, "default_keys_");
    const double scale = GetPixelScale();
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    if (pixelRange != -1)
        knob->SetPixelRange(ScaledPixels(pixelRange, scale));
    ApplyKnobInputAttributes(knob->GetMouseControl(), attributes);
    knob->SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    knob->GetKnobGraphics().SetVerticalStrip(!IsAttributeEqual(attributes, "image_orientation", "horizontal"));
    const bool loaded = LoadStateImages(attributes, "image", [knob](int look, const Graphics::ISharedBitmap& image) {
        knob->GetKnobGraphics().SetImage(look, image, nullptr);
    });
    knob->GetKnobGraphics().UpdateSize();
    const bool pushed = ExposePushedState(knob->GetPushableState(), attributes);
    const bool placed = AddLightWidget(knob, attributes, true, NaturalCellSize(knob->GetSize(), scale), false, false, true, true);
    return loaded && control && keys && pushed && placed;
}

void CSkinUIElementsHandler::RegisterControlElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("IMAGE_PARAM_KNOB", this, &H::StartImageParamKnob);
    m_parser.RegisterElementEndHandler("IMAGE_PARAM_KNOB", this, &H::EndWidget);
}

} // namespace Corvel::AppEngine
