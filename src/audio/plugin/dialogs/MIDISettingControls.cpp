/*
 * Turns the fields of a MIDI CC setting into parameters and builds the controls that edit them. A
 * caller first wraps a field with NewMIDISettingParam, then hands the resulting parameter to one
 * of the control factories, so a user's edit passes from control to parameter to the setting's
 * setter. Window-based controls are created inside the host widget, while labels and range texts
 * are light widgets added to the root of a light widget adapter, which must exist by then.
 * Factories return owning pointers to the controls; labels stay owned by CDialogLabels, and layout
 * cells only refer to them.
 */
#include "audio/plugin/dialogs/MIDISettingControls.h"

#include "audio/plugin/dialogs/SettingsPaneSupport.h"
#include "graphics/Cursors.h"
#include "graphics/DrawingUtilities.h"
#include "gui/controls/ControlTheme.h"
#include "gui/layout/WidgetLayoutCell.h"
#include "platform/windowing/NativeCursors.h"

namespace Corvel::Audio::Plugin {

namespace {

using DataModel::GUIWidgets::CGUIParamTextControl;
using DataModel::GUIWidgets::CGUISysParamCheckBox;
using DataModel::GUIWidgets::CGUISysParamDropDownList;
using DataModel::GUIWidgets::CGUISysParamTextEditBox;
using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::CLayoutOptions;

// The names of curves 0 to 12 on an input's list.
const char* const kInputResponseNames[kParamValueCurveCount] = {"Fast 5", "Fast 4", "Fast 3", "Fast 2", "Fast 1",
                                                                "Fast",   "Linear", "Slow",   "Slow 1", "Slow 2",
                                                                "Slow 3", "Slow 4", "Slow 5"};

// Getter and setter types are deduced, so fields of different value types share this one path. The
// parameter works on the setting through its address, so the setting has to outlive it.
template <class TGet, class TSet>
ICaptureParam* NewFieldParam(IMIDICCSetting& setting, const CSettingsParamInfo& info, TGet getter, TSet setter,
                             Core::IEventProvider* changed)
{
    return DataModel::CreateCaptureValueWrapper(&setting, static_cast<const ISettingsParamInfo&>(info), getter, setter, changed);
}

} // namespace

ICaptureParam* NewMIDISettingParam(IMIDICCSetting& setting, EMIDISettingField field, bool output,
                                   const DataModel::Objects::IConstParamInfo* paramInfo, Core::IEventProvider* changed)
{
    const CSettingsParamInfo boolean = MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0);
    switch (field) {
    case EMIDISettingField::kAutomation:
        return NewFieldParam(setting, boolean, &IMIDICCSetting::IsAutomationEnabled, &IMIDICCSetting::SetAutomationEnabled, changed);
    case EMIDISettingField::kMIDI:
        return NewFieldParam(setting, boolean, &IMIDICCSetting::IsMIDIEnabled, &IMIDICCSetting::SetMIDIEnabled, changed);
    case EMIDISettingField::kChannel: {
        // Outputs get 1 to 16 with default 1; inputs get 0 to 16 with default 0, because 0 stands
        // for any channel there.
        const double first = output ? 1 : 0;
        return NewFieldParam(setting, MakeSettingsParamInfo(kSettingsIntegerType, first, 16, first), &IMIDICCSetting::GetChannel,
                             &IMIDICCSetting::SetChannel, changed);
    }
    case EMIDISettingField::kNumber:
        return NewFieldParam(setting, MakeSettingsParamInfo(kSettingsIntegerType, 0, 127, 65), &IMIDICCSetting::GetControlNumber,
                             &IMIDICCSetting::SetControlNumber, changed);
    case EMIDISettingField::kCurve:
        return NewFieldParam(setting, MakeSettingsParamInfo(kSettingsIntegerType, 0, kParamValueCurveCount - 1, kParamValueCurveLinear),
                             &IMIDICCSetting::GetCurve, &IMIDICCSetting::SetCurve, changed);
    case EMIDISettingField::kMin:
    case EMIDISettingField::kMax: {
        // Without paramInfo the range keeps what the constructor gives a real-valued descriptor.
        CSettingsParamInfo range(DataModel::kParamTypeReal);
        if (paramInfo != nullptr)
            range.CopyFrom(*paramInfo);
        // Only the default differs between the two ends; the limits stay those of the parameter.
        // For a parameter from -60 to 12, the kMin field defaults to -60 and the kMax field to 12,
        // so the defaults together cover the full range.
        const bool min = field == EMIDISettingField::kMin;
        range.SetDefaultValue(min ? range.GetMin() : range.GetMax());
        return min ? NewFieldParam(setting, range, &IMIDICCSetting::GetMin, &IMIDICCSetting::SetMin, changed)
                   : NewFieldParam(setting, range, &IMIDICCSetting::GetMax, &IMIDICCSetting::SetMax, changed);
    }
    }
    // Reached only with a value outside the enumeration, since each enumerator returns from the
    // switch.
    return nullptr;
}

