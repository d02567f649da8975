/*
 * Feeds synthetic X11 input and hand-built native messages to the event forms and checks what a
 * widget would read from them. X events first pass through the translator, which turns one event
 * into zero or more messages; the form that fits the message then decodes its wParam and lParam.
 * Further tests cover key names, mouse events wrapped with offsets, and the manager that hands
 * keys to listeners by filter.
 */
#include "gui/windows/Events.h"
#include "platform/windowing/X11Input.h"

#include "support/EventWatch.h"
#include "support/X11InputEvents.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Corvel;
using namespace Corvel::GUI;
using Platform::CNativeMessage;
using Platform::CX11InputEvent;
using Platform::CX11InputTranslator;

namespace {

// What an X event looks like to a widget: the last message it translates to, decoded by the form
// that the window procedure builds for it.
struct CDecodedInput {
    unsigned message = 0;
    // Fields that a message does not fill keep these defaults: -1 marks a key code that was never
    // decoded, and "(null)" stands for a missing text, as distinct from an empty one.
    int keyCode = -1;
    int character = 0;
    std::string text = "(null)";
    int wheel = 0;
    C2DPoint position;
    bool alt = false, shift = false, ctrl = false, cmd = false;
    bool left = false, right = false, middle = false, extra = false;
};

// Translates one X event and decodes the result. An event that yields no message returns the
// defaults. The caller supplies the translator, so it decides whether anything carries over
// between events.
CDecodedInput DecodeX11(const CX11InputEvent& input, CX11InputTranslator& translator)
{
    CNativeMessage messages[CX11InputTranslator::kMaxMessages];
    const int count = translator.Translate(input, messages);
    CDecodedInput out;
    if (count == 0)
        return out;
    // Taking the last message means that a key that types text is judged by its kChar, and one
    // that types nothing by its key-down.
    const CNativeMessage& m = messages[count - 1];
    // The forms below refer to this event instead of copying it, so it has to outlive them.
    const CWin32NativeEvent native(nullptr, m.message, m.wParam, m.lParam);
    out.message = m.message;
    const auto modifiers = [&out](const auto& event) {
        out.alt = event.IsModifierKeyDown(kAltKey);
        out.shift = event.IsModifierKeyDown(kShiftKey);
        out.ctrl = event.IsModifierKeyDown(kCtrlKey);
        out.cmd = event.IsModifierKeyDown(kCmdKey);
    };
    // Tested before the range below because in the Win32 numbering the wheel message (0x20A) lies
    // between mouse move (0x200) and the extra button's double click (0x20D). In the other order,
    // wheel input would be decoded as a button event.
    if (m.message == Platform::Messages::kMouseWheel) {
        const CWin32MouseWheelEvent wheel(native);
        out.wheel = wheel.GetWheelDelta();
        modifiers(wheel);
    } else if (m.message >= Platform::Messages::kMouseMove && m.message <= Platform::Messages::kXButtonDblClk) {
        const CWin32MouseEvent mouse(native);
        out.position = mouse.GetPosition();
        out.left = mouse.IsButtonDown(kLeftButton);
        out.right = mouse.IsButtonDown(kRightButton);
        out.middle = mouse.IsButtonDown(kMiddleButton);
        out.extra = mouse.IsButtonDown(kExtraButton);
        modifiers(mouse);
    } else {
        const CWin32KeyEvent key(native);
        out.keyCode = key.GetKeyCode();
        // Without the cast, the character 0xE9 would read as -23 where char is signed and would
        // not match the table.
        out.character = static_cast<unsigned char>(key.GetCharacter());
        // A std::string must not be built from a null pointer, so a missing text is replaced by a
        // marker.
        out.text = key.GetText() ? key.GetText() : "(null)";
        modifiers(key);
    }
    return out;
}

CX11InputEvent KeyPress(std::uint32_t keysym, unsigned state = 0, char32_t codePoint = 0)
{
    return CorvelTest::X11Key(CX11InputEvent::kKeyPress, keysym, state, codePoint);
}

CX11InputEvent ButtonPress(unsigned button, int x, int y, unsigned state = 0)
{
    return CorvelTest::X11Button(CX11InputEvent::kButtonPress, button, x, y, 0, state);
}

} // namespace

