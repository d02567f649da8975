/*
 * Shows one table row of MIDI controls for each parameter, plus an "All Parameters" row whose
 * masters write to a whole column. OnCreate builds values, links and widgets together, with
 * BuildRow adding one parameter at a time, and DestroyContent takes them down again. The widgets
 * and links work on value objects that the pane keeps in m_values, so those must be the last to
 * go. Links carry the behaviour: column masters, learning from the last message, one learning row
 * at a time, and disabling the controls while the global setting is used.
 */
#include "audio/plugin/dialogs/MIDICCSettingsPane.h"

#include "gui/layout/LayoutTable.h"
#include "gui/layout/WidgetLayoutCell.h"

#include <algorithm>

namespace Corvel::Audio::Plugin {

namespace {

using DataModel::Objects::CCaptureParam;
using DataModel::Objects::CCaptureParamLink;
using DataModel::Objects::CMultipleCaptureParamLink;
using GUI::CLightWidgetLayoutCell;
using GUI::CWidgetLayoutCell;
using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::CLayoutOptions;
using GUI::Layout::CTableLayoutCell;
using GUI::Layout::CTableRowOptions;

// Pressing "Learn" in one row releases it in all others: the link writes 0 everywhere but into
// the row that changed.
double NoLearning(const double*, int) { return 0.0; }

CLayoutOptions Aligned(GUI::Layout::EHAlign h, GUI::Layout::EVAlign v = GUI::Layout::kAlignVCenter)
{
    CLayoutOptions options;
    options.SetHAlign(h);
    options.SetVAlign(v);
    return options;
}

// A null widget still yields an empty cell, so the columns after it keep their place.
GUI::Layout::ILayoutCell* WidgetCell(GUI::IWidget* widget)
{
    return widget != nullptr ? static_cast<GUI::Layout::ILayoutCell*>(new CWidgetLayoutCell(*widget, 0, 0, 0, GUI::Layout::kLayoutColumn))
                             : NewEmptyCell();
}

GUI::Layout::ILayoutCell* LightCell(GUI::ILightWidget& widget)
{
    return new CLightWidgetLayoutCell(widget, 0, 0, 0, GUI::Layout::kLayoutColumn);
}

} // namespace

CMIDICCSettingsPane::CMIDICCSettingsPane(const IConstMIDICCMessage& message, const CParams& params,
                                         Containers::IVector<IMIDICCSetting>& settings, Core::TIValue<bool>* useGlobal)
    : m_message(message), m_params(params), m_settings(settings), m_useGlobal(useGlobal),
      m_content(new GUI::LightWidgets::CGraphicsLightWidget(CreatePaneBackground(), 1), true), m_labels(m_content)
{
    // Qualified so that the scrolling base's own target is returned, not an override in this
    // class, which would chain the pane to itself.
    SetNextTarget(&CScrollablePane::GetEventsTarget());
    SetHorizontalLineStep(5);
    SetVerticalLineStep(20);
}

// The content is detached first, since m_content is a member that the scrolling base must not use
// any longer. DestroyContent may have run already in OnDestroy and then finds its lists empty.
CMIDICCSettingsPane::~CMIDICCSettingsPane()
{
    SetContent(Core::TOwnership<GUI::IWidget>());
    DestroyContent();
}

// The shorter collection decides: 10 parameters with 8 settings give 8 rows, so an index below
// this count is valid in both.
int CMIDICCSettingsPane::GetRowCount() const
{
    return std::min(m_params.GetCount(), m_settings.GetCount());
}

// Takes ownership and hands the same pointer back, so that a value can be created, kept and used
// in one expression. The pointer stays valid until DestroyContent clears m_values.
ICaptureParam* CMIDICCSettingsPane::Keep(ICaptureParam* value)
{
    m_values.emplace_back(value);
    return value;
}

// The pane owns the link; callers get a bare pointer that ends with DestroyContent.
CMultipleCaptureParamLink* CMIDICCSettingsPane::NewMultiLink()
{
    m_multiLinks.push_back(std::make_unique<CMultipleCaptureParamLink>());
    return m_multiLinks.back().get();
}

// Makes a value that belongs to no setting, for the master row and for the learn buttons. The type
// follows from the range: 0 to 1 gives a boolean, 0 to 16 an integer. The start value is set
// before a link is attached, so setting it changes nothing else.
CCaptureParam* CMIDICCSettingsPane::NewMaster(double min, double max, double start)
{
    auto* master = new CCaptureParam();
    master->GetWritableInfo().CopyFrom(MakeSettingsParamInfo(max > 1 ? kSettingsIntegerType : kSettingsBooleanType, min, max, start));
    master->SetValue(start);
    Keep(master);
    return master;
}

// Ties a control's enabled state to the "use global setting" box. Without that box there is no
// link, and the control is left as it is.
void CMIDICCSettingsPane::BindToGlobalSetting(Core::IEnable& control)
{
    if (m_globalLink == nullptr)
        return;
    m_globalLink->AddTarget(Keep(NewEnableWrapper(control)));
}

bool CMIDICCSettingsPane::OnCreate(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnCreate(event))
        return false;
    // Outputs need a real channel, 1 to 16, while inputs also accept 0. The channel header and the
    // channel master use the same lower limit.
    const double firstChannel = m_output ? 1 : 0;
    // One pair of values, channel and number, reads the last message for the whole table; the
    // learn links of the rows share it. The references taken below point to the value objects
    // themselves, so they stay good while m_values grows.
    m_values.emplace_back(DataModel::CreateConstCaptureValueWrapper(
        &m_message, static_cast<const ISettingsParamInfo&>(MakeSettingsParamInfo(kSettingsIntegerType, firstChannel, 16, firstChannel)),
        &IConstMIDICCMessage::GetChannel,
        &m_message.GetChangedEventProvider()));
    IConstCaptureParam& messageChannel = *m_values.back();
    m_values.emplace_back(DataModel::CreateConstCaptureValueWrapper(&m_message, static_cast<const ISettingsParamInfo&>(MakeSettingsParamInfo(kSettingsIntegerType, 0, 127, 0)),
                                                                    &IConstMIDICCMessage::GetControlNumber,
                                                                    &m_message.GetChangedEventProvider()));
    IConstCaptureParam& messageNumber = *m_values.back();

