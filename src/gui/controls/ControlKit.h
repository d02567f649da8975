#pragma once

// The control kit: our own edit box, button, drop-down list and tab strip, drawn with cairo in
// the control theme, registered in the window table under the class names the widgets create
// ("Edit", "Button", "ComboBox", "SysTabControl32") and answering the messages of those
// controls. Notifications go to the parent window as command and notify messages, which the
// parent's widget reflects to the control's widget. A drop-down list opens its items in a popup
// window of its own. Texts in messages are UTF-8 with lengths in bytes.

#include "gui/widgets/NativeWidget.h"
#include "gui/windows/WindowTable.h"

#include <cstdint>

namespace Corvel::GUI::Controls {

inline constexpr const char* kEditClass = "Edit";
inline constexpr const char* kButtonClass = "Button";
inline constexpr const char* kTabClass = "SysTabControl32";
inline constexpr const char* kComboBoxClass = "ComboBox";
// The list a drop-down list opens: a top-level popup window owned by the list.
inline constexpr const char* kComboListClass = "ComboLBox";

namespace Messages {
inline constexpr unsigned kSetText = 0x000C;       // lParam: const char*; answers 1
inline constexpr unsigned kGetText = 0x000D;       // wParam: buffer size, lParam: char*; answers bytes copied
inline constexpr unsigned kGetTextLength = 0x000E; // answers bytes
inline constexpr unsigned kSetFont = 0x0030;       // wParam: Platform::NativeFont (null: the default GUI font)
inline constexpr unsigned kGetFont = 0x0031;
inline constexpr unsigned kNotify = 0x004E;  // lParam: CNotifyHeader*
inline constexpr unsigned kCommand = 0x0111; // wParam: notification code << 16 | id; lParam: the control
inline constexpr unsigned kCtlColorEdit = 0x0133;   // wParam: CColorRequest*; lParam: the control
inline constexpr unsigned kCtlColorStatic = 0x0138; // as above, for a disabled edit box
inline constexpr unsigned kReflectBase = 0xBC00;
inline constexpr unsigned kGetSelection = 0x00B0; // answers start | end << 16 (bytes)
inline constexpr unsigned kSetSelection = 0x00B1; // wParam start, lParam end (-1: the end)
inline constexpr unsigned kGetCheck = 0x00F0;
inline constexpr unsigned kSetCheck = 0x00F1;
inline constexpr unsigned kGetState = 0x00F2; // answers the check, plus 0x0004 while pushed, 0x0008 with the focus
inline constexpr unsigned kClick = 0x00F5;
inline constexpr unsigned kSetRedraw = 0x000B;            // wParam: draw or not
inline constexpr unsigned kComboAddString = 0x0143;       // lParam: const char*; answers the index, or an error
inline constexpr unsigned kComboGetCount = 0x0146;
inline constexpr unsigned kComboGetCurrentSelection = 0x0147; // -1 when none
inline constexpr unsigned kComboGetItemText = 0x0148;       // wParam index, lParam a buffer of its length + 1
inline constexpr unsigned kComboGetItemTextLength = 0x0149; // wParam index; -1 when out of range
inline constexpr unsigned kComboResetContent = 0x014B;
inline constexpr unsigned kComboSetCurrentSelection = 0x014E; // answers the index, -1 when out of range
inline constexpr unsigned kComboShowDropDown = 0x014F;        // wParam: open or close
inline constexpr unsigned kComboGetDroppedState = 0x0157;
inline constexpr unsigned kComboInitStorage = 0x0161; // wParam items, lParam bytes
inline constexpr unsigned kTabGetItemCount = 0x1304;
inline constexpr unsigned kTabDeleteAllItems = 0x1309;
inline constexpr unsigned kTabGetCurrentSelection = 0x130B;
inline constexpr unsigned kTabSetCurrentSelection = 0x130C; // answers the previous selection, -1 when refused
inline constexpr unsigned kTabInsertItem = 0x133E;          // wParam index, lParam CTabItem*; answers the index
} // namespace Messages

namespace Notifications {
inline constexpr unsigned kEditChange = 0x0300;
inline constexpr unsigned kEditUpdate = 0x0400;
inline constexpr unsigned kButtonClicked = 0;
inline constexpr unsigned kButtonDoubleClicked = 5;
inline constexpr unsigned kComboSelectionChange = 1;
inline constexpr unsigned kComboDropDown = 7;
inline constexpr unsigned kComboCloseUp = 8;
inline constexpr unsigned kComboSelectionEndOk = 9;
inline constexpr unsigned kComboSelectionEndCancel = 10;
inline constexpr unsigned kTabSelectionChange = static_cast<unsigned>(-551);
inline constexpr unsigned kTabSelectionChanging = static_cast<unsigned>(-552);
} // namespace Notifications

namespace Styles {
inline constexpr unsigned kEditAutoHorizontalScroll = 0x0080;
inline constexpr unsigned kButtonTypeMask = 0x000F;
inline constexpr unsigned kPushButton = 0x0000;
inline constexpr unsigned kDefaultPushButton = 0x0001;
inline constexpr unsigned kAutoCheckBox = 0x0003;
inline constexpr unsigned kComboDropDownList = 0x0003;
inline constexpr unsigned kPushLike = 0x1000;
// Stands in for the sunken client edge of an extended style: the control draws its frame.
inline constexpr unsigned kClientEdge = 0x00800000;
} // namespace Styles

inline constexpr unsigned kExtendedClientEdge = 0x0200;

// Asked of the parent before an edit box paints, in place of a device context: a handler that
// wants other colours fills all three (native colour values) and answers nonzero.
struct CColorRequest {
    std::uint32_t textColor = 0;
    std::uint32_t textBackgroundColor = 0;
    std::uint32_t backgroundColor = 0;
};

struct CTabItem {
    const char* text = nullptr;
    int image = -1;
};

inline constexpr Platform::MessageResult kComboError = -1;
inline constexpr Platform::MessageResult kComboErrorSpace = -2;

// Registers the kit's classes once (any thread).
void RegisterControlClasses();

// Creates a control of the kit (or any class) as the widget's window and hooks the widget into
// it: the current window is destroyed first; visible and disabled follow the widget; the
// extended client edge becomes Styles::kClientEdge. False when no window was made.
bool CreateNativeControl(CWidget& widget, unsigned extendedStyle, const char* className, const char* text,
                         unsigned style, IWidget* parent);
bool SetWindowText(Platform::WindowHandle window, const char* text);

void SetStyleBits(Platform::WindowHandle window, unsigned bits, bool on);

inline Platform::MessageParam MakeCommandParam(unsigned id, unsigned code)
{
    return (static_cast<Platform::MessageParam>(code & 0xFFFFu) << 16) | (id & 0xFFFFu);
}
inline unsigned GetNotificationCode(Platform::MessageParam wParam) { return static_cast<unsigned>((wParam >> 16) & 0xFFFFu); }

} // namespace Corvel::GUI::Controls
