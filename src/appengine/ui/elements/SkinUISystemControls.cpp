// System control elements: the control kit's own push button, check box and drop-down list in a
// skin, bound to a model action or parameter, instead of controls drawn by skin pictures.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/DropDownList.h"
#include "gui/windows/WindowBase.h"

#include <algorithm>
#include <cmath>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace SystemControls {

// Sizes stay within a million pixels, so that the layout can add several without overflow.
constexpr double kMaxPixels = 1 << 20;

// Skin units to pixels, halves away from zero.
int ToPixels(double units, double scale)
{
    const double pixels = units * scale;
    if (std::isnan(pixels))
        return 0;
    return static_cast<int>(std::clamp(std::round(pixels), 0.0, kMaxPixels));
}

// "width" and "height" in skin units, the control's own size by default.
C2DSize ReadSize(const Containers::IConstNamedAttributes& attributes, double naturalWidth, double naturalHeight,
                 double scale)
{
    const double width = GetDoubleAttribute(attributes, "width", naturalWidth);
    const double height = GetDoubleAttribute(attributes, "height", naturalHeight);
    return C2DSize(ToPixels(width, scale), ToPixels(height, scale));
}

// Once the button has its window, the window it is in knows it: Enter clicks the default button,
// and a button that takes the focus becomes the default. A skin shown in a window that is not
// the framework's (no default-button manager) makes a default button default by itself.
class CRegisterDefaultButtonCommand : public Core::TIReturnCommand<bool> {
public:
    CRegisterDefaultButtonCommand(GUI::Widgets::CButton& button, bool isDefault) : m_button(button), m_default(isDefault) {}
    bool Execute() override
    {
        GUI::IWindow* window = FindWindow();
        if (!window) {
            if (m_default)
                m_button.SetDefault(true);
            return true;
        }
        GUI::CDefaultButtonManager& manager = window->GetDefaultButtonManager();
        GUI::IButton* previous = manager.GetDefaultButton();
        manager.SetDefaultButton(&m_button); // registers it
        if (!m_default && previous != &m_button) {
            manager.SetDefaultButton(previous);
            if (!previous)
                m_button.SetDefault(false);
        }
        return true;
    }

private:
    GUI::IWindow* FindWindow()
    {
        if (!m_button.GetHandle())
            return nullptr;
        const GUI::WindowHandle top = GUI::GetTopLevelWindowHandle(m_button);
        if (!top)
            return nullptr;
        return static_cast<GUI::CWindowBase*>(GUI::WindowLinks::GetWindowObjectLink(top));
    }

    GUI::Widgets::CButton& m_button;
    bool m_default;
};

} // namespace SystemControls

bool CSkinUIElementsHandler::StartSystemActionButton(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* button = new DataModel::GUIWidgets::CGUISysActionButton(nullptr);
    QueueControlConnection<DataModel::Objects::IConstAction>(attributes, "action_id", button->GetControl());
    const double scale = GetPixelScale();
    const C2DSize own = button->GetSize();
    const C2DSize size = SystemControls::ReadSize(attributes, own.width, own.height, scale);
    button->SetFont(GetCurrentSharedFont());
    button->SetSize(size);
    const bool applied = ApplyNativeWidgetAttributes(*button, attributes, true);
    const bool placed = AddWidget(button, attributes, C2DSize(0, 0), false, false, false, true);
    if (ISkinWidgetOpenList* list = GetCurrentOpenList(); list && !IsPartialBuild())
        list->AddOpenCommand(
            new SystemControls::CRegisterDefaultButtonCommand(*button, IsAttributeTrue(attributes, "default_button")));
    // Disabled until an enabled action is connected.
    button->SetEnabled(button->GetControl().IsEnabled());
    FollowGestures(button->GetControl());
    return applied && placed;
}

bool CSkinUIElementsHandler::StartSystemParamCheckBox(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* checkBox = new DataModel::GUIWidgets::CGUISysParamCheckBox(nullptr);
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", checkBox->GetControl());
    const bool configured = ApplyParamControlAttributes(checkBox->GetControl(), attributes);
    if (IsAttributeTrue(attributes, "button_style"))
        checkBox->SetButtonStyle(true);
    // The natural size is the box's own whatever the scale: the system draws it so.
    const double scale = GetPixelScale();
    const C2DSize own = checkBox->GetSize();
    const double naturalWidth = scale > 0.0 ? own.width / scale : 0.0;
    const double naturalHeight = scale > 0.0 ? own.height / scale : 0.0;
    checkBox->SetSize(SystemControls::ReadSize(attributes, naturalWidth, naturalHeight, scale));
    const bool applied = ApplyNativeWidgetAttributes(*checkBox, attributes, true);
    const bool placed = AddWidget(checkBox, attributes, C2DSize(0, 0), false, false, false, true);
    return configured && applied && placed;
}

bool CSkinUIElementsHandler::StartSystemParamDropDownList(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* list = new DataModel::GUIWidgets::CGUISysParamDropDownList(nullptr, true);
    QueueControlConnection<DataModel::Objects::ICaptureParam>(attributes, "param_id", list->GetControl());
    QueueControlConnection<DataModel::Objects::IConstCaptureParam>(attributes, "param_id", list->GetTextViewer());
    const bool configured = ApplyParamControlAttributes(list->GetControl(), attributes);
    const bool formatted = m_modelFactory.ApplyValueFormatAttributes(list->GetTextViewer().GetConverter(), attributes, nullptr);
    const double scale = GetPixelScale();
    const C2DSize own = list->GetSize();
    const C2DSize size = SystemControls::ReadSize(attributes, own.width, own.height, scale);
    list->SetFont(GetCurrentSharedFont());
    list->SetSize(size);
    const bool applied = ApplyNativeWidgetAttributes(*list, attributes, true);
    const bool placed = AddWidget(list, attributes, C2DSize(0, 0), false, false, false, true);
    return configured && formatted && applied && placed;
}

void CSkinUIElementsHandler::RegisterSystemControlElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("SYSTEM_ACTION_BUTTON", this, &H::StartSystemActionButton);
    m_parser.RegisterElementEndHandler("SYSTEM_ACTION_BUTTON", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("SYSTEM_PARAM_CHECKBOX", this, &H::StartSystemParamCheckBox);
    m_parser.RegisterElementEndHandler("SYSTEM_PARAM_CHECKBOX", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("SYSTEM_PARAM_DROPDOWN_LIST", this, &H::StartSystemParamDropDownList);
    m_parser.RegisterElementEndHandler("SYSTEM_PARAM_DROPDOWN_LIST", this, &H::EndWidget);
}

} // namespace Corvel::AppEngine
