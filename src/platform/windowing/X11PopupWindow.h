#pragma once

// Popup windows on X (menus, tooltips): kept out of the window manager's hands, so that they
// appear where they are put, undecorated, and take no focus; an open menu holds the pointer and
// the keyboard of the whole display, so that a press anywhere reaches it.

#include "platform/windowing/X11Display.h"

namespace Corvel::Platform {

enum class EX11PopupKind { kMenu, kToolTip };

// One of the display's own top-level windows, not mapped yet, becomes a popup of that kind.
// False for any other window.
bool MakeX11PopupWindow(CX11Display& display, X11Window window, EX11PopupKind kind);
// Pointer events of the whole display, and with keyboard its key events, are reported to the
// window (mapped already), relative to it, until UngrabX11Input. False (and nothing held) when
// another program holds them.
bool GrabX11Input(CX11Display& display, X11Window window, bool keyboard);
void UngrabX11Input(CX11Display& display);

} // namespace Corvel::Platform
