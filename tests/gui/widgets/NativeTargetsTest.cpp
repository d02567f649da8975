/*
 * A keyboard target decides whether a native control wants a key by sending the control's default
 * window procedure a dialog-code query and judging the codes it returns. A fake control stands in
 * for that procedure: it logs what reaches it and answers the query with fixed codes. The tests
 * compare the decision with the codes, then compare the log with the input sent through the mouse
 * and keyboard targets. Targets built with nothing behind them must turn input down.
 */
#include "gui/widgets/Targets.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;

namespace {

// A control's default window procedure: records what reaches it and answers the dialog-code
// message with its codes.
class CFakeControl : public IWindowProc {
public:
    explicit CFakeControl(Platform::MessageResult codes = 0) : m_codes(codes) {}
    void CallDefaultWindowProc(const INativeEvent& event) override
    {
        // The fields are copied, so the log stays readable after the event object is gone. The
        // reply goes back through SetResult, which works on a const event; other messages get no
        // result here.
        received.push_back({event.GetMessage(), event.GetWParam(), event.GetWindowHandle()});
        if (event.GetMessage() == Platform::Messages::kGetDlgCode)
            event.SetResult(m_codes);
    }
    struct CReceived {
        unsigned message;
        Platform::MessageParam wParam;
        WindowHandle window;
    };
    std::vector<CReceived> received;

private:
    Platform::MessageResult m_codes;
};

// Runs one key message through a fresh control and target and returns the decision. It also checks
// that asking cost exactly one message, which carried the key as wParam and the window of the key
// event.
bool Accepts(Platform::MessageResult codes, unsigned message, unsigned wParam)
{
    CFakeControl control(codes);
    CNativeKeyboardTarget target(control);
    // The address of this local serves as a distinct non-null window handle to compare with the
    // log.
    int window = 0;
    const CWin32NativeEvent native(&window, message, wParam, 1);
    const bool answer = target.AcceptsKey(CWin32KeyEvent(native));
    EXPECT_EQ(control.received.size(), 1u);
    EXPECT_EQ(control.received[0].wParam, wParam);
    EXPECT_EQ(control.received[0].window, &window);
    return answer;
}

} // namespace

TEST(NativeTargets, ControlsSayWhichKeysTheyWant)
{
    using namespace DialogCodes;
    namespace VK = Platform::VirtualKeys;
    const unsigned kDown = Platform::Messages::kKeyDown;
    // The same key can go either way, depending on the codes alone: Enter is refused for kButton
    // but accepted once kDefPushButton is added, and Tab is refused for kHasSetSel until kWantTab
    // joins it.
    const struct {
        const char* name;
        Platform::MessageResult codes;
        unsigned message, wParam;
        bool accepted;
    } cases[] = {
        {"edit: Enter", kHasSetSel, kDown, VK::kReturn, false},
        {"edit: Tab", kHasSetSel, kDown, VK::kTab, false},
        {"edit wanting Tab: Tab", kHasSetSel | kWantTab, kDown, VK::kTab, true},
        {"edit: Esc", kHasSetSel, kDown, VK::kEscape, false},
        {"edit: arrow", kHasSetSel, kDown, VK::kUp, true},
        {"edit: F5", kHasSetSel, kDown, VK::kF1 + 4, true},
        {"all keys: Esc", kWantAllKeys, kDown, VK::kEscape, true},
        {"button: Space", kButton, kDown, VK::kSpace, true},
        {"button: Enter", kButton, kDown, VK::kReturn, false},
        {"default button: Enter", kButton | kDefPushButton, kDown, VK::kReturn, true},
        {"list: arrow", kWantArrows, kDown, VK::kLeft, true},
        {"nothing: arrow", 0, kDown, VK::kDown, false},
        {"chars: character", kWantChars, Platform::Messages::kChar, 'a', true},
        {"no chars: character", 0, Platform::Messages::kChar, 'a', false},
        {"everything else: PgUp", kWantArrows | kWantTab | kWantChars, kDown, VK::kPrior, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Accepts(c.codes, c.message, c.wParam), c.accepted) << c.name;
}

TEST(NativeTargets, InputGoesToTheDefaultWindowProcedureAsReceived)
{
    CFakeControl control;
    CNativeMouseTarget mouse(control);
    CNativeKeyboardTarget keyboard(control);
    int window = 0;
    const CWin32NativeEvent press(&window, Platform::Messages::kLButtonDown, 1, Platform::MakePositionLParam(3, 4));
    const CWin32NativeEvent leave(&window, Platform::Messages::kMouseLeave, 0, 0);
    const CWin32NativeEvent key(&window, Platform::Messages::kKeyDown, 65, 1);
    const CWin32MouseEvent mouseEvent(press);
    mouse.OnLeftButtonDown(mouseEvent);
    mouse.OnLeftClick(mouseEvent);   // nothing
    mouse.OnMouseEnter(mouseEvent);  // nothing
    EXPECT_FALSE(mouse.OnMouseDrag(mouseEvent));
    mouse.OnMouseLeave(leave);
    keyboard.OnKeyDown(CWin32KeyEvent(key));
    // The leave event is reused for the focus call, so the fourth entry is checked by its window,
    // not by a focus message.
    keyboard.OnFocusLost(leave);
    // Seven calls were made and four messages arrive: the click, the enter and the drag add none.
    // ASSERT stops the test here, because the lines below index the log.
    ASSERT_EQ(control.received.size(), 4u);
    EXPECT_EQ(control.received[0].message, Platform::Messages::kLButtonDown);
    EXPECT_EQ(control.received[1].message, Platform::Messages::kMouseLeave);
    EXPECT_EQ(control.received[2].message, Platform::Messages::kKeyDown);
    EXPECT_EQ(control.received[2].wParam, 65u);
    EXPECT_EQ(control.received[3].window, &window);
}

TEST(NativeTargets, StockTargetsWithoutNextIgnoreEverything)
{
    CMouseTarget mouse;
    CKeyboardTarget keyboard;
    const CDragDropMouseEvent event(C2DPoint(0, 0), 0);
    mouse.OnLeftButtonDown(event);
    EXPECT_FALSE(mouse.OnMouseDrag(event));
    const CWin32NativeEvent native(nullptr, Platform::Messages::kKeyDown, 13, 1);
    EXPECT_FALSE(keyboard.AcceptsKey(CWin32KeyEvent(native)));
}
