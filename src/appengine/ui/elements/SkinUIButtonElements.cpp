// Button elements: parameter buttons, toggle switches, action and menu buttons, each drawn with
// pictures or as an invisible area over the rest of the skin.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIImageSupport.h"
#include "datamodel/descriptors/ValueToText.h"
#include "datamodel/values/ValueWrappers.h"
#include "skincontrols/buttons/ActionButtons.h"
#include "skincontrols/buttons/ParamButtons.h"
#include "skincontrols/buttons/ParamMenuButtons.h"

#include <algorithm>
#include <string>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ButtonElements {

using DataModel::GUIWidgets::CGUIImageActionButton;
using DataModel::GUIWidgets::CGUIImageParamButton;
using DataModel::GUIWidgets::CGUIImageParamDropDownList;
using DataModel::GUIWidgets::CGUIImageParamToggleSwitch;
using DataModel::GUIWidgets::CGUIInvisibleActionButton;
using DataModel::GUIWidgets::CGUIInvisibleParamButton;
using DataModel::GUIWidgets::CGUIInvisibleParamDropDownList;
using DataModel::GUIWidgets::CGUIInvisibleParamToggleSwitch;
using DataModel::GUIWidgets::CParamKnobGraphics;
using DataModel::GUIWidgets::CPushableImageWidgetGraphics;
using Attributes = CSkinUIElementsHandler::Attributes;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstAction;

// An image button's cell is the size of its pictures, which were loaded at the pixel scale.
bool PlacePicturedButton(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget, const Core::C2DSize& pixels,
                         const Attributes& attributes)
{
    // Both lengths come from the loaded pictures, so the two flags that an invisible button works
    // out from a -1 are plain false here. The callers must load the pictures and update the
    // graphics' size first, as the size passed in is what the cell gets.
    return handler.AddLightWidget(widget, attributes, true, SizeInSkinUnits(pixels, handler.GetPixelScale()), false,
                                  false, true, true);
}

// An invisible button's cell: "width" and "height" in skin units, -1 for what the layout gives.
struct CInvisibleSize {
    // Both lengths are read as they stand, -1 included. Turning -1 into a usable size is left to
    // PlaceInvisibleButton, which needs to tell a missing length from a given one.
    explicit CInvisibleSize(const Attributes& attributes)
        : width(ReadSkinLength(attributes, "width")), height(ReadSkinLength(attributes, "height"))
    {
    }
    int width;
    int height;
};

bool PlaceInvisibleButton(CSkinUIElementsHandler& handler, GUI::ILightWidget* widget, const CInvisibleSize& size,
                          const Attributes& attributes)
{
    // The -1 mark is split into a length that can't be negative and a flag saying the layout
    // decides. With no "width" and a "height" of 20 the call gets the size 0 by 20, the width flag
    // true and the height flag false. Each direction is judged alone, so one can be fixed while
    // the other follows the layout.
    return handler.AddLightWidget(widget, attributes, true,
                                  Core::C2DSize(std::max(size.width, 0), std::max(size.height, 0)), size.width == -1,
                                  size.height == -1, true, true);
}

// The five looks of a pushable picture, then its size. A missing picture is reported by the
// loader and leaves its looks empty; the button still works.
void LoadLooks(CSkinUIElementsHandler& handler, CPushableImageWidgetGraphics& graphics, const Attributes& attributes)
{
    // The lambda holds the graphics by reference and stores each picture in the slot for its look,
    // so the graphics must stay alive while the loading runs.
    handler.LoadStateImages(attributes, "image", [&graphics](int look, const Graphics::ISharedBitmap& image) {
        StoreSlotImage(graphics, look, image);
    });
    // Must follow the loading, since the size is taken from the stored pictures. Callers read
    // GetSize() right after this to place the button.
    graphics.FitSizeToImages();
}

// The keyboard of a button ("default_keys_enabled", and id.default_keys_enabled when used).
bool ApplyDefaultKeys(CSkinUIElementsHandler& handler, Core::IEnable& keys, const Attributes& attributes)
{
    // The last argument is a prefix to the attribute's name, which keeps the keyboard's setting
    // apart from the enabled attribute of the element itself.
    return handler.GetModelFactory().ApplyEnabledAttribute(keys, attributes, "default_keys_");
}

