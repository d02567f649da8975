#pragma once

// A small tool window with one edit box in which the user types an exact value for the parameter
// of a control (a knob, a slider, a text widget). It holds one gesture on the control while it is
// open and closes itself on Return, when the focus leaves, or on Escape.

#include "core/events/Command.h"
#include "datamodel/bindings/ParamViewer.h"
#include "gui/dialogs/FineEditSupport.h"
#include "gui/controls/TextEditBox.h"
#include "gui/windows/Window.h"

namespace Corvel::DataModel::GUIWidgets {

class CGUISysParamFineEditDialog : public GUI::CWindow, public GUI::CWidgetEventsTarget {
public:
    // The control is not owned and must outlive the dialog.
    explicit CGUISysParamFineEditDialog(Controls::IParamControl* control);
    // An open dialog is closed first, so that its gesture ends.
    ~CGUISysParamFineEditDialog() override;

    CGUISysParamTextEditBox& GetEditBox() { return m_editBox; }

    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateToolFrameWindow(owner); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

private:
    void OnFocusChanged() { DestroyWhenFocusLeft(*this); }
    void OnClose() { Destroy(); }
    // Follows the control to its parameter of now (none: the box edits nothing).
    void ConnectEditBox();
    void DisconnectEditBox();
    void RemoveCloseListeners();

    TGestureHeldValue<double, Objects::IConstParamInfo> m_heldParam;
    CGUISysParamTextEditBox m_editBox;
    Core::TCommand<CGUISysParamFineEditDialog> m_focusListener;
    Core::TCommand<CGUISysParamFineEditDialog> m_closeListener;
    Core::TCommand<CGUISysParamFineEditDialog> m_descriptorListener;
    Controls::IParamControl* m_control;
    bool m_capturing = false;
};

} // namespace Corvel::DataModel::GUIWidgets
