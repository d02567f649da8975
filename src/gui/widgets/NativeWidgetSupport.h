#pragma once

// What the native widget's parts share (NativeWidget.cpp: window links, creation and the widget
// tree; NativeWidgetMessages.cpp: dispatch, mouse, keys and timers; NativeWidgetPlacement.cpp:
// drawers, position and coordinates). Private to the native widget.

#include "gui/widgets/NativeWidget.h"

#include "gui/windows/WindowTable.h"

namespace Corvel::GUI {

namespace Msg = Platform::Messages;
namespace WinMsg = Windows::Messages;

namespace NativeWidgetDetail {

// Messages of the Win32 numbering that native widgets forward or reflect to their children.
constexpr unsigned kSetCursorMessage = 0x0020;
constexpr unsigned kNotifyMessage = 0x004E;
constexpr unsigned kCommandMessage = 0x0111;
constexpr unsigned kCtlColorEditMessage = 0x0133;
constexpr unsigned kCtlColorStaticMessage = 0x0138;
constexpr unsigned kReflectBase = 0xBC00;

inline CWidgetBase* WidgetOf(WindowHandle window) { return static_cast<CWidgetBase*>(WindowLinks::GetWidgetLink(window)); }

// A command that runs a member with one bool on the widget's thread.
using CBoolCall = Core::TArgCommandWrapper<Core::TArgCommand<CWidgetBase, bool>>;

inline C2DRectangle Offset(const C2DRectangle& r, int dx, int dy)
{
    return C2DRectangle(r.origin.x + dx, r.origin.y + dy, r.size.width, r.size.height);
}

inline bool IsEmpty(const C2DRectangle& r) { return r.size.width <= 0 || r.size.height <= 0; }

} // namespace NativeWidgetDetail

} // namespace Corvel::GUI
