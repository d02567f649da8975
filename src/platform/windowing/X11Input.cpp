/*
 * Translate works in two halves, keys and pointer, and both start from the event's state field,
 * which describes the moment before the event, so each applies the event's own change itself. A
 * key goes from keysym to virtual key and character, and the press is remembered in thread-local
 * variables, which CharacterOfVirtualKey consults before it falls back on a US layout. A button
 * goes through ButtonMessage, which compares it with the press remembered in the translator, and
 * MouseFlagsAfter, which needs the extra-button bits updated first. Key memory and modifiers are
 * therefore shared by the translators of a thread, while click memory and extra buttons belong to
 * one translator.
 */
#include "platform/windowing/X11Input.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace Corvel::Platform {

// The header repeats these mask values so that it needs no X header. The code below tests with the
// X names while callers may build a state from the X11State ones, so a difference has to stop the
// build.
static_assert(X11State::kShift == ShiftMask && X11State::kControl == ControlMask && X11State::kMod1 == Mod1Mask &&
              X11State::kMod4 == Mod4Mask && X11State::kButton1 == Button1Mask && X11State::kButton2 == Button2Mask &&
              X11State::kButton3 == Button3Mask);

namespace {

thread_local unsigned t_modifiers = 0;
// Translate does not touch this; it changes only through SetThreadPointerState.
thread_local CPointerState t_pointer;
// The last key press translated on this thread and the character the layout gave it.
thread_local unsigned t_lastPressedKey = 0;
// Holds the masked Shift bit, not a bool, so readers compare it with 0.
thread_local unsigned t_lastPressedShift = 0;
// A 0 here beside a matching key is an answer too: the key typed nothing, and the US layout is not
// asked.
thread_local char32_t t_lastPressedCharacter = 0;

struct CKeysymEntry {
    std::uint32_t keysym;
    unsigned virtualKey;
};

// Keysyms that do not fall into a consecutive run; VirtualKeyFromKeysym handles the runs by
// arithmetic. Left and right Shift, Control and Alt share one key, as do the keypad's navigation
// keys and the main ones, so later code cannot tell them apart. Only Super keeps its sides
// separate.
constexpr CKeysymEntry kKeysymTable[] = {
    {XK_BackSpace, VirtualKeys::kBack},     {XK_Tab, VirtualKeys::kTab},
    {XK_ISO_Left_Tab, VirtualKeys::kTab},   {XK_Return, VirtualKeys::kReturn},
    {XK_KP_Enter, VirtualKeys::kReturn},    {XK_Escape, VirtualKeys::kEscape},
    {XK_space, VirtualKeys::kSpace},        {XK_KP_Space, VirtualKeys::kSpace},
    {XK_Shift_L, VirtualKeys::kShift},      {XK_Shift_R, VirtualKeys::kShift},
    {XK_Control_L, VirtualKeys::kControl},  {XK_Control_R, VirtualKeys::kControl},
    {XK_Alt_L, VirtualKeys::kMenu},         {XK_Alt_R, VirtualKeys::kMenu},
    {XK_Meta_L, VirtualKeys::kMenu},        {XK_Meta_R, VirtualKeys::kMenu},
    {XK_ISO_Level3_Shift, VirtualKeys::kMenu},
    {XK_Super_L, VirtualKeys::kLWin},       {XK_Super_R, VirtualKeys::kRWin},
    {XK_Menu, VirtualKeys::kApps},          {XK_Pause, VirtualKeys::kPause},
    {XK_Caps_Lock, VirtualKeys::kCapital},
    {XK_Prior, VirtualKeys::kPrior},        {XK_KP_Prior, VirtualKeys::kPrior},
    {XK_Next, VirtualKeys::kNext},          {XK_KP_Next, VirtualKeys::kNext},
    {XK_End, VirtualKeys::kEnd},            {XK_KP_End, VirtualKeys::kEnd},
    {XK_Home, VirtualKeys::kHome},          {XK_KP_Home, VirtualKeys::kHome},
    {XK_Left, VirtualKeys::kLeft},          {XK_KP_Left, VirtualKeys::kLeft},
    {XK_Up, VirtualKeys::kUp},              {XK_KP_Up, VirtualKeys::kUp},
    {XK_Right, VirtualKeys::kRight},        {XK_KP_Right, VirtualKeys::kRight},
    {XK_Down, VirtualKeys::kDown},          {XK_KP_Down, VirtualKeys::kDown},
    {XK_Insert, VirtualKeys::kInsert},      {XK_KP_Insert, VirtualKeys::kInsert},
    {XK_Delete, VirtualKeys::kDelete},      {XK_KP_Delete, VirtualKeys::kDelete},
    {XK_KP_Multiply, VirtualKeys::kMultiply}, {XK_KP_Add, VirtualKeys::kAdd},
    {XK_KP_Subtract, VirtualKeys::kSubtract}, {XK_KP_Decimal, VirtualKeys::kDecimal},
    {XK_KP_Divide, VirtualKeys::kDivide},
};

// Modifier bit of a modifier key, 0 for other keys.
unsigned ModifierOfVirtualKey(unsigned virtualKey)
{
    switch (virtualKey) {
    case VirtualKeys::kShift:
        return Modifiers::kShift;
    case VirtualKeys::kControl:
        return Modifiers::kControl;
    case VirtualKeys::kMenu:
        return Modifiers::kAlt;
    case VirtualKeys::kLWin:
    case VirtualKeys::kRWin:
        return Modifiers::kSuper;
    default:
        return 0;
    }
}

// Keys for which a character message comes beside the key message, as the system's own.
char32_t ControlCharacterOfVirtualKey(unsigned virtualKey)
{
    switch (virtualKey) {
    case VirtualKeys::kBack:
    case VirtualKeys::kTab:
    case VirtualKeys::kReturn:
    case VirtualKeys::kEscape:
        // The key code is returned as the character, which works because these four Win32 key
        // codes equal the ASCII control codes: 8, 9, 13 and 27.
        return virtualKey;
    default:
        return 0;
    }
}

} // namespace

