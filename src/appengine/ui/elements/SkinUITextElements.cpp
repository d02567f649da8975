// Text elements: static texts, string objects' texts and parameters' values as text, native
// edit boxes on them, and tooltips.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/controls/TextEditBox.h"
#include "gui/controls/Tooltip.h"
#include "skincontrols/text/ParamTextWidgets.h"
#include "skincontrols/text/StringViewers.h"

#include <algorithm>
#include <cmath>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace TextElements {

// Sizes and ranges stay within a million pixels either way, so that the layout can add several
// of them without overflow.
constexpr double kMaxTextPixels = 1 << 20;

// Halves away from zero, within the bounds above.
int RoundToPixels(double value)
{
    // std::clamp passes a NaN through, since its comparisons with one are false, and converting a
    // NaN to int is undefined. It has to be caught before the line below.
    if (std::isnan(value))
        return 0;
    // Rounding and clamping are done in double, before the conversion, because a double outside
    // the range of int has no defined conversion. 2.5 gives 3, -2.5 gives -3 and 5e9 gives
    // 1048576.
    return static_cast<int>(std::clamp(std::round(value), -kMaxTextPixels, kMaxTextPixels));
}

// "width" or "height" in skin units: -1 (the text's) or a length within the bounds.
int ReadLength(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    // The -1 is tested before the clamp, which would otherwise turn it into 0 and lose the
    // automatic size. Other negative values do become 0: "-5" reads as 0, while an absent
    // attribute reads as -1.
    const int value = GetIntAttribute(attributes, name, -1);
    return value == -1 ? -1 : std::clamp(value, 0, static_cast<int>(kMaxTextPixels));
}

// An automatic width never breaks words: there is no width to break them at.
void ClearWordBreakWhenAutomatic(Graphics::CTextDrawer& drawer, int width)
{
    if (width != -1)
        return;
    // The format is read, changed and written back so that its other flags and fields survive:
    // flags of 7 become 5. Callers do this before they measure, so that the measured size already
    // reflects the cleared flag.
    Graphics::CTextFormat format = drawer.GetTextFormat();
    format.flags &= ~2u;
    drawer.SetTextFormat(format);
}

GUI::ControlTheme::CColor ToThemeColor(const CColor& color) { return {color.red, color.green, color.blue}; }

// An absent attribute and one written as "" count alike.
bool IsAttributeEmpty(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetAttribute(name);
    return !value || !*value;
}

} // namespace TextElements

// Lets the drawer compute its size in pixels and divides by the pixel scale: 150 pixels at a scale
// of 1.5 are 100 skin units. wrapWidth goes to the drawer as it is, without scaling, and callers
// pass 0 when the width is automatic.
C2DSize CSkinUIElementsHandler::MeasureTextInSkinUnits(Graphics::CTextDrawer& drawer, int wrapWidth) const
{
    C2DSize pixels;
    drawer.ComputeTextSize(pixels, wrapWidth, nullptr);
    const double scale = GetPixelScale();
    // Written as a negated comparison so that a NaN scale is refused together with zero and
    // negative ones. Without it the division could give infinite or mirrored sizes.
    if (!(scale > 0.0))
        return C2DSize(0, 0);
    using TextElements::RoundToPixels;
    return C2DSize(RoundToPixels(pixels.width / scale), RoundToPixels(pixels.height / scale));
}

// Last step of the light text elements. width and height are in skin units, with -1 for a size the
// skin left open, and measured stands in for whichever of them is -1.
bool CSkinUIElementsHandler::PlaceText(GUI::ILightWidget& widget, const Attributes& attributes, bool mouseSensitive,
                                       int width, int height, const C2DSize& measured)
{
    // A given width fixes the cell: one line of text keeps its height whatever it says. Without a
    // width the cell follows the widget, which fits its text (a given height it takes itself):
    // a cell fixed to what was measured now would keep a text bound to an object as small as
    // it was before the object was connected (nothing at all).
    if (width == -1 && height != -1)
        widget.SetSize(C2DSize(widget.GetSize().width, TextElements::RoundToPixels(height * GetPixelScale())));
    // The two sides are chosen independently: a width of 80 with no height, for a text measured at
    // 95 by 14, gives a cell of 80 by 14.
    const C2DSize size(width != -1 ? width : measured.width, height != -1 ? height : measured.height);
    return AddLightWidget(&widget, attributes, mouseSensitive, size, false, false, width != -1, true);
}

