// Drags from our widgets to other programs under a private Xvfb: another program of the test's own
// (a second connection whose window takes drags) answers, reads the data and says it finished, or
// refuses, or stays silent. The mouse goes into the window table as the X host would put it there.

#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/dragdrop/DragDrop.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11Clipboard.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11ForeignClient.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using CorvelTest::CX11ForeignDropTarget;

// One path holds a space and the other bytes outside ASCII, so a URI list that left either
// unescaped would fail the comparisons below.
const std::vector<std::string> kFiles{"/tmp/a b.wav", "/tmp/\xC3\xA9t\xC3\xA9.txt"};
// The literal is split after \x9F because the following e is a hex digit and would otherwise be
// read as part of the escape.
const std::string kText = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";

// Offers a file list, a text or both; logs its feedback and its end.
class CDragOutSource : public IDragDropSource {
public:
    CDragOutSource(bool files, bool text) : m_files(files), m_text(text) {}
    bool IsActiveAt(const C2DPoint&) const override { return true; }
    Graphics::I2DGraphics* GetDragImage() const override { return nullptr; }
    C2DPoint GetDragImagePosition() const override { return C2DPoint(); }
    // Compares the text of the names, not the pointers, since the caller may hold its own copy of
    // a type name.
    bool CanProvideType(const char* type) const override
    {
        return (m_files && std::string(type) == System::kClipboardFileListType) ||
               (m_text && std::string(type) == System::kClipboardTextType);
    }
    // Offering both copy and move leaves the choice to the target; the other program here answers
    // with copy.
    int BeginDrag(const IMouseEvent&) override { return kDragDropCopy | kDragDropMove; }
    bool GiveFeedback(DragDropOperation operation) override
    {
        feedback = operation;
        return false;
    }
    // Ends are appended rather than overwritten, so comparing with a one-element vector proves
    // both the result and that the drag ended exactly once.
    void EndDrag(DragDropOperation operation) override { ends.push_back(operation); }
    TypeNameIterator* CreateTypesIterator() override
    {
        // The file list goes in before the text, and the first test expects the other program to
        // hear the types in that same order.
        std::vector<std::string> types;
        if (m_files)
            types.emplace_back(System::kClipboardFileListType);
        if (m_text)
            types.emplace_back(System::kClipboardTextType);
        return NewTypeNameIterator(types);
    }
    // Any type other than text gets the file list block, so this relies on being asked only for
    // types CanProvideType accepts. Each call is counted, which is how the tests tell whether data
    // is fetched once or again for every request.
    bool SaveDataForType(IClipboard& clipboard, const char* type) const override
    {
        ++asks;
        if (std::string(type) == System::kClipboardTextType)
            return System::ClipboardUtils::SetText(clipboard, kText.c_str());
        const std::vector<char> block = MakeFileListBlock(kFiles);
        return clipboard.SetData(block.data(), static_cast<int>(block.size()), type);
    }

    // Keeps just the latest operation, and stays -1 until the first feedback arrives.
    int feedback = -1;
    std::vector<int> ends;
    // Mutable because SaveDataForType is const but still has to count.
    mutable int asks = 0;

private:
    bool m_files;
    bool m_text;
};

// Takes whatever comes, as a copy.
class CAnyTarget : public IDragDropTarget {
public:
    bool IsActiveAt(const C2DPoint&) const override { return true; }
    TypeNameIterator* BuildSupportedTypesIterator() const override
    {
        return NewTypeNameIterator({System::kClipboardFileListType, System::kClipboardTextType});
    }
    DragDropOperation DragEnter(IClipboard&, const IMouseEvent&, unsigned) override { return Log("enter"); }
    DragDropOperation DragOver(IClipboard&, const IMouseEvent&, unsigned) override { return kDragDropCopy; }
    void DragLeave() override { Log("leave"); }
    DragDropOperation QueryDrop(IClipboard&, const IMouseEvent&, unsigned) override { return kDragDropCopy; }
    DragDropOperation Drop(IClipboard&, const IMouseEvent&, unsigned) override { return Log("drop"); }
    // Holds one word and a space per logged call, so entering and leaving reads "enter leave ".
    // DragOver and QueryDrop are not logged, which keeps the string independent of how many moves
    // a test makes.
    std::string calls;

private:
    DragDropOperation Log(const char* what)
    {
        calls += std::string(what) + " ";
        return kDragDropCopy;
    }
};