// Other bits, such as the lock keys and the pointer buttons, are dropped. A state of 0x105 (button
// 1, Control, Shift) gives kShift | kControl, which is 3.
unsigned ModifiersFromX11State(unsigned x11State)
{
    unsigned modifiers = 0;
    if (x11State & ShiftMask)
        modifiers |= Modifiers::kShift;
    if (x11State & ControlMask)
        modifiers |= Modifiers::kControl;
    if (x11State & Mod1Mask)
        modifiers |= Modifiers::kAlt;
    if (x11State & Mod4Mask)
        modifiers |= Modifiers::kSuper;
    return modifiers;
}

unsigned GetThreadModifiers()
{
    return t_modifiers;
}

void SetThreadModifiers(unsigned modifiers)
{
    t_modifiers = modifiers;
}

CPointerState GetThreadPointerState()
{
    return t_pointer;
}

void SetThreadPointerState(const CPointerState& state)
{
    t_pointer = state;
}

bool IsVirtualKeyDown(unsigned virtualKey)
{
    // Keys that are no modifier have no bit and so report false even while held. Both Super keys
    // share one bit, so asking for either answers for both.
    const unsigned bit = ModifierOfVirtualKey(virtualKey);
    return bit != 0 && (t_modifiers & bit) != 0;
}

unsigned VirtualKeyFromKeysym(std::uint32_t keysym)
{
    for (const CKeysymEntry& entry : kKeysymTable)
        if (entry.keysym == keysym)
            return entry.virtualKey;
    // From here on the keysyms are consecutive, so the offset within the run carries over: XK_F5
    // gives kF1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return VirtualKeys::kF1 + (keysym - XK_F1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return VirtualKeys::kNumpad0 + (keysym - XK_KP_0);
    if (keysym >= XK_0 && keysym <= XK_9)
        return '0' + (keysym - XK_0);
    // Both letter cases end at the upper-case code, so Shift does not change the virtual key.
    if (keysym >= XK_a && keysym <= XK_z)
        return 'A' + (keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z)
        return keysym;
    // Punctuation ends here; Translate then sends no key message for it but can still send its
    // character.
    return 0;
}

