// The message-box kit on the window table alone: its layout and picture, the answers of keys,
// clicks, the close button and the time-out, the modal run with its owner, and the desktop front
// end without a display. (The fonts are pinned for the whole program by TextWidgetTest.)

#include "core/desktop/Desktop.h"
#include "core/threads/ModalLoopLocks.h"
#include "gui/dialogs/MessageBox.h"
#include "gui/windows/WindowTable.h"
#include "gui/WindowTestSupport.h"
#include "support/LockProbe.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
namespace Answers = Corvel::GUI::MessageBoxAnswers;
namespace Keys = Corvel::Platform::VirtualKeys;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;
using Corvel::GUI::CMessageBox;
using Corvel::GUI::CMessageBoxRequest;
using Corvel::GUI::CMessageBoxTheme;

// The screen handed to the boxes in all tests but the one with hostile texts. A box without an
// owner is expected centred on it, so a box 400 wide starts at x = (1024 - 400) / 2 = 312.
const C2DSize kBoxScreen(1024, 768);

// Sets neither an owner nor a time-out; tests that need one add it to the result. The message
// holds a sentence too long for one line and a line feed, which the layout test counts on for at
// least three lines. An empty button list stands for the standard OK button.
CMessageBoxRequest BoxRequest(std::vector<std::string> buttons, int icon = 1)
{
    CMessageBoxRequest request;
    request.title = "Question";
    request.message = "The preset \"Warm Pad\" has unsaved changes. Save them before loading another preset, "
                      "or discard them?\nThis cannot be undone.";
    request.icon = icon;
    request.buttons = std::move(buttons);
    return request;
}

// Reads the window's back buffer directly, so the box must have painted first, which is why
// callers run ProcessMessages before it. The coordinates are not checked and must lie inside the
// image.
std::uint32_t BoxPixel(W::WindowHandle window, int x, int y)
{
    cairo_surface_t* buffer = W::GetBackBuffer(window);
    // Cairo may still hold drawing back; the flush brings it into the memory read below.
    cairo_surface_flush(buffer);
    const unsigned char* data = cairo_image_surface_get_data(buffer);
    // Rows are a stride apart, which may be more than four bytes times the width: with a stride of
    // 1600, pixel (3, 2) is at byte 2 * 1600 + 3 * 4 = 3212. The mask drops the top byte, so the
    // value compares with BoxRgb.
    return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(buffer) + x * 4) & 0xFFFFFF;
}

// Packs a theme colour the way BoxPixel returns one: red 0x12, green 0x34 and blue 0x56 give
// 0x123456.
std::uint32_t BoxRgb(const CMessageBoxTheme::CColor& color)
{
    return (static_cast<std::uint32_t>(color.red) << 16) | (static_cast<std::uint32_t>(color.green) << 8) | color.blue;
}

// Written where CORVEL_TEST_SNAPSHOTS points, for a developer to look at.
void BoxSnapshot(W::WindowHandle window, const char* name)
{
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    // An unset or empty variable writes nothing; once a folder is named, a failed write fails the
    // test.
    if (folder != nullptr && *folder != '\0') {
        EXPECT_TRUE(W::WriteSnapshot(window, (std::string(folder) + "/" + name + ".png").c_str()));
    }
}

// Halves round down: a width of 75 starting at x = 10 has its centre at 10 + 37 = 47. Tests aim
// their clicks here and step from here to the icon pixels they sample.
C2DPoint BoxCentre(const C2DRectangle& rectangle)
{
    return C2DPoint(rectangle.GetX() + rectangle.GetWidth() / 2, rectangle.GetY() + rectangle.GetHeight() / 2);
}

// Expects the rectangle in the box's own coordinates, with its origin at 0,0. Touching an edge
// still fits: a right edge of 320 passes in a width of 320, 321 does not.
bool FitsInBox(const C2DRectangle& inner, const C2DSize& outer)
{
    return inner.GetX() >= 0 && inner.GetY() >= 0 && inner.GetRight() <= outer.width && inner.GetBottom() <= outer.height;
}

