// The knob, slider and meter elements, and the state pictures that image controls share.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIImageSupport.h"
#include "skincontrols/knobs/ImageParamKnob.h"
#include "skincontrols/knobs/ImageParamMeter.h"
#include "skincontrols/knobs/LinearSliders.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ControlElements {

// Looks in the order of the pushable state value: disabled, normal, focus, hover, pushed.
const char* const kLookSuffixes[] = {"_disabled", nullptr, "_focus", "_hover", "_pushed"};

// Margins, centres and ranges of a control may be negative; they stay within the length bound
// either way, so that the graphics and the layout can add several of them without overflow.
int ScaledPixels(int units, double scale)
{
    // Halves round away from zero: at scale 1.5, 3 units give 4.5 and so 5 pixels, and -3 units
    // give -5.
    const double pixels = std::round(units * scale);
    // A NaN would pass through the clamp unchanged, and converting it to int is undefined.
    if (std::isnan(pixels))
        return 0;
    // The clamp works on doubles, before the conversion, because converting a double outside the
    // range of int is undefined. An infinite product ends at the bound.
    return static_cast<int>(std::clamp(pixels, -double(kMaxSkinLength), double(kMaxSkinLength)));
}

// What knobs and sliders read for their drag and wheel: the reset modifier ("ctrl", exactly, or
// Alt) and the wheel's direction.
void ApplyKnobInputAttributes(DataModel::GUIWidgets::CParamKnobMouseControl& mouse,
                              const Containers::IConstNamedAttributes& attributes)
{
    mouse.SetResetModifierKey(IsAttributeEqual(attributes, "reset_modifier_key", "ctrl") ? GUI::kCtrlKey : GUI::kAltKey);
    mouse.SetReverseMouseWheel(IsAttributeEqual(attributes, "reverse_mouse_wheel", "true"));
}

int StripFramesAttribute(const Containers::IConstNamedAttributes& attributes)
{
    // Without the attribute the strip has 2 frames. Zero or a negative count becomes 1, so the
    // graphics never receive an empty strip, and a larger count stops at kMaxStripFrames.
    return std::clamp(GetIntAttribute(attributes, "images_count", 2), 1, kMaxStripFrames);
}

// One picture of an image set: its name parts (the base attribute, then state suffixes) and the
// slot it fills.
struct CStatePicture {
    // For example, {"image", "_selected", "_hover"} stands for the hover look of the filled bar.
    // The strings are not owned and must outlive the entry; the tables here use literals.
    std::vector<const char*> parts;
    int slot;
};

// Loads the pictures of one image set in order; each state picture is found by its own attribute,
// a file derived from the base name, or the base picture. The first entry is the base: when its
// attribute is absent the set stays empty (true unless required); when it names a picture that
// cannot be loaded, that is reported and the result is false.
bool LoadPictureSet(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                    const std::vector<CStatePicture>& pictures, bool required,
                    const std::function<void(int slot, const Graphics::ISharedBitmap& image)>& store)
{
    // The list must not be empty: its first entry supplies both the base attribute and the picture
    // whose absence counts as an error.
    const char* baseName = pictures.front().parts.front();
    if (!attributes.GetAttribute(baseName) && !required)
        return true;
    bool result = true;
    for (const CStatePicture& picture : pictures) {
        // The lookup hands over a path that this loop must free, or null when it finds none; a
        // null path skips the load.
        std::unique_ptr<char[]> path(handler.GetParser().FindPathAttributeByParts(attributes, picture.parts));
        const Graphics::ISharedBitmap* image =
            path ? LoadSkinPicture(handler.GetBuildContext(), path.get(), handler.GetPixelScale(), handler.GetLog()) : nullptr;
        // A state picture that cannot be loaded is passed over here without an error from this
        // function and leaves its slot untouched. Only the first entry, recognised by its address,
        // makes the result false, and the loop still goes on to the remaining pictures.
        if (image) {
            store(picture.slot, *image);
        } else if (&picture == &pictures.front()) {
            handler.GetParser().LogAtElement(Core::IMessageLog::kError,
                                             MissingPictureMessage(handler.GetParser().GetCurrentElementName(), baseName,
                                                                   attributes.GetAttribute(baseName), path.get(),
                                                                   handler.GetBuildContext().GetImageRefusal(path.get())));
            result = false;
        }
    }
    return result;
}

using Catalog = Graphics::CImageCatalog;

