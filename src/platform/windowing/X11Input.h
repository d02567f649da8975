#pragma once

// X11 input as window messages: key presses and releases become key and character messages,
// buttons become button messages (wheel buttons 4 and 5 one notch each), motion and leave become
// mouse messages, with the Win32 packing of WindowMessages.h. The keyboard's modifier state is
// kept per thread, as the GUI layer reads it while it handles a message.
//
// The translation takes the fields of an X event as plain numbers, so that it runs without a
// display; the window system fills them from XEvent (the code point from Xutf8LookupString).

#include "platform/windowing/WindowMessages.h"

#include <cstdint>

namespace Corvel::Platform {

// Bits of an X event's state field (the X protocol's own values).
namespace X11State {
inline constexpr unsigned kShift = 0x1;
inline constexpr unsigned kControl = 0x4;
inline constexpr unsigned kMod1 = 0x8; // Alt
inline constexpr unsigned kMod4 = 0x40; // Super
inline constexpr unsigned kButton1 = 0x100;
inline constexpr unsigned kButton2 = 0x200;
inline constexpr unsigned kButton3 = 0x400;
} // namespace X11State

// The modifier state word: one bit per modifier key held.
namespace Modifiers {
inline constexpr unsigned kShift = 0x1;
inline constexpr unsigned kControl = 0x2;
inline constexpr unsigned kAlt = 0x4;
inline constexpr unsigned kSuper = 0x8;
} // namespace Modifiers

// The modifier state word of an X event's state field (Shift, Control, Mod1 as Alt, Mod4 as Super).
unsigned ModifiersFromX11State(unsigned x11State);

// The calling thread's modifier state; the translator updates it with every event it translates.
unsigned GetThreadModifiers();
void SetThreadModifiers(unsigned modifiers);
// Whether the modifier behind a virtual key (Shift, Control, Alt) is held on this thread.
bool IsVirtualKeyDown(unsigned virtualKey);

// The pointer as the calling thread's last mouse message saw it: the screen position and the
// MouseFlags of the buttons held. The window table records it with every mouse message it delivers,
// so that a desktop without a window system still answers what was last put in.
struct CPointerState {
    int x = 0;
    int y = 0;
    unsigned buttons = 0;
};
CPointerState GetThreadPointerState();
void SetThreadPointerState(const CPointerState& state);

// The virtual key of a keysym; 0 for keysyms without one.
unsigned VirtualKeyFromKeysym(std::uint32_t keysym);
// The character a keysym types: Latin-1 keysyms and Unicode keysyms (0x01000000 + code point);
// 0 for keys that type nothing.
char32_t CodePointFromKeysym(std::uint32_t keysym);

// The character a key types with the given modifier state, as the system's key-to-character
// translation gives it: on the key the translator last saw pressed, the character the keyboard
// layout gave it (with Shift as then); otherwise that of the US layout (letters, digits and their
// shifted signs, space, the keypad, and Backspace, Tab, Enter, Escape). Control without Alt types
// only those four; 0 for keys that type nothing.
char32_t CharacterOfVirtualKey(unsigned virtualKey, unsigned modifiers);

struct CX11InputEvent {
    enum EKind { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease, kMotion, kEnter, kLeave };
    EKind kind = kMotion;
    unsigned state = 0;           // X state field: modifiers and buttons before the event
    std::uint32_t keysym = 0;     // key events
    char32_t codePoint = 0;       // key presses: the character typed, 0 to use the keysym's
    unsigned button = 0;          // button events: 1 left, 2 middle, 3 right, 4/5 wheel, 8/9 extra
    int x = 0;                    // position in the window
    int y = 0;
    int rootX = 0;                // the same point on the screen
    int rootY = 0;
    std::uint64_t timeMs = 0;     // X server time
};

struct CNativeMessage {
    unsigned message = 0;
    MessageParam wParam = 0;
    MessageLParam lParam = 0;
};

class CX11InputTranslator {
public:
    static constexpr int kMaxMessages = 2;
    static constexpr std::uint64_t kDoubleClickTimeMs = 500;
    static constexpr int kDoubleClickDistance = 4;

    // Writes up to kMaxMessages messages and returns their number (0: the event makes none).
    int Translate(const CX11InputEvent& event, CNativeMessage* messages);
    // The next press starts anew: it is no second click of the one before.
    void ForgetLastPress() { m_lastButton = 0; }

private:
    unsigned MouseFlagsAfter(const CX11InputEvent& event) const;
    unsigned ButtonMessage(const CX11InputEvent& event);

    unsigned m_extraButtons = 0; // MouseFlags of the extra buttons held
    unsigned m_lastButton = 0;
    std::uint64_t m_lastPressTime = 0;
    int m_lastX = 0;
    int m_lastY = 0;
    bool m_lastWasDoubleClick = false;
};

} // namespace Corvel::Platform
