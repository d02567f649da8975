/*
 * Splits input handling into a mouse and a keyboard interface, each with two implementations: a
 * relay to another target, and a bridge that hands the underlying native event to a window
 * procedure. A class derived from a relay can consume an event by not calling the base method, or
 * call it to let the event travel on. The relays hold plain pointers and the bridges hold
 * references; neither deletes what it refers to, so that object must outlive the target.
 */
#pragma once

// Where input goes: a widget's mouse and keyboard targets. The stock targets pass everything to a
// next target (none: nothing happens, and the questions are answered false); widget controls
// derive from them with the widget's default target as the next one.

#include "gui/windows/Events.h"
#include "gui/windows/WindowProc.h"

namespace Corvel::GUI {

class IMouseTarget {
public:
    virtual void OnLeftButtonDown(const IMouseEvent& event) = 0;
    virtual void OnLeftButtonUp(const IMouseEvent& event) = 0;
    virtual void OnLeftClick(const IMouseEvent& event) = 0;
    virtual void OnLeftDoubleClick(const IMouseEvent& event) = 0;
    virtual void OnRightButtonDown(const IMouseEvent& event) = 0;
    virtual void OnRightButtonUp(const IMouseEvent& event) = 0;
    virtual void OnRightClick(const IMouseEvent& event) = 0;
    virtual void OnRightDoubleClick(const IMouseEvent& event) = 0;
    virtual void OnMouseEnter(const IMouseEvent& event) = 0;
    virtual void OnMouseMove(const IMouseEvent& event) = 0;
    virtual void OnMouseHover(const IMouseEvent& event) = 0;
    // Takes the plain event type, unlike the other pointer calls, so a target cannot count on a
    // mouse position here.
    virtual void OnMouseLeave(const IEvent& event) = 0;
    // Sent while the mouse moves with a button held; true when the target uses the drag itself.
    virtual bool OnMouseDrag(const IMouseEvent& event) = 0;
    virtual void OnMouseWheel(const IMouseWheelEvent& event) = 0;
    virtual ~IMouseTarget() = default;
};

class IKeyboardTarget {
public:
    virtual void OnKeyDown(const IKeyEvent& event) = 0;
    virtual void OnKeyUp(const IKeyEvent& event) = 0;
    virtual void OnHotKey(const IHotKeyEvent& event) = 0;
    // A question rather than a delivery: true when the target wants this key for itself. It should
    // not act on the key, which arrives through OnKeyDown.
    virtual bool AcceptsKey(const IKeyEvent& event) = 0;
    virtual void OnFocusGained(const IEvent& event) = 0;
    virtual void OnFocusLost(const IEvent& event) = 0;
    virtual ~IKeyboardTarget() = default;
};

// Base for targets that care about a few mouse events only: what a derived class does not override
// goes on to the next target.
class CMouseTarget : public IMouseTarget {
public:
    explicit CMouseTarget(IMouseTarget* next = nullptr) : m_next(next) {}

    void OnLeftButtonDown(const IMouseEvent& event) override;
    void OnLeftButtonUp(const IMouseEvent& event) override;
    void OnLeftClick(const IMouseEvent& event) override;
    void OnLeftDoubleClick(const IMouseEvent& event) override;
    void OnRightButtonDown(const IMouseEvent& event) override;
    void OnRightButtonUp(const IMouseEvent& event) override;
    void OnRightClick(const IMouseEvent& event) override;
    void OnRightDoubleClick(const IMouseEvent& event) override;
    void OnMouseEnter(const IMouseEvent& event) override;
    void OnMouseMove(const IMouseEvent& event) override;
    void OnMouseHover(const IMouseEvent& event) override;
    void OnMouseLeave(const IEvent& event) override;
    bool OnMouseDrag(const IMouseEvent& event) override;
    void OnMouseWheel(const IMouseWheelEvent& event) override;

protected:
    // Not owned, and null ends the chain. Derived classes can reach it, so they may also forward
    // an event selectively.
    IMouseTarget* m_next;
};

// The keyboard counterpart of CMouseTarget. An override of AcceptsKey that does not call the base
// hides the answer of the targets further along.
class CKeyboardTarget : public IKeyboardTarget {
public:
    explicit CKeyboardTarget(IKeyboardTarget* next = nullptr) : m_next(next) {}

    void OnKeyDown(const IKeyEvent& event) override;
    void OnKeyUp(const IKeyEvent& event) override;
    void OnHotKey(const IHotKeyEvent& event) override;
    bool AcceptsKey(const IKeyEvent& event) override;
    void OnFocusGained(const IEvent& event) override;
    void OnFocusLost(const IEvent& event) override;

protected:
    IKeyboardTarget* m_next;
};

// The targets of a native control: input goes to the control's default window procedure.
class CNativeMouseTarget : public IMouseTarget {
public:
    explicit CNativeMouseTarget(IWindowProc& owner) : m_owner(owner) {}

    void OnLeftButtonDown(const IMouseEvent& event) override { Forward(event); }
    void OnLeftButtonUp(const IMouseEvent& event) override { Forward(event); }
    // Win32 has no message for a completed left or right click; the control works it out from the
    // button down and up messages forwarded to it.
    void OnLeftClick(const IMouseEvent&) override {}
    void OnLeftDoubleClick(const IMouseEvent& event) override { Forward(event); }
    void OnRightButtonDown(const IMouseEvent& event) override { Forward(event); }
    void OnRightButtonUp(const IMouseEvent& event) override { Forward(event); }
    void OnRightClick(const IMouseEvent&) override {}
    void OnRightDoubleClick(const IMouseEvent& event) override { Forward(event); }
    // Win32 has no mouse-enter message either, so there is nothing to pass on.
    void OnMouseEnter(const IMouseEvent&) override {}
    void OnMouseMove(const IMouseEvent& event) override { Forward(event); }
    void OnMouseHover(const IMouseEvent& event) override { Forward(event); }
    void OnMouseLeave(const IEvent& event) override { Forward(event); }
    // The control never claims a drag, which leaves the drag to the sender.
    bool OnMouseDrag(const IMouseEvent&) override { return false; }
    void OnMouseWheel(const IMouseWheelEvent& event) override { Forward(event); }

private:
    // Passes the native event behind the input event, so the control's own procedure works from
    // the window message and its parameters rather than from the translated form.
    void Forward(const IEvent& event) { m_owner.CallDefaultWindowProc(event.GetNativeEvent()); }

    IWindowProc& m_owner;
};

// Delivers keys and focus changes to the control's own procedure. Only AcceptsKey builds a message
// of its own; the other methods pass on the one they were given.
class CNativeKeyboardTarget : public IKeyboardTarget {
public:
    explicit CNativeKeyboardTarget(IWindowProc& owner) : m_owner(owner) {}

    void OnKeyDown(const IKeyEvent& event) override { Forward(event); }
    void OnKeyUp(const IKeyEvent& event) override { Forward(event); }
    void OnHotKey(const IHotKeyEvent& event) override { Forward(event); }
    // Asks the control which keys it wants (the dialog-code message).
    bool AcceptsKey(const IKeyEvent& event) override;
    void OnFocusGained(const IEvent& event) override { Forward(event); }
    void OnFocusLost(const IEvent& event) override { Forward(event); }

private:
    void Forward(const IEvent& event) { m_owner.CallDefaultWindowProc(event.GetNativeEvent()); }

    // Used for both forwarding and the AcceptsKey question, so both reach the same procedure.
    IWindowProc& m_owner;
};

} // namespace Corvel::GUI
