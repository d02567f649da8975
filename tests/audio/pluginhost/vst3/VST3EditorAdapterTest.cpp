// The editor adapter over a view of the test's own, headless: it opens in a window of ours with
// the view's size, its run loop serves the view's descriptor and timer on whatever loop serves the
// GUI thread (modal ones too), sizes the view asks for reach our window and the view's onSize, and
// closing leaves nothing on the loop, also when the view forgets to unregister.

#include "audio/pluginhost/vst3/VST3EditorAdapter.h"
#include "audio/pluginhost/vst3/VST3HostRunLoop.h"
#include "gui/windows/WindowTable.h"
#include "support/EventWatch.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Corvel::Audio::VST3Host;
using namespace CorvelExt::VST3Interfaces;
namespace W = Corvel::GUI::Windows;

namespace {

// Kept apart from the window that writes it, because the adapter owns the window while the tests
// read the record after it was destroyed. The log has to outlive the window, which holds only a
// reference.
struct SFakeWindowLog {
    int created = 0;
    int destroyed = 0;
    // The front entry is the size the first window was made with, the back entry the latest size
    // given to any window.
    std::vector<std::pair<int, int>> sizes; // made with, then resized to
    bool exists = false;
};

class CFakeEditorWindow : public IVST3EditorWindow {
public:
    // Only has to be recognizable: the tests check that what Create returns arrives as the parent
    // in the view's attached(). No X server is involved, since the fake view merely records it.
    static constexpr std::uintptr_t kNativeId = 0x2A00001;
    explicit CFakeEditorWindow(SFakeWindowLog& log) : m_log(log) {}
    std::uintptr_t Create(Corvel::Platform::WindowHandle, int width, int height) override
    {
        ++m_log.created;
        m_log.exists = true;
        m_log.sizes.emplace_back(width, height);
        return kNativeId;
    }
    void Resize(int width, int height) override { m_log.sizes.emplace_back(width, height); }
    void Destroy() override
    {
        // Counts a destruction only if a window exists, so repeated calls after one Create add 1
        // in total.
        if (std::exchange(m_log.exists, false))
            ++m_log.destroyed;
    }

private:
    SFakeWindowLog& m_log;
};

// Stands for the plug-in's handler of its display connection; calls equals the number of bytes it
// has taken from the pipe.
class CCountingFdHandler : public TRefCounted<Linux::IEventHandler> {
public:
    explicit CCountingFdHandler(int fd) : m_fd(fd) {}
    void onFDIsSet(Linux::FileDescriptor fd) override
    {
        char byte = 0;
        // The byte has to be read: left in the pipe, it would keep the descriptor readable and the
        // loop would call again and again.
        if (fd == m_fd && read(fd, &byte, 1) == 1)
            ++calls;
    }
    // Reads the reference count without changing it: with two holders addRef makes it 3 and
    // release returns 2.
    uint32 Count() { addRef(); return release(); }
    int calls = 0;

private:
    int m_fd;
};

// Counts its ticks and can end a modal loop from inside: once calls reaches stopAt it clears the
// flag that loop runs on. With stopAt at 0 it only counts.
class CCountingTimer : public TRefCounted<Linux::ITimerHandler> {
public:
    void onTimer() override
    {
        ++calls;
        if (stopAt > 0 && calls >= stopAt && running != nullptr)
            *running = false;
    }
    int calls = 0;
    int stopAt = 0;
    bool* running = nullptr;
};

// A view as Linux plug-ins make them: on attach it takes the run loop from its frame and puts its
// connection's descriptor (a pipe here) and a timer on it; on removal it takes them off, unless
// it is told to forget.
class CFakeView : public TRefCounted<IPlugView> {
public:
    CFakeView()
    {
        // If no pipe can be made, both ends are -1; the run loop refuses such a descriptor, so
        // attached() fails, and the destructor closes nothing.
        if (pipe(m_pipe) != 0)
            m_pipe[0] = m_pipe[1] = -1;
        // Both objects start with one reference, which the view keeps until its destructor. Tests
        // can therefore read their counters after the run loop has let go of them.
        fdHandler = new CCountingFdHandler(m_pipe[0]);
        timer = new CCountingTimer;
    }

