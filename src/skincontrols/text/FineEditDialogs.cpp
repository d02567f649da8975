/*
 * Creates the fine-edit dialog for a parameter control and owns it, so that a slot holds at most
 * one dialog and deletes it with itself.
 */
#include "skincontrols/text/FineEditDialogs.h"

namespace Corvel::DataModel::GUIWidgets {

CFineEditDialogSlot::CFineEditDialogSlot() = default;
CFineEditDialogSlot::~CFineEditDialogSlot() = default;

void CFineEditDialogSlot::Open(Controls::IParamControl& control, GUI::ILightWidget& widget,
                               const Core::C2DPoint& screenPoint)
{
    m_dialog.reset(); // ends the gesture of the one open before
    m_dialog = std::make_unique<CGUISysParamFineEditDialog>(&control);
    // Hidden until it is created and placed.
    m_dialog->Show(false);
    m_dialog->Create(widget.GetParentWindowHandle());
    m_dialog->SetPosition(screenPoint);
    m_dialog->SetTopMost();
    m_dialog->Show(true);
}

} // namespace Corvel::DataModel::GUIWidgets
