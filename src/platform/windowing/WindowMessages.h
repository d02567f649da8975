#pragma once

// The window messages of the GUI layer keep their Win32 numbers, and their parameters the Win32
// packing: the window table, the events and the widgets all speak this one vocabulary.

#include <cstdint>

namespace Corvel::Platform {

using MessageParam = std::uint64_t; // wParam
using MessageLParam = std::int64_t; // lParam
using MessageResult = std::int64_t;
// A window of the window table; null names none.
using WindowHandle = void*;

// What the lParam of a create message points to: the new window's rectangle.
struct CWindowCreateData {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

namespace Messages {
inline constexpr unsigned kCreate = 0x0001;
inline constexpr unsigned kMove = 0x0003;
inline constexpr unsigned kSize = 0x0005;
inline constexpr unsigned kEnable = 0x000A;
inline constexpr unsigned kGetDlgCode = 0x0087;
inline constexpr unsigned kKeyDown = 0x0100;
inline constexpr unsigned kKeyUp = 0x0101;
inline constexpr unsigned kChar = 0x0102;
inline constexpr unsigned kSysKeyDown = 0x0104;
inline constexpr unsigned kSysKeyUp = 0x0105;
inline constexpr unsigned kMouseMove = 0x0200;
inline constexpr unsigned kLButtonDown = 0x0201;
inline constexpr unsigned kLButtonUp = 0x0202;
inline constexpr unsigned kLButtonDblClk = 0x0203;
inline constexpr unsigned kRButtonDown = 0x0204;
inline constexpr unsigned kRButtonUp = 0x0205;
inline constexpr unsigned kRButtonDblClk = 0x0206;
inline constexpr unsigned kMButtonDown = 0x0207;
inline constexpr unsigned kMButtonUp = 0x0208;
inline constexpr unsigned kMButtonDblClk = 0x0209;
inline constexpr unsigned kMouseWheel = 0x020A;
inline constexpr unsigned kXButtonDown = 0x020B;
inline constexpr unsigned kXButtonUp = 0x020C;
inline constexpr unsigned kXButtonDblClk = 0x020D;
inline constexpr unsigned kMouseHover = 0x02A1;
inline constexpr unsigned kMouseLeave = 0x02A3;
inline constexpr unsigned kHotKey = 0x0312;
} // namespace Messages

// Button and modifier flags of mouse messages (wParam) and of drag key states.
namespace MouseFlags {
inline constexpr unsigned kLeftButton = 0x0001;
inline constexpr unsigned kRightButton = 0x0002;
inline constexpr unsigned kShift = 0x0004;
inline constexpr unsigned kControl = 0x0008;
inline constexpr unsigned kMiddleButton = 0x0010;
inline constexpr unsigned kExtraButton1 = 0x0020;
inline constexpr unsigned kExtraButton2 = 0x0040;
inline constexpr unsigned kAlt = 0x0020; // drag key states only
} // namespace MouseFlags

inline constexpr int kWheelDelta = 120;

// Virtual key codes (wParam of key messages).
namespace VirtualKeys {
inline constexpr unsigned kBack = 8;
inline constexpr unsigned kTab = 9;
inline constexpr unsigned kReturn = 13;
inline constexpr unsigned kShift = 16;
inline constexpr unsigned kControl = 17;
inline constexpr unsigned kMenu = 18; // Alt
inline constexpr unsigned kPause = 19;
inline constexpr unsigned kCapital = 20;
inline constexpr unsigned kEscape = 27;
inline constexpr unsigned kSpace = 32;
inline constexpr unsigned kPrior = 33;
inline constexpr unsigned kNext = 34;
inline constexpr unsigned kEnd = 35;
inline constexpr unsigned kHome = 36;
inline constexpr unsigned kLeft = 37;
inline constexpr unsigned kUp = 38;
inline constexpr unsigned kRight = 39;
inline constexpr unsigned kDown = 40;
inline constexpr unsigned kInsert = 45;
inline constexpr unsigned kDelete = 46;
inline constexpr unsigned kLWin = 91;
inline constexpr unsigned kRWin = 92;
inline constexpr unsigned kApps = 93;
inline constexpr unsigned kNumpad0 = 96;
inline constexpr unsigned kMultiply = 106;
inline constexpr unsigned kAdd = 107;
inline constexpr unsigned kSubtract = 109;
inline constexpr unsigned kDecimal = 110;
inline constexpr unsigned kDivide = 111;
inline constexpr unsigned kF1 = 112;
inline constexpr unsigned kF24 = 135;
} // namespace VirtualKeys

// Packs a position into an lParam: x in the low word, y in the high word, each as 16 bits.
// Coordinates beyond +-32767 are clamped, so that a far point does not wrap to the other side.
inline MessageLParam MakePositionLParam(int x, int y)
{
    x = x < -32767 ? -32767 : x > 32767 ? 32767 : x;
    y = y < -32767 ? -32767 : y > 32767 ? 32767 : y;
    return static_cast<MessageLParam>((static_cast<std::uint32_t>(x) & 0xFFFFu) |
                                      ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16));
}

} // namespace Corvel::Platform
