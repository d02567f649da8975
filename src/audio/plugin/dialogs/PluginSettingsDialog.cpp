/*
 * Puts the pages and the two buttons into a native window and turns a click into a result for the
 * opener. The constructor only fills the panes; OnCreate then adds a tab for each pane that has
 * something to show, lays everything out and connects the buttons. OnOk and OnCancel store
 * m_result and destroy the window, and OnDestroy empties the tab widget so that the window can be
 * created again. Tab widget, panes and buttons are members and outlive the window, which is why
 * listeners and tabs have to be managed across creations.
 */
#include "audio/plugin/dialogs/PluginSettingsDialog.h"

#include "gui/controls/ControlTheme.h"
#include "gui/layout/WidgetLayoutCell.h"

#include <cairo.h>

namespace Corvel::Audio::Plugin {

namespace {

using GUI::CWidgetLayoutCell;
using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::CLayoutOptions;

// Below the tab headers.
Core::C2DPoint PagePosition() { return Core::C2DPoint(5, 24); }

} // namespace

CPluginSettingsDialog::CPluginSettingsDialog(const IConstMIDICCMessage& lastMessage, Core::TICaptureValue<const char*>& skinPath,
                                             const CMIDICCSettingsPane::CParams& inputParams,
                                             Containers::IVector<IMIDICCSetting>& inputSettings,
                                             const CMIDICCSettingsPane::CParams& outputParams,
                                             Containers::IVector<IMIDICCSetting>& outputSettings, Core::TIValue<double>* refreshRate,
                                             Core::TIValue<bool>* useGlobalSkin, Core::TIValue<bool>* useGlobalInput,
                                             Core::TIValue<bool>* useGlobalOutput)
    : m_generalPane(skinPath, useGlobalSkin, refreshRate), m_inputPane(lastMessage, inputParams, inputSettings, useGlobalInput),
      m_outputPane(lastMessage, outputParams, outputSettings, useGlobalOutput)
{
    SetNextTarget(&CWindow::GetEventsTarget());
    // Both MIDI pages are of one class; this is what sets the output page apart.
    m_outputPane.SetOutput(true);
    SetCloseOnEscape(true);
}

CPluginSettingsDialog::~CPluginSettingsDialog()
{
    // The manager was given a pointer to m_okButton, which dies with this object.
    GetDefaultButtonManager().Clear();
    if (m_okCommand)
        m_okButton.GetClickedEventProvider().RemoveListener(m_okCommand.get());
    if (m_cancelCommand)
        m_cancelButton.GetClickedEventProvider().RemoveListener(m_cancelCommand.get());
    // The explicit call runs while the members still exist, so that OnDestroy can use m_tabs.
    Destroy();
}

void CPluginSettingsDialog::SelectTab(int index)
{
    if (index < 0)
        return;
    // The caller counts as if General were there. With both MIDI pages but no General page, 2
    // (Control Output) becomes 1 and 1 (Control Input) becomes 0; 0 stays 0.
    if (!m_generalPane.HasContent() && index > 0)
        --index;
    m_tabs.SelectTab(index);
}

bool CPluginSettingsDialog::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteInt("v", 0);
    // The write stands before "&& ok", so the tab is written even if the version failed, and
    // either failure makes the result false.
    ok = stream.WriteInt("tab", m_tabs.GetSelectedIndex()) && ok;
    return ok;
}

bool CPluginSettingsDialog::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    int version = 0;
    int tab = 0;
    // Both reads happen before the check, and a stream that lacks either value leaves the
    // selection alone. The number is a position among the pages present, as SerializeTo took it
    // from the tab widget, so it skips the adjustment in SelectTab.
    const bool hasVersion = stream.ReadInt("v", version);
    const bool hasTab = stream.ReadInt("tab", tab);
    if (!hasVersion || !hasTab)
        return false;
    m_tabs.SelectTab(tab);
    return true;
}