// Creates one of two widgets, a static text or a viewer bound to a string object, and from then on
// works only through the ILightWidget and CTextDrawer pointers, so that both kinds share the
// sizing and placing steps. Each branch must set both pointers.
bool CSkinUIElementsHandler::StartText(const Attributes& attributes)
{
    PushElementState(attributes, false);
    GUI::ILightWidget* widget = nullptr;
    Graphics::CTextDrawer* drawer = nullptr;
    // An empty "string_id" counts as none here and gives a static text, unlike in TOOLTIP, where
    // its mere presence makes a bound tip.
    if (TextElements::IsAttributeEmpty(attributes, "string_id")) {
        auto* text = new GUI::LightWidgets::CTextLightWidget(true, false);
        text->text.SetValue(attributes.GetAttribute("value"));
        widget = text;
        drawer = &text->drawer;
    } else {
        auto* viewer = new DataModel::GUIWidgets::CGUIStringViewer(nullptr, true, false);
        // The connection is queued, not made here, so the measuring below cannot count on the
        // object's text. PlaceText allows for this when no width is given.
        QueueControlConnection<DataModel::Objects::IConstCaptureString>(attributes, "string_id", viewer->GetBinding());
        widget = viewer;
        drawer = &viewer->GetTextDrawer();
    }
    // A failure is remembered rather than returned at once, so the widget is still sized and
    // placed, and the element reports false at the end.
    const bool applied = ApplyTextAttributes(*drawer, attributes);
    const int width = TextElements::ReadLength(attributes, "width");
    const int height = TextElements::ReadLength(attributes, "height");
    TextElements::ClearWordBreakWhenAutomatic(*drawer, width);
    drawer->SetAutoSize(width == -1, height == -1);
    // The drawer wraps in pixels, so the width is scaled first: 100 skin units at a scale of 1.5
    // wrap at 150 pixels. The result of the measuring is then brought back to skin units.
    const int wrapWidth = width == -1 ? 0 : TextElements::RoundToPixels(width * GetPixelScale());
    const C2DSize measured = MeasureTextInSkinUnits(*drawer, wrapWidth);
    const bool placed = PlaceText(*widget, attributes, false, width, height, measured);
    return applied && placed;
}

// The editable counterpart of a bound TEXT. It asks for ICaptureString where TEXT asks for the
// const interface, is placed as mouse sensitive, and has no static form: the "value" attribute is
// not read here.
bool CSkinUIElementsHandler::StartTextField(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* field = new DataModel::GUIWidgets::CGUIStringEditableViewer(nullptr, true, false);
    QueueControlConnection<DataModel::Objects::ICaptureString>(attributes, "string_id", field->GetBinding());
    Graphics::CTextDrawer& drawer = field->GetTextDrawer();
    const bool applied = ApplyTextAttributes(drawer, attributes);
    const int width = TextElements::ReadLength(attributes, "width");
    const int height = TextElements::ReadLength(attributes, "height");
    TextElements::ClearWordBreakWhenAutomatic(drawer, width);
    drawer.SetAutoSize(width == -1, height == -1);
    // The field measures at its width in skin units, unscaled, unlike TEXT.
    const C2DSize measured = MeasureTextInSkinUnits(drawer, width == -1 ? 0 : width);
    const bool placed = PlaceText(*field, attributes, true, width, height, measured);
    // The same binding that was queued for connection above is handed on, so gestures are followed
    // on the object the field edits.
    FollowGestures(field->GetBinding());
    return applied && placed;
}

