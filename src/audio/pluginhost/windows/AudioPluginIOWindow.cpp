/*
 * Shows a dialog over a routing map that it edits in place. The constructor wraps the map's two
 * counts and mute flag as values, puts controls on them and makes one row per plug-in channel;
 * these live as long as the object, while the layout cells exist only from OnCreate to OnDestroy.
 * A changed count comes back through OnCountChanged, which shows or hides rows and refills the
 * channel lists from the map. A chosen channel is written straight to the map. The buttons only
 * queue Confirm or Cancel, which set the shared answer and destroy the window.
 */
#include "audio/pluginhost/windows/AudioPluginIOWindow.h"

#include "graphics/ImageDrawers.h"
#include "gui/controls/ControlTheme.h"
#include "gui/layout/WidgetLayoutCell.h"
#include "gui/x11/X11WindowHost.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace Corvel::Audio::PluginHost {

namespace {

using GUI::CLightWidgetLayoutCell;
using GUI::CWidgetLayoutCell;
using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::CLayoutOptions;
using DataModel::GUIWidgets::CGUISysParamCheckBox;
using DataModel::GUIWidgets::CGUISysParamDropDownList;

// MakeInfo picks the range by these: a boolean starts at 0, an integer at -1.
constexpr DataModel::EParamType kBooleanType = 0;
constexpr DataModel::EParamType kIntegerType = 1;
constexpr int kCountLabelWidth = 120;
constexpr int kCountListWidth = 140;
constexpr int kChannelListWidth = 120;

// The integer range starts at -1 because a negative count in the routing means automatic. A
// plug-in with 2 inputs gets -1 to 2, four values, as many as FillCountList makes entries:
// Automatic, 0, 1 and 2.
DataModel::Objects::CParamInfo MakeInfo(DataModel::EParamType type, double max)
{
    DataModel::Objects::CParamInfo info(DataModel::kParamTypeReal);
    const bool boolean = type == kBooleanType;
    info.SetMin(boolean ? 0.0 : -1.0);
    info.SetMax(max);
    info.SetDefaultValue(boolean ? 0.0 : -1.0);
    info.SetType(type);
    return info;
}

// The format must take exactly one int. A text longer than 63 characters is cut, not overrun.
std::string Format(const char* format, int number)
{
    char text[64];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

CLayoutOptions LeftAligned()
{
    CLayoutOptions options;
    options.SetHAlign(GUI::Layout::kAlignLeft);
    return options;
}

CLayoutOptions TopAligned()
{
    CLayoutOptions options;
    options.SetVAlign(GUI::Layout::kAlignTop);
    return options;
}

Graphics::I2DGraphics* NewBackground()
{
    const auto& c = GUI::ControlTheme::kWindowBackground;
    const std::uint8_t rgb[3] = {c.r, c.g, c.b};
    return new Graphics::CColorDrawer(rgb, false);
}

// These serve two sources: the processor's info, which gives the number of rows, and its current
// configuration, which gives the number shown beside Automatic.
int InputsOf(const DSP::IIOConfiguration& configuration) { return configuration.GetInputs().GetCount(); }
int OutputsOf(const DSP::IIOConfiguration& configuration) { return configuration.GetOutputs().GetCount(); }

} // namespace

// Host counts are clamped to what the map can hold, so -1 becomes 0 and the channel lists then
// offer only None. The three values keep a pointer to the routing and read and write it through
// their functions; no copy of the counts is kept here that could differ from it.
CAudioPluginIOWindow::CAudioPluginIOWindow(DSP::CProcessorIOMap& routing, Plugin::IAudioProcessor& processor, int hostInputs,
                                           int hostOutputs)
    : m_routing(routing), m_processor(processor), m_hostInputs(std::clamp(hostInputs, 0, DSP::kMaxIOMapChannels)),
      m_hostOutputs(std::clamp(hostOutputs, 0, DSP::kMaxIOMapChannels)),
      m_inputsCount(
          &routing, [](DSP::CProcessorIOMap* map) { return map->GetInputsCount(); },
          [](DSP::CProcessorIOMap* map, int count) { map->SetInputsCount(count); }),
      m_outputsCount(
          &routing, [](DSP::CProcessorIOMap* map) { return map->GetOutputsCount(); },
          [](DSP::CProcessorIOMap* map, int count) { map->SetOutputsCount(count); }),
      m_mute(
          &routing, [](DSP::CProcessorIOMap* map) { return map->GetMuteUnusedChannels(); },
          [](DSP::CProcessorIOMap* map, bool mute) { map->SetMuteUnusedChannels(mute); }),
      m_inputsCountChanged(this, &CAudioPluginIOWindow::OnCountChanged),
      m_outputsCountChanged(this, &CAudioPluginIOWindow::OnCountChanged), m_okClicked(this, &CAudioPluginIOWindow::OnOkClicked),
      m_cancelClicked(this, &CAudioPluginIOWindow::OnCancelClicked), m_confirm(this, &CAudioPluginIOWindow::Confirm),
      m_cancel(this, &CAudioPluginIOWindow::Cancel),
      m_content(new GUI::LightWidgets::CGraphicsLightWidget(NewBackground(), 1), true)
{
    // The qualified call is needed: this class overrides GetEventsTarget to return itself, so a
    // plain call would make the object its own next target.
    SetNextTarget(&CWindow::GetEventsTarget());
    const DSP::IProcessInfo& info = m_processor.GetProcessInfo();
    // The cap keeps each row's index below the map's channel limit when it is passed to
    // SetInputMap or SetOutputMap.
    const int pluginInputs = std::min(InputsOf(info), DSP::kMaxIOMapChannels);
    const int pluginOutputs = std::min(OutputsOf(info), DSP::kMaxIOMapChannels);
    m_inputsCount.GetWritableInfo().CopyFrom(MakeInfo(kIntegerType, pluginInputs));
    m_outputsCount.GetWritableInfo().CopyFrom(MakeInfo(kIntegerType, pluginOutputs));
    m_mute.GetWritableInfo().CopyFrom(MakeInfo(kBooleanType, 1));
    m_inputsCount.GetValueChangedEventProvider().AddListener(&m_inputsCountChanged);
    m_outputsCount.GetValueChangedEventProvider().AddListener(&m_outputsCountChanged);
    m_inputsCountList = std::make_unique<CGUISysParamDropDownList>(&m_inputsCount, false);
    m_outputsCountList = std::make_unique<CGUISysParamDropDownList>(&m_outputsCount, false);
    m_muteBox = std::make_unique<CGUISysParamCheckBox>(&m_mute);
    // Rows are made for every channel up to that cap, not just those in use; UpdateChannelPanes
    // hides the ones beyond the chosen count.
    MakeRows(m_inputLists, pluginInputs, &CAudioPluginIOWindow::OnInputSelected);
    MakeRows(m_outputLists, pluginOutputs, &CAudioPluginIOWindow::OnOutputSelected);
    m_okButton.GetClickedEventProvider().AddListener(&m_okClicked);
    m_cancelButton.GetClickedEventProvider().AddListener(&m_cancelClicked);
    GetDefaultButtonManager().SetDefaultButton(&m_cancelButton);
    GetDefaultButtonManager().SetDefaultButton(&m_okButton);
    // Only Confirm sets the answer to true, so closing with Escape counts as a cancel.
    SetCloseOnEscape(true);
}

// Listeners come off first, then the window goes, then the controls, and the values last as
// members. The commands are members too, so no event source may still hold one once this body
// ends.
CAudioPluginIOWindow::~CAudioPluginIOWindow()
{
    // The manager was given pointers to the two button members, so it is emptied before they go.
    GetDefaultButtonManager().Clear();
    m_okButton.GetClickedEventProvider().RemoveListener(&m_okClicked);
    m_cancelButton.GetClickedEventProvider().RemoveListener(&m_cancelClicked);
    m_inputsCount.GetValueChangedEventProvider().RemoveListener(&m_inputsCountChanged);
    m_outputsCount.GetValueChangedEventProvider().RemoveListener(&m_outputsCountChanged);
    for (CRows* rows : {&m_inputLists, &m_outputLists})
        for (const auto& row : *rows)
            row->list->GetSelectionChangedEventProvider().RemoveListener(row->selected.get());
    DetachFromDisplay();
    // The window has to go in this body: once a base destructor runs, the OnDestroy override can
    // no longer be reached and the layout members it clears are gone.
    CWindowRoot::Destroy();
    // The controls let go of the values before the values go.
    m_inputsCountList.reset();
    m_outputsCountList.reset();
    m_muteBox.reset();
}

// Each row's command carries the row's index, so a choice in the fourth list calls the handler
// with 3. Rows are held by pointer because AddLabel hands out the address of the label inside
// them, which must not move when the vector grows.
void CAudioPluginIOWindow::MakeRows(CRows& rows, int count, void (CAudioPluginIOWindow::*selected)(int))
{
    for (int i = 0; i < count; ++i) {
        auto row = std::make_unique<CChannelRow>();
        row->list = std::make_unique<GUI::Widgets::CDropDownList>();
        row->selected = std::make_unique<Core::TArgCommandWrapper<Core::TArgCommand<CAudioPluginIOWindow, int>>>(this, selected, i);
        row->list->GetSelectionChangedEventProvider().AddListener(row->selected.get());
        rows.push_back(std::move(row));
    }
}

bool CAudioPluginIOWindow::Run(GUI::IWidget* parent, std::function<void(bool confirmed)> onClosed)
{
    *m_confirmed = false;
    // Creation leads to OnCreate, which builds the layout and fills the lists from the routing as
    // it is now.
    const bool created = parent != nullptr ? CreateInWidget(*parent) : Create(nullptr);
    if (!created)
        return false;
    // Centring has to follow creation, since the client gets its size only from the Relayout that
    // OnCreate ends in.
    GUI::CenterWindow(*this);
    // A failed attach is reported but does not stop the dialog; without a host for this thread the
    // step is skipped.
    if (GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost(); host != nullptr && !host->Attach(m_window))
        std::fprintf(stderr, "Corvel: the audio I/O window got no X window\n");
    // The closure holds its own reference to the answer and not the window, so it can still read
    // the answer after the window was deleted.
    const bool shown = ShowModal([confirmed = m_confirmed, onClosed = std::move(onClosed)] {
        if (onClosed)
            onClosed(*confirmed);
    });
    // A window that could not be shown modal is taken down again, so a failed Run leaves none
    // behind.
    if (!shown)
        CWindowRoot::Destroy();
    return shown;
}

// The text is set before the label is measured, as its size follows from it. OnDestroy takes the
// labels off the root again, so that a later OnCreate can add them anew.
void CAudioPluginIOWindow::AddLabel(GUI::LightWidgets::CTextLightWidget& label, const char* text)
{
    label.text.SetValue(text);
    label.drawer.UpdateAutoSize();
    m_content.GetRootWidget()->AddChild(&label, false, nullptr);
}

// An entry's position is its count plus 1, with Automatic at 0. For 2 channels, a current count of
// 2 and automatic routing the entries read "Automatic (2)", "0 Inputs", "1 Input", "2 Inputs". The
// format must end in its plural s, because that last letter is cut for a count of 1.
void CAudioPluginIOWindow::FillCountList(CGUISysParamDropDownList& list, int processorChannels, int currentChannels, bool automatic,
                                         const char* format)
{
    // The list outlives the window, so it may still hold the entries of an earlier opening.
    list.RemoveAllItems();
    list.AddItem(automatic ? Format(kAutomaticCount, currentChannels).c_str() : kAutomatic);
    for (int count = 0; count <= processorChannels; ++count) {
        std::string text = Format(format, count);
        // "1 Inputs" reads 1 Input.
        if (count == 1 && !text.empty())
            text.pop_back();
        list.AddItem(text.c_str());
    }
    // The routing may have changed since the list was made: nothing tells the list of it.
    list.GetControl().UpdatePosition();
    list.InvalidateAll();
}

// The returned row has no owner until the caller adds it to m_root. The same holds for the other
// cells made with new here: m_root is the only one this class holds by an owning pointer.
CGroupLayoutCell* CAudioPluginIOWindow::MakeCountRow(GUI::LightWidgets::CTextLightWidget& label, const char* text,
                                                     CGUISysParamDropDownList& list)
{
    auto* row = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
    AddLabel(label, text);
    // The label column has one width, the texts start at its left.
    auto* labelColumn = new CGroupLayoutCell(0, 0, 0, 0, 0, GUI::Layout::kLayoutColumn);
    labelColumn->AddCell(new CLightWidgetLayoutCell(label, 0, 0, 0, GUI::Layout::kLayoutColumn), LeftAligned(), true);
    labelColumn->SetFixedWidth(GUI::C2DSize(kCountLabelWidth, 0));
    row->AddCell(labelColumn, CLayoutOptions(), true);
    // Only the width is imposed; the list keeps its own height.
    list.SetSize(GUI::C2DSize(kCountListWidth, list.GetSize().height));
    list.CreateInWidget(m_content);
    row->AddCell(new CWidgetLayoutCell(list, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    return row;
}

// Expects the rows that MakeRows made, and gives each its layout cell. Numbers are shown from 1
// with two digits, so row 0 reads "01." and row 11 "12.".
CGroupLayoutCell* CAudioPluginIOWindow::MakePane(GUI::LightWidgets::CTextLightWidget& heading, const char* text, CRows& rows)
{
    auto* pane = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutColumn);
    AddLabel(heading, text);
    pane->AddCell(new CLightWidgetLayoutCell(heading, 0, 0, 0, GUI::Layout::kLayoutColumn), LeftAligned(), true);
    auto* column = new CGroupLayoutCell(0, 0, 0, 0, 4, GUI::Layout::kLayoutColumn);
    // Reflow and the height limit work together: a plug-in with many channels makes the dialog
    // wider instead of taller than the screen can take.
    column->SetReflow(true);
    column->SetMaxSize(GUI::C2DSize(-1, kMaxPaneHeight));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        CChannelRow& row = *rows[i];
        // A margin on the right keeps columns apart when the rows wrap.
        auto* cell = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
        AddLabel(row.label, Format("%02d.", static_cast<int>(i) + 1).c_str());
        cell->AddCell(new CLightWidgetLayoutCell(row.label, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        row.list->SetSize(GUI::C2DSize(kChannelListWidth, row.list->GetSize().height));
        row.list->CreateInWidget(m_content);
        cell->AddCell(new CWidgetLayoutCell(*row.list, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        // This empty last cell is what makes the margin.
        cell->AddCell(new CGroupLayoutCell(0, 0, 0, 0, 0, GUI::Layout::kLayoutRow), CLayoutOptions(), true);
        column->AddCell(cell, LeftAligned(), true);
        // UpdateChannelPanes shows and hides the row through this pointer, so it must be set
        // before the first call there.
        row.cell = cell;
    }
    pane->AddCell(column, LeftAligned(), true);
    return pane;
}

// Builds the whole content anew for each window. The controls exist already and are only created
// in the new window here; any step that fails returns false, which fails the creation.
bool CAudioPluginIOWindow::OnCreate(const GUI::IWindowCreateEvent& event)
{
    GUI::IWidget* client = GetWidget();
    if (client == nullptr || !CWidgetEventsTarget::OnCreate(event))
        return false;
    if (!m_content.CreateInWidget(*client))
        return false;

    const DSP::IIOConfiguration& current = m_processor.GetIOConfiguration();
    m_root = std::make_unique<CGroupLayoutCell>(0, 0, 15, 12, 10, GUI::Layout::kLayoutColumn);
    m_root->AddCell(MakeCountRow(m_inputsLabel, "Audio Inputs:", *m_inputsCountList), LeftAligned(), true);
    // The list is filled after MakeCountRow has created it in the window. A routing count below 0
    // selects the automatic wording.
    FillCountList(*m_inputsCountList, GetPluginInputsCount(), InputsOf(current), m_routing.GetInputsCount() < 0, "%d Inputs");
    m_root->AddCell(MakeCountRow(m_outputsLabel, "Audio Outputs:", *m_outputsCountList), LeftAligned(), true);
    FillCountList(*m_outputsCountList, GetPluginOutputsCount(), OutputsOf(current), m_routing.GetOutputsCount() < 0,
                  "%d Outputs");

    // The three pane pointers only refer to cells in m_root's tree; OnDestroy clears them before
    // that tree goes.
    m_panes = new CGroupLayoutCell(0, 0, 0, 0, 20, GUI::Layout::kLayoutRow);
    m_inputPane = MakePane(m_inputsHeading, "Input Channels", m_inputLists);
    m_outputPane = MakePane(m_outputsHeading, "Output Channels", m_outputLists);
    m_panes->AddCell(m_inputPane, TopAligned(), true);
    m_panes->AddCell(m_outputPane, TopAligned(), true);
    m_root->AddCell(m_panes, LeftAligned(), true);

    auto* muteRow = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
    m_muteBox->CreateInWidget(m_content);
    m_muteBox->InvalidateAll();
    muteRow->AddCell(new CWidgetLayoutCell(*m_muteBox, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    AddLabel(m_muteLabel, "Mute unused channels");
    muteRow->AddCell(new CLightWidgetLayoutCell(m_muteLabel, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    m_root->AddCell(muteRow, LeftAligned(), true);

    if (!m_okButton.CreateInWidget(m_content) || !m_cancelButton.CreateInWidget(m_content))
        return false;
    m_okButton.SetText("Ok");
    m_cancelButton.SetText("Cancel");
    GetDefaultButtonManager().SetDefaultButton(&m_okButton);
    auto* buttons = new CGroupLayoutCell(0, 0, 0, 0, 10, GUI::Layout::kLayoutRow);
    buttons->AddCell(new CWidgetLayoutCell(m_okButton, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    buttons->AddCell(new CWidgetLayoutCell(m_cancelButton, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    CLayoutOptions buttonsOptions;
    buttonsOptions.SetHAlign(GUI::Layout::kAlignRight);
    m_root->AddCell(buttons, buttonsOptions, true);

    // Panes and rows come and go with the counts: their sizes reach the whole layout.
    m_root->SetAutoLayout(true, false);
    // The mute flag may have changed in the routing since the box was made, so the box is set from
    // it again, as FillCountList does for the count lists.
    m_muteBox->GetControl().UpdatePosition();
    // Both calls need the finished tree, with every row's cell set; the first also gives the
    // window its size.
    UpdateChannelPanes();
    FillChannelLists();
    return true;
}

// Undoes OnCreate but keeps controls, rows and commands, which belong to the object.
void CAudioPluginIOWindow::OnDestroy(const GUI::IEvent& event)
{
    // This comes first, while m_window still names the window to detach.
    DetachFromDisplay();
    // With these and m_root null, the pane queries answer false and a count change does nothing
    // until a window is made again.
    m_panes = nullptr;
    m_inputPane = nullptr;
    m_outputPane = nullptr;
    for (CRows* rows : {&m_inputLists, &m_outputLists})
        for (const auto& row : *rows)
            row->cell = nullptr;
    m_root.reset();
    if (GUI::ILightWidget* root = m_content.GetRootWidget())
        root->RemoveAllChildren();
    CWidgetEventsTarget::OnDestroy(event);
}

// Does nothing without a host for this thread or without a window, so the destructor can call it
// in either state.
void CAudioPluginIOWindow::DetachFromDisplay()
{
    if (GUI::CX11WindowHost* host = GUI::CX11WindowHost::GetThreadHost(); host != nullptr && m_window != nullptr) {
        host->Detach(m_window);
        host->GetDisplay().Flush();
    }
}

bool CAudioPluginIOWindow::IsInputPaneDisplayed() const { return m_inputPane != nullptr && m_inputPane->GetDisplay(); }

bool CAudioPluginIOWindow::IsOutputPaneDisplayed() const { return m_outputPane != nullptr && m_outputPane->GetDisplay(); }

// The new count is read from the routing in both steps; the event itself carries none.
void CAudioPluginIOWindow::OnCountChanged()
{
    UpdateChannelPanes();
    FillChannelLists();
}

// A count of 2 with six rows shows rows 0 and 1 and hides the rest. Automatic (-1) and 0 both hide
// the whole pane, as there is then no channel to route by hand.
void CAudioPluginIOWindow::UpdateChannelPanes()
{
    // The counts can change while there is no window, and the rows then have no cells.
    if (m_root == nullptr)
        return;
    const auto update = [](CGroupLayoutCell* pane, CRows& rows, int count) {
        pane->SetDisplay(count > 0);
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i]->cell->SetDisplay(static_cast<int>(i) < count);
    };
    update(m_inputPane, m_inputLists, m_routing.GetInputsCount());
    update(m_outputPane, m_outputLists, m_routing.GetOutputsCount());
    // Without either pane their row would still take its spacing.
    m_panes->SetDisplay(m_inputPane->GetDisplay() || m_outputPane->GetDisplay());
    Relayout();
}

// Sizes are computed before cells are placed, and the background and the client area then take the
// size of the root. The caller must have checked that m_root exists.
void CAudioPluginIOWindow::Relayout()
{
    m_root->UpdateSize();
    m_root->Place(Core::C2DDoublePoint(0, 0), GUI::C2DPoint(0, 0));
    const GUI::C2DSize size = m_root->GetSize();
    m_content.SetSize(size);
    if (GUI::IWidget* client = GetWidget())
        client->SetSize(size);
}

void CAudioPluginIOWindow::FillChannelLists()
{
    if (m_root == nullptr)
        return;
    // Refilling can raise the selection events that a user's choice raises. Without this flag a
    // route shown as None only because the host lacks its channel would be overwritten with -1.
    m_refilling = true;
    FillRows(m_inputLists, m_hostInputs, &DSP::CProcessorIOMap::GetInputMap);
    FillRows(m_outputLists, m_hostOutputs, &DSP::CProcessorIOMap::GetOutputMap);
    m_refilling = false;
}

// A route is a host channel from 0, or -1 for none, so its list position is the route plus 1. With
// 2 host channels, route 1 gives position 2, "Channel 2"; route 5 gives 6, beyond the list, and
// selects None.
void CAudioPluginIOWindow::FillRows(CRows& rows, int hostChannels, int (DSP::CProcessorIOMap::*routed)(int) const)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        GUI::Widgets::CDropDownList& list = *rows[i]->list;
        list.RemoveAllItems();
        list.AddItem(kNone);
        for (int channel = 1; channel <= hostChannels; ++channel)
            list.AddItem(Format(kChannel, channel).c_str());
        // A host channel the list does not offer shows as none; the routing keeps it.
        const int position = (m_routing.*routed)(static_cast<int>(i)) + 1;
        list.SetSelectedIndex(position >= 0 && position <= hostChannels ? position : 0);
    }
}

// Reverses the shift of FillRows: None at index 0 is stored as -1, "Channel 1" at index 1 as host
// channel 0.
void CAudioPluginIOWindow::OnInputSelected(int i)
{
    if (!m_refilling)
        m_routing.SetInputMap(i, GetInputList(i).GetSelectedIndex() - 1);
}

// Here the map is indexed by the plug-in's output and holds the host channel it goes to.
void CAudioPluginIOWindow::OnOutputSelected(int j)
{
    if (!m_refilling)
        m_routing.SetOutputMap(j, GetOutputList(j).GetSelectedIndex() - 1);
}

// The window goes after the click has been handled, not from inside the button's own message.
void CAudioPluginIOWindow::OnOkClicked() { GetThreadInvoker().InvokeAsync(&m_confirm, false); }

void CAudioPluginIOWindow::OnCancelClicked() { GetThreadInvoker().InvokeAsync(&m_cancel, false); }

// The answer must be set before the window goes, because the close leads to the callback that
// reads it.
void CAudioPluginIOWindow::Confirm()
{
    *m_confirmed = true;
    CWindowRoot::Destroy();
}

// Run has already set the answer to false; setting it again keeps this right whatever came before.
void CAudioPluginIOWindow::Cancel()
{
    *m_confirmed = false;
    CWindowRoot::Destroy();
}

} // namespace Corvel::Audio::PluginHost