const char* GetResponseItemName(int item, bool output)
{
    if (item < 0 || item >= kParamValueCurveCount)
        return nullptr;
    // For outputs the index is mirrored: item 0 reads entry 12, "Slow 5", and item 12 reads entry
    // 0, "Fast 5". Item 6 is "Linear" either way. Only the text changes; the item index remains
    // the curve number.
    return kInputResponseNames[output ? kParamValueCurveCount - 1 - item : item];
}

CDialogFonts::CDialogFonts()
    : plain(Graphics::GetDefaultFont().Clone()), bold(Graphics::GetDefaultFont().Clone()),
      boldItalic(Graphics::GetDefaultFont().Clone())
{
    // The weight is set on a clone, so the shared default font keeps its own.
    bold->GetDescription().SetWeight(700);
    boldItalic->GetDescription().SetWeight(700);
    boldItalic->GetDescription().SetItalic(true);
}

GUI::LightWidgets::CTextLightWidget& CDialogLabels::Add(const char* text, const Graphics::IFont& font)
{
    // Labels are held by pointer because the root keeps their addresses, which must not move when
    // the vector grows.
    m_labels.push_back(std::make_unique<GUI::LightWidgets::CTextLightWidget>(true, true));
    GUI::LightWidgets::CTextLightWidget& label = *m_labels.back();
    label.drawer.SetFont(font);
    label.text.SetValue(text);
    // Font and text have to be set before this, as the size is measured from them.
    label.drawer.UpdateAutoSize();
    m_host.GetRootWidget()->AddChild(&label, false, nullptr);
    return label;
}

GUI::Layout::ILayoutCell* CDialogLabels::Cell(const char* text, const Graphics::IFont& font)
{
    return new GUI::CLightWidgetLayoutCell(Add(text, font), 0, 0, 0, GUI::Layout::kLayoutColumn);
}

GUI::Layout::ILayoutCell* CDialogLabels::HeaderCell(const char* first, const char* second, const Graphics::IFont& firstFont,
                                                    const Graphics::IFont& secondFont)
{
    auto* column = new CGroupLayoutCell(0, 0, 0, 0, 0, GUI::Layout::kLayoutColumn);
    // An empty text adds no label, so a header with one text has a single line and one with none
    // is an empty column. The texts must not be null, as their first character is read.
    if (*first != '\0')
        column->AddCell(Cell(first, firstFont), CLayoutOptions(), true);
    if (*second != '\0')
        column->AddCell(Cell(second, secondFont), CLayoutOptions(), true);
    return column;
}

std::vector<const char*> CDialogLabels::GetTexts() const
{
    // Texts come in the order of the Add calls. The pointers are borrowed from the labels, so use
    // them before Clear.
    std::vector<const char*> texts;
    for (const auto& label : m_labels)
        texts.push_back(label->text.GetValue());
    return texts;
}

// Detaches the labels from the root before freeing them, so that the root is not left with
// dangling pointers. If the root is already gone, they are just freed. The destructor calls this
// too, so the host adapter must outlive this object; a repeated call finds an empty list and does
// nothing.
void CDialogLabels::Clear()
{
    if (GUI::ILightWidget* root = m_host.GetRootWidget())
        for (const auto& label : m_labels)
            root->RemoveChild(label.get());
    m_labels.clear();
}

GUI::Layout::ILayoutCell* NewEmptyCell()
{
    return new CGroupLayoutCell(0, 0, 0, 0, 0, GUI::Layout::kLayoutColumn);
}