std::function<void(int, const Graphics::ISharedBitmap&)> Into(Catalog& catalog)
{
    // The returned function holds a reference to the catalog, so it must not be kept beyond the
    // catalog's life. The callers here pass it straight to LoadPictureSet, which uses it only
    // during the call.
    return [&catalog](int slot, const Graphics::ISharedBitmap& image) { catalog.SetImage(slot, image, nullptr); };
}

// The bar and thumb pictures of sliders (four looks) and linear meters (disabled and enabled).
bool LoadBarPictures(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes,
                     DataModel::GUIWidgets::CMultiBitmapLinearDrawer& bar, Graphics::CMultiImageDrawer& thumb, bool allLooks)
{
    // Slots are 0 for disabled, 1 for normal, 2 for focus and 3 for hover. The normal picture
    // stands first in each list, although its slot is 1, because LoadPictureSet treats the first
    // entry as the base.
    std::vector<CStatePicture> empty = {{{"image"}, 1}, {{"image", "_disabled"}, 0}};
    std::vector<CStatePicture> filled = {{{"image", "_selected"}, 1}, {{"image", "_selected", "_disabled"}, 0}};
    std::vector<CStatePicture> thumbs = {{{"thumb_image"}, 1}, {{"thumb_image", "_disabled"}, 0}};
    // Linear meters skip this step, so their slots 2 and 3 are never filled from here.
    if (allLooks) {
        empty.insert(empty.end(), {{{"image", "_hover"}, 3}, {{"image", "_focus"}, 2}});
        filled.insert(filled.end(), {{{"image", "_selected", "_hover"}, 3}, {{"image", "_selected", "_focus"}, 2}});
        thumbs.insert(thumbs.end(), {{{"thumb_image", "_hover"}, 3}, {{"thumb_image", "_focus"}, 2}});
    }
    bool result = LoadPictureSet(handler, attributes, empty, true, Into(bar.GetEmptyImages()));
    // The filled set falls back to the empty one like any state picture; its base is "image".
    std::unique_ptr<char[]> base(handler.GetParser().FindPathAttributeByParts(attributes, {"image"}));
    // Without a path for "image" the filled set is not tried, as the empty set has already
    // reported the missing base. The return value is dropped: a normal filled picture that fails
    // to load is logged but does not fail the element.
    if (base)
        LoadPictureSet(handler, attributes, filled, false, Into(bar.GetFilledImages()));
    // The call stands before the && so that the thumb pictures are loaded, and their errors
    // logged, even when the bar pictures have failed. The thumb is optional: without "thumb_image"
    // this yields true.
    result = LoadPictureSet(handler, attributes, thumbs, false, Into(thumb.GetCatalog())) && result;
    return result;
}

// A centre attribute in skin units; -1 (the middle of the pictures) stays -1.
int CenterAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, double scale)
{
    const int value = GetIntAttribute(attributes, name, -1);
    // The test comes before scaling because -1 is a marker and not a length: at scale 2 it would
    // become -2 and pass for a real position.
    return value == -1 ? -1 : ScaledPixels(value, scale);
}

// "width" and "height" given in skin units replace the natural size of linear graphics; either
// left at -1 keeps its natural length.
template <class TGraphics>
void ApplyExplicitSize(TGraphics& graphics, const Containers::IConstNamedAttributes& attributes, double scale)
{
    // Needs graphics that already have their natural size, since a length left out is taken from
    // it. With both left out, the size is not touched at all.
    const int width = ReadSkinLength(attributes, "width");
    const int height = ReadSkinLength(attributes, "height");
    if (width == -1 && height == -1)
        return;
    // The natural size goes back to skin units so that given and kept lengths pass through the
    // same scaling. At scale 2, with natural graphics of 100 by 20 pixels and a "width" of 80, the
    // natural size is 50 by 10 units and the new size 160 by 20 pixels.
    const Core::C2DSize natural = SizeInSkinUnits(graphics.GetSize(), scale);
    graphics.SetSize(Core::C2DSize(std::max(ScaledPixels(width == -1 ? natural.width : width, scale), 0),
                                   std::max(ScaledPixels(height == -1 ? natural.height : height, scale), 0)));
}

// The cell of an invisible control: its "width" and "height" in skin units, each left to the
// layout when -1.
bool AddInvisibleControl(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget,
                                const Containers::IConstNamedAttributes& attributes, int width, int height)
{
    // A length of -1 goes in as 0 together with a flag that leaves it to the layout: width 40 and
    // height -1 give a size of 40 by 0 with only the height flag set.
    return handler.AddLightWidget(widget, attributes, true, Core::C2DSize(std::max(width, 0), std::max(height, 0)),
                                  width == -1, height == -1, true, true);
}

} // namespace ControlElements