// Sets up a window with a source widget and a target widget, and lets each test choose what the
// source offers and how the other program behaves. Our side talks to the server through m_x, while
// m_display is the test's separate connection for looking at the result from outside. Requests on
// different connections have no fixed order, hence the syncs and the RunUntil waits. A test calls
// UseSource and StartOther first, then PressOnSource, then moves and releases.
class X11DragOutTest : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before anything uses the server.
        if (IsSkipped())
            return;
        m_x = std::make_unique<Platform::CX11Display>(s_server->GetDisplayName().c_str());
        ASSERT_TRUE(m_x->IsOpen());
        m_host = std::make_unique<CX11WindowHost>(*m_x);
        // A bare window whose only use is to receive wake-up messages, so that a RunUntil loop
        // gets to look at its condition again.
        m_waker = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, Core::C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
        // A source widget at (10, 10) and a drop target of ours at (100, 10), both 50 x 50.
        m_top = CorvelTest::NewTopLevelWindow(200, 100);
        auto* root = CorvelTest::NewColorWidget(1, 1, 1, 200, 100);
        m_a = CorvelTest::NewColorWidget(1, 0, 0, 50, 50, 10, 10);
        m_b = CorvelTest::NewColorWidget(0, 0, 1, 50, 50, 100, 10);
        root->AddChild(m_a, true, nullptr);
        root->AddChild(m_b, true, m_a);
        m_b->AddDropTarget(&m_ours);
        m_adapter = std::make_unique<CLightWidgetAdapter>(root, true);
        ASSERT_TRUE(m_adapter->CreateInWidget(*CWidgetAdapter::FromHandle(m_top)));
        ASSERT_TRUE(m_host->Attach(m_top));
        // Handles the events that attaching caused and pushes our requests to the server, so that
        // the window is there before another connection acts on it.
        m_host->Pump();
        m_x->Sync();
    }

    // GoogleTest runs this even when SetUp skipped or failed halfway, hence the null checks. The
    // order matters: the source and target are unregistered while the widgets still stand, the
    // other program goes before the window it was told to wake, and the host goes before the
    // display it was built on.
    void TearDown() override
    {
        if (m_adapter && m_source)
            m_a->RemoveDragSource(m_source.get());
        if (m_adapter && m_b != nullptr)
            m_b->RemoveDropTarget(&m_ours);
        m_adapter.reset();
        m_other.reset();
        if (m_top != nullptr)
            W::DestroyWindow(m_top);
        if (m_waker != nullptr)
            W::DestroyWindow(m_waker);
        m_host.reset();
        m_x.reset();
        CXDisplayTest::TearDown();
    }

    // The new program is built before the assignment destroys an old one, so a test that starts
    // several has to reset m_other in between. Without a waker of its own, the program gets
    // m_waker.
    void StartOther(CX11ForeignDropTarget::CBehaviour behaviour, WindowHandle waker = nullptr)
    {
        m_other = std::make_unique<CX11ForeignDropTarget>(s_server->GetDisplayName(), kOtherX, kOtherY, 150, 80,
                                                         std::move(behaviour), waker != nullptr ? waker : m_waker);
        ASSERT_NE(m_other->GetWindow(), 0u);
    }

    // The widget is given a bare pointer while m_source owns the object. Calling this again frees
    // the previous source, so it must be removed from m_a first.
    void UseSource(bool files, bool text)
    {
        m_source = std::make_unique<CDragOutSource>(files, text);
        m_a->AddDragSource(m_source.get());
    }

    // The keys are those held during the event: the default suits a press and the moves of a drag,
    // while a release or a move before the press passes 0. The message is handled before this
    // returns, so tests check the outcome of a drop on the next line.
    void Mouse(unsigned message, const C2DPoint& point, unsigned keys = Platform::MouseFlags::kLeftButton)
    {
        W::InjectMouse(m_top, message, point, keys);
    }

    // Our window's point over the other program's window, (dx, dy) inside it.
    C2DPoint OverOther(int dx, int dy)
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // Window messages carry points relative to our window, so its place on the screen is read
        // from the server and subtracted. If our window stood at (40, 10), the point (20, 30)
        // inside the other one would be 300 + 20 - 40 = 280 and 20 + 30 - 10 = 40.
        m_x->GetGeometry(m_host->GetXWindow(m_top), x, y, width, height);
        return C2DPoint(kOtherX + dx - x, kOtherY + dy - y);
    }

    void PressOnSource()
    {
        Mouse(Msg::kMouseMove, C2DPoint(30, 30), 0);
        Mouse(Msg::kLButtonDown, C2DPoint(30, 30));
        Mouse(Msg::kMouseMove, C2DPoint(36, 30)); // beyond the threshold: the drag starts
        ASSERT_TRUE(m_adapter->GetDragDropHelper().IsDragging());
    }

    // Moves over the other program and waits for its answer to reach us.
    void MoveOverOther(int dx, int dy)
    {
        // The move sends a position, and the reply can only come in while the host runs its
        // events. Waiting for it matters because XDND allows no further position until the last
        // one is answered.
        Mouse(Msg::kMouseMove, OverOther(dx, dy));
        ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->GetDragReply().awaitingStatus; }, TestSupport::kHangLimitMs));
    }

    // Asked over the test's own connection: our connection's last requests must reach the server
    // first, or the answer may predate the owner we set or gave up.
    bool OwnsDragSelection()
    {
        m_x->Sync();
        // Any owner counts, not just our connection; on this private server nobody else is
        // expected to take the selection.
        return XGetSelectionOwner(m_display, XInternAtom(m_display, "XdndSelection", False)) != None;
    }

    // The top left corner of the other program's window on the screen. With its size of 150 x 80
    // it covers x 300 to 449 and y 20 to 99, so points handed to OverOther must stay below (150,
    // 80).
    static constexpr int kOtherX = 300;
    static constexpr int kOtherY = 20;
    std::unique_ptr<Platform::CX11Display> m_x;
    std::unique_ptr<CX11WindowHost> m_host;
    std::unique_ptr<CX11ForeignDropTarget> m_other;
    std::unique_ptr<CDragOutSource> m_source;
    std::unique_ptr<CLightWidgetAdapter> m_adapter;
    // Plain pointers into the widget tree handed to the adapter; the fixture never deletes them
    // itself.
    LightWidgets::CGraphicsLightWidget* m_a = nullptr;
    LightWidgets::CGraphicsLightWidget* m_b = nullptr;
    CAnyTarget m_ours;
    WindowHandle m_waker = nullptr;
    WindowHandle m_top = nullptr;
};