    tresult isPlatformTypeSupported(FIDString type) override
    {
        return supportsX11 && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk : kResultFalse;
    }
    // Needs the frame from setFrame beforehand, as the run loop is queried from it. The call is
    // recorded before anything can fail, so attachedTo counts attempts.
    tresult attached(void* parent, FIDString type) override
    {
        attachedTo.emplace_back(reinterpret_cast<std::uintptr_t>(parent), type);
        // From here on getSize answers, imitating a view that learns its size only when it has a
        // parent.
        if (sizeOnlyOnceAttached)
            knowsSize = true;
        auto runLoop = TInterfacePtr<Linux::IRunLoop>::Query(frame);
        // The handler is called when the pipe's read end has data, the timer every 5 ms.
        if (!runLoop || runLoop->registerEventHandler(fdHandler, m_pipe[0]) != kResultOk ||
            runLoop->registerTimer(timer, 5) != kResultOk)
            return kResultFalse;
        m_runLoop = runLoop;
        return kResultOk;
    }
    tresult removed() override
    {
        // Counted even when the view forgets to unregister, so the tests can tell a missing
        // removed() from a missing cleanup.
        ++removals;
        if (m_runLoop && !forgetsToUnregister) {
            m_runLoop->unregisterEventHandler(fdHandler);
            m_runLoop->unregisterTimer(timer);
        }
        // The view drops its own reference to the run loop in either case; when it forgets, the
        // two registrations stay behind for the adapter to clear.
        m_runLoop.Reset();
        return kResultOk;
    }
    tresult onWheel(float) override { return kResultFalse; }
    tresult onKeyDown(char16, int16, int16) override { return kResultFalse; }
    tresult onKeyUp(char16, int16, int16) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override
    {
        if (!knowsSize)
            return kResultFalse;
        *size = rect;
        return kResultOk;
    }
    tresult onSize(ViewRect* newSize) override
    {
        sizesHeard.push_back(*newSize);
        // Takes over the new size, so a later getSize reports what the host last set.
        rect = *newSize;
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame* newFrame) override
    {
        frame = newFrame;
        return kResultOk;
    }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

    // Each call puts one byte in the pipe and so accounts for one call of the handler. It touches
    // nothing but the pipe, which is why a test may run it on another thread.
    void WriteToConnection() const { ASSERT_EQ(write(m_pipe[1], "e", 1), 1); }

    bool supportsX11 = true;
    bool knowsSize = true;
    bool sizeOnlyOnceAttached = false;
    bool forgetsToUnregister = false;
    ViewRect rect{0, 0, 400, 300};
    IPlugFrame* frame = nullptr;
    std::vector<std::pair<std::uintptr_t, std::string>> attachedTo;
    std::vector<ViewRect> sizesHeard;
    int removals = 0;
    CCountingFdHandler* fdHandler;
    CCountingTimer* timer;

private:
    // Private, so a view can only live on the heap and go through release().
    ~CFakeView() override
    {
        fdHandler->release();
        timer->release();
        for (int fd : m_pipe)
            if (fd >= 0)
                close(fd);
    }

    int m_pipe[2];
    TInterfacePtr<Linux::IRunLoop> m_runLoop;
};

// A framework window to open in; the fake window ignores it, the adapter wants one.
struct SEditorFixture {
    // The window log is declared first and so exists before the fake window takes its reference;
    // members go in reverse order, the adapter before the view and the log.
    SEditorFixture()
        : view(TInterfacePtr<CFakeView>::Adopt(new CFakeView)),
          adapter(TInterfacePtr<CVST3EditorAdapter>::Adopt(
              CVST3EditorAdapter::CreateForView(view.Get(), std::make_unique<CFakeEditorWindow>(window))))
    {
    }
    // Runs also when a fatal assertion leaves a test early, while the view and the log still
    // exist.
    ~SEditorFixture()
    {
        if (adapter)
            adapter->Detach();
    }
    Corvel::Platform::WindowHandle Parent() { return reinterpret_cast<Corvel::Platform::WindowHandle>(0x1); }