std::unique_ptr<CGUISysParamCheckBox> NewSettingCheckBox(ICaptureParam* param, GUI::IWidget& host)
{
    auto box = std::make_unique<CGUISysParamCheckBox>(param);
    box->CreateInWidget(host);
    box->InvalidateAll();
    return box;
}

std::unique_ptr<CGUISysParamTextEditBox> NewSettingEditBox(ICaptureParam* param, GUI::IWidget& host)
{
    auto box = std::make_unique<CGUISysParamTextEditBox>(param);
    box->SetSize(GUI::C2DSize(30, 20));
    // The format is set before UpdateText below, so the first text shown is already the bare
    // value.
    box->GetControl().GetConverter().SetContent("{value}");
    box->CreateInWidget(host);
    box->GetControl().UpdateText();
    box->InvalidateAll();
    return box;
}

std::unique_ptr<CGUISysParamCheckBox> NewLearnButton(ICaptureParam* param, GUI::IWidget& host)
{
    // A check box drawn as a button keeps its on or off state, so the parameter behind it can be a
    // lasting switch rather than a single click.
    auto button = std::make_unique<CGUISysParamCheckBox>(param);
    button->SetButtonStyle(true);
    button->SetText("Learn");
    button->SetSize(GUI::C2DSize(60, 25));
    button->CreateInWidget(host);
    button->InvalidateAll();
    return button;
}

std::unique_ptr<CGUISysParamDropDownList> NewResponseList(ICaptureParam* param, bool output, const Graphics::IFont& font,
                                                          GUI::IWidget& host)
{
    auto list = std::make_unique<CGUISysParamDropDownList>(param, false);
    list->SetSize(GUI::C2DSize(72, 22));
    list->SetFont(font);
    list->CreateInWidget(host);
    list->InitStorage(kParamValueCurveCount, 8);
    // Items go in by ascending index, so the selected index is the curve number the parameter
    // stores; output only affects the names.
    for (int item = 0; item < kParamValueCurveCount; ++item)
        list->AddItem(GetResponseItemName(item, output));
    list->InvalidateAll();
    return list;
}

std::unique_ptr<CGUIParamTextControl> NewRangeText(ICaptureParam* param, const Graphics::IFont& font, GUI::CLightWidgetAdapter& host)
{
    auto text = std::make_unique<CGUIParamTextControl>(true, true);
    // A null parameter, or a null or empty unit, selects the format without a unit, which also
    // avoids a trailing space. With unit "dB" a value text of "-6.0" shows as "-6.0 dB".
    const char* unit = param != nullptr ? param->GetInfo().GetUnit() : nullptr;
    auto& converter = text->GetTextBinding().GetConverter();
    converter.SetContent(unit != nullptr && *unit != '\0' ? "{text_value} {unit}" : "{text_value}");
    converter.SetValueSuffix(true);
    Graphics::CTextDrawer& drawer = text->GetTextGraphics().drawer;
    drawer.SetFont(font);
    Graphics::CTextFormat format;
    format.flags = 1;
    format.verticalAlignment = Graphics::kTextAlignMiddle;
    format.horizontalAlignment = Graphics::kTextAlignRight;
    drawer.SetTextFormat(format);
    text->SetPixelRange(100);
    // A vertical drag changes the value: the cursor says so.
    const std::unique_ptr<Graphics::ICursor> dragCursor(Graphics::CreateSystemCursor(Platform::kCursorSizeNS));
    text->SetCursor(dragCursor.get());
    // Both bindings share one parameter: the edit binding writes what a drag changes, and the text
    // binding displays the result. The format is set up earlier so that it applies from the first
    // text on.
    text->GetEditBinding().Connect(param);
    text->GetTextBinding().Connect(param);
    drawer.SetAutoSize(false, true);
    // The height must be computed before the next line reads it; that line then keeps this height
    // and fixes the width at 70, within which the text is right-aligned.
    drawer.UpdateAutoSize();
    text->GetTextGraphics().SetSize(GUI::C2DSize(70, text->GetTextGraphics().GetSize().height));
    // The root receives a plain pointer; ownership goes to the caller with the returned
    // unique_ptr.
    host.GetRootWidget()->AddChild(text.get(), false, nullptr);
    return text;
}

} // namespace Corvel::Audio::Plugin