// Shows a parameter's value as text, for reading only: it asks for the const interface and is
// placed without mouse sensitivity.
bool CSkinUIElementsHandler::StartParamText(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* text = new DataModel::GUIWidgets::CGUIParamTextWidget(false);
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", text->binding);
    const bool applied = ApplyTextAttributes(text->drawer, attributes);
    // The value format goes to the binding's converter, not to the drawer, which has just taken
    // the text attributes. Either step may fail without stopping the other.
    const bool formatted = m_modelFactory.ApplyValueFormatAttributes(text->binding.GetConverter(), attributes, nullptr);
    const int width = TextElements::ReadLength(attributes, "width");
    const int height = TextElements::ReadLength(attributes, "height");
    TextElements::ClearWordBreakWhenAutomatic(text->drawer, width);
    const int wrapWidth = width == -1 ? 0 : TextElements::RoundToPixels(width * GetPixelScale());
    const C2DSize measured = MeasureTextInSkinUnits(text->drawer, wrapWidth);
    // A size written as -1 fits the text as an absent one does: a drawer that kept its own width
    // there would stay as wide as the text before the parameter was connected (none at all).
    text->drawer.SetAutoSize(width == -1, height == -1);
    const bool placed = PlaceText(*text, attributes, false, width, height, measured);
    return applied && formatted && placed;
}

// A parameter's text that can also be changed with the mouse. The control has two bindings to the
// same "param_id": one for editing, which needs the writable interface, and one for the text,
// which gets by with the const one. Both must be queued, or the control would either show nothing
// or change nothing.
bool CSkinUIElementsHandler::StartParamTextControl(const Attributes& attributes)
{
    namespace Looks = DataModel::GUIWidgets::PushableWidget;
    PushElementState(attributes, false);
    auto* control = new DataModel::GUIWidgets::CGUIParamTextControl(true, false);
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", control->GetEditBinding());
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", control->GetTextBinding());
    Graphics::CTextDrawer& drawer = control->GetTextGraphics().drawer;
    const bool applied = ApplyTextAttributes(drawer, attributes);
    const bool formatted =
        m_modelFactory.ApplyValueFormatAttributes(control->GetTextBinding().GetConverter(), attributes, nullptr);
    // Alt is the fallback: a value that does not match "ctrl" selects it too, without an error.
    control->GetMouseControl().SetResetModifierKey(IsAttributeEqual(attributes, "reset_modifier_key", "ctrl")
                                                       ? GUI::kCtrlKey
                                                       : GUI::kAltKey);
    control->GetMouseControl().SetReverseMouseWheel(IsAttributeEqual(attributes, "reverse_mouse_wheel", "true"));

    const int width = TextElements::ReadLength(attributes, "width");
    const int height = TextElements::ReadLength(attributes, "height");
    TextElements::ClearWordBreakWhenAutomatic(drawer, width);
    // Measured at its width in skin units, unscaled, as TEXT_FIELD is.
    const C2DSize measured = MeasureTextInSkinUnits(drawer, width == -1 ? 0 : width);
    drawer.SetAutoSize(width == -1, height == -1);

    // Each look's colour falls back to the one before it: normal, then hover, focus and pushed.
    const std::uint32_t current = GetTextColor();
    // The packed colour holds red in its lowest byte, then green, then blue, and the highest byte
    // is dropped. 0x0000FF80 gives red 128, green 255 and blue 0.
    const CColor normal{static_cast<std::uint8_t>(current & 0xFF), static_cast<std::uint8_t>((current >> 8) & 0xFF),
                        static_cast<std::uint8_t>((current >> 16) & 0xFF)};
    // The disabled look stands outside the chain and falls back straight to the normal colour.
    // With only "text_color_hover" given, focus and pushed take the hover colour too, while
    // disabled stays normal.
    const CColor disabled = GetColorAttribute(attributes, "text_color_disabled", normal);
    const CColor hover = GetColorAttribute(attributes, "text_color_hover", normal);
    const CColor focus = GetColorAttribute(attributes, "text_color_focus", hover);
    const CColor pushed = GetColorAttribute(attributes, "text_color_pushed", focus);
    const auto setLook = [control](int look, const CColor& color) {
        // SetStateColor takes three bytes, in the order red, green, blue.
        const std::uint8_t rgb[3] = {color.red, color.green, color.blue};
        control->GetTextGraphics().SetStateColor(look, rgb);
    };
    setLook(Looks::kDisabled, disabled);
    setLook(Looks::kNormal, normal);
    setLook(Looks::kFocus, focus);
    setLook(Looks::kHover, hover);
    setLook(Looks::kPushed, pushed);

    const int pixelRange = GetIntAttribute(attributes, "pixel_range", -1);
    // Without the attribute the control keeps the range it was built with. A given range is in
    // skin units and is scaled to pixels: 200 at a scale of 2 gives 400.
    if (pixelRange != -1)
        control->SetPixelRange(TextElements::RoundToPixels(pixelRange * GetPixelScale()));
    control->SetHorizontal(IsAttributeEqual(attributes, "orientation", "horizontal"));
    // These attributes concern changing the value, so they go to the edit binding. The text
    // binding took only the value format above.
    const bool configured = ApplyParamControlAttributes(control->GetEditBinding(), attributes);

    const bool placed = PlaceText(*control, attributes, true, width, height, measured);
    return applied && formatted && configured && placed;
}

