#pragma once

// What input targets of native controls need from the window they serve: the window procedure
// that was in place before the framework's, for default processing of a message. The window
// procedure's result goes into the message (INativeEvent::SetResult).

#include "gui/windows/Events.h"

namespace Corvel::GUI {

class IWindowProc {
public:
    virtual void CallDefaultWindowProc(const INativeEvent& event) = 0;
    virtual ~IWindowProc() = default;
};

// Answer flags of the dialog-code message.
namespace DialogCodes {
inline constexpr Platform::MessageResult kWantArrows = 0x0001;
inline constexpr Platform::MessageResult kWantTab = 0x0002;
inline constexpr Platform::MessageResult kWantAllKeys = 0x0004;
inline constexpr Platform::MessageResult kHasSetSel = 0x0008;
inline constexpr Platform::MessageResult kDefPushButton = 0x0010;
inline constexpr Platform::MessageResult kUndefPushButton = 0x0020;
inline constexpr Platform::MessageResult kRadioButton = 0x0040;
inline constexpr Platform::MessageResult kWantChars = 0x0080;
inline constexpr Platform::MessageResult kButton = 0x2000;
} // namespace DialogCodes

} // namespace Corvel::GUI
