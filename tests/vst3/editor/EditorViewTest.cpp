// The editor view: platform types, the size it tells before and after the host's window, the zoom
// that the host's sizes ask for, content scaling, the snapshot, and under Xvfb the window it embeds
// in the host's window and what it leaves on the host's run loop.

#include "gui/widgets/NativeWidget.h"
#include "gui/X11HostTestSupport.h"
#include "vst3/editor/EditorTestSupport.h"
#include "vst3/VST3PlugEditor.h"
#include "vst3host/EditorFrame.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace CorvelExt::VST3Interfaces;
using CorvelExt::VST3Plugin::CVST3PlugEditor;
using Corvel::Tools::VST3Host::CPlugFrame;
using Corvel::Tools::VST3Host::CRunLoop;
using EditorTesting::CCountedUnknown;
using EditorTesting::CTestEditorGUI;

namespace {

// The view with one reference, released at the end.
struct CViewHolder {
    // The tests declare the GUI before the holder: locals are destroyed in reverse order, so the
    // view is released while the GUI it points to still exists.
    explicit CViewHolder(CTestEditorGUI& gui, FUnknown* component = nullptr) : view(new CVST3PlugEditor(&gui, component)) {}
    ~CViewHolder() { view->release(); }
    CVST3PlugEditor* view;
};

ViewRect SizeOf(CVST3PlugEditor& view)
{
    // Starts at values no real size has, so a getSize that reports success without filling the
    // rectangle shows up in the comparisons.
    ViewRect rect{-1, -1, -1, -1};
    EXPECT_EQ(view.getSize(&rect), kResultOk);
    return rect;
}

} // namespace