// Shared by both native edit boxes, which differ in their binding and, for parameters, in the
// value format. Text colour and font are the handler's current ones, so callers push the element
// state before they call this.
bool CSkinUIElementsHandler::ApplyEditBoxAttributes(GUI::Widgets::CTextEditBoxBase& box, const Attributes& attributes)
{
    using TextElements::ToThemeColor;
    const std::uint32_t color = GetTextColor();
    box.SetTextColor({static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
                      static_cast<std::uint8_t>((color >> 16) & 0xFF)});
    // The box keeps its own colours where the skin names none; the editing background falls back
    // to the background the skin gave.
    if (attributes.GetAttribute("background_color"))
        box.SetBackgroundColor(ToThemeColor(GetColorAttribute(attributes, "background_color", CColor{})));
    // The editing background has three sources, tried in order: its own attribute, the general
    // background, and the box's own colour when neither is given. Presence is tested first because
    // the CColor{} passed as a default would otherwise replace the box's colour.
    if (attributes.GetAttribute("background_edit_color"))
        box.SetTextBackgroundColor(ToThemeColor(GetColorAttribute(attributes, "background_edit_color", CColor{})));
    else if (attributes.GetAttribute("background_color"))
        box.SetTextBackgroundColor(ToThemeColor(GetColorAttribute(attributes, "background_color", CColor{})));
    // The two switches have opposite defaults: edges are shown unless the skin says false, while
    // changing on each keystroke has to be asked for.
    box.SetShowEdges(!IsAttributeFalse(attributes, "show_edges"));
    box.SetFont(GetCurrentSharedFont());
    box.SetChangeOnType(IsAttributeTrue(attributes, "change_on_type"));
    const bool applied = ApplyNativeWidgetAttributes(box, attributes, true);
    // A native box has no automatic size, so -1 has no special meaning here: an absent width is
    // 100 and a written "-1" is clamped to 0. The height follows the same rule with 20 as its
    // default.
    const int width = std::clamp(GetIntAttribute(attributes, "width", 100), 0, static_cast<int>(TextElements::kMaxTextPixels));
    const int height = std::clamp(GetIntAttribute(attributes, "height", 20), 0, static_cast<int>(TextElements::kMaxTextPixels));
    const bool placed = AddWidget(&box, attributes, C2DSize(width, height), false, false, true, true);
    return applied && placed;
}

// Here the box's control is itself the target of the queued connection, and FollowGestures gets
// the same control once the box has been placed.
bool CSkinUIElementsHandler::StartTextEditBox(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* box = new DataModel::GUIWidgets::CGUISysStringEditBox(nullptr);
    QueueControlConnection<DataModel::Objects::ICaptureString>(attributes, "string_id", box->GetControl());
    const bool placed = ApplyEditBoxAttributes(*box, attributes);
    FollowGestures(box->GetControl());
    return placed;
}

bool CSkinUIElementsHandler::StartParamTextEditBox(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* box = new DataModel::GUIWidgets::CGUISysParamTextEditBox(nullptr);
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", box->GetControl());
    // The format is applied before the shared attributes, and its result is kept apart so that a
    // bad format still leaves a placed box.
    const bool formatted = m_modelFactory.ApplyValueFormatAttributes(box->GetControl().GetConverter(), attributes, nullptr);
    const bool placed = ApplyEditBoxAttributes(*box, attributes);
    FollowGestures(box->GetControl());
    return formatted && placed;
}

