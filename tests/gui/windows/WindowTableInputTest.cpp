// The window table's pointer and keyboard services: the cursor chosen by the window under the
// pointer, hover and leave tracking, and the key-to-character translation.

#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/WindowTestSupport.h"
#include "gui/GuiTestSupport.h"

#include "graphics/Cursors.h"
#include "platform/windowing/X11Input.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace WindowTableInputTests {
namespace {

using Clock = std::chrono::steady_clock;

struct CLogged {
    WindowHandle window;
    unsigned message;
    Platform::MessageParam wParam;
    Platform::MessageLParam lParam;
    Clock::time_point when;
};

std::vector<CLogged> g_log;
unsigned g_trackFlags = 0; // what a logging window asks to track on every mouse move
unsigned g_hoverTime = 30;

// Logs what a window gets of the pointer and the keyboard and asks for tracking as widgets do.
Platform::MessageResult LoggingProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                         Platform::MessageLParam lParam)
{
    switch (message) {
    case Msg::kMouseMove:
    case Msg::kMouseHover:
    case Msg::kMouseLeave:
    case Msg::kKeyDown:
    case Msg::kSysKeyDown:
    case Msg::kChar:
        g_log.push_back(CLogged{window, message, wParam, lParam, Clock::now()});
        break;
    default:
        break;
    }
    if (message == Msg::kMouseMove && g_trackFlags != 0)
        W::TrackMouseEvent(window, g_trackFlags, g_hoverTime);
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

const char* LoggingClass() { return CorvelTest::TestWindowClass("CorvelTest::PointerAndKeyLog", &LoggingProcedure); }

WindowHandle NewChild(const char* className, WindowHandle parent, const C2DRectangle& rectangle)
{
    return W::CreateWindow(className, W::Styles::kChild | W::Styles::kVisible, rectangle, parent, nullptr);
}

int Count(unsigned message, WindowHandle window = nullptr)
{
    int count = 0;
    for (const CLogged& entry : g_log)
        count += entry.message == message && (window == nullptr || entry.window == window) ? 1 : 0;
    return count;
}

const CLogged* Find(unsigned message, WindowHandle window)
{
    for (const CLogged& entry : g_log)
        if (entry.message == message && entry.window == window)
            return &entry;
    return nullptr;
}

void Move(WindowHandle top, int x, int y) { W::InjectMouse(top, Msg::kMouseMove, C2DPoint(x, y)); }

// Serves the queue for a while in which nothing is expected to happen.
void Idle(int milliseconds) { W::RunMessagesUntil([] { return false; }, milliseconds); }

Platform::NativeCursor SystemCursor(int kind) { return Platform::GetSystemCursor(kind); }

struct CLogReset {
    CLogReset()
    {
        g_log.clear();
        g_trackFlags = 0;
    }
    ~CLogReset() { g_trackFlags = 0; }
};

class CLeaveListener : public Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

class CHoverListener : public Core::TIArgCommand<const C2DPoint&> {
public:
    void Execute(const C2DPoint& point) override { points.push_back(point); }
    std::vector<C2DPoint> points;
};

// Takes typed characters only, as a text field that leaves the keys themselves to others.
class CCharacterTarget : public IKeyboardTarget {
public:
    void OnKeyDown(const IKeyEvent& event) override { typed += event.GetText() != nullptr ? event.GetText() : "?"; }
    void OnKeyUp(const IKeyEvent&) override {}
    void OnHotKey(const IHotKeyEvent&) override {}
    bool AcceptsKey(const IKeyEvent& event) override { return event.GetKeyCode() == Keys::kCharacter; }
    void OnFocusGained(const IEvent&) override {}
    void OnFocusLost(const IEvent&) override {}
    std::string typed;
};

class CTextFieldWidget : public CWidget {
public:
    IKeyboardTarget& GetKeyboardTarget() override { return target; }
    CCharacterTarget target;
};

class CCharacterFilter : public IKeyEventFilter {
public:
    bool Accepts(const IKeyEvent& key) const override
    {
        return key.GetKeyCode() == Keys::kCharacter && key.GetText() != nullptr && std::string(key.GetText()) == "a";
    }
};

class CKeyListener : public Core::TIArgCommand<const IKeyEvent&> {
public:
    void Execute(const IKeyEvent& key) override { heard += key.GetText() != nullptr ? key.GetText() : "?"; }
    std::string heard;
};

} // namespace