// id.loop of a parameter button: whether a click after the last position wraps to the first.
template <class TButton>
bool ExposeLoop(CSkinUIElementsHandler& handler, TButton& button, const Attributes& attributes)
{
    // Without an id there is no name to build, so nothing is exposed. That counts as success and
    // doesn't fail the element.
    const char* id = attributes.GetAttribute("id");
    if (!id || !*id)
        return true;
    // An id of "wave" gives the object name "wave.loop".
    const std::string name = std::string(id) + ".loop";
    CSkinModelFactory& factory = handler.GetModelFactory();
    // The object is made only when its name is among the required objects. A skin that never uses
    // it pays nothing, and the result is still success.
    if (!factory.GetRequiredObjects().IsExposed(name.c_str()))
        return true;
    // A boolean with the range 0 to 1, whose default is the loop setting the button has at this
    // moment. Callers therefore apply the "loop" attribute before they call ExposeLoop; otherwise
    // the default would miss what the skin asked for.
    DataModel::Objects::CParamInfo info(DataModel::kParamTypeBoolean, 0, 1, button.GetLoop() ? 1 : 0, "Loop");
    // Attributes that start with "loop." can change the description, so they are applied before
    // the wrapper is created from it. A failure is remembered and does not stop the object from
    // being added.
    const bool described = factory.ApplyObjectInfoAttributes(info, attributes, "loop.");
    // The two texts match the two values in order: 0 reads "false" and 1 reads "true".
    info.SetValueToText(new DataModel::Objects::CEnumToText("false;true", 0), true);
    // The wrapper works on the button through its own GetLoop and SetLoop, so the button must
    // outlive any use of the object.
    auto* wrapper = DataModel::CreateCaptureValueWrapper(&button, AsConst(info), &TButton::GetLoop, &TButton::SetLoop);
    // AddObject stands first in the condition so that it runs even when the description failed.
    // With the operands swapped, a bad "loop." attribute would also keep the object out of the
    // model.
    return factory.GetModel().AddObject(name.c_str(), wrapper, &factory.GetRequiredObjects(), 1) && described;
}

// "action" names the left action when present, else "action_id"; nothing is queued without
// either, nor without "right_click_action_id" for the right one.
template <class TButton>
void QueueActions(CSkinUIElementsHandler& handler, TButton& button, const Attributes& attributes)
{
    // Only presence counts: if both attributes are given, "action" is used and "action_id" is
    // ignored, even when "action" is empty.
    const char* left = attributes.GetAttribute("action") ? "action" : "action_id";
    // The check is needed because "action_id" is also the fallback when neither attribute exists.
    if (attributes.GetAttribute(left))
        handler.QueueControlConnection<IConstAction>(attributes, left, button.GetLeftAction());
    if (attributes.GetAttribute("right_click_action_id"))
        handler.QueueControlConnection<IConstAction>(attributes, "right_click_action_id", button.GetRightAction());
}

} // namespace ButtonElements

using namespace ButtonElements;

bool CSkinUIElementsHandler::StartImageParamButton(const Attributes& attributes)
{
    // The element's state is pushed before any other work, and the method has no early return, so
    // every start leaves exactly one push behind whatever fails later.
    PushElementState(attributes, false);
    auto* button = new CGUIImageParamButton();
    // The connection is only queued here. The parameter may be declared further on in the skin, so
    // nothing below may count on the binding being connected already.
    QueueControlConnection<ICaptureParam>(attributes, "param_id", button->GetBinding());
    // Each strip holds images_count frames, one a position, until positions_count says otherwise.
    CParamKnobGraphics& graphics = button->GetButtonGraphics();
    // A missing count means 2 frames, a count of 0 or less becomes 1, and a large one stops at
    // kMaxStripFrames. The count and the direction are set before UpdateSize so that the size is
    // worked out with them.
    graphics.SetImagesCount(std::clamp(GetIntAttribute(attributes, "images_count", 2), 1, kMaxStripFrames));
    // Strips are vertical unless the attribute says "horizontal"; an unknown value also means
    // vertical.
    graphics.SetVerticalStrip(!IsAttributeEqual(attributes, "image_orientation", "horizontal"));
    // Looping is on unless the skin turns it off. It has to be set before ExposeLoop, which takes
    // the current setting as the default of id.loop.
    button->SetLoop(!IsAttributeFalse(attributes, "loop"));
    // Alt is the reset key unless the skin asks for "ctrl"; other values fall back to Alt without
    // an error.
    button->GetUserControl().SetResetModifierKey(IsAttributeEqual(attributes, "reset_modifier_key", "ctrl") ? GUI::kCtrlKey
                                                                                                          : GUI::kAltKey);
    // Each result is kept in its own variable and they are joined only at the end. Chaining the
    // calls with && would skip the later ones after a failure, and the button would never be
    // placed.
    const bool control = ApplyParamControlAttributes(button->GetBinding(), attributes);
    const bool keys = ApplyDefaultKeys(*this, button->GetUserControl().GetDefaultKeys(), attributes);
    LoadStateImages(attributes, "image", [&graphics](int look, const Graphics::ISharedBitmap& image) {
        StoreSlotImage(graphics, look, image);
    });
    // Needed before GetSize() is read for the placing below.
    graphics.UpdateSize();
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    const bool loop = ExposeLoop(*this, *button, attributes);
    const bool placed = PlacePicturedButton(*this, button, graphics.GetSize(), attributes);
    return control && keys && pushed && loop && placed;
}