TEST(MessageBoxTest, LaysOutWrappedTextIconAndButtonsInsideTheBox)
{
    CMessageBox box(BoxRequest({"Save", "Discard", "Cancel"}, 3), kBoxScreen);
    // Stops the test here, as every check below needs the window.
    ASSERT_NE(box.GetWindow(), nullptr);
    W::ProcessMessages(); // paints
    const Corvel::GUI::CMessageBoxLayout& layout = box.GetLayout();
    const C2DSize client = layout.clientSize;
    // The window is exactly as large as the laid-out client area, so layout coordinates serve
    // unchanged as back buffer coordinates in the pixel checks.
    EXPECT_EQ(W::GetWindowRectangle(box.GetWindow()).size, client);
    // Centred on the screen, and the focus starts on the first (default) button.
    EXPECT_EQ(W::GetWindowRectangle(box.GetWindow()).origin,
              C2DPoint((kBoxScreen.width - client.width) / 2, (kBoxScreen.height - client.height) / 2));
    EXPECT_EQ(box.GetFocusedButton(), 0);

    // The long sentence wraps, the line feed starts a line of its own, and no line is wider than
    // the text area.
    ASSERT_GE(layout.lines.size(), 3u);
    EXPECT_EQ(layout.lines.back(), "This cannot be undone.");
    EXPECT_LE(layout.text.GetWidth(), CMessageBoxTheme::kMaxTextWidth);
    // Lines are stacked without extra space between them: four lines of 18 pixels would make a
    // text area 72 high.
    EXPECT_EQ(layout.text.GetHeight(), static_cast<int>(layout.lines.size()) * layout.lineHeight);
    EXPECT_TRUE(FitsInBox(layout.text, client));
    EXPECT_TRUE(FitsInBox(layout.icon, client));
    EXPECT_GE(layout.text.GetX(), layout.icon.GetRight());
    EXPECT_LE(layout.text.GetBottom(), layout.buttonBandTop);

    // Three buttons in a row on the band, apart, right-aligned with the margin, labels in full.
    ASSERT_EQ(layout.buttons.size(), 3u);
    EXPECT_EQ(layout.buttonLabels, (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(FitsInBox(layout.buttons[i], client)) << i;
        EXPECT_GE(layout.buttons[i].GetY(), layout.buttonBandTop) << i;
        EXPECT_GE(layout.buttons[i].GetWidth(), CMessageBoxTheme::kButtonMinWidth) << i;
        if (i > 0) {
            // The gap is checked for equality, so together with the right margin below it fixes
            // the place of the whole row, given the button widths.
            EXPECT_EQ(layout.buttons[i].GetX(), layout.buttons[i - 1].GetRight() + CMessageBoxTheme::kButtonSpacing);
        }
    }
    EXPECT_EQ(layout.buttons[2].GetRight(), client.width - CMessageBoxTheme::kMargin);

    // What is drawn: the theme's background and band, the warning triangle's yellow, a button's
    // face and the default button's accent border.
    BoxSnapshot(box.GetWindow(), "message-box");
    // The samples are taken near corners that stay empty: the top right lies in the margin beside
    // the text, and the bottom left is free because the buttons are right-aligned.
    EXPECT_EQ(BoxPixel(box.GetWindow(), client.width - 3, 3), BoxRgb(CMessageBoxTheme::kBackground));
    EXPECT_EQ(BoxPixel(box.GetWindow(), 3, client.height - 3), BoxRgb(CMessageBoxTheme::kButtonBand));
    const C2DPoint icon = BoxCentre(layout.icon);
    // Left of and below the middle, the sample has to hit the triangle's own colour and not the
    // mark drawn on it.
    EXPECT_EQ(BoxPixel(box.GetWindow(), icon.x - 8, icon.y + 10), BoxRgb(CMessageBoxTheme::kWarningIcon));
    // Three pixels in from the corner is past the border and short of the label, so only the face
    // colour is there.
    EXPECT_EQ(BoxPixel(box.GetWindow(), layout.buttons[1].GetX() + 3, layout.buttons[1].GetY() + 3),
              BoxRgb(CMessageBoxTheme::kButtonFace));
    // The button's leftmost column is its border, sampled at half height to keep clear of the
    // corners. Button 0 has the accent because it is the default; button 1 below shows the plain
    // border.
    EXPECT_EQ(BoxPixel(box.GetWindow(), layout.buttons[0].GetX(), BoxCentre(layout.buttons[0]).y),
              BoxRgb(CMessageBoxTheme::kDefaultButtonBorder));
    EXPECT_EQ(BoxPixel(box.GetWindow(), layout.buttons[1].GetX(), BoxCentre(layout.buttons[1]).y),
              BoxRgb(CMessageBoxTheme::kButtonBorder));
}

TEST(MessageBoxTest, EachStyleDrawsItsIconAndOtherStylesNone)
{
    const struct {
        int style;
        const char* name;
        // Zero marks a style that has no icon and selects the other set of checks in the loop.
        std::uint32_t colour; // of the symbol's ground, left of its middle
    } cases[] = {{1, "info", BoxRgb(CMessageBoxTheme::kInfoIcon)},
                 {2, "error", BoxRgb(CMessageBoxTheme::kErrorIcon)},
                 {3, "warning", BoxRgb(CMessageBoxTheme::kWarningIcon)},
                 {0, "none", 0},
                 {7, "unknown", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMessageBox box(BoxRequest({}, c.style), kBoxScreen);
        W::ProcessMessages();
        BoxSnapshot(box.GetWindow(), (std::string("message-box-") + c.name).c_str());
        const Corvel::GUI::CMessageBoxLayout& layout = box.GetLayout();
        if (c.colour == 0) {
            EXPECT_TRUE(layout.icon.IsEmpty());
            // Without an icon no room is kept for one: the text starts right at the margin.
            EXPECT_EQ(layout.text.GetX(), CMessageBoxTheme::kMargin);
            continue;
        }
        ASSERT_FALSE(layout.icon.IsEmpty());
        const C2DPoint middle = BoxCentre(layout.icon);
        // One offset serves all three symbols, so it has to fall inside each shape and beside the
        // mark in its middle.
        EXPECT_EQ(BoxPixel(box.GetWindow(), middle.x - 9, middle.y + 8), c.colour);
    }
}

TEST(MessageBoxTest, KeysAndClicksAnswerWithTheirButton)
{
    // The number paired with a step is a key code for kKey and a button index for the two clicks;
    // kCloseCommand ignores it.
    enum EStep { kKey, kClick, kClickAway, kCloseCommand };
    struct CCase {
        const char* name;
        int buttons; // 0: the standard OK button
        std::vector<std::pair<EStep, int>> steps;
        // Zero means that the box is still unanswered after the steps.
        int answer;
    } cases[] = {
        {"Enter presses the default button", 3, {{kKey, Keys::kReturn}}, Answers::kFirstCustom},
        {"Space presses it too", 3, {{kKey, Keys::kSpace}}, Answers::kFirstCustom},
        {"right arrow moves on", 3, {{kKey, Keys::kRight}, {kKey, Keys::kReturn}}, Answers::kFirstCustom + 1},
        {"Tab moves on", 4, {{kKey, Keys::kTab}, {kKey, Keys::kTab}, {kKey, Keys::kReturn}}, Answers::kFirstCustom + 2},
        {"left arrow wraps to the last", 4, {{kKey, Keys::kLeft}, {kKey, Keys::kReturn}}, Answers::kFirstCustom + 3},
        {"Escape closes", 3, {{kKey, Keys::kEscape}}, Answers::kClosed},
        {"a click on the third button", 3, {{kClick, 2}}, Answers::kFirstCustom + 2},
        {"a press released off the button does nothing", 3, {{kClickAway, 1}}, 0},
        {"the window's close button closes", 2, {{kCloseCommand, 0}}, Answers::kClosed},
        {"the standard OK button", 0, {{kKey, Keys::kReturn}}, Answers::kOK},
        {"the standard OK button clicked", 0, {{kClick, 0}}, Answers::kOK},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> labels;
        for (int i = 0; i < c.buttons; ++i)
            labels.push_back("Button " + std::to_string(i));
        CMessageBox box(BoxRequest(labels), kBoxScreen);
        // InjectKey names no window, and this test neither opens nor runs the box, so it gives the
        // box the focus itself.
        W::SetFocus(box.GetWindow());
        for (const auto& [step, value] : c.steps) {
            // The value is looked up before the kind of step is known. A key code past the last
            // button gives an empty rectangle, which does no harm because key steps don't use it.
            const C2DRectangle button = value < static_cast<int>(box.GetLayout().buttons.size())
                                            ? box.GetLayout().buttons[static_cast<std::size_t>(value)]
                                            : C2DRectangle();
            switch (step) {
            case kKey:
                W::InjectKey(Corvel::Platform::Messages::kKeyDown, static_cast<unsigned>(value));
                break;
            case kClick:
            case kClickAway:
                W::InjectMouse(box.GetWindow(), Corvel::Platform::Messages::kLButtonDown, BoxCentre(button),
                               Corvel::Platform::MouseFlags::kLeftButton);
                // A click counts only when the release is on the button too. For kClickAway it
                // lands at (2, 2), in the box's corner and off the buttons, and the answer stays
                // 0.
                W::InjectMouse(box.GetWindow(), Corvel::Platform::Messages::kLButtonUp,
                               step == kClick ? BoxCentre(button) : C2DPoint(2, 2));
                break;
            case kCloseCommand:
                W::SendMessage(box.GetWindow(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
                break;
            }
        }
        // With four buttons, two Tabs move the focus from 0 to 1 to 2 and Enter answers
        // kFirstCustom + 2; a left arrow from 0 wraps to 3 and gives kFirstCustom + 3.
        EXPECT_EQ(box.GetAnswer(), c.answer);
        EXPECT_TRUE(W::IsWindow(box.GetWindow())) << "the modal run, not the answer, removes the box";
    }
}

TEST(MessageBoxTest, AnswersMapToTheFrontEndsButtonIndexes)
{
    // Custom answers map to the indexes 0 to 3, as a box has at most four buttons, so kFirstCustom
    // + 4 is already out of range. The standard OK counts as button 0, and closing, timing out or
    // no answer at all give -1.
    for (const auto& [answer, index] : {std::pair{Answers::kOK, 0}, std::pair{Answers::kFirstCustom, 0},
                                        std::pair{Answers::kFirstCustom + 1, 1}, std::pair{Answers::kFirstCustom + 3, 3},
                                        std::pair{Answers::kFirstCustom + 4, -1}, std::pair{Answers::kClosed, -1},
                                        std::pair{Answers::kTimedOut, -1}, std::pair{0, -1}})
        EXPECT_EQ(Corvel::GUI::ButtonIndexOfAnswer(answer), index) << answer;
}

TEST(MessageBoxTest, ModalRunDisablesTheOwnerAndGivesTheFocusBack)
{
    W::WindowHandle owner = CorvelTest::NewTopLevelWindow(600, 400);
    W::MoveWindow(owner, C2DRectangle(100, 50, 600, 400));
    W::SetActiveWindow(owner);
    // The owner has to be active and focused beforehand, or the checks at the end could not tell
    // that the run gave both back.
    W::SetFocus(owner);
    CMessageBoxRequest request = BoxRequest({"Yes", "No"});
    request.owner = owner;
    CMessageBox box(request, kBoxScreen);
    // Owned by the owner and centred on it.
    EXPECT_EQ(W::GetParent(box.GetWindow()), owner);
    const C2DRectangle placed = W::GetWindowRectangle(box.GetWindow());
    // A box 300 wide over this owner belongs at x = 100 + (600 - 300) / 2 = 250.
    EXPECT_EQ(placed.origin, C2DPoint(100 + (600 - placed.GetWidth()) / 2, 50 + (400 - placed.GetHeight()) / 2));

    bool ownerDisabled = false;
    bool boxFocused = false;
    // RunModal leaves the waiting to the function it is given, and calls it with the box already
    // up. The lambda can therefore look at the state during the run and queue its keys before it
    // waits for done.
    const int answer = box.RunModal([&](const std::function<bool()>& done, int timeoutMs) {
        ownerDisabled = !W::IsWindowEnabled(owner);
        boxFocused = W::GetFocus() == box.GetWindow() && W::GetActiveWindow() == box.GetWindow();
        W::InjectKey(Corvel::Platform::Messages::kKeyDown, Keys::kRight);
        W::InjectKey(Corvel::Platform::Messages::kKeyDown, Keys::kReturn);
        return W::RunMessagesUntil(done, timeoutMs);
    });
    EXPECT_EQ(answer, Answers::kFirstCustom + 1);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(boxFocused);
    EXPECT_TRUE(W::IsWindowEnabled(owner));
    // RunModal removes the box window itself, unlike a bare answer, which leaves it standing.
    EXPECT_FALSE(W::IsWindow(box.GetWindow()));
    EXPECT_EQ(W::GetFocus(), owner);
    EXPECT_EQ(W::GetActiveWindow(), owner);
    W::DestroyWindow(owner);
}

// Opened, a box runs no loop: the call returns with the box up and its owner waiting; the answer
// comes from the queue once a key closed the box, and an owner that goes takes the box along,
// answered as closed.
TEST(MessageBoxTest, AnOpenedBoxReturnsAtOnceAndTellsItsAnswerFromTheQueue)
{
    W::WindowHandle owner = CorvelTest::NewTopLevelWindow(600, 400);
    W::SetActiveWindow(owner);
    W::SetFocus(owner);
    CMessageBoxRequest request = BoxRequest({"Yes", "No"});
    request.owner = owner;
    int answer = 0;
    {
        CMessageBox box(request, kBoxScreen);
        // The callback writes to a local by reference, so answer is declared outside the block and
        // outlives the box.
        ASSERT_TRUE(box.Open([&](int told) { answer = told; }));
        EXPECT_FALSE(W::IsWindowEnabled(owner));
        EXPECT_EQ(W::GetFocus(), box.GetWindow());
        W::InjectKey(Corvel::Platform::Messages::kKeyDown, Keys::kRight);
        W::InjectKey(Corvel::Platform::Messages::kKeyDown, Keys::kReturn);
        // The key's handling already enables the owner, hides the box and returns the focus; only
        // the callback waits for the queue.
        EXPECT_TRUE(W::IsWindowEnabled(owner));
        EXPECT_FALSE(W::IsWindowVisible(box.GetWindow()));
        EXPECT_EQ(W::GetFocus(), owner);
        EXPECT_EQ(answer, 0) << "told from the queue, not from the key's handling";
        W::ProcessMessages();
        EXPECT_EQ(answer, Answers::kFirstCustom + 1);
    }
    {
        CMessageBox box(request, kBoxScreen);
        ASSERT_TRUE(box.Open([&](int told) { answer = told; }));
        // The variable still holds kFirstCustom + 1 from the first box, so kClosed can only come
        // from this one. The owner is gone after this and must not be destroyed again.
        W::DestroyWindow(owner);
        W::ProcessMessages();
        EXPECT_EQ(answer, Answers::kClosed);
    }
}

TEST(MessageBoxTest, WindowDestroyedUnderTheRunClosesIt)
{
    CMessageBox box(BoxRequest({"Yes"}), kBoxScreen);
    const int answer = box.RunModal([&](const std::function<bool()>& done, int timeoutMs) {
        // Nobody can answer a box whose window is gone, so the run has to notice the loss and make
        // done true.
        W::DestroyWindow(box.GetWindow());
        return W::RunMessagesUntil(done, timeoutMs);
    });
    EXPECT_EQ(answer, Answers::kClosed);
}

TEST(MessageBoxTest, ALockItsCallerNamedForModalLoopsIsFreeWhileTheBoxWaits)
{
    Corvel::System::CCriticalSection lock;
    Corvel::System::CScopedLock hold(lock);
    // Declared after the lock is taken, so it is undone first, while the lock is still held.
    const Corvel::System::CLockReleasedInModalLoops named(lock);
    CMessageBox box(BoxRequest({"Yes"}), kBoxScreen);
    bool freeMeanwhile = false;
    box.RunModal([&](const std::function<bool()>& done, int timeoutMs) {
        // The probe has to run inside the loop function, the only time at which the lock is given
        // up.
        freeMeanwhile = CorvelTest::IsFreeForOtherThreads(lock);
        W::DestroyWindow(box.GetWindow());
        return W::RunMessagesUntil(done, timeoutMs);
    });
    EXPECT_TRUE(freeMeanwhile);
    // The lock must be held again once the run returns, because the code after it still relies on
    // its scoped lock.
    EXPECT_FALSE(CorvelTest::IsFreeForOtherThreads(lock));
}

TEST(MessageBoxTest, TimeOutClosesTheBox)
{
    CMessageBoxRequest request = BoxRequest({"Retry"});
    request.timeoutSeconds = 2;
    CMessageBox box(request, kBoxScreen);
    // The timer is armed for the time-out; its firing is the timer message.
    const int delay = W::GetNextTimerDelay();
    // The constructor alone arms the timer, as the box is neither opened nor run here. Two seconds
    // are 2000 ms, and the lower bound allows for the time passed since then.
    EXPECT_GT(delay, 1900);
    EXPECT_LE(delay, 2000);
    // Sending the timer message by hand spares the test the two seconds of waiting.
    W::SendMessage(box.GetWindow(), W::Messages::kTimer, 1, 0);
    EXPECT_EQ(box.GetAnswer(), Answers::kTimedOut);
    // Minus one means that no timer is left, so the answer has stopped it. That also keeps the
    // next delay read below from being this box's.
    EXPECT_EQ(W::GetNextTimerDelay(), -1);

    // A time-out too long for a timer is still a time-out, of a day.
    request.timeoutSeconds = 2'000'000'000;
    CMessageBox patient(request, kBoxScreen);
    // Two billion seconds are 2,000,000,000,000 ms, far beyond a 32-bit integer. A day is
    // 86,400,000 ms, and the bound leaves 400 seconds of slack.
    EXPECT_GT(W::GetNextTimerDelay(), 86'000'000);
}

TEST(MessageBoxTest, LongAndHostileTextsStayInsideTheScreen)
{
    // A label of 300 bytes of two-byte characters, as the front end's cut could leave, and a
    // message with invalid UTF-8, control characters and a word longer than any line.
    std::string label;
    for (int i = 0; i < 150; ++i)
        label += "\xC3\xA9";
    CMessageBoxRequest request;
    // The bytes FF and FE never occur in valid UTF-8. The run of 3000 letters has no place to
    // break, and the 200,000 after the line feed are far more than the small screen can show.
    request.message = std::string("bad \xFF\xFE bytes\t and \x01 controls ") + std::string(3000, 'W') + "\n" +
                      std::string(200000, 'x');
    request.buttons = {label, "Two", "Three", "Four", "Five"};
    const C2DSize screen(320, 240);
    CMessageBox box(request, screen);
    W::ProcessMessages();
    BoxSnapshot(box.GetWindow(), "message-box-hostile");
    const Corvel::GUI::CMessageBoxLayout& layout = box.GetLayout();
    EXPECT_LE(layout.clientSize.width, screen.width);
    EXPECT_LE(layout.clientSize.height, screen.height);
    // Checked with an assertion since the label of button 0 is read below.
    ASSERT_EQ(layout.buttons.size(), 4u) << "the first four labels";
    for (const C2DRectangle& button : layout.buttons)
        EXPECT_TRUE(FitsInBox(button, layout.clientSize));
    // The long label is shortened on a character boundary and ends with an ellipsis.
    const std::string& shown = layout.buttonLabels[0];
    EXPECT_TRUE(utf8::is_valid(shown.begin(), shown.end()));
    EXPECT_LT(shown.size(), label.size());
    // These three bytes are the UTF-8 form of the ellipsis, so the cut label ends in one whole
    // character.
    EXPECT_EQ(shown.substr(shown.size() - 3), "\xE2\x80\xA6");
    // The lines that fit, the last ending in an ellipsis; every line valid and no wider than the box.
    ASSERT_FALSE(layout.lines.empty());
    EXPECT_LE(layout.text.GetBottom(), layout.buttonBandTop);
    EXPECT_LE(layout.text.GetRight(), layout.clientSize.width);
    for (const std::string& line : layout.lines)
        EXPECT_TRUE(utf8::is_valid(line.begin(), line.end())) << line;
    EXPECT_EQ(layout.lines.back().substr(layout.lines.back().size() - 3), "\xE2\x80\xA6");
    EXPECT_EQ(layout.lines[0].find('\x01'), std::string::npos);
    // The box still draws (cairo would stop at an invalid byte): the text shows dark pixels.
    int dark = 0;
    // Only the first line's height is scanned, which is enough to show that the line with the
    // invalid bytes was drawn.
    for (int x = layout.text.GetX(); x < layout.text.GetRight(); ++x)
        for (int y = layout.text.GetY(); y < layout.text.GetY() + layout.lineHeight; ++y)
            dark += BoxPixel(box.GetWindow(), x, y) < 0x404040 ? 1 : 0;
    EXPECT_GT(dark, 20);
}

TEST(MessageBoxTest, WithoutADisplayBoxesAreLoggedAndAnsweredAtOnce)
{
    // No back end installed: the headless one writes the box to stderr and answers its default.
    Corvel::System::MessageBoxInfo info;
    info.title = "Title";
    info.message = "Message";
    info.buttonLabels[0] = "A";
    info.buttonLabels[1] = "B";
    info.buttonCount = 2;
    // Counted before the calls, so that windows left by other tests don't matter.
    const std::size_t windows = W::CountWindows();
    testing::internal::CaptureStderr();
    // Starts at a value that is neither a button index nor the -1 for no button, so a callback
    // that never ran would show.
    int told = -2;
    Corvel::System::ShowMessageBox(info, [&](int index) { told = index; });
    // Checked without running the message queue: this front end calls back before ShowMessageBox
    // returns.
    EXPECT_EQ(told, 0);
    EXPECT_EQ(Corvel::System::ShowErrorMessage(nullptr, "Broken", "Error"), Corvel::System::kMessageBoxOK);
    // Ends the capture, so both boxes have to be shown before it; the checks below find each as
    // its title, a colon and its message.
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("Title: Message"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Error: Broken"), std::string::npos) << logged;
    EXPECT_EQ(W::CountWindows(), windows) << "no box window was made";
}

} // namespace