char32_t CodePointFromKeysym(std::uint32_t keysym)
{
    // Latin-1 keysyms equal their code points. The gap from 0x7F to 0x9F holds control codes,
    // which type nothing.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return keysym;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return U'0' + (keysym - XK_KP_0);
    switch (keysym) {
    case XK_KP_Multiply:
        return U'*';
    case XK_KP_Add:
        return U'+';
    case XK_KP_Subtract:
        return U'-';
    case XK_KP_Decimal:
        return U'.';
    case XK_KP_Divide:
        return U'/';
    case XK_KP_Space:
        return U' ';
    default:
        break;
    }
    // Unicode keysyms; surrogates and values past the last code point type nothing.
    if ((keysym & 0xFF000000u) == 0x01000000u) {
        // The low 24 bits are the code point: 0x010020AC gives U+20AC.
        const char32_t codePoint = keysym & 0x00FFFFFFu;
        if (codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF))
            return codePoint;
    }
    return 0;
}

char32_t CharacterOfVirtualKey(unsigned virtualKey, unsigned modifiers)
{
    // Comes before the Control test, so that Control with Enter still gives 13.
    if (const char32_t control = ControlCharacterOfVirtualKey(virtualKey); control != 0)
        return control;
    if ((modifiers & Modifiers::kControl) != 0 && (modifiers & Modifiers::kAlt) == 0)
        return 0;
    const bool shift = (modifiers & Modifiers::kShift) != 0;
    // The zero test matters because 0 in t_lastPressedKey means that nothing is remembered. Shift
    // must agree with the remembered press: after a plain A, a query for A with Shift skips this
    // and gets the US 'A' below.
    if (virtualKey != 0 && virtualKey == t_lastPressedKey && shift == (t_lastPressedShift != 0))
        return t_lastPressedCharacter;
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return shift ? virtualKey : virtualKey - 'A' + 'a';
    // The string is indexed by digit, starting with the sign on 0: '2' with Shift picks index 2,
    // '@'.
    if (virtualKey >= '0' && virtualKey <= '9')
        return shift ? U")!@#$%^&*("[virtualKey - '0'] : virtualKey;
    if (virtualKey >= VirtualKeys::kNumpad0 && virtualKey <= VirtualKeys::kNumpad0 + 9)
        return U'0' + (virtualKey - VirtualKeys::kNumpad0);
    switch (virtualKey) {
    case VirtualKeys::kSpace:
        return U' ';
    case VirtualKeys::kMultiply:
        return U'*';
    case VirtualKeys::kAdd:
        return U'+';
    case VirtualKeys::kSubtract:
        return U'-';
    case VirtualKeys::kDecimal:
        return U'.';
    case VirtualKeys::kDivide:
        return U'/';
    default:
        return 0;
    }
}

unsigned CX11InputTranslator::MouseFlagsAfter(const CX11InputEvent& event) const
{
    // The X state field has no bits for buttons 8 and 9, so their held state comes from the
    // translator's own record.
    unsigned flags = m_extraButtons;
    if (event.state & Button1Mask)
        flags |= MouseFlags::kLeftButton;
    if (event.state & Button2Mask)
        flags |= MouseFlags::kMiddleButton;
    if (event.state & Button3Mask)
        flags |= MouseFlags::kRightButton;
    if (event.state & ShiftMask)
        flags |= MouseFlags::kShift;
    if (event.state & ControlMask)
        flags |= MouseFlags::kControl;
    // The state field holds the buttons before the event; the message holds them after it.
    unsigned changed = 0;
    switch (event.button) {
    case 1:
        changed = MouseFlags::kLeftButton;
        break;
    case 2:
        changed = MouseFlags::kMiddleButton;
        break;
    case 3:
        changed = MouseFlags::kRightButton;
        break;
    default:
        break;
    }
    // A left press arrives with state 0 and gains the left flag; its release arrives with 0x100
    // and loses it. Motion, wheel and extra buttons leave changed at 0.
    if (event.kind == CX11InputEvent::kButtonPress)
        flags |= changed;
    else if (event.kind == CX11InputEvent::kButtonRelease)
        flags &= ~changed;
    return flags;
}