// Runs whole drags one after another in a single fixture, so each round also shows that the
// previous one left nothing behind.
TEST_F(X11DragOutTest, DataDroppedOnAnotherProgramArrivesInItsTypes)
{
    // A file list is announced under one X type, but a text under three, so offering both makes 1
    // + 3 = 4.
    const struct {
        const char* name;
        bool files;
        bool text;
        const char* readAs;
        const char* enter; // the types the program heard of
        int version = 5;
    } cases[] = {
        {"a file list", true, false, "text/uri-list", "enter v5 text/uri-list "},
        // An older program: its end says nothing of success, its last answer counts.
        {"a file list to a program of version 4", true, false, "text/uri-list", "enter v4 text/uri-list ", 4},
        // Four types: more than a message holds, so they go as a list.
        {"a file list and a text", true, true, "UTF8_STRING",
         "enter v5 text/uri-list UTF8_STRING text/plain;charset=utf-8 text/plain "},
        {"a text", false, true, "text/plain;charset=utf-8", "enter v5 UTF8_STRING text/plain;charset=utf-8 text/plain "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseSource(c.files, c.text);
        // The behaviour's values are, in order: whether the program accepts, whether it says it
        // finished, the type it reads and its protocol version.
        StartOther({true, true, c.readAs, c.version});
        PressOnSource();
        MoveOverOther(20, 30);
        MoveOverOther(22, 30);
        EXPECT_EQ(m_source->feedback, kDragDropCopy); // the program's answer reached the source
        EXPECT_TRUE(OwnsDragSelection());

        Mouse(Msg::kLButtonUp, OverOther(22, 30), 0);
        EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropCopy});
        const std::vector<std::string> log = m_other->GetLog();
        // Two moves give an enter and two positions, and then come the drop and one entry after
        // it, which makes five. The drop is looked up from the end so that additional positions
        // would not shift it.
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[0], c.enter);
        // 300 + 20 = 320 and 20 + 30 = 50, wherever our own window stands.
        EXPECT_EQ(log[1], "position 320,50 XdndActionCopy"); // the point on the screen
        EXPECT_EQ(log[log.size() - 2], "drop");
        if (std::string(c.readAs) == "text/uri-list") {
            // The space becomes %20, the bytes C3 A9 become %C3%A9, and every path ends with CR
            // LF, the last one too.
            EXPECT_EQ(m_other->GetData(), "file:///tmp/a%20b.wav\r\nfile:///tmp/%C3%A9t%C3%A9.txt\r\n");
            EXPECT_EQ(Platform::DecodeFileUriList(m_other->GetData()), kFiles);
        } else {
            EXPECT_EQ(m_other->GetData(), kText);
        }
        EXPECT_FALSE(OwnsDragSelection()); // given up once the drag ended
        // With both types on offer this gives 2 although the program reads only the text: every
        // offered type is fetched from the source, not just the one wanted.
        EXPECT_EQ(m_source->asks, (c.files ? 1 : 0) + (c.text ? 1 : 0)); // once per type, served from then on
        EXPECT_EQ(m_ours.calls, "");
        // Must come before the next UseSource, which frees this source while the widget would
        // still point to it.
        m_a->RemoveDragSource(m_source.get());
        // Clears the spot on the screen before the next round puts a new window there.
        m_other.reset();
    }
}