    SFakeWindowLog window;
    TInterfacePtr<CFakeView> view;
    TInterfacePtr<CVST3EditorAdapter> adapter;
};

TEST(VST3EditorAdapter, OpensInOurWindowRunsTheViewsLoopHandlersAlsoInModalLoopsAndClosesWithNothingLeft)
{
    SEditorFixture editor;
    // The frame is set when the adapter is created, before any Open, so the view finds it in
    // attached().
    EXPECT_EQ(editor.view->frame, static_cast<IPlugFrame*>(editor.adapter.Get()));
    // Watching starts before Open: opening is the first size event, closing the second.
    TestSupport::CWatch sized(editor.adapter->GetSizeChangedEventProvider());

    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    ASSERT_EQ(editor.view->attachedTo.size(), 1u);
    EXPECT_EQ(editor.view->attachedTo[0].first, CFakeEditorWindow::kNativeId);
    EXPECT_EQ(editor.view->attachedTo[0].second, kPlatformTypeX11EmbedWindowID);
    EXPECT_EQ(editor.window.sizes.front(), std::make_pair(400, 300));
    EXPECT_EQ(editor.adapter->GetSize().width, 400);
    EXPECT_EQ(editor.adapter->GetSize().height, 300);
    EXPECT_EQ(sized.Count(), 1);
    EXPECT_EQ(editor.adapter->GetRunLoop().GetHandlerCount(), 1u);
    EXPECT_EQ(editor.adapter->GetRunLoop().GetTimerCount(), 1u);

    // Our own loop: the connection wakes it from another thread, the timer runs on it.
    std::thread writer([&] { editor.view->WriteToConnection(); });
    // The counters need no lock: the writer thread only fills the pipe, and the handlers run on
    // this thread. At least two ticks show that the timer repeats; the time limit only matters
    // when something fails.
    EXPECT_TRUE(W::RunMessagesUntil([&] { return editor.view->fdHandler->calls == 1 && editor.view->timer->calls >= 2; },
                                    TestSupport::kHangLimitMs));
    writer.join();

    // A modal loop of ours (a message box over the editor) keeps the plug-in's editor alive.
    bool running = true;
    // The timer keeps a pointer to this local flag, so it must be off the loop before the test
    // returns; Close below sees to that.
    editor.view->timer->running = &running;
    // Counted from the ticks so far: after 2 ticks the loop ends at the fifth, so it has to serve
    // the timer three times more.
    editor.view->timer->stopAt = editor.view->timer->calls + 3;
    // Written before the loop starts, the byte waits in the pipe until the modal loop looks at the
    // descriptor.
    editor.view->WriteToConnection();
    EXPECT_TRUE(W::PumpMessagesWhile(running));
    EXPECT_EQ(editor.view->fdHandler->calls, 2);

    editor.adapter->Close();
    EXPECT_EQ(editor.view->removals, 1);
    // The counts are unsigned, so a sum of 0 means that both are 0.
    EXPECT_EQ(editor.adapter->GetRunLoop().GetHandlerCount() + editor.adapter->GetRunLoop().GetTimerCount(), 0u);
    // The adapter's own lists being empty is not enough: the window system's loop must have
    // dropped the descriptor and the timer too. A delay of -1 means that no timer is waiting.
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
    EXPECT_EQ(W::GetNextTimerDelay(), -1);
    EXPECT_EQ(editor.window.destroyed, 1);
    EXPECT_EQ(editor.adapter->GetSize().width, 0);
    EXPECT_EQ(sized.Count(), 2);
    editor.adapter->Close(); // closed already: the view hears nothing
    EXPECT_EQ(editor.view->removals, 1);
}

// What an outer host's run loop calls when our queue's descriptor wakes it, or our timer is due.
class COuterHostServing : public TRefCounted<Linux::IEventHandler>, public Linux::ITimerHandler {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        return TRefCounted<Linux::IEventHandler>::queryInterface(iid, obj);
    }
    uint32 addRef() override { return TRefCounted<Linux::IEventHandler>::addRef(); }
    uint32 release() override { return TRefCounted<Linux::IEventHandler>::release(); }
    // Both callbacks only process our queue and know nothing of the view; that must be enough to
    // serve what the view registered.
    void onFDIsSet(Linux::FileDescriptor) override { W::ProcessMessages(); }
    void onTimer() override { W::ProcessMessages(); }
};