unsigned CX11InputTranslator::ButtonMessage(const CX11InputEvent& event)
{
    // The three tables are in X button order (left, middle, right), indexed by button - 1.
    static constexpr unsigned kDown[] = {Messages::kLButtonDown, Messages::kMButtonDown, Messages::kRButtonDown};
    static constexpr unsigned kUp[] = {Messages::kLButtonUp, Messages::kMButtonUp, Messages::kRButtonUp};
    static constexpr unsigned kDouble[] = {Messages::kLButtonDblClk, Messages::kMButtonDblClk, Messages::kRButtonDblClk};
    const bool extra = event.button == 8 || event.button == 9;
    // The button must be 1 to 3, 8 or 9, or the index leaves the tables; Translate filters out the
    // others before the call.
    const unsigned index = extra ? 0 : event.button - 1;
    // A release returns before the click memory is written, so the release between two presses
    // does not spoil a double click.
    if (event.kind == CX11InputEvent::kButtonRelease)
        return extra ? Messages::kXButtonUp : kUp[index];
    // A second press of the same button, soon and near the first, is a double click; a third
    // starts over.
    const bool isDouble = !m_lastWasDoubleClick && event.button == m_lastButton &&
                          event.timeMs >= m_lastPressTime && event.timeMs - m_lastPressTime <= kDoubleClickTimeMs &&
                          std::abs(event.x - m_lastX) <= kDoubleClickDistance &&
                          std::abs(event.y - m_lastY) <= kDoubleClickDistance;
    // Stored only after the comparison above, which needs the previous press.
    m_lastButton = event.button;
    m_lastPressTime = event.timeMs;
    m_lastX = event.x;
    m_lastY = event.y;
    // Four quick presses on one spot give down, double, down, double: the third is refused because
    // this was true, and storing false then lets the fourth count.
    m_lastWasDoubleClick = isDouble;
    if (extra)
        return isDouble ? Messages::kXButtonDblClk : Messages::kXButtonDown;
    return isDouble ? kDouble[index] : kDown[index];
}