TEST_F(X11DragOutTest, RefusingProgramGetsLeaveAndNoDrop)
{
    UseSource(true, false);
    StartOther({false, true});
    PressOnSource();
    MoveOverOther(20, 30);
    MoveOverOther(22, 30);
    EXPECT_EQ(m_source->feedback, kDragDropNone);
    Mouse(Msg::kLButtonUp, OverOther(22, 30), 0);
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
    // The end reaches our source at once, but the leave has to travel to the other program and be
    // logged there, so it is waited for. Only after that does the missing drop mean anything.
    ASSERT_TRUE(m_host->RunUntil([&] { return m_other->HasLogged("leave"); }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(m_other->HasLogged("drop"));
    EXPECT_EQ(m_other->GetData(), "");
}

TEST_F(X11DragOutTest, NoPositionsGoWhereTheProgramSaidItNeedsNone)
{
    UseSource(true, false);
    CX11ForeignDropTarget::CBehaviour quiet;
    quiet.quiet = true;
    StartOther(quiet);
    PressOnSource();
    MoveOverOther(20, 30);
    for (const C2DPoint& point : {OverOther(40, 30), OverOther(100, 60)}) {
        // Uses Mouse rather than MoveOverOther: the flag is read before any reply could be
        // handled, so a position sent by this move would still show as waiting.
        Mouse(Msg::kMouseMove, point);
        EXPECT_FALSE(m_x->GetDragReply().awaitingStatus) << "a position went out";
    }
    Mouse(Msg::kLButtonUp, OverOther(100, 60), 0);
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropCopy});
    const std::vector<std::string> log = m_other->GetLog();
    // rfind with position 0 tests for a prefix. The one line counted comes from MoveOverOther,
    // before the program said it needs no more.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("position", 0) == 0; }), 1);
    EXPECT_EQ(Platform::DecodeFileUriList(m_other->GetData()), kFiles);
}

