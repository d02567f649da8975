/*
 * Builds the settings page from up to three rows: the global skin check box, the skin path with
 * its Browse button, and the refresh rate. The constructor makes the values and the optional
 * controls, and OnCreate creates the windows, lays the rows out once and sizes the content.
 * DestroyContent undoes the per-window part, so that the page can be created again. A link runs
 * from the check box value to the enabled states of the path box and the button, and it needs
 * those wrappers alive while they are its targets.
 */
#include "audio/plugin/dialogs/GeneralSettingsPane.h"

#include "core/files/FileSystem.h"
#include "gui/dialogs/FileDialogs.h"
#include "gui/layout/WidgetLayoutCell.h"

#include <algorithm>

namespace Corvel::Audio::Plugin {

namespace {

using GUI::CLightWidgetLayoutCell;
using GUI::CWidgetLayoutCell;
using GUI::Layout::CGroupLayoutCell;
using GUI::Layout::CLayoutOptions;

// Used for the cells of the outer column, so that rows of different widths start at the same left
// edge.
CLayoutOptions LeftAligned()
{
    CLayoutOptions options;
    options.SetHAlign(GUI::Layout::kAlignLeft);
    return options;
}

} // namespace

// A null useGlobalSkin or refreshRate leaves its control null, and the later steps test the
// control, not the value. The control's existence is thus the one record of whether its row is
// built.
CGeneralSettingsPane::CGeneralSettingsPane(Core::TICaptureValue<const char*>& skinPath, Core::TIValue<bool>* useGlobalSkin,
                                           Core::TIValue<double>* refreshRate)
    : m_content(new GUI::LightWidgets::CGraphicsLightWidget(CreatePaneBackground(), 1), true), m_skinPathBox(skinPath),
      m_skinPathLabel(true, true), m_browseCommand(this, &CGeneralSettingsPane::Browse), m_useGlobalSkinLabel(true, true),
      m_rateLabel(true, true), m_unitLabel(true, true)
{
    // The pane is its own events target and passes events on to the scrolling code. The qualified
    // call is needed: an unqualified GetEventsTarget() would reach the override and return this
    // same object.
    SetNextTarget(&CScrollablePane::GetEventsTarget());
    m_browseButton.GetClickedEventProvider().AddListener(&m_browseCommand);
    if (useGlobalSkin != nullptr) {
        m_globalSkinLink = std::make_unique<DataModel::Objects::CMultipleCaptureParamLink>();
        m_globalSkinLink->SetEnabled(true);
        // Reversed, because the box means the opposite of what the targets need: 1 for "use global
        // skin" has to become 0 for "enabled".
        m_globalSkinLink->SetReverse(true);
        m_boolWrapper.reset(NewValueWrapper(*useGlobalSkin, MakeSettingsParamInfo(kSettingsBooleanType, 0, 1, 0)));
        m_globalSkinLink->AddSource(m_boolWrapper.get());
        m_checkBox = std::make_unique<DataModel::GUIWidgets::CGUISysParamCheckBox>(m_boolWrapper.get());
    }
    if (refreshRate != nullptr) {
        // Limits the rate to the range 1 to 500, with 20 as the default.
        m_rateWrapper.reset(NewValueWrapper(*refreshRate, MakeSettingsParamInfo(DataModel::kParamTypeReal, 1, 500, 20)));
        m_rateBox = std::make_unique<DataModel::GUIWidgets::CGUISysParamTextEditBox>(m_rateWrapper.get());
    }
}

// The content is taken out of the pane first, since m_content is a member and is about to go. The
// command is unhooked by hand because it is declared after the button and would otherwise be
// destroyed while the button still lists it.
CGeneralSettingsPane::~CGeneralSettingsPane()
{
    SetContent(Core::TOwnership<GUI::IWidget>());
    m_browseButton.GetClickedEventProvider().RemoveListener(&m_browseCommand);
    DestroyContent();
    // The controls let go of their values before the values, and the link of its source.
    m_checkBox.reset();
    m_rateBox.reset();
    m_globalSkinLink.reset();
}

// The size is updated after the text is set, because the layout in OnCreate works with the label's
// size. The labels are members that join the content's root widget here and leave it again in
// DestroyContent.
void CGeneralSettingsPane::AddLabel(GUI::LightWidgets::CTextLightWidget& label, const char* text)
{
    label.text.SetValue(text);
    label.drawer.UpdateAutoSize();
    m_content.GetRootWidget()->AddChild(&label, false, nullptr);
}

bool CGeneralSettingsPane::OnCreate(const GUI::IWindowCreateEvent& event)
{
    if (!CWidgetEventsTarget::OnCreate(event))
        return false;
    if (!m_content.CreateInWidget(*this))
        return false;
    SetContent(Core::TOwnership<GUI::IWidget>(&m_content, 0));

    // The root cell is a local object: the layout is computed once, below, and is not kept for a
    // later resize.
    CGroupLayoutCell root(0, 0, 15, 5, 5, GUI::Layout::kLayoutColumn);
    if (m_checkBox) {
        auto* row = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
        m_checkBox->CreateInWidget(m_content);
        m_checkBox->InvalidateAll();
        AddLabel(m_useGlobalSkinLabel, "Use global skin");
        row->AddCell(new CWidgetLayoutCell(*m_checkBox, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        row->AddCell(new CLightWidgetLayoutCell(m_useGlobalSkinLabel, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        root.AddCell(row, LeftAligned(), true);
    }
    // SetSkinSettingsShown is read here only, so a call after the window exists has no effect
    // until the next creation.
    if (m_skinSettingsShown) {
        root.AddCell(new CGroupLayoutCell(0, 0, 0, 0, 0, GUI::Layout::kLayoutColumn), LeftAligned(), true);
        AddLabel(m_skinPathLabel, "Skin file path:");
        root.AddCell(new CLightWidgetLayoutCell(m_skinPathLabel, 0, 0, 0, GUI::Layout::kLayoutColumn), LeftAligned(), true);
        auto* row = new CGroupLayoutCell(0, 0, 0, 0, 10, GUI::Layout::kLayoutRow);
        m_skinPathBox.SetSize(GUI::C2DSize(500, 20));
        m_skinPathBox.CreateInWidget(m_content);
        m_skinPathBox.InvalidateAll();
        // Bound after the box has its window. Without a useGlobalSkin value this does nothing and
        // the box stays enabled.
        BindToGlobalSkin(m_skinPathBox);
        m_browseButton.CreateInWidget(m_content);
        m_browseButton.SetText("Browse...");
        BindToGlobalSkin(m_browseButton);
        row->AddCell(new CWidgetLayoutCell(m_skinPathBox, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        row->AddCell(new CWidgetLayoutCell(m_browseButton, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        root.AddCell(row, LeftAligned(), true);
    }
    if (m_rateBox) {
        auto* row = new CGroupLayoutCell(0, 0, 0, 0, 5, GUI::Layout::kLayoutRow);
        AddLabel(m_rateLabel, "Output data refresh rate:");
        row->AddCell(new CLightWidgetLayoutCell(m_rateLabel, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        m_rateBox->CreateInWidget(m_content);
        // Only the width is changed; the height is the one the box has after its creation.
        m_rateBox->SetSize(GUI::C2DSize(35, m_rateBox->GetSize().height));
        // The format shows whole numbers, so a rate of 29.97 appears as 30. The unit is a separate
        // label, and UpdateText comes last so that the text is made again with the new format.
        m_rateBox->GetControl().GetConverter().SetFormat("%.0f");
        m_rateBox->GetControl().GetConverter().SetContent("{value}");
        m_rateBox->GetControl().UpdateText();
        m_rateBox->InvalidateAll();
        row->AddCell(new CWidgetLayoutCell(*m_rateBox, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        AddLabel(m_unitLabel, "Hz");
        row->AddCell(new CLightWidgetLayoutCell(m_unitLabel, 0, 0, 0, GUI::Layout::kLayoutColumn), CLayoutOptions(), true);
        root.AddCell(row, LeftAligned(), true);
    }
    root.UpdateSize();
    root.Place(Core::C2DDoublePoint(0, 0), GUI::C2DPoint(0, 0));
    // The content takes the rows' size, so that the pane scrolls when the page is smaller, and
    // fills the page when it is larger, so that the page shows one background.
    const GUI::C2DSize rows = root.GetSize();
    const GUI::C2DSize page = GetSize();
    // Width and height are chosen separately: rows of 540 by 120 on a page of 400 by 300 give 540
    // by 300, so only the width is larger than the page.
    m_content.SetSize(GUI::C2DSize(std::max(rows.width, page.width), std::max(rows.height, page.height)));
    return true;
}

void CGeneralSettingsPane::OnDestroy(const GUI::IEvent& event)
{
    DestroyContent();
    CWidgetEventsTarget::OnDestroy(event);
}

// Called from OnDestroy and again from the destructor, so it has to stand being run twice.
void CGeneralSettingsPane::DestroyContent()
{
    if (m_globalSkinLink) {
        // Only the targets go: the source stays for the next creation.
        m_globalSkinLink->Disconnect();
        // Disconnecting drops the source too, and the constructor, which added it, does not run
        // again for a new window.
        m_globalSkinLink->AddSource(m_boolWrapper.get());
    }
    // The wrappers may go only now that the link no longer has them as targets.
    m_enabledStates.clear();
    if (GUI::ILightWidget* root = m_content.GetRootWidget())
        root->RemoveAllChildren();
}

void CGeneralSettingsPane::BindToGlobalSkin(Core::IEnable& control)
{
    if (!m_globalSkinLink)
        return;
    // The link gets a bare pointer while the vector owns the wrapper. Each wrapper is a separate
    // heap object, so growth of the vector does not move it.
    m_enabledStates.emplace_back(NewEnableWrapper(control));
    m_globalSkinLink->AddTarget(m_enabledStates.back().get());
}

void CGeneralSettingsPane::Browse()
{
    GUI::Dialogs::CFileOpenDialog dialog;
    dialog.AddFileType("Skin Files (*.xml)", "*.xml");
    const char* current = m_skinPathBox.GetValue().GetValue();
    // The null test must come before the character is read. An empty, missing or folder path is
    // not proposed, and the file dialog then opens without a preset file.
    if (current != nullptr && *current != '\0' && System::FileExists(current) && !System::IsFolder(current))
        dialog.SetFilePath(current);
    // The pane may close before the user answers.
    dialog.Open(this, [alive = std::weak_ptr<const void>(m_alive), this](const std::string& chosen) {
        // The weak pointer is tested first, because m_skinPathBox may not be touched once the pane
        // is gone. An empty answer stands for a cancel and keeps the old path.
        if (!alive.expired() && !chosen.empty())
            m_skinPathBox.GetValue().SetValue(chosen.c_str());
    });
}

} // namespace Corvel::Audio::Plugin
