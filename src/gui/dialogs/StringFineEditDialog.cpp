/*
 * Shows one edit box over a string value that is fixed at construction, and captures that value
 * while the window is open. OnCreate begins the capture and attaches the close listeners;
 * OnDestroy ends it. With a null value the window can still open, but without a title or a
 * capture.
 */
#include "gui/dialogs/StringFineEditDialog.h"

namespace Corvel::DataModel::GUIWidgets {

// The box receives the address of m_heldValue, so that member must stay declared before m_editBox:
// it is then built first and destroyed last.
CGUISysStringFineEditDialog::CGUISysStringFineEditDialog(ICaptureString* value)
    : m_heldValue(value), m_editBox(value != nullptr ? &m_heldValue : nullptr),
      m_closeWhenInactive(this, &CGUISysStringFineEditDialog::CloseWhenInactive),
      m_closeNow(this, &CGUISysStringFineEditDialog::CloseNow), m_value(value)
{
    SetNextTarget(&CWindow::GetEventsTarget());
    SetEditBoxWidth(110);
}

CGUISysStringFineEditDialog::~CGUISysStringFineEditDialog()
{
    RemoveListeners();
    Destroy();
}

void CGUISysStringFineEditDialog::SetEditBoxWidth(int width)
{
    const GUI::C2DSize size = m_editBox.GetSize();
    m_editBox.SetSize(GUI::C2DSize(width, size.height));
}

void CGUISysStringFineEditDialog::RemoveListeners()
{
    // Both commands have the same type, so a swap would compile; keep the order equal to that in
    // the ListenForClose call.
    StopListeningForClose(*this, m_editBox, m_closeNow, m_closeWhenInactive);
}

bool CGUISysStringFineEditDialog::OnCreate(const GUI::IWindowCreateEvent& event)
{
    SetCloseOnEscape(true);
    if (!CWidgetEventsTarget::OnCreate(event))
        return false;
    // Clears listeners left from an earlier opening before new ones are attached below.
    RemoveListeners();
    GUI::IWidget* client = GetWidget();
    if (client == nullptr)
        return false;
    // The gesture begins only once the popup will open, so that a refused one leaves none open.
    if (m_value != nullptr && !m_capturing) {
        m_value->BeginCapture();
        m_capturing = true;
        SetTitle(m_value->GetInfo().GetName());
    }

    if (!FillWithEditBox(*client, m_editBox))
        return false;
    ListenForClose(*this, m_editBox, m_closeNow, m_closeWhenInactive);
    return true;
}

void CGUISysStringFineEditDialog::OnDestroy(const GUI::IEvent& event)
{
    if (m_capturing) {
        // Cleared first, so that a nested OnDestroy does not end the capture again.
        m_capturing = false;
        m_value->EndCapture();
    }
    CWidgetEventsTarget::OnDestroy(event);
}

void CGUISysStringFineEditDialog::CloseWhenInactive() { DestroyWhenFocusLeft(*this); }

} // namespace Corvel::DataModel::GUIWidgets