TEST_F(X11DragOutTest, MessagesGoToTheProxyTheWindowNames)
{
    // The proxy is the test's own window: what reaches the test's connection went there.
    const Window proxy = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    // XDND has the proxy window carry the same property pointing to itself, so that a stale proxy
    // id can be told from a live one. Xlib takes format 32 data as longs, which is what a Window
    // is.
    XChangeProperty(m_display, proxy, XInternAtom(m_display, "XdndProxy", False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&proxy), 1);
    // The property must be on the server before our other connection looks for it.
    XSync(m_display, False);
    UseSource(true, false);
    CX11ForeignDropTarget::CBehaviour proxied;
    proxied.proxy = proxy;
    StartOther(proxied);
    PressOnSource();
    // Not MoveOverOther: the messages go to the test's window, which sends no status, so waiting
    // for one would run into the limit.
    Mouse(Msg::kMouseMove, OverOther(20, 30));
    XEvent enter{};
    bool arrived = false;
    // XCheckTypedEvent takes the event off the queue, so the result is latched in arrived. Once it
    // is set the check is skipped, and a later message cannot overwrite the enter that is examined
    // below.
    EXPECT_TRUE(m_host->RunUntil([&] { return arrived = arrived || XCheckTypedEvent(m_display, ClientMessage, &enter) != 0; }, TestSupport::kHangLimitMs));
    EXPECT_EQ(enter.xclient.message_type, XInternAtom(m_display, "XdndEnter", False));
    EXPECT_EQ(enter.xclient.window, m_other->GetWindow()); // about the window, sent to its proxy
    EXPECT_TRUE(m_other->GetLog().empty());
    // Ends the drag while the proxy still exists, as there is no answer to end it otherwise.
    W::InjectKey(Msg::kKeyDown, Platform::VirtualKeys::kEscape);
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
    XDestroyWindow(m_display, proxy);
}

TEST_F(X11DragOutTest, ProgramThatNeverFinishesEndsTheDragWithinTheWait)
{
    UseSource(true, false);
    StartOther({true, false});
    PressOnSource();
    MoveOverOther(20, 30);
    // Taken right before the release, because the whole wait for the other program happens inside
    // that one call.
    const auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    Mouse(Msg::kLButtonUp, OverOther(20, 30), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("did not say it finished"), std::string::npos);
    // It took the data, but without its word nothing counts as done: a move deletes nothing.
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
    EXPECT_TRUE(m_other->HasLogged("data"));
    // Never before the wait is over (how long after is the machine's doing).
    EXPECT_GE(waited, std::chrono::milliseconds(Platform::CX11Display::kDragFinishWaitMs));
    EXPECT_FALSE(m_adapter->GetDragDropHelper().IsDragging());
}

// Runs the test's hook on each wake-up message.
std::function<void()> g_onWake;
Platform::MessageResult HookWindowProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                            Platform::MessageLParam lParam)
{
    if (message == W::Messages::kApp && g_onWake)
        g_onWake();
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST_F(X11DragOutTest, SourceWhoseWidgetGoesDuringTheDropHearsTheEnd)
{
    UseSource(true, false);
    // The hook needs a window with its own procedure, so this one replaces m_waker as the window
    // the other program wakes.
    const WindowHandle hook = W::CreateWindow(CorvelTest::TestWindowClass("X11DragOutHook", HookWindowProcedure), 0,
                                              Core::C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    StartOther({true, false}, hook);
    // Once the other program took the data, our window goes while the drop still waits for it:
    // the source hears the end then, once.
    bool destroyed = false;
    // Captures locals by reference, so it has to be cleared before the test returns. Wake-ups can
    // come more than once and before the data was taken, hence both conditions.
    g_onWake = [&] {
        if (!destroyed && m_other->HasLogged("data")) {
            destroyed = true;
            m_adapter->Destroy();
            EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
        }
    };
    PressOnSource();
    MoveOverOther(20, 30);
    // The drop handles messages while it waits, so the hook runs, and destroys our widgets, inside
    // this call.
    Mouse(Msg::kLButtonUp, OverOther(20, 30), 0);
    g_onWake = nullptr;
    EXPECT_TRUE(destroyed);
    // Checked again after the drop has returned: its own way out must not report a second end.
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
    W::DestroyWindow(hook);
}

TEST_F(X11DragOutTest, ComingBackToOurWindowDropsOnOurWidget)
{
    UseSource(true, false);
    StartOther({true, true});
    PressOnSource();
    Mouse(Msg::kMouseMove, C2DPoint(120, 30)); // over our target first
    EXPECT_EQ(m_ours.calls, "enter ");
    MoveOverOther(20, 30);
    EXPECT_EQ(m_ours.calls, "enter leave ");
    Mouse(Msg::kMouseMove, C2DPoint(125, 30));
    // Ensures the first visit is over for the other program before the second begins, so that its
    // log shows two separate enters.
    ASSERT_TRUE(m_host->RunUntil([&] { return m_other->HasLogged("leave"); }, TestSupport::kHangLimitMs));
    MoveOverOther(30, 30); // and over the other program again: the same data, not asked anew
    Mouse(Msg::kMouseMove, C2DPoint(125, 30));
    Mouse(Msg::kLButtonUp, C2DPoint(125, 30), 0);
    // The first enter and leave come from passing over our target before the other program, the
    // second pair from the return and the next departure, and the last enter and drop from the
    // final move and release.
    EXPECT_EQ(m_ours.calls, "enter leave enter leave enter drop ");
    EXPECT_EQ(m_source->asks, 1);
    std::vector<std::string> enters;
    for (const std::string& line : m_other->GetLog())
        if (line.rfind("enter", 0) == 0)
            enters.push_back(line);
    // The vector's count constructor: two identical lines, one for each visit.
    EXPECT_EQ(enters, std::vector<std::string>(2, "enter v5 text/uri-list "));
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropCopy});
    EXPECT_FALSE(m_other->HasLogged("drop"));
    EXPECT_FALSE(OwnsDragSelection());
}