// Follows the pictured parameter button without the frames and the pictures. "reset_modifier_key"
// is not read here, so the control keeps the reset key it was created with.
bool CSkinUIElementsHandler::StartInvisibleParamButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new CGUIInvisibleParamButton();
    QueueControlConnection<ICaptureParam>(attributes, "param_id", button->GetBinding());
    button->SetLoop(!IsAttributeFalse(attributes, "loop"));
    const bool control = ApplyParamControlAttributes(button->GetBinding(), attributes);
    const bool keys = ApplyDefaultKeys(*this, button->GetUserControl().GetDefaultKeys(), attributes);
    const CInvisibleSize size(attributes);
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    const bool loop = ExposeLoop(*this, *button, attributes);
    const bool placed = PlaceInvisibleButton(*this, button, size, attributes);
    return control && keys && pushed && loop && placed;
}

// Has no "loop" attribute and no id.loop object, unlike the parameter buttons. Its pictures are
// single looks loaded by LoadLooks, not strips with a frame for each position.
bool CSkinUIElementsHandler::StartImageParamToggleSwitch(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* toggle = new CGUIImageParamToggleSwitch();
    const bool control = ApplyParamControlAttributes(toggle->GetBinding(), attributes);
    const bool keys = ApplyDefaultKeys(*this, toggle->GetUserControl().GetDefaultKeys(), attributes);
    QueueControlConnection<ICaptureParam>(attributes, "param_id", toggle->GetBinding());
    LoadLooks(*this, toggle->GetButtonGraphics(), attributes);
    const bool pushed = ExposePushedState(toggle->GetPushableState(), attributes);
    const bool placed = PlacePicturedButton(*this, toggle, toggle->GetButtonGraphics().GetSize(), attributes);
    return control && keys && pushed && placed;
}

// The same steps as the pictured switch, with the size read from the attributes in place of the
// pictures.
bool CSkinUIElementsHandler::StartInvisibleParamToggleSwitch(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* toggle = new CGUIInvisibleParamToggleSwitch();
    const bool control = ApplyParamControlAttributes(toggle->GetBinding(), attributes);
    const bool keys = ApplyDefaultKeys(*this, toggle->GetUserControl().GetDefaultKeys(), attributes);
    QueueControlConnection<ICaptureParam>(attributes, "param_id", toggle->GetBinding());
    const CInvisibleSize size(attributes);
    const bool pushed = ExposePushedState(toggle->GetPushableState(), attributes);
    const bool placed = PlaceInvisibleButton(*this, toggle, size, attributes);
    return control && keys && pushed && placed;
}

bool CSkinUIElementsHandler::StartImageActionButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new CGUIImageActionButton();
    QueueActions(*this, *button, attributes);
    LoadLooks(*this, button->GetButtonGraphics(), attributes);
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    // Off unless the attribute is true, so a missing attribute leaves the action to the end of the
    // click.
    button->GetUserControl().SetExecuteOnMouseDown(IsAttributeTrue(attributes, "execute_on_mouse_down"));
    const bool keys = ApplyDefaultKeys(*this, button->GetUserControl().GetDefaultKeys(), attributes);
    const bool placed = PlacePicturedButton(*this, button, button->GetButtonGraphics().GetSize(), attributes);
    // Disabled until its action is connected after the build; it follows the action from then on.
    button->SetEnabled(button->GetLeftAction().IsEnabled());
    FollowGestures(button->GetLeftAction());
    return pushed && keys && placed;
}