// The two near misses, one character longer and one shorter than the right name, would pass a
// comparison that looked at a prefix alone.
TEST(EditorView, SupportsOnlyTheX11EmbedPlatform)
{
    CTestEditorGUI gui(200, 120);
    CViewHolder holder(gui);
    EXPECT_EQ(holder.view->isPlatformTypeSupported("X11EmbedWindowID"), kResultOk);
    for (const char* type : {"HWND", "NSView", "X11EmbedWindowID2", "X11EmbedWindowI", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(holder.view->isPlatformTypeSupported(type), kInvalidArgument) << (type ? type : "null");
    // A valid address, so that the first refusal can come from the platform type alone; the next
    // call turns it round, with the right type and a null parent.
    int parent = 0;
    EXPECT_EQ(holder.view->attached(&parent, "HWND"), kInvalidArgument);
    EXPECT_EQ(holder.view->attached(nullptr, "X11EmbedWindowID"), kInvalidArgument);
    EXPECT_FALSE(holder.view->IsAttached());
}

// Asking for the size is what opens the GUI here: no host window exists yet, so the view parks it
// in an invisible top-level window.
TEST(EditorView, SizeBeforeAttachedComesFromTheGUIOpenedInAHiddenNullWindow)
{
    CTestEditorGUI gui(200, 120);
    CViewHolder holder(gui);
    const ViewRect rect = SizeOf(*holder.view);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 200);
    EXPECT_EQ(rect.bottom, 120);
    ASSERT_NE(gui.GetWindowHandle(), nullptr);
    auto* window = static_cast<Corvel::GUI::Windows::WindowHandle>(gui.GetWindowHandle());
    Corvel::GUI::Windows::WindowHandle top = Corvel::GUI::Windows::GetTopLevelWindow(window);
    EXPECT_TRUE(Corvel::GUI::WindowLinks::IsNullWindow(top));
    EXPECT_FALSE(Corvel::GUI::Windows::IsWindowVisible(top));
    // Asked again, the GUI stays where it is.
    SizeOf(*holder.view);
    // Open counts moves as well, so a count of one proves that the second question neither
    // reopened nor moved the GUI.
    EXPECT_EQ(gui.opens, 1);

    ViewRect none{};
    EXPECT_EQ(holder.view->getSize(nullptr), kResultFalse);
    // A view without a GUI has to answer the host with a failure code instead of reaching through
    // the null pointer.
    CVST3PlugEditor* withoutGUI = new CVST3PlugEditor(nullptr, nullptr);
    EXPECT_EQ(withoutGUI->getSize(&none), kResultFalse);
    EXPECT_EQ(withoutGUI->canResize(), kResultFalse);
    withoutGUI->release();
}

TEST(EditorView, HostSizesAreHeldToTheSkinsZoomSteps)
{
    struct SCase {
        int width, height;  // asked by the host
        // Despite their names these hold a width and a height: they are compared with getWidth and
        // getHeight.
        int right, bottom;  // answered
    };
    // A 200x120 skin at 100 %: the smaller ratio wins, within 70 % and 200 %.
    const SCase cases[] = {
        {200, 120, 200, 120}, {400, 240, 400, 240}, {400, 200, 333, 200}, {300, 400, 300, 180},
        {10, 10, 140, 84},    {5000, 5000, 400, 240}, {0, 0, 140, 84},
    };
    CTestEditorGUI gui(200, 120);
    CViewHolder holder(gui);
    EXPECT_EQ(holder.view->canResize(), kResultTrue);
    for (const SCase& c : cases) {
        // The offset origin shows that the constraint changes the size and leaves the top left
        // corner where the host put it.
        ViewRect rect{10, 20, 10 + c.width, 20 + c.height};
        EXPECT_EQ(holder.view->checkSizeConstraint(&rect), kResultTrue);
        EXPECT_EQ(rect.left, 10);
        EXPECT_EQ(rect.top, 20);
        EXPECT_EQ(rect.getWidth(), c.right) << c.width << "x" << c.height;
        EXPECT_EQ(rect.getHeight(), c.bottom) << c.width << "x" << c.height;
    }
    EXPECT_EQ(holder.view->checkSizeConstraint(nullptr), kInvalidArgument);

    // Rectangles wider than int32 spans, or ending past its range, are measured without overflow.
    const int32 most = std::numeric_limits<int32>::max();
    // The first is twice the int32 maximum wide, so right minus left does not fit the type. The
    // second is 10 wide and ends at the maximum, so growing it to the smallest allowed width of
    // 140 would pass the end of the range. What is asked of the answer is that its edges stay in
    // order.
    const ViewRect extremes[] = {{-most, -most, most, most}, {most - 10, most - 10, most, most}};
    for (ViewRect rect : extremes) {
        EXPECT_EQ(holder.view->checkSizeConstraint(&rect), kResultTrue);
        EXPECT_LE(rect.left, rect.right);
        EXPECT_LE(rect.top, rect.bottom);
        ViewRect asked = rect;
        EXPECT_EQ(holder.view->onSize(&asked), kResultTrue);
    }
    // The onSize calls above zoomed the GUI, so the next steps start again from a known zoom.
    gui.SetSkinZoomPercent(100.0);

    // The host's size zooms the skin.
    ViewRect larger{0, 0, 300, 180};
    EXPECT_EQ(holder.view->onSize(&larger), kResultTrue);
    // 300 of 200 and 180 of 120 are both 1.5, so neither side has to give way.
    EXPECT_NEAR(gui.GetSkinZoomPercent(), 150.0, 1e-9);
    EXPECT_EQ(SizeOf(*holder.view).right, 300);
    // The same size again changes nothing.
    gui.SetSkinZoomPercent(150.2);
    EXPECT_EQ(holder.view->onSize(&larger), kResultTrue);
    EXPECT_NEAR(gui.GetSkinZoomPercent(), 150.2, 1e-9);
}

TEST(EditorView, ContentScaleReachesTheGUIAndItsSize)
{
    CTestEditorGUI gui(200, 120);
    CViewHolder holder(gui);
    // The scale interface is asked for through the view's IPlugView side, the way a host gets at
    // it.
    auto support = TInterfacePtr<IPlugViewContentScaleSupport>::Query(static_cast<IPlugView*>(holder.view));
    ASSERT_TRUE(support);
    EXPECT_EQ(support->setContentScaleFactor(1.5f), kResultOk);
    const ViewRect rect = SizeOf(*holder.view);
    EXPECT_EQ(rect.right, 300);
    EXPECT_EQ(rect.bottom, 180);
    // NaN compares false with everything, so a plain test for zero or less would let it through,
    // and infinity is greater than zero. Both need a check of their own.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(support->setContentScaleFactor(bad), kInvalidArgument) << bad;
    // The refused factors must not have reached the GUI: it keeps the 1.5 set before them.
    EXPECT_DOUBLE_EQ(gui.GetScale(), 1.5);
}

// One reference is the test's own and one more comes with each view, so the count goes 3, 2, 1 as
// the views are released.
TEST(EditorView, EachViewHoldsTheComponentUntilItIsReleased)
{
    CTestEditorGUI gui(200, 120);
    CCountedUnknown component;
    auto* first = new CVST3PlugEditor(&gui, &component);
    auto* second = new CVST3PlugEditor(&gui, &component);
    EXPECT_EQ(component.references, 3u);
    first->release();
    EXPECT_EQ(component.references, 2u);
    second->release();
    EXPECT_EQ(component.references, 1u);
}

TEST(EditorView, SnapshotWithoutADisplayHasTheGUIsSizeAndPixels)
{
    CTestEditorGUI gui(160, 90);
    CViewHolder holder(gui);
    auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(static_cast<IPlugView*>(holder.view));
    ASSERT_TRUE(snapshot);
    const std::string path = (std::filesystem::temp_directory_path() / "editor-view-snapshot.png").string();
    ASSERT_EQ(snapshot->saveSnapshot(path.c_str()), kResultOk);
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 160);
    EXPECT_EQ(cairo_image_surface_get_height(image), 90);
    // Cairo wants a surface flushed before its pixels are read directly.
    cairo_surface_flush(image);
    // The stride is in bytes, so the row is found on the byte pointer before the cast to 32-bit
    // pixels. Row 45 and column 80 are the middle of the 160 x 90 picture.
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image) +
                                                             45 * cairo_image_surface_get_stride(image));
    EXPECT_EQ(row[80], CTestEditorGUI::kColour);
    cairo_surface_destroy(image);
    std::filesystem::remove(path);
    EXPECT_EQ(snapshot->saveSnapshot(""), kInvalidArgument);
}