// Either adds the current light widget as a further area of the tooltip already kept at this
// level, or creates a new tooltip. The callers allocate the text and keep no pointer to it after
// handing it over.
bool CSkinUIElementsHandler::AddTooltip(const Core::TIConstValue<const char*>* text, const Attributes& attributes)
{
    using GUI::Widgets::CTooltipBase;
    GUI::ILightWidget* light = GetCurrentParent().lightWidget;
    auto* current = static_cast<CTooltipBase*>(GetCurrentParent().tooltip);
    // Sharing needs both a light widget to serve as the area and an existing tooltip, and the skin
    // can refuse it with shared="false". This path returns before "tip_style" and the other
    // tooltip attributes are read, so they have effect only on an element that creates a tooltip.
    if (light && current && !IsAttributeFalse(attributes, "shared"))
        return current->AddArea(*light, text, true);
    const int style = IsAttributeEqual(attributes, "tip_style", "balloon") ? CTooltipBase::kBalloonStyle : 0;
    auto* tooltip = new CTooltipBase(text, style, true);
    // The tooltip is handed to the build context before its opening is queued. The native window
    // is opened later by the queued command, not here.
    m_buildContext.AddSystemObject(tooltip);
    ApplyTooltipAttributes(*tooltip, attributes);
    QueueOpenWindowCommand(*tooltip);
    // Outside every widget there is no level for the next tooltip to share it from.
    if (!m_parents.empty())
        m_parents.back().tooltip = tooltip;
    return true;
}

// No element state or parent level is pushed here, in contrast to the text widgets, because a tip
// belongs to the widget around it.
bool CSkinUIElementsHandler::StartTooltip(const Attributes& attributes)
{
    // A "string_id" present, even empty, binds the tip to a string object.
    if (attributes.GetAttribute("string_id")) {
        auto* viewer = new DataModel::Controls::CStringViewer();
        // The viewer is at once the target of the connection and the text source given to the
        // tooltip, so the tip draws on whatever object gets connected.
        QueueControlConnection<DataModel::Objects::IConstCaptureString>(attributes, "string_id", *viewer);
        return AddTooltip(viewer, attributes);
    }
    return AddTooltip(new DataModel::CCaptureText(attributes.GetAttribute("text")), attributes);
}

bool CSkinUIElementsHandler::StartParamTooltip(const Attributes& attributes)
{
    auto* viewer = new DataModel::Controls::CParamTextViewer();
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", *viewer);
    const bool formatted = m_modelFactory.ApplyValueFormatAttributes(viewer->GetConverter(), attributes, nullptr);
    // AddTooltip stands first on purpose: with the operands swapped, a failed format would
    // short-circuit the && and the tooltip would never be created.
    return AddTooltip(viewer, attributes) && formatted;
}

// Binds each element name to its start and end handler. The widgets close through EndWidget. The
// two tooltips need EndTooltip, since their start handlers push no element state of their own.
void CSkinUIElementsHandler::RegisterTextElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("TEXT", this, &H::StartText);
    m_parser.RegisterElementEndHandler("TEXT", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("TEXT_FIELD", this, &H::StartTextField);
    m_parser.RegisterElementEndHandler("TEXT_FIELD", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("PARAM_TEXT", this, &H::StartParamText);
    m_parser.RegisterElementEndHandler("PARAM_TEXT", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("PARAM_TEXT_CONTROL", this, &H::StartParamTextControl);
    m_parser.RegisterElementEndHandler("PARAM_TEXT_CONTROL", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("TEXT_EDIT_BOX", this, &H::StartTextEditBox);
    m_parser.RegisterElementEndHandler("TEXT_EDIT_BOX", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("PARAM_TEXT_EDIT_BOX", this, &H::StartParamTextEditBox);
    m_parser.RegisterElementEndHandler("PARAM_TEXT_EDIT_BOX", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("TOOLTIP", this, &H::StartTooltip);
    m_parser.RegisterElementEndHandler("TOOLTIP", this, &H::EndTooltip);
    m_parser.RegisterElementStartHandler("PARAM_TOOLTIP", this, &H::StartParamTooltip);
    m_parser.RegisterElementEndHandler("PARAM_TOOLTIP", this, &H::EndTooltip);
}

} // namespace Corvel::AppEngine
