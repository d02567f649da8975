#pragma once

// The pieces the MIDI settings page and the control setup window share: the fields of a MIDI CC
// setting as parameters, the names of the response curves as the lists show them, labels in the
// dialogs' fonts and the controls of one setting.

#include "audio/plugin/midi/MIDICCSetting.h"
#include "datamodel/values/CaptureObjects.h"
#include "graphics/Font.h"
#include "gui/controls/Buttons.h"
#include "gui/controls/DropDownList.h"
#include "gui/controls/TextEditBox.h"
#include "gui/layout/LayoutGroup.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/LightWidgets.h"
#include "skincontrols/text/ParamTextWidgets.h"

#include <memory>
#include <vector>

namespace Corvel::Audio::Plugin {

using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;

enum class EMIDISettingField { kAutomation, kMIDI, kChannel, kNumber, kCurve, kMin, kMax };

// A writable parameter over one field of the setting. Its descriptor: booleans 0..1; the channel
// from 0 (inputs, where 0 means any channel) or 1 (outputs) to 16; the number 0..127 (default 65);
// the curve 0..12 (default Linear); min and max a copy of the parameter's descriptor with its
// minimum or maximum as default. changed: the event to report (null: the wrapper's own, notified
// after every write). The caller owns the result.
ICaptureParam* NewMIDISettingParam(IMIDICCSetting& setting, EMIDISettingField field, bool output,
                                   const DataModel::Objects::IConstParamInfo* paramInfo, Core::IEventProvider* changed);

// The name item `item` of a response list shows: inputs list the curves from "Fast 5" to "Slow 5",
// outputs the same names the other way round, so that item k always stands for curve k.
const char* GetResponseItemName(int item, bool output);

// The dialogs' two fonts: the default GUI font and its bold copy (and a bold italic one).
struct CDialogFonts {
    CDialogFonts();
    std::unique_ptr<Graphics::IFont> plain;
    std::unique_ptr<Graphics::IFont> bold;
    std::unique_ptr<Graphics::IFont> boldItalic;
};

// Text labels on a light widget adapter's root, kept until Clear.
class CDialogLabels {
public:
    explicit CDialogLabels(GUI::CLightWidgetAdapter& host) : m_host(host) {}
    ~CDialogLabels() { Clear(); }
    CDialogLabels(const CDialogLabels&) = delete;
    CDialogLabels& operator=(const CDialogLabels&) = delete;

    GUI::LightWidgets::CTextLightWidget& Add(const char* text, const Graphics::IFont& font);
    // A cell of one label.
    GUI::Layout::ILayoutCell* Cell(const char* text, const Graphics::IFont& font);
    // A column of two labels, the header of a column of controls; empty texts give an empty cell.
    GUI::Layout::ILayoutCell* HeaderCell(const char* first, const char* second, const Graphics::IFont& firstFont,
                                         const Graphics::IFont& secondFont);
    // Their texts from top to bottom, for tests and dumps.
    std::vector<const char*> GetTexts() const;
    void Clear();

private:
    GUI::CLightWidgetAdapter& m_host;
    std::vector<std::unique_ptr<GUI::LightWidgets::CTextLightWidget>> m_labels;
};

GUI::Layout::ILayoutCell* NewEmptyCell();

// The controls of one setting, created in the host by the caller.
struct CMIDISettingControls {
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> automation;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> midi;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamTextEditBox> channel;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamTextEditBox> number;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> learn;
    std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> response;
    std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl> min;
    std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl> max;
};

// A caption-less check box, created in host.
std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> NewSettingCheckBox(ICaptureParam* param, GUI::IWidget& host);
// A 30 by 20 edit box showing the value alone.
std::unique_ptr<DataModel::GUIWidgets::CGUISysParamTextEditBox> NewSettingEditBox(ICaptureParam* param, GUI::IWidget& host);
// The "Learn" push button, 60 by 25.
std::unique_ptr<DataModel::GUIWidgets::CGUISysParamCheckBox> NewLearnButton(ICaptureParam* param, GUI::IWidget& host);
// A 72 by 22 list of the 13 response curves.
std::unique_ptr<DataModel::GUIWidgets::CGUISysParamDropDownList> NewResponseList(ICaptureParam* param, bool output,
                                                                                 const Graphics::IFont& font, GUI::IWidget& host);
// A text of the value in the parameter's format and unit, 70 pixels wide, changed by dragging;
// added to the host's root; the north-south resize cursor over it.
std::unique_ptr<DataModel::GUIWidgets::CGUIParamTextControl> NewRangeText(ICaptureParam* param, const Graphics::IFont& font,
                                                                          GUI::CLightWidgetAdapter& host);

} // namespace Corvel::Audio::Plugin