// A widget with the I-beam shows it over itself and over child windows that choose no cursor of
// their own (a plain window, a widget without a cursor); a widget keeps the arrow it starts with;
// a window without a widget shows the arrow; a capture keeps the cursor where it is.
TEST(WindowTableCursor, WindowUnderThePointerAndItsParentsChooseTheCursor)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    W::SetCurrentCursor(nullptr);
    std::vector<std::pair<WindowHandle, Platform::NativeCursor>> shown;
    W::SetCursorHandler([&](WindowHandle topLevel, Platform::NativeCursor cursor) { shown.emplace_back(topLevel, cursor); });
    {
        CWidget text, bare, plainWidget;
        text.SetPosition(C2DPoint(10, 10));
        text.SetSize(C2DSize(100, 60));
        ASSERT_TRUE(text.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        const std::unique_ptr<Graphics::ICursor> beam(Graphics::CreateSystemCursor(Platform::kCursorIBeam));
        text.SetCursor(beam.get());
        // Children of the text widget: a plain window at 15-44 x 15-34 and a widget without a
        // cursor at 60-89 x 15-34 (top-level coordinates).
        ASSERT_NE(NewChild(CorvelTest::PlainWindowClass(), text.GetHandle(), C2DRectangle(5, 5, 30, 20)), nullptr);
        bare.SetPosition(C2DPoint(50, 5));
        bare.SetSize(C2DSize(30, 20));
        ASSERT_TRUE(bare.CreateInWidget(text));
        bare.SetCursor(nullptr);
        // A sibling widget that keeps its arrow, at 130-169 x 10-49.
        plainWidget.SetPosition(C2DPoint(130, 10));
        plainWidget.SetSize(C2DSize(40, 40));
        ASSERT_TRUE(plainWidget.CreateInWidget(*CWidgetAdapter::FromHandle(top)));

        const Platform::NativeCursor arrow = SystemCursor(Platform::kCursorArrow);
        const Platform::NativeCursor iBeam = SystemCursor(Platform::kCursorIBeam);
        const struct {
            int x, y;
            Platform::NativeCursor cursor;
            const char* where;
        } cases[] = {
            {5, 5, arrow, "the top-level window"},
            {12, 60, iBeam, "the text widget"},
            {20, 20, iBeam, "its plain child window"},
            {185, 90, arrow, "the top-level window again"},
            {70, 20, iBeam, "its child widget without a cursor"},
            {140, 20, arrow, "a widget with its own arrow"},
            {100, 50, iBeam, "the text widget again"},
        };
        for (const auto& c : cases) {
            Move(top, c.x, c.y);
            EXPECT_EQ(W::GetCurrentCursor(), c.cursor) << "over " << c.where;
        }
        // The cursor reached the display's side only when it changed, always for this window.
        ASSERT_EQ(shown.size(), 6u);
        for (const auto& [window, cursor] : shown)
            EXPECT_EQ(window, top);
        EXPECT_EQ(shown.back().second, iBeam);
        Move(top, 101, 51);
        EXPECT_EQ(shown.size(), 6u);

        // A capture keeps the cursor as it is wherever the pointer goes.
        W::SetCapture(text.GetHandle());
        Move(top, 150, 20);
        EXPECT_EQ(W::GetCurrentCursor(), iBeam);
        W::ReleaseCapture();
        Move(top, 150, 20);
        EXPECT_EQ(W::GetCurrentCursor(), arrow);
    }
    W::SetCursorHandler(nullptr);
    W::DestroyWindow(top);
}