using namespace ControlElements;

const Graphics::ISharedBitmap* CSkinUIElementsHandler::LoadImageAttribute(const Attributes& attributes, const char* name)
{
    // Looks for this one name without state suffixes and logs no missing picture of its own,
    // unlike LoadStateImages. The result may be null, which the caller has to handle.
    std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {name}));
    return LoadSkinPicture(m_buildContext, path.get(), GetPixelScale(), m_log);
}

bool CSkinUIElementsHandler::LoadStateImages(
    const Attributes& attributes, const char* name,
    const std::function<void(int look, const Graphics::ISharedBitmap& image)>& store)
{
    // The base picture is loaded first because it stands in for every look that has none of its
    // own. Without it the method reports the error and returns false before store has been called
    // once.
    std::unique_ptr<char[]> basePath(m_parser.FindPathAttributeByParts(attributes, {name}));
    const Graphics::ISharedBitmap* base = LoadSkinPicture(m_buildContext, basePath.get(), GetPixelScale(), m_log);
    if (!base) {
        m_parser.LogAtElement(Core::IMessageLog::kError, MissingPictureMessage(m_parser.GetCurrentElementName(), name,
                                                                               attributes.GetAttribute(name), basePath.get(),
                                                                               m_buildContext.GetImageRefusal(basePath.get())));
        return false;
    }
    // The index is the pushable state value, in the order of kLookSuffixes. If only a hover
    // picture exists besides the base, look 3 gets it and looks 0, 1, 2 and 4 get the base.
    for (int look = 0; look < 5; ++look) {
        const Graphics::ISharedBitmap* image = nullptr;
        if (kLookSuffixes[look]) {
            std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {name, kLookSuffixes[look]}));
            // The lookup can fall back to the base file itself; equal paths mean just that, and
            // the picture already loaded is used again.
            if (path && std::strcmp(path.get(), basePath.get()) != 0)
                image = LoadSkinPicture(m_buildContext, path.get(), GetPixelScale(), m_log);
        }
        // Each look receives a picture, even when its own file was found but could not be loaded.
        // LoadPictureSet differs here: it leaves such a slot alone.
        store(look, image ? *image : *base);
    }
    return true;
}

bool CSkinUIElementsHandler::StartImageParamKnob(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIImageParamKnob;
    // Done before anything else, so the state is pushed even when the method later returns false.
    // The other element starts below do the same.
    PushElementState(attributes, false);
    auto* knob = new CGUIImageParamKnob();
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", knob->GetBinding());
    // At least one frame, and so one position.
    knob->GetKnobGraphics().SetImagesCount(StripFramesAttribute(attributes));
    const bool control = ApplyParamControlAttributes(knob->GetBinding(), attributes);
    const bool keys = m_modelFactory.ApplyEnabledAttribute(knob->GetKeyboardControl(), attributes, "default_keys_");
    const double scale = GetPixelScale();
    // -1 stands for an absent attribute, in which case the knob keeps the pixel range it already
    // has.
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    if (pixelRange != -1)
        knob->SetPixelRange(ScaledPixels(pixelRange, scale));
    ApplyKnobInputAttributes(knob->GetMouseControl(), attributes);
    knob->SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    knob->GetKnobGraphics().SetVerticalStrip(!IsAttributeEqual(attributes, "image_orientation", "horizontal"));
    const bool loaded = LoadStateImages(attributes, "image", [knob](int look, const Graphics::ISharedBitmap& image) {
        knob->GetKnobGraphics().SetImage(look, image, nullptr);
    });
    // Must follow the frame count, the strip direction and the pictures, and come before the
    // knob's size is read for its cell below.
    knob->GetKnobGraphics().UpdateSize();
    const bool pushed = ExposePushedState(knob->GetPushableState(), attributes);
    const bool placed = AddLightWidget(knob, attributes, true, SizeInSkinUnits(knob->GetSize(), scale), false, false, true, true);
    // The partial results are joined only here, so a missing picture or a failed attribute does
    // not stop the remaining steps: the knob is still placed, and false tells that something went
    // wrong.
    return loaded && control && keys && pushed && placed;
}

