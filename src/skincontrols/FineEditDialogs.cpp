/*
 * Opens a parameter fine-edit dialog at a screen point and keeps it in a slot that holds one
 * dialog at a time.
 */
#include "skincontrols/FineEditDialogs.h"

#include "gui/Window.h"

// The parameter fine-edit dialog belongs to the GUI kit; a kit without it opens nothing.
#if __has_include("gui/ParamFineEditDialog.h")
#include "gui/ParamFineEditDialog.h"
#define CORVEL_HAS_PARAM_FINE_EDIT_DIALOG 1
#endif

namespace Corvel::DataModel::GUIWidgets {

CFineEditDialogSlot::CFineEditDialogSlot() = default;
CFineEditDialogSlot::~CFineEditDialogSlot() = default;

void CFineEditDialogSlot::Open(Controls::IParamControl& control, GUI::ILightWidget& widget,
                               const Core::C2DPoint& screenPoint)
{
    // The old dialog is destroyed before the new one is built, so opening again replaces it.
    m_dialog.reset();
#ifdef CORVEL_HAS_PARAM_FINE_EDIT_DIALOG
    m_dialog = std::make_unique<CGUISysParamFineEditDialog>(&control);
    // Kept hidden until it has a parent, a position and topmost order, so it first appears in
    // place.
    m_dialog->Show(false);
    m_dialog->Create(widget.GetParentWindowHandle());
    m_dialog->SetPosition(screenPoint);
    m_dialog->SetTopMost();
    m_dialog->Show(true);
#else
    (void)control;
    (void)widget;
    (void)screenPoint;
#endif
}

} // namespace Corvel::DataModel::GUIWidgets