bool CPluginSettingsDialog::OnCreate(const GUI::IWindowCreateEvent& event)
{
    CWidgetEventsTarget::OnCreate(event);
    GUI::IWidget* client = GetWidget();
    if (client == nullptr)
        return false;

    CWidgetLayoutCell root(*client, 4, 4, 4, GUI::Layout::kLayoutColumn);
    root.SetAutoWidth(true);
    root.SetAutoHeight(true);
    if (!m_tabs.CreateInWidget(*client))
        return false;
    root.AddCell(new CWidgetLayoutCell(m_tabs, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    // The window may be created again; without this the titles of the last time would stay in
    // front of the new ones.
    m_titles.clear();
    auto addPage = [&](GUI::Widgets::CScrollablePane& pane, const char* title) {
        pane.SetSize(GetPageSize());
        pane.SetPosition(PagePosition());
        m_tabs.AddTab(&pane, title, false);
        // Only the pointer is kept, so a title must outlive the dialog, as the string literals
        // below do.
        m_titles.push_back(title);
    };
    if (m_generalPane.HasContent())
        addPage(m_generalPane, "General");
    if (m_inputPane.GetSettingsCount() > 0)
        addPage(m_inputPane, "Control Input");
    if (m_outputPane.GetSettingsCount() > 0)
        addPage(m_outputPane, "Control Output");
    // The size leaves room for the page size plus its offset: 510 + 24 = 534 of 540 in height, 695
    // + 5 = 700 of 710 in width.
    m_tabs.SetSize(GetTabSize());

    if (!m_okButton.CreateInWidget(*client) || !m_cancelButton.CreateInWidget(*client))
        return false;
    m_okButton.SetText("Ok");
    m_cancelButton.SetText("Cancel");
    GetDefaultButtonManager().SetDefaultButton(&m_okButton);
    auto* buttons = new CGroupLayoutCell(0, 0, 2, 2, 5, GUI::Layout::kLayoutRow);
    buttons->AddCell(new CWidgetLayoutCell(m_okButton, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    buttons->AddCell(new CWidgetLayoutCell(m_cancelButton, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
    CLayoutOptions right;
    right.SetHAlign(GUI::Layout::kAlignRight);
    root.AddCell(buttons, right, true);
    root.UpdateSize();
    root.Place(Core::C2DDoublePoint(0, 0), GUI::C2DPoint(0, 0));

    // Made at the first creation only. The buttons keep their listeners when the window goes, and
    // replacing the commands later would delete ones that are still registered.
    if (!m_okCommand) {
        m_okCommand = std::make_unique<Core::TCommand<CPluginSettingsDialog>>(this, &CPluginSettingsDialog::OnOk);
        m_cancelCommand = std::make_unique<Core::TCommand<CPluginSettingsDialog>>(this, &CPluginSettingsDialog::OnCancel);
        m_okButton.GetClickedEventProvider().AddListener(m_okCommand.get());
        m_cancelButton.GetClickedEventProvider().AddListener(m_cancelCommand.get());
    }
    return true;
}

void CPluginSettingsDialog::OnDestroy(const GUI::IEvent& event)
{
    // The selection stays with the tab widget for SerializeTo; the pages are the dialog's.
    m_tabs.GetSelectedIndex();
    // The next OnCreate adds the pages afresh; tabs left in place would then appear twice.
    m_tabs.RemoveAllTabs();
    CWidgetEventsTarget::OnDestroy(event);
}

void CPluginSettingsDialog::OnNativeEvent(const GUI::INativeEvent& event)
{
    if (event.GetMessage() == GUI::Windows::Messages::kPaint && GetHandle() != nullptr) {
        GUI::Windows::CPaintContext paint;
        // EndPaint belongs only to a BeginPaint that succeeded. The message counts as handled
        // either way and does not reach CWindow.
        if (GUI::Windows::BeginPaint(GetHandle(), paint)) {
            GUI::ControlTheme::SetSource(paint.context, GUI::ControlTheme::kWindowBackground);
            cairo_paint(paint.context);
            GUI::Windows::EndPaint(GetHandle(), paint);
        }
        event.SetResult(0);
        return;
    }
    CWindow::OnNativeEvent(event);
}

void CPluginSettingsDialog::OnOk()
{
    // Stored before the window goes, since the opener reads the result once the dialog has closed.
    m_result = true;
    Destroy();
}

void CPluginSettingsDialog::OnCancel()
{
    m_result = false;
    Destroy();
}

} // namespace Corvel::Audio::Plugin