bool CSkinUIElementsHandler::StartInvisibleActionButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new CGUIInvisibleActionButton();
    QueueActions(*this, *button, attributes);
    const CInvisibleSize size(attributes);
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    button->GetUserControl().SetExecuteOnMouseDown(IsAttributeTrue(attributes, "execute_on_mouse_down"));
    const bool keys = ApplyDefaultKeys(*this, button->GetUserControl().GetDefaultKeys(), attributes);
    const bool placed = PlaceInvisibleButton(*this, button, size, attributes);
    // QueueActions has only queued the connection, so this takes the state of a still unconnected
    // action, as in the pictured action button.
    button->SetEnabled(button->GetLeftAction().IsEnabled());
    FollowGestures(button->GetLeftAction());
    return pushed && keys && placed;
}

namespace ButtonElements {

// What both menu buttons apply before they are placed: the parameter settings of the menu, the
// Enter key of the button, the texts of the items and the wheel's direction.
template <class TMenuButton>
bool ApplyMenuButtonAttributes(CSkinUIElementsHandler& handler, TMenuButton& button, const Attributes& attributes)
{
    const bool control = handler.ApplyParamControlAttributes(button.GetBinding(), attributes);
    const bool keys = ApplyDefaultKeys(handler, button.GetUserControl().GetDefaultKeys(), attributes);
    // The format goes to the converter of the menu's text viewer, so it shapes the texts of the
    // items and not the parameter itself.
    const bool format = handler.GetModelFactory().ApplyValueFormatAttributes(
        button.GetMenuAction().GetTextViewer().GetConverter(), attributes, nullptr);
    // Set in both cases: a missing attribute or a value other than "true" gives the normal
    // direction.
    button.GetDropDownControl().SetReverseMouseWheel(IsAttributeEqual(attributes, "reverse_mouse_wheel", "true"));
    // The parameter is queued here for both menu buttons, so their start methods must not queue it
    // again.
    handler.QueueControlConnection<ICaptureParam>(attributes, "param_id", button.GetBinding());
    return control && keys && format;
}

} // namespace ButtonElements

bool CSkinUIElementsHandler::StartImageParamMenuButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new CGUIImageParamDropDownList();
    // Comes before the pictures and the placing; its single result stands for the control,
    // keyboard and format settings together.
    const bool applied = ApplyMenuButtonAttributes(*this, *button, attributes);
    LoadLooks(*this, button->GetButtonGraphics(), attributes);
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    const bool placed = PlacePicturedButton(*this, button, button->GetButtonGraphics().GetSize(), attributes);
    return applied && pushed && placed;
}

// Differs from the pictured menu button only in where its size comes from and in having no looks
// to load.
bool CSkinUIElementsHandler::StartInvisibleParamMenuButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new CGUIInvisibleParamDropDownList();
    const bool applied = ApplyMenuButtonAttributes(*this, *button, attributes);
    const CInvisibleSize size(attributes);
    const bool pushed = ExposePushedState(button->GetPushableState(), attributes);
    const bool placed = PlaceInvisibleButton(*this, button, size, attributes);
    return applied && pushed && placed;
}

void CSkinUIElementsHandler::RegisterButtonElements()
{
    using H = CSkinUIElementsHandler;
    // One row for each element: its name in the skin and the method that starts it. A new button
    // needs a start method and a row here; the loop below does the rest.
    const struct {
        const char* name;
        bool (H::*start)(const Attributes&);
    } elements[] = {
        {"IMAGE_PARAM_BUTTON", &H::StartImageParamButton},
        {"INVISIBLE_PARAM_BUTTON", &H::StartInvisibleParamButton},
        {"IMAGE_PARAM_TOGGLE_SWITCH", &H::StartImageParamToggleSwitch},
        {"INVISIBLE_PARAM_TOGGLE_SWITCH", &H::StartInvisibleParamToggleSwitch},
        {"IMAGE_ACTION_BUTTON", &H::StartImageActionButton},
        {"INVISIBLE_ACTION_BUTTON", &H::StartInvisibleActionButton},
        {"IMAGE_PARAM_MENU_BUTTON", &H::StartImageParamMenuButton},
        {"INVISIBLE_PARAM_MENU_BUTTON", &H::StartInvisibleParamMenuButton},
    };
    for (const auto& element : elements) {
        m_parser.RegisterElementStartHandler(element.name, this, element.start);
        // All the elements share one end handler, which works because every start method above
        // pushes the element state once and places one widget.
        m_parser.RegisterElementEndHandler(element.name, this, &H::EndWidget);
    }
}

} // namespace Corvel::AppEngine