// The caller's array needs room for kMaxMessages: a key press can fill two, the key message first
// and its character second. Other events make at most one.
int CX11InputTranslator::Translate(const CX11InputEvent& event, CNativeMessage* messages)
{
    unsigned modifiers = ModifiersFromX11State(event.state);
    int count = 0;
    switch (event.kind) {
    case CX11InputEvent::kKeyPress:
    case CX11InputEvent::kKeyRelease: {
        const bool press = event.kind == CX11InputEvent::kKeyPress;
        const unsigned virtualKey = VirtualKeyFromKeysym(event.keysym);
        // The state field is the state before the event: a modifier key changes it itself.
        const unsigned own = ModifierOfVirtualKey(virtualKey);
        // Both states are kept because Alt is missing from one of them when Alt itself changes: a
        // press goes from 0 to kAlt, a release from kAlt to 0, and the OR below sees it either
        // way.
        const unsigned before = modifiers;
        modifiers = press ? (modifiers | own) : (modifiers & ~own);
        // Keys pressed or released with Alt, Alt itself included, are system keys.
        const bool system = ((before | modifiers) & Modifiers::kAlt) != 0;
        // Without a virtual key only the character may follow: a comma press sends just kChar.
        if (virtualKey != 0) {
            messages[count].message = press ? (system ? Messages::kSysKeyDown : Messages::kKeyDown)
                                            : (system ? Messages::kSysKeyUp : Messages::kKeyUp);
            messages[count].wParam = virtualKey;
            // Repeat count 1; a release also carries the previous-state and transition bits.
            messages[count].lParam = press ? 1 : (1 | (MessageLParam(1) << 30) | (MessageLParam(1) << 31));
            ++count;
        }
        if (press) {
            // The typed character wins over the keysym's, and the control characters come last, so
            // Backspace without a code point still gives 8.
            char32_t character = event.codePoint != 0 ? event.codePoint : CodePointFromKeysym(event.keysym);
            if (character == 0)
                character = ControlCharacterOfVirtualKey(virtualKey);
            // Control combinations type nothing; Alt-Gr (Control and Alt together) still types.
            const bool control = (modifiers & Modifiers::kControl) != 0 && (modifiers & Modifiers::kAlt) == 0;
            // What the layout types on this key, for the key-to-character translation; a
            // Control combination says nothing about it.
            if (own == 0) {
                // Modifier keys skip this block, so pressing Shift does not erase the remembered
                // key. A Control combination stores key 0, which forgets it.
                t_lastPressedKey = control ? 0 : virtualKey;
                t_lastPressedShift = modifiers & Modifiers::kShift;
                t_lastPressedCharacter = character <= 0x10FFFF ? character : 0;
            }
            // With Control, only codes below 0x20 pass: a looked-up 1 for Control and A is sent,
            // while the plain 'a' (0x61) taken from the keysym is not.
            if (character != 0 && character <= 0x10FFFF && (!control || character < 0x20)) {
                messages[count].message = Messages::kChar;
                messages[count].wParam = character;
                messages[count].lParam = 1;
                ++count;
            }
        }
        break;
    }
    case CX11InputEvent::kButtonPress:
    case CX11InputEvent::kButtonRelease: {
        const bool press = event.kind == CX11InputEvent::kButtonPress;
        // X reports a wheel notch as a press and a release; only the press counts, or each notch
        // would scroll twice.
        if (event.button == 4 || event.button == 5) {
            if (!press)
                break;
            const int delta = event.button == 4 ? kWheelDelta : -kWheelDelta;
            messages[count].message = Messages::kMouseWheel;
            // Narrowing to 16 bits first keeps a negative delta inside the high word: -120 becomes
            // 0xFF88 there, with the mouse flags below it.
            messages[count].wParam = (static_cast<MessageParam>(static_cast<std::uint16_t>(delta)) << 16) |
                                     MouseFlagsAfter(event);
            messages[count].lParam = MakePositionLParam(event.x, event.y);
            ++count;
            break;
        }
        const bool extra = event.button == 8 || event.button == 9;
        // Buttons such as 6 and 7 make no message, though the modifier state is still stored at
        // the end.
        if (!extra && (event.button < 1 || event.button > 3))
            break;
        if (extra) {
            const unsigned bit = event.button == 8 ? MouseFlags::kExtraButton1 : MouseFlags::kExtraButton2;
            // Has to happen before MouseFlagsAfter runs, so that the message shows the button as
            // it is after the event.
            m_extraButtons = press ? (m_extraButtons | bit) : (m_extraButtons & ~bit);
        }
        messages[count].message = ButtonMessage(event);
        messages[count].wParam = MouseFlagsAfter(event);
        // The high word names the extra button, since both share the same message numbers.
        if (extra)
            messages[count].wParam |= static_cast<MessageParam>(event.button == 8 ? 1 : 2) << 16;
        messages[count].lParam = MakePositionLParam(event.x, event.y);
        ++count;
        break;
    }
    case CX11InputEvent::kMotion:
        // A press the pointer went away from (a drag, or a move elsewhere) is no first click: a
        // quick new press back on the same spot, such as grabbing a knob again after a drag,
        // stays a plain press.
        if (std::abs(event.x - m_lastX) > kDoubleClickDistance || std::abs(event.y - m_lastY) > kDoubleClickDistance)
            m_lastButton = 0;
        // Entering the window is also reported as a move, but it does not clear the remembered
        // press.
        [[fallthrough]];
    case CX11InputEvent::kEnter:
        messages[count].message = Messages::kMouseMove;
        messages[count].wParam = MouseFlagsAfter(event);
        messages[count].lParam = MakePositionLParam(event.x, event.y);
        ++count;
        break;
    case CX11InputEvent::kLeave:
        // The parameters are not written and keep what the caller's array held.
        messages[count].message = Messages::kMouseLeave;
        ++count;
        break;
    }
    // Each case reaches this, including those that make no message, so the state is already up to
    // date when the caller delivers the messages.
    t_modifiers = modifiers;
    return count;
}

} // namespace Corvel::Platform