// Over a hosted light widget tree, the cursor is the one of the light widget under the pointer
// from the first move onto it on.
TEST(WindowTableCursor, LightWidgetUnderThePointerChoosesTheCursor)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    {
        auto* root = new LightWidgets::CGraphicsLightWidget(new CorvelTest::CColorGraphics(1, 1, 1, C2DSize(200, 100)), 1);
        auto* text = new LightWidgets::CGraphicsLightWidget(new CorvelTest::CColorGraphics(1, 0, 0, C2DSize(50, 50)), 1);
        text->SetPosition(C2DPoint(10, 10));
        const std::unique_ptr<Graphics::ICursor> beam(Graphics::CreateSystemCursor(Platform::kCursorIBeam));
        text->SetCursor(beam.get());
        root->AddChild(text, true, nullptr);
        CLightWidgetAdapter adapter(root, true);
        ASSERT_TRUE(adapter.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        W::ProcessMessages();
        Move(top, 150, 80);
        EXPECT_EQ(W::GetCurrentCursor(), SystemCursor(Platform::kCursorArrow));
        Move(top, 20, 20);
        EXPECT_EQ(W::GetCurrentCursor(), SystemCursor(Platform::kCursorIBeam));
        Move(top, 150, 80);
        EXPECT_EQ(W::GetCurrentCursor(), SystemCursor(Platform::kCursorArrow));
    }
    W::DestroyWindow(top);
}

