#pragma once

// Top-level popup windows of the window table (menus, tooltips) on the screen. Without a display
// the table is the screen, and showing the window is all there is to do. A display back end
// installs a presenter that gives each popup a window of its own on the display, kept out of the
// window manager's hands, and lets an open menu hold the pointer and the keyboard.

#include "gui/windows/WindowTable.h"

namespace Corvel::GUI::PopupWindows {

enum class EKind { kMenu, kToolTip };
// What an open popup holds of the display's input: a menu takes the keyboard with the pointer; a
// drop-down list takes the pointer alone, as its list keeps the keyboard focus.
enum class EGrab { kNone, kPointer, kPointerAndKeyboard };

class IPresenter {
public:
    // The window is hidden, placed and sized: it is shown on the display and in the table, moved
    // along where the display shows its owner elsewhere than the table has it. What it grabs of
    // the whole display's input comes to it. False when the display refused (the caller then
    // shows it in the table alone).
    virtual bool Present(Windows::WindowHandle window, EKind kind, EGrab grab) = 0;
    // The display lets go of the window (and of a grab it held); the table's window stays.
    virtual void Withdraw(Windows::WindowHandle window) = 0;
    virtual ~IPresenter() = default;
};

// The calling thread's presenter (null: none); returns the one it replaces.
IPresenter* SetPresenter(IPresenter* presenter);
IPresenter* GetPresenter();

// Shows a hidden popup window, through the presenter when there is one.
void Show(Windows::WindowHandle window, EKind kind, EGrab grab = EGrab::kNone);
// Hides it; the presenter lets go of it first.
void Hide(Windows::WindowHandle window);

} // namespace Corvel::GUI::PopupWindows