bool CSkinUIElementsHandler::StartImageParamSlider(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CSkinLinearParamSlider;
    PushElementState(attributes, false);
    auto* slider = new CSkinLinearParamSlider();
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", slider->GetBinding());
    slider->GetBinding().SetPositionsCount(GetIntAttribute(attributes, "positions_count", -1));
    slider->SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    ApplyKnobInputAttributes(slider->GetMouseControl(), attributes);
    const bool keys = m_modelFactory.ApplyEnabledAttribute(slider->GetKeyboardControl(), attributes, "default_keys_");
    const bool control = ApplyParamControlAttributes(slider->GetBinding(), attributes);
    const double scale = GetPixelScale();
    auto& graphics = slider->GetSliderGraphics();
    // Margins are scaled to pixels like the other lengths but not cut at zero, so a negative
    // margin reaches the bar as it is.
    graphics.GetBar().SetMarginBefore(ScaledPixels(GetIntAttribute(attributes, "margin_before", 0), scale));
    graphics.GetBar().SetMarginAfter(ScaledPixels(GetIntAttribute(attributes, "margin_after", 0), scale));
    graphics.SetBarCenter(Core::C2DPoint(CenterAttribute(attributes, "h_center", scale), CenterAttribute(attributes, "v_center", scale)));
    graphics.SetThumbCenter(
        Core::C2DPoint(CenterAttribute(attributes, "thumb_h_center", scale), CenterAttribute(attributes, "thumb_v_center", scale)));
    // The last argument asks for all four looks, hover and focus included, which the linear meter
    // does without.
    const bool loaded = LoadBarPictures(*this, attributes, graphics.GetBar(), graphics.GetThumb(), true);
    // The order matters: the fit needs the loaded pictures, and ApplyExplicitSize reads the fitted
    // size for whichever of "width" and "height" is absent. Fitting afterwards would work from the
    // pictures again and not from the explicit lengths.
    graphics.FitSizeToImages();
    ApplyExplicitSize(graphics, attributes, scale);
    // After the sizes, which set the pixel range to the track's length.
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    if (pixelRange != -1)
        slider->SetPixelRange(ScaledPixels(pixelRange, scale));
    const bool pushed = ExposePushedState(slider->GetPushableState(), attributes);
    // The cell takes the final size of the graphics, converted back to skin units, so explicit
    // lengths are already part of it.
    const bool placed = AddLightWidget(slider, attributes, true, SizeInSkinUnits(graphics.GetSize(), scale), false, false, true, true);
    return loaded && control && keys && pushed && placed;
}

bool CSkinUIElementsHandler::StartInvisibleParamKnob(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIInvisibleParamKnob;
    PushElementState(attributes, false);
    auto* knob = new CGUIInvisibleParamKnob();
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", knob->GetBinding());
    const bool control = ApplyParamControlAttributes(knob->GetBinding(), attributes);
    const bool keys = m_modelFactory.ApplyEnabledAttribute(knob->GetKeyboardControl(), attributes, "default_keys_");
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    if (pixelRange != -1)
        knob->SetPixelRange(ScaledPixels(pixelRange, GetPixelScale()));
    ApplyKnobInputAttributes(knob->GetMouseControl(), attributes);
    knob->GetMouseControl().SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    // These lengths stay in skin units, as the cell expects them. With no pictures there is no
    // natural size to fall back on, so a missing length is left to the layout.
    const int width = ReadSkinLength(attributes, "width");
    const int height = ReadSkinLength(attributes, "height");
    const bool pushed = ExposePushedState(knob->GetPushableState(), attributes);
    const bool placed = AddInvisibleControl(*this, knob, attributes, width, height);
    // No picture takes part in the result, as an invisible control loads none.
    return control && keys && pushed && placed;
}

bool CSkinUIElementsHandler::StartInvisibleParamSlider(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIInvisibleParamLinearSlider;
    PushElementState(attributes, false);
    auto* slider = new CGUIInvisibleParamLinearSlider();
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", slider->GetBinding());
    slider->GetMouseControl().SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    ApplyKnobInputAttributes(slider->GetMouseControl(), attributes);
    const bool control = ApplyParamControlAttributes(slider->GetBinding(), attributes);
    const bool keys = m_modelFactory.ApplyEnabledAttribute(slider->GetKeyboardControl(), attributes, "default_keys_");
    const double scale = GetPixelScale();
    // A missing length counts as 0 for the graphics but still reaches the layout as -1. At scale
    // 1.5, a "width" of 100 without a "height" gives graphics of 150 by 0 pixels and a cell of 100
    // by 0 units whose height the layout decides.
    const int width = ReadSkinLength(attributes, "width");
    const int height = ReadSkinLength(attributes, "height");
    // The widget's length is the drag's pixel range until "pixel_range" says otherwise.
    if (width != -1 || height != -1)
        slider->GetGraphics()->SetSize(Core::C2DSize(std::max(ScaledPixels(width == -1 ? 0 : width, scale), 0),
                                                     std::max(ScaledPixels(height == -1 ? 0 : height, scale), 0)));
    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    // Has to come after the size is set, or the widget's length would replace the explicit range.
    if (pixelRange != -1)
        slider->SetPixelRange(ScaledPixels(pixelRange, scale));
    const bool pushed = ExposePushedState(slider->GetPushableState(), attributes);
    const bool placed = AddInvisibleControl(*this, slider, attributes, width, height);
    return control && keys && pushed && placed;
}