TEST_F(X11DragOutTest, EscapeOverAnotherProgramLeavesIt)
{
    UseSource(false, true);
    StartOther({true, true, "UTF8_STRING"});
    PressOnSource();
    MoveOverOther(20, 30);
    W::InjectKey(Msg::kKeyDown, Platform::VirtualKeys::kEscape);
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropNone});
    // Our source has already heard its end; the leave still has to reach the other program.
    ASSERT_TRUE(m_host->RunUntil([&] { return m_other->HasLogged("leave"); }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(m_other->HasLogged("drop"));
    EXPECT_FALSE(OwnsDragSelection());
}

TEST_F(X11DragOutTest, RealPointerDragsOntoAnotherProgram)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    UseSource(true, false);
    StartOther({true, true});
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(m_x->GetGeometry(m_host->GetXWindow(m_top), x, y, width, height));
    // The X server's own press, moves and release: the window keeps the pointer while the button
    // is down, and the release may come before the program answered the last position.
    const auto at = [](int px, int py) { return " mousemove " + std::to_string(px) + " " + std::to_string(py); };
    // xdotool runs the chained commands in order. With our window at (0, 0) they are: move to 30
    // 30, press, move to 36 30, 320 50 and 325 50, release.
    const std::string command = "DISPLAY=" + s_server->GetDisplayName() + " xdotool" + at(x + 30, y + 30) + " mousedown 1" +
                                at(x + 36, y + 30) + at(kOtherX + 20, kOtherY + 30) + at(kOtherX + 25, kOtherY + 30) +
                                " mouseup 1";
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Runs on its own thread because std::system blocks, and this thread has to keep handling the
    // events the pointer causes.
    auto run = std::async(std::launch::async, [command, done, waker = m_waker] {
        const int status = std::system(command.c_str());
        done->store(true);
        // Setting the flag does not wake the loop by itself, so a message follows it. The store
        // comes first so that the condition already holds when the loop looks again.
        W::PostMessage(waker, W::Messages::kApp, 0, 0);
        return status;
    });
    // Both parts are needed: xdotool can be done before our side has handled the release, and the
    // drag can end before xdotool returns.
    EXPECT_TRUE(m_host->RunUntil([&] { return done->load() && !m_source->ends.empty(); }, TestSupport::kHangLimitMs));
    EXPECT_EQ(run.get(), 0);
    EXPECT_EQ(m_source->ends, std::vector<int>{kDragDropCopy});
    EXPECT_EQ(Platform::DecodeFileUriList(m_other->GetData()), kFiles);
}

} // namespace
