#pragma once

// What the fine-edit popups share. The value a popup's edit box is bound to. Reads, writes, change events, descriptor and
// capture state are those of the edited value; only the box's own gestures stop here. The popup
// holds one gesture on the value around the whole edit, and the box would otherwise end it and
// begin another at Enter (and end that one again when the popup closes), so the host would see
// two gestures for one edit.

#include "core/events/Capture.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/controls/TextEditBox.h"
#include "gui/windows/WindowRoot.h"

namespace Corvel::DataModel::GUIWidgets {

template <class T, class IConstInfo>
class TGestureHeldValue : public virtual TICaptureObject<T, IConstInfo> {
public:
    using IValue = TICaptureObject<T, IConstInfo>;

    // The value must be set (and outlive its binding) while anything is connected to this one.
    explicit TGestureHeldValue(IValue* value = nullptr) : m_value(value) {}
    TGestureHeldValue(const TGestureHeldValue&) = delete;
    TGestureHeldValue& operator=(const TGestureHeldValue&) = delete;

    void SetTarget(IValue* value) { m_value = value; }
    IValue* GetTarget() const { return m_value; }

    T GetValue() const override { return m_value->GetValue(); }
    void SetValue(T value) override { m_value->SetValue(value); }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_value->GetValueChangedEventProvider(); }
    const IConstInfo& GetInfo() const override { return m_value->GetInfo(); }
    const IConstInfo& GetInfo() override { return m_value->GetInfo(); }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_value->GetBeginCaptureEventProvider(); }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_value->GetEndCaptureEventProvider(); }
    bool IsCapturing() const override { return m_value->IsCapturing(); }
    void BeginCapture() override {}
    void EndCapture() override {}

private:
    IValue* m_value;
};

// Whether the keyboard focus is on the window or one of its child windows.
bool HasFocusWithin(GUI::WindowHandle window);

// A popup whose window no longer holds the focus is destroyed after the current message, through
// its own thread invoker (so never inside its own focus notification, and never after its end).
void DestroyWhenFocusLeft(GUI::IWindow& popup);

// Makes the edit box the popup's whole client area (the window takes the box's size), its text
// selected and the focus on it; false when the box could not be made.
bool FillWithEditBox(GUI::IWidget& client, GUI::Widgets::CTextEditBoxBase& box);

// What closes a popup: the box losing the focus or taking Enter runs closeNow; the popup's own
// focus changes run closeWhenInactive. Listening stops before the popup or its box goes.
void ListenForClose(GUI::IWindow& popup, GUI::Widgets::CTextEditBoxBase& box, Core::ICommand& closeNow,
                    Core::ICommand& closeWhenInactive);
void StopListeningForClose(GUI::IWindow& popup, GUI::Widgets::CTextEditBoxBase& box, Core::ICommand& closeNow,
                           Core::ICommand& closeWhenInactive);

} // namespace Corvel::DataModel::GUIWidgets