TEST(GUIEvents, X11KeysDecodeToKeyCodesTextsAndModifiers)
{
    using namespace Platform::Messages;
    struct Case {
        const char* name;
        CX11InputEvent input;
        unsigned message;
        int keyCode;
        int character;
        const char* text;
        bool alt, shift, ctrl;
    };
    // Rows ending in kChar expect key code 0 and a text; the key-down rows expect character 0xFF
    // and no text. The non-BMP character does not fit in one char, so it reads 0 there and arrives
    // whole in the text. X11 reports the modifiers as they were before the event, so the Ctrl row
    // passes only Shift as state yet expects Ctrl to read down as well.
    const Case cases[] = {
        {"F13", KeyPress(XK_F13), kKeyDown, 30, 0xFF, "(null)", false, false, false},
        {"letter A: other key", KeyPress(XK_A, Platform::X11State::kShift), kChar, 0, 'A', "A", false, true, false},
        {"e acute as UTF-8", KeyPress(XK_eacute), kChar, 0, 0xE9, "\xC3\xA9", false, false, false},
        {"non-BMP whole", KeyPress(0, 0, U'\U0001F600'), kChar, 0, 0x00, "\xF0\x9F\x98\x80", false, false, false},
        {"left Super is Cmd", KeyPress(XK_Super_L), kKeyDown, 7, 0xFF, "(null)", false, false, false},
        {"Enter types CR", KeyPress(XK_Return), kChar, 0, 13, "\r", false, false, false},
        {"arrow up", KeyPress(XK_Up), kKeyDown, 9, 0xFF, "(null)", false, false, false},
        {"page down on keypad", KeyPress(XK_KP_Next), kKeyDown, 14, 0xFF, "(null)", false, false, false},
        {"Ctrl pressed with Shift held", KeyPress(XK_Control_L, Platform::X11State::kShift), kKeyDown, 8, 0xFF, "(null)", false, true, true},
        {"Alt F4", KeyPress(XK_F4, Platform::X11State::kMod1), kSysKeyDown, 21, 0xFF, "(null)", true, false, false},
        {"Ctrl Shift Z types nothing", KeyPress(XK_Z, Platform::X11State::kControl | Platform::X11State::kShift), kKeyDown, 38, 0xFF, "(null)", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new translator for each case, so nothing held from an earlier key can affect the next.
        CX11InputTranslator translator;
        const CDecodedInput d = DecodeX11(c.input, translator);
        EXPECT_EQ(d.message, c.message);
        EXPECT_EQ(d.keyCode, c.keyCode);
        EXPECT_EQ(d.character, c.character);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.alt, c.alt);
        EXPECT_EQ(d.shift, c.shift);
        EXPECT_EQ(d.ctrl, c.ctrl);
        EXPECT_FALSE(d.cmd); // Super is held in some cases, yet Cmd never reads down
    }
}