// Hover comes once, after the hover time with the pointer at rest, at the pointer's client
// position; moving more than the hover distance starts the wait again; leave comes once, before
// the next window hears of the pointer, and a pending hover of the window left never arrives.
TEST(WindowTableTracking, HoverOnceAfterRestingAndLeaveOnceWhenThePointerGoes)
{
    CLogReset reset;
    g_trackFlags = W::TrackFlags::kHover | W::TrackFlags::kLeave;
    const WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    const WindowHandle a = NewChild(LoggingClass(), top, C2DRectangle(0, 0, 80, 80));
    const WindowHandle b = NewChild(LoggingClass(), top, C2DRectangle(100, 0, 80, 80));

    Move(top, 10, 10);
    ASSERT_TRUE(CorvelTest::PumpUntil([&] { return Count(Msg::kMouseHover, a) == 1; }, TestSupport::kHangLimitMs));
    const CLogged* hover = Find(Msg::kMouseHover, a);
    EXPECT_GE(hover->when - Find(Msg::kMouseMove, a)->when, std::chrono::milliseconds(g_hoverTime));
    EXPECT_EQ(hover->lParam, Platform::MakePositionLParam(10, 10));
    Idle(3 * static_cast<int>(g_hoverTime));
    EXPECT_EQ(Count(Msg::kMouseHover, a), 1) << "one hover per request";

    // A move within the hover distance asks again and rests again: one more hover. A move
    // farther than that while waiting starts the wait from there.
    g_trackFlags = 0;
    // Hover is served only by the queue: nothing serves it between the request and the move, so
    // however long the machine stalls here the first request's hover cannot come before the move;
    // the pause only puts the request's due time well before the move's.
    constexpr unsigned kLongerHover = 1000;
    W::TrackMouseEvent(a, W::TrackFlags::kHover | W::TrackFlags::kLeave, kLongerHover);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const Clock::time_point moved = Clock::now();
    Move(top, 10 + W::kHoverDistance + 3, 10);
    ASSERT_TRUE(CorvelTest::PumpUntil([&] { return Count(Msg::kMouseHover, a) == 2; }, TestSupport::kHangLimitMs));
    EXPECT_GE(g_log.back().when - moved, std::chrono::milliseconds(kLongerHover));
    EXPECT_EQ(g_log.back().lParam, Platform::MakePositionLParam(10 + W::kHoverDistance + 3, 10));

    // Onto b: a hears leave once, first; its hover asked for again never comes.
    g_trackFlags = W::TrackFlags::kHover | W::TrackFlags::kLeave;
    W::TrackMouseEvent(a, W::TrackFlags::kHover, g_hoverTime);
    g_log.clear();
    Move(top, 120, 10);
    Move(top, 121, 10);
    ASSERT_GE(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].window, a);
    EXPECT_EQ(g_log[0].message, Msg::kMouseLeave);
    EXPECT_EQ(g_log[1].window, b);
    EXPECT_EQ(Count(Msg::kMouseLeave, a), 1);
    ASSERT_TRUE(CorvelTest::PumpUntil([&] { return Count(Msg::kMouseHover, b) == 1; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(Count(Msg::kMouseHover, a), 0);

    // Out of the top-level window: b hears leave and its hover, asked for again by the move
    // before, never comes; a cancelled request gives nothing.
    Move(top, 130, 10);
    W::InjectMouseExit(top);
    EXPECT_EQ(Count(Msg::kMouseLeave, b), 1);
    Idle(2 * static_cast<int>(g_hoverTime));
    EXPECT_EQ(Count(Msg::kMouseHover, b), 1) << "leaving the top-level window ends a pending hover";
    g_log.clear();
    g_trackFlags = 0;
    Move(top, 10, 10);
    W::TrackMouseEvent(a, W::TrackFlags::kHover | W::TrackFlags::kLeave, g_hoverTime);
    W::TrackMouseEvent(a, W::TrackFlags::kCancel | W::TrackFlags::kHover | W::TrackFlags::kLeave);
    Move(top, 120, 10);
    Idle(2 * static_cast<int>(g_hoverTime));
    EXPECT_EQ(Count(Msg::kMouseHover, a), 0);
    EXPECT_EQ(Count(Msg::kMouseLeave, a), 0);
    EXPECT_FALSE(W::TrackMouseEvent(nullptr, W::TrackFlags::kLeave));
    W::DestroyWindow(top);
}

// A widget hears hover (after the desktop's hover time) and leave through its providers.
TEST(WindowTableTracking, WidgetHearsHoverAndLeave)
{
    const unsigned hoverTime = W::GetHoverTime();
    W::SetHoverTime(25);
    const WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    {
        CWidget widget;
        widget.SetPosition(C2DPoint(10, 10));
        widget.SetSize(C2DSize(50, 50));
        ASSERT_TRUE(widget.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        CHoverListener hovers;
        CLeaveListener overChanges;
        widget.GetMouseHoverEventProvider().AddListener(hovers);
        widget.GetMouseOverChangedEventProvider().AddListener(overChanges);

        Move(top, 20, 30);
        EXPECT_TRUE(widget.IsMouseOver());
        ASSERT_TRUE(CorvelTest::PumpUntil([&] { return !hovers.points.empty(); }, TestSupport::kHangLimitMs));
        Idle(75);
        ASSERT_EQ(hovers.points.size(), 1u);
        EXPECT_EQ(hovers.points[0], C2DPoint(10, 20));
        const int entered = overChanges.count;
        Move(top, 150, 30);
        EXPECT_FALSE(widget.IsMouseOver());
        EXPECT_EQ(overChanges.count, entered + 1);
        widget.GetMouseHoverEventProvider().RemoveListener(&hovers);
        widget.GetMouseOverChangedEventProvider().RemoveListener(&overChanges);
    }
    W::DestroyWindow(top);
    W::SetHoverTime(hoverTime);
}

// A typed key gives exactly one character message, to the window that got the key, from the
// table's translation as from the X11 one (which the table does not translate again).
TEST(WindowTableKeys, KeyPressGivesExactlyOneCharacter)
{
    CLogReset reset;
    const WindowHandle top = CorvelTest::NewTopLevelWindow(100, 100);
    const WindowHandle field = NewChild(LoggingClass(), top, C2DRectangle(0, 0, 50, 50));
    W::SetFocus(field);
    const unsigned modifiers = Platform::GetThreadModifiers();
    const struct {
        unsigned key;
        unsigned modifiers;
        char32_t character; // 0: none
        unsigned keyMessage;
    } cases[] = {
        {'A', 0, U'a', Msg::kKeyDown},
        {'A', Platform::Modifiers::kShift, U'A', Msg::kKeyDown},
        {'1', Platform::Modifiers::kShift, U'!', Msg::kKeyDown},
        {Platform::VirtualKeys::kSpace, 0, U' ', Msg::kKeyDown},
        {Platform::VirtualKeys::kReturn, 0, 13, Msg::kKeyDown},
        {Platform::VirtualKeys::kEscape, Platform::Modifiers::kControl, 27, Msg::kKeyDown},
        {'C', Platform::Modifiers::kControl, 0, Msg::kKeyDown},
        {Platform::VirtualKeys::kF1, 0, 0, Msg::kKeyDown},
        {Platform::VirtualKeys::kLeft, 0, 0, Msg::kKeyDown},
        {'A', Platform::Modifiers::kAlt, 0, Msg::kSysKeyDown},
    };
    for (const auto& c : cases) {
        g_log.clear();
        Platform::SetThreadModifiers(c.modifiers);
        EXPECT_EQ(W::InjectKeyPress(c.key), field);
        ASSERT_FALSE(g_log.empty());
        EXPECT_EQ(g_log[0].message, c.keyMessage) << "key " << c.key;
        EXPECT_EQ(Count(Msg::kChar), c.character != 0 ? 1 : 0) << "key " << c.key;
        if (c.character != 0) {
            EXPECT_EQ(g_log.back().wParam, static_cast<Platform::MessageParam>(c.character)) << "key " << c.key;
        }
    }
    Platform::SetThreadModifiers(0);

    // The X11 translation: key and character, injected as they come, give one character too.
    Platform::CX11InputTranslator translator;
    Platform::CX11InputEvent press;
    press.kind = Platform::CX11InputEvent::kKeyPress;
    press.keysym = XK_a;
    Platform::CNativeMessage messages[Platform::CX11InputTranslator::kMaxMessages];
    g_log.clear();
    const int count = translator.Translate(press, messages);
    for (int i = 0; i < count; ++i)
        W::InjectKey(messages[i].message, static_cast<unsigned>(messages[i].wParam), messages[i].lParam);
    EXPECT_EQ(Count(Msg::kKeyDown), 1);
    ASSERT_EQ(Count(Msg::kChar), 1);
    EXPECT_EQ(g_log.back().wParam, static_cast<Platform::MessageParam>(U'a'));

    // The translation follows what the X keyboard layout typed on a key: on a layout where the
    // digit key 2 types é, the key translates to é, while other keys keep the US characters.
    press.keysym = XK_2;
    press.codePoint = U'\u00E9';
    translator.Translate(press, messages);
    EXPECT_EQ(Platform::CharacterOfVirtualKey('2', 0), U'\u00E9');
    EXPECT_EQ(Platform::CharacterOfVirtualKey('3', 0), U'3');
    press.codePoint = 0; // the US layout again, for the tests after this one
    translator.Translate(press, messages);
    EXPECT_EQ(Platform::CharacterOfVirtualKey('2', 0), U'2');
    Platform::SetThreadModifiers(modifiers);
    W::DestroyWindow(top);
}

} // namespace WindowTableInputTests

namespace WindowTableInputTests {

// A key the widget's target refuses, while it takes the key's character: the key-pressed
// listeners hear the character at once; when one takes it, the character message that follows
// is not typed into the target as well, and the key does not go on to the parent window.
TEST(WindowTableKeys, CharacterOfARefusedKeyIsHeardOnce)
{
    CLogReset reset;
    const unsigned modifiers = Platform::GetThreadModifiers();
    Platform::SetThreadModifiers(0);
    const WindowHandle top = W::CreateWindow(LoggingClass(), W::Styles::kVisible, C2DRectangle(0, 0, 100, 100), nullptr, nullptr);
    {
        CTextFieldWidget field;
        field.SetSize(C2DSize(50, 20));
        ASSERT_TRUE(field.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        W::SetFocus(field.GetHandle());
        const CCharacterFilter filter;
        CKeyListener listener;

        // Nobody listens: the target types the character once, the key goes to the parent.
        g_log.clear();
        W::InjectKeyPress('A');
        W::ProcessMessages();
        EXPECT_EQ(field.target.typed, "a");
        EXPECT_EQ(Count(Msg::kKeyDown, top), 1);

        field.GetKeyPressedEventProvider(&filter).AddListener(listener);
        g_log.clear();
        field.target.typed.clear();
        W::InjectKeyPress('A');
        W::ProcessMessages();
        EXPECT_EQ(listener.heard, "a");
        EXPECT_EQ(field.target.typed, "");
        EXPECT_EQ(Count(Msg::kKeyDown, top), 0);
        // The next key types again.
        W::InjectKeyPress('B');
        EXPECT_EQ(field.target.typed, "b");
        EXPECT_EQ(listener.heard, "a");
        field.GetKeyPressedEventProvider(&filter).RemoveListener(&listener);

        // A key the target refuses and a listener takes is heard once too.
        const CKeyListFilter f1("F1");
        CKeyListener keyListener;
        field.GetKeyPressedEventProvider(&f1).AddListener(keyListener);
        W::InjectKeyPress(Platform::VirtualKeys::kF1);
        EXPECT_EQ(keyListener.heard, "?");
        field.GetKeyPressedEventProvider(&f1).RemoveListener(&keyListener);
    }
    W::DestroyWindow(top);
    Platform::SetThreadModifiers(modifiers);
}

} // namespace WindowTableInputTests
