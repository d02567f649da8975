/*
 * Feeds made-up X11 key, button and motion events to a translator and checks the window messages
 * that come back. Translate fills the caller's array and returns how many messages it wrote; zero
 * means the event yields nothing. The translator remembers earlier events, so the order and the
 * timestamps of the calls within a test are part of what is checked. Key state is also read
 * through free functions that take no translator. The keysym lookups are checked on their own,
 * without events.
 */
#include "platform/windowing/X11Input.h"

#include "support/X11InputEvents.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace Corvel::Platform;

using CorvelTest::X11Button;
using CorvelTest::X11Key;

TEST(X11Input, KeysymsMapToVirtualKeysAndCharacters)
{
    EXPECT_EQ(VirtualKeyFromKeysym(XK_F13), 124u);
    EXPECT_EQ(VirtualKeyFromKeysym(XK_KP_Enter), VirtualKeys::kReturn);
    EXPECT_EQ(VirtualKeyFromKeysym(XK_q), static_cast<unsigned>('Q'));
    EXPECT_EQ(VirtualKeyFromKeysym(XK_Super_R), VirtualKeys::kRWin);
    // The two lookups are independent: this letter has a character but no virtual key, while F1
    // below has no character.
    EXPECT_EQ(VirtualKeyFromKeysym(XK_eacute), 0u);
    EXPECT_EQ(CodePointFromKeysym(XK_eacute), U'\u00E9');
    // Keysyms from 0x01000000 up carry a Unicode code point in their low bits: 0x0101F600 -
    // 0x01000000 = 0x1F600.
    EXPECT_EQ(CodePointFromKeysym(0x0101F600), U'\U0001F600');
    EXPECT_EQ(CodePointFromKeysym(0x0100D800), 0u); // a surrogate types nothing
    EXPECT_EQ(CodePointFromKeysym(XK_F1), 0u);
}

TEST(X11Input, ModifierKeysChangeTheStateTheyArrivedWith)
{
    CX11InputTranslator translator;
    CNativeMessage messages[CX11InputTranslator::kMaxMessages];
    ASSERT_EQ(translator.Translate(X11Key(CX11InputEvent::kKeyPress, XK_Shift_L), messages), 1);
    EXPECT_EQ(messages[0].wParam, VirtualKeys::kShift);
    EXPECT_TRUE(IsVirtualKeyDown(VirtualKeys::kShift));
    // X reports the modifier state from before the event. This press arrives with Shift alone, yet
    // the result must include Alt; the release below arrives with both, yet must leave only Shift.
    translator.Translate(X11Key(CX11InputEvent::kKeyPress, XK_Alt_L, X11State::kShift), messages);
    EXPECT_EQ(messages[0].message, Messages::kSysKeyDown);
    EXPECT_EQ(GetThreadModifiers(), Modifiers::kShift | Modifiers::kAlt);
    translator.Translate(X11Key(CX11InputEvent::kKeyRelease, XK_Alt_L, X11State::kShift | X11State::kMod1), messages);
    EXPECT_EQ(messages[0].message, Messages::kSysKeyUp);
    EXPECT_EQ(GetThreadModifiers(), Modifiers::kShift);
    translator.Translate(X11Key(CX11InputEvent::kKeyRelease, XK_Shift_L, X11State::kShift), messages);
    EXPECT_FALSE(IsVirtualKeyDown(VirtualKeys::kShift));
}

TEST(X11Input, ControlCombinationsTypeNoCharacterButAltGrDoes)
{
    CX11InputTranslator translator;
    CNativeMessage messages[CX11InputTranslator::kMaxMessages];
    EXPECT_EQ(translator.Translate(X11Key(CX11InputEvent::kKeyPress, XK_c, X11State::kControl), messages), 1);
    // Control alone suppresses the character, but Control with Mod1 (AltGr) must let it through,
    // as the second message after the key message.
    CX11InputEvent euro = X11Key(CX11InputEvent::kKeyPress, XK_e, X11State::kControl | X11State::kMod1);
    // The expected character comes from this field, not from the keysym, which is still a plain e.
    euro.codePoint = U'\u20AC';
    ASSERT_EQ(translator.Translate(euro, messages), 2);
    EXPECT_EQ(messages[1].wParam, 0x20ACu);
    // Enter types a carriage return beside its key message.
    ASSERT_EQ(translator.Translate(X11Key(CX11InputEvent::kKeyPress, XK_Return), messages), 2);
    EXPECT_EQ(messages[1].message, Messages::kChar);
    EXPECT_EQ(messages[1].wParam, 13u);
}