TEST(GUIEvents, X11ButtonsDecodeToPositionsButtonsAndWheelNotches)
{
    struct Case {
        const char* name;
        CX11InputEvent input;
        int wheel;
        C2DPoint position;
        bool left, right, middle, extra, shift;
    };
    // X11 reports the wheel as buttons 4 and 5, which become +1 and -1 notches. The wheel rows
    // expect the default position because DecodeX11 does not read one for them. A pressed button
    // reads down even though the X state does not include it yet. 40000 - 65536 is -25536, a
    // coordinate that comes out right only if its 16 bits are read as signed.
    const Case cases[] = {
        {"wheel away", ButtonPress(4, 1, 1), 1, {}, false, false, false, false, false},
        {"wheel towards with Shift", ButtonPress(5, 1, 1, Platform::X11State::kShift), -1, {}, false, false, false, false, true},
        {"left above and left of the window", ButtonPress(1, -5, -7), 0, {-5, -7}, true, false, false, false, false},
        {"right with middle held", ButtonPress(3, 40000 - 65536, 12, Platform::X11State::kButton2), 0, {40000 - 65536, 12}, false, true, true, false, false},
        {"second extra button alone", ButtonPress(9, 3, 4), 0, {3, 4}, false, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CX11InputTranslator translator;
        const CDecodedInput d = DecodeX11(c.input, translator);
        EXPECT_EQ(d.wheel, c.wheel);
        EXPECT_EQ(d.position, c.position);
        EXPECT_EQ(d.left, c.left);
        EXPECT_EQ(d.right, c.right);
        EXPECT_EQ(d.middle, c.middle);
        EXPECT_EQ(d.extra, c.extra);
        EXPECT_EQ(d.shift, c.shift);
    }
}

TEST(GUIEvents, WheelDeltasAreWholeNotchesTowardZero)
{
    // A notch is 120 units and the remainder is cut off toward zero: 119 and -119 both give 0, and
    // -240 gives -2.
    const struct {
        int delta;
        int notches;
    } cases[] = {{60, 0}, {-240, -2}, {119, 0}, {120, 1}, {-119, 0}, {360, 3}};
    for (const auto& c : cases) {
        // The delta travels in the upper 16 bits of wParam. Going through uint16_t first keeps the
        // sign from spreading above them: -240 becomes 0xFF10, and wParam 0xFF100000.
        const auto wParam = static_cast<Platform::MessageParam>(static_cast<std::uint16_t>(c.delta)) << 16;
        const CWin32NativeEvent native(nullptr, Platform::Messages::kMouseWheel, wParam, 0);
        EXPECT_EQ(CWin32MouseWheelEvent(native).GetWheelDelta(), c.notches) << c.delta;
    }
}

TEST(GUIEvents, FormsDecodeTheirMessages)
{
    const CWin32NativeEvent disable(nullptr, Platform::Messages::kEnable, 0, 0);
    const CWin32NativeEvent enable(nullptr, Platform::Messages::kEnable, 1, 0);
    // Only a wParam of 1 counts as enabled; 2 reads as disabled.
    const CWin32NativeEvent other(nullptr, Platform::Messages::kEnable, 2, 0);
    EXPECT_FALSE(CWin32EnableEvent(disable).IsEnabled());
    EXPECT_TRUE(CWin32EnableEvent(enable).IsEnabled());
    EXPECT_FALSE(CWin32EnableEvent(other).IsEnabled());

    // The size is packed like a position, with the width as x and the height as y.
    const CWin32NativeEvent size(nullptr, Platform::Messages::kSize, 0, Platform::MakePositionLParam(640, 480));
    EXPECT_EQ(CWin32SizeEvent(size).GetSize(), C2DSize(640, 480));

    // The creation message carries only the address of this structure, so it must stay alive while
    // the event is read. Its values come back as left 1, top 2, width 30 and height 40.
    Platform::CWindowCreateData data{1, 2, 30, 40};
    const CWin32NativeEvent create(nullptr, Platform::Messages::kCreate, 0,
                                   static_cast<Platform::MessageLParam>(reinterpret_cast<std::uintptr_t>(&data)));
    EXPECT_EQ(CWin32OpenEvent(create).GetRectangle(), C2DRectangle(1, 2, 30, 40));

    // The key sits in the upper half of lParam and the modifiers in the lower: 0x00700006 gives
    // 0x70 and 0x6.
    const CWin32NativeEvent hotKey(nullptr, Platform::Messages::kHotKey, 0, (0x70 << 16) | 0x6);
    EXPECT_EQ(CWin32HotKeyEvent(hotKey).GetVirtualKey(), 0x70);
    EXPECT_EQ(CWin32HotKeyEvent(hotKey).GetModifiers(), 0x6);

    const CWin32NativeEvent repeated(nullptr, Platform::Messages::kKeyDown, 0x41, 3);
    EXPECT_EQ(CWin32KeyEvent(repeated).GetRepeatCount(), 3);
    // Comparing addresses shows that the form hands back the very event it was built from.
    EXPECT_EQ(&CWin32KeyEvent(repeated).GetNativeEvent(), &repeated);

    // A copy starts with result 0.
    enable.SetResult(7);
    // The cast selects the constructor that takes the interface; without it, the class's own copy
    // constructor would be called.
    const CWin32NativeEvent copy(static_cast<const INativeEvent&>(enable));
    EXPECT_EQ(copy.GetResult(), 0);
    EXPECT_EQ(copy.GetWParam(), 1u);

    // This event is built from a point and flags, with no window message behind it, so its native
    // event reports message 0.
    const CDragDropMouseEvent drag(C2DPoint(3, 4), Platform::MouseFlags::kControl | Platform::MouseFlags::kAlt |
                                                       Platform::MouseFlags::kRightButton);
    EXPECT_TRUE(drag.IsModifierKeyDown(kCtrlKey));
    EXPECT_TRUE(drag.IsModifierKeyDown(kAltKey));
    EXPECT_FALSE(drag.IsModifierKeyDown(kShiftKey));
    EXPECT_TRUE(drag.IsButtonDown(kRightButton));
    EXPECT_EQ(drag.GetNativeEvent().GetMessage(), 0u);
}

TEST(GUIEvents, KeyDisplayTexts)
{
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kEnter), "Enter");
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kEscape), "Esc");
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kArrowUp), "ArrowUp");
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kPageDown), "PgDn");
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kF1), "F1");
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kF20), "F20");
    // Keys without a name give an empty string rather than null, and so does the value 99, which
    // has no name either.
    EXPECT_STREQ(Keys::GetKeyDisplayText(Keys::kOther), "");
    EXPECT_STREQ(Keys::GetKeyDisplayText(static_cast<Keys::EVirtualKey>(99)), "");
    // Native function keys count up from 112 for F1, so 131 is F20. The next one, 132, has no key
    // code of its own here and becomes kOther.
    EXPECT_EQ(Keys::FromNativeVirtualKey(131), Keys::kF20);
    EXPECT_EQ(Keys::FromNativeVirtualKey(132), Keys::kOther);
}