    // Each row adds its learn value to this link both as source and as target, which is how a
    // press in one row reaches the others.
    CMultipleCaptureParamLink& learnExclusion = *NewMultiLink();
    learnExclusion.SetMuxFunction(&NoLearning);
    learnExclusion.SetTriggerOnModificationOnly(true);
    learnExclusion.SetEnabled(true);
    // m_globalLink stays null without a global setting, and that null is the test used wherever
    // controls are bound. The link is reversed because the controls are enabled while the box is
    // off.
    if (m_useGlobal != nullptr) {
        m_globalLink = NewMultiLink();
        m_globalLink->SetEnabled(true);
        m_globalLink->SetReverse(true);
    }

    // Kept hidden until the rows are built, sized and made the pane's content, so that the
    // half-built table is not seen.
    m_content.Show(false);
    if (!m_content.CreateInWidget(*this))
        return false;
    const CDialogFonts fonts;
    CGroupLayoutCell root(0, 0, 15, 5, 15, GUI::Layout::kLayoutColumn);
    if (m_useGlobal != nullptr) {
        auto* row = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
        m_useGlobalBox = NewSettingCheckBox(Keep(NewValueWrapper(*m_useGlobal, MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0))),
                                            m_content);
        // The wrapper made in the statement above is still the last one kept. A Keep call put
        // between the two would make another value the source.
        m_globalLink->AddSource(static_cast<IConstCaptureParam*>(m_values.back().get()));
        row->AddCell(WidgetCell(m_useGlobalBox.get()), CLayoutOptions(), true);
        row->AddCell(m_labels.Cell("Use global setting", *fonts.plain), CLayoutOptions(), true);
        root.AddCell(row, Aligned(GUI::Layout::kAlignLeft), true);
    }

    auto* table = new CTableLayoutCell(0, 0, 0, 0, 10, 5);
    root.AddCell(table, Aligned(GUI::Layout::kAlignLeft), true);
    const CLayoutOptions top = Aligned(GUI::Layout::kAlignHCenter, GUI::Layout::kAlignTop);
    // Adds a header over a column of controls, centred to match them; only "Parameter Name" is
    // aligned left, like the names below it.
    auto header = [&](const char* first, const char* second, bool secondBold) {
        table->AddCell(m_labels.HeaderCell(first, second, *fonts.bold, secondBold ? *fonts.bold : *fonts.plain), top, true);
    };
    table->AddRow(CTableRowOptions());
    table->AddCell(m_labels.HeaderCell("Parameter Name", "", *fonts.bold, *fonts.plain), Aligned(GUI::Layout::kAlignLeft, GUI::Layout::kAlignTop),
                   true);
    table->AddCell(NewEmptyCell(), CLayoutOptions(), true);
    if (m_output)
        header("Enable", "Autom.", true);
    header("Enable", "MIDI", true);
    header("Channel", m_output ? "(1-16)" : "(0-16)", false);
    header("CC", "(0-127)", false);
    // These stand over the untitled Learn button and the two empty cells after it.
    for (int i = 0; i < 3; ++i)
        table->AddCell(NewEmptyCell(), CLayoutOptions(), true);
    header("Control", "Response", true);
    header("Control", "Min", true);
    header("Control", "Max", true);
    table->AddRow(CTableRowOptions());

    // "All Parameters ": each master writes its column into every row when the user changes it.
    table->AddRow(CTableRowOptions());
    table->AddCell(m_labels.Cell("All Parameters ", *fonts.boldItalic), Aligned(GUI::Layout::kAlignLeft), true);
    table->AddCell(NewEmptyCell(), CLayoutOptions(), true);
    // BuildRow picks a column by its index: 0 automation, 1 midi, 2 channel, 3 curve. The masters
    // below have to be made in this order.
    std::vector<CMultipleCaptureParamLink*> columns; // automation, midi, channel, curve
    auto master = [&](double min, double max, double start) {
        CCaptureParam* value = NewMaster(min, max, start);
        CMultipleCaptureParamLink* link = NewMultiLink();
        // A master's start value is not the setting of any row, so the link must act on a change
        // only. Pushing the start value while rows are attached would overwrite what they hold.
        link->SetTriggerOnModificationOnly(true);
        link->SetEnabled(true);
        link->AddSource(value);
        columns.push_back(link);
        return value;
    };
    if (m_output) {
        m_masters.automation = NewSettingCheckBox(master(0, 1, 0), m_content);
        table->AddCell(WidgetCell(m_masters.automation.get()), CLayoutOptions(), true);
    } else {
        // Inputs have no automation column. The null keeps midi at index 1, channel at 2 and curve
        // at 3 for both kinds of table.
        columns.push_back(nullptr);
    }
    m_masters.midi = NewSettingCheckBox(master(0, 1, 0), m_content);
    table->AddCell(WidgetCell(m_masters.midi.get()), CLayoutOptions(), true);
    m_masters.channel = NewSettingEditBox(master(firstChannel, 16, firstChannel), m_content);
    table->AddCell(WidgetCell(m_masters.channel.get()), CLayoutOptions(), true);
    // Skips the CC number, the Learn button and the two empty cells, so that the response list
    // lands in its own column. Numbers, minimum and maximum have no master.
    for (int i = 0; i < 4; ++i)
        table->AddCell(NewEmptyCell(), CLayoutOptions(), true);
    m_masters.response = NewResponseList(master(0, kParamValueCurveCount - 1, kParamValueCurveLinear), m_output, *fonts.plain, m_content);
    table->AddCell(WidgetCell(m_masters.response.get()), CLayoutOptions(), true);
    // The masters are disabled along with the rows, since they would otherwise still change the
    // rows' settings. The automation box is null for inputs.
    for (GUI::IWidget* control : std::initializer_list<GUI::IWidget*>{m_masters.automation.get(), m_masters.midi.get(),
                                                                       m_masters.channel.get(), m_masters.response.get()})
        if (control != nullptr)
            BindToGlobalSetting(*control);

    CTableRowOptions gap;
    gap.fixedHeight = 5;
    table->AddRow(gap);
    // Sized in one step before the loop, because BuildRow holds a reference to its element while
    // it fills it.
    m_rows.resize(static_cast<std::size_t>(GetRowCount()));
    for (int i = 0; i < GetRowCount(); ++i)
        BuildRow(i, *table, fonts, columns, learnExclusion, messageChannel, messageNumber);

    root.UpdateSize();
    root.Place(Core::C2DDoublePoint(0, 0), GUI::C2DPoint(0, 0));
    const GUI::C2DSize rows = root.GetSize();
    const GUI::C2DSize page = GetSize();
    // The larger of rows and page is taken for each dimension: rows of 700 by 900 on a page of 800
    // by 400 give 800 by 900.
    m_content.SetSize(GUI::C2DSize(std::max(rows.width, page.width), std::max(rows.height, page.height)));
    SetContent(Core::TOwnership<GUI::IWidget>(&m_content, 0));
    ShowHorizontalScrollBar(true);
    ShowVerticalScrollBar(true);
    m_content.Show(true);
    return true;
}

