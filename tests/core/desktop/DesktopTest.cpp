/*
 * Checks the desktop functions that stand between callers and a replaceable back end. They clean
 * up arguments, refuse undefined indexes and fill in answers before or instead of calling the back
 * end. The Desktop fixture installs a fake that records what gets through and says yes freely, so
 * a refusal must come from the functions themselves. The headless tests run on the default
 * services instead, with input state set by hand for the current thread. Both kinds depend on the
 * installed services being put back after use.
 */
#include "core/desktop/Desktop.h"
#include "platform/windowing/WindowMessages.h"
#include "platform/windowing/X11Input.h"
#include "support/NullDesktop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using Core::C2DPoint;
using Core::C2DRectangle;

// A back end that records what reaches it and answers as configured.
class CFakeDesktop : public CorvelTest::CNullDesktop {
public:
    int ShowMessage(void*, const char*, const char*, int icon) override
    {
        icons.push_back(icon);
        return System::kMessageBoxOK;
    }
    // Copies the texts, since the pointers belong to the caller, and needs message and title to be
    // non-null. The answer is given before the call returns.
    void ShowMessageBox(const System::MessageBoxInfo& info, std::function<void(int)> onAnswer) override
    {
        labels.clear();
        for (int i = 0; i < info.buttonCount; ++i)
            labels.push_back(info.buttonLabels[i]);
        message = info.message;
        title = info.title;
        onAnswer(answer);
    }
    void* GetCurrentCursor() override { return cursor; }
    void SetCursor(void* c) override
    {
        cursor = c;
        ++cursorChanges;
    }
    C2DPoint GetCursorPosition() override { return {12, 34}; }
    // The address of an array element is a distinct non-null handle for each kind. There is no
    // bounds check here: kinds outside 0 to 13 have to be stopped earlier.
    void* GetSystemCursor(int kind) override { return &cursors[kind]; }
    System::CSystemColor GetSystemColor(int kind) override
    {
        return kind == 0 ? System::CSystemColor{1, 2, 3} : System::CSystemColor{250, 251, 252};
    }
    bool IsKeyDown(int) override { return true; }
    bool IsMouseButtonDown(int) override { return true; }
    C2DPoint GetWindowPosition(void*) override { return {}; }
    bool IsWindowVisible(void*) override { return true; }
    void SetWindowOpacity(void*, float value) override { opacity = value; }
    void ClientToScreen(void*, C2DPoint&) override {}
    C2DRectangle GetVirtualScreen() override { return screen; }

    std::vector<int> icons;
    std::vector<std::string> labels;
    std::string message;
    std::string title;
    int answer = 0;
    void* cursor = nullptr;
    int cursorChanges = 0;
    char cursors[14] = {};
    // Starts outside the range 0 to 1, so a value that did not arrive is noticed.
    float opacity = -1.0f;
    C2DRectangle screen{0, 0, 1920, 1080};
};

class Desktop : public ::testing::Test {
protected:
    // The services are shared by the whole process. The earlier ones are kept and put back in
    // TearDown, while the fake still exists.
    void SetUp() override { previous = System::SetDesktopServices(&fake); }
    void TearDown() override { System::SetDesktopServices(previous); }

    CFakeDesktop fake;
    System::IDesktopServices* previous = nullptr;
    // Its address serves as a non-null window handle.
    int window = 0;
};

TEST_F(Desktop, PlainBoxesCarryTheirIcon)
{
    EXPECT_EQ(System::ShowErrorMessage(nullptr, "t", "c"), System::kMessageBoxOK);
    // Null texts are accepted and do not stop the box.
    System::ShowWarningMessage(nullptr, nullptr, nullptr);
    System::ShowInfoMessage(nullptr, "t", "c");
    EXPECT_EQ(fake.icons, (std::vector<int>{System::kMessageBoxError, System::kMessageBoxWarning,
                                            System::kMessageBoxInfo}));
}

