#pragma once

// A small popup holding one edit box over a string value, opened where the user wants to type a
// new text. It closes itself once the editing is over (Enter, the box or the window losing the
// focus, Escape) and holds one gesture on the value while it is open, so the host and the undo
// history see one edit.

#include "core/events/Command.h"
#include "gui/dialogs/FineEditSupport.h"
#include "gui/controls/TextEditBox.h"
#include "gui/windows/Window.h"

namespace Corvel::DataModel::GUIWidgets {

class CGUISysStringFineEditDialog : public GUI::CWindow, public GUI::CWidgetEventsTarget {
public:
    // The value is not owned and must outlive the popup; null gives an empty box that edits nothing.
    explicit CGUISysStringFineEditDialog(ICaptureString* value);
    // An open popup is closed first, so that its gesture ends.
    ~CGUISysStringFineEditDialog() override;

    // Keeps the box's height.
    void SetEditBoxWidth(int width);
    CGUISysStringEditBox& GetEditBox() { return m_editBox; }

    bool CreateNativeWindow(GUI::WindowHandle owner) override { return CreateToolFrameWindow(owner); }
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return *this; }
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;

private:
    void CloseWhenInactive();
    void CloseNow() { Destroy(); }
    void RemoveListeners();

    TGestureHeldValue<const char*, Objects::IConstStringInfo> m_heldValue;
    CGUISysStringEditBox m_editBox;
    Core::TCommand<CGUISysStringFineEditDialog> m_closeWhenInactive;
    Core::TCommand<CGUISysStringFineEditDialog> m_closeNow;
    ICaptureString* m_value;
    bool m_capturing = false;
};

} // namespace Corvel::DataModel::GUIWidgets
