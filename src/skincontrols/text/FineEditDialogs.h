#pragma once

// The fine-edit dialog a control opens on its parameter (double click, the E key): a control keeps
// the one it opened last, and opening another deletes that one first, so that its gesture ends.

#include "core/Geometry.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/dialogs/ParamFineEditDialog.h"
#include "gui/widgets/Widget.h"

#include <memory>

namespace Corvel::DataModel::GUIWidgets {

class CFineEditDialogSlot {
public:
    CFineEditDialogSlot();
    ~CFineEditDialogSlot();
    CFineEditDialogSlot(const CFineEditDialogSlot&) = delete;
    CFineEditDialogSlot& operator=(const CFineEditDialogSlot&) = delete;

    // Opens a dialog on control, owned by the widget's window, at a point of the screen.
    void Open(Controls::IParamControl& control, GUI::ILightWidget& widget, const Core::C2DPoint& screenPoint);
    // The dialog opened last (null: none).
    CGUISysParamFineEditDialog* GetDialog() const { return m_dialog.get(); }

private:
    std::unique_ptr<CGUISysParamFineEditDialog> m_dialog;
};

} // namespace Corvel::DataModel::GUIWidgets