TEST_F(Desktop, MessageBoxLabelsAreSingleLineAtMostFourAndCutTogether)
{
    System::MessageBoxInfo info;
    const char* six[] = {"Yes\nplease", "No", "Later", "Never"};
    for (int i = 0; i < 4; ++i)
        info.buttonLabels[i] = six[i];
    // A count beyond the four label slots is cut to 4. The line break in the first label becomes a
    // space.
    info.buttonCount = 6;
    System::ShowMessageBox(info, {});
    EXPECT_EQ(fake.labels, (std::vector<std::string>{"Yes please", "No", "Later", "Never"}));
    EXPECT_EQ(fake.message, "");
    EXPECT_EQ(fake.title, "");

    // 200 + 1 + 58 bytes fit the 259 of the joined text: the second label is cut there.
    const std::string longLabel(200, 'a');
    const std::string second(100, 'b');
    info.buttonLabels[0] = longLabel.c_str();
    info.buttonLabels[1] = second.c_str();
    info.buttonCount = 2;
    System::ShowMessageBox(info, {});
    ASSERT_EQ(fake.labels.size(), 2u);
    EXPECT_EQ(fake.labels[1], std::string(58, 'b'));

    // A cut never leaves half of a UTF-8 character.
    std::string accented;
    for (int i = 0; i < 200; ++i)
        accented += "\xC3\xA9";
    // 200 characters of two bytes make 400. The limit of 259 falls inside the 130th character, so
    // 129 whole ones remain, which is 258 bytes.
    info.buttonLabels[0] = accented.c_str();
    info.buttonCount = 1;
    System::ShowMessageBox(info, {});
    ASSERT_EQ(fake.labels.size(), 1u);
    EXPECT_EQ(fake.labels[0].size(), 258u);
}

TEST_F(Desktop, MessageBoxAnswersAreAButtonIndexOrMinusOne)
{
    System::MessageBoxInfo info;
    info.buttonLabels[0] = "A";
    info.buttonLabels[1] = "B";
    // Two buttons allow the answers 0 and 1; others become -1. Without buttons 0 is still valid,
    // as if there were a single one.
    const struct {
        int buttons;
        int answer;
        int expected;
    } cases[] = {{2, 1, 1}, {2, 2, -1}, {2, -1, -1}, {0, 0, 0}, {0, 1, -1}};
    for (const auto& c : cases) {
        info.buttonCount = c.buttons;
        fake.answer = c.answer;
        // No case expects -2, so a callback that is not called makes the check fail.
        int told = -2;
        System::ShowMessageBox(info, [&](int index) { told = index; });
        EXPECT_EQ(told, c.expected) << c.buttons << " buttons, answer " << c.answer;
    }
}

TEST_F(Desktop, FitToScreenMovesTheRectangleBackOnTheScreen)
{
    // A rectangle past the right or bottom edge is moved back by its own size: 1920 - 300 = 1620
    // and 1080 - 200 = 880. One past the left edge goes to 0.
    const struct {
        C2DRectangle rect;
        C2DPoint expected;
    } cases[] = {
        {{1900, 10, 300, 200}, {1620, 10}},
        {{-50, 10, 300, 200}, {0, 10}},
        {{1800, 1000, 300, 200}, {1620, 880}},
        {{100, 100, 300, 200}, {100, 100}},
        {{500, 500, 3000, 2000}, {0, 0}}, // larger than the screen: aligned with its origin
    };
    for (const auto& c : cases) {
        C2DPoint point;
        EXPECT_EQ(System::FitToScreen(point, c.rect), c.expected) << c.rect.GetX() << "," << c.rect.GetY();
    }
    // A screen may start at a negative position. The limit is then its own left edge, -1920, and
    // not 0.
    fake.screen = C2DRectangle(-1920, 0, 3840, 1080);
    C2DPoint point;
    EXPECT_EQ(System::FitToScreen(point, C2DRectangle(-2000, 0, 100, 100)), C2DPoint(-1920, 0));
}

TEST_F(Desktop, OnlyDefinedKeysButtonsAndCursorsReachThePlatform)
{
    // The fake reports any key or button as down, so a false here means that the index was
    // refused. Buttons run from 0 to 4 and cursors from 0 to 13.
    EXPECT_TRUE(System::IsKeyDown(0));
    EXPECT_FALSE(System::IsKeyDown(2)); // Cmd does not exist here
    EXPECT_FALSE(System::IsKeyDown(4));
    EXPECT_TRUE(System::IsMouseButtonDown(4));
    EXPECT_FALSE(System::IsMouseButtonDown(5));
    EXPECT_FALSE(System::IsMouseButtonDown(-1));
    EXPECT_NE(System::GetSystemCursor(13), nullptr);
    EXPECT_EQ(System::GetSystemCursor(14), nullptr);
    EXPECT_EQ(System::GetSystemCursor(-1), nullptr);
    EXPECT_EQ(System::LoadCursorFile(nullptr), nullptr);
}

TEST_F(Desktop, SetCursorChangesOnlyADifferentCursor)
{
    int cursor = 0;
    System::SetCursor(&cursor);
    // The second call asks for the cursor already in force and is not passed on, which leaves the
    // count at 1.
    System::SetCursor(&cursor);
    EXPECT_EQ(System::GetCurrentCursor(), &cursor);
    EXPECT_EQ(fake.cursorChanges, 1);
}