TEST(VST3EditorAdapter, AnOuterHostsRunLoopServingOurQueueServesTheViewsDescriptorAndTimer)
{
    // The outer host knows only our queue's descriptor and a timer of ours.
    auto outer = TInterfacePtr<CHostRunLoop>::Adopt(CHostRunLoop::Create());
    auto serving = TInterfacePtr<COuterHostServing>::Adopt(new COuterHostServing);
    ASSERT_EQ(outer->registerEventHandler(serving.Get(), W::GetQueueWakeupFd()), kResultOk);
    // The cast picks the timer base, since the object reaches FUnknown through both. Its 2 ms
    // period is shorter than the view's 5 ms, so the queue is looked at often enough for the
    // view's timer.
    ASSERT_EQ(outer->registerTimer(static_cast<Linux::ITimerHandler*>(serving.Get()), 2), kResultOk);

    SEditorFixture editor;
    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    std::thread writer([&] { editor.view->WriteToConnection(); });
    // Only the outer loop runs here, so each call the view gets has come through ProcessMessages.
    EXPECT_TRUE(outer->RunUntil([&] { return editor.view->fdHandler->calls == 1 && editor.view->timer->calls >= 2; },
                                TestSupport::kHangLimitMs));
    writer.join();
    editor.adapter->Close();
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);

    outer->unregisterEventHandler(serving.Get());
    // Uses the same cast as the registration, so that the loop is given the same pointer to look
    // up.
    outer->unregisterTimer(static_cast<Linux::ITimerHandler*>(serving.Get()));
}

TEST(VST3EditorAdapter, AViewThatForgetsToUnregisterLeavesNothingBehindOnClose)
{
    SEditorFixture editor;
    editor.view->forgetsToUnregister = true;
    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    // One reference is the view's own, so more than one means the run loop holds the handler as
    // well.
    EXPECT_GT(editor.view->fdHandler->Count(), 1u); // the run loop holds it
    editor.adapter->Close();
    EXPECT_EQ(editor.adapter->GetRunLoop().GetHandlerCount() + editor.adapter->GetRunLoop().GetTimerCount(), 0u);
    EXPECT_EQ(W::CountWatchedDescriptors(), 0u);
    EXPECT_EQ(W::GetNextTimerDelay(), -1);
    // Back to the view's own reference: Close released the run loop's, so the handler goes when
    // the view does.
    EXPECT_EQ(editor.view->fdHandler->Count(), 1u);
    // Nothing more runs for it.
    editor.view->WriteToConnection();
    // The condition is never met, so the loop runs its full 30 ms, several periods of the 5 ms
    // timer, and a leftover registration would have time to fire.
    W::RunMessagesUntil([] { return false; }, 30);
    // The byte just written stays unread in the pipe, because nobody watches the descriptor any
    // more.
    EXPECT_EQ(editor.view->fdHandler->calls, 0);
}

TEST(VST3EditorAdapter, OpeningAgainRemovesFirstAndAViewTellingItsSizeLateIsSizedOnceAttached)
{
    SEditorFixture editor;
    // getSize fails until attached() has run, so the window has to be made without knowing the
    // view's size.
    editor.view->knowsSize = false;
    editor.view->sizeOnlyOnceAttached = true;
    TestSupport::CWatch sized(editor.adapter->GetSizeChangedEventProvider());
    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    // One event only, raised with the real size.
    EXPECT_EQ(sized.Count(), 1);
    EXPECT_EQ(editor.adapter->GetSize().width, 400);
    EXPECT_EQ(editor.window.sizes.back(), std::make_pair(400, 300)); // our window followed

    // Opens without a Close in between: the adapter has to remove the view and destroy the first
    // window itself, which gives one removal, two attachments and two windows made.
    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    EXPECT_EQ(editor.view->removals, 1);
    EXPECT_EQ(editor.view->attachedTo.size(), 2u);
    EXPECT_EQ(editor.window.created, 2);
    EXPECT_EQ(editor.window.destroyed, 1);
    EXPECT_EQ(editor.adapter->GetRunLoop().GetTimerCount(), 1u); // the first opening's went

    // A view that cannot live in an X11 window opens nowhere.
    editor.adapter->Close();
    editor.view->supportsX11 = false;
    EXPECT_FALSE(editor.adapter->Open(editor.Parent()));
    // Still 2: the platform type is checked before a window is made, so a refusal leaves none to
    // clean up.
    EXPECT_EQ(editor.window.created, 2);
    EXPECT_FALSE(editor.adapter->IsOpen());
}

