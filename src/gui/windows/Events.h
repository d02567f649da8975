#pragma once

// GUI events: read-only views of a window message. Widgets, targets and listeners read events
// only through the interfaces; the message forms decode the message at each call and are built on
// the stack for one dispatch, so nobody keeps an event after the call that received it.

#include "core/events/Events.h"
#include "core/Geometry.h"
#include "platform/windowing/WindowMessages.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Corvel::GUI {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;
using Platform::WindowHandle;

enum EModifierKey { kAltKey = 0, kShiftKey = 1, kCmdKey = 2, kCtrlKey = 3 };

enum EMouseButton { kLeftButton = 0, kRightButton = 1, kMiddleButton = 2, kExtraButton = 3 };

namespace Keys {

enum EVirtualKey : int {
    kCharacter = 0,
    kEnter = 1,
    kSpace = 2,
    kTab = 3,
    kEscape = 4,
    kShift = 5,
    kAlt = 6,
    kCmd = 7,
    kCtrl = 8,
    kArrowUp = 9,
    kArrowDown = 10,
    kArrowLeft = 11,
    kArrowRight = 12,
    kPageUp = 13,
    kPageDown = 14,
    kInsert = 15,
    kDelete = 16,
    kBackspace = 17,
    kF1 = 18,
    kF20 = 37,
    kOther = 38
};

// The key code of a native virtual key.
EVirtualKey FromNativeVirtualKey(unsigned virtualKey);
// "Enter", "ArrowUp", "F1" ... "F20"; empty for kCharacter and kOther (a character is named by
// itself) and for values outside the enumeration.
const char* GetKeyDisplayText(EVirtualKey key);

} // namespace Keys

class INativeEvent;

class IEvent {
public:
    virtual const INativeEvent& GetNativeEvent() const = 0;
    virtual ~IEvent() = default;
};

class INativeEvent : public virtual IEvent {
public:
    virtual unsigned GetMessage() const = 0;
    virtual Platform::MessageParam GetWParam() const = 0;
    virtual Platform::MessageLParam GetLParam() const = 0;
    virtual WindowHandle GetWindowHandle() const = 0;
    virtual Platform::MessageResult GetResult() const = 0;
    // The answer the window procedure returns when the message is not passed on.
    virtual void SetResult(Platform::MessageResult result) const = 0;
};

class IPositionEvent : public virtual IEvent {
public:
    virtual C2DPoint GetPosition() const = 0;
};

class IMouseEvent : public virtual IPositionEvent {
public:
    virtual bool IsModifierKeyDown(int key) const = 0;
    virtual bool IsButtonDown(int button) const = 0;
    virtual bool IsAnyButtonDown() const = 0;
};

class IMouseWheelEvent : public virtual IEvent {
public:
    // Whole notches, positive away from the user.
    virtual int GetWheelDelta() const = 0;
    virtual bool IsModifierKeyDown(int key) const = 0;
};

class IKeyEvent : public virtual IEvent {
public:
    virtual Keys::EVirtualKey GetKeyCode() const = 0;
    virtual char GetCharacter() const = 0;
    // The typed character in UTF-8 for character events; null for key events.
    virtual const char* GetText() const = 0;
    virtual bool IsModifierKeyDown(int key) const = 0;
    virtual std::uint16_t GetRepeatCount() const = 0;
};

class IHotKeyEvent : public virtual IEvent {
public:
    virtual std::uint16_t GetVirtualKey() const = 0;
    virtual std::uint16_t GetModifiers() const = 0;
};

class ISizeEvent : public virtual IEvent {
public:
    virtual C2DSize GetSize() const = 0;
};

class IEnableEvent : public virtual IEvent {
public:
    virtual bool IsEnabled() const = 0;
};

class IWindowCreateEvent : public virtual IEvent {
public:
    virtual C2DRectangle GetRectangle() const = 0;
};

// One window message with its result.
class CWin32NativeEvent : public virtual INativeEvent {
public:
    CWin32NativeEvent(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                      Platform::MessageLParam lParam)
        : m_message(message), m_wParam(wParam), m_lParam(lParam), m_window(window)
    {
    }
    // The other message's result is not copied.
    explicit CWin32NativeEvent(const INativeEvent& other)
        : m_message(other.GetMessage()), m_wParam(other.GetWParam()), m_lParam(other.GetLParam()),
          m_window(other.GetWindowHandle())
    {
    }
    CWin32NativeEvent(const CWin32NativeEvent& other) : CWin32NativeEvent(static_cast<const INativeEvent&>(other)) {}
    CWin32NativeEvent& operator=(const CWin32NativeEvent&) = delete;

    const INativeEvent& GetNativeEvent() const override { return *this; }
    unsigned GetMessage() const override { return m_message; }
    Platform::MessageParam GetWParam() const override { return m_wParam; }
    Platform::MessageLParam GetLParam() const override { return m_lParam; }
    WindowHandle GetWindowHandle() const override { return m_window; }
    Platform::MessageResult GetResult() const override { return m_result; }
    void SetResult(Platform::MessageResult result) const override { m_result = result; }

private:
    unsigned m_message;
    Platform::MessageParam m_wParam;
    Platform::MessageLParam m_lParam;
    WindowHandle m_window;
    mutable Platform::MessageResult m_result = 0;
};

// The empty message of events that come from no window message: every getter answers 0.
class CDummyEvent : public virtual INativeEvent {
public:
    const INativeEvent& GetNativeEvent() const override { return *this; }
    unsigned GetMessage() const override { return 0; }
    Platform::MessageParam GetWParam() const override { return 0; }
    Platform::MessageLParam GetLParam() const override { return 0; }
    WindowHandle GetWindowHandle() const override { return nullptr; }
    Platform::MessageResult GetResult() const override { return 0; }
    void SetResult(Platform::MessageResult) const override {}
};