TEST_F(Desktop, SystemColorsByKind)
{
    System::CSystemColor color;
    EXPECT_EQ(System::GetSystemColor(color, 0).red, 1);
    for (int kind : {1, 2, 3})
        EXPECT_EQ(System::GetSystemColor(color, kind).blue, 252);
    // Filled with nines first, to show that an unknown kind overwrites the colour with zeros
    // instead of leaving it as it was.
    color = System::CSystemColor{9, 9, 9};
    System::GetSystemColor(color, 7);
    EXPECT_EQ(color.red + color.green + color.blue, 0);
}

TEST_F(Desktop, OpacityReachesThePlatformWithinRange)
{
    const struct {
        float given;
        // Values are limited to 0 to 1. NaN compares false with everything, so ordinary limits may
        // let it through; here it must come out as 1.
        float expected;
    } cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {-3.0f, 0.0f}, {7.0f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& c : cases) {
        System::SetWindowOpacity(&window, c.given);
        EXPECT_EQ(fake.opacity, c.expected) << c.given;
    }
}

TEST_F(Desktop, NullWindowsGiveEmptyAnswers)
{
    // The size starts at 5 by 5, so an untouched argument would not pass for the empty answer.
    Core::C2DSize size(5, 5);
    EXPECT_EQ(System::GetWindowSize(size, nullptr), Core::C2DSize());
    // The fake calls any window visible, so this answer is given without asking it.
    EXPECT_FALSE(System::IsWindowVisible(nullptr));
    EXPECT_TRUE(System::IsWindowVisible(&window));
    C2DPoint point;
    EXPECT_EQ(System::GetCursorPosition(point), C2DPoint(12, 34));
}

TEST(HeadlessDesktop, AnswersWithoutAWindowSystem)
{
    // Null selects the default services. That they were already installed also shows that earlier
    // tests put them back.
    ASSERT_EQ(System::SetDesktopServices(nullptr), &System::GetDesktopServices());
    EXPECT_EQ(System::ShowErrorMessage(nullptr, "headless test", "Test"), System::kMessageBoxOK);
    System::MessageBoxInfo info;
    info.buttonLabels[0] = "Go";
    info.buttonCount = 1;
    int told = -2;
    System::ShowMessageBox(info, [&](int index) { told = index; });
    // With nobody to click, the first button is taken as the answer.
    EXPECT_EQ(told, 0);
    // A kind gives the same handle each time, and different kinds give different ones, so cursors
    // can be compared by pointer.
    EXPECT_EQ(System::GetSystemCursor(13), System::GetSystemCursor(13));
    EXPECT_NE(System::GetSystemCursor(12), System::GetSystemCursor(13));
    EXPECT_FALSE(System::IsKeyDown(3));
    C2DPoint point;
    EXPECT_EQ(System::FitToScreen(point, C2DRectangle(1900, 10, 300, 200)), C2DPoint(1620, 10));
}

// Without a window system the keys, the buttons and the pointer are what the thread's last input
// messages left.
TEST(HeadlessDesktop, AnswersTheInjectedInputState)
{
    ASSERT_EQ(System::SetDesktopServices(nullptr), &System::GetDesktopServices());
    namespace Flags = Corvel::Platform::MouseFlags;
    Corvel::Platform::SetThreadModifiers(Corvel::Platform::Modifiers::kShift | Corvel::Platform::Modifiers::kAlt);
    // The right button answers to index 1 and the first extra button to index 3. Index 5 is past
    // the defined buttons and stays false.
    Corvel::Platform::SetThreadPointerState({-3, 40, Flags::kRightButton | Flags::kExtraButton1});
    const bool keys[] = {true, true, false, false};
    for (int key = 0; key < 4; ++key)
        EXPECT_EQ(System::IsKeyDown(key), keys[key]) << key;
    const bool buttons[] = {false, true, false, true, false, false};
    for (int button = 0; button < 6; ++button)
        EXPECT_EQ(System::IsMouseButtonDown(button), buttons[button]) << button;
    C2DPoint point;
    EXPECT_EQ(System::GetCursorPosition(point), C2DPoint(-3, 40));
    // The state belongs to the thread and would outlast the test, so it is cleared for whatever
    // runs next.
    Corvel::Platform::SetThreadModifiers(0);
    Corvel::Platform::SetThreadPointerState({});
    EXPECT_FALSE(System::IsKeyDown(0));
    EXPECT_FALSE(System::IsMouseButtonDown(1));
}

} // namespace
