#pragma once

// What a top-level window object (CWindowRoot) and a widget with a window of its own (CWidgetRoot)
// share: the window of the window table they stand on, the state that stands in for it before it
// exists, the event providers, and the operations that go to the window the same way for both.

#include "core/events/Events.h"
#include "core/threads/ThreadInvoker.h"
#include "gui/windows/Events.h"
#include "gui/widgets/Widget.h"
#include "gui/windows/WindowTable.h"

namespace Corvel::GUI {

class ISystemObject {
public:
    virtual void Destroy() = 0;
    virtual Core::IEventProvider& GetCreateEventProvider() = 0;
    virtual Core::IEventProvider& GetDestroyEventProvider() = 0;
    virtual bool IsCreated() const = 0;
    virtual C2DSize GetClientSize() const = 0;
    virtual C2DRectangle GetClientRectangle() const = 0;
    virtual System::ITimerProvider& GetTimerProvider() = 0;
    virtual System::IThreadInvoker& GetThreadInvoker() = 0;
    virtual void SendNativeEvent(const INativeEvent& event) = 0;
    virtual ~ISystemObject() = default;
};

class CSystemObjectRoot : public virtual IObject, public virtual ISystemObject {
public:
    CSystemObjectRoot() = default;
    CSystemObjectRoot(const CSystemObjectRoot&) = delete;
    CSystemObjectRoot& operator=(const CSystemObjectRoot&) = delete;

    // Notified when the object itself is deleted (its window may have gone long before).
    virtual Core::IEventProvider& GetDeletionEventProvider() { return m_deletion; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider& GetEnabledChangedEventProvider() const override { return m_enabledChanged; }
    void SetEnabled(bool enabled) override;
    // IConst2DSize / I2DSize
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }
    void SetSize(const C2DSize& size) override;
    // IObject
    void Show(bool shown) override;
    bool IsShown() const override { return m_shown; }
    bool IsVisible() const override;
    Core::IEventProvider& GetVisibilityChangedEventProvider() override { return m_visibilityChanged; }
    void BringToFront() override;
    void SetFocus(bool focus) override;
    bool HasFocus() const override;
    Core::IEventProvider& GetFocusChangedEventProvider() override { return m_focusChanged; }
    float GetOpacity() const override { return m_opacity; }
    Core::IEventProvider& GetOpacityChangedEventProvider() override { return m_opacityChanged; }
    Core::TIArgEventProvider<const IEvent&>& GetEventProvider() override { return m_allEvents; }
    // ISystemObject
    Core::IEventProvider& GetCreateEventProvider() override { return m_create; }
    Core::IEventProvider& GetDestroyEventProvider() override { return m_destroy; }
    bool IsCreated() const override { return m_window != nullptr; }
    void SendNativeEvent(const INativeEvent& event) override;

protected:
    // The window was enabled or disabled (by whoever): the state follows it; the enabled-changed
    // event to notify once the message is handled, null when nothing changed.
    Core::INotify* MirrorEnabled(bool enabled);

    WindowHandle m_window = nullptr;
    Core::CEventProvider m_create;
    Core::CEventProvider m_destroy;
    Core::CEventProvider m_deletion;
    Core::CEventProvider m_sizeChanged;
    Core::CEventProvider m_focusChanged;
    Core::CEventProvider m_opacityChanged;
    mutable Core::CEventProvider m_enabledChanged;
    Core::CEventProvider m_visibilityChanged;
    Core::TArgEventProvider<const IEvent&> m_allEvents;
    bool m_enabled = true;
    mutable C2DSize m_size;
    bool m_shown = true;
    mutable C2DPoint m_position;
    float m_opacity = 1.0f;
};

// A message the object's own procedure leaves to the procedure it replaced on its window; a
// message of another window is answered 0.
void CallPreviousProcedure(Windows::WindowProcedure previous, WindowHandle own, const INativeEvent& event);

} // namespace Corvel::GUI