TEST(EditorView, WithoutADisplayAttachedFailsAndLeavesNothingOnTheRunLoop)
{
    // Declared first and so destroyed last: the view is created, used and released with the
    // variable in this state.
    const CorvelTest::CScopedDisplayVariable noDisplay(nullptr);
    CTestEditorGUI gui(200, 120);
    CRunLoop* runLoop = CRunLoop::Create();
    CPlugFrame* frame = CPlugFrame::Create(runLoop);
    {
        // The inner block ends the view before the frame and the run loop it was given are
        // released below.
        CViewHolder holder(gui);
        EXPECT_EQ(holder.view->setFrame(frame), kResultOk);
        // Any value but null will do as the parent: it gets the call past the argument check, so
        // the answer is kResultFalse for the missing display and not kInvalidArgument.
        EXPECT_EQ(holder.view->attached(reinterpret_cast<void*>(std::uintptr_t{0x400001}), "X11EmbedWindowID"), kResultFalse);
        EXPECT_FALSE(holder.view->IsAttached());
        // Both counts are read while the view is still alive, so a failed attached has to clean up
        // by itself and not leave it to the release.
        EXPECT_EQ(runLoop->GetHandlerCount(), 0u);
        EXPECT_EQ(runLoop->GetTimerCount(), 0u);
        holder.view->setFrame(nullptr);
    }
    frame->release();
    runLoop->release();
}

// ---- under Xvfb -------------------------------------------------------------------------------

