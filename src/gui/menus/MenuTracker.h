#pragma once

// Shows a menu in popup windows of the window table without a loop of its own: whatever serves the
// calling thread's queue (a host's run loop, or ours) drives it, and the answer comes when it
// closes. It follows the mouse (items light up under it, a sub-menu opens
// when its item is pointed at, a release on an item chooses it, a press elsewhere dismisses the
// menu) and the keyboard (arrows, Home and End move, Right and Return open a sub-menu, Left and
// Escape close one, Return and Space choose, Escape on the first menu dismisses it). Items show
// their check marks, shortcut column and sub-menu arrows, drawn in the control theme; a menu
// taller than the screen scrolls with the wheel and follows the item the keyboard lights.

#include "core/Geometry.h"
#include "gui/menus/MenuItems.h"
#include "gui/windows/WindowTable.h"

#include <functional>

namespace Corvel::GUI::Menus {

using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

// The class of the menus' popup windows.
inline constexpr const char* kMenuClass = "#32768";

struct CMenuChoice {
    const CNativeMenu* menu = nullptr; // the menu (or sub-menu) holding the chosen item
    int position = -1;                 // -1: nothing was chosen
};

// Shows the menu with its top-left corner at a screen point (moved to stay on the screen), owned
// by the owner's top-level window, and returns at once. The menu closes when an item is chosen or
// it is dismissed: by Escape, a press outside, another window taking the mouse, its windows going
// (with its owner), or a shown menu losing or gaining items; its windows go, the focus goes back,
// then onClose runs from the thread's queue with the choice (nothing chosen: position -1). When
// the menu itself is destroyed first, it closes and onClose is dropped unrun. Only one menu is
// tracked at a time on a thread: another request meanwhile is refused. False when the menu was
// not shown (refused, no items, no window): onClose never runs then.
bool TrackPopupMenu(CNativeMenu& menu, const C2DPoint& screen, Windows::WindowHandle owner,
                    std::function<void(const CMenuChoice&)> onClose);

namespace MenuTracking {
// A menu gained or lost items (structure) or changed an item's state.
void OnMenuChanged(const CNativeMenu* menu, bool structure);
void OnMenuDestroyed(const CNativeMenu* menu);
// Whether a menu is open on the calling thread, or closed with its answer still to come.
bool IsTracking();
// The window of the open menu at a depth (0: the first menu), null when none is open there.
Windows::WindowHandle GetMenuWindow(int depth);
// An item's rectangle in its menu window's client coordinates; empty when the window shows none.
C2DRectangle GetItemRectangle(Windows::WindowHandle menuWindow, int position);
} // namespace MenuTracking

} // namespace Corvel::GUI::Menus