// Adds one parameter's row: its values, its links to the column masters, its learning and its
// cells. The cells must follow the header's order. The references and links passed in belong to
// the pane and are shared by the rows.
void CMIDICCSettingsPane::BuildRow(int index, CTableLayoutCell& table, const CDialogFonts& fonts,
                                   const std::vector<CMultipleCaptureParamLink*>& columns, CMultipleCaptureParamLink& learnExclusion,
                                   IConstCaptureParam& messageChannel, IConstCaptureParam& messageNumber)
{
    IMIDICCSetting& setting = *m_settings.GetItem(index);
    const IConstCaptureParam& param = *m_params.GetItem(index);
    const DataModel::Objects::IConstParamInfo& info = param.GetInfo();
    CMIDISettingControls& row = m_rows[static_cast<std::size_t>(index)];
    // Wraps one field of this row's setting and keeps it. No changed event is passed, unlike in
    // the single-control dialogs, so a row is updated through its own values and the links between
    // them.
    auto field = [&](EMIDISettingField which) { return Keep(NewMIDISettingParam(setting, which, m_output, &info, nullptr)); };

    table.AddRow(CTableRowOptions());
    // A parameter without a name gets an empty label and still fills its cell.
    table.AddCell(m_labels.Cell(info.GetName() != nullptr ? info.GetName() : "", *fonts.plain), Aligned(GUI::Layout::kAlignLeft), true);
    table.AddCell(NewEmptyCell(), CLayoutOptions(), true);
    if (m_output) {
        ICaptureParam* automation = field(EMIDISettingField::kAutomation);
        // columns[0] is null for inputs, so it may be used only inside this branch.
        columns[0]->AddTarget(automation);
        row.automation = NewSettingCheckBox(automation, m_content);
        table.AddCell(WidgetCell(row.automation.get()), CLayoutOptions(), true);
    }
    ICaptureParam* midi = field(EMIDISettingField::kMIDI);
    columns[1]->AddTarget(midi);
    row.midi = NewSettingCheckBox(midi, m_content);
    ICaptureParam* channel = field(EMIDISettingField::kChannel);
    columns[2]->AddTarget(channel);
    row.channel = NewSettingEditBox(channel, m_content);
    // The number is no target of a column master; besides its edit box only the learn link writes
    // to it.
    ICaptureParam* number = field(EMIDISettingField::kNumber);
    row.number = NewSettingEditBox(number, m_content);

    // Learning: while the row's button is pressed, the message's channel and number are copied.
    auto* learn = static_cast<CCaptureParam*>(NewMaster(0, 1, 0));
    row.learn = NewLearnButton(learn, m_content);
    // The switch turns the row's two copying links on and off together. With the button pressed, a
    // message on channel 3 with controller 74 puts 3 into the channel value and 74 into the number
    // value.
    CMultipleCaptureParamLink* learnSwitch = NewMultiLink();
    for (auto [from, to] : {std::pair<IConstCaptureParam*, ICaptureParam*>{&messageChannel, channel}, {&messageNumber, number}}) {
        m_learnLinks.push_back(std::make_unique<CCaptureParamLink>(from, to));
        // Off from the start, so that a message already received is not copied into the row before
        // its button is pressed.
        m_learnLinks.back()->SetEnabled(false);
        learnSwitch->AddTarget(Keep(NewEnableWrapper(*m_learnLinks.back())));
    }
    learnSwitch->SetEnabled(true);
    // The source is attached last, when both links are in place as targets.
    learnSwitch->AddSource(learn);
    // With three rows and row 0 learning, a press in row 2 writes 0 into rows 0 and 1 and leaves
    // row 2 at 1. The 0 in row 0 then turns its copying links off through its own switch.
    learnExclusion.AddSource(learn);
    learnExclusion.AddTarget(learn);

    ICaptureParam* curve = field(EMIDISettingField::kCurve);
    columns[3]->AddTarget(curve);
    row.response = NewResponseList(curve, m_output, *fonts.plain, m_content);
    row.min = NewRangeText(field(EMIDISettingField::kMin), *fonts.plain, m_content);
    row.max = NewRangeText(field(EMIDISettingField::kMax), *fonts.plain, m_content);

    // The automation cell was added further up, between the name and this group. The empty cells
    // after the group match the header's last two blanks.
    for (GUI::IWidget* control : std::initializer_list<GUI::IWidget*>{row.midi.get(), row.channel.get(), row.number.get(), row.learn.get()})
        table.AddCell(WidgetCell(control), CLayoutOptions(), true);
    for (int i = 0; i < 2; ++i)
        table.AddCell(NewEmptyCell(), CLayoutOptions(), true);
    table.AddCell(WidgetCell(row.response.get()), CLayoutOptions(), true);
    table.AddCell(LightCell(*row.min), CLayoutOptions(), true);
    table.AddCell(LightCell(*row.max), CLayoutOptions(), true);
    // The learn button is included, so learning cannot be started by hand while the global setting
    // is in use. A null automation box is skipped.
    for (GUI::IWidget* control : std::initializer_list<GUI::IWidget*>{row.automation.get(), row.midi.get(), row.channel.get(),
                                                                       row.number.get(), row.learn.get(), row.response.get()})
        if (control != nullptr)
            BindToGlobalSetting(*control);
    // The range texts are light widgets and do not fit the list above, so they are bound to the
    // link directly.
    for (auto* text : {row.min.get(), row.max.get()})
        if (m_globalLink != nullptr)
            m_globalLink->AddTarget(Keep(NewEnableWrapper(*text)));
}

