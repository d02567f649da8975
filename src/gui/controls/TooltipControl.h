#pragma once

// The kit's tooltip control ("tooltips_class32"): a popup window owned by the window it explains,
// holding one tool with its text. Mouse messages relayed to it start the hover wait (the
// desktop's hover time unless set otherwise); when it ends with the pointer still over the tool's
// window, the text shows below the pointer, on several lines when it holds line breaks or is
// wider than the maximum width, in the control theme. A relayed button press hides it;
// deactivating hides it and forgets the wait until the next move. The window never takes the
// mouse (it answers the hit test transparently). Texts are UTF-8.

#include "gui/windows/WindowTable.h"

#include <cstdint>

namespace Corvel::GUI::Controls {

inline constexpr const char* kTooltipClass = "tooltips_class32";

namespace TooltipMessages {
inline constexpr unsigned kActivate = 0x0401;       // wParam: active or not
inline constexpr unsigned kSetDelayTime = 0x0403;   // wParam: kDelay..., lParam: milliseconds (-1: the desktop's hover time)
inline constexpr unsigned kRelayEvent = 0x0407;     // lParam: CRelayedMessage*
inline constexpr unsigned kSetMaxTipWidth = 0x0418; // lParam: pixels (-1: none); answers the previous width
inline constexpr unsigned kAddTool = 0x0432;        // lParam: CToolInfo*; answers 1
inline constexpr unsigned kGetText = 0x0438;        // wParam: buffer size, lParam: CToolInfo* whose text is the buffer
inline constexpr unsigned kUpdateTipText = 0x0439;  // lParam: CToolInfo*
} // namespace TooltipMessages

namespace TooltipStyles {
inline constexpr unsigned kAlwaysTip = 0x01;
inline constexpr unsigned kNoPrefix = 0x02;
inline constexpr unsigned kBalloon = 0x40;
} // namespace TooltipStyles

namespace ToolFlags {
inline constexpr unsigned kIdIsWindow = 0x001;
inline constexpr unsigned kTransparent = 0x100;
} // namespace ToolFlags

inline constexpr unsigned kDelayAutomatic = 0;
inline constexpr unsigned kDelayInitial = 3;

struct CToolInfo {
    unsigned flags = 0;
    Platform::WindowHandle window = nullptr;
    std::uintptr_t id = 0;
    Core::C2DRectangle rectangle;
    const char* text = nullptr; // UTF-8; for kGetText the buffer
};

struct CRelayedMessage {
    Platform::WindowHandle window = nullptr;
    unsigned message = 0;
    Platform::MessageParam wParam = 0;
    Platform::MessageLParam lParam = 0;
};

// Registers the tooltip class once (any thread).
void RegisterTooltipClass();

} // namespace Corvel::GUI::Controls