namespace {

struct SChildren {
    // Stays at -1 when the tool's output has no line with a count, so a failed command is not
    // taken for a window without children.
    int count = -1;
    std::vector<std::string> sizes; // "WxH" of each child
};

// Reads the text of xwininfo -children: the total from its "1 child:" or "0 children." line, the
// sizes from the lines that list the windows.
SChildren ReadChildren(const std::string& xwininfo)
{
    SChildren children;
    std::smatch match;
    if (std::regex_search(xwininfo, match, std::regex(R"((\d+) child(ren)?[.:])")))
        children.count = std::stoi(match[1]);
    // Takes the size out of a line such as 0x400001 (has no name): () 220x130+0+0 +0+0, here
    // 220x130. The dot does not match a line break, so a match stays within one window's line, and
    // lines without a geometry are passed over.
    const std::regex line(R"(0x[0-9a-f]+ .*\s(\d+x\d+)\+-?\d+\+-?\d+)");
    for (std::sregex_iterator it(xwininfo.begin(), xwininfo.end(), line), end; it != end; ++it)
        children.sizes.push_back((*it)[1]);
    return children;
}

// Gives a test a mapped parent window on the Xvfb server, owned by the test's own connection, with
// a run loop and a frame standing in for the host's.
class EditorViewX11 : public CorvelTest::CXDisplayTest {
protected:
    void SetUp() override
    {
        CXDisplayTest::SetUp();
        // A skip or fatal failure in the base's SetUp returns from that function alone, so it has
        // to be looked for here before the display is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before a view is attached, so that the connection the editor opens goes to the
        // test's server.
        m_displayVariable.emplace(s_server->GetDisplayName().c_str());
        m_parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 640, 480, 0, 0, 0);
        XMapWindow(m_display, m_parent);
        // The editor uses the parent's id over another connection, so the server must have created
        // the window before attached is called.
        XSync(m_display, False);
        m_runLoop = CRunLoop::Create();
        m_frame = CPlugFrame::Create(m_runLoop);
    }
    // GoogleTest calls this after a skipped or failed SetUp too, when the members may still be
    // empty; hence the checks. The frame was created with the run loop and is released before it.
    void TearDown() override
    {
        if (m_frame)
            m_frame->release();
        if (m_runLoop)
            m_runLoop->release();
        if (m_parent != 0)
            XDestroyWindow(m_display, m_parent);
        m_displayVariable.reset();
        CXDisplayTest::TearDown();
    }

    // Asks the server through a separate process, so the answer is what the server really holds
    // and not what the editor believes. Without an argument it looks at the fixture's parent
    // window.
    SChildren Children(Window parent = 0)
    {
        return ReadChildren(CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xwininfo -children -id " +
                                                      std::to_string(parent != 0 ? parent : m_parent)));
    }
    // The host interface takes the X window's id itself in the pointer argument, not the address
    // of a variable that holds it.
    void* Parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_parent)); }

    std::optional<CorvelTest::CScopedDisplayVariable> m_displayVariable;
    Window m_parent = 0;
    CRunLoop* m_runLoop = nullptr;
    CPlugFrame* m_frame = nullptr;
};

} // namespace