// Base of the forms that decode a message they do not own.
class CWin32EventForm : public virtual IEvent {
public:
    explicit CWin32EventForm(const INativeEvent& event) : m_event(&event) {}
    const INativeEvent& GetNativeEvent() const override { return *m_event; }

protected:
    const INativeEvent* m_event;
};

class CWin32PositionEvent : public CWin32EventForm, public virtual IPositionEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    C2DPoint GetPosition() const override;
};

class CWin32MouseEvent : public CWin32EventForm, public virtual IMouseEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    C2DPoint GetPosition() const override;
    bool IsModifierKeyDown(int key) const override;
    bool IsButtonDown(int button) const override;
    bool IsAnyButtonDown() const override;
};

class CWin32MouseWheelEvent : public CWin32EventForm, public virtual IMouseWheelEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    int GetWheelDelta() const override;
    bool IsModifierKeyDown(int key) const override;
};

// Key messages carry the native virtual key; character messages a whole code point.
class CWin32KeyEvent : public CWin32EventForm, public virtual IKeyEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    Keys::EVirtualKey GetKeyCode() const override;
    char GetCharacter() const override;
    const char* GetText() const override;
    bool IsModifierKeyDown(int key) const override;
    std::uint16_t GetRepeatCount() const override;

private:
    mutable char m_text[5] = {};
};

class CWin32HotKeyEvent : public CWin32EventForm, public virtual IHotKeyEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    std::uint16_t GetVirtualKey() const override;
    std::uint16_t GetModifiers() const override;
};

class CWin32SizeEvent : public CWin32EventForm, public virtual ISizeEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    C2DSize GetSize() const override;
};

class CWin32EnableEvent : public CWin32EventForm, public virtual IEnableEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    bool IsEnabled() const override;
};

// lParam points to the Platform::CWindowCreateData of the window being created.
class CWin32OpenEvent : public CWin32EventForm, public virtual IWindowCreateEvent {
public:
    using CWin32EventForm::CWin32EventForm;
    const INativeEvent& GetNativeEvent() const override { return *m_event; }
    C2DRectangle GetRectangle() const override;
};

// The mouse event drag and drop hands to widgets: a position and a key-state word
// (Platform::MouseFlags).
class CDragDropMouseEvent : public virtual IMouseEvent {
public:
    CDragDropMouseEvent(const C2DPoint& position, std::uint32_t keyState) : m_position(position), m_keyState(keyState) {}
    const INativeEvent& GetNativeEvent() const override { return m_dummy; }
    C2DPoint GetPosition() const override { return m_position; }
    bool IsModifierKeyDown(int key) const override;
    bool IsButtonDown(int button) const override;
    bool IsAnyButtonDown() const override;

private:
    C2DPoint m_position;
    std::uint32_t m_keyState;
    CDummyEvent m_dummy;
};

namespace Private {

// A mouse event seen from another origin: the wrapped event's position plus an offset, every
// other answer the wrapped event's. The wrapped event must outlive it.
class CTranslatedMouseEvent : public virtual IMouseEvent {
public:
    explicit CTranslatedMouseEvent(const IMouseEvent& event) : m_event(event) {}
    CTranslatedMouseEvent(const CTranslatedMouseEvent& other) : m_offset(other.m_offset), m_event(other.m_event) {}
    CTranslatedMouseEvent& operator=(const CTranslatedMouseEvent&) = delete;

    void SetOffset(const C2DPoint& offset) { m_offset = offset; }

    const INativeEvent& GetNativeEvent() const override { return m_event.GetNativeEvent(); }
    C2DPoint GetPosition() const override;
    bool IsModifierKeyDown(int key) const override { return m_event.IsModifierKeyDown(key); }
    bool IsButtonDown(int button) const override { return m_event.IsButtonDown(button); }
    bool IsAnyButtonDown() const override { return m_event.IsAnyButtonDown(); }

private:
    C2DPoint m_offset;
    const IMouseEvent& m_event;
};

} // namespace Private

// Which keys a listener wants.
class IKeyEventFilter {
public:
    virtual bool Accepts(const IKeyEvent& key) const = 0;
    virtual ~IKeyEventFilter() = default;
};

// "all", or display texts separated by ";" (a character event is named by its text).
class CKeyListFilter : public IKeyEventFilter {
public:
    explicit CKeyListFilter(const char* keys);
    bool Accepts(const IKeyEvent& key) const override;

private:
    std::string m_keys;
};

// Key listeners per filter: one provider per filter (a null filter takes every key), made on
// demand and dropped once its last listener is gone.
class CKeyEventsManager : public IKeyEventFilter, public virtual Core::TIArgNotify<const IKeyEvent&> {
public:
    CKeyEventsManager() = default;
    ~CKeyEventsManager() override;
    CKeyEventsManager(const CKeyEventsManager&) = delete;
    CKeyEventsManager& operator=(const CKeyEventsManager&) = delete;

    // The filter must live as long as its entry.
    virtual Core::TIArgEventProvider<const IKeyEvent&>& GetEventProvider(const IKeyEventFilter* filter);
    bool Accepts(const IKeyEvent& key) const override;
    void Notify(const IKeyEvent& key) override;

private:
    using Provider = Core::TArgEventProvider<const IKeyEvent&>;
    void Prune() const;

    mutable std::unordered_map<const IKeyEventFilter*, Provider*> m_providers;
    // Providers are never deleted while one of them notifies.
    int m_notifying = 0;
};

} // namespace Corvel::GUI