TEST(GUIEvents, TranslatedMouseEventsAddTheirOffsets)
{
    const CWin32NativeEvent native(nullptr, Platform::Messages::kLButtonDown, Platform::MouseFlags::kLeftButton,
                                   Platform::MakePositionLParam(5, 7));
    const CWin32MouseEvent mouse(native);
    Private::CTranslatedMouseEvent inner(mouse);
    EXPECT_EQ(inner.GetPosition(), C2DPoint(5, 7));
    inner.SetOffset(C2DPoint(-20, -30));
    // The offset is added to the wrapped position: 5 - 20 is -15 and 7 - 30 is -23.
    EXPECT_EQ(inner.GetPosition(), C2DPoint(-15, -23));
    // A copy refers to the same wrapped event with the same offset.
    Private::CTranslatedMouseEvent copy(inner);
    EXPECT_EQ(copy.GetPosition(), C2DPoint(-15, -23));
    // Offsets of a chain add up.
    inner.SetOffset(C2DPoint(-10, -20));
    // Without the cast this would be a copy of inner that refers straight to mouse; with it, the
    // new event wraps inner and the offsets stack.
    Private::CTranslatedMouseEvent chained(static_cast<const IMouseEvent&>(inner));
    chained.SetOffset(C2DPoint(-5, -5));
    // The second SetOffset on inner replaced its first, so the total is -10 - 5 for x and -20 - 5
    // for y, which gives (-10, -18).
    EXPECT_EQ(chained.GetPosition(), C2DPoint(5 - 15, 7 - 25));
    EXPECT_TRUE(chained.IsButtonDown(kLeftButton));
    // The native event is passed through both wrappers unchanged.
    EXPECT_EQ(&chained.GetNativeEvent(), &native);
}

