/*
 * Builds the dialog's widgets when its window is created and takes them apart when it goes, so
 * that one object can pass through both repeatedly. OnCreate nests the layout cells and lets the
 * subclass fill the table, whose controls get their values through GetCapturedModelObject. From
 * then on a gesture's begin takes the edit lock and its end gives it back, with m_heldGestures
 * counting the locks still owed. ReleaseControls undoes all this and can be reached several times
 * in a row, so it must also work on an already emptied dialog.
 */
#include "audio/plugin/dialogs/MIDISetupDialogBase.h"

#include "audio/plugin/dialogs/SettingsPaneSupport.h"
#include "gui/layout/WidgetLayoutCell.h"

namespace Corvel::Audio::Plugin {

CMIDISetupDialogBase::CMIDISetupDialogBase(Core::ILock& editLock)
    : m_editLock(editLock), m_background(new GUI::LightWidgets::CGraphicsLightWidget(CreatePaneBackground(), 1), true),
      m_labels(m_background), m_beginCommand(this, &CMIDISetupDialogBase::OnBeginCapture),
      m_endCommand(this, &CMIDISetupDialogBase::OnEndCapture)
{
    SetNextTarget(&CWindow::GetEventsTarget());
}

CMIDISetupDialogBase::~CMIDISetupDialogBase()
{
    // Not TearDown: StopLearning is pure virtual here, and the subclass that implements it has
    // already been destroyed.
    ReleaseControls();
}

void CMIDISetupDialogBase::CloseAndTearDown()
{
    // TearDown follows even if Destroy already led to it through OnDestroy; the second pass finds
    // no capture sources and a count of zero.
    Destroy();
    TearDown();
}

ICaptureParam* CMIDISetupDialogBase::GetModelObject(const char* id) const
{
    const auto found = m_model.find(id != nullptr ? id : "");
    return found != m_model.end() ? found->second.get() : nullptr;
}

void CMIDISetupDialogBase::AddModelObject(const char* id, ICaptureParam* value)
{
    // A second value under the same id deletes the first, so no control and no entry of
    // m_captureSources may still point to it. The id must not be null here, unlike in
    // GetModelObject.
    m_model[id].reset(value);
}

GUI::Layout::ILayoutCell* CMIDISetupDialogBase::ControlCell(GUI::IWidget* widget)
{
    return widget != nullptr ? static_cast<GUI::Layout::ILayoutCell*>(
                                   new GUI::CWidgetLayoutCell(*widget, 0, 0, 0, GUI::Layout::kLayoutColumn))
                             : NewEmptyCell();
}

ICaptureParam* CMIDISetupDialogBase::GetCapturedModelObject(const char* id)
{
    ICaptureParam* value = GetModelObject(id);
    if (value == nullptr)
        return nullptr;
    value->GetBeginCaptureEventProvider().AddListener(&m_beginCommand);
    value->GetEndCaptureEventProvider().AddListener(&m_endCommand);
    // Remembered so that ReleaseControls can take both listeners off again; the value itself stays
    // owned by m_model.
    m_captureSources.push_back(value);
    return value;
}

void CMIDISetupDialogBase::OnBeginCapture()
{
    // Each begin locks once more, so two overlapping gestures hold the lock twice and need two
    // ends.
    m_editLock.Lock();
    ++m_heldGestures;
    m_editEvent.Notify();
}

void CMIDISetupDialogBase::OnEndCapture()
{
    // An end without a counted begin must not unlock a lock this dialog doesn't hold.
    if (m_heldGestures == 0)
        return;
    --m_heldGestures;
    m_editLock.Unlock();
}

bool CMIDISetupDialogBase::OnCreate(const GUI::IWindowCreateEvent& event)
{
    SetCloseOnEscape(true);
    if (!CWidgetEventsTarget::OnCreate(event))
        return false;
    GUI::IWidget* client = GetWidget();
    if (client == nullptr)
        return false;
    SetTitle(GetDialogTitle().c_str());
    if (!m_background.CreateInWidget(*client))
        return false;

    GUI::CWidgetLayoutCell frame(*client, 0, 0, 0, GUI::Layout::kLayoutColumn);
    frame.SetAutoWidth(true);
    frame.SetAutoHeight(true);
    auto* content = new GUI::CWidgetLayoutCell(m_background, 10, 10, 0, GUI::Layout::kLayoutColumn);
    content->SetAutoWidth(true);
    content->SetAutoHeight(true);
    auto* table = new GUI::Layout::CTableLayoutCell(0, 0, 0, 0, 10, 5);
    content->AddCell(table, GUI::Layout::CLayoutOptions(), true);
    frame.AddCell(content, GUI::Layout::CLayoutOptions(), true);
    const CDialogFonts fonts;
    table->AddRow(GUI::Layout::CTableRowOptions());
    BuildTable(*table, fonts);
    frame.UpdateSize();
    frame.Place(Core::C2DDoublePoint(0, 0), GUI::C2DPoint(0, 0));
    return true;
}

void CMIDISetupDialogBase::OnDestroy(const GUI::IEvent& event)
{
    TearDown();
    CWidgetEventsTarget::OnDestroy(event);
}

void CMIDISetupDialogBase::TearDown()
{
    StopLearning();
    ReleaseControls();
}

void CMIDISetupDialogBase::ReleaseControls()
{
    for (ICaptureParam* value : m_captureSources) {
        value->GetBeginCaptureEventProvider().RemoveListener(&m_beginCommand);
        value->GetEndCaptureEventProvider().RemoveListener(&m_endCommand);
    }
    m_captureSources.clear();
    // Pays back the locks of gestures whose end can't arrive any more, as the listeners are off: a
    // count of 2 unlocks twice.
    for (; m_heldGestures > 0; --m_heldGestures)
        m_editLock.Unlock();
    m_labels.Clear();
    m_controls = CMIDISettingControls();
    if (GUI::ILightWidget* root = m_background.GetRootWidget())
        root->RemoveAllChildren();
}

} // namespace Corvel::Audio::Plugin