// Follows one editor through its whole life: opened early by a size question, moved into the
// host's window, driven by the host's run loop, and taken out again with no timer, handler or
// window left behind.
TEST_F(EditorViewX11, AttachedEmbedsOneChildOfItsSizeRunsOnTheRunLoopAndRemovedLeavesNothing)
{
    CTestEditorGUI gui(220, 130);
    CViewHolder holder(gui);
    // The GUI opens (and starts its timer) before any run loop is known.
    const ViewRect size = SizeOf(*holder.view);
    ASSERT_EQ(holder.view->setFrame(m_frame), kResultOk);
    ASSERT_EQ(holder.view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(gui.shown);
    EXPECT_EQ(m_runLoop->GetTimerCount(), 1u);
    EXPECT_EQ(m_runLoop->GetHandlerCount(), 3u); // the queue, the X connection and our timer descriptor

    // Counted from here, since ticks may have come before. Three more show that a timer started
    // before the view knew any run loop is now served by the host's.
    const int ticks = gui.ticks;
    EXPECT_TRUE(m_runLoop->RunUntil([&] { return gui.ticks >= ticks + 3; }, TestSupport::kHangLimitMs)) << "the GUI's timer never ran";
    const SChildren children = Children();
    EXPECT_EQ(children.count, 1);
    ASSERT_EQ(children.sizes.size(), 1u);
    EXPECT_EQ(children.sizes[0], std::to_string(size.right) + "x" + std::to_string(size.bottom));

    ASSERT_EQ(holder.view->removed(), kResultOk);
    EXPECT_EQ(m_runLoop->GetTimerCount(), 0u);
    EXPECT_EQ(m_runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(Children().count, 0);
    // removed closes the GUI instead of parking it, so the size question below has to open it
    // anew.
    EXPECT_EQ(gui.GetWindowHandle(), nullptr);
    // Asked after removed, the size comes from the null window again.
    EXPECT_EQ(SizeOf(*holder.view).right, 220);
    holder.view->setFrame(nullptr);
}

// Sizes travel both ways: the host's onSize becomes a zoom of the skin, and a size change of the
// GUI becomes a resize request to the frame. Since each can set off the other, the two must settle
// on one size instead of chasing each other.
TEST_F(EditorViewX11, TheHostsSizeZoomsTheSkinAndTheGUIsSizeResizesTheFrame)
{
    CTestEditorGUI gui(200, 100);
    CViewHolder holder(gui);
    ASSERT_EQ(holder.view->setFrame(m_frame), kResultOk);
    ASSERT_EQ(holder.view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ViewRect larger{0, 0, 300, 150};
    EXPECT_EQ(holder.view->onSize(&larger), kResultTrue);
    EXPECT_NEAR(gui.GetSkinZoomPercent(), 150.0, 1e-9);
    // The GUI's new size went to the frame, which answered with the same size.
    EXPECT_GE(m_frame->GetResizeCount(), 1);
    EXPECT_EQ(m_frame->GetLastSize().getWidth(), 300);
    EXPECT_EQ(m_frame->GetLastSize().getHeight(), 150);
    // The X window may take its new size some turns of the loop later. The result of the wait is
    // not checked, because the comparison after it fails with the sizes actually found.
    m_runLoop->RunUntil([&] {
        const SChildren c = Children();
        return c.sizes.size() == 1 && c.sizes[0] == "300x150";
    }, TestSupport::kHangLimitMs);
    EXPECT_EQ(Children().sizes, std::vector<std::string>{"300x150"});

    // A zoom of the GUI's own (a skin's zoom control) resizes the frame.
    gui.SetSkinZoomPercent(80);
    EXPECT_EQ(m_frame->GetLastSize().getWidth(), 160);
    EXPECT_EQ(m_frame->GetLastSize().getHeight(), 80);
    holder.view->removed();
    holder.view->setFrame(nullptr);
}

// The frame is set once and kept over all rounds, so removed must leave the view fit to be
// attached again. A single window, timer or handler lost per round would show in the counts at the
// end.
TEST_F(EditorViewX11, OpeningAndClosingAHundredTimesLeavesNoWindowNorHandler)
{
    CTestEditorGUI gui(120, 80);
    CViewHolder holder(gui);
    ASSERT_EQ(holder.view->setFrame(m_frame), kResultOk);
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(holder.view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk) << round;
        // One turn without waiting lets the loop deal with what attached left pending before the
        // editor is removed.
        m_runLoop->RunOnce(0);
        ASSERT_EQ(holder.view->removed(), kResultOk);
    }
    EXPECT_EQ(m_runLoop->GetTimerCount(), 0u);
    EXPECT_EQ(m_runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(Children().count, 0);
    holder.view->setFrame(nullptr);
}

// Both views are given the same frame and run loop but different parent windows. Removing the
// first must take away its own window and leave the second's window and timer working; the loop
// may be empty of handlers and timers no sooner than after the second.
TEST_F(EditorViewX11, TwoEditorsShareTheConnectionAndEachTakesOnlyItsOwnWindowAway)
{
    Window second = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(m_display, second);
    XSync(m_display, False);
    CTestEditorGUI firstGUI(150, 100), secondGUI(90, 60);
    CViewHolder first(firstGUI), other(secondGUI);
    ASSERT_EQ(first.view->setFrame(m_frame), kResultOk);
    ASSERT_EQ(other.view->setFrame(m_frame), kResultOk);
    ASSERT_EQ(first.view->attached(Parent(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(other.view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(second)), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(Children().sizes, std::vector<std::string>{"150x100"});
    EXPECT_EQ(Children(second).sizes, std::vector<std::string>{"90x60"});

    ASSERT_EQ(first.view->removed(), kResultOk);
    // Seen at once, though the other editor keeps the X connection open.
    EXPECT_EQ(Children().count, 0);
    EXPECT_EQ(Children(second).count, 1);
    // Read after the first editor is gone, so a further tick proves that the loop still serves the
    // one that stayed.
    const int ticks = secondGUI.ticks;
    EXPECT_TRUE(m_runLoop->RunUntil([&] { return secondGUI.ticks > ticks; }, TestSupport::kHangLimitMs)) << "the other editor stopped";

    ASSERT_EQ(other.view->removed(), kResultOk);
    EXPECT_EQ(Children(second).count, 0);
    EXPECT_EQ(m_runLoop->GetHandlerCount(), 0u);
    EXPECT_EQ(m_runLoop->GetTimerCount(), 0u);
    first.view->setFrame(nullptr);
    other.view->setFrame(nullptr);
    XDestroyWindow(m_display, second);
}

namespace {

// A GUI that runs out of memory as it opens in the host's window, and again as it closes.
class CFailingEditorGUI : public CTestEditorGUI {
public:
    using CTestEditorGUI::CTestEditorGUI;
    bool Open(WindowHandle parent) override
    {
        // The window is really opened before the throw, so the view is left with a half-finished
        // open that has something to tear down.
        CTestEditorGUI::Open(parent);
        throw std::bad_alloc();
    }
    void Close() override
    {
        // The window is destroyed and the call counted before the throw, so the test can tell a
        // failed close from one that was never tried.
        CTestEditorGUI::Close();
        ++closes;
        throw std::bad_alloc();
    }
    int closes = 0;
};

} // namespace

// The open fails, and the close that tears it down fails too: nothing is thrown into the host,
// which hears an error code from attached and may remove and release the view as usual; the
// host's window is left empty.
TEST_F(EditorViewX11, AGUIThatFailsToOpenAndToCloseGivesAnErrorCodeAndLeavesNothing)
{
    CFailingEditorGUI gui(120, 80);
    // No CViewHolder here: the release is itself under test, and an exception leaving the holder's
    // destructor would end the program instead of failing the test.
    auto* view = new CVST3PlugEditor(&gui, nullptr);
    ASSERT_EQ(view->setFrame(m_frame), kResultOk);
    // Captured from before attached until after release, so that both messages are caught
    // whichever call writes them.
    testing::internal::CaptureStderr();
    // Starts as success, so that the error code compared below can have come from attached alone.
    tresult attached = kResultOk;
    EXPECT_NO_THROW(attached = view->attached(Parent(), kPlatformTypeX11EmbedWindowID));
    EXPECT_EQ(attached, kInternalError);
    // A lower bound, since the view may try to close the GUI again in removed or release.
    EXPECT_GE(gui.closes, 1);
    EXPECT_EQ(Children().count, 0);
    EXPECT_EQ(m_runLoop->GetHandlerCount(), 0u);
    // An ordinary host may still call this after a failed attached, so it must get through
    // although the GUI's Close throws whenever it is called.
    EXPECT_NO_THROW(view->removed());
    view->setFrame(nullptr);
    EXPECT_NO_THROW(view->release());
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("IPlugView::attached failed"), std::string::npos) << told;
    EXPECT_NE(told.find("closing the editor's GUI failed"), std::string::npos) << told;
}