// The content goes before the base class handles the event, while the pane's own part is still
// whole.
void CMIDICCSettingsPane::OnDestroy(const GUI::IEvent& event)
{
    DestroyContent();
    CWidgetEventsTarget::OnDestroy(event);
}

void CMIDICCSettingsPane::DestroyContent()
{
    // Links first: they refer to the values and the controls' enabled states.
    for (auto& link : m_learnLinks)
        link->Disconnect();
    for (auto& link : m_multiLinks)
        link->Disconnect();
    // The links are deleted only after all of them are disconnected, since the learn switches have
    // the learn links' enabled states as targets.
    m_learnLinks.clear();
    m_multiLinks.clear();
    // It pointed to a link owned by m_multiLinks, which is now gone. The null also lets a later
    // OnCreate start afresh.
    m_globalLink = nullptr;
    // The rows, the masters and the global box are released while the values they show still
    // exist.
    m_rows.clear();
    m_masters = CMIDISettingControls();
    m_useGlobalBox.reset();
    m_controls.clear();
    m_labels.Clear();
    if (GUI::ILightWidget* root = m_content.GetRootWidget())
        root->RemoveAllChildren();
    // Last, because the links and controls released above were given bare pointers to these
    // values.
    m_values.clear();
}

} // namespace Corvel::Audio::Plugin
