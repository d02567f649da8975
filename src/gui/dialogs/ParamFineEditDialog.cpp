/*
 * Shows one edit box over the current parameter of a control, and holds a capture on the control
 * from OnCreate until OnDestroy. ConnectEditBox points the box at the parameter on opening and
 * again whenever the control reports changed parameter info. The close and focus commands lead to
 * Destroy, and m_capturing pairs each BeginCapture with one EndCapture.
 */
#include "gui/dialogs/ParamFineEditDialog.h"

namespace Corvel::DataModel::GUIWidgets {

CGUISysParamFineEditDialog::CGUISysParamFineEditDialog(Controls::IParamControl* control)
    : m_editBox(nullptr), m_focusListener(this, &CGUISysParamFineEditDialog::OnFocusChanged),
      m_closeListener(this, &CGUISysParamFineEditDialog::OnClose),
      m_descriptorListener(this, &CGUISysParamFineEditDialog::ConnectEditBox), m_control(control)
{
    // The qualified call bypasses this class's override, which returns the dialog itself and would
    // make it its own next target.
    SetNextTarget(&CWindow::GetEventsTarget());
    if (m_control != nullptr)
        m_control->GetParamInfoChangedEventProvider().AddListener(&m_descriptorListener);
    const GUI::C2DSize size = m_editBox.GetSize();
    m_editBox.SetSize(GUI::C2DSize(110, size.height));
}

CGUISysParamFineEditDialog::~CGUISysParamFineEditDialog()
{
    // Unsubscribed first, so that no descriptor change can reconnect the box during teardown.
    if (m_control != nullptr)
        m_control->GetParamInfoChangedEventProvider().RemoveListener(&m_descriptorListener);
    RemoveCloseListeners();
    // Destroy must run here, while OnDestroy of this class can still be reached; in a base
    // destructor the override is already gone.
    Destroy();
    // Needed even if the window was never opened, since a descriptor change may have connected the
    // box.
    DisconnectEditBox();
}

void CGUISysParamFineEditDialog::RemoveCloseListeners()
{
    StopListeningForClose(*this, m_editBox, m_closeListener, m_focusListener);
}

void CGUISysParamFineEditDialog::ConnectEditBox()
{
    ICaptureParam* param = m_control != nullptr ? m_control->GetParam() : nullptr;
    if (param == nullptr) {
        DisconnectEditBox();
        return;
    }
    if (param == m_heldParam.GetTarget())
        return;
    // The box lets go of the old parameter before it sees the new one.
    m_editBox.GetControl().Connect(nullptr);
    m_heldParam.SetTarget(param);
    m_editBox.GetControl().Connect(&m_heldParam);
}

void CGUISysParamFineEditDialog::DisconnectEditBox()
{
    m_editBox.GetControl().Connect(nullptr);
    m_heldParam.SetTarget(nullptr);
}

bool CGUISysParamFineEditDialog::OnCreate(const GUI::IWindowCreateEvent& event)
{
    GUI::IWidget* client = GetWidget();
    // Refused before any gesture begins, so that none is left open.
    if (client == nullptr || m_control == nullptr)
        return false;
    ConnectEditBox();
    // The flag keeps a repeated OnCreate from beginning a second capture.
    if (!m_capturing) {
        m_control->BeginCapture();
        m_capturing = true;
    }
    SetCloseOnEscape(true);
    if (!CWidgetEventsTarget::OnCreate(event))
        return false;
    RemoveCloseListeners();
    if (const Objects::IConstParamInfo* info = m_control->GetParamInfo())
        SetTitle(info->GetName());

    if (!FillWithEditBox(*client, m_editBox))
        return false;
    // Attached last, so that focus changes while the window is being filled do not reach the
    // listeners.
    ListenForClose(*this, m_editBox, m_closeListener, m_focusListener);
    return true;
}

void CGUISysParamFineEditDialog::OnDestroy(const GUI::IEvent& event)
{
    DisconnectEditBox();
    if (m_capturing) {
        // Cleared before the call, so that a nested OnDestroy cannot end the capture twice. A set
        // flag also implies a non-null m_control, which OnCreate has checked.
        m_capturing = false;
        m_control->EndCapture();
    }
    CWidgetEventsTarget::OnDestroy(event);
}

} // namespace Corvel::DataModel::GUIWidgets
