// Elements of the skin controls: the image knob, and the state pictures that image controls share.

#include "appengine/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "skincontrols/ImageParamKnob.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace Corvel::AppEngine {

namespace {

// Looks in the order of the pushable state value: disabled, normal, focus, hover, pushed.
const char* const kLookSuffixes[] = {"_disabled", nullptr, "_focus", "_hover", "_pushed"};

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
    const int count = std::max(GetIntAttribute(attributes, "images_count", 2), 1);
    knob->GetKnobGraphics().SetImagesCount(count);
    knob->GetBinding().SetPositionsCount(count);
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    if (pixelRange != -1)
        knob->SetPixelRange(static_cast<int>(std::round(pixelRange * GetPixelScale())));
    if (IsAttributeEqual(attributes, "orientation", "horizontal"))
        knob->SetHorizontal(true);
    knob->GetKnobGraphics().SetVerticalStrip(!IsAttributeEqual(attributes, "image_orientation", "horizontal"));
    const bool loaded = LoadStateImages(attributes, "image", [knob](int look, const Graphics::ISharedBitmap& image) {
        knob->GetKnobGraphics().SetImage(look, image, nullptr);
    });
    knob->GetKnobGraphics().UpdateSize();
    // The frames are loaded at the pixel scale: the knob's size in skin units is a frame's size
    // in the file.
    const Core::C2DSize size = knob->GetSize();
    const double scale = GetPixelScale();
    const Core::C2DSize units(static_cast<int>(std::round(size.width / scale)), static_cast<int>(std::round(size.height / scale)));
    const bool placed = AddLightWidget(knob, attributes, true, units, false, false, true, true);
    return loaded && placed;
}

void CSkinUIElementsHandler::RegisterControlElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("IMAGE_PARAM_KNOB", this, &H::StartImageParamKnob);
    m_parser.RegisterElementEndHandler("IMAGE_PARAM_KNOB", this, &H::EndWidget);
}

} // namespace Corvel::AppEngine