TEST(X11Input, SecondPressSoonAndNearIsADoubleClickAndAThirdStartsOver)
{
    CX11InputTranslator translator;
    CNativeMessage m[CX11InputTranslator::kMaxMessages];
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 10, 10, 1000), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonDown);
    // The button's own flag is set on its press and clear on its release, although the X state
    // passed with each event says the opposite.
    EXPECT_EQ(m[0].wParam & MouseFlags::kLeftButton, MouseFlags::kLeftButton);
    translator.Translate(X11Button(CX11InputEvent::kButtonRelease, 1, 10, 10, 1100, X11State::kButton1), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonUp);
    EXPECT_EQ(m[0].wParam & MouseFlags::kLeftButton, 0u);
    // 300 ms after the first press and 2 and 1 pixels off, so still a pair.
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 12, 9, 1300), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonDblClk);
    // Only 100 ms later on the same spot, but the double click has used up the pair, so this
    // counts as a first press.
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 12, 9, 1400), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonDown);
    // Too late, too far, another button: plain presses.
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 12, 9, 2000), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonDown);
    // Just 100 ms after the last press but 18 pixels away, so distance alone decides here. The
    // press before it failed on time alone, 600 ms after its predecessor.
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 30, 9, 2100), m);
    EXPECT_EQ(m[0].message, Messages::kLButtonDown);
    // Same spot and soon enough; only the button differs.
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 3, 30, 9, 2200), m);
    EXPECT_EQ(m[0].message, Messages::kRButtonDown);
}

// Where the pointer went between two quick presses on the same spot: a tremble of the hand keeps the
// double click; a drag away and back, or a move elsewhere and back, makes the second press a plain
// one (a knob grabbed again right after a drag must not open its fine-edit box).
TEST(X11Input, APressThePointerWentAwayFromStartsNoDoubleClick)
{
    struct SCase {
        const char* name;
        int awayX, awayY;
        unsigned heldDuringMove; // X state of the move: the button still held, or not
        unsigned expected;
    };
    // The trembles stray 3 pixels at most on either axis, the real moves 30 on one.
    const SCase cases[] = {
        {"tremble while held", 13, 12, X11State::kButton1, Messages::kLButtonDblClk},
        {"tremble after the release", 7, 8, 0, Messages::kLButtonDblClk},
        {"drag away and back", 10, 40, X11State::kButton1, Messages::kLButtonDown},
        {"move away and back", 40, 10, 0, Messages::kLButtonDown},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh translator for each case, so that a press from the case before cannot pair with
        // this one.
        CX11InputTranslator translator;
        CNativeMessage m[CX11InputTranslator::kMaxMessages];
        translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 10, 10, 1000), m);
        // The state of the move also decides when the release comes: before the moves if nothing
        // is held, after them otherwise.
        const bool held = c.heldDuringMove != 0;
        if (!held)
            translator.Translate(X11Button(CX11InputEvent::kButtonRelease, 1, 10, 10, 1050, X11State::kButton1), m);
        translator.Translate(X11Button(CX11InputEvent::kMotion, 0, c.awayX, c.awayY, 1100, c.heldDuringMove), m);
        // The pointer is back within a pixel before the second press, 300 ms after the first.
        // Comparing only the two press positions would call all four cases double clicks; the trip
        // in between has to be remembered.
        translator.Translate(X11Button(CX11InputEvent::kMotion, 0, 11, 10, 1150, c.heldDuringMove), m);
        if (held)
            translator.Translate(X11Button(CX11InputEvent::kButtonRelease, 1, 11, 10, 1200, X11State::kButton1), m);
        translator.Translate(X11Button(CX11InputEvent::kButtonPress, 1, 11, 10, 1300), m);
        EXPECT_EQ(m[0].message, c.expected);
    }
}

TEST(X11Input, ExtraButtonsAreHeldUntilReleasedAndWheelReleasesMakeNothing)
{
    CX11InputTranslator translator;
    CNativeMessage m[CX11InputTranslator::kMaxMessages];
    translator.Translate(X11Button(CX11InputEvent::kButtonPress, 9, 0, 0, 10), m);
    EXPECT_EQ(m[0].message, Messages::kXButtonDown);
    // The high word tells which extra button it was: X button 9 is the second.
    EXPECT_EQ(m[0].wParam >> 16, 2u);
    // No button state is passed with this move, and X has no state mask for buttons above 5, so
    // the flag can only come from the translator's memory of the press.
    translator.Translate(X11Button(CX11InputEvent::kMotion, 0, 3, 4, 20), m);
    EXPECT_EQ(m[0].wParam, MouseFlags::kExtraButton2);
    translator.Translate(X11Button(CX11InputEvent::kButtonRelease, 9, 3, 4, 30), m);
    EXPECT_EQ(m[0].message, Messages::kXButtonUp);
    EXPECT_EQ(m[0].wParam & MouseFlags::kExtraButton2, 0u);
    // X sends a wheel step as a press and a release of a button, here 4; a message for the release
    // as well would answer one step twice.
    EXPECT_EQ(translator.Translate(X11Button(CX11InputEvent::kButtonRelease, 4, 0, 0, 40), m), 0);
    EXPECT_EQ(translator.Translate(X11Button(CX11InputEvent::kButtonPress, 6, 0, 0, 50), m), 0);
    EXPECT_EQ(translator.Translate(X11Button(CX11InputEvent::kLeave, 0, 0, 0, 60), m), 1);
    EXPECT_EQ(m[0].message, Messages::kMouseLeave);
}