bool CSkinUIElementsHandler::StartImageParamMeter(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIImageParamMeter;
    PushElementState(attributes, false);
    auto* meter = new CGUIImageParamMeter();
    // A meter only shows its parameter, so it connects through the const interface, and the mouse,
    // keyboard and pushed state steps of the knobs and sliders have no counterpart here.
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", meter->GetViewer());
    auto& graphics = meter->GetMeterGraphics();
    graphics.SetImagesCount(StripFramesAttribute(attributes));
    // Only "horizontal" selects 0; other values, and a missing attribute, give a vertical strip.
    graphics.SetStripOrientation(IsAttributeEqual(attributes, "image_orientation", "horizontal") ? 0 : 1);
    const bool viewer = ApplyParamMeterAttributes(meter->GetViewer(), attributes);
    // A meter has just two looks, normal in slot 1 and disabled in slot 0. The normal picture is
    // required; a disabled one that cannot be loaded leaves its slot unset without failing the
    // element.
    const bool loaded = LoadPictureSet(*this, attributes, {{{"image"}, 1}, {{"image", "_disabled"}, 0}}, true,
                                       [&graphics](int slot, const Graphics::ISharedBitmap& image) {
                                           graphics.SetImage(slot, image, nullptr);
                                       });
    // Waits for the frame count, the strip direction and the pictures, because the cell below
    // takes its size from the result.
    graphics.FitSizeToImages();
    const bool placed =
        AddLightWidget(meter, attributes, false, SizeInSkinUnits(graphics.GetSize(), GetPixelScale()), false, false, true, true);
    return viewer && loaded && placed;
}

bool CSkinUIElementsHandler::StartImageParamLinearMeter(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIImageParamLinearMeter;
    PushElementState(attributes, false);
    auto* meter = new CGUIImageParamLinearMeter();
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", meter->GetViewer());
    // From here on the bar and thumb follow the slider's path: margins, pictures, fit, explicit
    // size, then the cell. Centres and a pixel range are not read for a meter.
    auto& graphics = meter->GetMeterGraphics();
    graphics.GetBar().SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    const bool viewer = ApplyParamMeterAttributes(meter->GetViewer(), attributes);
    const double scale = GetPixelScale();
    graphics.GetBar().SetMarginBefore(ScaledPixels(GetIntAttribute(attributes, "margin_before", 0), scale));
    graphics.GetBar().SetMarginAfter(ScaledPixels(GetIntAttribute(attributes, "margin_after", 0), scale));
    // False limits the bar and thumb to their normal and disabled pictures.
    const bool loaded = LoadBarPictures(*this, attributes, graphics.GetBar(), graphics.GetThumb(), false);
    graphics.FitSizeToImages();
    ApplyExplicitSize(graphics, attributes, scale);
    const bool placed = AddLightWidget(meter, attributes, false, SizeInSkinUnits(graphics.GetSize(), scale), false, false, true, true);
    return viewer && loaded && placed;
}

void CSkinUIElementsHandler::RegisterControlElements()
{
    using H = CSkinUIElementsHandler;
    // A new control element needs only a row here, provided that its start method has this
    // signature and leaves the element in a state that EndWidget can close.
    const std::pair<const char*, bool (H::*)(const Attributes&)> elements[] = {
        {"IMAGE_PARAM_KNOB", &H::StartImageParamKnob},
        {"IMAGE_PARAM_SLIDER", &H::StartImageParamSlider},
        {"INVISIBLE_PARAM_KNOB", &H::StartInvisibleParamKnob},
        {"INVISIBLE_PARAM_SLIDER", &H::StartInvisibleParamSlider},
        {"IMAGE_PARAM_METER", &H::StartImageParamMeter},
        {"IMAGE_PARAM_LINEAR_METER", &H::StartImageParamLinearMeter},
    };
    // Start and end are registered together, so no element in the table can push its state without
    // having an end handler.
    for (const auto& [name, start] : elements) {
        m_parser.RegisterElementStartHandler(name, this, start);
        m_parser.RegisterElementEndHandler(name, this, &H::EndWidget);
    }
}

} // namespace Corvel::AppEngine