namespace {

// Counts notifications; the commands below bind a log and its Hit method into a listener.
struct CKeyLog {
    int count = 0;
    void Hit(const IKeyEvent&) { ++count; }
};

} // namespace

TEST(GUIEvents, KeyManagerNotifiesPerFilterAndDropsEmptyProviders)
{
    const CWin32NativeEvent enterDown(nullptr, Platform::Messages::kKeyDown, Platform::VirtualKeys::kReturn, 1);
    // The character arrives as a code point, while the filter below lists it as UTF-8, so a match
    // needs the decoded text of the event.
    const CWin32NativeEvent typedE(nullptr, Platform::Messages::kChar, U'\u00E9', 1);
    const CWin32KeyEvent enter(enterDown);
    const CWin32KeyEvent character(typedE);
    const CKeyListFilter arrows("ArrowUp;ArrowDown");
    // Entries are separated by semicolons and may be key names or typed characters.
    const CKeyListFilter enterOrE("Enter;\xC3\xA9");
    const CKeyListFilter all("all");

    CKeyEventsManager manager;
    CKeyLog arrowLog, enterLog;
    Core::TArgCommand<CKeyLog, const IKeyEvent&> arrowListener(&arrowLog, &CKeyLog::Hit);
    Core::TArgCommand<CKeyLog, const IKeyEvent&> enterListener(&enterLog, &CKeyLog::Hit);

    auto& arrowProvider = manager.GetEventProvider(&arrows);
    // Asking again with the same filter returns the same provider, so listeners added through
    // either reference end up together.
    EXPECT_EQ(&manager.GetEventProvider(&arrows), &arrowProvider);
    arrowProvider.AddListener(arrowListener);
    // The manager accepts a key only if a filter in use takes it; the arrow filter does not take
    // Enter, and notifying it anyway must reach nobody.
    EXPECT_FALSE(manager.Accepts(enter));
    manager.Notify(enter);
    EXPECT_EQ(arrowLog.count, 0);

    manager.GetEventProvider(&enterOrE).AddListener(enterListener);
    EXPECT_TRUE(manager.Accepts(enter));
    EXPECT_TRUE(manager.Accepts(character));
    manager.Notify(enter);
    manager.Notify(character);
    // Enter and the typed character each match the second filter once; the arrow listener hears
    // neither.
    EXPECT_EQ(enterLog.count, 2);
    EXPECT_EQ(arrowLog.count, 0);
    EXPECT_TRUE(all.Accepts(enter));

    manager.GetEventProvider(&enterOrE).RemoveListener(&enterListener);
    EXPECT_FALSE(manager.Accepts(enter)); // the empty provider is dropped here
    // The provider is requested anew instead of through a kept reference, since the earlier one
    // has been dropped. The next Enter raises the count from 2 to 3.
    manager.GetEventProvider(&enterOrE).AddListener(enterListener);
    manager.Notify(enter);
    EXPECT_EQ(enterLog.count, 3);
    // The commands are declared after the manager and are therefore destroyed before it. Removing
    // them here leaves no provider pointing at a dead listener.
    manager.GetEventProvider(&enterOrE).RemoveListener(&enterListener);
    manager.GetEventProvider(&arrows).RemoveListener(&arrowListener);

    // A null filter takes every key.
    manager.GetEventProvider(nullptr).AddListener(arrowListener);
    EXPECT_TRUE(manager.Accepts(character));
    manager.GetEventProvider(nullptr).RemoveListener(&arrowListener);
}