TEST(VST3EditorAdapter, SizesTheViewAsksForReachOurWindowAndTheViewsOnSize)
{
    SEditorFixture editor;
    ASSERT_TRUE(editor.adapter->Open(editor.Parent()));
    // Watching starts after Open, so the event of opening is not counted and the cases begin at 0.
    TestSupport::CWatch sized(editor.adapter->GetSizeChangedEventProvider());
    auto other = TInterfacePtr<CFakeView>::Adopt(new CFakeView);

    // The cases run in order on one open editor, and both counts are running totals, so a new case
    // has to carry on from the row before it. Refused requests leave both unchanged. The empty
    // rectangle is 10 - 10 = 0 wide. Asking for the current 400 by 300 still reaches onSize (0 to
    // 1) but raises no size event; 640 by 480 does both (1 event, 2 calls).
    struct SCase {
        const char* what;
        IPlugView* view;
        ViewRect rect;
        bool withRect;
        tresult answer;
        int notified; // size events so far
        std::size_t heard;  // onSize calls so far
    } cases[] = {
        {"another view", other.Get(), {0, 0, 500, 400}, true, kInvalidArgument, 0, 0},
        {"no rectangle", editor.view.Get(), {}, false, kInvalidArgument, 0, 0},
        {"empty", editor.view.Get(), {10, 10, 10, 300}, true, kInvalidArgument, 0, 0},
        {"huge", editor.view.Get(), {0, 0, 100000, 300}, true, kInvalidArgument, 0, 0},
        {"the same size", editor.view.Get(), {0, 0, 400, 300}, true, kResultOk, 0, 1},
        {"a new size", editor.view.Get(), {0, 0, 640, 480}, true, kResultOk, 1, 2},
    };
    for (SCase& entry : cases) {
        // Names the case in a failure message, as the checks below are the same lines for each of
        // them.
        SCOPED_TRACE(entry.what);
        EXPECT_EQ(editor.adapter->resizeView(entry.view, entry.withRect ? &entry.rect : nullptr), entry.answer);
        EXPECT_EQ(sized.Count(), entry.notified);
        EXPECT_EQ(editor.view->sizesHeard.size(), entry.heard);
    }
    EXPECT_EQ(editor.adapter->GetSize().width, 640);
    EXPECT_EQ(editor.adapter->GetSize().height, 480);
    // Window, adapter and view must end up with the same size.
    EXPECT_EQ(editor.window.sizes.back(), std::make_pair(640, 480));
    EXPECT_EQ(editor.view->sizesHeard.back().getWidth(), 640);
    EXPECT_EQ(editor.view->sizesHeard.back().getHeight(), 480);

    // Closed, a size is only taken: no window and no view to tell.
    editor.adapter->Close();
    ViewRect smaller{0, 0, 200, 100};
    EXPECT_EQ(editor.adapter->resizeView(editor.view.Get(), &smaller), kResultOk);
    // Still the two calls from the cases above: the request was accepted, but onSize was not
    // called.
    EXPECT_EQ(editor.view->sizesHeard.size(), 2u);
}

TEST(VST3EditorAdapter, TheRunLoopRefusesCallsFromOtherThreadsAndBadArguments)
{
    SEditorFixture editor;
    // The editor is never opened here, so the relay starts without registrations and must answer
    // calls all the same.
    CVST3RunLoopRelay& relay = editor.adapter->GetRunLoop();
    // Starts as success, so the kResultFalse below can only come from the call.
    tresult fromOtherThread = kResultOk;
    // Joined at once, so the result is written before it is read. The arguments are valid, which
    // leaves the calling thread as the reason for the refusal.
    std::thread([&] { fromOtherThread = relay.registerTimer(editor.view->timer, 10); }).join();
    EXPECT_EQ(fromOtherThread, kResultFalse);
    EXPECT_EQ(relay.registerTimer(nullptr, 10), kInvalidArgument);
    // An interval of 0 is refused like a missing handler.
    EXPECT_EQ(relay.registerTimer(editor.view->timer, 0), kInvalidArgument);
    EXPECT_EQ(relay.registerEventHandler(editor.view->fdHandler, -1), kInvalidArgument);
    // Taking off something that was never registered is reported as a bad argument and not passed
    // over; the refused registration from the other thread left no entry to find.
    EXPECT_EQ(relay.unregisterTimer(editor.view->timer), kInvalidArgument);
    EXPECT_EQ(relay.unregisterEventHandler(editor.view->fdHandler), kInvalidArgument);
    EXPECT_EQ(relay.GetHandlerCount() + relay.GetTimerCount(), 0u);
}

} // namespace
